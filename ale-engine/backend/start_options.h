// What the station program (tavrel) and the engine program (tavrel-engine)
// both take on their command lines, held to one set of rules: the two share
// the data folder and the engine's port, so a profile or port that one of
// them refuses, the other refuses too. Each program reads its own option
// words (the station recognises some by prefix); the values go through here.
//
// An option that takes a value refuses, naming the option and never
// repeating the value:
//   - a value that is missing, empty or begins with '-' (it is the next
//     option: a mail file of such a name is given as ./-name);
//   - -profile: anything but 1 to 32 letters, digits, '_' or '-' (it
//     becomes part of folder and file names);
//   - -port: anything but a plain decimal number from 0 to 65535, without
//     sign, space or leading zeros (0 takes any free port: tests);
//   - -address: anything but a host name or dotted IPv4 address (at most 253
//     characters of letters, digits, '-' and '.') or an IPv6 address.
// The mail file is held to nothing here: the engine stops when it cannot
// open it (backend.h).
// Option words are matched whole by both programs, and a word that is no
// option of the program is refused with unknown_option().
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavrel {

struct start_values {
    std::string profile;
    std::string maildb;  // empty: the default, email.db in the home folder
    std::string address = "127.0.0.1";
    int port = 10101;
};

// Takes the value of `option` ("-profile", "-maildb", "-address" or "-port")
// from args[i + 1] into `values` and moves `i` onto it. Returns an empty
// text, or why the command line is refused.
std::string take_option_value(const std::string& option, const std::vector<std::string>& args,
                              std::size_t& i, start_values& values);

// Whether args[i + 1] can be the value of the option at args[i]: present,
// not empty, and not beginning with '-'.
bool has_option_value(const std::vector<std::string>& args, std::size_t i);

// "unknown option " and the word, bounded and escaped (it may be anything).
std::string unknown_option(const std::string& word);

bool valid_profile(const std::string& profile);

// The engine's data folder under `data_home` (the user's writable data
// location): data_home + "/tavrel.app/db_1_2" + profile.
std::string engine_data_folder(const std::string& data_home, const std::string& profile);

}  // namespace tavrel

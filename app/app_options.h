// The station program's command line and the places it keeps its files.
//
//   tavrel [-profile NAME] [-fullscreen] [-maildb FILE] [-port N] [-headless] [-verbose]
//
// "-headless" runs the engine alone, without a window or the operator's
// audio; "-verbose" keeps the DEBUG lines of the log (off otherwise, as in
// the engine program). Both are recognised even when alone.
// Options are examined only when there are at least two arguments (a lone
// "-fullscreen" is ignored) and are recognised by prefix ("-profileX" counts
// as "-profile"). The profile becomes part of folder and file names, so it
// must be 1 to 32 letters, digits, "_" or "-"; an option whose value is
// missing or begins with '-' (another option: a mail file of such a name is
// given as ./-name), or a bad profile or port, is a usage error.
#pragma once

#include <string>
#include <vector>

namespace tavrel {

struct app_options {
    std::string profile;
    bool fullscreen = false;
    std::string maildb;              // empty: the default in the home folder
    int port = 10101;                // the engine's websocket, on 127.0.0.1
    bool headless = false;           // the engine alone: no front end
    bool verbose = false;            // DEBUG lines kept in the log
    std::string error;               // non-empty: the command line is refused, this says why
    std::vector<std::string> notes;  // what was recognised, for standard error
};

app_options parse_app_options(const std::vector<std::string>& args);

bool valid_profile(const std::string& profile);

// The engine's data folder under `data_home` (the user's writable data
// location) and the front end's SQLite file name (without its folder).
std::string engine_data_folder(const std::string& data_home, const std::string& profile);
std::string frontend_db_name(const std::string& profile);

}  // namespace tavrel

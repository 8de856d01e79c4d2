// The station program's command line and the places it keeps its files.
//
//   tavrel [-profile NAME] [-fullscreen] [-maildb FILE] [-port N] [-headless] [-verbose]
//          [the toolkit's own options]
//
// "-headless" runs the engine alone, without a window or the operator's
// audio; "-verbose" keeps the DEBUG lines of the log (off otherwise, as in
// the engine program). "-fullscreen" counts only beside another argument (a
// lone "-fullscreen" is ignored). Option words are matched whole, as the
// engine program matches them: "-profileX" is no "-profile". The values of
// -profile, -maildb and -port are held to the rules the engine program
// holds them to (backend/start_options.h): a value that is missing (also
// when the option is alone), empty, begins with '-' (another option: a mail
// file of such a name is given as ./-name), or a bad profile or port, is a
// usage error.
//
// The options that every Qt application takes (qt_options below: -platform,
// -style, -reverse, ...) are left to the toolkit, which reads them from the
// same command line; those that take a value need one, by the same rule.
// Any other word is refused ("unknown option W", the word bounded and
// escaped), as the engine program refuses it: the program then makes
// nothing and ends with status 2.
//
// Run as root, the toolkit's options that have it load code named on the
// command line (-platformpluginpath, -plugin, -testability) or open a
// debugging service on a port it names (-qmljsdebugger) are refused the
// same way, in one line without the usage. Run as one's own user (also
// under sudo, doas or pkexec, which the program has left for the user who
// ran it first: backend/invoking_user.h), they are let through.
#pragma once

#include <string>
#include <vector>

#include "backend/start_options.h"

namespace tavrel {

struct app_options {
    std::string profile;
    bool fullscreen = false;
    std::string maildb;              // empty: the default in the home folder
    int port = 10101;                // the engine's websocket, on 127.0.0.1
    bool headless = false;           // the engine alone: no front end
    bool verbose = false;            // DEBUG lines kept in the log
    std::string error;               // non-empty: the command line is refused, this says why
    bool usage = true;               // with the error, the usage line is shown too
    std::vector<std::string> notes;  // what was recognised, for standard error
};

// `as_root`: the program runs as root (effective uid 0).
app_options parse_app_options(const std::vector<std::string>& args, bool as_root = false);

// The toolkit's own options that the program lets through: `word` is one
// of them; `takes_value` tells whether the next argument is its value (the
// forms "-style=NAME", "-stylesheet=FILE" and "-qmljsdebugger=..." carry
// theirs). `loads_code`, when given, tells whether it is one that root
// refuses (see above).
bool qt_option(const std::string& word, bool& takes_value, bool* loads_code = nullptr);

// The front end's SQLite file name (without its folder); the engine's data
// folder is engine_data_folder (backend/start_options.h).
std::string frontend_db_name(const std::string& profile);

}  // namespace tavrel

#include "app/app_options.h"

#include <cstring>

namespace tavrel {

bool qt_option(const std::string& word, bool& takes_value, bool* loads_code) {
    // Code from a path of the command line (a platform plugin's folder, a
    // named plugin, the testability library) or a debugging service on a
    // port of it.
    static const char* const code[] = {"-platformpluginpath", "-plugin", "-testability",
                                       "-qmljsdebugger"};
    if (loads_code) {
        *loads_code = false;
        for (const char* o : code)
            if (word == o || word.compare(0, std::strlen(o) + 1, std::string(o) + "=") == 0)
                *loads_code = true;
    }
    // The options that Qt's application classes and its X11 platform
    // document for every application: an operator may start the station on
    // another platform or display, in another style, right to left.
    static const char* const with_value[] = {"-platform",      "-platformpluginpath",
                                             "-platformtheme", "-plugin",
                                             "-session",       "-style",
                                             "-stylesheet",    "-qwindowgeometry",
                                             "-qwindowicon",   "-qwindowtitle",
                                             "-geometry",      "-title",
                                             "-icon",          "-display",
                                             "-visual",        "-qmljsdebugger"};
    static const char* const alone[] = {"-reverse", "-widgetcount", "-nograb", "-dograb",
                                        "-testability"};
    static const char* const joined[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};
    takes_value = false;
    for (const char* o : with_value)
        if (word == o) {
            takes_value = true;
            return true;
        }
    for (const char* o : alone)
        if (word == o) return true;
    for (const char* o : joined) {
        const std::string prefix(o);
        if (word.size() > prefix.size() && word.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

app_options parse_app_options(const std::vector<std::string>& args, bool as_root) {
    app_options o;
    start_values values;
    values.port = o.port;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-headless") {
            o.headless = true;
        } else if (a == "-verbose") {
            o.verbose = true;
        } else if (a == "-fullscreen") {
            // A lone "-fullscreen" is ignored.
            if (args.size() < 2) continue;
            o.fullscreen = true;
            o.notes.push_back("got fullscreen arg");
        } else if (a == "-profile" || a == "-maildb" || a == "-port") {
            o.error = take_option_value(a, args, i, values);
            if (!o.error.empty()) return o;
            if (a == "-profile") o.notes.push_back("got profile arg: " + values.profile);
            if (a == "-maildb") o.notes.push_back("got mail database file name");
        } else if (bool takes_value = false, loads_code = false;
                   qt_option(a, takes_value, &loads_code)) {
            if (loads_code && as_root) {
                o.error = a.substr(0, a.find('=')) +
                          " is refused when run as root: it has the toolkit load code or open a "
                          "debugging service that the command line names (run the station as "
                          "your own user for it)";
                o.usage = false;
                return o;
            }
            // Left to the toolkit, which reads it from the same command line.
            if (!takes_value) continue;
            if (!has_option_value(args, i)) {
                o.error = a + " needs a value";
                return o;
            }
            ++i;
        } else {
            o.error = unknown_option(a);
            return o;
        }
    }
    o.profile = values.profile;
    o.maildb = values.maildb;
    o.port = values.port;
    return o;
}

std::string frontend_db_name(const std::string& profile) {
    return "_1_2" + profile + "tavrel_1_1.sqlite3";
}

}  // namespace tavrel

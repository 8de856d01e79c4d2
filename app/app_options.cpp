#include "app/app_options.h"

#include <cctype>

namespace tavrel {

namespace {
bool starts_with(const std::string& s, const char* p) {
    const std::string prefix(p);
    return s.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

bool valid_profile(const std::string& profile) {
    if (profile.empty() || profile.size() > 32) return false;
    for (unsigned char c : profile)
        if (!std::isalnum(c) && c != '_' && c != '-') return false;
    return true;
}

app_options parse_app_options(const std::vector<std::string>& args) {
    app_options o;
    // Unlike the others, "-headless" and "-verbose" count on their own too.
    for (const std::string& a : args) {
        if (a == "-headless") o.headless = true;
        if (a == "-verbose") o.verbose = true;
    }
    if (args.size() < 2) return o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option word is never taken as the value before it: "-profile
        // -port 10524" would otherwise run profile "-port" on the default
        // port.
        const bool has_value = i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-';
        if (starts_with(a, "-profile")) {
            if (!has_value) {
                o.error = "-profile needs a profile name";
                return o;
            }
            o.profile = args[++i];
            if (!valid_profile(o.profile)) {
                o.error = "the profile name must be 1 to 32 letters, digits, '_' or '-'";
                return o;
            }
            o.notes.push_back("got profile arg: " + o.profile);
        } else if (starts_with(a, "-fullscreen")) {
            o.fullscreen = true;
            o.notes.push_back("got fullscreen arg");
        } else if (starts_with(a, "-maildb")) {
            if (!has_value) {
                o.error = "-maildb needs the path of the mail database file";
                return o;
            }
            o.maildb = args[++i];
            o.notes.push_back("got mail database file name");
        } else if (a == "-port") {
            bool ok = has_value && !args[i + 1].empty() && args[i + 1].size() <= 5;
            if (ok)
                for (unsigned char c : args[i + 1]) ok = ok && std::isdigit(c);
            const int p = ok ? std::stoi(args[i + 1]) : -1;
            if (p < 0 || p > 65535) {
                o.error = "-port needs a port number from 0 to 65535";
                return o;
            }
            o.port = p;
            ++i;
        }
    }
    return o;
}

std::string engine_data_folder(const std::string& data_home, const std::string& profile) {
    return data_home + "/tavrel.app/db" + "_1_2" + profile;
}

std::string frontend_db_name(const std::string& profile) {
    return "_1_2" + profile + "tavrel_1_1.sqlite3";
}

}  // namespace tavrel

#include "app/app_options.h"

namespace tavrel {

namespace {
bool starts_with(const std::string& s, const char* p) {
    const std::string prefix(p);
    return s.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

app_options parse_app_options(const std::vector<std::string>& args) {
    app_options o;
    start_values values;
    values.port = o.port;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // "-headless" and "-verbose" count alone as well as among others.
        if (a == "-headless") o.headless = true;
        if (a == "-verbose") o.verbose = true;
        // A lone "-fullscreen" is ignored; a lone option that needs a value
        // is refused like one at the end of a longer command line.
        if (starts_with(a, "-fullscreen") && args.size() >= 2) {
            o.fullscreen = true;
            o.notes.push_back("got fullscreen arg");
        }
        const char* option = starts_with(a, "-profile")  ? "-profile"
                             : starts_with(a, "-maildb") ? "-maildb"
                             : a == "-port"              ? "-port"
                                                         : nullptr;
        if (!option) continue;
        o.error = take_option_value(option, args, i, values);
        if (!o.error.empty()) return o;
        if (a == "-port") continue;
        o.notes.push_back(starts_with(a, "-profile") ? "got profile arg: " + values.profile
                                                     : "got mail database file name");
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

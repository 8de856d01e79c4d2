/*
 * Checks the values of command-line options and stores those that pass in a start_values.
 * take_option_value() prepares the refusal text, looks ahead for a value, steps the caller's index
 * onto it and applies that option's check, if it has one. A field changes only after its value has
 * passed, so a refusal leaves the earlier settings standing.
 */
#include "backend/start_options.h"

#include <arpa/inet.h>

#include <cctype>

#include "backend/log_limit.h"
#include "radio/serial_ports.h"

namespace tavrel {

namespace {

bool valid_port(const std::string& text, int& port) {
    // Five characters at most keep v within 99999, so the sum cannot overflow before the range
    // check; "0" passes, "080" does not.
    if (text.empty() || text.size() > 5 || (text[0] == '0' && text.size() > 1)) return false;
    long v = 0;
    for (unsigned char c : text) {
        if (!std::isdigit(c)) return false;
        v = v * 10 + (c - '0');
    }
    if (v > 65535) return false;
    port = static_cast<int>(v);
    return true;
}

bool valid_address(const std::string& text) {
    unsigned char bytes[16];
    return valid_host_name(text) ||
           (text.size() <= 45 && ::inet_pton(AF_INET6, text.c_str(), bytes) == 1);
}

}  // namespace

bool valid_profile(const std::string& profile) {
    if (profile.empty() || profile.size() > 32) return false;
    // Unsigned, because isalnum is undefined for the negative values a plain char may hold.
    for (unsigned char c : profile)
        if (!std::isalnum(c) && c != '_' && c != '-') return false;
    return true;
}

bool has_option_value(const std::vector<std::string>& args, std::size_t i) {
    return i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-';
}

std::string unknown_option(const std::string& word) {
    return "unknown option " + bounded_text(word);
}

std::string take_option_value(const std::string& option, const std::vector<std::string>& args,
                              std::size_t& i, start_values& values) {
    // One text per option, for a missing value and a bad one alike.
    const struct {
        const char* option;
        const char* needs;
    } texts[] = {
        {"-profile", "a profile name of 1 to 32 letters, digits, '_' or '-'"},
        {"-maildb", "the path of the mail database file"},
        {"-port", "a port number from 0 to 65535"},
        {"-address", "a host name or an IP address"},
    };
    std::string refusal = option + " needs a value";
    for (const auto& t : texts)
        if (option == t.option) refusal = option + " needs " + t.needs;
    // An option word is never taken as the value before it: "-profile -port
    // 10524" would otherwise run profile "-port" on the default port.
    if (!has_option_value(args, i)) return refusal;
    // The index moves before the check: after a bad value it stands on that value, after a missing
    // one it has not moved.
    const std::string& v = args[++i];
    if (option == "-profile") {
        if (!valid_profile(v)) return refusal;
        values.profile = v;
    } else if (option == "-maildb") {
        values.maildb = v;
    } else if (option == "-port") {
        if (!valid_port(v, values.port)) return refusal;
    } else if (option == "-address") {
        if (!valid_address(v)) return refusal;
        values.address = v;
    } else {
        // Reached only when a value follows; without one, an unlisted option gets "needs a value"
        // instead.
        return unknown_option(option);
    }
    return "";
}

std::string engine_data_folder(const std::string& data_home, const std::string& profile) {
    // No separator precedes the profile: "B" gives db_1_2B, an empty one db_1_2.
    return data_home + "/tavrel.app/db" + "_1_2" + profile;
}

}  // namespace tavrel

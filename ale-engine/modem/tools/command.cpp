/*
 * Holds what the subcommands share: the list they register in, the redirection that keeps the
 * tool's output apart from other prints, and the parsing of arguments. Parsing sorts arguments
 * into named values and positionals as plain text; numbers are converted when a command asks for
 * them, so a malformed one is reported at that point. An empty optional means the message is
 * already on standard error and the command should return 2.
 */
#include "command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace tavrel {

namespace modemtool {

// A static inside the function is built on first use, so registrars in other files can add to it
// whatever order their initializers run in.
std::vector<command>& registry() {
    static std::vector<command> r;
    return r;
}

namespace {
FILE* kept_output = nullptr;
}

// Safe to repeat: once the output is kept, further calls change nothing. Both buffers are flushed
// first, or text printed earlier would come out at standard error after the switch. The copy of
// descriptor 1 is made before dup2 replaces it, and kept_output is set last, so a failed step
// leaves output() on stdout.
bool take_output() {
    if (kept_output) return true;
    std::cout.flush();
    std::fflush(stdout);
    const int fd = dup(STDOUT_FILENO);
    if (fd < 0) return false;
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        return false;
    }
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fclose(f);
        return false;
    }
    kept_output = f;
    return true;
}

FILE* output() { return kept_output ? kept_output : stdout; }

std::string shown(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "'";
    // Unsigned, so that bytes from 0x80 up give a valid index into hex; a tab comes out as \x09.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + "'";
}

bool options::parse(const std::vector<std::string>& args, const std::vector<std::string>& known,
                    const std::vector<std::string>& flags) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A dash followed by a digit or a point is a negative number and, like a lone dash, counts
        // as positional.
        if (a.size() > 1 && a[0] == '-' &&
            !(a.size() > 1 && (isdigit((unsigned char)a[1]) || a[1] == '.'))) {
            // One dash or two give the same name, so -snr equals --snr.
            std::string name = a.substr(a[1] == '-' ? 2 : 1);
            bool is_flag = std::find(flags.begin(), flags.end(), name) != flags.end();
            if (!known.empty() && !is_flag &&
                std::find(known.begin(), known.end(), name) == known.end()) {
                std::cerr << "modemtool: unknown option " << shown(a) << "\n";
                return false;
            }
            if (is_flag) {
                values[name] = "1";
                continue;
            }
            if (i + 1 >= args.size()) {
                std::cerr << "modemtool: option " << shown(a) << " needs a value\n";
                return false;
            }
            // The next argument is taken whatever it looks like, which lets `--offset -80` work. A
            // repeated option keeps its last value.
            values[name] = args[++i];
        } else {
            pos.push_back(a);
        }
    }
    return true;
}

std::string options::get(const std::string& name, const std::string& def) const {
    auto it = values.find(name);
    return it == values.end() ? def : it->second;
}

std::optional<long> options::get_int(const std::string& name, long def) const {
    auto it = values.find(name);
    if (it == values.end()) return def;
    const char* s = it->second.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old value would look like a
    // failure.
    errno = 0;
    long v = std::strtol(s, &end, 10);
    // end == s catches text without digits, the empty string included, and *end catches a tail as
    // in 12x.
    if (errno || end == s || *end) {
        std::cerr << "modemtool: --" << name << " needs a whole number, not " << shown(it->second)
                  << "\n";
        return std::nullopt;
    }
    return v;
}

std::optional<double> options::get_double(const std::string& name, double def) const {
    auto it = values.find(name);
    if (it == values.end()) return def;
    const char* s = it->second.c_str();
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(s, &end);
    // Not a number, infinity or too large for a double: every number of the
    // tool is a finite quantity.
    if (errno || end == s || *end || !std::isfinite(v)) {
        std::cerr << "modemtool: --" << name << " needs a finite number, not " << shown(it->second)
                  << "\n";
        return std::nullopt;
    }
    return v;
}

}  // namespace modemtool

}  // namespace tavrel

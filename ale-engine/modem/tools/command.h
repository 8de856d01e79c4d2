// Subcommand registry of modemtool. A subcommand lives in its own file and
// registers itself:
//
//   static modemtool::registrar r("encode", "ale-call",
//       "--to ABC --from XYZ [--scan N] -o out.wav", encode_ale_call);
//
// A command returns the process exit status: 0 done, 1 failed, 2 bad
// arguments (after printing a clear message to standard error).
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

namespace modemtool {

using command_fn = std::function<int(const std::vector<std::string>& args)>;

struct command {
    std::string verb;   // "encode", "decode"
    std::string what;   // "ale-call"; empty when the verb takes no kind
    std::string usage;  // argument synopsis
    command_fn run;
};

std::vector<command>& registry();

// Standard output as the process was given it, for the tool's own output
// (decode's JSON lines). take_output() keeps it and points descriptor 1 at
// standard error, so what the modem's code prints to standard output while a
// command runs (set-up values, decoder traces) goes with the messages and
// never into the tool's output. False (nothing changed) when it cannot.
bool take_output();
// The kept standard output; stdout until take_output() succeeded.
FILE* output();

// Text from the command line as a message shows it: in single quotes, every
// byte that is not printable ASCII written as \xNN, so no control character
// reaches the terminal.
std::string shown(const std::string& text);

struct registrar {
    registrar(std::string verb, std::string what, std::string usage, command_fn fn) {
        registry().push_back({std::move(verb), std::move(what), std::move(usage), std::move(fn)});
    }
};

// Options of the form "--name value" and flags "--name". Positional
// arguments are kept in order.
class options {
public:
    // Parses args; `flags` names the options that take no value. Returns
    // false (with a message on standard error) on an unknown option when
    // `known` is not empty, or on an option missing its value.
    bool parse(const std::vector<std::string>& args, const std::vector<std::string>& known,
               const std::vector<std::string>& flags = {});
    bool has(const std::string& name) const { return values.count(name) > 0; }
    std::string get(const std::string& name, const std::string& def = "") const;
    // A whole number, or nullopt (with a message) when present but malformed.
    std::optional<long> get_int(const std::string& name, long def) const;
    std::optional<double> get_double(const std::string& name, double def) const;
    const std::vector<std::string>& positional() const { return pos; }

private:
    std::map<std::string, std::string> values;
    std::vector<std::string> pos;
};

}  // namespace modemtool

}  // namespace tavrel

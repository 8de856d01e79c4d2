// modemtool VERB [KIND] [options]: encode messages to WAV files and decode WAV
// files, through the same code as the live modem.
#include <iostream>

#include "command.h"

namespace tavrel {

static void usage() {
    std::cerr << "usage: modemtool VERB [KIND] [options]\n";
    for (const auto& c : modemtool::registry())
        std::cerr << "  modemtool " << c.verb << (c.what.empty() ? "" : " " + c.what) << " "
                  << c.usage << "\n";
}

}  // namespace tavrel

int main(int argc, char** argv) {
    using namespace tavrel;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        usage();
        return args.empty() ? 2 : 0;
    }
    if (!modemtool::take_output()) {
        std::cerr << "modemtool: cannot set up standard output\n";
        return 1;
    }
    for (const auto& c : modemtool::registry()) {
        if (c.verb != args[0]) continue;
        if (c.what.empty()) return c.run({args.begin() + 1, args.end()});
        if (args.size() > 1 && c.what == args[1]) return c.run({args.begin() + 2, args.end()});
    }
    std::cerr << "modemtool: unknown command";
    for (size_t i = 0; i < args.size() && i < 2; ++i) std::cerr << " " << args[i];
    std::cerr << "\n";
    usage();
    return 2;
}

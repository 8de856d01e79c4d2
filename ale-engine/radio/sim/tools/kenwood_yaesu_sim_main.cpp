// kenwood_yaesu_sim: a Kenwood, Flex or Yaesu radio on a serial device, for
// tests and by hand.
//
//   socat -d -d pty,raw,echo=0 pty,raw,echo=0     (note the two /dev/pts)
//   kenwood_yaesu_sim --port /dev/pts/N [--model ts590] [--error | --silent]
//                     [--late MS] [--lose-keyed] [--reopen]
//
// --lose-keyed: answers given while keyed by CAT are lost; --reopen: when
// the line goes (the pseudo-terminal pair closed), wait for the device to
// come back, keeping the radio's state (prints "gone" and "back").
// Prints "ready <radio name> port <device>" once it listens. Lines on
// standard input change it while it runs: "answer", "error" (every command
// answered "?"), "silent", "late <ms>" (every answer sent that much later;
// 0 for at once), "handkey on" / "handkey off" (the operator keys the
// radio), "losekeyed on" / "losekeyed off", "dial <hz>" (the operator turns the dial; the radio
// reports it when auto-information is on), "move <hz>" (the same without a word), "ai on" /
// "ai off" (auto-information set at the radio), "state" (prints "state freq=... ptt=...
// commands=N ... keyed_freq=... tuned_keyed=N ... keyed_mode=<MD code>"), "commands" (prints
// "commands <command> | <command> ..."), "quit".

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "radio/sim/kenwood_yaesu_sim.h"
#include "radio/sim/sim_line.h"

using namespace tavrel::kysim;

namespace {

int usage() {
    std::cerr << "usage: kenwood_yaesu_sim --port DEVICE [--model KEY] [--error|--silent] "
                 "[--late MS] [--lose-keyed] [--reopen]\nmodels:";
    for (const model& m : models()) std::cerr << ' ' << m.key;
    std::cerr << std::endl;
    return 2;
}

bool parse_ms(const std::string& text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < 0 || v > 60000) return false;
    out = static_cast<int>(v);
    return true;
}

bool parse_hz(const std::string& text, uint64_t& out) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end || v < 30000 || v > 470000000) return false;
    out = v;
    return true;
}

// One control line; false on "quit".
bool control(responder& r, int& late_ms, const std::string& line, std::vector<uint8_t>& out) {
    std::istringstream in(line);
    std::string word, arg;
    in >> word >> arg;
    uint64_t hz = 0;
    if ((word == "dial" || word == "move") && parse_hz(arg, hz)) {
        out = r.dial(hz, word == "dial");
    } else if (word == "ai" && (arg == "on" || arg == "off")) {
        r.set_ai(arg == "on");
    } else if (word == "answer") {
        r.set_answer(answer::normal);
    } else if (word == "error") {
        r.set_answer(answer::error);
    } else if (word == "silent") {
        r.set_answer(answer::silent);
    } else if (word == "late" && parse_ms(arg, late_ms)) {
    } else if (word == "handkey" && (arg == "on" || arg == "off")) {
        r.hand_key(arg == "on");
    } else if (word == "losekeyed" && (arg == "on" || arg == "off")) {
        r.set_lose_keyed(arg == "on");
    } else if (word == "state") {
        std::cout << "state " << r.describe() << std::endl;
        return true;
    } else if (word == "commands") {
        std::cout << "commands";
        const char* sep = " ";
        for (const std::string& c : r.commands()) {
            std::cout << sep << c;
            sep = " | ";
        }
        std::cout << std::endl;
        return true;
    } else if (word == "quit") {
        return false;
    } else if (!word.empty()) {
        std::cout << "unknown " << line << std::endl;
        return true;
    }
    std::cout << "ok " << line << std::endl;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string port;
    const model* m = find_model("ts590");
    answer mode = answer::normal;
    int late_ms = 0;
    bool lose_keyed = false, reopen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--port" && has_value) {
            port = argv[++i];
        } else if (a == "--model" && has_value) {
            m = find_model(argv[++i]);
            if (!m) return usage();
        } else if (a == "--late" && has_value && parse_ms(argv[i + 1], late_ms)) {
            ++i;
        } else if (a == "--error") {
            mode = answer::error;
        } else if (a == "--silent") {
            mode = answer::silent;
        } else if (a == "--lose-keyed") {
            lose_keyed = true;
        } else if (a == "--reopen") {
            reopen = true;
        } else {
            return usage();
        }
    }
    if (port.empty()) return usage();

    const int fd = tavrel::sim_line::open_raw("kenwood_yaesu_sim", port, reopen);
    if (fd < 0 && !reopen) return 1;

    responder r(*m);
    r.set_answer(mode);
    r.set_lose_keyed(lose_keyed);
    std::cout << "ready " << m->name << " port " << port << std::endl;

    return tavrel::sim_line::serve_port(
        fd, port, "kenwood_yaesu_sim", [&](const std::vector<uint8_t>& in) { return r.feed(in); },
        [&](const std::string& line, std::vector<uint8_t>& out) {
            return control(r, late_ms, line, out);
        },
        &late_ms, reopen);
}

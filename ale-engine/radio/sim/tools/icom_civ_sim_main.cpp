// icom_civ_sim: a CI-V radio on a serial device, for tests and by hand.
//
//   socat -d -d pty,raw,echo=0 pty,raw,echo=0     (note the two /dev/pts)
//   icom_civ_sim --port /dev/pts/N [--model ic7300] [--address 94]
//                [--nak | --silent] [--echo] [--from 70] [--lose-keyed] [--reopen]
//
// --lose-keyed: answers given while keyed are lost; --reopen: when the line
// goes (the pseudo-terminal pair closed), wait for the device to come back,
// keeping the radio's state (prints "gone" and "back").
// Prints "ready <radio name> address <hex> port <device>" once it listens.
// Lines on standard input change it while it runs: "answer", "nak",
// "silent", "echo on", "echo off", "losekeyed on", "losekeyed off", "from <hex>" (answer from that
// address), "from own", "dial <hz>" (the operator turns the dial; the radio reports it when
// transceive is on), "move <hz>" (the same without a word), "transceive on", "transceive off",
// "state" (prints "state freq=... ptt=... frames=N keyed_freq=... tuned_keyed=N"), "frames"
// (prints "frames <frame> | <frame> ..."), "quit".

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "radio/sim/icom_civ_sim.h"
#include "radio/sim/sim_line.h"

using namespace tavrel::civsim;

namespace {

int usage() {
    std::cerr << "usage: icom_civ_sim --port DEVICE [--model KEY] [--address HEX] "
                 "[--nak|--silent] [--echo] [--from HEX] [--lose-keyed] [--reopen]\nmodels:";
    for (const model& m : models()) std::cerr << ' ' << m.key;
    std::cerr << std::endl;
    return 2;
}

bool parse_hz(const std::string& text, uint64_t& out) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end || v < 30000 || v > 99999999) return false;
    out = v;
    return true;
}

bool parse_hex(const char* text, uint8_t& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 16);
    if (!*text || *end || v < 0 || v > 0xFF) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

// One control line; false on "quit".
bool control(responder& r, const std::string& line, std::vector<uint8_t>& out) {
    std::istringstream in(line);
    std::string word, arg;
    in >> word >> arg;
    uint8_t a = 0;
    uint64_t hz = 0;
    if ((word == "dial" || word == "move") && parse_hz(arg, hz)) {
        out = r.dial(hz, word == "dial");
    } else if (word == "transceive" && (arg == "on" || arg == "off")) {
        r.set_transceive(arg == "on");
    } else if (word == "answer") {
        r.set_answer(answer::normal);
    } else if (word == "nak") {
        r.set_answer(answer::nak);
    } else if (word == "silent") {
        r.set_answer(answer::silent);
    } else if (word == "echo" && (arg == "on" || arg == "off")) {
        r.set_echo(arg == "on");
    } else if (word == "losekeyed" && (arg == "on" || arg == "off")) {
        r.set_lose_keyed(arg == "on");
    } else if (word == "from" && arg == "own") {
        r.set_reply_from(0);
    } else if (word == "from" && parse_hex(arg.c_str(), a)) {
        r.set_reply_from(a);
    } else if (word == "state") {
        std::cout << "state " << r.describe() << std::endl;
        return true;
    } else if (word == "frames") {
        std::cout << "frames";
        const char* sep = " ";
        for (const std::string& f : r.frames()) {
            std::cout << sep << f;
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
    const model* m = find_model("ic7300");
    int address = -1, from = -1;
    answer mode = answer::normal;
    bool echo = false, lose_keyed = false, reopen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        uint8_t v = 0;
        if (a == "--port" && has_value) {
            port = argv[++i];
        } else if (a == "--model" && has_value) {
            m = find_model(argv[++i]);
            if (!m) return usage();
        } else if (a == "--address" && has_value && parse_hex(argv[i + 1], v)) {
            address = v;
            ++i;
        } else if (a == "--from" && has_value && parse_hex(argv[i + 1], v)) {
            from = v;
            ++i;
        } else if (a == "--nak") {
            mode = answer::nak;
        } else if (a == "--silent") {
            mode = answer::silent;
        } else if (a == "--echo") {
            echo = true;
        } else if (a == "--lose-keyed") {
            lose_keyed = true;
        } else if (a == "--reopen") {
            reopen = true;
        } else {
            return usage();
        }
    }
    if (port.empty()) return usage();

    const int fd = tavrel::sim_line::open_raw("icom_civ_sim", port, reopen);
    if (fd < 0 && !reopen) return 1;

    responder r(*m);
    if (address >= 0) r.set_address(static_cast<uint8_t>(address));
    if (from >= 0) r.set_reply_from(static_cast<uint8_t>(from));
    r.set_answer(mode);
    r.set_echo(echo);
    r.set_lose_keyed(lose_keyed);
    char addr[4];
    std::snprintf(addr, sizeof addr, "%02X", address >= 0 ? address : m->address);
    std::cout << "ready " << m->name << " address " << addr << " port " << port << std::endl;

    return tavrel::sim_line::serve_port(
        fd, port, "icom_civ_sim", [&](const std::vector<uint8_t>& in) { return r.feed(in); },
        [&](const std::string& line, std::vector<uint8_t>& out) { return control(r, line, out); },
        nullptr, reopen);
}

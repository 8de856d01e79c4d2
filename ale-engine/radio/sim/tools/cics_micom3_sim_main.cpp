// cics_micom3_sim: a Codan CICS or a Micom 3 radio on a serial device, for
// tests and by hand.
//
//   socat -d -d pty,raw,echo=0 pty,raw,echo=0     (note the two /dev/pts)
//   cics_micom3_sim --port /dev/pts/N [--dialect cics|micom3] [--silent]
//
// Prints "ready <dialect> port <device>" once it listens. Lines on standard
// input change it while it runs: "answer", "silent", and for Micom 3 "nak"
// and "wrong-agc"; "send TEXT" sends a status line (CICS: TEXT and CR LF;
// Micom 3: "send ptt on" / "send ptt off" a PTT report, or "send HEX HEX.."
// a frame around that payload); "state" prints "state ...", "frames" prints
// "frames <command> | <command> ...", "quit".

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "radio/sim/codan_cics_sim.h"
#include "radio/sim/micom3_sim.h"
#include "radio/sim/sim_line.h"

using namespace tavrel;

namespace {

int usage() {
    std::cerr << "usage: cics_micom3_sim --port DEVICE [--dialect cics|micom3] [--silent]"
              << std::endl;
    return 2;
}

struct radio {
    bool micom = false;
    cicssim::responder cics;
    micom3sim::responder m3;

    std::vector<uint8_t> feed(const std::vector<uint8_t>& in) {
        if (micom) return m3.feed(in);
        const std::string out = cics.feed(std::string(in.begin(), in.end()));
        return std::vector<uint8_t>(out.begin(), out.end());
    }

    // One control line; false on "quit". Bytes to send go to `out`.
    bool control(const std::string& line, std::vector<uint8_t>& out) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        std::string rest;
        std::getline(in, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        if (word == "answer" || word == "silent") {
            cics.set_silent(word == "silent");
            m3.set_answer(word == "silent" ? micom3sim::answer::silent : micom3sim::answer::normal);
        } else if (micom && word == "nak") {
            m3.set_answer(micom3sim::answer::nak);
        } else if (micom && word == "wrong-agc") {
            m3.set_answer(micom3sim::answer::wrong_agc);
        } else if (word == "send" && !micom) {
            const std::string text = rest + "\r\n";
            out.insert(out.end(), text.begin(), text.end());
        } else if (word == "send" && (rest == "ptt on" || rest == "ptt off")) {
            const auto f = micom3sim::frame({static_cast<uint8_t>(rest == "ptt on" ? 0x13 : 0x14)});
            out.insert(out.end(), f.begin(), f.end());
        } else if (word == "send") {
            std::istringstream hex(rest);
            std::vector<uint8_t> payload;
            std::string b;
            while (hex >> b)
                payload.push_back(static_cast<uint8_t>(std::strtoul(b.c_str(), nullptr, 16)));
            const auto f = micom3sim::frame(payload);
            out.insert(out.end(), f.begin(), f.end());
        } else if (word == "state") {
            std::cout << "state " << (micom ? m3.describe() : cics.describe()) << std::endl;
            return true;
        } else if (word == "frames") {
            std::cout << "frames";
            const char* sep = " ";
            for (const std::string& f : micom ? m3.frames() : cics.commands()) {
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
};

}  // namespace

int main(int argc, char** argv) {
    std::string port;
    radio r;
    bool silent = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            port = argv[++i];
        } else if (a == "--dialect" && i + 1 < argc) {
            const std::string d = argv[++i];
            if (d != "cics" && d != "micom3") return usage();
            r.micom = d == "micom3";
        } else if (a == "--silent") {
            silent = true;
        } else {
            return usage();
        }
    }
    if (port.empty()) return usage();
    if (silent) {
        r.cics.set_silent(true);
        r.m3.set_answer(micom3sim::answer::silent);
    }

    const int fd = tavrel::sim_line::open_raw("cics_micom3_sim", port);
    if (fd < 0) return 1;
    std::cout << "ready " << (r.micom ? "micom3" : "cics") << " port " << port << std::endl;

    return tavrel::sim_line::serve(
        fd, "cics_micom3_sim", [&](const std::vector<uint8_t>& in) { return r.feed(in); },
        [&](const std::string& line, std::vector<uint8_t>& out) { return r.control(line, out); });
}

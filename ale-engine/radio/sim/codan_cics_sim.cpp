/*
 * Plays the radio's end of a text command line. feed gathers characters until a CR, records the
 * finished command and passes it to handle, which changes the state and returns the reply.
 * Unfinished text waits in partial_ for the next call.
 */
#include "codan_cics_sim.h"

#include <cstdio>
#include <cstdlib>

namespace tavrel {
namespace cicssim {

std::string responder::freq_line() const {
    char b[80];
    std::snprintf(b, sizeof b, "FREQ: %.1f RX %.1f TX\r\n", khz_, khz_);
    return b;
}

std::string responder::feed(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\n') continue;
        if (c != '\r') {
            partial_ += c;
            continue;
        }
        std::string command;
        command.swap(partial_);
        if (command.empty()) continue;
        commands_.push_back(command);
        // The command runs even when the simulator is silent, so its state still changes; just the
        // reply is withheld.
        const std::string reply = handle(command);
        if (!silent_) out += reply;
    }
    return out;
}

std::string responder::handle(const std::string& c) {
    if (c == "echo off") return "OK\r\n";
    if (c == "scan on" || c == "scan off") {
        scan_ = c == "scan on";
        return "OK\r\n";
    }
    if (c == "mute selcall" || c == "mute voice" || c == "mute off") {
        // Skips the five characters of "mute ", so "mute voice" stores "voice".
        mute_ = c.substr(5);
        return "OK\r\n";
    }
    if (c == "freq") return freq_line();
    if (c.rfind("freq ", 0) == 0) {
        char* end = nullptr;
        const double v = std::strtod(c.c_str() + 5, &end);
        // An end pointer that has not moved means no number was found. "freq abc" and "freq -5"
        // both get ERROR and keep the old frequency.
        if (end == c.c_str() + 5 || v <= 0) return "ERROR\r\n";
        khz_ = v;
        return freq_line();
    }
    if (c == "ptt on") {
        ptt_ = true;
        return "PTT: ON, DATA\r\n";
    }
    if (c == "ptt off") {
        ptt_ = false;
        return "OK\r\n";
    }
    if (c == "ptt") return ptt_ ? "PTT: ON, DATA\r\n" : "PTT: OFF\r\n";
    return "ERROR\r\n";
}

std::string responder::describe() const {
    char b[120];
    std::snprintf(b, sizeof b, "freq=%.1f scan=%d ptt=%d mute=%s", khz_, scan_ ? 1 : 0,
                  ptt_ ? 1 : 0, mute_.c_str());
    return b;
}

}  // namespace cicssim
}  // namespace tavrel

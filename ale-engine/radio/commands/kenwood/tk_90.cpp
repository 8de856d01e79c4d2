// Kenwood TK-90: commands end with a carriage return and answers are
// compared without wildcards; the PTT order awaits its own text back. No FM,
// AGC, split or transmit frequency.
#include "radio/commands/kenwood/kenwood_sets.h"

namespace tavrel {

Tk_90::Tk_90() : KenwoodCatSet("Kenwood TK-90", '\r', false, lines::printed) {}

bool Tk_90::cmdRxFrequency(double hz, cmd_t& cmd) {
    std::string digits;
    if (!kenwood::frequency_digits(hz, digits)) return false;
    return readback(cmd, "FA" + digits + "\r", "FA\r");
}

bool Tk_90::cmdTxFrequency(double, cmd_t&) { return false; }

bool Tk_90::cmdMode(const std::string& mode, cmd_t& cmd) {
    return readback(cmd, std::string("MD") + kenwood::mode_code(mode, false) + "\r", "MD\r");
}

bool Tk_90::cmdVfoModeA(cmd_t& cmd) { return readback(cmd, "FR0\r", "FR\r"); }
bool Tk_90::cmdVfoModeB(cmd_t& cmd) { return readback(cmd, "FR1\r", "FR\r"); }
bool Tk_90::cmdVfoSplit(bool, cmd_t&) { return false; }

bool Tk_90::cmdPtt(bool on, cmd_t& cmd) {
    return readback(cmd, on ? (dataMode ? "TX1\r" : "TX0\r") : "RX\r", "");
}

bool Tk_90::cmdAgc(const std::string&, cmd_t&) { return false; }

bool Tk_90::cmdVolume(float volume, cmd_t& cmd) {
    return readback(cmd, "AG" + kenwood::level_digits(volume, 100.0, 3) + "\r", "AG\r");
}

void Tk_90::getCapModes(std::string& modes) { modes = "USB,LSB,AM"; }
void Tk_90::getCapAgcLevels(std::string& levels) { levels = ""; }

}  // namespace tavrel

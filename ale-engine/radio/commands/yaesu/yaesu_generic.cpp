// Yaesu Generic: eight frequency digits, VFOs chosen by FR, every setting
// read back.
#include "radio/commands/yaesu/yaesu_sets.h"

namespace tavrel {

YaesuGeneric::YaesuGeneric() : YaesuReadbackSet("Yaesu Generic") {}

bool YaesuGeneric::cmdOpen(cmd_t& cmd) { return readback(cmd, "AI0;", "AI;"); }

bool YaesuGeneric::cmdMode(const std::string& mode, cmd_t& cmd) {
    return readback(cmd, std::string("MD0") + yaesu::mode_char(mode) + ";", "MD0;");
}

bool YaesuGeneric::cmdVfoModeA(cmd_t& cmd) { return readback(cmd, "FR0;", "FR;"); }
// VFO B is 4 in this order, and the same "FR4;" is awaited back, so plain readback() is enough.
bool YaesuGeneric::cmdVfoModeB(cmd_t& cmd) { return readback(cmd, "FR4;", "FR;"); }

bool YaesuGeneric::cmdVfoSplit(bool split, cmd_t& cmd) {
    rx.clear();
    // Receive is put on VFO A in both cases; only the transmit choice differs. Without a query
    // there is nothing to await.
    const std::string text = split ? "FR0;FT3;" : "FR0;FT2;";
    cmd.insert(cmd.end(), text.begin(), text.end());
    return false;
}

bool YaesuGeneric::cmdRxFrequency(double hz, cmd_t& cmd) {
    // Eight digits hold the whole range: 7.1 MHz sends "FA07100000;FA;".
    return readback_frequency(hz, 59999990.0, 8, cmd);
}

bool YaesuGeneric::cmdTxFrequency(double, cmd_t&) { return false; }

bool YaesuGeneric::cmdPtt(bool on, cmd_t& cmd) {
    // The awaited text names the requested state, so an answer reporting the other one does not
    // acknowledge the order.
    return readback(cmd, on ? "TX1;" : "TX0;", "TX;");
}

bool YaesuGeneric::cmdAgc(const std::string& agc, cmd_t& cmd) {
    return readback(cmd, "GT0" + yaesu::agc_char(agc) + ";", "GT0;");
}

bool YaesuGeneric::cmdVolume(float volume, cmd_t& cmd) {
    // Full volume 1.0 sends "AG0255;AG0;".
    return readback(cmd, "AG0" + yaesu::level_digits(volume, 3) + ";", "AG0;");
}

void YaesuGeneric::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
// AGC-A is not offered: cmdAgc calls agc_char without has_auto, which leaves that name without a
// digit.
void YaesuGeneric::getCapAgcLevels(std::string& levels) { levels = "AGC-O,AGC-F,AGC-M,AGC-S"; }

}  // namespace tavrel

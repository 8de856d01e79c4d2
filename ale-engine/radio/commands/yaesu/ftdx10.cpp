// Yaesu FTdx10: VFOs chosen by the transmit VFO (FT, set with 2 and 3,
// answered with 0 and 1), nine frequency digits up to 75 MHz.
#include "radio/commands/yaesu/yaesu_sets.h"

namespace tavrel {

Ftdx10::Ftdx10() : YaesuReadbackSet("Yaesu FTdx10") {}

bool Ftdx10::cmdOpen(cmd_t& cmd) { return readback(cmd, "AI0;", "AI;"); }

bool Ftdx10::cmdMode(const std::string& mode, cmd_t& cmd) {
    return readback(cmd, std::string("MD0") + yaesu::mode_char(mode) + ";", "MD0;");
}

bool Ftdx10::cmdVfoModeA(cmd_t& cmd) {
    // readback() does not fit here: it would await the setting "FT2;" itself, while the radio
    // reports VFO A as "FT0;".
    rx.expect(std::string("FT0;"));
    const std::string text = "FT2;FT;";
    cmd.insert(cmd.end(), text.begin(), text.end());
    return true;
}

bool Ftdx10::cmdVfoModeB(cmd_t& cmd) {
    // Here too the numbers differ: 3 is sent and 1 is awaited.
    rx.expect(std::string("FT1;"));
    const std::string text = "FT3;FT;";
    cmd.insert(cmd.end(), text.begin(), text.end());
    return true;
}

bool Ftdx10::cmdVfoSplit(bool split, cmd_t& cmd) {
    // No query follows, so the old awaited text is dropped; otherwise a late answer to the
    // previous order could still be reported as an acknowledgement.
    rx.clear();
    const std::string text = split ? "FT3;" : "FT2;";
    cmd.insert(cmd.end(), text.begin(), text.end());
    return false;
}

bool Ftdx10::cmdRxFrequency(double hz, cmd_t& cmd) {
    // The lower limit of 30 kHz comes from readback_frequency. A refused frequency returns false
    // and leaves the earlier awaited text in place.
    return readback_frequency(hz, 75000000.0, 9, cmd);
}

bool Ftdx10::cmdTxFrequency(double, cmd_t&) { return false; }

bool Ftdx10::cmdPtt(bool on, cmd_t& cmd) { return readback(cmd, on ? "TX1;" : "TX0;", "TX;"); }

bool Ftdx10::cmdAgc(const std::string& agc, cmd_t& cmd) {
    return readback(cmd, "GT0" + yaesu::agc_char(agc) + ";", "GT0;");
}

bool Ftdx10::cmdVolume(float volume, cmd_t& cmd) {
    // Volume 0.5 sends "AG0127;AG0;" and awaits "AG0127;".
    return readback(cmd, "AG0" + yaesu::level_digits(volume, 3) + ";", "AG0;");
}

void Ftdx10::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
void Ftdx10::getCapAgcLevels(std::string& levels) { levels = "AGC-O,AGC-F,AGC-M,AGC-S"; }

}  // namespace tavrel

// Icom IC706MKII: the mode without data-mode frame; no volume, AGC or PTT.

#include "radio/commands/icom/icom_sets.h"

namespace tavrel {

Ic706mkii::Ic706mkii() : IcomCivSet("Icom IC706MKII", 0x48) {}

bool Ic706mkii::cmdMode(const std::string& mode, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x06, civ::mode_code(mode)});
    return true;
}

bool Ic706mkii::cmdVfoModeA(cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x07, 0x00});
    return true;
}

bool Ic706mkii::cmdVfoModeB(cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x07, 0x01});
    return true;
}

bool Ic706mkii::cmdVfoSplit(bool split, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x0F, static_cast<uint8_t>(split ? 0x01 : 0x00)});
    return true;
}

bool Ic706mkii::cmdRxFrequency(double hz, cmd_t& cmd) {
    return civ::frequency_frame(cmd, civAddress, {0x05}, hz);
}

// The IC-706MKII takes neither volume, AGC nor PTT orders over CI-V here.
bool Ic706mkii::cmdPtt(bool, cmd_t&) { return false; }
bool Ic706mkii::cmdAgc(const std::string&, cmd_t&) { return false; }
bool Ic706mkii::cmdVolume(float, cmd_t&) { return false; }

void Ic706mkii::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
void Ic706mkii::getCapAgcLevels(std::string& levels) { levels = ""; }

}  // namespace tavrel

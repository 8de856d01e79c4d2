// Icom IC7200: data mode by 1A 04, AGC codes of its own.

#include "radio/commands/icom/icom_sets.h"

namespace tavrel {

Ic7200::Ic7200() : IcomCivSet("Icom IC7200", 0x76) {}

// The data state is repeated with each mode change, 00 for voice, so the radio does not stay in
// data mode from an earlier order. The closing 01 is the same in both states: data mode gives 1A
// 04 01 01, voice 1A 04 00 01.
bool Ic7200::cmdMode(const std::string& mode, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x06, civ::mode_code(mode)});
    civ::frame(cmd, civAddress, {0x1A, 0x04, static_cast<uint8_t>(dataMode ? 0x01 : 0x00), 0x01});
    return true;
}

bool Ic7200::cmdVfoModeA(cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x07, 0x00});
    return true;
}

bool Ic7200::cmdVfoModeB(cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x07, 0x01});
    return true;
}

bool Ic7200::cmdVfoSplit(bool split, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x0F, static_cast<uint8_t>(split ? 0x01 : 0x00)});
    return true;
}

bool Ic7200::cmdRxFrequency(double hz, cmd_t& cmd) {
    return civ::frequency_frame(cmd, civAddress, {0x05}, hz);
}

bool Ic7200::cmdPtt(bool on, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x1C, 0x00, static_cast<uint8_t>(on ? 0x01 : 0x00)});
    return true;
}

// Slow is 02 here, the code that Ic7000 and Ic7100 use for medium, and 00 stands for AGC-O. The
// table therefore cannot be exchanged with theirs.
bool Ic7200::cmdAgc(const std::string& agc, cmd_t& cmd) {
    civ::frame(
        cmd, civAddress,
        {0x16, 0x12, civ::agc_code(agc, {{"AGC-F", 0x01}, {"AGC-O", 0x00}, {"AGC-S", 0x02}})});
    return true;
}

bool Ic7200::cmdVolume(float volume, cmd_t& cmd) {
    civ::volume_frame(cmd, civAddress, volume, civ::family_volume());
    return true;
}

void Ic7200::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
void Ic7200::getCapAgcLevels(std::string& levels) { levels = "AGC-O,AGC-F,AGC-S"; }

}  // namespace tavrel

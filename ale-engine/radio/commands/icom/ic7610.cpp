// Icom IC7610: mode by command 26; VFO A and B are its main and sub receivers.

#include "radio/commands/icom/icom_sets.h"

namespace tavrel {

// 0x98 is the address that frames go to and replies must come from, until setCivAddress replaces
// it.
Ic7610::Ic7610() : IcomCivSet("Icom IC7610", 0x98) {}

bool Ic7610::cmdMode(const std::string& mode, cmd_t& cmd) {
    // Mode, data mode and filter in one frame: data on filter 1, voice on 2.
    const uint8_t data = dataMode ? 0x01 : 0x00;
    const uint8_t filter = dataMode ? 0x01 : 0x02;
    // USB with data mode on becomes FE FE 98 E0 26 00 01 01 01 FD; LSB voice ends in 00 00 02 FD.
    civ::frame(cmd, civAddress, {0x26, 0x00, civ::mode_code(mode), data, filter});
    return true;
}

bool Ic7610::cmdVfoModeA(cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x07, 0xD0});
    return true;
}

bool Ic7610::cmdVfoModeB(cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x07, 0xD1});
    return true;
}

bool Ic7610::cmdVfoSplit(bool split, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x0F, static_cast<uint8_t>(split ? 0x01 : 0x00)});
    return true;
}

bool Ic7610::cmdRxFrequency(double hz, cmd_t& cmd) {
    // The result is passed on because the builder can refuse: at 50 MHz cmd stays untouched and
    // the caller gets false.
    return civ::frequency_frame(cmd, civAddress, {0x05}, hz);
}

bool Ic7610::cmdPtt(bool on, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x1C, 0x00, static_cast<uint8_t>(on ? 0x01 : 0x00)});
    return true;
}

// A name outside these three still returns true: it goes out as 01, the same code as AGC-F.
bool Ic7610::cmdAgc(const std::string& agc, cmd_t& cmd) {
    civ::frame(
        cmd, civAddress,
        {0x16, 0x12, civ::agc_code(agc, {{"AGC-F", 0x01}, {"AGC-M", 0x02}, {"AGC-S", 0x03}})});
    return true;
}

bool Ic7610::cmdVolume(float volume, cmd_t& cmd) {
    // A volume of 0.5 picks index 25, level 130, and so sends 14 01 01 30.
    civ::volume_frame(cmd, civAddress, volume, civ::family_volume());
    return true;
}

void Ic7610::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
void Ic7610::getCapAgcLevels(std::string& levels) { levels = "AGC-F,AGC-M,AGC-S"; }

}  // namespace tavrel

// Icom IC7000: the family without the data-mode frame.

#include "radio/commands/icom/icom_sets.h"

namespace tavrel {

Ic7000::Ic7000() : IcomCivSet("Icom IC7000", 0x70) {}

// dataMode is not consulted, so a change of it alone leaves the bytes for a given mode the same.
bool Ic7000::cmdMode(const std::string& mode, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x06, civ::mode_code(mode)});
    return true;
}

bool Ic7000::cmdVfoModeA(cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x07, 0x00});
    return true;
}

bool Ic7000::cmdVfoModeB(cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x07, 0x01});
    return true;
}

bool Ic7000::cmdVfoSplit(bool split, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x0F, static_cast<uint8_t>(split ? 0x01 : 0x00)});
    return true;
}

// The result is that of frequency_frame, so this builder can report failure where its neighbours
// return true regardless.
bool Ic7000::cmdRxFrequency(double hz, cmd_t& cmd) {
    return civ::frequency_frame(cmd, civAddress, {0x05}, hz);
}

bool Ic7000::cmdPtt(bool on, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x1C, 0x00, static_cast<uint8_t>(on ? 0x01 : 0x00)});
    return true;
}

// The names in this table are the ones getCapAgcLevels offers; a level added to one has to be
// added to the other, or a listed level would have no code of its own here.
bool Ic7000::cmdAgc(const std::string& agc, cmd_t& cmd) {
    civ::frame(
        cmd, civAddress,
        {0x16, 0x12, civ::agc_code(agc, {{"AGC-F", 0x01}, {"AGC-M", 0x02}, {"AGC-S", 0x03}})});
    return true;
}

bool Ic7000::cmdVolume(float volume, cmd_t& cmd) {
    civ::volume_frame(cmd, civAddress, volume, civ::family_volume());
    return true;
}

void Ic7000::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
void Ic7000::getCapAgcLevels(std::string& levels) { levels = "AGC-F,AGC-M,AGC-S"; }

}  // namespace tavrel

// Icom IC7100: the family at address 88.

#include "radio/commands/icom/icom_sets.h"

namespace tavrel {

Ic7100::Ic7100() : IcomCivSet("Icom IC7100", 0x88) {}

// Two frames go into the same cmd, the mode first and then the data flag. The flag is sent for
// voice too, as 1A 06 00, so that switching back from data mode clears it in the radio.
bool Ic7100::cmdMode(const std::string& mode, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x06, civ::mode_code(mode)});
    civ::frame(cmd, civAddress, {0x1A, 0x06, static_cast<uint8_t>(dataMode ? 0x01 : 0x00)});
    return true;
}

bool Ic7100::cmdVfoModeA(cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x07, 0x00});
    return true;
}

bool Ic7100::cmdVfoModeB(cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x07, 0x01});
    return true;
}

bool Ic7100::cmdVfoSplit(bool split, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x0F, static_cast<uint8_t>(split ? 0x01 : 0x00)});
    return true;
}

// Whether the order can be sent is decided by frequency_frame, whose result is passed on.
bool Ic7100::cmdRxFrequency(double hz, cmd_t& cmd) {
    return civ::frequency_frame(cmd, civAddress, {0x05}, hz);
}

bool Ic7100::cmdPtt(bool on, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x1C, 0x00, static_cast<uint8_t>(on ? 0x01 : 0x00)});
    return true;
}

// Fast, medium and slow are 01, 02 and 03; the names have to stay in step with the list in
// getCapAgcLevels.
bool Ic7100::cmdAgc(const std::string& agc, cmd_t& cmd) {
    civ::frame(
        cmd, civAddress,
        {0x16, 0x12, civ::agc_code(agc, {{"AGC-F", 0x01}, {"AGC-M", 0x02}, {"AGC-S", 0x03}})});
    return true;
}

bool Ic7100::cmdVolume(float volume, cmd_t& cmd) {
    civ::volume_frame(cmd, civAddress, volume, civ::family_volume());
    return true;
}

void Ic7100::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
void Ic7100::getCapAgcLevels(std::string& levels) { levels = "AGC-F,AGC-M,AGC-S"; }

}  // namespace tavrel

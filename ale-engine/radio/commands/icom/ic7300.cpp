// Icom IC7300: mode by command 26, and the PTT query 1C 00 whose answer carries
// data, read by the parser with data.
#include <iostream>

#include "bus/log.h"
#include "radio/commands/icom/icom_sets.h"

namespace tavrel {

namespace {

// The data begins after the command byte, so the answer 1C 00 01 arrives as 00 01 and gives
// CAT_RX_PTT_ON; any state but 00 counts as on. A 1C frame too short to hold a state falls through
// to the last return and counts as CAT_RX_NAK.
int decide(uint8_t command, const cmd_t& data) {
    if (command == 0x1C && data.size() >= 2 && data[0] == 0x00)
        return data[1] != 0x00 ? CAT_RX_PTT_ON : CAT_RX_PTT_OFF;
    if (command == civ::ok) return CAT_RX_ACK;
    if (command == civ::ng) {
        TAVREL_LOGS(WARNING) << "cmd NACK!" << std::endl;
        return CAT_RX_NAK;
    }
    TAVREL_LOGS(DEBUG) << "cmd not handled: " << static_cast<int>(command) << std::endl;
    return CAT_RX_NAK;
}

}  // namespace

Ic7300::Ic7300() : IcomCivSet("Icom IC7300", 0x94) {}

bool Ic7300::cmdMode(const std::string& mode, cmd_t& cmd) {
    // Mode, data mode and filter in one frame: data on filter 1, voice on 2.
    const uint8_t data = dataMode ? 0x01 : 0x00;
    const uint8_t filter = dataMode ? 0x01 : 0x02;
    // Apart from the mode code, data mode sends 26 00 with 01 01 at the end and voice sends it
    // with 00 02.
    civ::frame(cmd, civAddress, {0x26, 0x00, civ::mode_code(mode), data, filter});
    return true;
}

bool Ic7300::cmdVfoModeA(cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x07, 0x00});
    return true;
}

bool Ic7300::cmdVfoModeB(cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x07, 0x01});
    return true;
}

bool Ic7300::cmdVfoSplit(bool split, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x0F, static_cast<uint8_t>(split ? 0x01 : 0x00)});
    return true;
}

bool Ic7300::cmdRxFrequency(double hz, cmd_t& cmd) {
    return civ::frequency_frame(cmd, civAddress, {0x05}, hz);
}

bool Ic7300::cmdPtt(bool on, cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x1C, 0x00, static_cast<uint8_t>(on ? 0x01 : 0x00)});
    return true;
}

bool Ic7300::cmdAgc(const std::string& agc, cmd_t& cmd) {
    civ::frame(
        cmd, civAddress,
        {0x16, 0x12, civ::agc_code(agc, {{"AGC-F", 0x01}, {"AGC-M", 0x02}, {"AGC-S", 0x03}})});
    return true;
}

bool Ic7300::cmdVolume(float volume, cmd_t& cmd) {
    civ::volume_frame(cmd, civAddress, volume, civ::family_volume());
    return true;
}

// The same 1C 00 as in the setting order, but without a state byte, which makes it a question.
// decide reads the answer.
bool Ic7300::cmdPtt(cmd_t& cmd) {
    civ::frame(cmd, civAddress, {0x1C, 0x00});
    return true;
}

int Ic7300::onRxData(const cmd_t& data) {
    // One dialect serves all Ic7300 objects, since it holds no state of a single radio; rx and the
    // address are passed beside it.
    static const civ::data_dialect dialect{false, decide};
    return civ::parse_with_data(rx, civAddress, data, dialect);
}

void Ic7300::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
void Ic7300::getCapAgcLevels(std::string& levels) { levels = "AGC-F,AGC-M,AGC-S"; }

}  // namespace tavrel

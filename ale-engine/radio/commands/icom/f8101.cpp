// Icom F8101: most orders sit under command 1A; mode codes of its own, with
// separate data forms; the PTT query 1A 37, answered with data.
#include <iostream>

#include "bus/log.h"
#include "radio/commands/icom/icom_sets.h"

namespace tavrel {

namespace {

struct mode_entry {
    const char* name;
    uint8_t code;
};

// UNK goes out with the code of USB. AM, CW and RTTY have no entry here, so cmdMode refuses them
// in data mode.
const mode_entry data_modes[] = {{"LSB", 0x18}, {"USB", 0x19}, {"UNK", 0x19}};
const mode_entry voice_modes[] = {
    {"LSB", 0x00}, {"USB", 0x01}, {"AM", 0x02}, {"CW", 0x03}, {"RTTY", 0x04}};

// N is deduced from the array, so tables of different lengths can be searched without passing a
// size. The result points into the table itself, and null means that the exact name is not in it.
template <size_t N>
const mode_entry* find_mode(const mode_entry (&table)[N], const std::string& mode) {
    for (const mode_entry& e : table)
        if (mode == e.name) return &e;
    return nullptr;
}

// The data begins after the command byte, so a PTT answer holds 37, one more byte, then the state:
// 37 00 02 gives CAT_RX_PTT_ON, and any state but 00 counts as on. A 1A frame with other or
// shorter data ends in CAT_RX_NAK.
int decide(uint8_t command, const cmd_t& data) {
    if (command == 0x1A && data.size() >= 3 && data[0] == 0x37)
        return data[2] != 0x00 ? CAT_RX_PTT_ON : CAT_RX_PTT_OFF;
    if (command == civ::ok) return CAT_RX_ACK;
    if (command == civ::ng) {
        TAVREL_LOGS(WARNING) << "CMD_REJECTED serial errors detected" << std::endl;
        return CAT_RX_NAK;
    }
    TAVREL_LOGS(DEBUG) << "cmd not handled: " << static_cast<char>(command) << std::endl;
    return CAT_RX_NAK;
}

}  // namespace

F8101::F8101() : civAddress(0x8A) { name = "Icom F8101"; }

bool F8101::cmdMode(const std::string& mode, cmd_t& cmd) {
    const mode_entry* e = dataMode ? find_mode(data_modes, mode) : find_mode(voice_modes, mode);
    if (!e) {
        TAVREL_LOGS(WARNING) << "MODE " << mode
                             << (dataMode ? " NOT SUPPORTED IN DATA MODE" : " NOT SUPPORTED")
                             << std::endl;
        return false;
    }
    // USB goes out as 1A 36 00 01 for voice and as 1A 36 00 19 in data mode.
    civ::frame(cmd, static_cast<uint8_t>(civAddress), {0x1A, 0x36, 0x00, e->code});
    return true;
}

bool F8101::cmdVfoModeA(cmd_t& cmd) {
    civ::frame(cmd, static_cast<uint8_t>(civAddress), {0x07, 0x00});
    return true;
}

bool F8101::cmdVfoModeB(cmd_t& cmd) {
    civ::frame(cmd, static_cast<uint8_t>(civAddress), {0x07, 0x01});
    return true;
}

bool F8101::cmdVfoSplit(bool split, cmd_t& cmd) {
    civ::frame(cmd, static_cast<uint8_t>(civAddress),
               {0x1A, 0x05, 0x03, 0x17, 0x00, static_cast<uint8_t>(split ? 0x01 : 0x00)});
    return true;
}

bool F8101::cmdRxFrequency(double hz, cmd_t& cmd) {
    return civ::frequency_frame(cmd, static_cast<uint8_t>(civAddress), {0x1A, 0x35}, hz);
}

bool F8101::cmdTxFrequency(double, cmd_t&) { return false; }

bool F8101::cmdPtt(bool on, cmd_t& cmd) {
    // On is 02 for this radio, where the sets using command 1C send 01.
    civ::frame(cmd, static_cast<uint8_t>(civAddress),
               {0x1A, 0x37, 0x00, static_cast<uint8_t>(on ? 0x02 : 0x00)});
    return true;
}

bool F8101::cmdPtt(cmd_t& cmd) {
    // Without the two bytes that follow in the setting order, 1A 37 asks for the state; decide
    // turns the answer into PTT on or off.
    civ::frame(cmd, static_cast<uint8_t>(civAddress), {0x1A, 0x37});
    return true;
}

// An unknown AGC name falls back to fast with the family's message, so no
// frame ever goes out without its level byte.
bool F8101::cmdAgc(const std::string& agc, cmd_t& cmd) {
    const uint8_t g =
        civ::agc_code(agc, {{"AGC-O", 0x00}, {"AGC-F", 0x01}, {"AGC-S", 0x02}, {"AGC-A", 0x03}});
    civ::frame(cmd, static_cast<uint8_t>(civAddress), {0x1A, 0x05, 0x03, 0x06, 0x00, g});
    return true;
}

bool F8101::cmdVolume(float volume, cmd_t& cmd) {
    civ::volume_frame(cmd, static_cast<uint8_t>(civAddress), volume, civ::f8101_volume());
    return true;
}

void F8101::getCapModes(std::string& modes) { modes = "USB,LSB,AM"; }
void F8101::getCapAgcLevels(std::string& levels) { levels = "AGC-F,AGC-S,AGC-A,AGC-O"; }
void F8101::setCivAddress(int address) { civ::take_address(address, civAddress); }

int F8101::onRxData(const cmd_t& data) {
    // Built once and shared by all F8101 objects, which works because it holds just a flag and a
    // function without state; what belongs to one radio, rx and the address, is passed separately.
    static const civ::data_dialect dialect{true, decide};
    return civ::parse_with_data(rx, static_cast<uint8_t>(civAddress), data, dialect);
}

}  // namespace tavrel

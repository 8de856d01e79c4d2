// Yaesu FT-897: five-byte blocks (four parameter bytes, then the command
// byte); the radio answers none of the orders sent here.
#include "radio/commands/yaesu/yaesu_sets.h"

namespace tavrel {

Ft897::Ft897() { name = "Yaesu FT897"; }

bool Ft897::cmdRxFrequency(double hz, cmd_t& cmd) {
    // Tested before anything is appended, so a refused frequency leaves no partial block. The
    // negated form also refuses NaN.
    if (!(hz >= 30000.0 && hz <= 470000000.0)) return false;
    yaesu::ft897_frequency(hz, cmd);
    // Completes the four BCD bytes to a block of five: 14.2 MHz is sent as 01 42 00 00 01.
    cmd.push_back(0x01);
    return false;
}

bool Ft897::cmdMode(const std::string& mode, cmd_t& cmd) {
    // USB and unknown names keep this value.
    uint8_t m = 0x01;
    if (mode == "LSB") m = 0x00;
    if (mode == "FM") m = 0x08;
    if (mode == "AM") m = 0x04;
    cmd.insert(cmd.end(), {m, 0x00, 0x00, 0x00, 0x07});
    return false;
}

bool Ft897::cmdPtt(bool on, cmd_t& cmd) {
    // The command byte itself carries the state, 0x08 to key and 0x88 to release. The cast is
    // needed because a braced list refuses to narrow a run-time int.
    cmd.insert(cmd.end(), {0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(on ? 0x08 : 0x88)});
    return false;
}

bool Ft897::cmdVfoModeA(cmd_t&) { return false; }
bool Ft897::cmdVfoModeB(cmd_t&) { return false; }
bool Ft897::cmdTxFrequency(double, cmd_t&) { return false; }
bool Ft897::cmdAgc(const std::string&, cmd_t&) { return false; }
int Ft897::onRxData(const cmd_t&) { return CAT_RX_NONE; }

void Ft897::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
void Ft897::getCapAgcLevels(std::string& levels) { levels = ""; }

}  // namespace tavrel

// Yaesu FT-100D: five-byte blocks like every byte-coded Yaesu radio, the
// order's parameter in the fourth byte and the command byte last; the radio
// reads every order as five bytes, so none is sent shorter. Nothing is
// awaited.
#include "radio/commands/yaesu/yaesu_sets.h"

namespace tavrel {

namespace {

bool order(cmd_t& cmd, uint8_t parameter, uint8_t command) {
    cmd.insert(cmd.end(), {0x00, 0x00, 0x00, parameter, command});
    return false;
}

}  // namespace

Ft100d::Ft100d() { name = "Yaesu FT-100D"; }

bool Ft100d::cmdRxFrequency(double hz, cmd_t& cmd) {
    if (!(hz >= 100000.0 && hz <= 450000000.0)) return false;
    yaesu::ft100_frequency(hz, cmd);
    cmd.push_back(0x0A);
    return false;
}

bool Ft100d::cmdMode(const std::string& mode, cmd_t& cmd) {
    uint8_t m = 0x01;
    if (mode == "LSB") m = 0x00;
    if (mode == "FM") m = 0x06;
    if (mode == "AM") m = 0x04;
    return order(cmd, m, 0x0C);
}

bool Ft100d::cmdVfoModeA(cmd_t& cmd) { return order(cmd, 0x00, 0x05); }
bool Ft100d::cmdVfoModeB(cmd_t& cmd) { return order(cmd, 0x01, 0x05); }
bool Ft100d::cmdVfoSplit(bool split, cmd_t& cmd) { return order(cmd, split ? 0x01 : 0x00, 0x01); }
bool Ft100d::cmdPtt(bool on, cmd_t& cmd) { return order(cmd, on ? 0x01 : 0x00, 0x0F); }

bool Ft100d::cmdTxFrequency(double, cmd_t&) { return false; }
bool Ft100d::cmdAgc(const std::string&, cmd_t&) { return false; }
int Ft100d::onRxData(const cmd_t&) { return CAT_RX_ACK; }

void Ft100d::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
void Ft100d::getCapAgcLevels(std::string& levels) { levels = ""; }

}  // namespace tavrel

/*
 * Turns down each order by returning false with cmd untouched, yet still fills in the mode and AGC
 * lists for a caller that asks for them.
 */
#include "none.h"

namespace tavrel {

None::None() { name = "None"; }

bool None::cmdMode(const std::string&, cmd_t&) { return false; }
bool None::cmdVfoModeA(cmd_t&) { return false; }
bool None::cmdVfoModeB(cmd_t&) { return false; }
bool None::cmdRxFrequency(double, cmd_t&) { return false; }
bool None::cmdTxFrequency(double, cmd_t&) { return false; }
bool None::cmdPtt(bool, cmd_t&) { return false; }
bool None::cmdPtt(cmd_t&) { return false; }
bool None::cmdAgc(const std::string&, cmd_t&) { return false; }
void None::getCapModes(std::string& modes) { modes = "USB,LSB,USB-D,LSB-D,AM"; }
void None::getCapAgcLevels(std::string& levels) { levels = "AGC-F,AGC-S,AGC-A,AGC-O"; }
// The bytes are not looked at, so even an empty buffer is acknowledged.
int None::onRxData(const cmd_t&) { return CAT_RX_ACK; }
bool None::cmdVolume(float, cmd_t&) { return false; }
bool None::cmdVfoSplit(bool, cmd_t&) { return false; }

}  // namespace tavrel

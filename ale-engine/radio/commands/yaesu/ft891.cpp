// Yaesu FT-891: the ASCII language without read-backs; nothing is awaited.
// TX1 keys the radio by CAT and TX0 releases it.
#include "radio/commands/yaesu/yaesu_sets.h"

namespace tavrel {

namespace {

// The false is handed on by the builders and tells the driver not to wait for a reply.
bool send(cmd_t& cmd, const std::string& text) {
    cmd.insert(cmd.end(), text.begin(), text.end());
    return false;
}

}  // namespace

Ft891::Ft891() { name = "Yaesu FT891"; }

bool Ft891::cmdMode(const std::string& mode, cmd_t& cmd) {
    // mode_char is called without its data flag, so dataMode has no effect here: USB gives "MD02;"
    // in voice and data alike.
    return send(cmd, std::string("MD0") + yaesu::mode_char(mode) + ";");
}

bool Ft891::cmdVfoModeA(cmd_t&) { return false; }
bool Ft891::cmdVfoModeB(cmd_t&) { return false; }

bool Ft891::cmdRxFrequency(double hz, cmd_t& cmd) {
    std::string digits;
    // 14.2 MHz becomes "FA014200000;". Out of range, cmd stays empty and nothing is sent.
    if (!yaesu::frequency_digits(hz, 30000.0, 56000000.0, 9, digits)) return false;
    return send(cmd, "FA" + digits + ";");
}

bool Ft891::cmdTxFrequency(double, cmd_t&) { return false; }

bool Ft891::cmdPtt(bool on, cmd_t& cmd) { return send(cmd, on ? "TX1;" : "TX0;"); }

bool Ft891::cmdAgc(const std::string& agc, cmd_t& cmd) {
    return send(cmd, "GT0" + yaesu::agc_char(agc, true) + ";");
}

bool Ft891::cmdVolume(float volume, cmd_t& cmd) {
    // Width 4 covers the leading receiver 0 and three level digits: 0.5 gives 127.5, cut to
    // "AG0127;".
    return send(cmd, "AG" + yaesu::level_digits(volume, 4) + ";AG0;");
}

// An answer to the AG0 query of cmdVolume ends up here and is ignored.
int Ft891::onRxData(const cmd_t&) { return CAT_RX_NONE; }

void Ft891::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
void Ft891::getCapAgcLevels(std::string& levels) { levels = "AGC-O,AGC-F,AGC-M,AGC-S,AGC-A"; }

}  // namespace tavrel

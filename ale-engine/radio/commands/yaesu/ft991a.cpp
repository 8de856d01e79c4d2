// Yaesu FT-991A: the data modes follow dataMode, VFOs are chosen by the
// transmit VFO (FT), and the PTT query reads the transmit state.
//
// FT takes 2 (VFO A) and 3 (VFO B) but answers its query with 0 and 1, so
// those are the answers awaited. The TX query answers 1 while CAT keys the
// radio and 2 while the radio is keyed otherwise (microphone, data port):
// both are transmitting.
#include "bus/log.h"
#include "radio/commands/yaesu/yaesu_sets.h"

namespace tavrel {

Ft991a::Ft991a() : YaesuReadbackSet("Yaesu FT991A") {}

bool Ft991a::cmdOpen(cmd_t& cmd) { return readback(cmd, "AI0;", "AI;"); }

bool Ft991a::cmdMode(const std::string& mode, cmd_t& cmd) {
    return readback(cmd, std::string("MD0") + yaesu::mode_char(mode, dataMode) + ";", "MD0;");
}

bool Ft991a::cmdVfoModeA(cmd_t& cmd) {
    rx.expect(std::string("FT0;"));
    const std::string text = "FT2;FT;";
    cmd.insert(cmd.end(), text.begin(), text.end());
    return true;
}

bool Ft991a::cmdVfoModeB(cmd_t& cmd) {
    rx.expect(std::string("FT1;"));
    const std::string text = "FT3;FT;";
    cmd.insert(cmd.end(), text.begin(), text.end());
    return true;
}

bool Ft991a::cmdVfoSplit(bool split, cmd_t& cmd) {
    rx.clear();
    const std::string text = split ? "FT3;" : "FT2;";
    cmd.insert(cmd.end(), text.begin(), text.end());
    return false;
}

bool Ft991a::cmdRxFrequency(double hz, cmd_t& cmd) {
    return readback_frequency(hz, 59999990.0, 9, cmd);
}

bool Ft991a::cmdTxFrequency(double, cmd_t&) { return false; }

bool Ft991a::cmdPtt(bool on, cmd_t& cmd) { return readback(cmd, on ? "TX1;" : "TX0;", "TX;"); }

bool Ft991a::cmdPtt(cmd_t& cmd) {
    rx.expect(std::string("TX.;"));
    const std::string text = "TX;";
    cmd.insert(cmd.end(), text.begin(), text.end());
    return true;
}

bool Ft991a::cmdAgc(const std::string& agc, cmd_t& cmd) {
    return readback(cmd, "GT0" + yaesu::agc_char(agc) + ";", "GT0;");
}

bool Ft991a::cmdVolume(float volume, cmd_t& cmd) {
    return readback(cmd, "AG0" + yaesu::level_digits(volume, 3) + ";", "AG0;");
}

int Ft991a::onRxData(const cmd_t& data) {
    if (!rx.feed(data)) return CAT_RX_NONE;
    const std::string& answer = rx.response();
    TAVREL_LOG(DEBUG, "response is " + strip_control(answer));
    if (answer == "TX1;" || answer == "TX2;") return CAT_RX_PTT_ON;
    if (answer == "TX0;") return CAT_RX_PTT_OFF;
    return CAT_RX_ACK;
}

void Ft991a::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
void Ft991a::getCapAgcLevels(std::string& levels) { levels = "AGC-O,AGC-F,AGC-M,AGC-S"; }

}  // namespace tavrel

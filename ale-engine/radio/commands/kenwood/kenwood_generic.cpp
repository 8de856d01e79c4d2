// Kenwood Generic: the family's commands in their plain form. PTT is read
// back through the IF status answer, whose 29th character is the
// transmit/receive state.
#include "radio/commands/kenwood/kenwood_sets.h"

namespace tavrel {

KenwoodGeneric::KenwoodGeneric() : KenwoodCatSet("Kenwood Generic", ';', true, lines::logged) {}

bool KenwoodGeneric::cmdRxFrequency(double hz, cmd_t& cmd) {
    std::string digits;
    if (!kenwood::frequency_digits(hz, digits)) {
        rx.clear();
        return false;
    }
    return readback(cmd, "FA" + digits + ";", "FA;");
}

bool KenwoodGeneric::cmdTxFrequency(double, cmd_t&) {
    rx.clear();
    return false;
}

bool KenwoodGeneric::cmdMode(const std::string& mode, cmd_t& cmd) {
    return readback(cmd, std::string("MD") + kenwood::mode_code(mode) + ";", "MD;");
}

bool KenwoodGeneric::cmdVfoModeA(cmd_t& cmd) { return readback(cmd, "FR0;", "FR;"); }
bool KenwoodGeneric::cmdVfoModeB(cmd_t& cmd) { return readback(cmd, "FR1;", "FR;"); }

bool KenwoodGeneric::cmdVfoSplit(bool split, cmd_t& cmd) {
    rx.clear();
    return send(cmd, split ? "FR0;FT1;" : "FR0;FT0;");
}

bool KenwoodGeneric::cmdPtt(bool on, cmd_t& cmd) {
    // TX1 sends the data (rear) audio, TX0 the microphone; RX receives.
    const char* order = on ? (dataMode ? "TX1;" : "TX0;") : "RX;";
    const std::string status =
        std::string("IF") + std::string(26, '.') + (on ? '1' : '0') + std::string(8, '.') + ";";
    rx.expect(status);
    send(cmd, std::string(order) + "IF;");
    return true;
}

bool KenwoodGeneric::cmdAgc(const std::string& agc, cmd_t& cmd) {
    std::string level;
    if (agc == "AGC-O") level = "000";
    if (agc == "AGC-F") level = "001";
    if (agc == "AGC-S") level = "020";
    return readback(cmd, "GT" + level + ";", "GT;");
}

bool KenwoodGeneric::cmdVolume(float volume, cmd_t& cmd) {
    // The AF gain of the main receiver is AG0 followed by its level, and the
    // radio answers the query AG0; in that form.
    return readback(cmd, "AG0" + kenwood::level_digits(volume, 100.0, 3) + ";", "AG0;");
}

void KenwoodGeneric::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
void KenwoodGeneric::getCapAgcLevels(std::string& levels) { levels = "AGC-O,AGC-F,AGC-S"; }

}  // namespace tavrel

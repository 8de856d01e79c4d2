// Kenwood TS-590: data operation chosen by DA after the mode (no read-back),
// the AF gain from 0 to 255, and auto-information off once the port opens.
#include "radio/commands/kenwood/kenwood_sets.h"

namespace tavrel {

Ts590::Ts590() : KenwoodCatSet("Kenwood TS-590", ';', true, lines::printed) {}

bool Ts590::cmdRxFrequency(double hz, cmd_t& cmd) {
    std::string digits;
    // A refused frequency leaves cmd untouched and also ends the wait for any earlier answer.
    if (!kenwood::frequency_digits(hz, digits)) {
        rx.clear();
        return false;
    }
    return readback(cmd, "FA" + digits + ";", "FA;");
}

bool Ts590::cmdTxFrequency(double, cmd_t&) {
    rx.clear();
    return false;
}

bool Ts590::cmdMode(const std::string& mode, cmd_t& cmd) {
    rx.clear();
    // The DA part follows dataMode, so a change between voice and data reaches DA only with the
    // next mode order.
    return send(cmd,
                std::string("MD") + kenwood::mode_code(mode) + ";" + (dataMode ? "DA1;" : "DA0;"));
}

bool Ts590::cmdVfoModeA(cmd_t& cmd) { return readback(cmd, "FR0;", "FR;"); }
bool Ts590::cmdVfoModeB(cmd_t& cmd) { return readback(cmd, "FR1;", "FR;"); }

bool Ts590::cmdVfoSplit(bool split, cmd_t& cmd) {
    // Receive stays on VFO A both ways and only the FT part differs. No query is sent, so the
    // earlier awaited text is cleared.
    rx.clear();
    return send(cmd, split ? "FR0;FT1;" : "FR0;FT0;");
}

bool Ts590::cmdPtt(bool on, cmd_t& cmd) {
    const char* order = on ? (dataMode ? "TX1;" : "TX0;") : "RX;";
    // The awaited status has 38 characters: IF, 26 dots, the transmit flag at index 28, eight dots
    // and the semicolon. The dots stand for fields that may hold anything.
    const std::string status =
        std::string("IF") + std::string(26, '.') + (on ? '1' : '0') + std::string(8, '.') + ";";
    rx.expect(status);
    // The result of send is dropped: the added IF query makes the radio answer, so the driver has
    // to be told to wait.
    send(cmd, std::string(order) + "IF;");
    return true;
}

bool Ts590::cmdAgc(const std::string& agc, cmd_t& cmd) {
    std::string level;
    if (agc == "AGC-O") level = "000";
    if (agc == "AGC-F") level = "001";
    if (agc == "AGC-S") level = "020";
    return readback(cmd, "GT" + level + ";", "GT;");
}

bool Ts590::cmdVolume(float volume, cmd_t& cmd) {
    // Four digits from 0000 to 0255: the main receiver's 0 and the level.
    return readback(cmd, "AG" + kenwood::level_digits(volume, 255.0, 4) + ";", "AG0;");
}

bool Ts590::cmdOpen(cmd_t& cmd) {
    rx.clear();
    return send(cmd, "GC3;GC2;AI0;");
}

void Ts590::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
void Ts590::getCapAgcLevels(std::string& levels) { levels = "AGC-F,AGC-S"; }

}  // namespace tavrel

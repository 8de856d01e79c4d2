// Flex 6000: the Kenwood forms for frequency, VFO, PTT and AGC; mode (with
// its data forms), split and volume by the radio's ZZ commands.
#include "radio/commands/kenwood/kenwood_sets.h"

namespace tavrel {

// Wildcards are on because cmdPtt awaits a pattern whose dots stand for characters it does not
// check.
Flex6000::Flex6000() : KenwoodCatSet("Flex 6000", ';', true, lines::printed) {}

bool Flex6000::cmdRxFrequency(double hz, cmd_t& cmd) {
    std::string digits;
    // A refused frequency returns before readback, so the text awaited so far stays. 14.2 MHz
    // sends FA00014200000;FA; and awaits FA00014200000; back.
    if (!kenwood::frequency_digits(hz, digits)) return false;
    return readback(cmd, "FA" + digits + ";", "FA;");
}

bool Flex6000::cmdTxFrequency(double, cmd_t&) { return false; }

bool Flex6000::cmdMode(const std::string& mode, cmd_t& cmd) {
    // Voice: LSB 00, USB 01, FM 05, AM 06. Data: DIGL 09, DIGU 07, DFM 12.
    const char* code = dataMode ? "07" : "01";
    if (mode == "LSB") code = dataMode ? "09" : "00";
    if (mode == "FM") code = dataMode ? "12" : "05";
    // AM has one code with or without data mode; an unknown name keeps the default 07 or 01, as
    // USB does.
    if (mode == "AM") code = "06";
    return readback(cmd, std::string("ZZMD") + code + ";", "ZZMD;");
}

bool Flex6000::cmdVfoModeA(cmd_t& cmd) { return readback(cmd, "FR0;", "FR;"); }
bool Flex6000::cmdVfoModeB(cmd_t& cmd) { return readback(cmd, "FR1;", "FR;"); }

bool Flex6000::cmdVfoSplit(bool split, cmd_t& cmd) {
    return readback(cmd, split ? "ZZSW1;" : "ZZSW0;", "ZZSW;");
}

bool Flex6000::cmdPtt(bool on, cmd_t& cmd) {
    const char* order = on ? (dataMode ? "TX1;" : "TX0;") : "RX;";
    // The pattern has 38 characters, of which only IF, the 29th and the final semicolon are fixed:
    // a 1 in the 29th confirms transmit, a 0 receive.
    const std::string status =
        std::string("IF") + std::string(26, '.') + (on ? '1' : '0') + std::string(8, '.') + ";";
    rx.expect(status);
    send(cmd, std::string(order) + "IF;");
    return true;
}

bool Flex6000::cmdAgc(const std::string& agc, cmd_t& cmd) {
    std::string level;
    // GT takes one digit here, unlike the three that KenwoodGeneric sends.
    if (agc == "AGC-O") level = "0";
    if (agc == "AGC-F") level = "4";
    if (agc == "AGC-M") level = "3";
    if (agc == "AGC-S") level = "2";
    return readback(cmd, "GT" + level + ";", "GT;");
}

bool Flex6000::cmdVolume(float volume, cmd_t& cmd) {
    // 0.5 becomes ZZAG050;ZZAG; and 1.0 just fills the three digits as 100.
    return readback(cmd, "ZZAG" + kenwood::level_digits(volume, 100.0, 3) + ";", "ZZAG;");
}

void Flex6000::getCapModes(std::string& modes) { modes = "USB,LSB,AM,FM"; }
void Flex6000::getCapAgcLevels(std::string& levels) { levels = "AGC-O,AGC-F,AGC-M,AGC-S"; }

}  // namespace tavrel

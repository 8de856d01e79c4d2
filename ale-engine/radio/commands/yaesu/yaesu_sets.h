// The Yaesu command sets, one class per model; each model's file holds its
// commands over the dialect's shared functions below. Two languages:
//  - ASCII (two letters, parameters, ";"): YaesuGeneric, Ft991a and Ftdx10
//    send each setting followed by its query and await the setting back
//    (readback_matcher); Ft891 sends the same language without waiting.
//  - five-byte blocks of the byte-coded CAT (four parameter bytes, then the
//    command byte): Ft897 and Ft100d, never answered.
//
// Builders run on the radio controller's threads under its driver lock and
// read dataMode; onRxData runs on the serial driver's reader thread alone.
#pragma once

#include <cstdint>
#include <string>

#include "radio/commands/radio_command.h"
#include "radio/commands/readback_matcher.h"

namespace tavrel {

namespace yaesu {

// Whole hertz in `width` zero-filled digits, when low <= hz <= high (both
// tested before any conversion; a value that is no number is refused).
bool frequency_digits(double hz, double low, double high, int width, std::string& digits);
// MD mode characters: "LSB" 1, "USB" 2, "FM" 4, "AM" 5, any other name 2;
// with `data` (FT-991A data modes) LSB 8, USB C, FM A, AM 5, other 2.
char mode_char(const std::string& mode, bool data = false);
// GT characters: "AGC-O" 0, "AGC-F" 1, "AGC-M" 2, "AGC-S" 3, "AGC-A" 4 where
// the model has auto; "" for any other name.
std::string agc_char(const std::string& agc, bool has_auto = false);
// The volume (0.0 to 1.0) times 255, truncated, in `width` zero-filled
// digits; a longer number keeps its first `width` characters.
std::string level_digits(float volume, int width);
// The four packed-BCD bytes of a frequency in tens of hertz: FT-897 most
// significant pair first and rounded to the nearest ten, FT-100D least
// significant first and truncated.
void ft897_frequency(double hz, cmd_t& cmd);
void ft100_frequency(double hz, cmd_t& cmd);

}  // namespace yaesu

// The ASCII sets that read every setting back.
class YaesuReadbackSet : public RadioCommand {
public:
    int onRxData(const cmd_t& data) override;
    cmd_t awaited() { return rx.awaited(); }

protected:
    explicit YaesuReadbackSet(const char* model);
    bool readback(cmd_t& cmd, const std::string& setting, const std::string& query);
    bool readback_frequency(double hz, double high, int width, cmd_t& cmd);

    readback_matcher rx;
};

// Yaesu Generic: eight frequency digits, VFOs by FR.
class YaesuGeneric : public YaesuReadbackSet {
public:
    YaesuGeneric();
    bool cmdOpen(cmd_t& cmd) override;
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdTxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    using RadioCommand::cmdPtt;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    bool cmdVolume(float volume, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
};

// FT-991A: data modes, VFOs by FT, the PTT query.
class Ft991a : public YaesuReadbackSet {
public:
    Ft991a();
    bool cmdOpen(cmd_t& cmd) override;
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdTxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    bool cmdPtt(cmd_t& cmd) override;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    bool cmdVolume(float volume, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    int onRxData(const cmd_t& data) override;
};

// FTdx10: VFOs by FT, frequencies up to 75 MHz.
class Ftdx10 : public YaesuReadbackSet {
public:
    Ftdx10();
    bool cmdOpen(cmd_t& cmd) override;
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdTxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    using RadioCommand::cmdPtt;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    bool cmdVolume(float volume, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
};

// FT-891: the ASCII language, nothing awaited.
class Ft891 : public RadioCommand {
public:
    Ft891();
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdTxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    using RadioCommand::cmdPtt;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    bool cmdVolume(float volume, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    int onRxData(const cmd_t& data) override;
};

// FT-897: five-byte blocks, never answered.
class Ft897 : public RadioCommand {
public:
    Ft897();
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdTxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    using RadioCommand::cmdPtt;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    int onRxData(const cmd_t& data) override;
};

// FT-100D: five-byte blocks, never awaited.
class Ft100d : public RadioCommand {
public:
    Ft100d();
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdTxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    using RadioCommand::cmdPtt;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    int onRxData(const cmd_t& data) override;
};

}  // namespace tavrel

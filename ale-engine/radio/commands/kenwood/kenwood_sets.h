// The Kenwood-style text command sets (Kenwood and Flex radios), one class
// per model; each model's file holds its command texts over the dialect's
// shared functions below. A command that changes a setting is followed by the
// query for that setting, and the set awaits the radio's answer to equal the
// setting just sent (readback_matcher).
//
// Builders run on the radio controller's threads under its driver lock and
// read dataMode; onRxData runs on the serial driver's reader thread alone.
#pragma once

#include <cstdint>
#include <string>

#include "radio/commands/radio_command.h"
#include "radio/commands/readback_matcher.h"

namespace tavrel {

namespace kenwood {

// Whole hertz in eleven digits, when 30 kHz <= hz <= 59.99999 MHz (a value
// that is no number is refused too).
bool frequency_digits(double hz, std::string& digits);
// MD codes: "LSB" 1, "USB" 2, "FM" 4 (when the model has it), "AM" 5; any
// other name 2.
char mode_code(const std::string& mode, bool has_fm = true);
// The volume (0.0 to 1.0) times `scale`, truncated, in `width` zero-filled
// digits; a longer number keeps its first `width` characters.
std::string level_digits(float volume, double scale, int width);

}  // namespace kenwood

// What the family shares: the terminator, the answer matcher, and how the
// matcher's lines are delivered.
class KenwoodCatSet : public RadioCommand {
public:
    int onRxData(const cmd_t& data) override;
    cmd_t awaited() { return rx.awaited(); }

protected:
    enum class lines { logged, printed };
    KenwoodCatSet(const char* model, char terminator, bool wildcard, lines where);

    // Appends the setting and then the query, awaits the setting.
    bool readback(cmd_t& cmd, const std::string& setting, const std::string& query);
    // Appends without awaiting anything (the awaited text is left alone).
    static bool send(cmd_t& cmd, const std::string& text);

    const char t;  // terminator
    readback_matcher rx;

private:
    std::string gathered;  // the reader's lines of one onRxData call
    lines where;
};

// Kenwood Generic.
class KenwoodGeneric : public KenwoodCatSet {
public:
    KenwoodGeneric();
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
    bool cmdVolume(float volume, cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
};

// TS-590: data operation by DA, volume 0 to 255, AI off at opening.
class Ts590 : public KenwoodCatSet {
public:
    Ts590();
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
    bool cmdVolume(float volume, cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
    bool cmdOpen(cmd_t& cmd) override;
};

// TK-90: carriage return ends a command, no wildcards, no FM, AGC or split.
class Tk_90 : public KenwoodCatSet {
public:
    Tk_90();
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
    bool cmdVolume(float volume, cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
};

// Flex 6000: mode, split and volume by the ZZ commands.
class Flex6000 : public KenwoodCatSet {
public:
    Flex6000();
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
    bool cmdVolume(float volume, cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
};

}  // namespace tavrel

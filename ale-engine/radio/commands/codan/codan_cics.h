// CodanCics: the CICS text interface of Codan HF transceivers. Commands are
// lower-case text ended by CR (the frequency command by CR LF); answers and
// the status lines the radio sends of its own accord end in CR LF. Besides
// matching the answer its last command awaits, the set collects status lines
// while nothing is awaited and turns them into events: a new receive
// frequency, a channel change (the driver then asks the frequency), scanning
// started or stopped.
//
// Builders run on the radio controller's threads; onRxData, rxFrequency and
// rxChannel on the serial driver's reader thread. `expected` is shared
// between the two and guarded by its own lock; everything else of the parse
// state belongs to the reader.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "radio/commands/radio_command.h"

namespace tavrel {

class CodanCics : public RadioCommand {
public:
    CodanCics();
    ~CodanCics() override;

    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    // 30 kHz to 59,999.99 kHz; outside it nothing is sent.
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdTxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    using RadioCommand::cmdPtt;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    int onRxData(const cmd_t& data) override;
    bool getCapVolume() override { return false; }
    bool getCapNetworkSelect() override { return false; }
    bool cmdOpen(cmd_t& cmd) override;
    bool cmdClose(cmd_t& cmd) override;
    bool cmdGetRxFrequency(cmd_t& cmd) override;
    double rxFrequency() override { return lastFrequency; }
    void rxChannel(std::string& channel) override { channel = channelName; }
    bool cmdVolume(float volume, cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
    bool cmdSquelch(const std::string& squelch, cmd_t& cmd) override;
    bool hasSquelch() override { return true; }
    bool cmdHwScan(bool scan, cmd_t& cmd) override;
    bool hasHwScan() override { return true; }

    // A complete status line, CR LF included; its CatRxCode.
    int handleAsyncMsg(const std::string& line);
    // The second blank-separated field of a line whose CR LF are removed;
    // "" when the line has none.
    static std::string secondField(const std::string& line);
    double parseFreq(const std::string& line);
    bool parseScanStatus(const std::string& line);
    std::string parseChannel(const std::string& line);

    std::string awaited();

private:
    void await(const std::string& answer);
    void append(cmd_t& cmd, const std::string& text);

    std::mutex expectedMutex;
    std::string expected;  // "." matches any byte
    int matchState = 0;    // 0 idle, 1 matching expected, 2 collecting a line
    uint32_t matchIndex = 0;
    char asyncLine[256] = {};
    int32_t asyncLength = 0;
    double lastFrequency = 0.0;
    std::string channelName;
};

}  // namespace tavrel

// The Icom CI-V command sets, one class per model; each model's file holds
// its table of bytes over the dialect's shared functions (icom_civ.h). Builders run on the radio
// controller's threads under its driver lock and read only civAddress and
// dataMode; onRxData runs on the serial driver's reader thread alone.
// setCivAddress is called when the model is selected, before the port opens.
#pragma once

#include <cstdint>
#include <string>

#include "radio/commands/icom/icom_civ.h"
#include "radio/commands/radio_command.h"

namespace tavrel {

// What the family's sets share: the radio's address, the reply parser that
// reads the family's frames, and no separate transmit frequency.
class IcomCivSet : public RadioCommand {
public:
    int onRxData(const cmd_t& data) override;
    void setCivAddress(int address) override;
    bool cmdTxFrequency(double hz, cmd_t& cmd) override;
    int rxState() const { return rx.state; }

protected:
    IcomCivSet(const char* model, uint8_t address);

    uint8_t civAddress;
    civ::rx_parser rx;
};

// the generic set: takes its address from the radio-type string.
class IcomGeneric : public IcomCivSet {
public:
    IcomGeneric();
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    using RadioCommand::cmdPtt;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    bool cmdVolume(float volume, cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
};

// IC-7000: the mode without a data-mode frame.
class Ic7000 : public IcomCivSet {
public:
    Ic7000();
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    using RadioCommand::cmdPtt;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    bool cmdVolume(float volume, cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
};

// IC-7100: the generic set at its own address.
class Ic7100 : public IcomCivSet {
public:
    Ic7100();
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    using RadioCommand::cmdPtt;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    bool cmdVolume(float volume, cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
};

// IC-7200: data mode by 1A 04, its own AGC codes.
class Ic7200 : public IcomCivSet {
public:
    Ic7200();
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    using RadioCommand::cmdPtt;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    bool cmdVolume(float volume, cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
};

// IC-7300: mode and data mode in one 26 frame, the PTT query.
class Ic7300 : public IcomCivSet {
public:
    Ic7300();
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    bool cmdPtt(cmd_t& cmd) override;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    int onRxData(const cmd_t& data) override;
    bool cmdVolume(float volume, cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
};

// IC-7610: mode by 26, main and sub receiver as VFOs.
class Ic7610 : public IcomCivSet {
public:
    Ic7610();
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    using RadioCommand::cmdPtt;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    bool cmdVolume(float volume, cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
};

// IC-706MKII: no volume, AGC or PTT command.
class Ic706mkii : public IcomCivSet {
public:
    Ic706mkii();
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    using RadioCommand::cmdPtt;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    bool cmdVolume(float volume, cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
};

// IC-F8101: most orders under command 1A, the PTT query.
class F8101 : public RadioCommand {
public:
    F8101();
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdTxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    bool cmdPtt(cmd_t& cmd) override;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    int onRxData(const cmd_t& data) override;
    bool cmdVolume(float volume, cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
    void setCivAddress(int address) override;
    int rxState() const { return rx.state; }

private:
    int civAddress;
    civ::rx_parser rx;
};

}  // namespace tavrel

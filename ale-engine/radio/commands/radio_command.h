// RadioCommand: one radio model's CAT protocol and nothing else. A set turns
// each request of the serial CAT driver into the bytes to send, says whether
// the radio answers them, and parses what the radio sends back, one byte per
// onRxData call, into a CatRxCode. It owns no port and no thread: the driver
// writes, reads, waits and retries.
//
// Builders append one complete command to an empty `cmd` and return whether
// the radio answers it (the driver then waits for a reply code). A set that
// lacks a command appends nothing and returns false: the driver sends nothing
// and the operation succeeds.
//
// Builders run on the radio controller's threads (under its driver lock);
// onRxData, rxFrequency and cmdGetRxFrequency on the driver's reader thread,
// so a set's parse state belongs to the reader alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {

using cmd_t = std::vector<uint8_t>;

// What onRxData found.
enum CatRxCode {
    CAT_RX_NAK = -1,           // rejected, or a byte the set did not expect
    CAT_RX_NONE = 0,           // nothing to report yet
    CAT_RX_ACK = 1,            // acknowledged, or the expected answer
    CAT_RX_FREQUENCY = 2,      // a frequency report: rxFrequency() holds it
    CAT_RX_CHANNEL = 3,        // the radio changed channel: ask its frequency
    CAT_RX_CALL_DETECTED = 4,  // the radio detected a call
    CAT_RX_SCAN_ON = 6,        // the radio's own scan started
    CAT_RX_SCAN_OFF = 7,       // and stopped
    CAT_RX_PTT_ON = 8,         // PTT query: transmitting
    CAT_RX_PTT_OFF = 9,        // PTT query: receiving
};

class RadioCommand {
public:
    virtual ~RadioCommand() = default;

    virtual bool cmdMode(const std::string& mode, cmd_t& cmd) = 0;
    virtual bool cmdVfoModeA(cmd_t& cmd) = 0;
    virtual bool cmdVfoModeB(cmd_t& cmd) = 0;
    virtual bool cmdRxFrequency(double hz, cmd_t& cmd) = 0;
    virtual bool cmdTxFrequency(double hz, cmd_t& cmd) = 0;
    virtual bool cmdPtt(bool on, cmd_t& cmd) = 0;
    // The PTT query; answered CAT_RX_PTT_ON or CAT_RX_PTT_OFF.
    virtual bool cmdPtt(cmd_t& /*cmd*/) { return false; }
    virtual bool cmdAgc(const std::string& agc, cmd_t& cmd) = 0;
    virtual void getCapModes(std::string& modes) = 0;
    virtual void getCapAgcLevels(std::string& levels) = 0;
    virtual int onRxData(const cmd_t& data) = 0;
    virtual bool getCapVolume() { return true; }
    virtual bool getCapNetworkSelect() { return true; }
    virtual bool cmdOpen(cmd_t& /*cmd*/) { return false; }
    virtual bool cmdClose(cmd_t& /*cmd*/) { return false; }
    virtual bool cmdGetRxFrequency(cmd_t& /*cmd*/) { return false; }
    virtual double rxFrequency() { return 0.0; }
    virtual void rxChannel(std::string& /*channel*/) {}
    virtual bool cmdVolume(float /*volume*/, cmd_t& /*cmd*/) { return false; }
    virtual bool cmdVfoSplit(bool /*split*/, cmd_t& /*cmd*/) { return false; }
    virtual bool cmdSquelch(const std::string& /*squelch*/, cmd_t& /*cmd*/) { return false; }
    virtual bool hasSquelch() { return false; }
    virtual bool cmdHwScan(bool /*scan*/, cmd_t& /*cmd*/) { return false; }
    virtual bool hasHwScan() { return false; }
    virtual void setCivAddress(int /*address*/) {}

    const std::string& getName() const { return name; }
    void setDataMode() { dataMode = true; }
    void clearDataMode() { dataMode = false; }

protected:
    // The model's radio-type name, exactly as the radio controller passes it
    // to changeRadio.
    std::string name;
    // Data (true) or voice operation; sets with separate forms of a command
    // read it in cmdMode or cmdPtt.
    bool dataMode = true;
};

}  // namespace tavrel

// SerialRadioDriver: the RadioDriver of every radio commanded by a CAT
// protocol on a serial port. It owns the port, one instance of every CAT
// command set, and a reader thread. Each operation asks the active set for
// the bytes, writes them and, when the set says the radio answers, waits for
// the reply code that the reader takes out of the received bytes.
//
// Threads: the radio controller calls the operations one at a time under its
// driver lock. The reader alone calls onRxData and the controller callbacks
// (frequency, scan state, a broken port as ErrorType 2 "during read").
// openDriver waits, without limit, until the reader is parked before it
// touches the port, so its caller must hold no lock the reader needs.
//
// An exchange: the reply state is cleared, the command written and a reply
// awaited for replyTimeout ms; a rejection or silence writes it again, five
// writes and five waits at most. Nothing is written after the last wait has
// failed, so a PTT-on reported as failed never keys the radio afterwards.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "radio/commands/radio_command.h"
#include "radio/drivers/radio_driver.h"
#include "radio/drivers/serial_line.h"

namespace tavrel {

class RadioController;

// Where the reader's reports go. set_controller points them at the radio
// controller; tests may give their own.
struct serial_driver_events {
    std::function<void(double)> frequency;
    std::function<void(bool)> scan;
    std::function<void(ErrorType, const std::string&)> error;
};

class SerialRadioDriver : public RadioDriver {
public:
    static constexpr int max_waits = 5;

    SerialRadioDriver();
    // With another port than the serial library's (tests: a fake that
    // records RTS and DTR).
    explicit SerialRadioDriver(std::unique_ptr<SerialLine> line);
    ~SerialRadioDriver() override;
    SerialRadioDriver(const SerialRadioDriver&) = delete;
    SerialRadioDriver& operator=(const SerialRadioDriver&) = delete;

    // Before openDriver: the port code reports failures to the controller.
    void set_controller(RadioController* controller);
    void set_events(serial_driver_events events);

    int setPttOn(PttControlType type, uint32_t channel) override;
    int setPttOff(PttControlType type, uint32_t channel) override;
    int openDriver(std::map<std::string, std::string>& config) override;
    int closeDriver() override;
    int setModeData(uint32_t channel) override;
    int setModeVoice(uint32_t channel) override;
    int setMode(const std::string& mode, uint32_t channel) override;
    int setVfoModeA(uint32_t channel) override;
    int setVfoModeB(uint32_t channel) override;
    int setRxFrequency(double hz, uint32_t channel) override;
    int setTxFrequency(double hz, uint32_t channel) override;
    int setAgc(const std::string& agc, uint32_t channel) override;
    int setPullRtsHigh(bool high) override;
    int setPullDtrHigh(bool high) override;
    int setVolume(float volume, uint32_t channel) override;
    int setVfoSplit(bool split, uint32_t channel) override;
    int setSquelch(const std::string& squelch, uint32_t channel) override;
    int setHwScan(bool scan, uint32_t channel) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    bool getCapVolumeCtrl() override;
    bool getCapNetworkSelect() override;
    bool getPtt(uint32_t channel) override;
    int readPtt(uint32_t channel) override;
    bool hasSquelch() override;
    bool hasHwScan() override;
    int customOpen() override;
    int customClose() override;
    // Selects the set whose name equals `radio` exactly and gives it `civ`;
    // -1 ("Driver not found for ...") when there is none.
    int changeRadio(const std::string& radio, int civ) override;

    // (Re)opens the port; 0 or -1.
    virtual int changeDevice(const std::string& port, int baud, int bits, int stopbits,
                             bool rtscts);
    // One exchange; the reply code (above 0), 0, or -1.
    virtual int portCommand(const cmd_t& cmd, bool expectReply);
    // The same with at most `waits` writes and waits.
    int portCommandTries(const cmd_t& cmd, bool expectReply, int waits);
    // The command's transmission time in whole ms, or -1.
    virtual int portCommandWrite(const cmd_t& cmd);
    virtual void postResult(int code);
    // The posted code, or 0 after timeoutMs.
    virtual int waitForResult(int timeoutMs);
    virtual void work();

    // Views for diagnostics and tests.
    const std::string& active_radio() const;
    bool port_open() const { return portOpen.load(); }

private:
    int exchange(bool (RadioCommand::*)(cmd_t&));
    int ptt_line(PttControlType type, bool on);
    void clearResult();
    void stop_reader();

    std::unique_ptr<SerialLine> serialPort;
    int baudRate = 19200;
    int dataBits = 8;
    int stopBits = 1;
    std::vector<std::unique_ptr<RadioCommand>> commandSets;
    serial_driver_events events;
    std::atomic<RadioCommand*> activeSet;
    std::string currentMode = "UNK";
    int replyTimeout = 250;
    std::atomic<bool> hwScanning{false};  // as the radio last reported

    std::mutex replyMutex;
    std::condition_variable replyCond;
    bool replyReady = false;
    int replyCode = 0;

    std::atomic<bool> readerRunning{true};
    std::atomic<bool> readerIdle{true};
    std::atomic<bool> portOpen{false};
    std::atomic<bool> nullDriver{true};
    std::thread readerThread;
};

}  // namespace tavrel

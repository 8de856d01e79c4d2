// Micom3: the RadioDriver of the Micom 3 HF transceiver, which speaks its own
// framed protocol on one serial port: $ (0x24), length, header 0x18, payload
// (opcode first), checksum (low byte of the sum of everything before it),
// 0x03. Requests are answered by a frame of the same opcode ("result"
// exchanges, written again up to five waits) or by an acknowledgement frame
// F3 (key presses and volume, one wait). The radio keys its transmitter on
// the RTS or DTR line and reports each change with a PTT report frame
// (0x13 on, 0x14 off).
//
// Threads: the radio controller calls the operations one at a time. The
// reader thread reads, parses, acknowledges (F3) or rejects (F4) the
// radio's frames itself and posts results and acknowledgements; a frame goes
// out in one write of the serial line, so an acknowledgement never splits a
// command. The reply state is cleared before each frame is written (or
// the keying line changed), so only what the radio sends after it counts;
// nothing is written after the last wait has failed. The driver never calls
// into the radio controller.
//
// PTT: a PTT-on that gets no report in time lowers the line again and fails;
// if the line cannot be lowered it reports itself keyed (0), so that the
// controller turns it off. It never fails while it has left the line raised.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "radio/commands/radio_command.h"
#include "radio/drivers/gpio_pin.h"
#include "radio/drivers/radio_driver.h"
#include "radio/drivers/serial_line.h"

namespace tavrel {

class Micom3 : public RadioDriver {
public:
    struct micom_msg {
        uint8_t start = 0;
        uint8_t length = 0;
        uint8_t header = 0;
        std::vector<uint8_t> payload;
        uint8_t checksum = 0;
        uint8_t end = 0;
        void serialize(cmd_t& out) const;
        void clear();
    };

    static constexpr int max_waits = 5;
    static constexpr int gpio_ptt_pin = 23;
    // Received frames with a longer payload are dropped.
    static constexpr uint8_t max_rx_length = 104;

    Micom3();
    // Another serial line (tests: a fake that records RTS and DTR) and
    // sysfs GPIO root (tests: a temporary tree).
    Micom3(std::unique_ptr<SerialLine> line, std::string gpio_root);
    ~Micom3() override;
    Micom3(const Micom3&) = delete;
    Micom3& operator=(const Micom3&) = delete;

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
    bool getCapVolumeCtrl() override { return true; }
    bool getCapNetworkSelect() override { return true; }
    bool getPtt(uint32_t channel) override;
    bool hasSquelch() override { return true; }
    bool hasHwScan() override { return false; }
    int customOpen() override;
    int customClose() override;
    int changeRadio(const std::string& radio, int civ) override;

    // Frame builders: append one frame; whether the exchange waits for a
    // result frame (false: for an acknowledgement, or nothing was built).
    virtual bool cmdMode(const std::string& mode, cmd_t& frame);
    virtual bool cmdVfoModeA(cmd_t& frame);
    virtual bool cmdVfoModeB(cmd_t& frame);
    virtual bool cmdRxFrequency(double hz, cmd_t& frame);
    virtual bool cmdTxFrequency(double hz, cmd_t& frame);
    virtual bool cmdAgc(const std::string& agc, cmd_t& frame);
    // Parses received bytes; the result code of the last frame handled.
    virtual int onRxData(const cmd_t& data);
    virtual bool cmdVolume(float volume, cmd_t& frame);
    virtual int changeDevice(const std::string& port, int baud, int bits, int parity, int stopbits,
                             bool rtscts);
    // One exchange: 0 for an empty frame; wantResult: the posted result
    // (above 0) or -1; else the acknowledgement wait (1 or -1).
    virtual int portCommand(const cmd_t& frame, bool wantResult);
    // The frame's line time in whole ms, or -1.
    virtual int portCommandWrite(const cmd_t& frame);
    virtual void postResult(int code);
    // The posted code, or -1 after timeoutMs.
    virtual int waitForResult(int timeoutMs);
    virtual void work();

    static uint8_t calc_checksum(const micom_msg& msg);
    // A whole request frame around a payload.
    static cmd_t build_frame(const std::vector<uint8_t>& payload);
    void postAck();
    int waitForAck(int timeoutMs);
    int sendAck();
    int sendNack();
    int sendKey(uint32_t key);
    int setRadioSquelch(uint8_t squelch);
    int initPttIO();
    int setActiveChannel(int channel);
    int setChannelMode();
    int setFrequencyMode();
    int getCurrentParams();

    // Tests shorten the radio's 500 ms.
    void set_wait_ms(int ms) { waitMs = ms; }
    bool port_open() const { return portOpen.load(); }
    bool data_mode() const { return dataMode; }

private:
    int ptt(PttControlType type, bool on);
    bool set_line(PttControlType type, bool level);
    int handle_frame(const micom_msg& msg);
    void clear_reply();
    void stop_reader();

    std::unique_ptr<SerialLine> serialPort;
    GpioPin gpio;
    int baudRate = 9600;
    int dataBits = 8;
    int stopBits = 1;
    int waitMs = 500;

    std::mutex replyMutex;
    std::condition_variable replyCond;
    bool replyReady = false;
    int replyCode = 0;
    bool ackReceived = false;

    // The reader's alone.
    int rxState = 0;
    int rxRemaining = 0;
    micom_msg rxMsg;
    std::queue<micom_msg> rxQueue;

    std::atomic<bool> pttOn{false};
    bool dataMode = true;
    std::atomic<uint8_t> expectedAgc{0};
    std::string currentMode;

    std::atomic<bool> readerRunning{true};
    std::atomic<bool> portOpen{false};
    std::atomic<bool> readerIdle{true};
    std::thread readerThread;
};

}  // namespace tavrel

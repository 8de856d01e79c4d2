// FlRig: the RadioDriver that controls the transceiver through an FlRig
// server, a separate rig-control program that takes XML-RPC method calls,
// each one HTTP/1.1 POST on a TCP connection kept open between calls. The
// driver opens no serial port: the server talks to the radio.
//
// It carries frequency, mode (with the server's data-mode variants), PTT and
// split to the server and reads its mode list and PTT state; AGC, volume,
// squelch, VFO selection and hardware scanning are accepted and do nothing.
//
// Threads: the radio controller calls the operations one at a time under its
// driver lock; every exchange runs on the caller's thread and waits for its
// reply for at most the reply limit (1 s). The driver's own work thread does
// no I/O. The error sink is called from the operation that met the failure.
//
// Replies are framed by their HTTP header and exactly Content-length bytes of
// body: a reply counts only with status 200 and no XML-RPC <fault>. A reply
// that does not come in time, or a connection that fails or breaks its
// framing, is dropped: the driver is closed, the error sink hears of it once,
// and the next operation connects again (so a late reply never reaches a
// later call).
//
// Refused: a host that is not a name or dotted IPv4 address, a port outside
// 1 to 65535 (changeRadio fails), and a server whose address is not a
// loopback one unless remote servers were allowed at construction.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "radio/drivers/radio_driver.h"

namespace tavrel {

class FlRig : public RadioDriver {
public:
    using error_sink = std::function<void(ErrorType, const std::string&)>;
    static constexpr std::chrono::milliseconds default_reply_limit{1000};
    // A reply header or body beyond these is not a server's answer.
    static constexpr size_t max_header_bytes = 64 * 1024;
    static constexpr size_t max_body_bytes = 4 * 1024 * 1024;

    explicit FlRig(bool allow_remote = false,
                   std::chrono::milliseconds reply_limit = default_reply_limit);
    ~FlRig() override;
    FlRig(const FlRig&) = delete;
    FlRig& operator=(const FlRig&) = delete;

    // Where a lost connection is reported (ERROR_STATUS with the reason);
    // the radio controller's driverError by default. Before openDriver.
    void set_error_sink(error_sink sink);

    int setPttOn(PttControlType type, uint32_t channel) override;
    int setPttOff(PttControlType type, uint32_t channel) override;
    // The map must hold "agc"; connects again also when already open.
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
    // The server's host (a name or dotted IPv4 address) and TCP port.
    int changeRadio(const std::string& address, int port) override;
    // The idle loop of the work thread.
    virtual void work();

    // ---- views (diagnostics and tests) ----
    bool is_open() const { return isOpen; }
    const std::vector<std::string>& supported_modes() const { return supportedModes; }
    const std::string& data_suffix() const { return dataSuffix; }
    const std::string& current_mode() const { return currentMode; }

private:
    // Applies the data-mode rule and sets the mode on the server.
    int cmdMode(const std::string& mode);
    // Runs customOpen when not open; false when that failed.
    bool open_first();
    // One request and its reply; the reply's body. Throws on every failure;
    // a failure of the connection itself has dropped it first.
    std::string call(const std::string& method, const std::string& params,
                     bool with_client_id = true);
    std::string waitForResult(std::chrono::milliseconds limit);
    // Reads more bytes into rxBuffer before the deadline; throws when none.
    void read_more(std::chrono::steady_clock::time_point deadline);
    void connect_socket();
    void drop_socket();
    // Drops the connection; an open driver closes and reports the loss.
    void lose_connection(const std::string& why);

    const bool allowRemote;
    const std::chrono::milliseconds replyLimit;
    error_sink sink;

    boost::asio::io_context ioContext;
    std::unique_ptr<boost::asio::ip::tcp::socket> socket;
    std::string rxBuffer;
    std::string address;
    int port = 0;
    std::vector<std::string> supportedModes;
    std::string dataSuffix;
    std::string currentMode = "UNK";
    bool dataMode = true;
    bool hwScan = false;
    bool isOpen = false;

    std::atomic<bool> running{true};
    std::mutex workMutex;
    std::condition_variable workCv;
    std::thread workThread;
};

}  // namespace tavrel

/*
 * Turns the controller's operations into a radio's CAT frames on a serial port, and the bytes that
 * come back into results and events. The calling thread asks the active command set to build a
 * frame, writes it and, if the set says the radio answers, sleeps until a reply is posted. A
 * reader thread feeds incoming bytes to the same set, posts acknowledgements, refusals and PTT
 * states to the waiting caller and passes frequency and scan reports to the event callbacks. The
 * two threads meet in the active set, the port flags and the reply slot. Callbacks and radio model
 * belong in place before openDriver, and closeDriver ends the reader for good.
 */
#include "serial_radio_driver.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "bus/log.h"
#include "radio/commands/codan/codan_cics.h"
#include "radio/commands/icom/icom_sets.h"
#include "radio/commands/kenwood/kenwood_sets.h"
#include "radio/commands/none/none.h"
#include "radio/commands/yaesu/yaesu_sets.h"
#include "radio/radiocontroller.h"

namespace tavrel {

namespace {

// A leading decimal number; what follows it is ignored.
bool to_int(const std::string& text, int& out) {
    try {
        // std::stoi turns "9600 baud" into 9600. It throws when no number leads the text or when
        // the number does not fit an int, and then `out` keeps its old value.
        out = std::stoi(text);
        return true;
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("invalid numeric string ") + e.what());
        return false;
    }
}

}  // namespace

SerialRadioDriver::SerialRadioDriver() : SerialRadioDriver(make_serial_line()) {}

SerialRadioDriver::SerialRadioDriver(std::unique_ptr<SerialLine> line)
    : serialPort(std::move(line)) {
    // Every model this driver serves, "None" first.
    commandSets.push_back(std::make_unique<None>());
    commandSets.push_back(std::make_unique<CodanCics>());
    commandSets.push_back(std::make_unique<F8101>());
    commandSets.push_back(std::make_unique<Ic706mkii>());
    commandSets.push_back(std::make_unique<Ic7000>());
    commandSets.push_back(std::make_unique<Ic7100>());
    commandSets.push_back(std::make_unique<Ic7200>());
    commandSets.push_back(std::make_unique<Ic7300>());
    commandSets.push_back(std::make_unique<Ic7610>());
    commandSets.push_back(std::make_unique<IcomGeneric>());
    commandSets.push_back(std::make_unique<KenwoodGeneric>());
    commandSets.push_back(std::make_unique<Ts590>());
    commandSets.push_back(std::make_unique<Tk_90>());
    commandSets.push_back(std::make_unique<Flex6000>());
    commandSets.push_back(std::make_unique<YaesuGeneric>());
    commandSets.push_back(std::make_unique<Ft891>());
    commandSets.push_back(std::make_unique<Ft991a>());
    commandSets.push_back(std::make_unique<Ft897>());
    commandSets.push_back(std::make_unique<Ftdx10>());
    commandSets.push_back(std::make_unique<Ft100d>());
    // "None" stays active until changeRadio picks another model, so activeSet can be dereferenced
    // without a null check. It points into commandSets, which owns the sets.
    activeSet.store(commandSets.front().get());
    // Started last: work may read the members from its first instruction on.
    readerThread = std::thread(&SerialRadioDriver::work, this);
}

// Sends nothing to the radio, as the closing order belongs to closeDriver. The reader is joined
// before the port closes under it and before the members it uses are destroyed. After a
// closeDriver both steps find nothing left to do.
SerialRadioDriver::~SerialRadioDriver() {
    stop_reader();
    portOpen.store(false);
    try {
        if (serialPort->isOpen()) serialPort->close();
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, e.what());
    }
}

// The reader sees the flag after its current read, callback or 100 ms sleep, so the join takes at
// least that long. A second call does nothing. Never call this from an event callback: that is the
// reader thread, and a thread cannot join itself.
void SerialRadioDriver::stop_reader() {
    readerRunning.store(false);
    if (readerThread.joinable()) readerThread.join();
}

// The callbacks keep the bare pointer, so the controller must outlive the reader thread. A null
// controller installs empty callbacks, which are tested before each call and skipped.
void SerialRadioDriver::set_controller(RadioController* controller) {
    serial_driver_events e;
    if (controller) {
        e.frequency = [controller](double hz) { controller->frequencyEvent(hz); };
        e.scan = [controller](bool on) { controller->scanEvent(on); };
        e.error = [controller](ErrorType type, const std::string& text) {
            controller->driverError(type, text);
        };
    }
    set_events(std::move(e));
}

// There is no lock on `events`. Set it while the port is closed: the reader touches no callback
// until changeDevice sets portOpen.
void SerialRadioDriver::set_events(serial_driver_events e) { events = std::move(e); }

const std::string& SerialRadioDriver::active_radio() const { return activeSet.load()->getName(); }

// The name must match exactly; an unknown one leaves the active set as it was and returns -1.
int SerialRadioDriver::changeRadio(const std::string& radio, int civ) {
    for (auto& set : commandSets) {
        if (set->getName() != radio) continue;
        activeSet.store(set.get());
        set->setCivAddress(civ);
        // While nullDriver is set, commands report success without reaching the port. Naming a
        // real model ends that, so it has to happen before openDriver for the port to be opened at
        // all.
        if (radio != "None") nullDriver.store(false);
        return 0;
    }
    TAVREL_LOG(ERROR, "Driver not found for " + strip_control(radio));
    return -1;
}

// Every key must be present, and the numeric ones must parse, before anything is changed: a bad
// configuration returns -1 and leaves an open port running.
int SerialRadioDriver::openDriver(std::map<std::string, std::string>& config) {
    auto get = [&](const char* key, std::string& out) {
        auto it = config.find(key);
        if (it == config.end()) {
            TAVREL_LOG(ERROR, std::string("missing ") + key + " argument");
            return false;
        }
        out = it->second;
        return true;
    };
    std::string name, text, agc;
    int baud = 0, bits = 0, parity = 0, stopbits = 0, rtscts = 0;
    if (!get("name", name)) return -1;
    if (!get("baud", text) || !to_int(text, baud)) return -1;
    if (!get("bits", text) || !to_int(text, bits)) return -1;
    if (!get("parity", text) || !to_int(text, parity)) return -1;
    if (!get("stopbits", text) || !to_int(text, stopbits)) return -1;
    if (!get("rtscts", text) || !to_int(text, rtscts)) return -1;
    if (!get("init_volume", text)) return -1;
    try {
        (void)std::stof(text);
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("invalid float string ") + e.what());
        return -1;
    }
    if (!get("agc", agc)) return -1;
    // Here "None" is the port name, not the radio model: success, with no port opened and no
    // opening order sent.
    if (name == "None") return 0;

    // Kept for the line-time estimate in portCommandWrite, which customOpen below already uses.
    baudRate = baud;
    dataBits = bits;
    stopBits = stopbits;
    if (changeDevice(name, baud, bits, stopbits, rtscts != 0) != 0) {
        TAVREL_LOG(ERROR, "failed to set up serial device");
        return -1;
    }
    // The result is dropped on purpose of the return value below: a radio that stays silent delays
    // the opening but does not make it fail.
    customOpen();
    return 0;
}

int SerialRadioDriver::changeDevice(const std::string& port, int baud, int bits, int stopbits,
                                    bool rtscts) {
    TAVREL_LOG(DEBUG, "serial device " + strip_control(port) + " baud " + std::to_string(baud) +
                          " bits " + std::to_string(bits) + " stopbits " +
                          std::to_string(stopbits) + " rtscts " + std::to_string(rtscts));
    // If the reader had the port, wait until it has let go. That also lets a reader that just
    // failed finish its own clearing of portOpen, which could otherwise undo the store(true) at
    // the end. Called from a reader callback this would wait forever, because the reader cannot
    // become idle until the callback returns.
    if (portOpen.exchange(false)) {
        // No read may be in progress while the port is closed and reopened.
        while (!readerIdle.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    try {
        if (serialPort->isOpen()) serialPort->close();
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, e.what());
    }
    if (nullDriver.load()) {
        TAVREL_LOG(DEBUG, "NULL DRIVER.");
        return 0;
    }
    try {
        // Only the value 2 selects two stop bits; 1, 0 or anything else gives one.
        serialPort->configure(port, static_cast<uint32_t>(baud), stopbits == 2, rtscts);
        serialPort->open();
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, e.what());
        TAVREL_LOG(ERROR, "COMM_FAILURE failed to open serial port");
        // This event runs on the calling thread, unlike the one for a read error, which comes from
        // the reader.
        if (events.error) events.error(ERROR_SERIAL_COMM, "during open");
        return -1;
    }
    try {
        // Either line may key the transmitter (RTS or DTR PTT, or a radio
        // that keys on them): low before anything else is said.
        serialPort->setDTR(false);
        // With hardware flow control on, RTS belongs to the flow control and is left alone.
        if (!rtscts) serialPort->setRTS(false);
    } catch (const std::exception& e) {
        // A port without modem lines (a pseudo-terminal) has none to key.
        TAVREL_LOG(DEBUG, std::string("the port's lines cannot be set: ") + e.what());
    }
    if (!serialPort->isOpen()) {
        TAVREL_LOG(ERROR, "failed to open the serial device!");
        return -1;
    }
    // Last step: from here the reader may read and commands may be written.
    portOpen.store(true);
    return 0;
}

// The order matters. The closing order needs the open port and, if the radio answers it, a live
// reader to take the reply; only then may the reader stop and the port close. Nothing here
// restarts the reader, so a later command that expects a reply would time out.
int SerialRadioDriver::closeDriver() {
    customClose();
    stop_reader();
    portOpen.store(false);
    try {
        if (serialPort->isOpen()) serialPort->close();
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, e.what());
    }
    return 0;
}

void SerialRadioDriver::clearResult() {
    std::lock_guard<std::mutex> lk(replyMutex);
    replyReady = false;
    replyCode = 0;
}

// The slot holds one code, so a second result before the waiter wakes replaces the first. The lock
// is released before the notify so that the waiter does not wake into a held mutex.
void SerialRadioDriver::postResult(int code) {
    {
        std::lock_guard<std::mutex> lk(replyMutex);
        replyCode = code;
        replyReady = true;
    }
    replyCond.notify_one();
}

// The flag, not the notification, decides: a reply posted between the write and this call is found
// at once. Returns 0 on a time-out, and empties the slot either way.
int SerialRadioDriver::waitForResult(int timeoutMs) {
    std::unique_lock<std::mutex> lk(replyMutex);
    const bool ready =
        replyCond.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return replyReady; });
    const int code = ready ? replyCode : 0;
    if (!ready) TAVREL_LOG(DEBUG, "timeout waiting for serial command response");
    replyReady = false;
    replyCode = 0;
    return code;
}

int SerialRadioDriver::portCommand(const cmd_t& cmd, bool expectReply) {
    return portCommandTries(cmd, expectReply, max_waits);
}

// Returns 0 when there is nothing to send or no reply is expected, the positive reply code on
// success, and -1 when the tries run out. A refusal (negative code) counts like a time-out and the
// frame goes out again: refused once and then acknowledged, it was sent twice and returns the
// acknowledgement. A silent radio blocks the caller for `waits` times replyTimeout.
int SerialRadioDriver::portCommandTries(const cmd_t& cmd, bool expectReply, int waits) {
    if (nullDriver.load() || cmd.empty()) return 0;
    for (int wait = 0; wait < waits; ++wait) {
        // A reply that came late (the second acknowledgement of a two-frame
        // command, the answer to an earlier copy) must not complete this one.
        clearResult();
        const int written = portCommandWrite(cmd);
        // A failed write ends the command at once; only missing or negative replies are retried.
        if (written < 0) return written;
        if (!expectReply) return 0;
        const int code = waitForResult(replyTimeout);
        if (code > 0) return code;
    }
    TAVREL_LOG(ERROR,
               "NO_RESPONSE: radio is not responding after " + std::to_string(waits) + " tries!");
    return -1;
}

// Returns the estimated time of the frame on the line in whole milliseconds, or -1. Callers may
// test only the sign, since a short frame at a high rate rounds down to 0.
int SerialRadioDriver::portCommandWrite(const cmd_t& cmd) {
    if (nullDriver.load() || cmd.empty()) return 0;
    bool open = false;
    try {
        open = serialPort->isOpen();
    } catch (const std::exception&) {
    }
    if (!open) {
        TAVREL_LOG(ERROR, "Serial doesn't think it is opened yet");
        return -1;
    }
    // Separate from isOpen: after a read error the reader clears portOpen while the library may
    // still hold the port open.
    if (!portOpen.load()) {
        TAVREL_LOG(ERROR, "can't send command port is not open");
        return -1;
    }
    size_t n = 0;
    try {
        n = serialPort->write(cmd);
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, e.what());
        TAVREL_LOG(ERROR, "COMM_DEGRADED: serial error during write");
        return -1;
    }
    if (n < cmd.size()) {
        TAVREL_LOG(ERROR, "error failed to write the entire message (wrote " + std::to_string(n) +
                              " expected: " + std::to_string(cmd.size()) + ")");
        return -1;
    }
    if (baudRate <= 0) return 0;
    // The added 1 is the start bit. Six bytes with 8 data bits and 1 stop bit at 9600 baud are 60
    // bits, 6.25 ms, returned as 6.
    const float ms = static_cast<float>(cmd.size()) * static_cast<float>(dataBits + stopBits + 1) /
                     static_cast<float>(baudRate) * 1000.0f;
    return static_cast<int>(ms);
}

void SerialRadioDriver::work() {
    while (readerRunning.load()) {
        // Not idle first, then the port check: changeDevice clears portOpen
        // first and then waits for idle, so one of the two sees the other.
        readerIdle.store(false);
        if (!portOpen.load()) {
            readerIdle.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        uint8_t byte = 0;
        size_t n = 0;
        try {
            // One byte at a time. A read that times out returns 0, which brings the loop back to
            // check both flags, so an idle line cannot hold up a stop or a device change.
            n = serialPort->read(&byte, 1);
        } catch (const std::exception& e) {
            if (readerRunning.load()) {
                TAVREL_LOG(ERROR, e.what());
                TAVREL_LOG(ERROR, "COMM_FAILURE serial port error");
                // portOpen is still true during this callback. A handler that wants to reopen the
                // port must leave that to another thread, because changeDevice waits for this one.
                if (events.error) events.error(ERROR_SERIAL_COMM, "during read");
            }
            portOpen.store(false);
            continue;
        }
        if (n != 1) continue;
        // Loaded once per byte, so the frequency is fetched from the set that decoded it even if
        // changeRadio switches meanwhile.
        RadioCommand* set = activeSet.load();
        const int code = set->onRxData(cmd_t{byte});
        switch (code) {
            // Each of these completes whichever command is waiting; the reply is not matched to
            // the order. getPtt and readPtt tell the states apart by the code.
            case CAT_RX_ACK:
            case CAT_RX_PTT_ON:
            case CAT_RX_PTT_OFF:
                postResult(code);
                break;
            // Goes to the callback only. It posts no result, so it does not end a command's wait.
            case CAT_RX_FREQUENCY: {
                const double hz = set->rxFrequency();
                TAVREL_LOGF(DEBUG, "GOT FREQUENCY EVENT %.0f\n", hz);
                std::fflush(stdout);
                if (events.frequency) events.frequency(hz);
                break;
            }
            // The report leads to a question: the answer comes back through this loop as a
            // frequency. A set that builds no query leaves the frame empty, and nothing is sent.
            case CAT_RX_CHANNEL: {
                TAVREL_LOGS(DEBUG) << "QUERY FREQUENCY" << std::endl;
                cmd_t query;
                set->cmdGetRxFrequency(query);
                // Never waited for: the reader would have to read the answer.
                portCommand(query, false);
                break;
            }
            // Only changes are passed on: a radio that repeats "scan on" raises one event until it
            // reports "scan off".
            case CAT_RX_SCAN_ON:
                if (!hwScanning.load()) {
                    TAVREL_LOG(DEBUG, "SCAN ON");
                    if (events.scan) events.scan(true);
                    hwScanning.store(true);
                }
                break;
            case CAT_RX_SCAN_OFF:
                if (hwScanning.load()) {
                    TAVREL_LOG(DEBUG, "SCAN OFF");
                    if (events.scan) events.scan(false);
                    hwScanning.store(false);
                }
                break;
            // A negative code wakes the waiting command early so that it can retry without sitting
            // out the time-out. Other codes need no action.
            default:
                if (code < 0) postResult(code);
                break;
        }
    }
    // Without this, a changeDevice that starts as the thread ends could wait forever for it to
    // become idle.
    readerIdle.store(true);
}

// For orders without an argument. The builder fills the frame and returns whether the radio will
// answer it; a set without such an order leaves the frame empty, which portCommand reports as
// success.
int SerialRadioDriver::exchange(bool (RadioCommand::*builder)(cmd_t&)) {
    cmd_t cmd;
    RadioCommand* set = activeSet.load();
    const bool answers = (set->*builder)(cmd);
    return portCommand(cmd, answers);
}

// The mode is remembered even if sending fails, because setModeData and setModeVoice build their
// frames from it.
int SerialRadioDriver::setMode(const std::string& mode, uint32_t) {
    currentMode = mode;
    cmd_t cmd;
    const bool answers = activeSet.load()->cmdMode(mode, cmd);
    return portCommand(cmd, answers);
}

// Data mode is a state of the command set, not a frame of its own: the flag goes first, then the
// current mode is sent again so that the frame can reflect it.
int SerialRadioDriver::setModeData(uint32_t) {
    activeSet.load()->setDataMode();
    cmd_t cmd;
    const bool answers = activeSet.load()->cmdMode(currentMode, cmd);
    return portCommand(cmd, answers);
}

int SerialRadioDriver::setModeVoice(uint32_t) {
    activeSet.load()->clearDataMode();
    cmd_t cmd;
    const bool answers = activeSet.load()->cmdMode(currentMode, cmd);
    return portCommand(cmd, answers);
}

int SerialRadioDriver::setVfoModeA(uint32_t) { return exchange(&RadioCommand::cmdVfoModeA); }
int SerialRadioDriver::setVfoModeB(uint32_t) { return exchange(&RadioCommand::cmdVfoModeB); }

int SerialRadioDriver::setRxFrequency(double hz, uint32_t) {
    cmd_t cmd;
    const bool answers = activeSet.load()->cmdRxFrequency(hz, cmd);
    return portCommand(cmd, answers);
}

int SerialRadioDriver::setTxFrequency(double hz, uint32_t) {
    cmd_t cmd;
    bool answers = activeSet.load()->cmdTxFrequency(hz, cmd);
    // A set without an order of its own for the transmit frequency keys on
    // the receive VFO (the controller switches split off before it keys):
    // that is where the frequency goes, or the radio would transmit
    // wherever its dial was left.
    if (cmd.empty()) answers = activeSet.load()->cmdRxFrequency(hz, cmd);
    return portCommand(cmd, answers);
}

int SerialRadioDriver::setAgc(const std::string& agc, uint32_t) {
    cmd_t cmd;
    const bool answers = activeSet.load()->cmdAgc(agc, cmd);
    return portCommand(cmd, answers);
}

int SerialRadioDriver::setVolume(float volume, uint32_t) {
    cmd_t cmd;
    const bool answers = activeSet.load()->cmdVolume(volume, cmd);
    return portCommand(cmd, answers);
}

int SerialRadioDriver::setVfoSplit(bool split, uint32_t) {
    cmd_t cmd;
    const bool answers = activeSet.load()->cmdVfoSplit(split, cmd);
    return portCommand(cmd, answers);
}

int SerialRadioDriver::setSquelch(const std::string& squelch, uint32_t) {
    cmd_t cmd;
    const bool answers = activeSet.load()->cmdSquelch(squelch, cmd);
    return portCommand(cmd, answers);
}

// Until the radio reports the change, a repeated request is sent again: two calls with true before
// the report give two orders.
int SerialRadioDriver::setHwScan(bool scan, uint32_t) {
    // The radio's own report moves hwScanning, never the order.
    if (scan == hwScanning.load()) return 0;
    cmd_t cmd;
    const bool answers = activeSet.load()->cmdHwScan(scan, cmd);
    return portCommand(cmd, answers);
}

// Anything but RTS moves DTR, so callers filter the type first. Exceptions become -1, as
// operations must not throw.
int SerialRadioDriver::ptt_line(PttControlType type, bool on) {
    try {
        if (type == RTS)
            serialPort->setRTS(on);
        else
            serialPort->setDTR(on);
        return 0;
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, e.what());
        return -1;
    }
}

int SerialRadioDriver::setPttOn(PttControlType type, uint32_t) {
    if (type == RTS || type == DTR) return ptt_line(type, true);
    // VOX needs no order, and the auxiliary lines belong to the controller's own port; both count
    // as success.
    if (type != CAT) return 0;
    cmd_t cmd;
    const bool answers = activeSet.load()->cmdPtt(true, cmd);
    const int r = portCommand(cmd, answers);
    // Reply codes are positive; they are folded into a plain 0 here.
    return r < 0 ? r : 0;
}

int SerialRadioDriver::setPttOff(PttControlType type, uint32_t) {
    if (type == RTS || type == DTR) return ptt_line(type, false);
    if (type != CAT) return 0;
    cmd_t cmd;
    const bool answers = activeSet.load()->cmdPtt(false, cmd);
    const int r = portCommand(cmd, answers);
    return r < 0 ? r : 0;
}

// False means unkeyed, but also no answer or no such query; readPtt keeps these apart. A silent
// radio costs the full number of tries here.
bool SerialRadioDriver::getPtt(uint32_t) {
    cmd_t cmd;
    const bool answers = activeSet.load()->cmdPtt(cmd);
    return portCommand(cmd, answers) == CAT_RX_PTT_ON;
}

int SerialRadioDriver::readPtt(uint32_t) {
    cmd_t cmd;
    const bool answers = activeSet.load()->cmdPtt(cmd);
    // A set without a PTT query cannot tell; one wait only, so that a
    // silent radio holds the caller's lock no longer than one time-out.
    if (cmd.empty() || !answers || nullDriver.load()) return -1;
    // A bare acknowledgement says nothing about the keying, so it also ends as -1.
    const int code = portCommandTries(cmd, true, 1);
    if (code == CAT_RX_PTT_ON) return 1;
    if (code == CAT_RX_PTT_OFF) return 0;
    return -1;
}

int SerialRadioDriver::customOpen() { return exchange(&RadioCommand::cmdOpen); }
int SerialRadioDriver::customClose() { return exchange(&RadioCommand::cmdClose); }

// This and the capability queries below reflect the active model, so their answers can change with
// each changeRadio.
void SerialRadioDriver::getCapModes(std::string& modes) { activeSet.load()->getCapModes(modes); }
void SerialRadioDriver::getCapAgcLevels(std::string& levels) {
    activeSet.load()->getCapAgcLevels(levels);
}
bool SerialRadioDriver::getCapVolumeCtrl() { return activeSet.load()->getCapVolume(); }
bool SerialRadioDriver::getCapNetworkSelect() { return activeSet.load()->getCapNetworkSelect(); }
bool SerialRadioDriver::hasSquelch() { return activeSet.load()->hasSquelch(); }
bool SerialRadioDriver::hasHwScan() { return activeSet.load()->hasHwScan(); }
int SerialRadioDriver::setPullRtsHigh(bool) { return 0; }
int SerialRadioDriver::setPullDtrHigh(bool) { return 0; }

}  // namespace tavrel

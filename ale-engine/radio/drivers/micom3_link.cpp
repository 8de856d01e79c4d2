// The Micom 3 link layer: frames and checksums, the port, the reader thread
// and its parser, the hand-over of results and acknowledgements, and the
// command exchange with its retries.
#include <chrono>
#include <cstdio>
#include <iostream>

#include "bus/log.h"
#include "radio/drivers/micom3.h"

namespace tavrel {

namespace {

// A leading decimal number; what follows it is ignored.
bool to_int(const std::string& text, int& out) {
    // std::stoi throws both when no number leads the text and when the number does not fit an int;
    // out keeps its old value then.
    try {
        out = std::stoi(text);
        return true;
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("invalid numeric string ") + e.what());
        return false;
    }
}

}  // namespace

// Appends to out without clearing it and writes the fields as they stand. Length and checksum are
// not worked out here, so build_frame fills them in first.
void Micom3::micom_msg::serialize(cmd_t& out) const {
    out.push_back(start);
    out.push_back(length);
    out.push_back(header);
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(checksum);
    out.push_back(end);
}

void Micom3::micom_msg::clear() {
    start = length = header = checksum = end = 0;
    payload.clear();
}

// Leaves out the checksum and end bytes, so the same sum serves frames being built and frames
// received. For the acknowledgement: 0x24 + 0x01 + 0x18 + 0xF3 = 0x130, kept as 0x30.
uint8_t Micom3::calc_checksum(const micom_msg& m) {
    unsigned sum = m.start + m.length + m.header;
    for (uint8_t b : m.payload) sum += b;
    return static_cast<uint8_t>(sum & 0xFF);
}

cmd_t Micom3::build_frame(const std::vector<uint8_t>& payload) {
    micom_msg m;
    m.start = 0x24;
    // Counts the payload alone, opcode included: a key press (0x36 and four key bytes) has length
    // 5 in a frame of 10 bytes. One byte holds the length, so a payload must stay within 255
    // bytes.
    m.length = static_cast<uint8_t>(payload.size());
    m.header = 0x18;
    m.payload = payload;
    m.checksum = calc_checksum(m);
    m.end = 0x03;
    cmd_t out;
    m.serialize(out);
    return out;
}

Micom3::Micom3() : Micom3(make_serial_line(), "/sys/class/gpio") {}

Micom3::Micom3(std::unique_ptr<SerialLine> line, std::string gpio_root)
    : serialPort(std::move(line)), gpio(std::move(gpio_root)) {
    // Started in the body, when all members are initialised. Until changeDevice sets portOpen the
    // thread only sleeps and looks again.
    readerThread = std::thread(&Micom3::work, this);
    TAVREL_LOGS(DEBUG) << "Micom3 starting..." << std::endl;
}

Micom3::~Micom3() {
    TAVREL_LOGS(DEBUG) << "Micom3 shutting down" << std::endl;
    // Also when closeDriver was never called: a running reader would
    // outlive the driver it reads for.
    stop_reader();
    portOpen.store(false);
    try {
        if (serialPort->isOpen()) serialPort->close();
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, e.what());
    }
}

// May be called twice, as when closeDriver is followed by the destructor: a joined thread is no
// longer joinable. The flag is looked at between reads, so the join lasts until the read in
// progress returns.
void Micom3::stop_reader() {
    readerRunning.store(false);
    if (readerThread.joinable()) readerThread.join();
}

// Checks the whole configuration before it changes anything, so a missing key or a bad number
// returns -1 with the port and the stored line settings untouched. customOpen comes last because
// its PTT and key exchanges need an open port and a running reader.
int Micom3::openDriver(std::map<std::string, std::string>& config) {
    TAVREL_LOGS(DEBUG) << "virtual int Micom3::openDriver(std::map<std::string, std::string> &)"
                       << std::endl;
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

    // Kept for portCommandWrite, which works out a frame's line time from them.
    baudRate = baud;
    dataBits = bits;
    stopBits = stopbits;
    if (changeDevice(name, baud, bits, parity, stopbits, rtscts != 0) != 0) {
        TAVREL_LOG(ERROR, "failed to set up serial device");
        return -1;
    }
    customOpen();
    return 0;
}

int Micom3::changeDevice(const std::string& port, int baud, int bits, int parity, int stopbits,
                         bool rtscts) {
    TAVREL_LOG(DEBUG, strip_control(port) + " " + std::to_string(baud) + " " +
                          std::to_string(bits) + " " + std::to_string(parity) + " " +
                          std::to_string(stopbits) + " " + std::to_string(rtscts ? 1 : 0));
    // exchange clears the flag and tells whether the port was in use; only then can the reader be
    // inside a read that has to be waited for.
    if (portOpen.exchange(false)) {
        // No read may be in progress while the port is closed and reopened.
        while (!readerIdle.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    try {
        if (serialPort->isOpen()) serialPort->close();
        // Any number other than 1 and 2, 0 included, means no parity and is not refused.
        const serial_parity p = parity == 1   ? serial_parity::odd
                                : parity == 2 ? serial_parity::even
                                              : serial_parity::none;
        serialPort->configure_parity(port, static_cast<uint32_t>(baud), p);
        serialPort->open();
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, e.what());
        TAVREL_LOG(ERROR, "COMM_FAILURE failed to open serial port");
        return -1;
    }
    if (!serialPort->isOpen()) {
        TAVREL_LOG(ERROR, "failed to open the serial device!");
        return -1;
    }
    // Set last: this flag lets the reader read and commands be written, so the line must be
    // configured and open by now.
    portOpen.store(true);
    return 0;
}

// The reader is joined before the port is closed, so no read is in progress on a closing port. An
// error while closing is logged and the result is still 0.
int Micom3::closeDriver() {
    TAVREL_LOGS(DEBUG) << "virtual int Micom3::closeDriver()" << std::endl;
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

int Micom3::customClose() {
    TAVREL_LOGS(DEBUG) << "virtual int Micom3::customClose()" << std::endl;
    return 0;
}

// Called on the controller's thread for commands and on the reader thread for acknowledgements and
// rejections. It waits for no reply; an empty frame gives 0.
int Micom3::portCommandWrite(const cmd_t& frame) {
    if (frame.empty()) return 0;
    bool open = false;
    try {
        open = serialPort->isOpen();
    } catch (const std::exception&) {
    }
    if (!open) {
        TAVREL_LOG(ERROR, "Serial doesn't think it is opened yet");
        return -1;
    }
    // Separate from the serial line's own state: the reader clears portOpen after a read error,
    // and changeDevice while it changes the port.
    if (!portOpen.load()) {
        TAVREL_LOG(ERROR, "can't send command port is not open");
        return -1;
    }
    size_t n = 0;
    try {
        n = serialPort->write(frame);
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, e.what());
        TAVREL_LOG(ERROR, "COMM_DEGRADED: serial error during write");
        return -1;
    }
    if (n < frame.size()) {
        TAVREL_LOG(ERROR, "error failed to write the entire message (wrote " + std::to_string(n) +
                              " expected: " + std::to_string(frame.size()) + ")");
        return -1;
    }
    if (baudRate <= 0) return 0;
    // Each byte takes its data and stop bits plus one start bit. A mode frame of 8 bytes at 9600
    // baud with 8 data bits and 1 stop bit takes 8 * 10 / 9600 s = 8.33 ms, returned as 8.
    const float ms = static_cast<float>(n) * static_cast<float>(dataBits + stopBits + 1) /
                     static_cast<float>(baudRate) * 1000.0f;
    return static_cast<int>(ms);
}

void Micom3::clear_reply() {
    std::lock_guard<std::mutex> lk(replyMutex);
    replyReady = false;
    replyCode = 0;
    ackReceived = false;
}

// With wantResult, a rejection or a damaged frame posts -1, which ends that wait early but still
// uses up one of the five tries. Against a silent radio the call lasts 5 * 500 ms = 2.5 s. A
// failed write is not tried again. Without wantResult the frame is written once.
int Micom3::portCommand(const cmd_t& frame, bool wantResult) {
    if (frame.empty()) return 0;
    if (!wantResult) {
        clear_reply();
        const int w = portCommandWrite(frame);
        if (w < 0) return w;
        return waitForAck(waitMs);
    }
    for (int wait = 0; wait < max_waits; ++wait) {
        if (wait > 0) TAVREL_LOGS(DEBUG) << "no response or nack, retrying command" << std::endl;
        // Only what the radio sends after this copy counts; and no copy is
        // written that would not be waited for.
        clear_reply();
        const int w = portCommandWrite(frame);
        if (w < 0) return w;
        const int r = waitForResult(waitMs);
        if (r > 0) return r;
    }
    TAVREL_LOG(ERROR, "NO_RESPONSE: radio is not responding after 5 retries!");
    return -1;
}

// There is one slot, so a newer code replaces one not yet taken. The lock is released before the
// notify so that the woken thread need not wait for it. Commands come one at a time, so notify_one
// reaches the only waiter.
void Micom3::postResult(int code) {
    {
        std::lock_guard<std::mutex> lk(replyMutex);
        replyCode = code;
        replyReady = true;
    }
    replyCond.notify_one();
}

void Micom3::postAck() {
    {
        std::lock_guard<std::mutex> lk(replyMutex);
        ackReceived = true;
    }
    replyCond.notify_one();
}

// The predicate also catches a result posted between the write and this wait, and ignores wakeups
// without one. The slot is emptied on return, so a code is delivered once. A returned -1 is either
// a timeout or a posted failure.
int Micom3::waitForResult(int timeoutMs) {
    std::unique_lock<std::mutex> lk(replyMutex);
    const bool ready =
        replyCond.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return replyReady; });
    int code = -1;
    if (ready) {
        code = replyCode;
    } else {
        TAVREL_LOG(DEBUG, "timeout waiting for serial command response");
        TAVREL_LOGS(WARNING) << "timeout waiting for serial command response" << std::endl;
    }
    replyReady = false;
    replyCode = 0;
    return code;
}

// Only an F3 frame sets ackReceived. A rejection posts a result instead, so it does not shorten
// this wait.
int Micom3::waitForAck(int timeoutMs) {
    std::unique_lock<std::mutex> lk(replyMutex);
    const bool got = replyCond.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                                        [this] { return ackReceived; });
    ackReceived = false;
    if (got) return 1;
    TAVREL_LOG(DEBUG, "timeout waiting for ack");
    return -1;
}

// Both write directly, not through portCommand: they run on the reader thread, where portCommand
// would clear the reply a command is waiting for and then wait for a frame that only this thread
// can read. The acknowledgement goes out as 24 01 18 F3 30 03.
int Micom3::sendAck() { return portCommandWrite(build_frame({0xF3})); }
int Micom3::sendNack() { return portCommandWrite(build_frame({0xF4})); }

// Feeds the parser one byte at a time and posts what a completed frame means. Code 0 (frame
// unfinished, or nothing to report) posts nothing.
void Micom3::work() {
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
            n = serialPort->read(&byte, 1);
        } catch (const std::exception& e) {
            // An error during shutdown is not logged. Clearing portOpen sends the reader back to
            // its idle sleep and makes later commands fail until changeDevice opens the port
            // again.
            if (readerRunning.load()) {
                TAVREL_LOG(ERROR, e.what());
                TAVREL_LOG(ERROR, "COMM_FAILURE serial port error");
            }
            portOpen.store(false);
            continue;
        }
        // A read without a byte goes round the loop, where a stop or a port change is noticed.
        if (n != 1) continue;
        const int r = onRxData(cmd_t{byte});
        if (r == 0) continue;
        if (r != 1) {
            TAVREL_LOGF(DEBUG, "GOT ASYNC RADIO EVENT, ret = %d\n", r);
            std::fflush(stdout);
        }
        // 7, the transmit frequency reply, counts as plain success. 19 and 20 pass unchanged
        // because ptt compares them with the report it expects, and -1 wakes the waiter before its
        // time is up.
        if (r == 1 || r == 7)
            postResult(1);
        else if (r == 19 || r == 20 || r == -1)
            postResult(r);
    }
    // The loop can end with the flag still false; changeDevice would then wait for idle without
    // end.
    readerIdle.store(true);
}

// The state is kept between calls, so a frame may arrive in any number of pieces. States: 0 seeks
// the start byte, 1 length, 2 header, 3 payload, 4 checksum, 5 end. The start byte is sought only
// in state 0, so 0x24 inside a payload is plain data.
int Micom3::onRxData(const cmd_t& data) {
    for (uint8_t b : data) {
        switch (rxState) {
            case 0:
                if (b == 0x24) {
                    rxMsg.clear();
                    rxMsg.start = b;
                    rxRemaining = 0;
                    rxState = 1;
                }
                break;
            case 1:
                if (b <= max_rx_length) {
                    rxMsg.length = b;
                    rxRemaining = b;
                    rxState = 2;
                } else {
                    rxRemaining = 0;
                    rxState = 0;
                }
                break;
            case 2:
                rxMsg.header = b;
                // A frame without payload goes straight to its checksum.
                rxState = rxRemaining > 0 ? 3 : 4;
                break;
            case 3:
                rxMsg.payload.push_back(b);
                if (--rxRemaining == 0) rxState = 4;
                break;
            case 4:
                rxMsg.checksum = b;
                rxState = 5;
                break;
            default:
                rxState = 0;
                // Without the end byte the frame is dropped and no rejection is sent; the -1
                // reaches a waiting exchange, which writes its command again.
                if (b != 0x03) {
                    rxMsg.clear();
                    return -1;
                }
                rxMsg.end = b;
                rxQueue.push(rxMsg);
                rxMsg.clear();
                break;
        }
    }
    if (rxQueue.size() > 1)
        TAVREL_LOG(DEBUG, "GOT " + std::to_string(rxQueue.size()) + " MESSAGES");
    int result = 0;
    while (!rxQueue.empty()) {
        const micom_msg m = std::move(rxQueue.front());
        rxQueue.pop();
        // The reader rejects the frame but leaves the result as it was, so a waiting exchange goes
        // on waiting for the radio to send again.
        if (m.checksum != calc_checksum(m)) {
            TAVREL_LOGS(WARNING) << ": checksum mismatch" << std::endl;
            sendNack();
            continue;
        }
        if (m.payload.empty()) continue;  // no opcode: nothing to act on
        result = handle_frame(m);
    }
    return result;
}

// Returns the code that work posts: 1 or 7 for a confirmed request, 19 or 20 for a PTT report, -1
// for a failure, 0 for nothing to post. The payload must not be empty.
int Micom3::handle_frame(const micom_msg& m) {
    const uint8_t op = m.payload[0];
    switch (op) {
        case 0x01:
            return 1;
        case 0x03:
        case 0x05:
        case 0x09:
        case 0x1D:
        case 0x16:
            sendAck();
            return 1;
        case 0x07:
            sendAck();
            return 7;
        case 0x0D:
            // With 1 expected, a third payload byte of 1 confirms and 0 gives -1, upon which
            // setAgc's exchange sends the command again.
            sendAck();
            // A report too short to carry the value cannot confirm it.
            if (m.payload.size() >= 3 && m.payload[2] == expectedAgc.load()) return 1;
            TAVREL_LOGS(DEBUG) << "not what we want" << std::endl;
            return -1;
        case 0x13:
            sendAck();
            // Stored here as well as in ptt, so getPtt also follows reports that no command was
            // waiting for.
            pttOn.store(true);
            TAVREL_LOGS(DEBUG) << "GOT PTT ON REPORT" << std::endl;
            return 19;
        case 0x14:
            sendAck();
            pttOn.store(false);
            TAVREL_LOGS(DEBUG) << "GOT PTT OFF REPORT" << std::endl;
            return 20;
        case 0x3C:
            TAVREL_LOG(WARNING, "Radio complained: Wrong data");
            return -1;
        case 0xF3:
            // Has its own flag and returns 0: posted as a result, it would end a wait for the real
            // reply too early.
            postAck();
            return 0;
        case 0xF4:
            TAVREL_LOGS(DEBUG) << "GOT A NACK" << std::endl;
            return -1;
        default:
            sendAck();
            TAVREL_LOGF(DEBUG, "Opcode not handled: 0x%.2x\n", op);
            std::fflush(stdout);
            return 0;
    }
}

}  // namespace tavrel

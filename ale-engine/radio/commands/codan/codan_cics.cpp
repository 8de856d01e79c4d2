/*
 * Builds text orders for the radio and recognises its replies in the incoming byte stream. A
 * builder that expects a definite reply stores its text through await before it returns, and
 * onRxData compares the arriving bytes with that text one by one. When the reply is complete the
 * text is cleared, and the same loop then gathers whole lines for handleAsyncMsg, which turns them
 * into event codes and keeps the frequency or channel they name. The parse position is held in
 * members, so a reply may be spread over several onRxData calls.
 */
#include "codan_cics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "bus/log.h"

namespace tavrel {

namespace {

bool begins(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The line without its trailing CR and LF bytes.
std::string without_line_end(const std::string& line) {
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) --end;
    return line.substr(0, end);
}

}  // namespace

CodanCics::CodanCics() { name = "Codan CICS"; }

CodanCics::~CodanCics() { TAVREL_LOGS(DEBUG) << "Codan CICS driver shutting down" << std::endl; }

void CodanCics::append(cmd_t& cmd, const std::string& text) {
    cmd.insert(cmd.end(), text.begin(), text.end());
}

// There is one slot, so a newer order replaces a reply still pending. Builders fill it before they
// return, and so before the caller can send the bytes and the reader can see the answer.
void CodanCics::await(const std::string& answer) {
    std::lock_guard<std::mutex> lk(expectedMutex);
    expected = answer;
}

std::string CodanCics::awaited() {
    std::lock_guard<std::mutex> lk(expectedMutex);
    return expected;
}

bool CodanCics::cmdRxFrequency(double hz, cmd_t& cmd) {
    if (hz < 30000.0 || hz > 59999990.0) return false;
    char text[64];
    // One decimal of a kHz rounds to steps of 100 Hz. The awaited text below uses the same format
    // so that both round alike: 7100040 Hz gives 7100.0 in each.
    std::snprintf(text, sizeof text, "freq %.1f\r\n", hz / 1000.0);
    append(cmd, text);
    char answer[64];
    std::snprintf(answer, sizeof answer, "FREQ: %.1f RX................", hz / 1000.0);
    // The dots accept any byte, CR and LF included. For 7100.0 the text up to RX takes 15
    // characters, and the cut to 30 leaves 15 dots for the rest of the line.
    await(std::string(answer).substr(0, 30));
    return true;
}

bool CodanCics::cmdPtt(bool on, cmd_t& cmd) {
    // Off is followed by the PTT query, whose answer confirms it.
    append(cmd, on ? "ptt on\r" : "ptt off\rptt\r");
    await(on ? "PTT: ON, DATA\r\n" : "PTT: OFF\r\n");
    return true;
}

bool CodanCics::cmdOpen(cmd_t& cmd) {
    append(cmd, "\recho off\rscan off\recho off\r");
    await("OK\r\n");
    return true;
}

bool CodanCics::cmdSquelch(const std::string& squelch, cmd_t& cmd) {
    if (squelch == "S")
        append(cmd, "mute selcall\r");
    else if (squelch == "V")
        append(cmd, "mute voice\r");
    else
        append(cmd, "mute off\r");
    await("OK\r\n");
    return true;
}

bool CodanCics::cmdHwScan(bool scan, cmd_t& cmd) {
    TAVREL_LOGS(DEBUG) << "virtual bool CodanCics::cmdHwScan(bool, cmd_t &) called ("
                       << (scan ? 1 : 0) << ")" << std::endl;
    if (scan) {
        append(cmd, "scan on\r");
    } else {
        // The answer to "freq" arrives once nothing is awaited: a frequency
        // event that tells where the scan stopped.
        TAVREL_LOGS(DEBUG) << "CODAN SCAN OFF, RFREQ" << std::endl;
        append(cmd, "scan off\rfreq\r");
    }
    await("OK\r\n");
    return true;
}

// Nothing is registered with await, so when no other reply is pending the FREQ: line comes in as a
// status line and ends up in lastFrequency. The order is in cmd although the result is false.
bool CodanCics::cmdGetRxFrequency(cmd_t& cmd) {
    append(cmd, "freq\r");
    return false;
}

// From here to cmdClose the builders add no bytes and leave the awaited text as it was.
bool CodanCics::cmdMode(const std::string&, cmd_t&) { return false; }
bool CodanCics::cmdVfoModeA(cmd_t&) { return false; }
bool CodanCics::cmdVfoModeB(cmd_t&) { return false; }
bool CodanCics::cmdVfoSplit(bool, cmd_t&) { return false; }
bool CodanCics::cmdAgc(const std::string&, cmd_t&) { return false; }
bool CodanCics::cmdVolume(float, cmd_t&) { return false; }
bool CodanCics::cmdTxFrequency(double, cmd_t&) { return false; }
bool CodanCics::cmdClose(cmd_t&) { return false; }

void CodanCics::getCapModes(std::string& modes) { modes = "USB,LSB,AM"; }
void CodanCics::getCapAgcLevels(std::string& levels) { levels = ""; }

int CodanCics::onRxData(const cmd_t& data) {
    int result = CAT_RX_NONE;
    TAVREL_LOGS(DEBUG) << "rx: " << std::string(data.begin(), data.end());
    for (const uint8_t b : data) {
        switch (matchState) {
            case 0: {
                // The lock is taken anew for each byte, so a builder may change the awaited text
                // between two bytes. While a text is set, bytes that differ from its first one are
                // dropped.
                std::lock_guard<std::mutex> lk(expectedMutex);
                if (expected.empty()) {
                    // A status line; its first byte is not tested for the end.
                    asyncLength = 0;
                    asyncLine[asyncLength++] = static_cast<char>(b);
                    matchState = 2;
                } else if (b == static_cast<uint8_t>(expected[0])) {
                    matchIndex = 1;
                    matchState = 1;
                }
                break;
            }
            case 1: {
                std::lock_guard<std::mutex> lk(expectedMutex);
                // The size is checked first because a builder may have stored a shorter text since
                // the last byte.
                const bool accepted = matchIndex < expected.size() &&
                                      (expected[matchIndex] == '.' ||
                                       static_cast<uint8_t>(expected[matchIndex]) == b);
                if (!accepted) {
                    matchState = 0;
                } else if (b == '\n') {
                    // An LF in an accepted place completes the reply even before the end of the
                    // text: for "FREQ: 7100.0 RX" with CR LF it is byte 17 of 30. With the text
                    // cleared, the next byte starts a status line.
                    expected.clear();
                    matchState = 0;
                    result = CAT_RX_ACK;
                } else if (++matchIndex >= expected.size()) {
                    TAVREL_LOGS(ERROR) << "COMM_DEGRADED: serial errors detected" << std::endl;
                    matchIndex = 0;
                }
                break;
            }
            default: {
                asyncLine[asyncLength++] = static_cast<char>(b);
                // At 255 characters the line is handed on unfinished, which keeps the last of the
                // 256 bytes free for the terminating zero.
                if (b == '\n' || asyncLength >= 255) {
                    asyncLine[asyncLength] = '\0';
                    result =
                        handleAsyncMsg(std::string(asyncLine, static_cast<size_t>(asyncLength)));
                    matchState = 0;
                }
                break;
            }
        }
    }
    return result;
}

int CodanCics::handleAsyncMsg(const std::string& line) {
    if (line.empty()) return CAT_RX_NONE;
    if (begins(line, "FREQ:")) {
        // Stored before the code is returned, so rxFrequency already gives the new value when the
        // caller acts on the event.
        lastFrequency = parseFreq(line);
        return CAT_RX_FREQUENCY;
    }
    if (begins(line, "CALL DETECTED")) return CAT_RX_CALL_DETECTED;
    // The surplus answer of a command sent with others (the opening's three,
    // scan off and freq): an answer already taken is no rejection, and as
    // one it would overwrite the acknowledgement its waiter has not yet read.
    if (line == "OK\r\n") return CAT_RX_NONE;
    if (begins(line, "MUTE: SELCALL") || begins(line, "MUTE: VOICE") || begins(line, "MUTE: OFF"))
        return CAT_RX_NONE;
    if (begins(line, "SCAN:")) return parseScanStatus(line) ? CAT_RX_SCAN_ON : CAT_RX_SCAN_OFF;
    if (begins(line, "CHAN:")) {
        channelName = parseChannel(line);
        return CAT_RX_CHANNEL;
    }
    if (begins(line, "PTT: ON") || begins(line, "PTT: OFF")) {
        TAVREL_LOGS(DEBUG) << "CODAN: " << line;
        return CAT_RX_NONE;
    }
    TAVREL_LOGS(WARNING) << "UNHANDLED ASYNC MSG: " << line << std::endl;
    return CAT_RX_NAK;
}

std::string CodanCics::secondField(const std::string& line) {
    // The fields are split at every blank, so two blanks give an empty one.
    const std::string text = without_line_end(line);
    const size_t first = text.find(' ');
    if (first == std::string::npos) return "";
    const size_t second = text.find(' ', first + 1);
    return text.substr(first + 1,
                       second == std::string::npos ? std::string::npos : second - first - 1);
}

double CodanCics::parseFreq(const std::string& line) {
    const std::string field = secondField(line);
    float khz = std::strtof(field.c_str(), nullptr);
    // strtof gives 0 for text without a number, and infinity or NaN is brought to 0 here, so the
    // one test below catches both.
    if (!std::isfinite(khz)) khz = 0.0f;
    if (khz == 0.0f)
        TAVREL_LOGS(ERROR) << "ERROR: received invalid frequency string: " << field << std::endl;
    // Single precision, as the radio's kHz with one decimal needs no more.
    return static_cast<double>(khz * 1000.0f);
}

bool CodanCics::parseScanStatus(const std::string& line) {
    const std::string field = secondField(line);
    // A missing field, or any other word, reads as scanning stopped.
    return field == "ON," || field == "ON";
}

std::string CodanCics::parseChannel(const std::string& line) { return secondField(line); }

}  // namespace tavrel

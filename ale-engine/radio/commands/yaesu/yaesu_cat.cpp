/*
 * Turns frequencies, modes, AGC names and levels into Yaesu parameters and gives the ASCII sets
 * their cycle of setting and read-back. readback() stores the awaited text and fills cmd; later
 * the reader thread passes the received bytes to onRxData, which acknowledges a full match. The
 * two byte-block frequency helpers test no range, so their callers must do it first.
 */
#include <cstdio>
#include <iostream>

#include "bus/log.h"
#include "radio/commands/yaesu/yaesu_sets.h"

namespace tavrel {

namespace yaesu {

namespace {

// One decimal digit per half byte: 4 and 2 give 0x42.
uint8_t bcd_pair(unsigned tens, unsigned ones) {
    return static_cast<uint8_t>(((tens % 10) << 4) | (ones % 10));
}

// Whole hertz of a frequency already tested against a set's range.
uint64_t whole_hz(double hz) { return hz > 0.0 ? static_cast<uint64_t>(hz) : 0; }

}  // namespace

bool frequency_digits(double hz, double low, double high, int width, std::string& digits) {
    // NaN fails both comparisons and is refused by the negation; digits is then left unchanged.
    if (!(hz >= low && hz <= high)) return false;
    char b[24];
    std::snprintf(b, sizeof b, "%0*llu", width, static_cast<unsigned long long>(whole_hz(hz)));
    digits = b;
    return true;
}

char mode_char(const std::string& mode, bool data) {
    if (mode == "LSB") return data ? '8' : '1';
    if (mode == "USB") return data ? 'C' : '2';
    if (mode == "FM") return data ? 'A' : '4';
    if (mode == "AM") return '5';
    return '2';
}

std::string agc_char(const std::string& agc, bool has_auto) {
    if (agc == "AGC-O") return "0";
    if (agc == "AGC-F") return "1";
    if (agc == "AGC-M") return "2";
    if (agc == "AGC-S") return "3";
    if (agc == "AGC-A" && has_auto) return "4";
    return "";
}

std::string level_digits(float volume, int width) {
    double x = static_cast<double>(volume) * 255.0;
    // Only so that the conversion is defined: the controller's volume lies
    // between 0 and 1.
    if (!(x > -1e6)) x = 0.0;
    // NaN has already become 0 in the test above, so only large values are left to limit.
    if (x > 1e6) x = 1e6;
    char b[32];
    std::snprintf(b, sizeof b, "%0*d", width, static_cast<int>(x));
    return std::string(b).substr(0, static_cast<size_t>(width));
}

void ft897_frequency(double hz, cmd_t& cmd) {
    // Adding 5 before the division rounds to the nearest ten: 7074005 Hz gives 707401, 7074004 Hz
    // gives 707400.
    const uint64_t n = (whole_hz(hz) + 5) / 10;
    unsigned d[8];  // d[0] the 10 Hz digit
    uint64_t v = n;
    for (unsigned& digit : d) {
        digit = static_cast<unsigned>(v % 10);
        v /= 10;
    }
    // Walks from the highest digit pair down: 433.5 MHz gives 43 35 00 00.
    for (int i = 7; i > 0; i -= 2) cmd.push_back(bcd_pair(d[i], d[i - 1]));
}

void ft100_frequency(double hz, cmd_t& cmd) {
    // Takes two digits per turn from the low end: 14.25 MHz gives 00 50 42 01.
    uint64_t v = whole_hz(hz) / 10;
    for (int i = 0; i < 4; ++i) {
        const unsigned lo = static_cast<unsigned>(v % 10), hi = static_cast<unsigned>(v / 10 % 10);
        cmd.push_back(bcd_pair(hi, lo));
        v /= 100;
    }
}

}  // namespace yaesu

// The last flag makes the matcher log dropped bytes even while nothing is awaited.
YaesuReadbackSet::YaesuReadbackSet(const char* model)
    : rx({';', true, [](const std::string& line) { TAVREL_LOGS(DEBUG) << line << std::endl; },
          [](const std::string& line) { TAVREL_LOGS(DEBUG) << line << std::endl; }, true}) {
    name = model;
}

int YaesuReadbackSet::onRxData(const cmd_t& data) {
    // A rejected answer looks the same as an unfinished one here: both give CAT_RX_NONE, not
    // CAT_RX_NAK.
    return rx.feed(data) ? CAT_RX_ACK : CAT_RX_NONE;
}

bool YaesuReadbackSet::readback(cmd_t& cmd, const std::string& setting, const std::string& query) {
    // Must be in place before the driver writes cmd, or a quick answer would be compared with the
    // previous text.
    rx.expect(setting);
    cmd.insert(cmd.end(), setting.begin(), setting.end());
    cmd.insert(cmd.end(), query.begin(), query.end());
    return true;
}

bool YaesuReadbackSet::readback_frequency(double hz, double high, int width, cmd_t& cmd) {
    std::string digits;
    // Returns before expect(), so a refused frequency changes neither cmd nor the awaited text.
    if (!yaesu::frequency_digits(hz, 30000.0, high, width, digits)) return false;
    return readback(cmd, "FA" + digits + ";", "FA;");
}

}  // namespace tavrel

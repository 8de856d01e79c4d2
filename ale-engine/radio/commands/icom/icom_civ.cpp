/*
 * Turns radio orders into CI-V frames and reads the radio's replies byte by byte. The builders
 * append to the caller's buffer without clearing it; a volume passes through an index and a table
 * before it becomes BCD digits in a frame. The two parsers are state machines whose position lives
 * in the caller's rx_parser, so a reply split over several calls is picked up where it stopped.
 * IcomCivSet ties this together: it holds the address that replies must come from and hands
 * received bytes to the simpler parser.
 */
#include "icom_civ.h"

#include <cmath>
#include <iostream>

#include "bus/log.h"
#include "icom_sets.h"

namespace tavrel {
namespace civ {

namespace {

// Both arguments are reduced to their last digit here, so callers can pass undivided numbers: for
// level 130, the pair 13 and 130 gives 3 and 0, packed as 0x30.
uint8_t bcd_pair(unsigned tens, unsigned ones) {
    return static_cast<uint8_t>(((tens % 10) << 4) | (ones % 10));
}

volume_table make_family_volume() {
    // Entry 0 keeps the zero set here, since the loop starts at 1; the first step is then 10 and
    // the last 5 * 51 = 255.
    volume_table t{};
    for (int i = 1; i <= 50; ++i) t[i] = static_cast<uint16_t>(5 * (i + 1));
    return t;
}

volume_table make_f8101_volume() {
    volume_table t{};
    for (int i = 1; i <= 10; ++i) t[i] = static_cast<uint16_t>(135 + 4 * i);
    // The steps shrink from 4 to 2 here without a jump: entry 10 is 175, entry 11 is 177 and entry
    // 50 is 255.
    for (int i = 11; i <= 50; ++i) t[i] = static_cast<uint16_t>(155 + 2 * i);
    return t;
}

}  // namespace

void frame(cmd_t& cmd, uint8_t to, std::initializer_list<uint8_t> body) {
    cmd.push_back(preamble);
    cmd.push_back(preamble);
    cmd.push_back(to);
    cmd.push_back(controller);
    cmd.insert(cmd.end(), body.begin(), body.end());
    cmd.push_back(end_of_message);
}

bool frequency_frame(cmd_t& cmd, uint8_t to, std::initializer_list<uint8_t> command, double hz) {
    // Written so that a value that is no number fails the test too.
    if (!(hz >= 30000.0 && hz <= 30000000.0)) return false;
    auto v = static_cast<uint64_t>(hz);
    // Eight digits suffice because the check above caps the value at 30000000; d[0] is the ones
    // digit.
    unsigned d[8];
    for (unsigned& digit : d) {
        digit = static_cast<unsigned>(v % 10);
        v /= 10;
    }
    cmd.push_back(preamble);
    cmd.push_back(preamble);
    cmd.push_back(to);
    cmd.push_back(controller);
    cmd.insert(cmd.end(), command.begin(), command.end());
    // The higher digit of a pair goes into the upper half of the byte: 7123456 Hz goes out as 56
    // 34 12 07, then the 00 below.
    for (int i = 0; i < 8; i += 2) cmd.push_back(bcd_pair(d[i + 1], d[i]));
    // This byte holds the 100 MHz and 1 GHz digits, which are zero throughout the accepted range.
    cmd.push_back(0x00);
    cmd.push_back(end_of_message);
    return true;
}

uint8_t mode_code(const std::string& mode) {
    if (mode == "LSB") return 0x00;
    if (mode == "USB") return 0x01;
    if (mode == "AM") return 0x02;
    if (mode == "FM") return 0x05;
    return 0x01;
}

const volume_table& family_volume() {
    static const volume_table t = make_family_volume();
    return t;
}

const volume_table& f8101_volume() {
    static const volume_table t = make_f8101_volume();
    return t;
}

int volume_index(float volume) {
    // The limits are tested before the cast because converting a NaN or an out-of-range value to
    // int is undefined. 0.5 gives 25.5 and so index 25; from about 0.98 up the index is 50.
    const double x = static_cast<double>(volume) * 51.0;
    if (!(x >= 0.0)) return 0;  // negative, or no number
    if (x >= 50.0) return 50;
    return static_cast<int>(x);
}

void volume_frame(cmd_t& cmd, uint8_t to, float volume, const volume_table& table) {
    const unsigned level = table[volume_index(volume)];
    frame(cmd, to, {0x14, 0x01, bcd_pair(level / 1000, level / 100), bcd_pair(level / 10, level)});
}

uint8_t agc_code(const std::string& agc, std::initializer_list<agc_entry> table) {
    for (const agc_entry& e : table)
        if (agc == e.name) return e.code;
    TAVREL_LOGS(WARNING) << "unexpected AGC value " << agc << " using default fast";
    return 0x01;
}

int parse_family(rx_parser& rx, uint8_t address, const cmd_t& bytes) {
    bool completed = false;
    uint8_t first = 0;
    for (uint8_t b : bytes) {
        switch (rx.state) {
            case 0:
                if (b == preamble) rx.state = 1;
                break;
            case 1:
                if (b == preamble) {
                    rx.state = 2;
                } else {
                    TAVREL_LOGS(WARNING)
                        << "unexpected byte waiting for P2: " << static_cast<char>(b) << std::endl;
                    rx.state = 0;
                }
                break;
            case 2:
                // A frame to another station (our own command echoed on a
                // shared line) is passed over without a word.
                rx.state = b == controller ? 3 : 0;
                break;
            case 3:
                if (b == address) {
                    rx.state = 4;
                } else {
                    TAVREL_LOGS(WARNING)
                        << "unexpected byte waiting for FMADDR: " << static_cast<char>(b)
                        << std::endl;
                    rx.state = 0;
                }
                break;
            case 4:
                rx.command = b;
                rx.state = 5;
                break;
            default:
                if (b == end_of_message) {
                    // Only the first completed frame of a call decides the result: FB followed by
                    // an FA frame in the same bytes is still an ACK.
                    if (!completed) first = rx.command;
                    completed = true;
                } else {
                    TAVREL_LOGS(WARNING)
                        << "unexpected byte waiting for EOM: " << static_cast<char>(b) << std::endl;
                }
                rx.state = 0;
                break;
        }
    }
    // Covers a reply still in progress as well as bytes that held only frames for other stations.
    if (!completed) return CAT_RX_NONE;
    if (first == ok) return CAT_RX_ACK;
    if (first == ng) return CAT_RX_NAK;
    TAVREL_LOGS(DEBUG) << "cmd not handled: " << static_cast<char>(first) << std::endl;
    return CAT_RX_NAK;
}

int parse_with_data(rx_parser& rx, uint8_t address, const cmd_t& bytes, const data_dialect& d) {
    auto framing_fault = [&](const char* text, uint8_t b) {
        TAVREL_LOGS(WARNING) << text << static_cast<char>(b);
        if (d.serial_errors_line) TAVREL_LOGS(WARNING) << "serial errors detected";
        rx.state = 0;
    };
    bool completed = false;
    int result = CAT_RX_NONE;
    for (uint8_t b : bytes) {
        switch (rx.state) {
            case 0:
                rx.data.clear();
                if (b == preamble) rx.state = 1;
                break;
            case 1:
                if (b == preamble)
                    rx.state = 2;
                else
                    framing_fault("unexpected byte waiting for P2: ", b);
                break;
            case 2:
                rx.state = b == controller ? 3 : 0;
                break;
            case 3:
                if (b == address)
                    rx.state = 4;
                else
                    framing_fault("unexpected byte waiting for FMADDR: ", b);
                break;
            case 4:
                rx.command = b;
                rx.state = 5;
                break;
            default:
                if (b == end_of_message) {
                    // decide runs at most once a call, on the first completed frame; later frames
                    // are parsed but not judged.
                    if (!completed) result = d.decide(rx.command, rx.data);
                    completed = true;
                    rx.state = 0;
                } else if (rx.command == ok || rx.command == ng) {
                    TAVREL_LOGS(WARNING) << "unexpected byte waiting for EOM: 0x" << std::hex
                                         << static_cast<unsigned>(b) << std::dec << std::endl;
                    // The state is reset before leaving, so the next call starts by looking for
                    // FE. The NAK also replaces the result of a frame completed earlier in the
                    // same call.
                    rx.state = 0;
                    return CAT_RX_NAK;
                } else {
                    rx.data.push_back(b);
                }
                break;
        }
    }
    return completed ? result : CAT_RX_NONE;
}

}  // namespace civ
// name is inherited, so it is set in the body rather than in the initializer list.
IcomCivSet::IcomCivSet(const char* model, uint8_t address) : civAddress(address) { name = model; }

int IcomCivSet::onRxData(const cmd_t& data) { return civ::parse_family(rx, civAddress, data); }
void IcomCivSet::setCivAddress(int address) { civ::take_address(address, civAddress); }
bool IcomCivSet::cmdTxFrequency(double, cmd_t&) { return false; }

}  // namespace tavrel

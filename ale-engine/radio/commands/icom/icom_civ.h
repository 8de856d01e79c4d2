// The Icom CI-V dialect: what every Icom command set shares. The sets (one
// file per model, declared in icom_sets.h) are tables over these functions:
// the frame, the BCD frequency and level fields, the mode codes, the volume
// tables, and the two reply parsers (six-byte acknowledgements only, and the
// one that also collects data bytes for the PTT query).
//
// A frame: FE FE to from command [sub-command and data ...] FD. The sets
// send to the radio's address from E0, the controller, and accept replies
// to E0 from the radio's address.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>

#include "radio/commands/radio_command.h"

namespace tavrel {
namespace civ {

constexpr uint8_t preamble = 0xFE;
constexpr uint8_t controller = 0xE0;
constexpr uint8_t end_of_message = 0xFD;
constexpr uint8_t ok = 0xFB;
constexpr uint8_t ng = 0xFA;

// Appends FE FE to E0 body... FD.
void frame(cmd_t& cmd, uint8_t to, std::initializer_list<uint8_t> body);

// Appends FE FE to E0 command... f1 f2 f3 f4 f5 FD, the frequency in packed
// BCD, 1 Hz digits first. Refused (nothing appended, false) outside
// 30 kHz to 30 MHz, both bounds included, and for a value that is no number.
bool frequency_frame(cmd_t& cmd, uint8_t to, std::initializer_list<uint8_t> command, double hz);

// "LSB" 00, "USB" 01, "AM" 02, "FM" 05; any other name 01.
uint8_t mode_code(const std::string& mode);

// 51 volume levels, index 0 to 50.
using volume_table = std::array<uint16_t, 51>;
const volume_table& family_volume();  // 0, 10, 15 ... 250, 255
const volume_table& f8101_volume();   // 0, 139 ... 175, 177 ... 255
// The table index of a volume from 0.0 to 1.0: volume x 51 truncated,
// limited to 0..50 (a value that is no number gives 0).
int volume_index(float volume);
// Appends FE FE to E0 14 01 h l FD, the level in four BCD digits.
void volume_frame(cmd_t& cmd, uint8_t to, float volume, const volume_table& table);

// AGC names and their codes; an unknown name logs the warning "unexpected
// AGC value <name> using default fast" and gives 01.
struct agc_entry {
    const char* name;
    uint8_t code;
};
uint8_t agc_code(const std::string& agc, std::initializer_list<agc_entry> table);

// setCivAddress: 0 to 254 replace the address; 255 (FF, "use the model's
// own") and -1 (no address in the radio-type string) keep it.
template <typename T>
void take_address(int address, T& civ_address) {
    if (address >= 0 && address <= 254) civ_address = static_cast<T>(address);
}

// The reply parser's state, kept between onRxData calls.
struct rx_parser {
    int state = 0;        // 0 to 5: FE, FE, to, from, command, FD
    uint8_t command = 0;  // command byte of the reply being parsed
    cmd_t data;           // its data bytes (parser with data only)
};

// Six-byte replies only: FB gives CAT_RX_ACK, FA and any other command
// CAT_RX_NAK ("cmd not handled: "); a reply with data bytes breaks off at
// its first data byte. Frames to other addresses (the echo of our own
// commands on a shared line) pass silently. Framing faults are logged as
// warnings, "cmd not handled" as a DEBUG line.
int parse_family(rx_parser& rx, uint8_t address, const cmd_t& bytes);

// How a model with data-bearing replies reports framing faults (logged as
// warnings) and reads a completed frame.
struct data_dialect {
    bool serial_errors_line;                            // then "serial errors detected" too
    int (*decide)(uint8_t command, const cmd_t& data);  // completed frame
};
// Collects data bytes; after FB or FA anything but FD returns CAT_RX_NAK at
// once (a warning in the log) and leaves the rest of `bytes` unread.
int parse_with_data(rx_parser& rx, uint8_t address, const cmd_t& bytes, const data_dialect& d);

}  // namespace civ
}  // namespace tavrel

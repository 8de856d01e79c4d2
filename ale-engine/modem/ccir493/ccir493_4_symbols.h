// The over-the-air layer of CCIR 493-4 selective calls, shared by the encoder
// and the decoder: bit timing and tones, the 10-unit error-detecting code,
// the symbols with a fixed meaning, the dot word and the phasing sequence.
//
// A symbol (0..127) goes on the air as a 10-bit code word, most significant
// bit first: bits 9..3 carry the symbol's seven bits least significant first,
// bits 2..0 the number of zero bits among those seven. Everything that sends
// or reads a code word goes through this table, so a symbol outside 0..127
// is refused here instead of reading past it.
#pragma once

#include <array>
#include <cstdint>

namespace tavrel {

namespace ccir493_4 {

// Tones and timing at the modem's internal rate.
constexpr float mark_hz = 1870.0f;   // bit 1
constexpr float space_hz = 1700.0f;  // bit 0
constexpr float sample_rate = 8000.0f;
constexpr int baud = 100;
constexpr int samples_per_bit_full = 80;   // 100 baud
constexpr int samples_per_bit_half = 160;  // 50 baud
constexpr int bits_per_word = 10;

// Raw words, sent unchanged (not code words).
constexpr uint32_t dot_word = 341;  // 0101010101, starts with a space bit
constexpr uint32_t all_space_word = 0;
constexpr uint32_t all_mark_word = 1023;

// Symbols with a fixed role.
constexpr int sym_category = 100;  // after the called address; also the
                                   // telephone block and page marker
constexpr int sym_page_marker = 102;
constexpr int sym_status_request = 103;
constexpr int sym_hangup_1 = 104;
constexpr int sym_hangup_2 = 105;
constexpr int sym_icom_status_1 = 107;
constexpr int sym_status_response = 110;  // also the Icom status request's second
constexpr int sym_open_page = 116;
constexpr int sym_eos = 117;  // end of sequence
constexpr int sym_location_report = 121;
constexpr int sym_emergency = 122;  // also the ondrix page end without ack
constexpr int sym_location_request = 125;
constexpr int sym_ack_marker = 126;  // Icom page ack; Vertex closing pair 126, 127

// Format specifiers (the first DX symbol of a call).
constexpr int fmt_selective = 120;
constexpr int fmt_test = 123;
constexpr int fmt_ondrix_selective = 124;
constexpr int fmt_ondrix_test = 127;

// The phasing sequence that follows the dot pattern: DX positions carry 125,
// RX positions count down from 109 to 104.
constexpr std::array<int, 12> phasing = {125, 109, 125, 108, 125, 107,
                                         125, 106, 125, 105, 125, 104};

// The symbols that end an address at the receiver (the category after the
// called address, the subtype after the calling address).
constexpr std::array<int, 8> address_terminators = {100, 117, 102, 116, 121, 125, 122, 104};

constexpr bool is_address_terminator(int symbol) {
    for (int t : address_terminators)
        if (t == symbol) return true;
    return false;
}

constexpr bool is_symbol(int value) { return value >= 0 && value <= 127; }

namespace detail {
constexpr uint32_t make_code_word(int v) {
    uint32_t w = 0;
    int zeros = 0;
    for (int b = 0; b < 7; ++b) {
        bool one = (v >> b) & 1;
        if (one)
            w |= 1u << (9 - b);
        else
            ++zeros;
    }
    return w | static_cast<uint32_t>(zeros);
}
constexpr std::array<uint32_t, 128> make_code_table() {
    std::array<uint32_t, 128> t{};
    for (int v = 0; v < 128; ++v) t[v] = make_code_word(v);
    return t;
}
}  // namespace detail

// code_table[v] is the 10-bit code word of symbol v (transmit order, bit 9
// first on the air).
constexpr std::array<uint32_t, 128> code_table = detail::make_code_table();

// The code word of a symbol, or -1 when the value is not a symbol.
constexpr int code_word(int symbol) {
    return is_symbol(symbol) ? static_cast<int>(code_table[symbol]) : -1;
}

// The symbol carried by a 10-bit word in transmit order (bit 9 sent first),
// or -1 when its check bits do not match its information bits.
constexpr int symbol_of_code_word(uint32_t word) {
    int v = 0;
    for (int b = 0; b < 7; ++b)
        if (word & (1u << (9 - b))) v |= 1 << b;
    return code_table[v] == (word & 0x3FFu) ? v : -1;
}

// The 40-character alphabet of the selective-call text fields.
constexpr const char* alphabet = "*0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZ_";

// Position of c in the alphabet (0..39), or -1.
int char_to_ordinal_value(char c);

}  // namespace ccir493_4

}  // namespace tavrel

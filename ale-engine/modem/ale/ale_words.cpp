// Word layout, character sets, interleaving, tones and CRCs of the 24-bit
// ALE word. Tables are generated once from their defining rules.
#include "ale_words.h"

#include <cmath>

#include "golay.h"

namespace tavrel {

const char* const ale_word_names[16] = {"DATA",  "THRU", "TO",   "TWAS",   "FROM", "TIS",
                                        "CMD",   "REP",  "DATA", "INLINK", "TO",   "TWAS",
                                        "PART2", "TIS",  "CMD",  "REP"};

const char ALE_BASIC38[] = "0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char AQC_ALPHABET[] = "*0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZ_";

namespace {

bool in_basic38(unsigned char u) {
    return (u >= '0' && u <= '9') || u == '?' || u == '@' || (u >= 'A' && u <= 'Z');
}

template <typename Pred>
int validate_all(const std::string& s, Pred p) {
    for (char c : s)
        if (!p(c)) return -1;
    return 0;
}

}  // namespace

bool char_validate38(char c) { return in_basic38(static_cast<unsigned char>(c)); }

bool char_validate64(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x5F;
}

bool char_validate94(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x7E && u != 0x60;
}

int string_validate38(const std::string& s) { return validate_all(s, char_validate38); }
int string_validate64(const std::string& s) { return validate_all(s, char_validate64); }
int string_validate94(const std::string& s) { return validate_all(s, char_validate94); }

// The return value is 0 whether or not the character was replaced, so a caller that needs to know
// must compare c before and after. Lower case lies above 0x5F, so 'a' becomes SUB here but stays
// in the 94 form.
int char_validate64_sub(char& c) {
    if (char_validate64(c)) return 0;
    c = (c == 0x7F) ? ' ' : ALE_SUB;
    return 0;
}

int char_validate94_sub(char& c) {
    if (char_validate94(c) || c == '\r' || c == '\n') return 0;
    c = (c == 0x7F) ? ' ' : ALE_SUB;
    return 0;
}

// Each ordinal has to equal the character's index in AQC_ALPHABET, because aqc_unpack3 turns
// ordinals back into characters through that string. 'A' gives 13, 'Z' 38 and '_' 39.
int aqc_char_to_ordinal(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u == '*') return 0;
    if (u >= '0' && u <= '9') return 1 + (u - '0');
    if (u == '?') return 11;
    if (u == '@') return 12;
    if (u >= 'A' && u <= 'Z') return 13 + (u - 'A');
    if (u == '_') return 39;
    return -1;
}

// "ABC" has ordinals 13, 14 and 15 and packs to 20800 + 560 + 15 = 21375.
int aqc_pack3(char c1, char c2, char c3) {
    int o1 = aqc_char_to_ordinal(c1), o2 = aqc_char_to_ordinal(c2), o3 = aqc_char_to_ordinal(c3);
    if (o1 < 0 || o2 < 0 || o3 < 0) return -1;
    return o1 * 1600 + o2 * 40 + o3;
}

// 21375 gives indices 13, 14 and 15, so "ABC" again. Values from 64000 to 65535 fit in 16 bits but
// never come from aqc_pack3; their first index is 40, which wraps to 0 and reads as '*'.
std::string aqc_unpack3(unsigned int packed) {
    return {AQC_ALPHABET[(packed / 1600) % 40], AQC_ALPHABET[(packed / 40) % 40],
            AQC_ALPHABET[packed % 40]};
}

uint32_t aqc_address_word(int preamble, unsigned int packed, int data_element) {
    uint32_t w = (static_cast<uint32_t>(preamble & 7) << 21) | ((packed & 0xFFFF) << 4) |
                 static_cast<uint32_t>(data_element & 0xF);
    // Bits 20 and 19 are the top two bits of the first 7-bit character. In the basic 38 set they
    // always differ ('0' is 0x30, 'A' is 0x41), so making them equal keeps an AQC address word
    // from looking like a plain ALE address.
    if (w & (1u << 19)) w |= 1u << 20;
    return w;
}

const ale_tone_rows& ale_tone_table() {
    static const ale_tone_rows rows = [] {
        ale_tone_rows r{};
        const double two_pi = 2.0 * std::acos(-1.0);
        // Each tone completes whole cycles in 64 samples (750 Hz makes 6, 2500 Hz makes 20), so
        // rows can be sent back to back without a phase jump.
        for (int s = 0; s < 8; ++s)
            for (int n = 0; n < ALE_SAMPLES_PER_SYMBOL; ++n)
                r[s][n] = static_cast<int32_t>(std::lround(
                    ALE_TONE_AMPLITUDE * std::cos(two_pi * ale_tone_hz[s] * n / ALE_SAMPLE_RATE)));
        return r;
    }();
    return rows;
}

void ale_word_halves(uint32_t word, uint32_t& a, uint32_t& b) {
    a = golay_encode((word >> 12) & 0xFFF);
    b = golay_encode(word & 0xFFF) ^ 0xFFF;
}

void ale_interleave(uint32_t word, uint8_t bits[49]) {
    uint32_t a, b;
    ale_word_halves(word, a, b);
    int i = 0;
    for (int k = 23; k >= 0; --k) {
        bits[i++] = (a >> k) & 1;
        bits[i++] = (b >> k) & 1;
    }
    bits[48] = 0;  // stuff bit
}

void ale_word_to_tribits(uint32_t word, uint8_t tribits[ALE_SYMBOLS_PER_WORD]) {
    uint8_t bits[49];
    ale_interleave(word, bits);
    int i = 0;
    // 49 is not a multiple of 3, so every pass shifts the grouping by one bit. Tribit 16 takes
    // bits 48, 0 and 1, and tribit 32 takes 47, 48 and 0; bit 0 is thus sent with weight 4, then
    // 2, then 1, each time in a different symbol.
    for (int n = 0; n < ALE_SYMBOLS_PER_WORD; ++n) {
        tribits[n] =
            static_cast<uint8_t>(bits[i] * 4 + bits[(i + 1) % 49] * 2 + bits[(i + 2) % 49]);
        i = (i + 3) % 49;
    }
}

namespace {

// The byte enters at the top and shifts left, so entry 1 reaches 0x8000 after seven steps and ends
// as 0x1021.
std::array<uint16_t, 256> make_ale_crc_table() {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i << 8);
        for (int k = 0; k < 8; ++k)
            r = (r & 0x8000) ? static_cast<uint16_t>((r << 1) ^ 0x1021)
                             : static_cast<uint16_t>(r << 1);
        t[i] = r;
    }
    return t;
}

// Mirror image of the ALE table: the byte enters at the bottom and shifts right, so entry 0x80
// ends as 0x8408. The two tables are not interchangeable.
std::array<uint16_t, 256> make_aqc_crc_table() {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; ++k)
            r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0x8408) : static_cast<uint16_t>(r >> 1);
        t[i] = r;
    }
    return t;
}

const std::array<uint16_t, 256>& ale_crc_tab() {
    static const auto t = make_ale_crc_table();
    return t;
}

const std::array<uint16_t, 256>& aqc_crc_tab() {
    static const auto t = make_aqc_crc_table();
    return t;
}

}  // namespace

uint16_t ale_crc_table_entry(int i) { return ale_crc_tab()[i & 0xFF]; }
uint16_t aqc_crc_table_entry(int i) { return aqc_crc_tab()[i & 0xFF]; }

// The CRC's high byte picks the entry: from 0xFFFF, byte 0xFF selects entry 0 and leaves 0xFF00.
uint16_t crc16_ale_update(uint16_t crc, char byte) {
    return static_cast<uint16_t>(
        (crc << 8) ^ ale_crc_tab()[((crc >> 8) ^ static_cast<unsigned char>(byte)) & 0xFF]);
}
uint16_t crc16_ale_finish(uint16_t crc) { return crc ^ 0xFFFF; }

// Here the low byte picks the entry, matching the right shift.
uint16_t crc16_aqc_update(uint16_t crc, char byte) {
    return static_cast<uint16_t>((crc >> 8) ^
                                 aqc_crc_tab()[(crc ^ static_cast<unsigned char>(byte)) & 0xFF]);
}
uint16_t crc16_aqc_finish(uint16_t crc) { return crc; }

}  // namespace tavrel

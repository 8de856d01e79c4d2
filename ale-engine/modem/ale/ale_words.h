// The 24-bit ALE word and everything about it that the ALE / AQC-ALE
// transmitter and receiver share.
//
// Offers:
//  - word layout: preambles (ALE and AQC-ALE names), ale_word() and the
//    character fields, the sixteen preamble names shown in log lines;
//  - the command characters of the orderwire words (one constant per
//    command, so both ends agree, the version request included);
//  - character sets and their checks: the basic 38 set (addresses), the
//    expanded 64 set (AMD text as received), the 94 set, the AQC alphabet
//    with its ordinals and the packing of three characters into 16 bits;
//  - the over-the-air form: Golay halves, interleaving with the stuff bit,
//    the 49 tribits of triple redundancy, the 8-FSK tone table and timing;
//  - the two 16-bit CRCs over words (ALE form and AQC form).
// The Golay code itself is in golay.h.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

namespace tavrel {

// ---- Word layout -----------------------------------------------------------

// Preambles (bits 23-21). AQC-ALE reads 1 as INLINK and 4 as PART2.
enum ale_preamble : int {
    ALE_DATA = 0,
    ALE_THRU = 1,
    ALE_TO = 2,
    ALE_TWAS = 3,
    ALE_FROM = 4,
    ALE_TIS = 5,
    ALE_CMD = 6,
    ALE_REP = 7,
};
constexpr int AQC_INLINK = 1;
constexpr int AQC_PART2 = 4;

// Entries 0-7 the ALE names, 8-15 the AQC-ALE names of the same values.
extern const char* const ale_word_names[16];

constexpr uint32_t ale_word(int preamble, int c1, int c2, int c3) {
    return (static_cast<uint32_t>(preamble & 7) << 21) | (static_cast<uint32_t>(c1 & 0x7F) << 14) |
           (static_cast<uint32_t>(c2 & 0x7F) << 7) | static_cast<uint32_t>(c3 & 0x7F);
}
constexpr int ale_word_preamble(uint32_t w) { return static_cast<int>((w >> 21) & 7); }
constexpr int ale_word_c1(uint32_t w) { return static_cast<int>((w >> 14) & 0x7F); }
constexpr int ale_word_c2(uint32_t w) { return static_cast<int>((w >> 7) & 0x7F); }
constexpr int ale_word_c3(uint32_t w) { return static_cast<int>(w & 0x7F); }

// ---- Orderwire command characters (first character of a CMD word) -----------

constexpr char ALE_CMD_LQA = 'a';
constexpr char ALE_CMD_FREQ = 'f';
constexpr char ALE_CMD_LOCATION = 'l';
constexpr char ALE_CMD_SCHED = 't';  // second: 'w', 'm', 'r'
constexpr char ALE_SCHED_TIMESLOT = 'w';
constexpr char ALE_SCHED_MEETME = 'm';
constexpr char ALE_SCHED_RESP_AND_WAIT = 'r';
constexpr char ALE_CMD_VERSION = 'v';      // second: version or caps
constexpr char ALE_VERSION_REQUEST = 's';  // "v" "s": version request
constexpr char ALE_VERSION_CAPS = 'c';     // "v" "c" "q" / "v" "c" "r"
constexpr char ALE_CAPS_QUERY = 'q';
constexpr char ALE_CAPS_RESPONSE = 'r';
constexpr char AQC_CMD_DTM = 'd';
// CRC word: CMD, bits 20-16 11110, bits 15-0 the CRC.
constexpr uint32_t ALE_CRC_WORD = 0xDE0000;

// ---- Character sets ----------------------------------------------------------

extern const char ALE_BASIC38[];   // "0123456789?@A..Z"
extern const char AQC_ALPHABET[];  // "*0123456789?@A..Z_", ordinal = index
constexpr char ALE_FILL_ADDRESS = '@';
constexpr char ALE_FILL_DATA = 0x7F;  // DEL
constexpr char ALE_FILL_CMD = ' ';
constexpr char ALE_SUB = 0x1A;

bool char_validate38(char c);
bool char_validate64(char c);  // 0x20 to 0x5F
bool char_validate94(char c);  // 0x20 to 0x7E but the grave accent
// 0 when every character belongs to the set (an empty string passes), -1 otherwise.
int string_validate38(const std::string& s);
int string_validate64(const std::string& s);
int string_validate94(const std::string& s);
// In-place substitutions of received text: members stay, DEL becomes a
// space, anything else SUB. The 94 form also keeps CR and LF. Return 0.
int char_validate64_sub(char& c);
int char_validate94_sub(char& c);

// AQC alphabet ordinal 0..39, or -1.
int aqc_char_to_ordinal(char c);
// Three characters packed as o1*1600 + o2*40 + o3 (0..63999); -1 when one
// is outside the AQC alphabet.
int aqc_pack3(char c1, char c2, char c3);
// The three characters of a packed value; each index is taken modulo 40,
// so any value yields three characters of the alphabet.
std::string aqc_unpack3(unsigned int packed);
// An AQC address word: preamble, bit 20 = bit 19, bits 19-4 packed, 3-0 data element.
uint32_t aqc_address_word(int preamble, unsigned int packed, int data_element);

// ---- Over the air --------------------------------------------------------------

constexpr int ALE_SAMPLE_RATE = 8000;
constexpr int ALE_SAMPLES_PER_SYMBOL = 64;  // 8 ms, 125 symbols per second
constexpr int ALE_SYMBOLS_PER_WORD = 49;
constexpr int ALE_SAMPLES_PER_WORD = ALE_SAMPLES_PER_SYMBOL * ALE_SYMBOLS_PER_WORD;  // 3136
constexpr int ALE_WORD_MS = 392;
constexpr int ALE_TONE_AMPLITUDE = 26624;  // 0.8125 of full scale

// Tone of each tribit value (Gray-coded: 750 to 2500 Hz in 250 Hz steps).
constexpr int ale_tone_hz[8] = {750, 1000, 1500, 1250, 2500, 2250, 1750, 2000};

using ale_tone_rows = std::array<std::array<int32_t, ALE_SAMPLES_PER_SYMBOL>, 8>;
// Row s: one symbol of tone s starting at phase zero (whole cycles).
const ale_tone_rows& ale_tone_table();

// The two Golay halves as sent: A codes bits 23-12, B codes bits 11-0
// with its check bits inverted.
void ale_word_halves(uint32_t word, uint32_t& a, uint32_t& b);
// A23, B23, ..., A0, B0, then the stuff bit 0: 49 bits, one per byte.
void ale_interleave(uint32_t word, uint8_t bits[49]);
// The 49 tribits of one word: the interleaved bits read three at a time,
// circularly, so the 147 bits sent are the 49 bits three times over.
void ale_word_to_tribits(uint32_t word, uint8_t tribits[ALE_SYMBOLS_PER_WORD]);

// ---- CRC over words (three bytes per word, bits 23-16 first) ---------------------

// ALE form: CRC-16/GENIBUS (0x1021, init 0xFFFF, final XOR 0xFFFF).
uint16_t ale_crc_table_entry(int i);
uint16_t crc16_ale_update(uint16_t crc, char byte);
uint16_t crc16_ale_finish(uint16_t crc);
// AQC form: CRC-16/KERMIT (0x8408 reflected, init 0, no final XOR).
uint16_t aqc_crc_table_entry(int i);
uint16_t crc16_aqc_update(uint16_t crc, char byte);
uint16_t crc16_aqc_finish(uint16_t crc);
// -1 on an empty queue; otherwise 0 with the CRC in `crc`.
// Feeds each word's bits 23-16, 15-8 and 7-0 into `update`, from `init`.
template <typename Word, typename Update>
uint16_t crc_over_words(const std::deque<Word>& words, uint16_t init, Update update) {
    uint16_t r = init;
    for (Word w : words)
        for (int shift = 16; shift >= 0; shift -= 8)
            r = update(r, static_cast<char>((static_cast<uint64_t>(w) >> shift) & 0xFF));
    return r;
}
template <typename Word>
int encode_ale_crc(const std::deque<Word>& words, unsigned short& crc) {
    if (words.empty()) return -1;
    crc = crc16_ale_finish(crc_over_words(words, 0xFFFF, crc16_ale_update));
    return 0;
}
template <typename Word>
int encode_aqc_crc(const std::deque<Word>& words, unsigned short& crc) {
    if (words.empty()) return -1;
    crc = crc16_aqc_finish(crc_over_words(words, 0, crc16_aqc_update));
    return 0;
}

}  // namespace tavrel

// Extended Golay (24,12) code, shared by the ALE transmitter and receiver.
//
// Offers: golay_encode (12 data bits -> 24-bit codeword, data in the high
// half), golay_decode (corrects up to 3 bit errors in a 24-bit word and
// reports the count, 4 meaning "uncorrectable"), and the two 4096-entry
// tables behind them, built once on first use.
#pragma once

#include <array>
#include <cstdint>

namespace tavrel {

using golay_table = std::array<uint32_t, 4096>;

// Generator polynomial x^11 + x^9 + x^7 + x^6 + x^5 + x + 1.
constexpr uint32_t golay_generator = 0xAE3;

// Indexed by a 12-bit data value: its 12 check bits (bits 11-1 the
// polynomial remainder, bit 0 the overall parity of the whole codeword).
const golay_table& golay_encode_table();

// Indexed by a 12-bit syndrome: bits 11-0 the error pattern of the data
// half, bits 15-12 the number of bit errors in the whole word (4 for the
// syndromes of weight-4 patterns, which cannot be corrected).
const golay_table& golay_decode_table();

// (data << 12) | check bits. Bits of `data` above 11 are ignored.
uint32_t golay_encode(unsigned int data);

// Corrects `received` (24 bits; higher bits are ignored) and returns its
// 12 data bits; *errors receives the number of flipped bits, 0 to 3, or 4
// when the word cannot be corrected and the data is not trustworthy.
unsigned int golay_decode(unsigned long received, unsigned int* errors);

}  // namespace tavrel

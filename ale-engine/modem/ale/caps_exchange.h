// The capabilities exchange of ALE over the air: a query word and a six-word
// response carrying a station's thirteen values. The modem sends and reads
// the words; the link controller decides what this station says of itself.
//
// Words are 24 bits: the word type in bits 21-23 (0 DATA, 6 CMD, 7 REP), the
// payload in bits 0-20.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bus/capabilities.h"
#include "caps.pb.h"

namespace tavrel {

namespace caps_exchange {

constexpr int word_data = 0;
constexpr int word_cmd = 6;
constexpr int word_rep = 7;

// The CMD word "v" "c" "q" that asks a station for its capabilities.
uint32_t query_word();

// The six words of a response: CMD "v" "c" "r", then DATA, REP, DATA, REP,
// DATA carrying the thirteen values. A value wider than its field (or
// negative) is clamped to the field, so it never spills into the next one.
std::array<uint32_t, 6> response_words(const Caps& caps);

// Word i (0 to 4) of the five that follow the response's CMD word, with
// the same clamping; and the fields that such a word carries, read into caps.
// For code that sends or receives the words one at a time.
uint32_t response_word(int i, const Caps& caps);
void read_word(int i, uint32_t word, Caps& caps);

// What a CMD word with the characters "v" "c" and a third one means.
enum class command { not_caps, query, response, unhandled };
command classify(uint32_t word);

// Reads the five words that follow a response's CMD word. Fails when the
// words run out or are not DATA, REP, DATA, REP, DATA in that order: then
// `caps` stays empty and `warning` tells why (already logged).
struct response {
    bool ok = false;
    Caps caps;
    std::string warning;
};
response read_response(const uint32_t* words, size_t count);

}  // namespace caps_exchange

// Number of words after the "v" "c" "r" command word.
constexpr int caps_response_words = 5;

// Preamble of response word i (0 to 4): DATA, REP, DATA, REP, DATA.
constexpr int caps_word_preamble(int i) { return (i % 2) ? 7 : 0; }

// Response word i (0 to 4) of a capability record, preamble included, with
// the same clamping as response_word; and the fields that such a word
// carries, stored into the record.
uint32_t caps_pack_word(int i, const capabilities& c);
void caps_unpack_word(int i, uint32_t word, capabilities& c);

}  // namespace tavrel

// A station's ALE capability record and its over-the-air layout, shared by
// the ALE transmitter (capabilities response), the receiver (which fills one
// from a received response) and the modem (which copies it to and from the
// Caps message).
//
// The response is a CMD word "v" "c" "r" followed by five words, DATA, REP,
// DATA, REP, DATA, holding the thirteen values:
//   1 DATA  scan_rate 20-16, chans_scanned 15-8, max_tune_time 7-0
//   2 REP   turnaround_time 20-17, activity_timeout 16-13, listen_time 12-10,
//           polling 9-5, lp_levels 4-0
//   3 DATA  lp_time 20-15, ale_protos 14-8, alqa 7-0
//   4 REP   orderwire 20-13 (12-0 zero)
//   5 DATA  sched 20-0
#pragma once

#include <cstdint>
#include <string>

#include "caps.pb.h"

namespace tavrel {

struct capabilities {
    std::string address;  // the station described; empty in a decoded record
    int32_t scan_rate = 0;
    int32_t chans_scanned = 0;
    int32_t max_tune_time = 0;
    int32_t turnaround_time = 0;
    int32_t activity_timeout = 0;  // log2 of seconds
    int32_t listen_time = 0;
    int32_t polling = 0;
    int32_t lp_levels = 0;
    int32_t lp_time = 0;
    int32_t ale_protos = 0;
    int32_t alqa = 0;
    int32_t orderwire = 0;  // 0x80 frequency select, 0x40 channel select, 0x20 modem, 0x10 crypto
    int32_t sched = 0;      // 0x2000 meet-me, 0x200 respond and wait
    int64_t timestamp = 0;  // set by the record's owner
};

// Number of words after the "v" "c" "r" command word.
constexpr int caps_response_words = 5;

// Preamble of response word i (0 to 4): DATA, REP, DATA, REP, DATA.
constexpr int caps_word_preamble(int i) { return (i % 2) ? 7 : 0; }

// Response word i (0 to 4), preamble included. A value wider than its field
// (or negative) is clamped to the field. The layout itself lives with the
// capabilities exchange of the bus (bus/caps_exchange.h), shared with the
// link controller.
uint32_t caps_pack_word(int i, const capabilities& c);

// Stores the fields that response word i carries into c.
void caps_unpack_word(int i, uint32_t word, capabilities& c);

// The record as the Caps message and back (address and timestamp are not
// part of Caps and are left alone by from_caps).
Caps to_caps(const capabilities& c);
void from_caps(const Caps& m, capabilities& c);

}  // namespace tavrel

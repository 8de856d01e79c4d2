// A station's ALE capability record, shared by the modem (which fills one
// from a received capabilities response and sends this station's) and the
// database (which keeps remote stations' records). Its over-the-air layout
// lives with the ALE waveform (modem/ale/caps_exchange.h).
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

// The record as the Caps message and back (address and timestamp are not
// part of Caps and are left alone by from_caps).
Caps to_caps(const capabilities& c);
void from_caps(const Caps& m, capabilities& c);

}  // namespace tavrel

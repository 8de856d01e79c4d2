/*
 * Packs a capabilities record into five words, indexed 0 to 4, and unpacks them again. Each word
 * has its preamble from bit 21 up and its values below. Both switches must use the same widths and
 * shifts, or values come back wrong.
 */
#include "capabilities.h"

namespace tavrel {

namespace {
// Masking before the shift keeps an oversized value out of its neighbour's bits: 300 in 8 bits
// becomes 44. A -1 in 5 bits reads back through get() as 31.
constexpr uint32_t field(int32_t v, int width, int shift) {
    return (static_cast<uint32_t>(v) & ((1u << width) - 1)) << shift;
}
constexpr int32_t get(uint32_t w, int width, int shift) {
    return static_cast<int32_t>((w >> shift) & ((1u << width) - 1));
}
}  // namespace

uint32_t caps_pack_word(int i, const capabilities& c) {
    uint32_t w = static_cast<uint32_t>(caps_word_preamble(i)) << 21;
    switch (i) {
        case 0:
            return w | field(c.scan_rate, 5, 16) | field(c.chans_scanned, 8, 8) |
                   field(c.max_tune_time, 8, 0);
        case 1:
            return w | field(c.turnaround_time, 4, 17) | field(c.activity_timeout, 4, 13) |
                   field(c.listen_time, 3, 10) | field(c.polling, 5, 5) | field(c.lp_levels, 5, 0);
        case 2:
            return w | field(c.lp_time, 6, 15) | field(c.ale_protos, 7, 8) | field(c.alqa, 8, 0);
        case 3:
            // Bits 0 to 12 stay zero and are ignored on unpacking.
            return w | field(c.orderwire, 8, 13);
        case 4:
            return w | field(c.sched, 21, 0);
        default:
            return w;
    }
}

// The index alone picks the layout; the preamble in w is not checked. Fields carried by other
// words keep their old values.
void caps_unpack_word(int i, uint32_t w, capabilities& c) {
    switch (i) {
        case 0:
            c.scan_rate = get(w, 5, 16);
            c.chans_scanned = get(w, 8, 8);
            c.max_tune_time = get(w, 8, 0);
            break;
        case 1:
            c.turnaround_time = get(w, 4, 17);
            c.activity_timeout = get(w, 4, 13);
            c.listen_time = get(w, 3, 10);
            c.polling = get(w, 5, 5);
            c.lp_levels = get(w, 5, 0);
            break;
        case 2:
            c.lp_time = get(w, 6, 15);
            c.ale_protos = get(w, 7, 8);
            c.alqa = get(w, 8, 0);
            break;
        case 3:
            c.orderwire = get(w, 8, 13);
            break;
        case 4:
            c.sched = get(w, 21, 0);
            break;
        default:
            break;
    }
}

}  // namespace tavrel

// Gray mapping and symbol forming.
#include "mil_std_188_110a_former.h"

#include "mil_std_188_110a_rates.h"

namespace tavrel {

int mil_std_188_110a_mgd_decode(unsigned rate_index, const uint8_t* bits, unsigned count,
                                uint8_t* out, unsigned* out_count) {
    unsigned group;
    switch (rate_index) {
        case 0:
        case 1:
        case 2:
            group = 3;
            break;
        case 3:
        case 7:
        case 8:
            group = 2;
            break;
        case 4:
        case 5:
        case 6:
            group = 1;
            break;
        default:
            return -1;
    }
    unsigned n = 0;
    for (unsigned i = 0; i + group <= count; i += group, ++n) {
        unsigned g = 0;
        for (unsigned k = 0; k < group; ++k) g = (g << 1) | (bits[i + k] & 1u);
        // The value whose Gray code g is. 75 bps dibits go through the same
        // dibit map before they pick one of the four patterns: 10 is
        // pattern 3 and 11 pattern 2, as any other modem of this waveform
        // sends them.
        if (group == 3)
            g ^= (g >> 1) ^ (g >> 2);
        else if (group == 2)
            g ^= g >> 1;
        out[n] = static_cast<uint8_t>(g);
    }
    *out_count = n;
    return 0;
}

int mil_std_188_110a_former::encode(bool long_interleave, int rate_index,
                                    const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    if (static_cast<unsigned>(rate_index) > 8) return -1;
    switch (rate_index) {
        case 3:
        case 8:
            for (uint8_t v : in) out.push_back(static_cast<uint8_t>(2 * (v & 3)));
            break;
        case 4:
        case 5:
        case 6:
            for (uint8_t v : in) out.push_back(static_cast<uint8_t>(4 * (v & 1)));
            break;
        case 7: {
            const int per_block = mil_std_188_110a::block_symbols(7, long_interleave);
            for (uint8_t v : in) {
                ++dibits;
                const bool block_end =
                    per_block > 0 && dibits % static_cast<unsigned>(per_block) == 0;
                const uint8_t* p = mil_std_188_110a::patterns[(v & 3) + (block_end ? 4 : 0)];
                out.insert(out.end(), p, p + mil_std_188_110a::pattern_length);
            }
            break;
        }
        default:  // tribits are the channel symbols
            for (uint8_t v : in) out.push_back(v & 7);
            break;
    }
    return 0;
}

}  // namespace tavrel

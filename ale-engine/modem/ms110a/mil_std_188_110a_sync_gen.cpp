// The preamble generator.
#include "mil_std_188_110a_sync_gen.h"

#include <algorithm>

#include "bus/log.h"
#include "mil_std_188_110a_rates.h"

namespace tavrel {

namespace {

// Without d1d2 the template stays all zeros, which selects the all-zero pattern 0, so the output
// is the bare scrambling sequence.
void append(bool long_interleave, const uint8_t* d1d2, std::vector<unsigned>& out) {
    using namespace mil_std_188_110a;
    uint8_t tmpl[15] = {};
    if (d1d2) {
        std::copy(preamble_head, preamble_head + 9, tmpl);
        tmpl[9] = d1d2[0];
        tmpl[10] = d1d2[1];
    }
    const int blocks = long_interleave ? 24 : 3;
    out.reserve(out.size() + static_cast<size_t>(blocks) * preamble_block);
    // The count is of blocks still to come, so it ends at 0.
    for (int count = blocks - 1; count >= 0; --count) {
        if (d1d2) {
            // Adding 4 maps the digits to patterns 4 to 7. A count of 23 gives 5, 5, 7 and a count
            // of 2 gives 4, 4, 6.
            tmpl[11] = static_cast<uint8_t>(4 + ((count >> 4) & 3));
            tmpl[12] = static_cast<uint8_t>(4 + ((count >> 2) & 3));
            tmpl[13] = static_cast<uint8_t>(4 + (count & 3));
        }
        // The index k restarts with each pattern and so does the scrambling; symbol 4 with
        // scrambler value 7 gives 11 & 7 = 3.
        for (uint8_t v : tmpl)
            for (int k = 0; k < pattern_length; ++k)
                out.push_back((patterns[v][k] + preamble_scrambler[k]) & 7u);
    }
}

}  // namespace

int mil_std_188_110a_sync_gen::generate(int rate_index, bool long_interleave,
                                        std::vector<unsigned>& out) {
    const mil_std_188_110a::rate_info* r = mil_std_188_110a::rate(rate_index);
    // The index is checked before append runs, so a refusal leaves the output untouched.
    if (!r) {
        TAVREL_LOG(ERROR, "INVALID RATE INDEX MUST BE < 9: " + std::to_string(rate_index));
        return -1;
    }
    const uint8_t d1d2[2] = {r->d1[long_interleave], r->d2[long_interleave]};
    append(long_interleave, d1d2, out);
    return 0;
}

int mil_std_188_110a_sync_gen::generate_sequence(bool long_interleave, std::vector<unsigned>& out) {
    append(long_interleave, nullptr, out);
    return 0;
}

int mil_std_188_110a_sync_gen::modulate(const std::vector<unsigned>& symbols,
                                        std::vector<std::complex<float>>& out) {
    out.reserve(out.size() + symbols.size());
    // The mask keeps the index within the eight points.
    for (unsigned s : symbols) out.push_back(mil_std_188_110a::psk8[s & 7]);
    return 0;
}

}  // namespace tavrel

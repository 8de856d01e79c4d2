// The rate table and the shared symbol tables of the serial-tone modem.
#include "mil_std_188_110a_rates.h"

#include <algorithm>

namespace tavrel {

namespace mil_std_188_110a {

namespace {

// Zero columns mark a missing interleave; interleave() tests for exactly that and returns nullptr.
constexpr interleave_shape none{0, 0, 0, 0};
// 40 rows, loaded with a row step of 9, fetched with a column step of 17.
constexpr interleave_shape std40(int cols) { return {40, cols, 9, 17}; }

// The row order is the rate index. Long shapes hold eight times the bits of short ones. The
// columns follow the bits per symbol, so that blocks of the rates with probes last equally long:
// index 2 short has 2880 / 3 = 960 symbols in 30 frames of 48, index 3 short 720 symbols in 36
// frames of 40, both 1440 channel symbols or 0.6 s.
const rate_info table[rate_count] = {
    // bps, bits/symbol, repeat, data, probe, {short, long}, d1 {s, l}, d2 {s, l}
    {4800, 3, 1, 32, 16, {none, none}, {7, 0}, {6, 0}},
    {2400, 3, 1, 32, 16, {std40(72), std40(576)}, {7, 0}, {7, 0}},
    {2400, 3, 1, 32, 16, {std40(72), std40(576)}, {6, 4}, {4, 4}},
    {1200, 2, 1, 20, 20, {std40(36), std40(288)}, {6, 4}, {5, 5}},
    {600, 1, 1, 20, 20, {std40(18), std40(144)}, {6, 4}, {6, 6}},
    {300, 1, 2, 20, 20, {std40(18), std40(144)}, {6, 4}, {7, 7}},
    {150, 1, 4, 20, 20, {std40(18), std40(144)}, {7, 5}, {4, 4}},
    // 75 bps: 0.6 s and 4.8 s blocks of 45 and 360 dibits, each dibit a
    // 32-symbol pattern, no probes.
    {75, 2, 1, 0, 0, {{10, 9, 7, 7}, {20, 36, 7, 7}}, {7, 5}, {5, 5}},
    {1200, 2, 1, 20, 20, {std40(36), std40(288)}, {2, 1}, {5, 5}},
};

}  // namespace

const rate_info* rate(int index) {
    if (index < 0 || index >= rate_count) return nullptr;
    return &table[index];
}

const interleave_shape* interleave(int index, bool long_interleave) {
    const rate_info* r = rate(index);
    if (!r || r->interleave[long_interleave].cols == 0) return nullptr;
    return &r->interleave[long_interleave];
}

int block_symbols(int index, bool long_interleave) {
    const interleave_shape* il = interleave(index, long_interleave);
    // A non-null shape proves the index is in range, so the table can be read directly.
    return il ? il->bits() / table[index].bits_per_symbol : 0;
}

int probes_per_block(int index, bool long_interleave) {
    const rate_info* r = rate(index);
    // This test also keeps the division below from dividing by zero at 75 bps.
    if (!r || r->data_per_frame == 0) return 0;
    return block_symbols(index, long_interleave) / r->data_per_frame;
}

int viterbi_window(int index, bool long_interleave) {
    const interleave_shape* il = interleave(index, long_interleave);
    if (!il) return 0;
    // Both divisions round up. At index 7 long, 720 bits give a quarter of 180 and a window of
    // 184; at index 7 short, 90 bits give 23, then 24, and the minimum of 64 applies.
    const int quarter = (il->bits() + 3) / 4;
    return std::max(64, (quarter + 7) / 8 * 8);
}

int flush_bits(int index, bool long_interleave) {
    return interleave(index, long_interleave) ? 144 : 0;
}

constexpr float diag = 0.7071f;
const std::complex<float> psk8[8] = {{1, 0},  {diag, diag},   {0, 1},  {-diag, diag},
                                     {-1, 0}, {-diag, -diag}, {0, -1}, {diag, -diag}};

// Both macros must yield pattern_length values: four values eight times here, eight values four
// times below.
#define TAVREL_REPEAT8(a, b, c, d) \
    a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d
#define TAVREL_REPEAT4(a, b, c, d, e, f, g, h) \
    a, b, c, d, e, f, g, h, a, b, c, d, e, f, g, h, a, b, c, d, e, f, g, h, a, b, c, d, e, f, g, h
// Symbols 0 and 4 are opposite 8-PSK points. Any two rows agree in exactly half of their
// positions, so their correlation is zero; this also holds over the first 16 symbols, which the
// probes use.
const uint8_t patterns[8][pattern_length] = {
    {TAVREL_REPEAT8(0, 0, 0, 0)},
    {TAVREL_REPEAT8(0, 4, 0, 4)},
    {TAVREL_REPEAT8(0, 0, 4, 4)},
    {TAVREL_REPEAT8(0, 4, 4, 0)},
    {TAVREL_REPEAT4(0, 0, 0, 0, 4, 4, 4, 4)},
    {TAVREL_REPEAT4(0, 4, 0, 4, 4, 0, 4, 0)},
    {TAVREL_REPEAT4(0, 0, 4, 4, 4, 4, 0, 0)},
    {TAVREL_REPEAT4(0, 4, 4, 0, 4, 0, 0, 4)},
};
#undef TAVREL_REPEAT8
#undef TAVREL_REPEAT4

const uint8_t preamble_scrambler[pattern_length] = {7, 4, 3, 0, 5, 1, 5, 0, 2, 2, 1, 1, 5, 7, 4, 3,
                                                    5, 0, 2, 6, 2, 1, 6, 2, 0, 0, 5, 0, 5, 2, 6, 6};

const uint8_t preamble_head[9] = {0, 1, 3, 0, 1, 3, 1, 2, 0};

}  // namespace mil_std_188_110a

}  // namespace tavrel

// The serial-tone modem's rate table: every per-rate constant, the 8-PSK
// channel-symbol alphabet and the eight 32-symbol channel-symbol patterns,
// defined once for the transmitter, the receiver and their components.
//
// Every component is configured by a rate index and an interleave flag
// (true for the long interleave):
//
//   0 4800 bps   1 2400 bps voice   2 2400 bps   3 1200 bps   4 600 bps
//   5 300 bps    6 150 bps          7 75 bps     8 1200 bps voice
//
// Index 8 is this system's own 1200 bps variant that carries digital voice:
// it is index 3 with its own D1/D2, as index 1 is index 2 with its own.
// Plain data, no state: safe from any thread.
#pragma once

#include <complex>
#include <cstdint>

namespace tavrel {

namespace mil_std_188_110a {

constexpr int rate_count = 9;
// The receiver's "no rate decided".
constexpr int no_rate = 9;

constexpr int symbol_rate = 2400;    // channel symbols per second
constexpr int pattern_length = 32;   // symbols of one channel-symbol pattern
constexpr int preamble_block = 480;  // symbols of one preamble block (15 patterns)

// Geometry of a block interleaver: loaded column by column with the row
// step, fetched along diagonals with the column step.
struct interleave_shape {
    int rows;
    int cols;
    int row_step;  // row increment while loading a column
    int col_step;  // column decrement from one fetched row to the next
    int bits() const { return rows * cols; }
};

struct rate_info {
    int bps;
    // Interleaved bits per data symbol: 3 tribits, 2 dibits, 1 single bits
    // (600, 300, 150 bps), 0 for 4800 bps, which this modem does not code.
    int bits_per_symbol;
    // Times each pair of coded bits is sent: 2 at 300 bps, 4 at 150 bps.
    int repeat;
    // Unknown (data) and known (probe) symbols of a frame; 0 at 75 bps,
    // which sends no probes, and at 4800 bps.
    int data_per_frame;
    int probe_per_frame;
    // [0] short, [1] long; cols 0 where the interleave does not exist.
    interleave_shape interleave[2];
    // [0] short, [1] long: the two channel-symbol values that announce the
    // rate and interleave in the preamble and the block-end probes.
    uint8_t d1[2];
    uint8_t d2[2];
};

// The row of a rate index, or nullptr outside 0 to 8.
const rate_info* rate(int index);

// The interleaver of a rate and interleave length, or nullptr where there is
// none (4800 bps, and indices outside 0 to 8).
const interleave_shape* interleave(int index, bool long_interleave);

// Data symbols of one interleaver block (block bits / bits per symbol), or 0
// where there is no interleaver.
int block_symbols(int index, bool long_interleave);

// Probes in one interleaver block: one per frame, so block symbols divided by
// the frame's data symbols; 0 where the rate has no probes or no interleaver.
int probes_per_block(int index, bool long_interleave);

// The Viterbi window N (decoded bits) of the receiver's windowed decoder:
// a quarter of the interleaver block, rounded up to a whole number of bytes
// and at least 64 bits, so that the windows tile the bit stream exactly.
// 0 where there is no interleaver.
int viterbi_window(int index, bool long_interleave);

// Zero bits the transmitter codes after the end-of-message pattern before it
// fills the last interleaver block with zeros: the waveform's 144, which
// bring the coder back to its zero state and carry a decoder's trace-back
// past the pattern. 0 where there is no interleaver.
int flush_bits(int index, bool long_interleave);

// 8-PSK point of channel symbol s (0 to 7): counter-clockwise from (1, 0) in
// steps of 45 degrees, with 0.7071 for the diagonal components.
extern const std::complex<float> psk8[8];

// Channel-symbol patterns 0 to 7, 32 symbols each (values 0 or 4).
extern const uint8_t patterns[8][pattern_length];

// The 32-value scrambling sequence of the preamble, applied afresh to every
// pattern of the preamble.
extern const uint8_t preamble_scrambler[pattern_length];

// The first nine template values of every preamble block.
extern const uint8_t preamble_head[9];

// The end-of-message pattern, sent leftmost bit first.
constexpr uint8_t eom_bytes[4] = {0x4B, 0x65, 0xA5, 0xB2};

}  // namespace mil_std_188_110a

}  // namespace tavrel

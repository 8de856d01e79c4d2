// The synchronisation preamble of the serial-tone modem, as channel symbols
// and as 8-PSK points.
//
// A preamble is 3 blocks (short interleave) or 24 blocks (long) of 480
// symbols. A block sends 15 template values, each as its 32-symbol pattern:
// 0 1 3 0 1 3 1 2 0, D1, D2, three countdown digits C1 C2 C3 and 0. The
// countdown names the blocks still to come (2 or 23 in the first block, 0 in
// the last) as three two-bit digits, most significant first, each plus 4.
// Every pattern is scrambled afresh with the preamble's 32-value sequence.
//
// No state between calls: any number of threads may each use their own.
#pragma once

#include <complex>
#include <vector>

namespace tavrel {

class mil_std_188_110a_sync_gen {
public:
    // Appends the whole preamble (1440 or 11520 channel symbols) of the rate
    // index (0 to 8) and interleave length. Returns 0, or -1 with a log line
    // and nothing appended for another index.
    int generate(int rate_index, bool long_interleave, std::vector<unsigned>& out);
    // Appends as many symbols as generate would, each only the preamble
    // scrambling value of its position. Returns 0.
    int generate_sequence(bool long_interleave, std::vector<unsigned>& out);
    // Appends the 8-PSK point of every symbol (each 0 to 7). Returns 0.
    int modulate(const std::vector<unsigned>& symbols, std::vector<std::complex<float>>& out);
};

}  // namespace tavrel

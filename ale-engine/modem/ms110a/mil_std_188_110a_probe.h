// Probes of the serial-tone modem: after every frame of unknown (data)
// symbols a frame of known symbols follows. Known symbols are 0 except in
// the last two probes of each interleaver block, which carry the first 16
// symbols of patterns D1 and D2 of the rate (then zeros to the probe's
// length), so a receiver can find the rate and the block boundary.
//
//   2400 bps  32 data + 16 probe symbols
//   1200, 600, 300, 150 bps  20 data + 20 probe symbols
//   75 bps    no probes (refused)
//
// The transmitter inserts probes (insert); the receiver draws them one frame
// at a time (insert_select) and reads the frame layout. One owner, one
// thread; no locks.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrel {

class mil_std_188_110a_probe {
public:
    // Rate index first, interleave flag second. At the start of every data
    // phase; restarts the block's probe count. Returns 0, or -1 with a log
    // line and lengths 0 (insert then adds no probes) at 75 bps, 4800 bps
    // and outside 1 to 8.
    int init(int rate_index, bool long_interleave);

    // Appends a probe: type 0 zeros, 1 the D1 probe, 2 the D2 probe; counts
    // it in the block. Returns 0, or -1 (nothing appended) for another type.
    int gen(unsigned type, std::vector<uint8_t>& out);
    // Appends the next probe of the block: zeros, then D1 and D2 last.
    // Returns 1 after the block's last (D2) probe, 0 otherwise, and 0 with
    // nothing appended when unconfigured.
    int insert_select(std::vector<uint8_t>& out);
    // Copies the data symbols and appends a probe after every whole frame of
    // them; a partial frame at the end goes out without one. Returns 0.
    int insert(const std::vector<uint8_t>& data, std::vector<uint8_t>& out);

    int data_count() const { return data_len; }
    int probe_count() const { return probe_len; }
    int interleaver_cols() const { return cols; }
    int probes_per_block() const { return per_block; }

private:
    int rate_index = 0;
    bool long_interleave = false;
    int data_len = 0;
    int probe_len = 0;
    int per_block = 0;
    int generated = 0;
    int cols = 0;
};

}  // namespace tavrel

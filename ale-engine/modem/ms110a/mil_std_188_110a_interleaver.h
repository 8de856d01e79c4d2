// The block interleaver of the serial-tone modem and its inverse.
//
// A matrix of `rows` rows is loaded column by column, each new value `row
// step` rows below the last (modulo rows), and fetched along diagonals: each
// next value one row down and `column step` columns to the left (modulo the
// columns); after the last row the next pass starts one column right of
// where the last one started. Shapes per rate in mil_std_188_110a_rates.h.
//
// The interleaver (transmitter) loads column-wise and fetches diagonally,
// one coded bit a byte; the deinterleaver (receiver) loads diagonally and
// fetches column-wise, keeping whole soft decisions. Both work a block at a
// time: nothing comes out until a block is complete, and then all of it.
//
// One owner, one thread; no locks. Before a successful init every load,
// fetch and run refuses with -1 and stores nothing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mil_std_188_110a_rates.h"

namespace tavrel {

namespace mil_std_188_110a {

// The matrix and both walks through it, shared by the two directions.
class block_matrix {
public:
    static constexpr int max_rows = 40;
    static constexpr int max_cols = 576;

    // Interleave flag first, rate index second. Discards a block in
    // progress. Returns 0, or -1 (unconfigured) for a rate without one.
    int init(bool long_interleave, int rate_index);

    int columns() const { return shape.cols; }
    int block_size() const { return shape.bits(); }
    // Values loaded into the block in progress.
    int loaded() const { return fill; }

protected:
    bool ready() const { return shape.cols > 0; }
    // The next position in column order; true when it was the block's last.
    bool column_step(int& r, int& c);
    // The next position in diagonal order; true when it was the block's last.
    bool diagonal_step(int& r, int& c);
    void load_done(bool last) { fill = last ? 0 : fill + 1; }

    std::array<std::array<uint8_t, max_cols>, max_rows> m{};
    interleave_shape shape{0, 0, 0, 0};
    int col_row = 0, col_col = 0, col_fill = 0;
    int diag_row = 0, diag_col = 0, pass_start = 0, diag_count = 0;
    int fill = 0;
};

}  // namespace mil_std_188_110a

// Transmit side: coded bits in, interleaved bits out.
class mil_std_188_110a_interleaver : public mil_std_188_110a::block_matrix {
public:
    // Stores bit 0 of the byte; 1 when it completed the block, 0 when not.
    int load(uint8_t bit);
    // Reads the next bit in fetch order; 1 on the block's last bit.
    int fetch(uint8_t& bit);
    // Loads every input bit; each time a block completes, appends the whole
    // block before loading on. Returns 0.
    int run(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);
};

namespace mil_std_188_110a {

// Receive side: soft decisions in, in coded order out.
class deinterleaver : public block_matrix {
public:
    // Stores the byte (a soft decision 0 to 255); 1 when the block is full.
    int load(uint8_t value);
    // Reads the next value in column order; 1 on the block's last value.
    int fetch(uint8_t& value);
    // Loads the low byte of one value; when that completed the block,
    // appends the whole block and returns 1, else 0.
    int run(unsigned value, std::vector<uint8_t>& out);
    // The one-value form on each byte; 1 when at least one block came out.
    int run(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);
};

}  // namespace mil_std_188_110a

}  // namespace tavrel

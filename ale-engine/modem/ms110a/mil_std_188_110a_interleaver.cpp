// The block interleaver and deinterleaver.
#include "mil_std_188_110a_interleaver.h"

namespace tavrel {

namespace mil_std_188_110a {

// Drops a part-filled block by putting both walks back at the corner. A missing or oversized shape
// leaves all-zero dimensions.
int block_matrix::init(bool long_interleave, int rate_index) {
    col_row = col_col = col_fill = 0;
    diag_row = diag_col = pass_start = diag_count = 0;
    fill = 0;
    const interleave_shape* s = interleave(rate_index, long_interleave);
    if (!s || s->rows > max_rows || s->cols > max_cols) {
        shape = {0, 0, 0, 0};
        return -1;
    }
    shape = *s;
    return 0;
}

// Hands out the current cell, then moves row_step rows down, modulo the row count. With 40 rows
// and a step of 9 the rows run 0, 9, 18, 27, 36, 5. After shape.rows steps the row is back at 0 by
// itself, so only the column has to advance.
bool block_matrix::column_step(int& r, int& c) {
    r = col_row;
    c = col_col;
    col_row = (col_row + shape.row_step) % shape.rows;
    if (++col_fill < shape.rows) return false;
    col_fill = 0;
    if (++col_col < shape.cols) return false;
    // The block is finished: both walks start again at the corner.
    col_row = col_col = 0;
    diag_row = diag_col = pass_start = diag_count = 0;
    return true;
}

// Each pass goes down the rows while the column falls back by col_step; the next pass starts at
// row 0, one column further right.
bool block_matrix::diagonal_step(int& r, int& c) {
    r = diag_row;
    c = diag_col;
    if (++diag_count == shape.bits()) {
        diag_row = diag_col = pass_start = diag_count = 0;
        col_row = col_col = col_fill = 0;
        return true;
    }
    if (++diag_row == shape.rows) {
        diag_row = 0;
        diag_col = ++pass_start;
    } else {
        // C++ keeps the sign in %, so the columns are added before the second %: from column 5
        // with step 17 of 36, -12 becomes 24.
        diag_col = ((diag_col - shape.col_step) % shape.cols + shape.cols) % shape.cols;
    }
    return false;
}

// Writes along the diagonal walk, which the transmitter reads by. The step that completes a block
// also rewinds the column walk, so fetch starts at the corner.
int deinterleaver::load(uint8_t value) {
    if (!ready()) return -1;
    int r, c;
    const bool last = diagonal_step(r, c);
    m[r][c] = value;
    load_done(last);
    return last ? 1 : 0;
}

int deinterleaver::fetch(uint8_t& value) {
    if (!ready()) return -1;
    int r, c;
    const bool last = column_step(r, c);
    value = m[r][c];
    return last ? 1 : 0;
}

// Gives 0 while a block is filling and 1 once it has been appended whole.
int deinterleaver::run(unsigned value, std::vector<uint8_t>& out) {
    const int done = load(static_cast<uint8_t>(value & 0xFF));
    if (done != 1) return done;
    out.reserve(out.size() + static_cast<size_t>(block_size()));
    uint8_t v;
    while (true) {
        const int last = fetch(v);
        out.push_back(v);
        if (last) break;
    }
    return 1;
}

// Values short of a block stay in the matrix for the next call.
int deinterleaver::run(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    if (!ready()) return -1;
    int any = 0;
    for (uint8_t v : in)
        if (run(v, out) == 1) any = 1;
    return any;
}

}  // namespace mil_std_188_110a

int mil_std_188_110a_interleaver::load(uint8_t bit) {
    if (!ready()) return -1;
    int r, c;
    const bool last = column_step(r, c);
    m[r][c] = bit & 1;
    load_done(last);
    return last ? 1 : 0;
}

int mil_std_188_110a_interleaver::fetch(uint8_t& bit) {
    if (!ready()) return -1;
    int r, c;
    const bool last = diagonal_step(r, c);
    bit = m[r][c];
    return last ? 1 : 0;
}

// Returns 0 whether or not a block completed; only growth of `out` shows it.
int mil_std_188_110a_interleaver::run(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    if (!ready()) return -1;
    for (uint8_t b : in) {
        if (load(b) != 1) continue;
        out.reserve(out.size() + static_cast<size_t>(block_size()));
        uint8_t v;
        while (true) {
            const int last = fetch(v);
            out.push_back(v);
            if (last) break;
        }
    }
    return 0;
}

}  // namespace tavrel

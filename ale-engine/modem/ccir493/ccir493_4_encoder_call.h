// One transmission being assembled by a builder of ccir493_4_encoder: the
// symbols after the dot pattern and the phasing sequence. Every value is
// checked against the code table as it is added; a call holding a value
// that is not a symbol is refused whole by ccir493_4_encoder::queue.
#pragma once

#include <vector>

#include "ccir493_4_encoder.h"

namespace tavrel {

class ccir493_4_encoder::call {
public:
    explicit call(unsigned int dot_ms) : ms(dot_ms) {}

    void symbol(int s) {
        if (!ccir493_4::is_symbol(s)) valid = false;
        symbols.push_back(s);
    }
    void symbols_of(const std::vector<int>& v) {
        for (int s : v) symbol(s);
    }
    // Time diversity: each DX symbol d[i] is followed by the RX symbol r[i],
    // where r[0] = r[1] = d[0] and r[i] = d[i-2], so every symbol is repeated
    // five words after its first copy (the last two DX symbols have none).
    void interleave(const std::vector<int>& dx) {
        for (size_t i = 0; i < dx.size(); ++i) {
            symbol(dx[i]);
            symbol(i < 2 ? dx[0] : dx[i - 2]);
        }
    }

    unsigned int ms;
    std::vector<int> symbols;
    bool valid = true;  // every value added is a symbol
};

namespace ccir493_4_detail {

// Telephone number as n followed by digit pairs (a last single digit d as
// 10·d). False when the number holds anything but decimal digits.
bool phone_symbols(const char* number, std::vector<int>& out);

// The same, refusing a missing (with null_message), empty or malformed
// number with a message on standard error.
bool phone_ok(const char* number, const char* null_message, std::vector<int>& out);

}  // namespace ccir493_4_detail

}  // namespace tavrel

// The data-phase scrambler.
#include "mil_std_188_110a_scrambler.h"

namespace tavrel {

// A count of 0 makes the next draw through next() reload the register.
void mil_std_188_110a_scrambler::init() {
    reg = initial;
    count = 0;
    restart = true;
}

int mil_std_188_110a_scrambler::lfsr(bool restart_now) {
    if (restart_now) reg = initial;
    for (int i = 0; i < 8; ++i) {
        // The top bit is read before the shift masks it away. From 0xBAD the first shift gives
        // 0x709 and the eighth 0x948, so the first value is 0.
        const bool out = reg & 0x800;
        reg = static_cast<uint16_t>((reg << 1) & 0xFFF);
        if (out) reg ^= feedback;
    }
    return reg & 7;
}

int mil_std_188_110a_scrambler::next() {
    // The period runs on the count, not on the register's state.
    restart = count % period == 0;
    const int v = lfsr(restart);
    ++count;
    return v;
}

int mil_std_188_110a_scrambler::scramble(const std::vector<uint8_t>& in,
                                         std::vector<uint8_t>& out) {
    out.reserve(out.size() + in.size());
    // The count runs on between calls, so splitting the input does not change the output.
    for (uint8_t s : in) out.push_back(static_cast<uint8_t>((s + next()) & 7));
    return 0;
}

int mil_std_188_110a_scrambler::scramble_sym_next(unsigned& value) {
    value = static_cast<unsigned>(next());
    return 0;
}

}  // namespace tavrel

// The data-phase scrambler of the serial-tone modem: one value 0 to 7 per
// channel symbol from a 12-bit shift-register generator (x^12 + x^6 + x^4 +
// x + 1, loaded with 0xBAD, shifted 8 times a value) that restarts every 160
// symbols. The transmitter adds it modulo 8 to every data and probe symbol;
// the receiver draws the same values to undo that and to predict the probes.
// The preamble has its own fixed sequence (mil_std_188_110a_rates.h).
//
// One owner, one thread; no locks.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrel {

class mil_std_188_110a_scrambler {
public:
    static constexpr uint16_t initial = 0x0BAD;
    static constexpr uint16_t feedback = 0x53;
    static constexpr unsigned period = 160;

    mil_std_188_110a_scrambler() = default;

    // Starts the sequence anew: at the start of every data phase.
    void init();
    // Advances the generator by one value (8 shifts) and returns it; with
    // restart the register is first reloaded.
    int lfsr(bool restart);
    // Appends (symbol + next value) mod 8 for every input symbol. Returns 0.
    int scramble(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);
    // Stores the next value. Returns 0.
    int scramble_sym_next(unsigned& value);

private:
    int next();

    uint16_t reg = initial;
    uint32_t count = 0;
    bool restart = true;
};

}  // namespace tavrel

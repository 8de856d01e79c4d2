// Symbol forming of the serial-tone modem: interleaved bits become channel
// symbol values (mil_std_188_110a_mgd_decode), and values become 8-PSK
// channel symbols as the rate requires (mil_std_188_110a_former). The probe
// inserter (mil_std_188_110a_probe.h) then frames them with known symbols.
//
//   2400 bps  tribits through the Gray map: 000 0, 001 1, 010 3, 011 2,
//             100 7, 101 6, 110 4, 111 5; the value is the channel symbol
//   1200 bps  dibits through the Gray map (00 0, 01 1, 10 3, 11 2), then
//             symbol 2 x value: 00 0, 01 2, 10 6, 11 4
//   600, 300, 150 bps  one bit a symbol: 0 is symbol 0, 1 is symbol 4
//   75 bps    dibits through the same Gray map (00 0, 01 1, 10 3, 11 2);
//             value d is sent as the 32 symbols of pattern d, and the last
//             dibit of each interleaver block as pattern d + 4, which marks
//             the block's end
//
// One owner, one thread; no locks.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrel {

// Groups `count` interleaved bits (one a byte, 0 or 1, first bit most
// significant) into symbol values: tribits at rate indices 0 to 2, dibits at
// 3, 7 and 8, single bits at 4 to 6. Writes *out_count values to `out`,
// which must have room for them. Returns 0, or -1 (nothing written, count
// unset) for an index above 8. `count` must be a multiple of the group.
int mil_std_188_110a_mgd_decode(unsigned rate_index, const uint8_t* bits, unsigned count,
                                uint8_t* out, unsigned* out_count);

class mil_std_188_110a_former {
public:
    // Restarts the count of 75 bps dibits: at the start of every data phase.
    void reset() { dibits = 0; }

    // Appends the channel symbols of the values (interleave flag first, rate
    // index second). Returns 0, or -1 for an index above 8 (negative ones
    // too). At 75 bps each value gives 32 symbols; the count of dibits since
    // reset() picks the block-end ones.
    int encode(bool long_interleave, int rate_index, const std::vector<uint8_t>& in,
               std::vector<uint8_t>& out);

private:
    unsigned long dibits = 0;
};

}  // namespace tavrel

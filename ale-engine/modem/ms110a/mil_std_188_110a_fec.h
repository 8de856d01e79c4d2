// Forward error correction of the serial-tone modem: the rate 1/2,
// constraint length 7 convolutional code (generators 133 and 171 octal, the
// first output first) for the transmitter, with four ways of framing a
// byte, and for the receiver a Viterbi decoder (libfec's K=7 rate 1/2) that
// works through a growing stream of soft decisions in overlapping windows.
//
// One owner, one thread; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrel {

class mil_std_188_110a_fec {
public:
    // Framing modes of encode: coder input bits per data byte.
    enum framing : unsigned {
        framed_lsb_first = 0,  // 0 bit, data least significant first, 1 bit
        framed_msb_first = 1,  // 0 bit, data most significant first, 1 bit
        msb_first = 2,         // the eight data bits, most significant first
        lsb_first = 3,         // the eight data bits, least significant first
    };

    mil_std_188_110a_fec();
    ~mil_std_188_110a_fec();
    mil_std_188_110a_fec(const mil_std_188_110a_fec&) = delete;
    mil_std_188_110a_fec& operator=(const mil_std_188_110a_fec&) = delete;

    // Starts a transmission: clears the coder's register and makes a decoder
    // for the rate's window (mil_std_188_110a::viterbi_window). Returns 0, or
    // -1 (with no decoder) for a rate without an interleaver or when libfec
    // cannot make one. The coder works either way.
    int init(int rate_index, bool long_interleave);

    // Appends two coded bits (0 or 1, one a byte) per coder input bit. Mode
    // 3 and every value above it frame as mode 3. The register carries over
    // from call to call. Returns 0.
    int encode(int mode, const uint8_t* data, unsigned count, std::vector<uint8_t>& out);
    // The same for single bits (bit 0 of each byte), most significant first
    // by construction: the flush and tests use it.
    int encode_bits(const uint8_t* bits, unsigned count, std::vector<uint8_t>& out);

    // Decodes every whole window of 2N + 32 soft decisions (0 a certain 0,
    // 255 a certain 1) at the front of `soft`, appends N/8 - 4 bytes a
    // window, and erases the soft decisions each window moved on (2N - 64)
    // but the last 64, which the next window decodes again as its lead-in;
    // the rest waits for the next call. Returns 0, or -1 without a decoder.
    // held_back() says how many soft decisions at the front are lead-in.
    int decode(std::vector<uint8_t>& soft, std::vector<uint8_t>& out);
    // Decodes all of `soft` to its end as the last bits of a transmission:
    // whole windows as decode does, then the rest (shorter than a window)
    // as if the coder went on from its zero state with zero bits, which the
    // flush behind an end pattern makes true. Appends every whole byte and
    // leaves `soft` as it was. Returns 0, or -1 without a decoder.
    int decode_tail(const std::vector<uint8_t>& soft, std::vector<uint8_t>& out);

    int window() const { return n; }
    std::size_t held_back() const { return held; }

private:
    void bit(unsigned b, std::vector<uint8_t>& out);

    unsigned reg = 0;
    void* viterbi = nullptr;
    int n = 0;
    std::vector<uint8_t> trace;
    // Soft decisions of a window's lead-in (32 bits), and how many of them
    // sit at the front of the caller's soft decisions (0 at the start).
    static constexpr std::size_t lead_in = 64;
    std::size_t held = 0;
};

}  // namespace tavrel

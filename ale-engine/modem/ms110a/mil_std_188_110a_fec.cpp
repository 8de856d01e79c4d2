// Convolutional coding and windowed Viterbi decoding.
#include "mil_std_188_110a_fec.h"

// libfec's header declares C functions without saying so.
extern "C" {
#include <fec.h>
}

#include "bus/log.h"
#include "mil_std_188_110a_rates.h"

namespace tavrel {

namespace {

// Generators with the newest bit at bit 0: 133 and 171 octal read with the
// current bit as their most significant tap. libfec's decoder uses the same
// two, in the same order, by default.
constexpr unsigned poly_a = 0x6d;
constexpr unsigned poly_b = 0x4f;

// libfec fills its parity table on first use, unguarded; the receivers'
// threads and the transmitter's must not race to fill it.
void parity_table_once() {
    static const bool filled = [] {
        partab_init();
        return true;
    }();
    (void)filled;
}

}  // namespace

mil_std_188_110a_fec::mil_std_188_110a_fec() { parity_table_once(); }

mil_std_188_110a_fec::~mil_std_188_110a_fec() {
    if (viterbi) delete_viterbi27(viterbi);
}

int mil_std_188_110a_fec::init(int rate_index, bool long_interleave) {
    reg = 0;
    held = 0;
    if (viterbi) delete_viterbi27(viterbi);
    viterbi = nullptr;
    n = mil_std_188_110a::viterbi_window(rate_index, long_interleave);
    if (n == 0) return -1;
    viterbi = create_viterbi27(2 * n + 32);
    if (!viterbi) {
        TAVREL_LOG(ERROR, "create_viterbi27 failed");
        n = 0;
        return -1;
    }
    trace.assign(static_cast<size_t>(n / 8) + lead_in / 16 + 3, 0);
    held = 0;
    return 0;
}

void mil_std_188_110a_fec::bit(unsigned b, std::vector<uint8_t>& out) {
    reg = ((reg << 1) | (b & 1)) & 0x7F;
    out.push_back(static_cast<uint8_t>(parity(static_cast<int>(reg & poly_a))));
    out.push_back(static_cast<uint8_t>(parity(static_cast<int>(reg & poly_b))));
}

int mil_std_188_110a_fec::encode(int mode, const uint8_t* data, unsigned count,
                                 std::vector<uint8_t>& out) {
    const unsigned m = static_cast<unsigned>(mode);
    const bool framed = m == framed_lsb_first || m == framed_msb_first;
    const bool msb = m == framed_msb_first || m == msb_first;
    out.reserve(out.size() + count * (framed ? 20u : 16u));
    for (unsigned i = 0; i < count; ++i) {
        if (framed) bit(0, out);
        for (int k = 0; k < 8; ++k) bit(data[i] >> (msb ? 7 - k : k), out);
        if (framed) bit(1, out);
    }
    return 0;
}

int mil_std_188_110a_fec::encode_bits(const uint8_t* bits, unsigned count,
                                      std::vector<uint8_t>& out) {
    for (unsigned i = 0; i < count; ++i) bit(bits[i], out);
    return 0;
}

int mil_std_188_110a_fec::decode(std::vector<uint8_t>& soft, std::vector<uint8_t>& out) {
    if (!viterbi) return -1;
    const size_t need = 2 * static_cast<size_t>(n) + 32;
    const size_t step = 2 * static_cast<size_t>(n) - 64;
    const size_t keep = static_cast<size_t>(n) / 8 - 4;
    size_t at = 0;
    while (soft.size() - at - held >= need) {
        // Every window but a transmission's first starts 32 bits early, on
        // bits the window before gave out, so that its first bits are
        // decoded with those before them; it traces back N bits from state
        // 0 and only its N - 32 bits after the lead-in are trusted.
        const unsigned pre = static_cast<unsigned>(held / 2);
        init_viterbi27(viterbi, 0);
        update_viterbi27_blk(viterbi, soft.data() + at, static_cast<int>(pre) + n + 16);
        chainback_viterbi27(viterbi, trace.data(), pre + static_cast<unsigned>(n), 0);
        out.insert(out.end(), trace.begin() + pre / 8,
                   trace.begin() + pre / 8 + static_cast<long>(keep));
        at += held + step - lead_in;
        held = lead_in;
    }
    soft.erase(soft.begin(), soft.begin() + static_cast<long>(at));
    return 0;
}

int mil_std_188_110a_fec::decode_tail(const std::vector<uint8_t>& soft, std::vector<uint8_t>& out) {
    if (!viterbi) return -1;
    const size_t was = held;
    std::vector<uint8_t> rest = soft;
    decode(rest, out);
    const unsigned pre = static_cast<unsigned>(held / 2);
    held = was;
    const unsigned bits = static_cast<unsigned>(rest.size() / 2);
    const unsigned whole = bits > pre ? (bits - pre) / 8 * 8 : 0;
    if (whole == 0) return 0;
    // The trace-back begins 6 bits past the last bit it gives out: zero
    // bits from the zero state (coded as certain zeros) take it there.
    rest.resize(2 * static_cast<size_t>(bits), 128);
    rest.resize(rest.size() + 12, 0);
    init_viterbi27(viterbi, 0);
    update_viterbi27_blk(viterbi, rest.data(), static_cast<int>(bits) + 6);
    chainback_viterbi27(viterbi, trace.data(), pre + whole, 0);
    out.insert(out.end(), trace.begin() + pre / 8, trace.begin() + (pre + whole) / 8);
    return 0;
}

}  // namespace tavrel

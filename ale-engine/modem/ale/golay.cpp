// Tables of the extended Golay (24,12) code, generated once from the
// generator polynomial so that no magic table needs reviewing.
#include "golay.h"

#include <bitset>

namespace tavrel {

namespace {

int popcount(uint32_t v) { return static_cast<int>(std::bitset<32>(v).count()); }

golay_table make_encode_table() {
    golay_table t{};
    for (uint32_t m = 0; m < 4096; ++m) {
        // Remainder of m(x) * x^11 divided by g(x): long division over GF(2).
        uint32_t r = m << 11;
        for (int bit = 22; bit >= 11; --bit)
            if (r & (1u << bit)) r ^= golay_generator << (bit - 11);
        uint32_t check = (r & 0x7FF) << 1;
        if (popcount((m << 12) | check) & 1) check |= 1;
        t[m] = check;
    }
    return t;
}

golay_table make_decode_table() {
    const golay_table& enc = golay_encode_table();
    golay_table t{};
    std::bitset<4096> set;
    auto syndrome = [&](uint32_t e) { return (e & 0xFFF) ^ enc[e >> 12]; };
    auto put = [&](uint32_t e, uint32_t weight) {
        uint32_t s = syndrome(e);
        if (set[s]) return;
        set[s] = true;
        t[s] = (weight << 12) | (e >> 12);
    };
    // Weight 0 to 3: every pattern has a syndrome of its own.
    put(0, 0);
    for (int a = 0; a < 24; ++a) {
        put(1u << a, 1);
        for (int b = a + 1; b < 24; ++b) {
            put((1u << a) | (1u << b), 2);
            for (int c = b + 1; c < 24; ++c) put((1u << a) | (1u << b) | (1u << c), 3);
        }
    }
    // The remaining syndromes each belong to six weight-4 patterns; keep the
    // numerically smallest one so that the table is fixed.
    golay_table best{};
    best.fill(0xFFFFFFFF);
    for (int a = 0; a < 24; ++a)
        for (int b = a + 1; b < 24; ++b)
            for (int c = b + 1; c < 24; ++c)
                for (int d = c + 1; d < 24; ++d) {
                    uint32_t e = (1u << a) | (1u << b) | (1u << c) | (1u << d);
                    uint32_t s = syndrome(e);
                    if (!set[s] && e < best[s]) best[s] = e;
                }
    for (uint32_t s = 0; s < 4096; ++s)
        if (!set[s]) t[s] = (4u << 12) | (best[s] >> 12);
    return t;
}

}  // namespace

const golay_table& golay_encode_table() {
    static const golay_table t = make_encode_table();
    return t;
}

const golay_table& golay_decode_table() {
    static const golay_table t = make_decode_table();
    return t;
}

uint32_t golay_encode(unsigned int data) {
    data &= 0xFFF;
    return (data << 12) | golay_encode_table()[data];
}

unsigned int golay_decode(unsigned long received, unsigned int* errors) {
    received &= 0xFFFFFF;
    unsigned int data = static_cast<unsigned int>(received >> 12);
    unsigned int s = static_cast<unsigned int>(received & 0xFFF) ^ golay_encode_table()[data];
    uint32_t e = golay_decode_table()[s];
    if (errors) *errors = (e >> 12) & 0xF;
    return data ^ (e & 0xFFF);
}

}  // namespace tavrel

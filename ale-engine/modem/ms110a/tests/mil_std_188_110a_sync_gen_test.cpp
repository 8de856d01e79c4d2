// The preamble: its size, its template with D1/D2 and the countdown, the
// scrambling sequence alone, and the 8-PSK points.
#include "modem/ms110a/mil_std_188_110a_sync_gen.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bus/mailboxes.h"
#include "modem/ms110a/mil_std_188_110a_rates.h"

namespace tavrel {

namespace {

using mil_std_188_110a::patterns;
using mil_std_188_110a::preamble_scrambler;

// The template value sent as pattern `j` of block `b`, read back by
// unscrambling and matching the 32 symbols against the eight patterns.
int value_at(const std::vector<unsigned>& pre, int block, int j) {
    // A block is 15 patterns of 32 symbols, so pattern 2 of block 1 starts at 480 + 64 = 544.
    // Adding 8 before subtracting keeps the difference from going below zero: symbol 1 under
    // scrambler value 3 gives 6.
    for (int v = 0; v < 8; ++v) {
        bool same = true;
        for (int k = 0; k < 32 && same; ++k)
            same =
                ((pre[static_cast<size_t>(block * 480 + j * 32 + k)] + 8 - preamble_scrambler[k]) &
                 7) == patterns[v][k];
        if (same) return v;
    }
    // No expected value is negative, so a stretch that matches no pattern fails the caller's
    // comparison.
    return -1;
}

TEST(Ms110aSyncGen, TemplateAndCountdown) {
    struct {
        int rate;
        bool long_il;
        int d1, d2;
    } cases[] = {{3, false, 6, 5}, {3, true, 4, 5},  {8, false, 2, 5},
                 {8, true, 1, 5},  {7, false, 7, 5}, {0, false, 7, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + (c.long_il ? " long" : " short"));
        mil_std_188_110a_sync_gen g;
        // A marker already in the vector shows whether generate appends. It is removed again below
        // because value_at counts from the first preamble symbol.
        std::vector<unsigned> pre{99};
        ASSERT_EQ(g.generate(c.rate, c.long_il, pre), 0);
        ASSERT_EQ(pre.front(), 99u);  // appended, not cleared
        pre.erase(pre.begin());
        const int blocks = c.long_il ? 24 : 3;
        ASSERT_EQ(pre.size(), static_cast<size_t>(blocks) * 480);
        for (int b = 0; b < blocks; ++b) {
            // The countdown runs to 0 in the last block and is sent as three base-4 digits, high
            // first, each raised by 4 into patterns 4 to 7. The first long block has 23, sent as
            // 5, 5, 7; the first short one has 2, sent as 4, 4, 6.
            const int count = blocks - 1 - b;
            const int want[15] = {0,
                                  1,
                                  3,
                                  0,
                                  1,
                                  3,
                                  1,
                                  2,
                                  0,
                                  c.d1,
                                  c.d2,
                                  4 + (count >> 4),
                                  4 + ((count >> 2) & 3),
                                  4 + (count & 3),
                                  0};
            for (int j = 0; j < 15; ++j) ASSERT_EQ(value_at(pre, b, j), want[j]) << b << " " << j;
        }
    }
}

TEST(Ms110aSyncGen, VoiceRateDiffersOnlyInD1AndD2) {
    mil_std_188_110a_sync_gen g;
    std::vector<unsigned> a, b;
    g.generate(3, false, a);
    g.generate(8, false, b);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const size_t k = i % 480;
        // D1 and D2 are patterns 9 and 10 of each block: symbols 288 to 351.
        if (k < 288 || k >= 352) {
            EXPECT_EQ(a[i], b[i]) << i;
        }
    }
    // The loop skips the D1 and D2 symbols, so this is what proves a difference there. It comes
    // from D1 alone, 6 against 2, as D2 is 5 at both rates.
    EXPECT_NE(a, b);
}

TEST(Ms110aSyncGen, SequenceAloneAndPoints) {
    mil_std_188_110a_sync_gen g;
    for (bool long_il : {false, true}) {
        std::vector<unsigned> seq;
        g.generate_sequence(long_il, seq);
        ASSERT_EQ(seq.size(), long_il ? 11520u : 1440u);
        // With no template added, the 32-symbol scrambling sequence simply repeats.
        for (size_t i = 0; i < seq.size(); ++i) ASSERT_EQ(seq[i], preamble_scrambler[i % 32]);
        std::vector<std::complex<float>> pts;
        g.modulate(seq, pts);
        ASSERT_EQ(pts.size(), seq.size());
        for (size_t i = 0; i < seq.size(); ++i) {
            EXPECT_NEAR(std::abs(pts[i]), 1.0f, 1e-4f);
            // Turning each point back by its symbol's angle should leave zero. Comparing angles
            // directly would trip on the wrap: symbol 6 lies at 270 degrees, which arg reports as
            // -90.
            EXPECT_NEAR(std::arg(pts[i] * std::polar(1.0f, -static_cast<float>(M_PI) / 4 * seq[i])),
                        0.0f, 1e-4f);
        }
    }
    std::vector<std::complex<float>> none;
    g.modulate({}, none);
    EXPECT_TRUE(none.empty());
}

TEST(Ms110aSyncGen, RefusesIndicesOutsideTheTable) {
    mil_std_188_110a_sync_gen g;
    std::vector<unsigned> out;
    EXPECT_EQ(g.generate(9, false, out), -1);
    EXPECT_EQ(g.generate(-1, true, out), -1);
    EXPECT_TRUE(out.empty());
    // A refusal leaves the generator usable: a valid rate succeeds straight after.
    EXPECT_EQ(g.generate(1, false, out), 0);
    mailbox::log().drain();
}

}  // namespace

}  // namespace tavrel

// The data scrambler: its sequence, its period and the two ways of drawing.
#include "modem/ms110a/mil_std_188_110a_scrambler.h"

#include <gtest/gtest.h>

namespace tavrel {

namespace {

std::vector<uint8_t> values(mil_std_188_110a_scrambler& s, size_t n) {
    std::vector<uint8_t> out;
    s.scramble(std::vector<uint8_t>(n, 0), out);
    return out;
}

TEST(Ms110aScrambler, SequenceStartsAsTheWaveformDefines) {
    mil_std_188_110a_scrambler s;
    s.init();
    EXPECT_EQ(values(s, 16),
              (std::vector<uint8_t>{0, 2, 4, 3, 3, 6, 4, 5, 7, 6, 7, 0, 5, 5, 4, 3}));
}

TEST(Ms110aScrambler, RestartsEvery160SymbolsAndOnInit) {
    mil_std_188_110a_scrambler s;
    const auto first = values(s, 160);
    const auto next = values(s, 480);
    for (size_t i = 0; i < next.size(); ++i) ASSERT_EQ(next[i], first[i % 160]) << i;
    // The generator itself does not repeat within 160 values: the restart
    // is made on the count.
    mil_std_188_110a_scrambler free_running;
    int v161 = 0;
    for (int i = 0; i < 161; ++i) v161 = free_running.lfsr(i == 0);
    EXPECT_NE(v161, first[0]);
    values(s, 7);
    s.init();
    EXPECT_EQ(values(s, 160), first);
}

TEST(Ms110aScrambler, AddsModuloEightAndMixesWithSingleDraws) {
    mil_std_188_110a_scrambler a, b;
    const auto ref = values(a, 170);
    std::vector<uint8_t> in(100, 5), out;
    b.scramble(in, out);
    for (int i = 100; i < 170; ++i) {
        unsigned v;
        b.scramble_sym_next(v);
        out.push_back(static_cast<uint8_t>(v));
    }
    b.scramble({}, out);  // an empty input draws nothing
    ASSERT_EQ(out.size(), 170u);
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ(out[i], (ref[i] + 5) & 7) << i;
    for (size_t i = 100; i < 170; ++i) EXPECT_EQ(out[i], ref[i]) << i;
}

}  // namespace

}  // namespace tavrel

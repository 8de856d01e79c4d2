// The block interleaver and deinterleaver: where each bit goes, whole
// blocks only, and the round trip.
#include "modem/ms110a/mil_std_188_110a_interleaver.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tavrel {

namespace {

// Which input position each output position holds: the interleaver run on
// the input positions themselves, a bit of the position at a time.
std::vector<int> positions(int rate_index, bool long_il, size_t n) {
    std::vector<int> pos(n, 0);
    for (int b = 0; (1 << b) < static_cast<int>(n); ++b) {
        mil_std_188_110a_interleaver il;
        EXPECT_EQ(il.init(long_il, rate_index), 0);
        std::vector<uint8_t> in(n), out;
        for (size_t i = 0; i < n; ++i) in[i] = static_cast<uint8_t>((i >> b) & 1);
        il.run(in, out);
        EXPECT_EQ(out.size(), n);
        for (size_t i = 0; i < n && i < out.size(); ++i) pos[i] |= out[i] << b;
    }
    return pos;
}

TEST(Ms110aInterleaver, PositionVectors) {
    struct {
        int rate;
        bool long_il;
        size_t at;
        std::vector<int> inputs;
    } cases[] = {
        // 1200 bps short (40 x 36): rows 9 apart in a column, 17 columns back
        // from one row to the next.
        {3, false, 0, {0, 769, 98, 867, 196, 925, 254, 1023}},
        {3, false, 40, {40, 809, 138, 907}},
        {3, true, 0, {0, 10849, 10178, 9507, 8836, 8125}},
        // 75 bps short (10 x 9): rows 7 apart, 7 columns back.
        {7, false, 0, {0, 23, 46, 69, 82, 15, 38, 51}},
    };
    for (const auto& c : cases) {
        const auto* shape = mil_std_188_110a::interleave(c.rate, c.long_il);
        ASSERT_NE(shape, nullptr);
        const auto pos = positions(c.rate, c.long_il, static_cast<size_t>(shape->bits()));
        for (size_t i = 0; i < c.inputs.size(); ++i)
            EXPECT_EQ(pos[c.at + i], c.inputs[i]) << "rate " << c.rate << " output " << c.at + i;
        // A permutation: every input once.
        auto sorted = pos;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> all(sorted.size());
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(sorted, all);
    }
}

TEST(Ms110aInterleaver, WholeBlocksOnlyAndEachOnItsOwn) {
    mil_std_188_110a_interleaver il;
    ASSERT_EQ(il.init(false, 3), 0);
    std::vector<uint8_t> in(1439, 1), out;
    il.run(in, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(il.loaded(), 1439);
    il.run({1, 0, 0}, out);  // completes the first block, starts the second
    EXPECT_EQ(out.size(), 1440u);
    EXPECT_EQ(il.loaded(), 2);
    // The second block is the same permutation of its own bits.
    std::vector<uint8_t> second(1438, 0), out2;
    second[100] = 1;
    il.run(second, out2);
    mil_std_188_110a_interleaver fresh;
    fresh.init(false, 3);
    std::vector<uint8_t> ref_in(1440, 0), ref;
    ref_in[102] = 1;
    fresh.run(ref_in, ref);
    EXPECT_EQ(out2, ref);
    // init discards a partial block.
    il.run({1, 1, 1}, out2);
    il.init(false, 3);
    EXPECT_EQ(il.loaded(), 0);
}

TEST(Ms110aInterleaver, DeinterleaverUndoesItAtEveryRate) {
    for (int rate : {1, 2, 3, 4, 5, 6, 7, 8}) {
        for (bool long_il : {false, true}) {
            mil_std_188_110a_interleaver il;
            mil_std_188_110a::deinterleaver di;
            ASSERT_EQ(il.init(long_il, rate), 0);
            ASSERT_EQ(di.init(long_il, rate), 0);
            const size_t n = static_cast<size_t>(il.block_size()) * 2;
            std::vector<uint8_t> bits(n), out, back;
            for (size_t i = 0; i < n; ++i) bits[i] = static_cast<uint8_t>((i * 7 + i / 5) % 3 == 0);
            il.run(bits, out);
            std::vector<uint8_t> soft(out.size());
            for (size_t i = 0; i < out.size(); ++i) soft[i] = out[i] ? 200 : 3;  // whole bytes kept
            EXPECT_EQ(di.run(std::vector<uint8_t>(soft.begin(), soft.end() - 1), back), 1);
            EXPECT_EQ(di.run(soft.back(), back), 1);
            ASSERT_EQ(back.size(), n) << rate;
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(back[i], bits[i] ? 200 : 3) << rate << " " << i;
            EXPECT_EQ(di.run(std::vector<uint8_t>(10, 1), back), 0);  // no block: nothing
            EXPECT_EQ(back.size(), n);
        }
    }
}

TEST(Ms110aInterleaver, StoresBitZeroOnlyOnTransmit) {
    mil_std_188_110a_interleaver il;
    il.init(false, 7);
    std::vector<uint8_t> in(90, 2), out;
    in[0] = 3;
    il.run(in, out);
    ASSERT_EQ(out.size(), 90u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 89);
}

TEST(Ms110aInterleaver, RefusesRatesWithoutABlockAndStoresNothing) {
    for (int rate : {0, 9, -1}) {
        mil_std_188_110a_interleaver il;
        mil_std_188_110a::deinterleaver di;
        EXPECT_EQ(il.init(false, rate), -1);
        EXPECT_EQ(di.init(true, rate), -1);
        EXPECT_EQ(il.block_size(), 0);
        std::vector<uint8_t> out;
        EXPECT_EQ(il.run(std::vector<uint8_t>(5000, 1), out), -1);
        EXPECT_EQ(di.run(7u, out), -1);
        uint8_t v;
        EXPECT_EQ(il.fetch(v), -1);
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace

}  // namespace tavrel

// Symbol forming and probes: the Gray maps, the 75 bps patterns with their
// block-end marker, and where the probes and their D1/D2 patterns fall.
#include "modem/ms110a/mil_std_188_110a_former.h"

#include <gtest/gtest.h>

#include "bus/mailboxes.h"
#include "modem/ms110a/mil_std_188_110a_probe.h"
#include "modem/ms110a/mil_std_188_110a_rates.h"

namespace tavrel {

namespace {

// Runs the demapper over one vector of bits, one bit a byte. The fill of 0xEE and the count of
// 12345 are set beforehand so that a byte or count the call leaves unwritten shows up in the
// comparison. A refused call gives an empty vector; its return code reaches the caller through
// `rc`.
std::vector<uint8_t> map(unsigned rate, std::vector<uint8_t> bits, int* rc = nullptr) {
    std::vector<uint8_t> out(bits.size(), 0xEE);
    unsigned n = 12345;
    const int r = mil_std_188_110a_mgd_decode(rate, bits.data(), static_cast<unsigned>(bits.size()),
                                              out.data(), &n);
    if (rc) *rc = r;
    out.resize(r == 0 ? n : 0);
    return out;
}

TEST(Ms110aFormer, GrayMapsAndSymbols) {
    // Gray order: 00, 01, 11, 10 become 0, 1, 2, 3, so neighbouring values, 3 and 0 included,
    // differ in one bit.
    EXPECT_EQ(map(3, {0, 0, 0, 1, 1, 0, 1, 1}), (std::vector<uint8_t>{0, 1, 3, 2}));
    mil_std_188_110a_former f;
    std::vector<uint8_t> sym;
    // Two-bit values are spread over the eight phases by doubling: 3 becomes symbol 6, a quarter
    // turn from its neighbours 4 and 0.
    f.encode(false, 3, {0, 1, 3, 2}, sym);
    EXPECT_EQ(sym, (std::vector<uint8_t>{0, 2, 6, 4}));
    // Tribits: 000 0, 001 1, 010 3, 011 2, 100 7, 101 6, 110 4, 111 5.
    EXPECT_EQ(map(2, {0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1}),
              (std::vector<uint8_t>{0, 1, 3, 2, 7, 6, 4, 5}));
    // One bit a symbol at 600 to 150 bps: 0 and 4.
    EXPECT_EQ(map(5, {1, 0, 1}), (std::vector<uint8_t>{1, 0, 1}));
    // encode appends to its output, so the earlier symbols have to go first.
    sym.clear();
    f.encode(false, 6, {1, 0, 1}, sym);
    EXPECT_EQ(sym, (std::vector<uint8_t>{4, 0, 4}));
    int rc = 0;
    map(9, {1, 1}, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(f.encode(false, -1, {1}, sym), -1);
    EXPECT_EQ(f.encode(false, 9, {1}, sym), -1);
}

// At 75 bps each dibit is a whole pattern, and the last dibit of every
// interleaver block (45 short, 360 long) uses the pattern set 4 to 7.
TEST(Ms110aFormer, SeventyFiveBpsMarksEachBlockEnd) {
    for (bool long_il : {false, true}) {
        const size_t per_block = long_il ? 360 : 45;
        EXPECT_EQ(map(7, {0, 0, 0, 1, 1, 0, 1, 1}), (std::vector<uint8_t>{0, 1, 3, 2}));
        mil_std_188_110a_former f;
        f.reset();
        std::vector<uint8_t> values(3 * per_block), sym;
        // A short block's 45 dibits are one more than a multiple of four, so the three block ends
        // carry 0, 1 and 2 and should use patterns 4, 5 and 6. In the long case each end carries
        // 3, hence pattern 7.
        for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i % 4);
        // In pieces, as blocks come out of the interleaver.
        f.encode(long_il, 7, std::vector<uint8_t>(values.begin(), values.begin() + 7), sym);
        // The position in the block has to survive between calls: the first short block ends at
        // the 38th dibit of this second piece, not the 45th.
        f.encode(long_il, 7, std::vector<uint8_t>(values.begin() + 7, values.end()), sym);
        ASSERT_EQ(sym.size(), values.size() * 32);
        for (size_t i = 0; i < values.size(); ++i) {
            const int want = values[i] + ((i + 1) % per_block == 0 ? 4 : 0);
            ASSERT_TRUE(std::equal(sym.begin() + static_cast<long>(32 * i),
                                   sym.begin() + static_cast<long>(32 * i + 32),
                                   mil_std_188_110a::patterns[want]))
                << "dibit " << i << (long_il ? " long" : " short");
        }
        // A new data phase counts afresh.
        f.reset();
        sym.clear();
        // One whole block of ones: the last dibit is sent as pattern 1 + 4 = 5, the one before it
        // still as plain 1.
        f.encode(long_il, 7, std::vector<uint8_t>(per_block, 1), sym);
        EXPECT_TRUE(std::equal(sym.end() - 32, sym.end(), mil_std_188_110a::patterns[5]));
        EXPECT_TRUE(std::equal(sym.end() - 64, sym.end() - 32, mil_std_188_110a::patterns[1]));
    }
}

// The expected probe of `n` symbols: the first 16 symbols of the pattern, then zeros. A 16-symbol
// probe is filled exactly; a 20-symbol one ends in four zeros.
std::vector<uint8_t> row(int pattern, size_t n) {
    std::vector<uint8_t> v(n, 0);
    for (size_t k = 0; k < n && k < 16; ++k) v[k] = mil_std_188_110a::patterns[pattern][k];
    return v;
}

// Probes per block follow from the block size: at rate 3 short, 40 x 36 = 1440 bits go out in
// frames of 20 dibits, or 40 bits, which makes 36 probes.
TEST(Ms110aProbe, BlockSequenceEndsWithD1AndD2) {
    struct {
        int rate;
        bool long_il;
        int data, probe, cols, per_block, d1, d2;
    } cases[] = {
        {3, false, 20, 20, 36, 36, 6, 5}, {3, true, 20, 20, 288, 288, 4, 5},
        {8, false, 20, 20, 36, 36, 2, 5}, {8, true, 20, 20, 288, 288, 1, 5},
        {2, false, 32, 16, 72, 30, 6, 4}, {1, true, 32, 16, 576, 240, 0, 0},
        {4, false, 20, 20, 18, 36, 6, 6}, {6, true, 20, 20, 144, 288, 5, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + (c.long_il ? " long" : " short"));
        mil_std_188_110a_probe p;
        ASSERT_EQ(p.init(c.rate, c.long_il), 0);
        EXPECT_EQ(p.data_count(), c.data);
        EXPECT_EQ(p.probe_count(), c.probe);
        EXPECT_EQ(p.interleaver_cols(), c.cols);
        EXPECT_EQ(p.probes_per_block(), c.per_block);
        const auto zeros = std::vector<uint8_t>(static_cast<size_t>(c.probe), 0);
        // The second pass has no init in between, so the probe count must wrap by itself at the
        // block end.
        for (int block = 0; block < 2; ++block) {
            for (int i = 0; i < c.per_block; ++i) {
                std::vector<uint8_t> out;
                const int rc = p.insert_select(out);
                // The return value is 1 just for the block's last probe, the one that carries D2;
                // D1 is in the probe before it.
                EXPECT_EQ(rc, i == c.per_block - 1 ? 1 : 0) << i;
                const auto want = i == c.per_block - 2   ? row(c.d1, zeros.size())
                                  : i == c.per_block - 1 ? row(c.d2, zeros.size())
                                                         : zeros;
                ASSERT_EQ(out, want) << "probe " << i;
            }
        }
    }
    // As the waveform writes them at 1200 bps short.
    EXPECT_EQ(row(6, 20),
              (std::vector<uint8_t>{0, 0, 4, 4, 4, 4, 0, 0, 0, 0, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0}));
    // row() takes its symbols from the patterns table, so only symbols written out in full can
    // show a wrong entry there.
    EXPECT_EQ(row(5, 20),
              (std::vector<uint8_t>{0, 4, 0, 4, 4, 0, 4, 0, 0, 4, 0, 4, 4, 0, 4, 0, 0, 0, 0, 0}));
}

TEST(Ms110aProbe, InsertFramesWholeFramesOnly) {
    mil_std_188_110a_probe p;
    p.init(3, false);
    std::vector<uint8_t> data(40, 1), out;
    p.insert(data, out);
    ASSERT_EQ(out.size(), 80u);
    // Data is all ones and these are the first two probes of a block of 36, still zeros, so the
    // value alone tells data from probe.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], (i / 20) % 2 == 0 ? 1 : 0) << i;
    out.clear();
    // 20 data, 20 probe, then the 5 left over: a part frame is passed on with no probe after it.
    p.insert(std::vector<uint8_t>(25, 1), out);
    EXPECT_EQ(out.size(), 45u);
    EXPECT_EQ(std::count(out.begin(), out.end(), 1), 25);
}

TEST(Ms110aProbe, RefusedRatesLeaveNoProbes) {
    // Rate 7 is a valid rate, 75 bps, but is refused here like the indices outside the table.
    // After a refusal insert still works, as a plain copy of the data.
    for (int rate : {7, 0, 9, -3}) {
        mil_std_188_110a_probe p;
        EXPECT_EQ(p.init(rate, false), -1);
        EXPECT_EQ(p.probe_count(), 0);
        std::vector<uint8_t> out;
        EXPECT_EQ(p.insert_select(out), 0);
        p.insert(std::vector<uint8_t>(50, 3), out);
        EXPECT_EQ(out, std::vector<uint8_t>(50, 3));
    }
    mil_std_188_110a_probe p;
    p.init(3, false);
    std::vector<uint8_t> out;
    // The argument 3 is refused even though init succeeded, and nothing is written.
    EXPECT_EQ(p.gen(3, out), -1);
    EXPECT_TRUE(out.empty());
    // Empties the log mailbox so that nothing queued by now is left for a later test.
    mailbox::log().drain();
}

}  // namespace

}  // namespace tavrel

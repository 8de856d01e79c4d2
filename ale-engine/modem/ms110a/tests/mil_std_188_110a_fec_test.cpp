// Convolutional coding: impulse response, byte framing, and the windowed
// Viterbi decoder on what the coder sends.
#include "modem/ms110a/mil_std_188_110a_fec.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tavrel {

namespace {

const std::vector<uint8_t> impulse = {1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0};

TEST(Ms110aFec, ImpulseResponseAndFraming) {
    struct {
        int mode;
        uint8_t byte;
        size_t bits;
    } cases[] = {{2, 0x80, 16}, {3, 0x01, 16}, {7, 0x01, 16}, {-1, 0x01, 16}};
    for (const auto& c : cases) {
        mil_std_188_110a_fec f;
        f.init(8, false);
        std::vector<uint8_t> out;
        f.encode(c.mode, &c.byte, 1, out);
        EXPECT_EQ(out, impulse) << "mode " << c.mode;
    }
    // Start and stop bits: 0, data, 1. Mode 1 of 0x80 and mode 0 of 0x01
    // both code 0, 1, seven 0s, 1.
    for (auto [mode, byte] : {std::pair{1, uint8_t{0x80}}, std::pair{0, uint8_t{0x01}}}) {
        mil_std_188_110a_fec f, g;
        std::vector<uint8_t> out, ref;
        f.encode(mode, &byte, 1, out);
        const uint8_t bits[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
        g.encode_bits(bits, 10, ref);
        EXPECT_EQ(out, ref) << "mode " << mode;
        EXPECT_EQ(out.size(), 20u);
    }
}

TEST(Ms110aFec, RegisterCarriesOverUntilInit) {
    const auto data = ms110a_test::payload(2, 1);
    mil_std_188_110a_fec one, two;
    std::vector<uint8_t> a, b;
    one.encode(2, data.data(), 2, a);
    two.encode(2, data.data(), 1, b);
    two.encode(2, data.data() + 1, 1, b);
    EXPECT_EQ(a, b);
    const uint8_t x80 = 0x80;
    std::vector<uint8_t> c;
    two.init(3, false);
    two.encode(2, &x80, 1, c);
    EXPECT_EQ(c, impulse);
}

TEST(Ms110aFec, WindowsTakeWhatTheyNeedAndLeaveTheRest) {
    mil_std_188_110a_fec f;
    ASSERT_EQ(f.init(3, false), 0);
    ASSERT_EQ(f.window(), 360);
    std::vector<uint8_t> soft(751, 0), out;
    f.decode(soft, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(soft.size(), 751u);
    soft.assign(752, 0);
    f.decode(soft, out);
    EXPECT_EQ(out.size(), 41u);
    // 96 waiting, behind the 64 the next window decodes again first.
    EXPECT_EQ(soft.size(), 160u);
    EXPECT_EQ(f.held_back(), 64u);
    // Two more windows: each moves on 656 and needs 752 past its lead-in.
    soft.resize(64 + 656 + 752, 0);
    out.clear();
    f.decode(soft, out);
    EXPECT_EQ(out.size(), 82u);
    EXPECT_EQ(soft.size(), 160u);
}

// The decoder's windows tile the stream exactly, at every rate it serves,
// and correct scattered errors: libfec's default code is the coder's.
TEST(Ms110aFec, DecodesWhatTheCoderSent) {
    for (int index : {1, 3, 7, 8}) {
        for (bool long_il : {false, true}) {
            mil_std_188_110a_fec f;
            ASSERT_EQ(f.init(index, long_il), 0) << index;
            const int n = f.window();
            ASSERT_EQ(n % 8, 0);
            const auto data = ms110a_test::payload(static_cast<size_t>(n) * 3 / 8, index);
            std::vector<uint8_t> coded, soft, out;
            f.encode(2, data.data(), static_cast<unsigned>(data.size()), coded);
            const std::vector<uint8_t> tail(static_cast<size_t>(n / 8 + 8), 0);
            f.encode(2, tail.data(), static_cast<unsigned>(tail.size()), coded);
            for (size_t i = 0; i < coded.size(); ++i)
                soft.push_back((coded[i] ^ (i % 53 == 7)) ? 255 : 0);  // a wrong bit in 53
            f.decode(soft, out);
            ASSERT_GE(out.size(), data.size()) << index;
            EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()))
                << "rate " << index << (long_il ? " long" : " short");
        }
    }
}

TEST(Ms110aFec, RatesWithoutADecoderAreRefused) {
    for (int index : {0, -1, 9}) {
        mil_std_188_110a_fec f;
        EXPECT_EQ(f.init(index, false), -1) << index;
        std::vector<uint8_t> soft(2000, 0), out;
        EXPECT_EQ(f.decode(soft, out), -1);
        EXPECT_EQ(soft.size(), 2000u);
        const uint8_t x80 = 0x80;
        f.encode(2, &x80, 1, out);  // the coder needs no decoder
        EXPECT_EQ(out, impulse);
    }
}

}  // namespace

}  // namespace tavrel

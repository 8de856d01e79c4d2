// The demodulator on synthesised 8-FSK audio: what it accepts as a word,
// word timing and lost words, activity detection and frequency changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.h"

namespace tavrel {

using namespace alerx_test;

namespace {

// The 147 bits of a word as sent (three copies of the 49 interleaved bits),
// with copy 3 disagreeing at `splits` positions and all three copies flipped
// at `flips` positions (a wrong majority the Golay code would have to correct).
std::vector<float> word_with_errors(uint32_t word, int splits, int flips) {
    uint8_t bits[49];
    ale_interleave(word, bits);
    uint8_t b[147];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 49; ++i) b[49 * c + i] = bits[i];
    for (int l = 0; l < splits; ++l) b[98 + 47 - l] ^= 1;
    for (int l = 0; l < flips; ++l)
        for (int c = 0; c < 3; ++c) b[49 * c + 2 * l] ^= 1;
    uint8_t t[49];
    for (int i = 0; i < 49; ++i) t[i] = uint8_t(b[3 * i] * 4 + b[3 * i + 1] * 2 + b[3 * i + 2]);
    std::vector<float> out;
    append_silence(out, 300);
    append_tribits(out, t, 49);
    append_silence(out, 300);
    return out;
}

size_t words_after(mil_std_188_141a_decoder& dec, const std::vector<float>& audio,
                   const std::vector<double>& freqs) {
    dec.demod(audio.data(), freqs.data(), static_cast<int>(audio.size()));
    return dec.word_buffer().size();
}

size_t words_after(mil_std_188_141a_decoder& dec, const std::vector<float>& audio) {
    return words_after(dec, audio, std::vector<double>(audio.size(), 7102000.0));
}

}  // namespace

TEST(AleDemodulator, AcceptsUpTo19SplitVotesAndNoGolayCorrection) {
    struct {
        int splits, flips;
        bool taken;
    } cases[] = {{0, 0, true}, {19, 0, true}, {20, 0, false}, {0, 1, false}, {5, 3, false}};
    const uint32_t word = W(ALE_TO, "ABC");
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.splits << " splits, " << c.flips << " flips");
        mil_std_188_141a_decoder dec;
        dec.set_trace_stream(nullptr);
        ASSERT_EQ(words_after(dec, word_with_errors(word, c.splits, c.flips)), c.taken ? 1u : 0u);
        if (c.taken) {
            EXPECT_EQ(dec.word_buffer()[0] & 0xFFFFFFFF, (uint64_t(c.splits) << 24) | word);
        }
    }
}

TEST(AleDemodulator, SilenceGivesNothing) {
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    std::vector<float> zeros(20000, 0.0f);
    std::vector<double> f(zeros.size(), 7102000.0);
    EXPECT_EQ(dec.work(zeros.data(), f.data(), static_cast<int>(zeros.size())), 0);
    EXPECT_TRUE(dec.word_buffer().empty());
    EXPECT_FALSE(dec.receiving());
}

TEST(AleDemodulator, WordFrequencyAndFrequencyChanges) {
    const auto audio = words_audio({W(ALE_TIS, "XYZ")});
    std::vector<float> in(300, 0.0f);
    in.insert(in.end(), audio.begin(), audio.end());
    in.resize(in.size() + 300, 0.0f);
    {
        // Constant frequency: the word keeps it; millihertz come back as hertz.
        mil_std_188_141a_decoder dec;
        dec.set_trace_stream(nullptr);
        ASSERT_EQ(words_after(dec, in, std::vector<double>(in.size(), 14109000000.0)), 1u);
        EXPECT_EQ(dec.word_buffer()[0] >> 32, 14109000u);
    }
    {
        // A new frequency every sample clears the detector every time.
        mil_std_188_141a_decoder dec;
        dec.set_trace_stream(nullptr);
        std::vector<double> f(in.size());
        for (size_t i = 0; i < f.size(); ++i) f[i] = 7000000.0 + (i % 2);
        EXPECT_EQ(words_after(dec, in, f), 0u);
    }
    {
        // Not a number counts as a change; it never reaches the word buffer.
        mil_std_188_141a_decoder dec;
        dec.set_trace_stream(nullptr);
        std::vector<double> f(in.size(), std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(words_after(dec, in, f), 0u);
        dec.accept_word(W(ALE_TIS, "XYZ"), 0, std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(dec.word_buffer().back() >> 32, 0u);
    }
}

TEST(AleDemodulator, LostWordsAndTheEndOfATransmission) {
    // Gap of silence between two words. Once a word is found the next ones
    // are read at its timing: a word period without a word is one lost word
    // (a marker); two end the transmission; a word off the timing after a
    // lost slot is another transmission.
    struct {
        int gap;
        int markers;
        bool split;
    } cases[] = {{0, 0, false},    {100, 0, true},   {3136 - 4, 1, false},
                 {3136, 1, false}, {3137, 1, false}, {6272, 0, true}};
    for (auto c : cases) {
        SCOPED_TRACE(c.gap);
        mil_std_188_141a_decoder dec;
        dec.set_trace_stream(nullptr);
        std::vector<float> in(300, 0.0f);
        auto w1 = words_audio({W(ALE_TO, "ABC")});
        auto w2 = words_audio({W(ALE_TIS, "XYZ")});
        in.insert(in.end(), w1.begin(), w1.end());
        in.resize(in.size() + c.gap, 0.0f);
        in.insert(in.end(), w2.begin(), w2.end());
        in.resize(in.size() + 200, 0.0f);
        std::vector<double> f(in.size(), 7102000.0);
        int aborts = 0;
        for (size_t pos = 0; pos < in.size(); pos += 100) {
            int n = static_cast<int>(std::min<size_t>(100, in.size() - pos));
            if (dec.work(in.data() + pos, f.data(), n) == -1) {
                ++aborts;
                dec.ResetDecoder();
            }
        }
        EXPECT_EQ(aborts, c.split ? 1 : 0);
        const auto& buf = dec.word_buffer();
        ASSERT_EQ(buf.size(), c.split ? 1u : 2u + c.markers);
        for (int i = 0; i < c.markers; ++i)
            EXPECT_EQ(buf[1 + i], mil_std_188_141a_decoder::MISSING_WORD);
        EXPECT_EQ(buf.back() & 0xFFFFFF, W(ALE_TIS, "XYZ"));
    }
}

TEST(AleDemodulator, ActivityNeedsFourToneCentres) {
    for (int tones : {3, 4}) {
        SCOPED_TRACE(tones);
        mil_std_188_141a_decoder dec;
        dec.set_trace_stream(nullptr);
        std::vector<float> x(256, 0.0f);
        for (int t = 0; t < tones; ++t)
            for (int n = 0; n < 256; ++n)
                x[n] += 0.2f * std::cos(2 * M_PI * (750 + 250 * t) * n / 8000.0);
        std::vector<double> f(256, 7102000.0);
        EXPECT_EQ(dec.work(x.data(), f.data(), 256), tones == 4 ? 4 : 0);
        EXPECT_EQ(dec.getDecodeFrequency(), tones == 4 ? 7102000.0 : 0.0);
        // With no radio frequency the detection is not reported.
        std::vector<double> zero(256, 0.0);
        EXPECT_EQ(dec.work(x.data(), zero.data(), 256), 0);
    }
}

}  // namespace tavrel

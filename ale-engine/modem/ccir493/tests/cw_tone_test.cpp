// CW keying words, the revertives and the steady tune tone.
#include <gtest/gtest.h>

#include <cmath>

#include "modem/ccir493/ccir493_4_encoder.h"
#include "test_support.h"

namespace tavrel {

namespace {
std::unique_ptr<ccir493_4_encoder> tone(float hz, float gain = 1.0f) {
    auto e = std::make_unique<ccir493_4_encoder>();
    e->init(0, 0, hz, 0, 8000, gain);
    return e;
}
// Copies the queue into a plain vector to compare with W. The two iterators come from separate
// calls, so queued_words() has to return a reference to one container.
std::vector<uint32_t> words(const ccir493_4_encoder& e) {
    return {e.queued_words().begin(), e.queued_words().end()};
}
using W = std::vector<uint32_t>;
}  // namespace

// A word is ten 10 ms units, most significant bit first, after five silent words. At 20 wpm a dot
// is 1200 / 20 = 60 ms, six ones, or 1111110000 = 1008. At 200 wpm the 6 ms dot still gets one
// unit. In "EE" four empty units part the dots: one after the element and three after the letter.
TEST(CwEncoder, KeyingWords) {
    const struct {
        int wpm;
        const char* text;
        W expected;
    } cases[] = {
        {20, "E", {0, 0, 0, 0, 0, 1008, 0, 0, 0}},        // 60 ms dot: six units
        {20, "T", {0, 0, 0, 0, 0, 1023, 1020, 0, 0, 0}},  // 180 ms dash
        {25, "E", {0, 0, 0, 0, 0, 960, 0, 0}},            // 48 ms rounds down to 40
        {20, "", {0, 0, 0, 0, 0, 0}},
        // Above 40 wpm the word being filled holds the last element: sent.
        {200, "E", {0, 0, 0, 0, 0, 512, 0}},
        {200, "EE", {0, 0, 0, 0, 0, 0b1000010000, 0}},
        {200, "I", {0, 0, 0, 0, 0, 0b1010000000, 0}},
        {60, "T", {0, 0, 0, 0, 0, 1008, 0}},  // 40 ms of silence left: dropped
    };
    for (const auto& c : cases) {
        auto e = tone(1625);
        ASSERT_EQ(e->encode_cw(c.wpm, c.text), 0) << c.text;
        EXPECT_EQ(words(*e), c.expected) << c.wpm << " " << c.text;
    }
    EXPECT_STREQ(ccir493_4_encoder::get_morse_string('A'), ".-");
    EXPECT_STREQ(ccir493_4_encoder::get_morse_string('0'), "-----");
    EXPECT_EQ(ccir493_4_encoder::get_morse_string('a'), nullptr);
}

// "N0CALL/" fails at its last character, so a refusal must leave nothing of the valid letters
// before it. Logging is switched on so that a missing log line proves something.
TEST(CwEncoder, RefusedTextQueuesNothing) {
    const std::pair<int, const char*> refused[] = {{20, "cq"}, {20, "CQ DE"}, {20, "N0CALL/"},
                                                   {0, "E"},   {-5, "E"},     {20, nullptr}};
    for (auto [wpm, text] : refused) {
        auto e = tone(1625);
        e->set_log_enable();
        EXPECT_EQ(e->encode_cw(wpm, text), -1) << wpm;
        EXPECT_TRUE(e->queued_words().empty()) << (text ? text : "null");
        std::string line;
        EXPECT_FALSE(e->consume_log_line(line));
    }
}

TEST(Revertives, PatternsAndDurations) {
    auto sel = tone(650), test = tone(800);
    sel->set_log_enable();
    ASSERT_EQ(sel->encode_selective_revertive(), 0);
    ASSERT_EQ(test->encode_test_revertive(), 0);
    W s = {0, 0, 1023, 1023, 0, 0, 1023, 1023, 0, 0, 1023, 1023, 0, 0, 1023, 1023, 0, 0};
    EXPECT_EQ(words(*sel), s);
    W t;
    for (int i = 0; i < 4; ++i) t.insert(t.end(), {0, 0, 1023, 1023, 1023, 1023, 1023, 1023, 1023});
    t.insert(t.end(), {0, 0});
    EXPECT_EQ(words(*test), t);
    // 18 words of 800 samples make 14400, and the 38 words of the test revertive make 30400. The
    // 160 extra samples are 20 ms.
    EXPECT_EQ(ccir_test::render(*sel, 8000).size(), 14400u + 160);   // 1.8 s + tail
    EXPECT_EQ(ccir_test::render(*test, 8000).size(), 30400u + 160);  // 3.8 s + tail
    std::string line;
    ASSERT_TRUE(sel->consume_log_line(line));
    EXPECT_EQ(line, "[CCIR 493-4 SELCALL]: ENCODE SELECTIVE REVERTIVE");
}

TEST(TuneTone, ContinuousAcrossBlocksAtTheGain) {
    auto e = tone(750, 0.316f);
    std::vector<float> x(16000);
    e->encode_test_tone(x.data(), 8000);
    e->encode_test_tone(x.data() + 8000, 8000);
    EXPECT_TRUE(e->queued_words().empty());
    float peak = 0;
    int crossings = 0;
    // Neighbouring samples of a sine differ by at most 2 A sin(pi f / rate), here about 0.183. The
    // 1% margin allows for rounding, while a phase restart at the join could exceed it.
    const float max_step = 0.316f * 2 * std::sin(M_PI * 750 / 8000.0) * 1.01f;
    for (size_t i = 1; i < x.size(); ++i) {
        peak = std::max(peak, std::fabs(x[i]));
        ASSERT_LE(std::fabs(x[i] - x[i - 1]), max_step) << i;  // no jump at the join
        if ((x[i - 1] < 0) != (x[i] < 0)) ++crossings;
    }
    // Samples fall on phases 11.25 degrees apart, so the highest is within 5.625 degrees of the
    // crest and reaches at least 0.3145, inside the tolerance.
    EXPECT_NEAR(peak, 0.316f, 0.002f);
    EXPECT_NEAR(crossings, 2 * 750 * 2, 2);  // 750 Hz for two seconds
    e->set_gain(0.5f);
    e->encode_test_tone(x.data(), 800);
    // The search stops at 800 because the rest of x still holds samples made at the old gain.
    EXPECT_NEAR(*std::max_element(x.begin(), x.begin() + 800), 0.5f, 0.01f);
}

}  // namespace tavrel

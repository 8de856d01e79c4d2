// Whole AMD messages through the simulated HF channel: a message that
// arrived whole is reported, on fading at high and low SNR and in white
// noise near the receiver's limit. A fade over a message's last word must
// not pass for a transmission cut there (the message and the call with it
// would be lost), while a message cut inside its last word on a strong
// channel is still not reported. Hundreds of messages a case, from fixed seeds, so that a
// loss of half a percent shows: each case is deterministic.
//
// These run longer than the receiver's other tests and have a program of
// their own with a longer time-out (modem/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "modem/ale/mil_std_188_141a_encoder.h"
#include "modem/ale/tests/test_support.h"
#include "modem/sim/channel.h"
#include "modem/sim/signals.h"

namespace tavrel {

using namespace alerx_test;

namespace {

constexpr int SYMBOL = 64;

// A message from ALPHA to BRAVO, its words only.
std::vector<float> message_audio(const std::string& text) {
    mil_std_188_141a_encoder enc;
    EXPECT_EQ(enc.encode_ale_amd_message(0, ALE_TIS, "BRAVO", "ALPHA", text, 0, 0, 0, false, 0, 0,
                                         false, false, 0, false, false, 0, 0, false, false, 0),
              0);
    return sim::drain_encoder(enc, true);
}

std::string random_text(std::mt19937& rng) {
    static const char set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
    std::string s;
    for (int i = 0; i < 16; ++i) s += set[rng() % 37];
    s.back() = 'X';  // a trailing space is trimmed by the receiver
    return s;
}

struct trials {
    const char* fading;  // "none", "good" or "poor"
    double snr_db;
    int recordings;
    int per_recording;  // messages one after the other in one recording
    unsigned seed;
    // Each message cut this many symbols or more (at random, up to
    // cut_most) before its end, inside its last word; 0: sent whole.
    int cut_least = 0, cut_most = 0;
};

// Recordings of `per_recording` messages, each after half a second of
// silence (and up to a symbol more) with 1.5 s after it, each recording
// through its own channel and a fresh receiver fed in blocks of 80 samples
// as the modem feeds it. Returns the messages reported from ALPHA with
// their text; names each one not reported in `lost`.
int kept(const trials& t, std::string& lost) {
    int count = 0;
    for (int k = 0; k < t.recordings; ++k) {
        std::mt19937 rng(t.seed * 7919u + static_cast<unsigned>(k) * 104729u);
        std::vector<float> x;
        std::vector<std::string> texts;
        for (int m = 0; m < t.per_recording; ++m) {
            texts.push_back(random_text(rng));
            x.resize(x.size() + 4000 + rng() % SYMBOL, 0.0f);
            std::vector<float> a = message_audio(texts.back());
            if (t.cut_least > 0) {
                const int span = (t.cut_most - t.cut_least + 1) * SYMBOL;
                a.resize(a.size() - static_cast<size_t>(t.cut_least * SYMBOL + rng() % span));
            }
            x.insert(x.end(), a.begin(), a.end());
            x.resize(x.size() + 12000, 0.0f);
        }
        sim::channel_settings air;
        EXPECT_TRUE(sim::named_fading(t.fading, air));
        air.snr_db = t.snr_db;
        air.signal_power = tone_power;
        air.seed = static_cast<unsigned>(rng());
        mil_std_188_141a_decoder dec;
        dec.set_trace_stream(nullptr);
        const rx_result got = receive(dec, sim::apply_channel(x, air), 7102000.0, 80, false);
        for (const std::string& text : texts) {
            bool reported = false;
            for (const auto& r : got.records)
                reported = reported || (r.message == text && r.from_address == "ALPHA");
            count += reported;
            if (!reported) lost += " recording " + std::to_string(k) + " \"" + text + "\";";
        }
    }
    std::printf("%s fading, %.0f dB: %d of %d messages reported\n", t.fading, t.snr_db, count,
                t.recordings * t.per_recording);
    return count;
}

}  // namespace

// The pass marks: what the receiver keeps on these seeds, less one or two
// for a compiler's rounding. A fade that takes a word, or a message's
// addresses, still loses a message; a fade over its last word alone must
// not. The test that took any weak last word for a cut kept 591, 596, 982
// and 988 here: 0.7 to 1.5 % lost.
TEST(AleWholeMessages, PoorFadingAt30dBKeepsThem) {
    std::string lost;
    EXPECT_GE(kept({"poor", 30, 600, 1, 1}, lost), 599) << "lost:" << lost;
}

TEST(AleWholeMessages, PoorFadingAt15dBKeepsThem) {
    std::string lost;
    EXPECT_GE(kept({"poor", 15, 600, 1, 2}, lost), 599) << "lost:" << lost;
}

// 989 of 1000.
TEST(AleWholeMessages, GoodFadingAt5dBKeepsThem) {
    std::string lost;
    EXPECT_GE(kept({"good", 5, 1000, 1, 3}, lost), 987) << "lost:" << lost;
}

// Four messages a recording, one after the other: 996 of 1000.
TEST(AleWholeMessages, WhiteNoiseAtMinus6dBKeepsThem) {
    std::string lost;
    EXPECT_GE(kept({"none", -6, 250, 4, 4}, lost), 994) << "lost:" << lost;
}

// The other side: a message cut inside its last word, its end silent for
// 9 to 41 symbols, on "poor" at 30 dB, where the word before its silence
// stands far above the noise. The sender saw it fail; none is reported.
TEST(AleCutMessages, PoorFadingAt30dBReportsNone) {
    trials t{"poor", 30, 200, 1, 5};
    t.cut_least = 9;
    t.cut_most = 41;
    std::string lost;
    EXPECT_EQ(kept(t, lost), 0);
}

}  // namespace tavrel

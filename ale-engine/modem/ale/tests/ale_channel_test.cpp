// The receiver over the simulated HF channel: calls as the air delivers
// them (lost words, a second station right after, frequency offset, fading),
// from fixed seeds, and the same reports whatever the block size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "modem/ale/mil_std_188_141a_encoder.h"
#include "modem/sim/channel.h"
#include "modem/sim/signals.h"
#include "test_support.h"

namespace tavrel {

using namespace alerx_test;

namespace {

std::vector<float> call_audio(const char* to, const char* from, int scan) {
    mil_std_188_141a_encoder enc;
    EXPECT_EQ(enc.encode_ale_call_probe(scan, to, from, 0, 0, 0, false, 0, 0, false, false, 0,
                                        false, false, 0, 0, false, false, 0),
              0);
    return sim::drain_encoder(enc);
}

std::vector<float> sounding_audio(const char* from) {
    mil_std_188_141a_encoder enc;
    EXPECT_EQ(enc.encode_ale_sounding(ALE_TIS, 3, from), 0);
    return sim::drain_encoder(enc);
}

// Word `index` of the audio blanked (a word the air lost).
void blank_word(std::vector<float>& audio, int index) {
    const size_t at = static_cast<size_t>(index) * ALE_SAMPLES_PER_WORD;
    std::fill(audio.begin() + at, audio.begin() + at + ALE_SAMPLES_PER_WORD, 0.0f);
}

// Word `index` of the audio replaced by another valid word.
void replace_word(std::vector<float>& audio, int index, uint32_t word) {
    const auto w = words_audio({word});
    std::copy(w.begin(), w.end(),
              audio.begin() + static_cast<size_t>(index) * ALE_SAMPLES_PER_WORD);
}

// Word `index` of the audio sent as 49 random tones: the air carried a word
// but no word can be read from it.
void garble_word(std::vector<float>& audio, int index, unsigned seed) {
    std::mt19937 rng(seed);
    uint8_t t[49];
    for (auto& x : t) x = static_cast<uint8_t>(rng() % 8);
    std::vector<float> w;
    append_tribits(w, t, 49);
    std::copy(w.begin(), w.end(),
              audio.begin() + static_cast<size_t>(index) * ALE_SAMPLES_PER_WORD);
}

// Word `index` of the audio scaled (a fade).
void scale_word(std::vector<float>& audio, int index, float gain) {
    const size_t at = static_cast<size_t>(index) * ALE_SAMPLES_PER_WORD;
    for (size_t i = at; i < at + ALE_SAMPLES_PER_WORD; ++i) audio[i] *= gain;
}

// A fade that deepens across word `index` (amplitude from 1 to `depth`)
// and stays that deep over the next word.
void deepening_fade(std::vector<float>& audio, int index, float depth) {
    const size_t at = static_cast<size_t>(index) * ALE_SAMPLES_PER_WORD;
    for (size_t i = 0; i < 2u * ALE_SAMPLES_PER_WORD; ++i) {
        const float k = std::min(1.0f, static_cast<float>(i) / ALE_SAMPLES_PER_WORD);
        audio[at + i] *= 1.0f + (depth - 1.0f) * k;
    }
}

sim::channel_settings noisy(double snr_db, unsigned seed) {
    sim::channel_settings s;
    s.snr_db = snr_db;
    s.signal_power = tone_power;
    s.seed = seed;
    return s;
}

}  // namespace

// Each case: what the air did, and the reports that must come out. The
// noisy cases sit about 4 dB above the receiver's 1 % word-error point
// (-7.3 dB in white noise), so a fixed seed decodes with a wide margin.
TEST(AleChannel, CallsAsTheAirDeliversThem) {
    struct expected {
        std::string from;
        std::vector<std::string> to;
    };
    struct {
        const char* name;
        std::function<std::vector<float>()> audio;
        sim::channel_settings air;
        std::vector<expected> reports;
    } cases[] = {
        {"lost word mid-transmission",
         [] {
             auto a = call_audio("ABCDEF", "XYZ", 6);
             blank_word(a, 3);  // a scanning word
             return a;
         },
         {},
         {{"XYZ", {"ABCDEF"}}}},
        // A call to ABCDEF scanning 6 steps: words 0-6 TO ABC, then TO ABC,
        // DATA DEF twice (words 7-10), then TIS XYZ.
        {"second copy of TO ABC lost",
         [] {
             auto a = call_audio("ABCDEF", "XYZ", 6);
             blank_word(a, 9);
             return a;
         },
         noisy(10, 11),
         {{"XYZ", {"ABCDEF"}}}},
        {"first copy of TO ABC lost: no fragment listed",
         [] {
             auto a = call_audio("ABCDEF", "XYZ", 6);
             blank_word(a, 7);
             return a;
         },
         noisy(10, 12),
         {{"XYZ", {"ABCDEF"}}}},
        {"a valid but wrong scan word lists no station",
         [] {
             auto a = call_audio("ABCDEF", "XYZ", 6);
             replace_word(a, 3, W(ALE_TO, "ABD"));
             return a;
         },
         noisy(10, 13),
         {{"XYZ", {"ABCDEF"}}}},
        // Each copy complete, one of them with a wrong word: the scanning
        // words side with the first copy's TO word; nothing sides with
        // either DATA word, so the address is not known.
        {"a valid but wrong TO word in the second copy lists no station",
         [] {
             auto a = call_audio("ABCDEF", "XYZ", 6);
             replace_word(a, 9, W(ALE_TO, "ABD"));
             return a;
         },
         noisy(10, 18),
         {{"XYZ", {"ABCDEF"}}}},
        // A call whose called address cannot be assembled is not reported:
        // with no called station it would pass for a sounding.
        {"a valid but wrong DATA word in the first copy: no record",
         [] {
             auto a = call_audio("ABCDEF", "XYZ", 6);
             replace_word(a, 8, W(ALE_DATA, "DEG"));
             return a;
         },
         noisy(10, 19),
         {}},
        {"a word lost in each copy: each filled from the other",
         [] {
             auto a = call_audio("ABCDEF", "XYZ", 6);
             blank_word(a, 7);
             blank_word(a, 10);
             return a;
         },
         noisy(10, 14),
         {{"XYZ", {"ABCDEF"}}}},
        {"DEF lost in both copies: the scanning word is no station, no record",
         [] {
             auto a = call_audio("ABCDEF", "XYZ", 6);
             blank_word(a, 8);
             blank_word(a, 10);
             return a;
         },
         noisy(10, 15),
         {}},
        // TIS N7Q, DATA W@@ are words 9 and 10: with the last one lost the
        // caller's end is unknown, and N7Q never called.
        {"last caller word lost: no record, never N7Q",
         [] {
             auto a = call_audio("ABC", "N7QW", 6);
             garble_word(a, 10, 1);
             return a;
         },
         noisy(10, 16),
         {}},
        // The same word lost in a fade of a strong signal: its slot stands
        // far below the other words, but clearly above the quiet after it.
        {"last caller word lost in a 14 dB fade: no record, never N7Q",
         [] {
             auto a = call_audio("ABC", "N7QW", 6);
             garble_word(a, 10, 2);
             scale_word(a, 10, 0.2f);
             return a;
         },
         noisy(10, 17),
         {}},
        // A fade that deepens to 26 dB down across TIS N7Q and takes DATA
        // W@@ into the noise: the slot after the caller is as quiet as the
        // one after that, but the tones did not stop at the word boundary.
        {"fade deepening into the last caller word: no record, never N7Q",
         [] {
             auto a = call_audio("ABC", "N7QW", 6);
             deepening_fade(a, 9, 0.05f);
             return a;
         },
         noisy(10, 21),
         {}},
        // The caller's last word read as another valid word: not the start
        // of an address, so the caller may go on.
        {"the last caller word read as a wrong word: no record, never N7Q",
         [] {
             auto a = call_audio("ABC", "N7QW", 6);
             replace_word(a, 10, ale_word(ALE_THRU, 1, 2, '@'));
             return a;
         },
         noisy(10, 22),
         {}},
        // Repeated TO 2XP words on "good" fading: the strict search found a
        // framing a symbol off them first, where both code halves check (a
        // TIS word, one bit shifted) but the stuff bits read 1. That made the
        // AQC-ALE caller "D7V54B", never sent.
        {"repeated words on good fading: framed on the word, not a symbol off",
         [] {
             std::vector<float> a(2088, 0.0f);
             const auto c = call_audio("2XP", "SUWAKR", 3);
             a.insert(a.end(), c.begin(), c.end());
             return a;
         },
         [] {
             auto s = sim::channel_settings::good();
             s.snr_db = 6;
             s.signal_power = tone_power;
             s.seed = 2715763565u;
             return s;
         }(),
         {{"SUWAKR", {"2XP"}}}},
        // A deep fade on "poor" over the caller's TIS word: the code halves
        // decoded it as TIS PTY, 5 and 4 bits from what was heard, each
        // against more confidence than two average bits carry. That made the
        // caller "PTYAT", never sent.
        {"caller word in a deep fade on poor: never a wrong caller",
         [] {
             std::vector<float> a(1193, 0.0f);
             const auto c = call_audio("3B6HGR", "PSAAT", 2);
             a.insert(a.end(), c.begin(), c.end());
             return a;
         },
         [] {
             auto s = sim::channel_settings::poor();
             s.snr_db = -2;
             s.signal_power = tone_power;
             s.seed = 1361479387u;
             return s;
         }(),
         {}},
        {"call then sounding 0.2 s later",
         [] {
             auto a = call_audio("ABC", "XYZ", 2);
             a.resize(a.size() + 1600, 0.0f);
             auto s = sounding_audio("QRS");
             a.insert(a.end(), s.begin(), s.end());
             return a;
         },
         [] {
             sim::channel_settings s;
             s.snr_db = 10;
             s.signal_power = tone_power;
             s.seed = 3;
             return s;
         }(),
         {{"XYZ", {"ABC"}}, {"QRS", {}}}},
        {"+80 Hz at -3 dB",
         [] { return call_audio("ABC", "XYZ", 6); },
         [] {
             sim::channel_settings s;
             s.snr_db = -3;
             s.offset_hz = 80;
             s.signal_power = tone_power;
             s.seed = 4;
             return s;
         }(),
         {{"XYZ", {"ABC"}}}},
        {"-80 Hz at -3 dB",
         [] { return call_audio("ABC", "XYZ", 6); },
         [] {
             sim::channel_settings s;
             s.snr_db = -3;
             s.offset_hz = -80;
             s.signal_power = tone_power;
             s.seed = 5;
             return s;
         }(),
         {{"XYZ", {"ABC"}}}},
        {"clean call on poor fading at 10 dB",
         [] { return call_audio("ABC", "XYZ", 6); },
         [] {
             auto s = sim::channel_settings::poor();
             s.snr_db = 10;
             s.signal_power = tone_power;
             s.seed = 6;
             return s;
         }(),
         {{"XYZ", {"ABC"}}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> audio(4000, 0.0f);
        const auto a = c.audio();
        audio.insert(audio.end(), a.begin(), a.end());
        audio.resize(audio.size() + 12000, 0.0f);
        audio = sim::apply_channel(audio, c.air);
        mil_std_188_141a_decoder dec;
        dec.set_trace_stream(nullptr);
        const auto got = receive(dec, audio, 7102000.0, 80, false);
        EXPECT_EQ(got.records.size(), c.reports.size());
        if (got.records.size() != c.reports.size()) continue;  // the other cases still run
        for (size_t i = 0; i < c.reports.size(); ++i) {
            EXPECT_EQ(got.records[i].from_address, c.reports[i].from);
            EXPECT_EQ(got.records[i].to_addresses, c.reports[i].to);
        }
    }
}

// Sixty words in one transmission over a "poor" channel (two paths 2 ms
// apart, 1 Hz Doppler spread) at 20 dB: the paths move the word's energy
// peak by up to their delay from one word to the next, and the tracker
// must follow it. The hard-vote reference at known timing loses about 1 %
// of words here; the pass mark allows 3 of 60.
TEST(AleChannel, TracksATransmissionThroughPoorFading) {
    std::mt19937 rng(2025);
    std::vector<uint32_t> sent;
    static const char set[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int i = 0; i < 60; ++i) {
        const char c[4] = {set[rng() % 36], set[rng() % 36], set[rng() % 36], 0};
        sent.push_back(W(ALE_DATA, c));
    }
    std::vector<float> audio(3000, 0.0f);
    const auto w = words_audio(sent);
    audio.insert(audio.end(), w.begin(), w.end());
    audio.resize(audio.size() + 12000, 0.0f);
    auto air = sim::channel_settings::poor();
    air.snr_db = 20;
    air.signal_power = tone_power;
    air.seed = 20;
    audio = sim::apply_channel(audio, air);
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    const double f = 7102000.0;
    std::vector<uint32_t> got;
    size_t seen = 0;
    for (size_t i = 0; i < audio.size(); ++i) {
        dec.demod(&audio[i], &f, 1);
        const auto& buf = dec.word_buffer();
        if (buf.size() < seen) seen = 0;  // a transmission ended and was assembled
        for (; seen < buf.size(); ++seen)
            if (buf[seen] != mil_std_188_141a_decoder::MISSING_WORD)
                got.push_back(static_cast<uint32_t>(buf[seen] & 0xFFFFFF));
    }
    mailbox::log().drain();
    int right = 0;
    for (uint32_t x : got) right += std::find(sent.begin(), sent.end(), x) != sent.end();
    EXPECT_GE(right, 57);
    EXPECT_EQ(right, static_cast<int>(got.size()));  // no wrong word
}

// Twenty calls over "poor" at 20 dB, each on its own channel: every one
// reported whole. The echo of a call's last word sounds into the slot after
// it; taken for a lost word there, it would drop the caller.
TEST(AleChannel, StrongCallsOnPoorFadingKeepTheirCaller) {
    int right = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::vector<float> audio(3000 + 97 * seed, 0.0f);
        const auto a = call_audio("ABCDEF", "N7QW", static_cast<int>(seed % 4));
        audio.insert(audio.end(), a.begin(), a.end());
        audio.resize(audio.size() + 12000, 0.0f);
        auto air = sim::channel_settings::poor();
        air.snr_db = 20;
        air.signal_power = tone_power;
        air.seed = seed;
        mil_std_188_141a_decoder dec;
        dec.set_trace_stream(nullptr);
        const auto got = receive(dec, sim::apply_channel(audio, air), 7102000.0, 80, false);
        right += got.records.size() == 1 && got.records[0].from_address == "N7QW" &&
                 got.records[0].to_addresses == std::vector<std::string>{"ABCDEF"};
    }
    EXPECT_EQ(right, 20);
}

// Twenty calls in white noise at -6 dB, each caller ending on a whole word
// (no "@" fill, so the address could go on): the 12 symbols either side of
// the end leave its step in doubt, and each must still be listed whole from
// the empty slot after it.
TEST(AleChannel, WeakCallsEndOnTheirCallersLastWord) {
    int right = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::vector<float> audio(3000 + 97 * seed, 0.0f);
        const auto a = call_audio("ABC", seed % 2 ? "XYZ" : "XYZ123", static_cast<int>(seed % 4));
        audio.insert(audio.end(), a.begin(), a.end());
        audio.resize(audio.size() + 12000, 0.0f);
        mil_std_188_141a_decoder dec;
        dec.set_trace_stream(nullptr);
        const auto got =
            receive(dec, sim::apply_channel(audio, noisy(-6, seed)), 7102000.0, 80, false);
        right += got.records.size() == 1 &&
                 got.records[0].from_address == (seed % 2 ? "XYZ" : "XYZ123") &&
                 got.records[0].to_addresses == std::vector<std::string>{"ABC"};
    }
    EXPECT_EQ(right, 20);
}

// A call's audio, with silence around it, through `air` to a receiver fed
// blocks of 80 samples: one record, from `from` to `to`.
void expect_one_call(const std::vector<float>& call, const sim::channel_settings& air,
                     const std::string& from, const std::string& to) {
    std::vector<float> audio(3000, 0.0f);
    audio.insert(audio.end(), call.begin(), call.end());
    audio.resize(audio.size() + 12000, 0.0f);
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    const auto got = receive(dec, sim::apply_channel(audio, air), 7102000.0, 80, false);
    ASSERT_EQ(got.records.size(), 1u);
    EXPECT_EQ(got.records[0].from_address, from);
    EXPECT_EQ(got.records[0].to_addresses, std::vector<std::string>{to});
}

// The strict search takes no word that needs a correction. A call whose
// words before the caller's each carry one wrong bit in all three copies is
// found at its last word; the slots before it are read back, and the call
// is whole.
TEST(AleChannel, WordsBeforeTheFirstOneFoundAreReadBack) {
    const std::vector<uint32_t> words = {W(ALE_TO, "ABC"), W(ALE_TO, "ABC"), W(ALE_TO, "ABC"),
                                         W(ALE_TIS, "XY@")};
    std::vector<float> call;
    for (size_t i = 0; i < words.size(); ++i) {
        uint8_t t[49];
        ale_word_to_tribits(words[i], t);
        if (i + 1 < words.size())
            for (int c = 0; c < 3; ++c) {
                const int p = 5 + 49 * c;  // coded bit 5 of each copy
                t[p / 3] ^= static_cast<uint8_t>(4 >> (p % 3));
            }
        append_tribits(call, t, 49);
    }
    expect_one_call(call, noisy(10, 21), "XY", "ABC");
}

// A burst over a third of one copy of the caller's word (every bit of 11
// symbols inverted: 33 split votes) leaves two copies that read it whole.
TEST(AleChannel, ABurstOverOneCopyOfAWordLeavesTheOtherTwo) {
    auto a = call_audio("ABC", "XYZ12", 0);
    const size_t words = a.size() / ALE_SAMPLES_PER_WORD;
    uint8_t t[49];
    ale_word_to_tribits(W(ALE_TIS, "XYZ"), t);
    for (int k = 2; k < 13; ++k) t[k] ^= 7;
    std::vector<float> burst;
    append_tribits(burst, t, 49);
    std::copy(burst.begin(), burst.end(), a.begin() + (words - 2) * ALE_SAMPLES_PER_WORD);
    expect_one_call(a, noisy(10, 23), "XYZ12", "ABC");
}

// A call whose caller's address closes with fill is complete: it is
// reported as its sound ends (within 0.2 s), not after two empty slots. A
// caller that ends on a whole word may go on in a word the air lost, and is
// still judged from the slots after it.
TEST(AleChannel, ACallIsReportedAsItsCallersFilledAddressEnds) {
    struct timing {
        const char* from;
        double snr;
        long most;  // samples after the call's end
    };
    for (const timing& c : {timing{"XY", 30, 1600}, timing{"XY", 0, 1600},
                            timing{"ALPHA", 10, 1600}, timing{"XYZ", 30, 1000000}}) {
        SCOPED_TRACE(c.from);
        std::vector<float> audio(3000, 0.0f);
        const auto a = call_audio("ABC", c.from, 0);
        audio.insert(audio.end(), a.begin(), a.end());
        const long end = static_cast<long>(audio.size());
        audio.resize(audio.size() + 12000, 0.0f);
        audio = sim::apply_channel(audio, noisy(c.snr, 22));
        mil_std_188_141a_decoder dec;
        dec.set_trace_stream(nullptr);
        std::vector<double> f(80, 7102000.0);
        long reported = -1;
        std::string from;
        for (size_t pos = 0; pos + 80 <= audio.size() && reported < 0; pos += 80) {
            const int r = dec.work(audio.data() + pos, f.data(), 80);
            if ((r == 1 || r == -1) && !dec.get_decoded_messages().empty()) {
                reported = static_cast<long>(pos + 80);
                from = dec.get_decoded_messages().front().from_address;
            }
            if (r == 1 || r == -1) dec.ResetDecoder();
        }
        mailbox::log().drain();
        EXPECT_EQ(from, c.from);
        EXPECT_GT(reported, end);
        EXPECT_LE(reported - end, c.most);
        if (c.most > 1600) {
            EXPECT_GT(reported - end, 3136);
        }
    }
}

class AleBlockSize : public testing::TestWithParam<int> {};

// Two calls and a sounding with a lost word, in blocks of any size: the
// same records.
TEST_P(AleBlockSize, SameReportsWhateverTheBlockSize) {
    std::vector<float> audio(3000, 0.0f);
    auto add = [&](std::vector<float> a, int gap) {
        audio.insert(audio.end(), a.begin(), a.end());
        audio.resize(audio.size() + gap, 0.0f);
    };
    auto call = call_audio("ABC", "XYZ", 3);
    blank_word(call, 2);
    add(call, 1600);
    add(sounding_audio("QRS"), 9000);
    add(call_audio("DEF", "UVW", 2), 9000);
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    const auto got = receive(dec, audio, 7102000.0, GetParam(), false);
    ASSERT_EQ(got.records.size(), 3u);
    EXPECT_EQ(got.records[0].from_address, "XYZ");
    EXPECT_EQ(got.records[0].to_addresses, std::vector<std::string>{"ABC"});
    EXPECT_EQ(got.records[1].from_address, "QRS");
    EXPECT_EQ(got.records[2].from_address, "UVW");
    EXPECT_EQ(got.records[2].to_addresses, std::vector<std::string>{"DEF"});
}

INSTANTIATE_TEST_SUITE_P(Blocks, AleBlockSize, testing::Values(1, 7, 80, 1000));

}  // namespace tavrel

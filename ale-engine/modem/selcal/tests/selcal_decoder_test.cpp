// SELCAL decoder against tone pairs made by sox (an outside generator), fed
// in the receive chain's pieces of 80 samples.
#include "modem/selcal/selcal_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <sstream>

#include "bus/mailboxes.h"
#include "modem/ale/mil_std_188_141a_encoder.h"
#include "modem/selcal/selcal_report.h"
#include "modem/sim/channel.h"
#include "modem/sim/tests/test_support.h"
#include "modem/sim/wav.h"

namespace tavrel {

namespace {

struct segment {
    double seconds;
    float f1, f2;  // 0, 0: silence
};

// Renders the segments with sox at 8000 samples per second, over a light
// noise floor, and reads them back. sox runs repeatable (-R): its noise is
// the same in every run, so a case cannot pass or fail on the draw.
std::vector<float> sox_tones(const std::string& name, const std::vector<segment>& segs) {
    const sim_test::temp_dir made("selcal_" + name + "_");
    const std::string& dir = made.path;
    std::string parts;
    double total = 0;
    for (size_t i = 0; i < segs.size(); ++i) {
        const auto& s = segs[i];
        std::string f = dir + "/p" + std::to_string(i) + ".wav";
        std::string cmd = "sox -R -q -n -r 8000 -c 1 -b 16 " + f + " ";
        if (s.f1 > 0)
            cmd += "synth " + std::to_string(s.seconds) + " sine " + std::to_string(s.f1) +
                   " sine mix " + std::to_string(s.f2) + " vol 0.4";
        else
            cmd += "trim 0 " + std::to_string(s.seconds);
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        parts += f + " ";
        total += s.seconds;
    }
    const std::string tones = dir + "/tones.wav", noise = dir + "/noise.wav",
                      out = dir + "/call.wav";
    EXPECT_EQ(std::system(("sox -R -q " + parts + tones).c_str()), 0);
    EXPECT_EQ(std::system(("sox -R -q -n -r 8000 -c 1 -b 16 " + noise + " synth " +
                           std::to_string(total) + " whitenoise vol 0.02")
                              .c_str()),
              0);
    EXPECT_EQ(std::system(("sox -R -q -m " + tones + " " + noise + " " + out).c_str()), 0);
    std::vector<float> samples;
    int rate = 0;
    std::string err;
    EXPECT_TRUE(sim::read_wav(out, samples, rate, err)) << err;
    EXPECT_EQ(rate, 8000);
    return samples;
}

struct outcome {
    std::vector<int> results;  // every non-zero result, in order
    std::string printed;
};

// The decoder's log lines, their text only, one a line.
std::string logged_texts() {
    static const std::regex prefix(R"(^\[[^\]]*\] \[[A-Z]+\] .*?:[0-9]+ )");
    std::string out, line;
    while (mailbox::log().fetch(line)) out += std::regex_replace(line, prefix, "");
    return out;
}

outcome decode(SelCalDecoder& d, const std::vector<float>& x) {
    outcome o;
    mailbox::log().drain();
    for (size_t i = 0; i < x.size(); i += 80) {
        int r = d.run(x.data() + i, static_cast<int>(std::min<size_t>(80, x.size() - i)));
        if (r != 0) o.results.push_back(r);
    }
    o.printed = logged_texts();
    return o;
}

const float A = 312.6f, B = 346.7f, C = 384.6f, D = 426.6f, one = 680.0f;

}  // namespace

TEST(SelCal, DecodesSoxMadeCalls) {
    struct {
        const char* name;
        bool selcal32;
        std::vector<segment> segs;
        int result;
        const char* code;
    } cases[] = {
        {"ab_cd",
         false,
         {{0.5, 0, 0}, {1.0, B, A}, {0.2, 0, 0}, {1.0, C, D}, {1.0, 0, 0}},
         1,
         "AB-CD"},
        {"cd_ab_32on",
         true,
         {{0.5, 0, 0}, {1.0, D, C}, {0.2, 0, 0}, {1.0, A, B}, {1.0, 0, 0}},
         1,
         "CD-AB"},
        {"1a_cd",
         true,
         {{0.5, 0, 0}, {1.0, A, one}, {0.2, 0, 0}, {1.0, C, D}, {1.0, 0, 0}},
         2,
         "1A-CD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelCalDecoder d;
        d.set_selcal32_enable(c.selcal32);
        auto o = decode(d, sox_tones(c.name, c.segs));
        ASSERT_EQ(o.results, std::vector<int>{c.result}) << o.printed;
        EXPECT_EQ(d.get_to_addr(), c.code);
        EXPECT_GT(d.getDecodeTimestamp(), 1.7e9);  // wall clock of the detection
        EXPECT_NE(o.printed.find(std::string("CALL DETECTED: ") + c.code), std::string::npos);

        DecoderMsg m;
        ASSERT_TRUE(selcal_report::report(d, c.result, "modem0", 5'680'000.0, 1, m));
        EXPECT_EQ(m.type(), DEC_SELCAL);
        ASSERT_EQ(m.to_address_size(), 1);
        EXPECT_EQ(m.to_address(0), c.code);
        EXPECT_EQ(m.selcall_type(), c.result == 1 ? 7 : 8);
        EXPECT_EQ(m.frequency(), 5'680'000.0);
        EXPECT_EQ(m.timestamp(), d.getDecodeTimestamp());
        EXPECT_EQ(m.logical_channel(), 1);
        EXPECT_EQ(selcal_report::log_line(d, c.result, "modem0", 5'680'000.0).substr(10),
                  std::string("[modem0][FRQ 5680000.000000]") +
                      (c.result == 1 ? "[SELCAL 16]" : "[SELCAL 32]") + ": TO [" + c.code + "] \n");
    }
    DecoderMsg none;
    SelCalDecoder idle;
    EXPECT_FALSE(selcal_report::report(idle, -1, "modem0", 0, 0, none));
}

TEST(SelCal, RefusesASteadyPairAndExpiresALonePair) {
    SelCalDecoder steady;
    auto o = decode(steady, sox_tones("steady", {{0.5, 0, 0}, {3.0, A, B}}));
    // A pair that stays on confirms again about every 0.8 s, and each
    // confirmation after the first is refused: how many fit in 3 s depends
    // on where the noise breaks a run, so only refusals may come out.
    ASSERT_FALSE(o.results.empty()) << o.printed;
    for (int r : o.results) EXPECT_EQ(r, -1) << o.printed;
    EXPECT_NE(o.printed.find("****** FALSE DETECT???\ngap_counter_ = 0\n"), std::string::npos);
    EXPECT_EQ(steady.get_to_addr(), "");

    SelCalDecoder lone;
    o = decode(lone, sox_tones("lone", {{0.5, 0, 0}, {1.0, A, B}, {3.0, 0, 0}}));
    EXPECT_TRUE(o.results.empty()) << o.printed;
    EXPECT_NE(o.printed.find("time expired..."), std::string::npos) << o.printed;

    // With SELCAL32 off its tones are not examined: a pair holding one of
    // them confirms nothing.
    SelCalDecoder sixteen;
    o = decode(
        sixteen,
        sox_tones("off32", {{0.5, 0, 0}, {1.0, A, one}, {0.2, 0, 0}, {1.0, C, D}, {1.0, 0, 0}}));
    EXPECT_TRUE(o.results.empty()) << o.printed;
}

TEST(SelCal, LargeBlocksGiveTheSameResults) {
    auto x = sox_tones("blocks", {{0.5, 0, 0}, {1.0, A, B}, {0.2, 0, 0}, {1.0, C, D}, {1.0, 0, 0}});
    SelCalDecoder d;
    testing::internal::CaptureStdout();
    std::vector<int> results;
    for (size_t i = 0; i < x.size(); i += 5000) {
        int r = d.run(x.data() + i, static_cast<int>(std::min<size_t>(5000, x.size() - i)));
        if (r) results.push_back(r);
    }
    while (int r = d.run(nullptr, 0)) results.push_back(r);  // frames left queued
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(results, std::vector<int>{1});
    EXPECT_EQ(d.get_to_addr(), "AB-CD");
}

}  // namespace tavrel

namespace tavrel {

namespace {

// The power of each tone pair with_pairs() adds: two tones of amplitude 0.35.
constexpr double pair_power = 0.35 * 0.35;

// The 8 kHz audio through the channel simulator's white noise, at snr_db (in
// 3 kHz) against a tone pair's power.
std::vector<float> in_noise(const std::vector<float>& x, double snr_db, unsigned seed) {
    sim::channel_settings c;
    c.signal_power = pair_power;
    c.snr_db = snr_db;
    c.seed = seed;
    return sim::apply_channel(x, c);
}

std::vector<float> with_pairs(std::vector<float> x, size_t at, float f1, float f2, float f3,
                              float f4) {
    auto pair = [&](size_t from, float a, float b) {
        for (size_t i = 0; i < 8000 && from + i < x.size(); ++i)
            x[from + i] += 0.35f * std::sin(6.2831853f * a * i / 8000) +
                           0.35f * std::sin(6.2831853f * b * i / 8000);
    };
    pair(at, f1, f2);
    pair(at + 9600, f3, f4);
    return x;
}

}  // namespace

TEST(SelCal, AleTrafficGivesNoCode) {
    // Twenty minutes of ALE calls and soundings, back to back with short
    // pauses, over light noise: continuous 8-tone traffic shows many tones
    // at once and never a quiet gap between two pairs.
    mil_std_188_141a_encoder enc;
    std::vector<float> x, buf(8000);
    std::mt19937 rng(26);
    while (x.size() < 20u * 60 * 8000) {
        const int kind = static_cast<int>(rng() % 3);
        if (kind == 0)
            enc.encode_ale_sounding(ALE_TIS, 2, "BASE");
        else if (kind == 1)
            enc.encode_ale_call_probe(1, "MOBILE", "BASE", 0, 0, 0, false, 0, 0, false, false, 0,
                                      false, false, 0, 0, false, false, 0);
        else
            enc.encode_ale_response_or_ack(ALE_TIS, {"BASE"}, "MOBILE", 0, 0, 0, false, false, {},
                                           false, 0, 0, false, "", false, 0, false, false, 0, 0,
                                           false, false, 0);
        for (int n; (n = enc.work(buf.data(), 8000)) > 0;)
            x.insert(x.end(), buf.begin(), buf.begin() + n);
        x.insert(x.end(), 800 + rng() % 8000, 0.0f);
    }
    for (std::string line; enc.consume_log_line(line);) {
    }
    sim::channel_settings c;
    c.snr_db = 10;
    c.seed = 3;
    x = sim::apply_channel(x, c);
    for (bool wide : {false, true}) {
        SelCalDecoder d;
        d.set_selcal32_enable(wide);
        auto o = decode(d, x);
        for (int r : o.results) EXPECT_LT(r, 1) << (wide ? "SELCAL32: " : "") << d.get_to_addr();
    }
}

TEST(SelCal, SettlesFromTheFirstFrames) {
    // Loud noise from the first sample (6 dB above a call's tones in 3 kHz):
    // no code while the noise level is learnt.
    for (unsigned seed = 1; seed <= 5; ++seed) {
        SelCalDecoder d;
        d.set_selcal32_enable(true);
        auto o = decode(d, in_noise(std::vector<float>(5 * 8000, 0.0f), -6, seed));
        for (int r : o.results) EXPECT_LT(r, 1) << seed << ": " << d.get_to_addr();
    }
    // A call half a second after start-up decodes: at -6 dB (3 kHz), where
    // 99 % of calls decode in the benchmark, and at -1 dB.
    for (double snr_db : {-1.0, -6.0}) {
        SelCalDecoder d;
        const auto call = with_pairs(std::vector<float>(5 * 8000, 0.0f), 4000, A, B, C, D);
        auto o = decode(d, in_noise(call, snr_db, 9));
        EXPECT_EQ(o.results, std::vector<int>{1}) << snr_db;
        EXPECT_EQ(d.get_to_addr(), "AB-CD");
    }
}

// A radio tuned beside the carrier moves every tone by the same number of
// hertz: up to 60 Hz either way, loud or at -6 dB, the code is still found
// and not taken for its neighbour (AB moved up by 60 Hz lies between B and
// D). Two pairs moved by different amounts are not one call.
TEST(SelCal, DecodesCodesTunedOffTheirTones) {
    for (float shift : {-60.0f, -35.0f, -10.0f, 10.0f, 60.0f})
        for (double snr_db : {30.0, -6.0}) {
            SelCalDecoder d;
            const auto call = with_pairs(std::vector<float>(5 * 8000, 0.0f), 4000, A + shift,
                                         B + shift, C + shift, D + shift);
            auto o = decode(d, in_noise(call, snr_db, 4));
            EXPECT_EQ(o.results, std::vector<int>{1}) << shift << " Hz, " << snr_db << " dB";
            EXPECT_EQ(d.get_to_addr(), "AB-CD") << shift << " Hz, " << snr_db << " dB";
        }
    for (float second_shift : {20.0f, -30.0f}) {
        SelCalDecoder d;
        const auto call = with_pairs(std::vector<float>(5 * 8000, 0.0f), 4000, A, B,
                                     C + second_shift, D + second_shift);
        auto o = decode(d, in_noise(call, 30, 4));
        EXPECT_TRUE(o.results.empty()) << second_shift << " Hz: " << d.get_to_addr();
    }
}

// A steady whistle (a heterodyne) between SELCAL's tones, 3 dB under a
// call's tones and on through the whole call, does not hide the call; on
// a tone's place for the call's offset it is a third tone and does.
TEST(SelCal, IgnoresAWhistleBesideTheCode) {
    for (float shift : {0.0f, 45.0f})
        for (float whistle : {1000.0f, 2 * 1000.0f / 3}) {
            std::vector<float> x(5 * 8000, 0.0f);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = 0.25f * std::sin(6.2831853f * whistle * i / 8000);
            SelCalDecoder d;
            auto o = decode(
                d,
                in_noise(with_pairs(x, 4000, A + shift, B + shift, C + shift, D + shift), 30, 5));
            EXPECT_EQ(o.results, std::vector<int>{1}) << shift << " Hz, whistle " << whistle;
            EXPECT_EQ(d.get_to_addr(), "AB-CD") << shift << " Hz, whistle " << whistle;
        }
    std::vector<float> x(5 * 8000, 0.0f);
    for (size_t i = 0; i < x.size(); ++i) x[i] = 0.25f * std::sin(6.2831853f * 881.0f * i / 8000);
    SelCalDecoder d;
    auto o = decode(d, in_noise(with_pairs(x, 4000, A, B, C, D), 30, 5));
    EXPECT_TRUE(o.results.empty()) << d.get_to_addr();
}

// One tone pair of the given length, rendered by sox at 8000 samples per
// second with no noise.
std::vector<float> sox_pair(float f1, float f2, double seconds) {
    const sim_test::temp_dir made("selcal_pair_");
    const std::string f = made.file("pair.wav");
    const std::string cmd = "sox -R -q -n -r 8000 -c 1 -b 16 " + f + " synth " +
                            std::to_string(seconds) + " sine " + std::to_string(f1) + " sine mix " +
                            std::to_string(f2) + " vol 0.4";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<float> samples;
    int rate = 0;
    std::string err;
    EXPECT_TRUE(sim::read_wav(f, samples, rate, err)) << err;
    return samples;
}

// A ground station may send each tone pair for 1.0 +- 0.25 s with a gap of
// 0.2 +- 0.1 s between them. Every such call, its pairs rendered by sox and
// put through the channel simulator's white noise at 10 and 0 dB (3 kHz,
// against the pairs' own power), gives its code once and nothing else. A
// pulse that stays on longer than a confirmation (0.64 s of frames) is
// confirmed a second time before the gap; a short pulse leaves no frame to
// spare for a run begun on a frame that caught only its start.
TEST(SelCal, DecodesEveryPulseAndGapTheStandardAllows) {
    const struct {
        int tones[4];
        const char* code;
    } codes[] = {{{0, 1, 2, 3}, "AB-CD"}, {{4, 8, 10, 15}, "EJ-LS"}, {{13, 6, 9, 11}, "GQ-KM"}};
    unsigned seed = 0;
    for (const auto& code : codes)
        for (double pulse : {0.75, 1.0, 1.25}) {
            const auto f = [&](int i) { return SelCalDecoder::tone_frequency(code.tones[i]); };
            const auto first = sox_pair(f(0), f(1), pulse), second = sox_pair(f(2), f(3), pulse);
            double power = 0;
            for (float v : first) power += double(v) * v;
            for (double gap : {0.1, 0.2, 0.3}) {
                // About 0.7 s before the call, its start moved within a frame
                // from case to case.
                std::vector<float> clean(5600 + (seed * 97) % 512, 0.0f);
                clean.insert(clean.end(), first.begin(), first.end());
                clean.insert(clean.end(), size_t(gap * 8000), 0.0f);
                clean.insert(clean.end(), second.begin(), second.end());
                clean.insert(clean.end(), 12000, 0.0f);
                for (double snr_db : {10.0, 0.0}) {
                    std::ostringstream name;
                    name << code.code << ", pulses " << pulse << " s, gap " << gap << " s, "
                         << snr_db << " dB";
                    sim::channel_settings c;
                    c.signal_power = power / first.size();
                    c.snr_db = snr_db;
                    c.seed = ++seed;
                    SelCalDecoder d;
                    auto o = decode(d, sim::apply_channel(clean, c));
                    EXPECT_EQ(o.results, std::vector<int>{1}) << name.str() << "\n" << o.printed;
                    EXPECT_EQ(d.get_to_addr(), code.code) << name.str();
                }
            }
        }
}

}  // namespace tavrel

// SELCAL decoder against tone pairs made by sox (an outside generator), fed
// in the receive chain's pieces of 80 samples.
#include "modem/selcal/selcal_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "modem/selcal/selcal_report.h"
#include "modem/sim/wav.h"

namespace tavrel {

namespace {

struct segment {
    double seconds;
    float f1, f2;  // 0, 0: silence
};

// Renders the segments with sox at 8000 samples per second, over a light
// noise floor, and reads them back.
std::vector<float> sox_tones(const std::string& name, const std::vector<segment>& segs) {
    // A folder of this process alone: other builds may run these tests at
    // the same time in the same temporary folder.
    const std::string dir = testing::TempDir() + "/selcal_" + std::to_string(getpid()) + "_" + name;
    std::string parts;
    double total = 0;
    std::system(("mkdir -p " + dir).c_str());
    for (size_t i = 0; i < segs.size(); ++i) {
        const auto& s = segs[i];
        std::string f = dir + "/p" + std::to_string(i) + ".wav";
        std::string cmd = "sox -q -n -r 8000 -c 1 -b 16 " + f + " ";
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
    EXPECT_EQ(std::system(("sox -q " + parts + tones).c_str()), 0);
    EXPECT_EQ(std::system(("sox -q -n -r 8000 -c 1 -b 16 " + noise + " synth " +
                           std::to_string(total) + " whitenoise vol 0.02")
                              .c_str()),
              0);
    EXPECT_EQ(std::system(("sox -q -m " + tones + " " + noise + " " + out).c_str()), 0);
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

outcome decode(SelCalDecoder& d, const std::vector<float>& x) {
    outcome o;
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < x.size(); i += 80) {
        int r = d.run(x.data() + i, static_cast<int>(std::min<size_t>(80, x.size() - i)));
        if (r != 0) o.results.push_back(r);
    }
    o.printed = testing::internal::GetCapturedStdout();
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
    EXPECT_EQ(o.results, std::vector<int>{-1}) << o.printed;
    EXPECT_NE(o.printed.find("****** FALSE DETECT???\ngap_counter_ = 5\n"), std::string::npos);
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

// The transmitter: what each call returns, the end of a transmission, and
// the audio it makes.
#include "modem/ms110a/mil_std_188_110a_encoder.h"

#include <gtest/gtest.h>
#include <liquid/liquid.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "bus/mailboxes.h"
#include "test_support.h"

namespace tavrel {

namespace {

constexpr size_t samples_per_symbol = 20;  // 48,000 / 2400

TEST(Ms110aEncoder, VoiceFramesLeaveABlockAtATime) {
    mil_std_188_110a_encoder enc;
    enc.set_rate(8);
    enc.set_long_interleave(false);
    const auto frames = ms110a_test::payload(6 * 16, 3);
    std::vector<std::complex<float>> out;
    // The first frame brings the preamble only.
    ASSERT_EQ(enc.run(2, false, frames.data(), 6, out), 0);
    EXPECT_NEAR(static_cast<double>(out.size()), 1440.0 * samples_per_symbol, 2);
    EXPECT_EQ(enc.state(), mil_std_188_110a_encoder::data);
    for (int f = 1; f < 14; ++f) {
        const size_t before = out.size();
        enc.run(2, false, frames.data() + 6 * f, 6, out);
        ASSERT_EQ(out.size(), before) << "frame " << f;
    }
    // The fifteenth completes 1440 coded bits: one block of 1440 symbols.
    std::vector<std::complex<float>> block;
    enc.run(2, false, frames.data() + 6 * 14, 6, block);
    EXPECT_NEAR(static_cast<double>(block.size()), 1440.0 * samples_per_symbol, 2);
    // Nothing to send, no end: nothing appended.
    const size_t before = block.size();
    EXPECT_EQ(enc.run(2, false, nullptr, 0, block), 0);
    EXPECT_EQ(block.size(), before);
}

// One call with the end flag carries a whole transmission and leaves the
// transmitter idle; the next starts with a fresh preamble and fresh coder,
// interleaver, probes and scrambler.
TEST(Ms110aEncoder, WholeTransmissionsInOneCall) {
    const auto data = ms110a_test::payload(30, 4);
    mil_std_188_110a_encoder enc;
    enc.set_rate(3);
    enc.set_long_interleave(false);
    std::vector<uint8_t> first, second;
    ASSERT_EQ(enc.run_symbols(2, true, data.data(), 30, first), 0);
    EXPECT_EQ(enc.state(), mil_std_188_110a_encoder::idle);
    ASSERT_EQ(enc.run_symbols(2, true, data.data(), 30, second), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ((first.size() - 1440) % 1440, 0u);
    const auto got = ms110a_test::receive(first, 3, false);
    ASSERT_GE(got.size(), 34u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    EXPECT_EQ(ms110a_test::find_eom(got), 30);
}

// Whatever the length of the message, the end-of-message pattern and the
// flush behind it are in whole blocks, and a receiver that decodes the
// last block to its end finds the pattern.
struct eom_case {
    int rate;
    bool long_il;
    int max_frames;
    int step;
};

class Ms110aEndPattern : public ::testing::TestWithParam<eom_case> {};

TEST_P(Ms110aEndPattern, AlwaysDecodes) {
    const auto c = GetParam();
    // One transmitter for all: each message starts from idle afresh.
    mil_std_188_110a_encoder enc;
    enc.set_rate(c.rate);
    enc.set_long_interleave(c.long_il);
    for (int frames = 1; frames <= c.max_frames; frames += c.step) {
        const auto data =
            ms110a_test::payload(6 * static_cast<size_t>(frames), static_cast<unsigned>(frames));
        std::vector<uint8_t> sym;
        for (int f = 0; f < frames; ++f)
            ASSERT_EQ(enc.run_symbols(2, f == frames - 1, data.data() + 6 * f, 6, sym), 0);
        const auto got = ms110a_test::receive(sym, c.rate, c.long_il);
        ASSERT_EQ(ms110a_test::find_eom(got), static_cast<long>(data.size()))
            << frames << " frames";
        ASSERT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    }
}

// Every voice message of 1 to 150 frames; a spread of lengths elsewhere.
INSTANTIATE_TEST_SUITE_P(Rates, Ms110aEndPattern,
                         ::testing::Values(eom_case{8, false, 150, 1}, eom_case{8, true, 150, 7},
                                           eom_case{2, false, 150, 7}, eom_case{7, false, 40, 3},
                                           eom_case{5, false, 40, 7}, eom_case{7, true, 40, 13},
                                           eom_case{4, true, 60, 17}),
                         [](const auto& info) {
                             return "rate" + std::to_string(info.param.rate) +
                                    (info.param.long_il ? "_long" : "_short");
                         });

// The filters, resampler and mixer run on across calls and transmissions:
// the audio does not depend on how the bytes arrive.
TEST(Ms110aEncoder, AudioDoesNotDependOnHowBytesArrive) {
    const auto data = ms110a_test::payload(180, 6);
    mil_std_188_110a_encoder whole, pieces;
    for (auto* e : {&whole, &pieces}) {
        e->set_rate(8);
        e->set_long_interleave(false);
    }
    std::vector<std::complex<float>> a, b;
    for (int t = 0; t < 2; ++t) {
        whole.run(2, true, data.data(), static_cast<unsigned>(data.size()), a);
        for (size_t at = 0; at < data.size(); at += 6)
            pieces.run(2, at + 6 == data.size(), data.data() + at, 6, b);
    }
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_LT(std::abs(a[i] - b[i]), 1e-5f) << i;
}

TEST(Ms110aEncoder, RatesWithoutAnInterleaverSendNothing) {
    for (int rate : {0, 9, -2}) {
        mil_std_188_110a_encoder enc;
        enc.set_rate(rate);
        enc.set_long_interleave(false);
        std::vector<std::complex<float>> out;
        const uint8_t b[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(enc.run(2, true, b, 6, out), -1);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(enc.state(), mil_std_188_110a_encoder::idle);
    }
    mailbox::log().drain();
}

// Symbol-rate samples of a fresh transmitter's complex output: down from
// the carrier (its oscillator starts at phase 0), through the
// root-raised-cosine filter that matches the transmitter's, at symbol i's
// instant. The chain's delay is found on the preamble, whose symbols are
// known; the amplitude is normalised on it too.
std::vector<std::complex<float>> demodulate(const std::vector<std::complex<float>>& out,
                                            const std::vector<uint8_t>& symbols) {
    const unsigned k = samples_per_symbol, m = 5;
    std::vector<float> h(2 * k * m + 1);
    liquid_firdes_prototype(LIQUID_FIRFILT_RRC, k, m, 0.5f, 0.0f, h.data());
    std::vector<std::complex<float>> mf(out.size());
    const double w = 2 * M_PI * 1800.0 / 48000.0;
    std::vector<std::complex<float>> z(out.size());
    for (size_t n = 0; n < out.size(); ++n)
        z[n] = out[n] * std::polar(1.0f, static_cast<float>(-std::fmod(w * n, 2 * M_PI)));
    for (size_t n = 0; n < out.size(); ++n) {
        std::complex<float> acc(0, 0);
        for (size_t j = 0; j < h.size() && j <= n; ++j) acc += z[n - j] * h[j];
        mf[n] = acc;
    }
    const size_t known = 480;
    size_t best_d = 0;
    float best = -1;
    for (size_t d = 0; d < 40 * k; ++d) {
        std::complex<float> acc(0, 0);
        for (size_t i = 0; i < known; ++i)
            acc += mf[k * i + d] * std::conj(mil_std_188_110a::psk8[symbols[i]]);
        if (acc.real() > best) {
            best = acc.real();
            best_d = d;
        }
    }
    const float scale = static_cast<float>(known) / best;
    std::vector<std::complex<float>> y(symbols.size(), {0, 0});
    for (size_t i = 0; i < symbols.size(); ++i)
        if (k * i + best_d < mf.size()) y[i] = mf[k * i + best_d] * scale;
    return y;
}

// Every symbol of a transmission is in its audio, the last probe's last
// symbols too: the call that ends it runs the filters out.
TEST(Ms110aEncoder, LastSymbolsAreInTheAudio) {
    for (int rate : {8, 2}) {
        const auto data = ms110a_test::payload(100, 12);
        mil_std_188_110a_encoder a, b;
        std::vector<uint8_t> symbols;
        std::vector<std::complex<float>> out;
        for (auto* e : {&a, &b}) {
            e->set_rate(rate);
            e->set_long_interleave(false);
        }
        ASSERT_EQ(a.run_symbols(2, true, data.data(), 100, symbols), 0);
        ASSERT_EQ(b.run(2, true, data.data(), 100, out), 0);
        const auto y = demodulate(out, symbols);
        for (size_t i = symbols.size() - 40; i < symbols.size(); ++i)
            ASSERT_LT(std::abs(y[i] - mil_std_188_110a::psk8[symbols[i]]), 0.25f)
                << "rate " << rate << ": symbol " << i << " of " << symbols.size();
    }
}

// Back to back on one transmitter: the second transmission's audio is what
// a fresh transmitter makes of it (up to the carrier's phase), with nothing
// of the first one's end in it.
TEST(Ms110aEncoder, NextTransmissionStartsClean) {
    const auto first = ms110a_test::payload(60, 13), second = ms110a_test::payload(90, 14);
    mil_std_188_110a_encoder used, fresh;
    for (auto* e : {&used, &fresh}) {
        e->set_rate(8);
        e->set_long_interleave(false);
    }
    std::vector<std::complex<float>> a, b, c;
    ASSERT_EQ(used.run(2, true, first.data(), 60, a), 0);
    ASSERT_EQ(used.run(2, true, second.data(), 90, b), 0);
    ASSERT_EQ(fresh.run(2, true, second.data(), 90, c), 0);
    ASSERT_EQ(b.size(), c.size());
    for (size_t i = 0; i < b.size(); ++i) ASSERT_NEAR(std::abs(b[i]), std::abs(c[i]), 1e-4f) << i;
}

// The audio: a passband signal centred on 1800 Hz, 3600 Hz wide, whose
// filters run on from one transmission to the next without a jump.
TEST(Ms110aEncoder, PassbandAroundTheCarrier) {
    mil_std_188_110a_encoder enc;
    enc.set_rate(8);
    enc.set_long_interleave(false);
    const auto data = ms110a_test::payload(600, 5);
    std::vector<std::complex<float>> out;
    ASSERT_EQ(enc.run(2, true, data.data(), static_cast<unsigned>(data.size()), out), 0);
    const size_t n = 1 << 16;
    ASSERT_GT(out.size(), n);
    std::vector<std::complex<float>> x(n), y(n);
    float peak = 0;
    for (size_t i = 0; i < n; ++i) {
        x[i] = out[i + 1000].real();
        peak = std::max(peak, std::abs(x[i].real()));
    }
    fftplan plan =
        fft_create_plan(static_cast<unsigned>(n), x.data(), y.data(), LIQUID_FFT_FORWARD, 0);
    fft_execute(plan);
    fft_destroy_plan(plan);
    double in_band = 0, total = 0, centroid = 0;
    for (size_t i = 1; i < n / 2; ++i) {
        const double f = 48000.0 * static_cast<double>(i) / n;
        const double e = std::norm(y[i]);
        total += e;
        if (f >= 0 && f <= 3600) in_band += e;
        centroid += f * e;
    }
    centroid /= total;
    EXPECT_NEAR(centroid, 1800.0, 20.0);
    EXPECT_GT(in_band / total, 0.999);
    // Full-scale audio without clipping.
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(peak, 0.3f);
}

}  // namespace

}  // namespace tavrel

namespace tavrel {

namespace {

// Real codec2 frames (c2enc at 1200 bit/s: 6 bytes each) as the modem's
// encoder thread hands them over, one a call at the voice rate: every frame
// comes back from the symbols, then the end of the message.
TEST(Ms110aEncoder, Codec2FramesAsDigitalVoice) {
    const std::string dir = testing::TempDir() + "/ms110a_c2_" + std::to_string(getpid());
    const std::string cmd = "mkdir -p " + dir + " && sox -n -r 8000 -b 16 -c 1 -e signed -t raw " +
                            dir + "/speech.raw synth 3 sine 200-1200 vol 0.5 && c2enc 1200 " + dir +
                            "/speech.raw " + dir + "/speech.bin";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(dir + "/speech.bin", std::ios::binary);
    const std::vector<uint8_t> frames((std::istreambuf_iterator<char>(f)),
                                      std::istreambuf_iterator<char>());
    std::system(("rm -rf " + dir).c_str());
    ASSERT_EQ(frames.size(), 75u * 6);  // 3 s of 40 ms frames
    mil_std_188_110a_encoder enc;
    enc.set_rate(8);
    enc.set_long_interleave(false);
    std::vector<uint8_t> sym;
    for (size_t at = 0; at < frames.size(); at += 6)
        ASSERT_EQ(enc.run_symbols(2, at + 6 == frames.size(), frames.data() + at, 6, sym), 0);
    const auto got = ms110a_test::receive(sym, 8, false);
    ASSERT_EQ(ms110a_test::find_eom(got), static_cast<long>(frames.size()));
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), got.begin()));
}

}  // namespace

}  // namespace tavrel

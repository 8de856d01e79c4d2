// The channel simulator measured from outside: the noise it adds for an SNR,
// where it moves a tone, what its clock error does to length and pitch, and
// that fading is seeded and keeps the mean power.
#include "modem/sim/channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tavrel {

namespace {

std::vector<float> tone(double hz, double seconds, double amplitude = 0.5, double rate = 8000) {
    std::vector<float> x(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return x;
}

// Power at one frequency (Goertzel over the whole signal, as amplitude^2/2).
double power_at(const std::vector<float>& x, double hz, double rate = 8000) {
    double re = 0, im = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        re += x[i] * std::cos(2 * M_PI * hz * i / rate);
        im -= x[i] * std::sin(2 * M_PI * hz * i / rate);
    }
    const double a = 2 * std::hypot(re, im) / x.size();
    return a * a / 2;
}

double mean_power(const std::vector<float>& x, size_t from = 0, size_t to = 0) {
    if (to == 0) to = x.size();
    double e = 0;
    for (size_t i = from; i < to; ++i) e += double(x[i]) * x[i];
    return e / (to - from);
}

}  // namespace

// Noise alone: its power over the whole band 0 .. 4 kHz is the signal power
// over the SNR, times 4/3 (the SNR counts the noise in 3 kHz).
TEST(Channel, NoisePowerFollowsTheSnrIn3kHz) {
    for (double snr : {-10.0, 0.0, 10.0}) {
        SCOPED_TRACE(snr);
        sim::channel_settings s;
        s.snr_db = snr;
        s.signal_power = 0.1;
        s.seed = 7;
        const auto y = sim::apply_channel(std::vector<float>(400000, 0.0f), s);
        const double expected = 0.1 / std::pow(10, snr / 10) * 4000.0 / 3000.0;
        EXPECT_NEAR(mean_power(y) / expected, 1.0, 0.02);
    }
}

// An offset moves a tone without leaving an image; the clock error stretches
// the signal and lowers its pitch by the same ratio.
TEST(Channel, OffsetAndClockError) {
    for (double off : {80.0, -80.0}) {
        SCOPED_TRACE(off);
        sim::channel_settings s;
        s.offset_hz = off;
        const auto y = sim::apply_channel(tone(1000, 2), s);
        const double moved = power_at(y, 1000 + off), image = power_at(y, 1000 - off);
        EXPECT_NEAR(moved, 0.125, 0.01);
        EXPECT_LT(image, moved * 1e-3);
    }
    sim::channel_settings s;
    s.clock_ppm = 1000;  // the receiver's clock 0.1 % fast
    const auto x = tone(1000, 4);
    const auto y = sim::apply_channel(x, s);
    EXPECT_NEAR(static_cast<double>(y.size()), x.size() * 1.001, 2);
    EXPECT_GT(power_at(y, 1000 / 1.001), 0.1);
    EXPECT_LT(power_at(y, 1000), 0.01);
}

// Fading: one seed, one output; another seed, another; the mean power kept
// over a minute of "poor" (1 Hz Doppler spread: a few hundred independent
// fades, so the mean lands within a few percent).
TEST(Channel, FadingIsSeededAndKeepsMeanPower) {
    const auto x = tone(1500, 60);
    auto s = sim::channel_settings::poor();
    s.seed = 3;
    const auto a = sim::apply_channel(x, s), b = sim::apply_channel(x, s);
    EXPECT_EQ(a, b);
    s.seed = 4;
    const auto c = sim::apply_channel(x, s);
    EXPECT_NE(a, c);
    EXPECT_NEAR(mean_power(a) / mean_power(x), 1.0, 0.2);
    EXPECT_NEAR(mean_power(c) / mean_power(x), 1.0, 0.2);
    // It does fade: some second is at least 6 dB below another.
    double lo = 1e9, hi = 0;
    for (size_t at = 0; at + 8000 <= a.size(); at += 8000) {
        const double p = mean_power(a, at, at + 8000);
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
    EXPECT_GT(hi, 4 * lo);
    sim::channel_settings named;
    EXPECT_TRUE(sim::named_fading("good", named));
    EXPECT_EQ(named.delay_ms, 0.5);
    EXPECT_EQ(named.doppler_hz, 0.1);
    EXPECT_FALSE(sim::named_fading("moderate", named));
    EXPECT_EQ(named.delay_ms, 0.5);
}

}  // namespace tavrel

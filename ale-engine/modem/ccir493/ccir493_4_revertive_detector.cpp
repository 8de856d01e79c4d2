#include "ccir493_4_revertive_detector.h"

#include <cmath>
#include <cstdlib>

namespace tavrel {

namespace {

using det = ccir493_4_revertive_detector;
using cplx = std::complex<float>;

constexpr double rate = 8000.0, tone_hz = 650.0, pi = 3.14159265358979;
constexpr int window = det::block * det::blocks;
// A window is tone when its strongest tone holds this share of its power.
// A steady tone in white noise at -3 dB SNR in 3 kHz gives about 0.27 (the
// noise fills the 4 kHz band: 1 / (1 + 8/3)), 0.24 halfway between two
// steps, with a spread of about 0.04 from the noise in the tone's bin (the
// window's 16.7 Hz hold a ninetieth of the 3 kHz band's noise); at -6 dB
// 0.16. White noise alone gives each searched frequency 2 / 480 on average
// (exponentially distributed), so 0.1 is reached about once in 10^9
// windows. An ALE tone that lands here needs three of its 8 ms symbols in a
// row to reach 0.1, and never holds for a burst.
constexpr float tone_share = 0.1f;
// Bursts and gaps of 200 ms in steps of 20 ms, seen through the 60 ms
// window: a burst counts as tone from when the window holds enough of it
// (at once when the tone is loud, once it fills most of the window when it
// is weak), so clean bursts read as 12 or 13 steps and gaps as 7 or 8, and
// at -3 dB bursts as about 9 and gaps as about 11. A few steps either way
// for where a burst starts within a step and for the noise.
constexpr int run_min = 5, run_max = 16;
// The bursts of one revertive lie on one frequency: within three steps of
// each other (the strongest step of a burst in noise may pick a neighbour).
constexpr int bin_spread = 3;
constexpr float silence = 1e-9f;  // mean square below this: nothing at all

// The frequencies rounded up to a whole number of vector lanes.
constexpr int lanes = (det::bins + 7) / 8 * 8;

struct bank {
    float c[lanes] = {};                 // Goertzel coefficient
    cplx back[det::bins];                // e^{-jw}: the sum from the last two states
    cplx shift[det::blocks][det::bins];  // e^{jw 160 b}: block b back to the window's end
    bank() {
        for (int k = 0; k < det::bins; ++k) {
            const double w = 2 * pi * (tone_hz + (k - det::reach) * double(det::step_hz)) / rate;
            c[k] = float(2 * std::cos(w));
            back[k] = cplx(float(std::cos(w)), float(-std::sin(w)));
            for (int b = 0; b < det::blocks; ++b) {
                const double phase = std::fmod(w * det::block * b, 2 * pi);
                shift[b][k] = cplx(float(std::cos(phase)), float(std::sin(phase)));
            }
        }
    }
};

const bank coef;

}  // namespace

ccir493_4_revertive_detector::tone ccir493_4_revertive_detector::strongest() {
    newest = (newest + 1) % blocks;
    float e = 0;
    for (int i = 0; i < block; ++i) e += buf[i] * buf[i];
    energy[newest] = e;
    // Goertzel at every frequency at once (the frequencies side by side, so
    // the sums run in parallel): sum of x[n] e^{jw (159 - n)}.
    float s1[lanes] = {}, s2[lanes] = {};
    for (int i = 0; i < block; ++i) {
        const float x = buf[i];
        for (int k = 0; k < lanes; ++k) {
            const float s0 = x + coef.c[k] * s1[k] - s2[k];
            s2[k] = s1[k];
            s1[k] = s0;
        }
    }
    for (int k = 0; k < bins; ++k) sums[newest][k] = cplx(s1[k], 0.0f) - coef.back[k] * s2[k];
    float total = 0;
    for (float b : energy) total += b;
    const float mean_square = total / window;
    tone best{0.0f, 0};
    if (mean_square < silence) return best;
    for (int k = 0; k < bins; ++k) {
        cplx x = 0;
        for (int b = 0; b < blocks; ++b)
            x += coef.shift[b][k] * sums[(newest - b + blocks) % blocks][k];
        // A tone of amplitude a gives |x| = a N / 2 and mean square a^2 / 2.
        const float share = 2.0f * std::norm(x) / (float(window) * float(window)) / mean_square;
        if (share > best.share) best = {share, k - reach};
    }
    return best;
}

bool ccir493_4_revertive_detector::judge(const tone& t) {
    const bool is_tone = t.share >= tone_share;
    if (is_tone == on) {
        // A burst or gap too long for a revertive ends the count.
        if (++run > run_max) bursts = 0;
        if (is_tone && t.share > run_peak) run_peak = t.share, run_bin = t.bin;
        return false;
    }
    bool heard = false;
    if (on) {
        // A burst ended.
        if (run >= run_min && run <= run_max) {
            // One on another frequency starts a new count.
            if (bursts > 0 && std::abs(run_bin - burst_bin) > bin_spread) bursts = 0;
            burst_bin = run_bin;
            if (++bursts >= 3) {
                heard = true;
                bursts = 0;
            }
        } else {
            bursts = 0;
        }
    } else if (run < run_min) {
        // A burst after too short a gap: the one before was no burst of a
        // revertive; this one may be the first.
        bursts = 0;
    }
    on = is_tone;
    run = 1;
    run_peak = t.share;
    run_bin = t.bin;
    return heard;
}

bool ccir493_4_revertive_detector::work(const float* samples, int count) {
    bool heard = false;
    for (int i = 0; i < count; ++i) {
        buf[fill++] = samples[i];
        if (fill < block) continue;
        fill = 0;
        if (judge(strongest())) heard = true;
    }
    return heard;
}

void ccir493_4_revertive_detector::reset() {
    for (auto& b : sums)
        for (auto& s : b) s = 0;
    for (float& e : energy) e = 0;
    newest = 0;
    on = false;
    run = 0;
    bursts = 0;
    run_peak = 0.0f;
    run_bin = burst_bin = 0;
    fill = 0;
}

}  // namespace tavrel

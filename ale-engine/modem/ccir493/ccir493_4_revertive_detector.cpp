#include "ccir493_4_revertive_detector.h"

#include <cmath>

namespace tavrel {

namespace {

constexpr float rate = 8000.0f, tone_hz = 650.0f;
// A block is tone when the tone holds this share of its power: a steady tone
// gives about 1 (0.6 at 3 dB SNR in 3 kHz, 0.43 at 0 dB), white noise about
// 2 / 160, the eight ALE tones (8 ms each, the nearest 100 Hz away) and the
// CCIR 493-4 tones far less.
constexpr float tone_share = 0.35f;
// Bursts and gaps of 200 ms in blocks of 20 ms, a few blocks either way for
// where a burst starts within a block and for the tone's soft edges.
constexpr int run_min = 7, run_max = 13;
constexpr float silence = 1e-9f;  // mean square below this: nothing at all

}  // namespace

float ccir493_4_revertive_detector::share(const float* x) {
    // Goertzel at the tone: the power there against the block's.
    const float w = 2.0f * 3.14159265f * tone_hz / rate;
    const float c = 2.0f * std::cos(w);
    float s1 = 0, s2 = 0, total = 0;
    for (int i = 0; i < block; ++i) {
        const float s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += x[i] * x[i];
    }
    const float mean_square = total / block;
    if (mean_square < silence) return 0.0f;
    const float power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // A tone of amplitude a gives power (a N / 2)^2 and mean square a^2 / 2.
    const float tone_mean_square = 2.0f * power / (float(block) * float(block));
    return tone_mean_square / mean_square;
}

bool ccir493_4_revertive_detector::judge(bool tone) {
    if (tone == on) {
        // A burst or gap too long for a revertive ends the count.
        if (++run > run_max) bursts = 0;
        return false;
    }
    bool heard = false;
    if (on) {
        // A burst ended.
        if (run >= run_min && run <= run_max) {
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
    on = tone;
    run = 1;
    return heard;
}

bool ccir493_4_revertive_detector::work(const float* samples, int count) {
    bool heard = false;
    for (int i = 0; i < count; ++i) {
        buf[fill++] = samples[i];
        if (fill < block) continue;
        fill = 0;
        if (judge(share(buf) >= tone_share)) heard = true;
    }
    return heard;
}

void ccir493_4_revertive_detector::reset() {
    on = false;
    run = 0;
    bursts = 0;
    fill = 0;
}

}  // namespace tavrel

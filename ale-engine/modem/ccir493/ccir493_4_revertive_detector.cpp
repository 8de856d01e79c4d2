#include "ccir493_4_revertive_detector.h"

#include <algorithm>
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
// The revertive's bursts and gaps: 200 ms, in four slots of 400 ms; each
// burst and gap within `slack` of 200 ms as measured (the edges within a few milliseconds, a little
// wider in noise at -6 dB; the receiver's clock 1 % off moves each by 2 ms). CW's nearest elements
// at 12 wpm and faster: 100 ms dots and 300 ms dashes at 12 wpm, and from 15 wpm dashes of 240 ms
// and less, which stand alone only as the letter T.
constexpr double burst = 1600, slack = 320;
// A stretch of tone ends after this many steps without tone (a shorter dip
// in noise belongs to it).
constexpr int close_after = 3;
// Within a stretch, a block is part of an element when its level is at
// least half the stretch's full level, and a dip between two such blocks
// when it keeps a quarter; an element whose strongest block stays below
// three quarters of it is noise. At -6 dB in 3 kHz the noise on a block's
// level is about a fifth of the full level.
constexpr float quarter = 0.25f, half = 0.5f, whole = 0.75f;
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
    float* lv = level[step % history];
    for (int k = 0; k < bins; ++k) {
        sums[newest][k] = cplx(s1[k], 0.0f) - coef.back[k] * s2[k];
        lv[k] = std::sqrt(std::norm(sums[newest][k]));
    }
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
    bool heard = false;
    if (t.share >= tone_share) {
        if (!open) {
            open = true;
            first = step;
            peak = 0.0f;
        }
        last = step;
        if (t.share > peak) peak = t.share, peak_bin = t.bin;
    } else if (open && step - last >= close_after) {
        open = false;
        heard = close_stretch();
    }
    // The bursts are counted once the next slot has passed without tone:
    // the windows since have held none, so nothing has begun before the
    // newest block.
    if (slot >= 0 && !open && double(step * block) > slot_centre(slot + 1) + burst / 2 + slack &&
        count_ends())
        heard = true;
    ++step;
    return heard;
}

bool ccir493_4_revertive_detector::close_stretch() {
    // The window judged tone from block first - 2 to block last, and a
    // weak tone may reach a block further either way; one more either side
    // gives its edges their neighbours.
    const int64_t from = std::max<int64_t>(first - 4, analysed + 1), to = last + 2;
    if (to - from + 2 > history) {  // the blocks up to the newest must all be kept
        // Too long for a burst: it breaks any count.
        last_end = double((last + 1) * block);
        analysed = to;
        bursts = 0;
        slot = -1;
        return false;
    }
    analysed = to;
    const int k = peak_bin + reach;
    float at[history];
    const int n = int(to - from + 1);
    float top = 0.0f;
    for (int i = 0; i < n; ++i) top = std::max(top, at[i] = level[(from + i) % history][k]);
    // The full level: the median of the blocks within half of the
    // strongest (the strongest alone is lifted by the noise).
    float strong[history];
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (at[i] >= half * top) strong[m++] = at[i];
    std::nth_element(strong, strong + m / 2, strong + m);
    const float full = strong[m / 2];
    if (!(full > 0.0f)) return false;
    bool heard = false;
    for (int i = 0; i < n;) {
        if (at[i] < half * full) {
            ++i;
            continue;
        }
        // The element goes on over blocks at half the level or more, and
        // over a dip that keeps a quarter of it (noise on a block of tone):
        // CW's shortest gaps hold a block with less.
        int j = i;
        float most = at[i];
        for (int k = j + 1; k < n && at[k] >= quarter * full; ++k)
            if (at[k] >= half * full) most = std::max(most, at[j = k]);
        if (most >= whole * full) {
            // A block the tone fills part of has that part of the full level
            // (the sums are coherent): the element begins that much before
            // the end of its first block, counting the block before it, and
            // ends likewise.
            const float before = i > 0 ? at[i - 1] : 0.0f, after = j + 1 < n ? at[j + 1] : 0.0f;
            const double start =
                double((from + i + 1) * block) - block * (std::min(at[i], full) + before) / full;
            const double end =
                double((from + j) * block) + block * (std::min(at[j], full) + after) / full;
            if (element(start, end, peak_bin)) heard = true;
        }
        i = j + 1;
    }
    return heard;
}

double ccir493_4_revertive_detector::slot_centre(int n) const {
    return whole_centre + (n - whole_slot) * 2 * burst;
}

bool ccir493_4_revertive_detector::count_ends() {
    const bool heard = bursts >= 3;
    bursts = 0;
    slot = -1;
    return heard;
}

bool ccir493_4_revertive_detector::element(double start, double end, int bin) {
    // An element that begins after the next slot has passed ends the count.
    bool heard = false;
    if (slot >= 0 && start > slot_centre(slot + 1) + burst / 2 + slack) heard = count_ends();
    const double centre = (start + end) / 2;
    const bool whole_length = std::abs(end - start - burst) <= slack;
    if (slot >= 0) {
        // The slot it falls in: a whole burst on the slot's centre, or what
        // a fade left of one within the slot's bounds.
        const int n = whole_slot + int(std::lround((centre - whole_centre) / (2 * burst)));
        const double c = slot_centre(n);
        if (n >= slot && n < slots && start >= c - burst / 2 - slack &&
            end <= c + burst / 2 + slack && std::abs(bin - whole_bin) <= bin_spread) {
            slot = n;
            if (whole_length && std::abs(centre - c) <= slack) {
                ++bursts;
                whole_centre = centre;
                whole_slot = n;
                whole_bin = bin;
            }
            last_end = end;
            return heard;
        }
        // Anything else: no revertive.
        bursts = 0;
        slot = -1;
    }
    if (whole_length && start - last_end >= burst - slack) {
        // A first burst, after a quiet of at least a gap.
        slot = whole_slot = 0;
        bursts = 1;
        whole_centre = centre;
        whole_bin = bin;
    }
    last_end = end;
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
        for (auto& x : b) x = 0;
    for (float& e : energy) e = 0;
    newest = 0;
    for (auto& b : level)
        for (float& x : b) x = 0;
    step = 0;
    analysed = -1;
    open = false;
    first = last = 0;
    peak = 0.0f;
    peak_bin = 0;
    bursts = 0;
    slot = whole_slot = -1;
    whole_centre = 0;
    whole_bin = 0;
    last_end = -1e12;
    fill = 0;
}

}  // namespace tavrel

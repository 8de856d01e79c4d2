// The answer-back of a called station to a CCIR 493-4 selective call, a page
// or a position, as its caller hears it: the selective revertive, four
// bursts of 650 Hz of 200 ms with 200 ms between them. The two radios may be
// as far off tune as a selective call still decodes (its tones are heard
// 150 Hz off), and the revertive must be heard as deep in noise as the call.
// So every 20 ms the last 60 ms of the 8 kHz receive stream are searched for
// their strongest tone from 475 to 825 Hz, in steps fine enough for the
// 60 ms window, and count as tone when that tone holds a good share of their
// power: a window that long lifts a steady tone well above the noise and
// holds no ALE symbol (8 ms) long enough to count. Three bursts in a row of
// a revertive's length, each after a gap of that length and all three on
// one frequency, make the revertive heard (one burst may be lost while the
// caller's own transmitter is being released). The receive chain's thread
// only.
#pragma once

#include <complex>

namespace tavrel {

class ccir493_4_revertive_detector {
public:
    // 8 kHz samples, any count; true when a revertive's third burst ended in
    // them. Heard once: the count starts again after it.
    bool work(const float* samples, int count);
    void reset();

    static constexpr int block = 160;  // 20 ms at 8 kHz: one step
    static constexpr int blocks = 3;   // the window: 60 ms
    // The frequencies searched: 650 Hz and `reach` steps of `step_hz`
    // either side of it (a tone halfway between two steps loses 0.5 dB).
    static constexpr float step_hz = 6.25f;
    static constexpr int reach = 28;
    static constexpr int bins = 2 * reach + 1;

private:
    struct tone {
        float share;  // of the window's power (0 to 1)
        int bin;      // -reach .. reach: 650 Hz + bin x step_hz
    };
    // Takes in the block in buf and returns the window's strongest tone.
    tone strongest();
    // One step: true when it ended a revertive's third burst.
    bool judge(const tone& t);

    // The last blocks' sums at each searched frequency (each referred to its
    // block's last sample) and energies, the newest at `newest`.
    std::complex<float> sums[blocks][bins] = {};
    float energy[blocks] = {};
    int newest = 0;

    bool on = false;
    int run = 0;     // steps in the present burst or gap
    int bursts = 0;  // whole bursts in a row, each after a whole gap
    // The present burst's frequency (its strongest step's) and the last
    // whole burst's.
    float run_peak = 0.0f;
    int run_bin = 0, burst_bin = 0;
    float buf[block] = {};
    int fill = 0;
};

}  // namespace tavrel

// The answer-back of a called station to a CCIR 493-4 selective call, a page
// or a position, as its caller hears it: the selective revertive, four
// bursts of 650 Hz of 200 ms with 200 ms between them. The two radios may be
// as far off tune as a selective call still decodes (its tones are heard
// 150 Hz off), and the revertive must be heard as deep in noise as the call.
// So every 20 ms the last 60 ms of the 8 kHz receive stream are searched for
// their strongest tone from 475 to 825 Hz, in steps fine enough for the
// 60 ms window, and count as tone when that tone holds a good share of their
// power: a window that long lifts a steady tone well above the noise and
// holds no ALE symbol (8 ms) long enough to count.
//
// The window finds a tone and its frequency but blurs its timing, and CW
// (dots, dashes and gaps of 40 to 300 ms at 12 to 30 wpm) must not pass for
// a revertive. So once a stretch of tone has ended, its frequency's level in
// each 20 ms block says where each element in it begins and ends, to a few
// milliseconds. A revertive's first burst lasts 200 ms after a quiet of at
// least a gap; from its centre on, each 400 ms is the slot of one burst,
// which lies on the slot's centre, lasts 200 ms and keeps to the first's
// frequency, or is what a fade left of it (shorter, within the slot's
// bounds). Three whole bursts in four slots (the first may be lost while
// the caller's own transmitter is being released, or one faded), nothing
// outside the slots and the next slot empty make the revertive heard,
// about half a second after its last burst. CW at 12 wpm and faster has no
// three elements of a burst's length in such slots, except the letter T
// sent three or four times in a row at 16 to 21 wpm; at about 5 to 7 wpm
// its dots can be such bursts.
// The receive chain's thread only.
#pragma once

#include <complex>
#include <cstdint>

namespace tavrel {

class ccir493_4_revertive_detector {
public:
    // 8 kHz samples, any count; true when a revertive was heard in them.
    // Heard once: the count starts again after it.
    bool work(const float* samples, int count);
    void reset();

    static constexpr int block = 160;  // 20 ms at 8 kHz: one step
    static constexpr int blocks = 3;   // the window: 60 ms
    // The frequencies searched: 650 Hz and `reach` steps of `step_hz`
    // either side of it (a tone halfway between two steps loses 0.5 dB).
    static constexpr float step_hz = 6.25f;
    static constexpr int reach = 28;
    static constexpr int bins = 2 * reach + 1;
    // Blocks whose levels are kept: a stretch of tone longer than fits
    // (with the blocks either side of it) holds no burst.
    static constexpr int history = 64;

private:
    struct tone {
        float share;  // of the window's power (0 to 1)
        int bin;      // -reach .. reach: 650 Hz + bin x step_hz
    };
    // Takes in the block in buf and returns the window's strongest tone.
    tone strongest();
    // One step: true when it made the revertive heard.
    bool judge(const tone& t);
    // The stretch of tone that just ended, element by element.
    bool close_stretch();
    // One element from `start` to `end` (samples since the first one).
    bool element(double start, double end, int bin);
    // The count has ended (the next slot passed empty, or an element fell
    // outside the slots): true when it makes a revertive. Starts again.
    bool count_ends();
    // Where slot n's burst has its centre (samples), from the last whole one.
    double slot_centre(int n) const;

    // The last blocks' sums at each searched frequency (each referred to its
    // block's last sample) and energies, the newest at `newest`.
    std::complex<float> sums[blocks][bins] = {};
    float energy[blocks] = {};
    int newest = 0;
    // The level (magnitude of the sum) of block n at each frequency, at
    // n % history; `step` blocks taken in so far.
    float level[history][bins] = {};
    int64_t step = 0;
    int64_t analysed = -1;  // the last block a stretch's elements were read from

    // The present stretch of tone: its first and last steps judged tone,
    // and its frequency (the strongest window's).
    bool open = false;
    int64_t first = 0, last = 0;
    float peak = 0.0f;
    int peak_bin = 0;

    // The count: from its first burst on, one slot of 400 ms per burst of
    // the revertive; the present slot (-1: no count), the whole bursts in
    // the slots so far, and the last whole one's slot, centre (samples) and
    // frequency. The last element's end.
    static constexpr int slots = 4;
    int slot = -1;
    int bursts = 0;
    int whole_slot = -1;
    double whole_centre = 0;
    int whole_bin = 0;
    double last_end = -1e12;

    float buf[block] = {};
    int fill = 0;
};

}  // namespace tavrel

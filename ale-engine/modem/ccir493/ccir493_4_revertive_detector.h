// The answer-back of a called station to a CCIR 493-4 selective call, a page
// or a position, as its caller hears it: the selective revertive, four
// bursts of 650 Hz of 200 ms with 200 ms between them. Each 20 ms block of
// the 8 kHz receive stream counts as tone when 650 Hz holds most of its
// power; three bursts in a row of that length, each after a gap of that
// length, make the revertive heard (one burst may be lost while the caller's
// own transmitter is being released). The receive chain's thread only.
#pragma once

namespace tavrel {

class ccir493_4_revertive_detector {
public:
    // 8 kHz samples, any count; true when a revertive's third burst ended in
    // them. Heard once: the count starts again after it.
    bool work(const float* samples, int count);
    void reset();

    static constexpr int block = 160;  // 20 ms at 8 kHz

private:
    // The share of a block's power at the revertive's tone (0 to 1).
    static float share(const float* x);
    // One block, tone or not: true when it ended a revertive's third burst.
    bool judge(bool tone);

    bool on = false;
    int run = 0;     // blocks in the present burst or gap
    int bursts = 0;  // whole bursts in a row, each after a whole gap
    float buf[block] = {};
    int fill = 0;
};

}  // namespace tavrel

// Signals as the modem makes them, for the tool, tests and benchmarks: a
// CCIR 493-4 encoder's audio pulled as the modem pulls it, and 8 kHz audio
// brought to the audio channel's 48 kHz by the transmit chain's own
// interpolator; Morse as a hand key sends it.
#pragma once

#include <string>
#include <vector>

#include "modem/ccir493/ccir493_4_encoder.h"

namespace tavrel {

namespace sim {

// Calls `work` in blocks of 8000 samples (as the modem does) until it
// returns 0, appending the samples to out. False when work fails.
bool drain_encoder(ccir493_4_encoder& enc, std::vector<float>& out);

// 6:1 interpolation from 8000 to 48000 samples per second with a
// Kaiser-windowed rational resampler (the filter's delay included, so
// nothing of the signal's end is cut).
std::vector<float> interpolate_to_48k(const std::vector<float>& in);

// Morse at 8000 samples per second as another station sends it, for the
// receivers that must not take it for anything else: `text` of letters,
// digits and spaces (a space is the gap between words; any other character
// is skipped), a dot of 1.2 / wpm s, dashes and the gap between characters
// three dots, between words seven, on `tone_hz` at amplitude 0.5 with 5 ms
// raised-cosine edges. Each element and gap is stretched or shrunk at random
// by up to `jitter` (0.2: +-20 %), as a hand key sends them; the oscillator
// runs on through the gaps, as a keyed transmitter's does. Half a second of
// silence either side.
std::vector<float> morse(const std::string& text, double wpm, double tone_hz, double jitter,
                         unsigned seed);

}  // namespace sim

}  // namespace tavrel

// Signals as the modem makes them, for the tool, tests and benchmarks: a
// CCIR 493-4 encoder's audio pulled as the modem pulls it, and 8 kHz audio
// brought to the audio channel's 48 kHz by the transmit chain's own
// interpolator.
#pragma once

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

}  // namespace sim

}  // namespace tavrel

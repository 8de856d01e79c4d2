// Shared by the encode subcommands: pull a CCIR 493-4 encoder instance's
// audio as the modem does, and write audio made at the modem's 8000
// samples/s either as it is or, at the audio channel's 48 kHz, as the
// modem's transmit chain plays it.
#pragma once

#include <string>
#include <vector>

#include "ccir493_4_encoder.h"

namespace modemtool {

// Calls `work` in blocks of 8000 samples (as the modem does) until it
// returns 0, appending the samples to out. False when work fails.
bool drain_encoder(ccir493_4_encoder& enc, std::vector<float>& out);

// 6:1 interpolation from 8000 to 48000 samples per second with a
// Kaiser-windowed rational resampler (the filter's delay included, so
// nothing of the signal's end is cut).
std::vector<float> interpolate_to_48k(const std::vector<float>& in);

// Writes samples made at 8000 samples/s to path at `rate`: 8000 as they
// are, 48000 as the modem's transmit chain plays them.
// Returns the process exit status: 0, or 1 with a message.
int write_encoded(const std::string& path, const std::vector<float>& samples8k, long rate);

// Validates --rate; prints a message and returns false for other values.
bool rate_ok(long rate);

}  // namespace modemtool

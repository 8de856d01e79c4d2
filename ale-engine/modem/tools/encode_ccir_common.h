// Shared by the encode subcommands: write audio made at the modem's 8000
// samples/s either as it is or, at the audio channel's 48 kHz, as the
// modem's transmit chain plays it.
#pragma once

#include <string>
#include <vector>

#include "modem/ccir493/ccir493_4_encoder.h"

namespace tavrel {

namespace modemtool {

// Writes samples made at 8000 samples/s to path at `rate`: 8000 as they
// are, 48000 as the modem's transmit chain plays them.
// Returns the process exit status: 0, or 1 with a message.
int write_encoded(const std::string& path, const std::vector<float>& samples8k, long rate);

// Validates --rate; prints a message and returns false for other values.
bool rate_ok(long rate);

}  // namespace modemtool

}  // namespace tavrel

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

// The longest transmission the tool writes: ten minutes, as long as the
// longest tune tone. No call, identification or tone is ever near it, and
// a file of it (55 MB at 48 kHz) is far from the 4 GB a WAV file can hold.
constexpr double max_seconds = 600;

// Seconds of audio the encoder has queued.
double queued_seconds(const ccir493_4_encoder& enc);

// True when every byte of the text is printable ASCII; otherwise prints
// which option holds which byte where, and returns false.
bool printable(const char* option, const std::string& text);

// The encoder's queued log lines to standard error, control characters
// replaced: they may carry text from the command line.
template <class Encoder>
void print_log(Encoder& enc);

void print_log_line(const std::string& line);

template <class Encoder>
void print_log(Encoder& enc) {
    std::string line;
    while (enc.consume_log_line(line)) print_log_line(line);
}

}  // namespace modemtool

}  // namespace tavrel

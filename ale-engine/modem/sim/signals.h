// Signals as the modem makes them, for the tool, tests and benchmarks: a
// CCIR 493-4 encoder's audio pulled as the modem pulls it, and 8 kHz audio
// brought to the audio channel's 48 kHz by the transmit chain's own
// interpolator; Morse as a hand key sends it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "modem/ale/mil_std_188_141a_encoder.h"
#include "modem/ccir493/ccir493_4_encoder.h"

namespace tavrel {

namespace sim {

// Calls `work` in blocks of 8000 samples (as the modem does) until it
// returns 0, appending the samples to out. False when work fails.
bool drain_encoder(ccir493_4_encoder& enc, std::vector<float>& out);

// The ALE encoder's whole transmission as the modem pulls it (blocks of
// 8000 samples), its log lines dropped; with `words_only`, without the
// silence the encoder adds after the last word.
std::vector<float> drain_encoder(mil_std_188_141a_encoder& enc, bool words_only = false);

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

// Hours of CW as a receiver hears them: the texts in random order, each at
// a random speed and tone within the bounds, with up to a second between
// them, through white noise at `snr_db` in 3 kHz (against the tone while
// keyed). Each transmission, with the pause after it, goes to `take` in
// turn, so an hour never sits in memory at once.
struct cw_traffic {
    std::vector<std::string> texts;
    double wpm_from = 12, wpm_to = 30;
    double hz_from = 550, hz_to = 800;
    double jitter = 0.2;  // a hand key's
    double snr_db = 15;
    double seconds = 3600;
    unsigned seed = 1;
};
void play(const cw_traffic& t, const std::function<void(const std::vector<float>&)>& take);

}  // namespace sim

}  // namespace tavrel

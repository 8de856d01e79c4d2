// The HF channel simulator shared by tests, benchmarks and `modemtool
// channel`: what the air does to audio between two stations.
//
// In order: the receiver's sample clock off by some parts per million, two-
// path Watterson fading (each path a complex Gaussian tap with a Gaussian
// Doppler spectrum, the second path delayed), a frequency offset, and white
// Gaussian noise set by the SNR in a 3 kHz band (signal power over noise
// power in 3 kHz; the noise fills the whole band 0 .. rate/2). The offset
// and the fading act on the analytic signal, so a tone at f comes out at
// f + offset with no image. Everything random comes from the seed: one
// seed, one output, on every machine with the same standard library.
//
// Whole signals in, whole signals out; the caller owns both. Stateless
// functions, safe on any thread.
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace tavrel {

namespace sim {

struct channel_settings {
    double rate = 8000;        // samples per second of the audio
    double snr_db = INFINITY;  // in 3 kHz; infinity adds no noise
    double signal_power = 0;   // 0: measured over the input's active part
    double offset_hz = 0;      // frequency offset
    double clock_ppm = 0;      // receiver's sample clock fast by this much
    bool fading = false;       // two-path Watterson fading
    double delay_ms = 0;       // delay of the second path
    double doppler_hz = 0;     // Doppler spread (two sigma) of each path
    unsigned seed = 1;

    // CCIR 520 "good" (0.5 ms, 0.1 Hz) and "poor" (2 ms, 1 Hz) conditions.
    static channel_settings good(double rate = 8000);
    static channel_settings poor(double rate = 8000);
};

// Sets the fading of s from a name: "none", "good" or "poor". False for
// any other name (s unchanged).
bool named_fading(const std::string& name, channel_settings& s);

// Mean power of the input over its active part: the 10 ms pieces within
// 20 dB of the loudest one (so the silence around a call does not count).
double active_power(const std::vector<float>& x, double rate);

// The input as received through the channel; the same length as the input
// (shorter or longer by the clock error).
std::vector<float> apply_channel(const std::vector<float>& in, const channel_settings& s);

}  // namespace sim

}  // namespace tavrel

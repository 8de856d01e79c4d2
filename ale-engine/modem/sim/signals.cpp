/*
 * Makes test audio by running the encoders to their end, raising audio to 48000 samples per
 * second, and keying Morse text as a shaped tone. The Morse generator first builds a list of
 * alternating off and on times, then renders it with a continuous phase. The traffic player
 * repeats that with random text, speed and pitch, passes each message through the channel
 * simulator for noise, and hands it to a callback, so a long run never sits in memory whole.
 */
#include "signals.h"

#include <cmath>
#include <random>

#include "modem/channel/resample.h"
#include "modem/sim/channel.h"

namespace tavrel {

namespace sim {

// A negative count from the encoder means failure; out then keeps whatever was appended before it.
bool drain_encoder(ccir493_4_encoder& enc, std::vector<float>& out) {
    std::vector<float> block(8000);
    for (;;) {
        int n = enc.work(block.data(), static_cast<unsigned>(block.size()));
        if (n < 0) return false;
        if (n == 0) return true;
        out.insert(out.end(), block.begin(), block.begin() + n);
    }
}

std::vector<float> drain_encoder(mil_std_188_141a_encoder& enc, bool words_only) {
    std::vector<float> out, block(8000);
    for (int n; (n = enc.work(block.data(), 8000)) > 0;)
        out.insert(out.end(), block.begin(), block.begin() + n);
    // The log lines are read and discarded, which leaves the encoder's log empty for its next use.
    std::string line;
    while (enc.consume_log_line(line)) {
    }
    if (words_only)
        while (!out.empty() && out.back() == 0.0f) out.pop_back();
    return out;
}

std::vector<float> interpolate_to_48k(const std::vector<float>& in) {
    // The transmit chain's own interpolator, then its filter delay flushed.
    constexpr int delay = 12;
    tx_interpolator interp;
    std::vector<float> padded(in);
    // Twelve zeros push the end of the signal out of the filter. The output is longer by that
    // much, and the delay at its start stays in.
    padded.resize(in.size() + delay, 0.0f);
    std::vector<float> out(padded.size() * tx_interpolator::factor);
    interp.execute(padded.data(), static_cast<int>(padded.size()), out.data());
    return out;
}

std::vector<float> morse(const std::string& text, double wpm, double tone_hz, double jitter,
                         unsigned seed) {
    constexpr double rate = 8000, pi = 3.14159265358979, edge = 0.005 * rate;
    // A dot lasts 1.2 / wpm seconds: at 20 wpm that is 60 ms, or 480 samples.
    const double dot = 1.2 / wpm * rate;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> spread(-jitter, jitter);
    // The keying: on and off times in samples, in order, starting off.
    std::vector<double> keying{0.5 * rate};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') {
            keying.back() += 4 * dot;  // the character gap already there makes seven
            continue;
        }
        const char* code = ccir493_4_encoder::get_morse_string(text[i]);
        // A character without a Morse code is dropped and takes no time.
        if (!code) continue;
        for (const char* e = code; *e; ++e) {
            // Each element adds an on time and then an off time, so odd indexes are always key
            // down; the rendering relies on this.
            keying.push_back((*e == '.' ? 1 : 3) * dot);
            keying.push_back(e[1] ? dot : 3 * dot);
        }
    }
    // Each time gets its own factor, 0.9 to 1.1 for a jitter of 0.1. The lead-in at index 0 is
    // left exact.
    for (size_t i = 1; i < keying.size(); ++i) keying[i] *= 1 + spread(rng);
    // Replaces the last gap after the jitter, so the closing silence is exactly half a second.
    keying.back() = 0.5 * rate;
    // The tone's envelope follows the key with raised-cosine edges.
    std::vector<float> out;
    double t = 0, phase = 0;
    const double step = 2 * pi * tone_hz / rate;
    for (size_t i = 0; i < keying.size(); ++i) {
        const bool on = i % 2 == 1;
        // Rounded from the running total, so rounding errors do not add up over a long text.
        const size_t end = size_t(std::lround(t + keying[i]));
        for (size_t n = out.size(); n < end; ++n) {
            const double since = double(n) - t;  // samples since this key change
            const double rise = since < edge ? 0.5 - 0.5 * std::cos(pi * since / edge) : 1.0;
            // The lead-in needs its own case: as an off time it would otherwise begin with the
            // falling edge of a tone that was never on.
            const double a = i == 0 ? 0.0 : on ? rise : 1.0 - rise;
            out.push_back(float(0.5 * a * std::sin(phase)));
            phase = std::fmod(phase + step, 2 * pi);
        }
        t += keying[i];
    }
    return out;
}

void play(const cw_traffic& t, const std::function<void(const std::vector<float>&)>& take) {
    if (t.texts.empty()) return;
    std::mt19937 rng(t.seed);
    std::uniform_real_distribution<double> wpm(t.wpm_from, t.wpm_to), hz(t.hz_from, t.hz_to);
    // The length is checked before each message, so the last one may run past the requested time.
    for (double done = 0; done < t.seconds * 8000;) {
        const std::string& text = t.texts[rng() % t.texts.size()];
        std::vector<float> x = morse(text, wpm(rng), hz(rng), t.jitter, unsigned(rng()));
        // Up to a second of silence, added before the channel so that noise fills the gap too.
        x.resize(x.size() + rng() % 8000, 0.0f);
        channel_settings c;
        c.snr_db = t.snr_db;
        // Given outright, so the noise level does not depend on how the keying and its edges would
        // measure.
        c.signal_power = 0.125;  // the tone's while keyed: 0.5 in amplitude
        c.seed = unsigned(rng());
        x = apply_channel(x, c);
        take(x);
        done += double(x.size());
    }
}

}  // namespace sim

}  // namespace tavrel

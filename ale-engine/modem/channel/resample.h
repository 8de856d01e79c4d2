// The modem's two rate changes between its 8000 samples/s working rate and
// the 48000 samples/s of the audio channel.
//
// Transmit: a 6:1 interpolator whose image filter keeps the signal within
// the 8 kHz band. Receive: a 1:6 decimator that low-pass filters before it
// drops samples, so that noise and signals a sound card delivers between 4
// and 24 kHz do not fold into the band the decoders listen to.
#pragma once

#include <liquid/liquid.h>

#include <complex>

namespace tavrel {

class tx_interpolator {
public:
    static constexpr int factor = 6;
    tx_interpolator();
    ~tx_interpolator();
    tx_interpolator(const tx_interpolator&) = delete;
    tx_interpolator& operator=(const tx_interpolator&) = delete;

    // Writes 6 x n samples at 48 kHz for the n samples at 8 kHz.
    void execute(const float* in, int n, float* out);

private:
    rresamp_rrrf q = nullptr;
};

class rx_decimator {
public:
    static constexpr int factor = 6;
    // Filter taps at 48 kHz: about 900 Hz of transition either side of the
    // 4 kHz cut-off, 60 dB stop band.
    static constexpr unsigned taps = 97;
    static constexpr float cutoff_hz = 4000.0f;

    rx_decimator();
    ~rx_decimator();
    rx_decimator(const rx_decimator&) = delete;
    rx_decimator& operator=(const rx_decimator&) = delete;

    // Decimates count samples (with the radio frequency of each) into
    // count / 6 samples; the last count % 6 samples are not used. An output
    // sample carries the frequency of the first of its six inputs. Returns
    // the number of output samples.
    int execute(const float* in, const double* in_freq, int count, float* out, double* out_freq);
    void reset();

private:
    firdecim_rrrf q = nullptr;
};

}  // namespace tavrel

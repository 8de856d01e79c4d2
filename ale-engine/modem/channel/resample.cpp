/*
 * Changes sample rate by a factor of six with liquid-dsp filters, up for transmit and down for
 * receive. Each class owns one filter object from constructor to destructor, and its history
 * carries over between execute calls, so consecutive blocks join without a break.
 */
#include "modem/channel/resample.h"

#include <cstdio>
#include <vector>

#include "bus/log.h"

namespace tavrel {

tx_interpolator::tx_interpolator() {
    q = rresamp_rrrf_create_kaiser(6, 1, 12, 0.5f, 60.0f);
    float scale = 0;
    rresamp_rrrf_get_scale(q, &scale);
    TAVREL_LOGF(DEBUG, "current scaling is %f\n", scale);
    rresamp_rrrf_set_scale(q, 1.0f);
}

tx_interpolator::~tx_interpolator() { rresamp_rrrf_destroy(q); }

void tx_interpolator::execute(const float* in, int n, float* out) {
    for (int i = 0; i < n; ++i) {
        float x = in[i];
        rresamp_rrrf_execute(q, &x, out + factor * i);
    }
}

rx_decimator::rx_decimator() {
    std::vector<float> h(taps);
    liquid_firdes_kaiser(taps, cutoff_hz / 48000.0f, 60.0f, 0.0f, h.data());
    // Unit gain in the pass band.
    float sum = 0;
    // Dividing by the sum makes the taps add up to 1, so a constant input of 0.5 comes out as 0.5.
    for (float v : h) sum += v;
    for (float& v : h) v /= sum;
    q = firdecim_rrrf_create(factor, h.data(), taps);
}

rx_decimator::~rx_decimator() { firdecim_rrrf_destroy(q); }

int rx_decimator::execute(const float* in, const double* in_freq, int count, float* out,
                          double* out_freq) {
    // 1443 samples give 240 blocks; the last 3 never enter the filter. A negative count gives
    // none.
    const int blocks = count < 0 ? 0 : count / factor;
    for (int i = 0; i < blocks; ++i) {
        firdecim_rrrf_execute(q, const_cast<float*>(in + factor * i), out + i);
        if (out_freq) out_freq[i] = in_freq ? in_freq[factor * i] : 0.0;
    }
    return blocks;
}

void rx_decimator::reset() { firdecim_rrrf_reset(q); }

}  // namespace tavrel

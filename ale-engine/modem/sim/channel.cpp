// The HF channel simulator: clock error, Watterson fading, frequency offset
// and white noise, in that order (see channel.h).
#include "channel.h"

#include <algorithm>
#include <complex>
#include <random>

namespace tavrel {

namespace sim {

namespace {

using cplx = std::complex<double>;

// The receiver's clock fast by ppm: the signal resampled at input times
// n / (1 + ppm 1e-6), by a Blackman-windowed sinc of 32 taps read from a
// table of 256 phases.
std::vector<float> resample_clock(const std::vector<float>& in, double ppm) {
    constexpr int taps = 32, phases = 256;
    static const std::vector<double> table = [] {
        // There is one row per phase plus a last one for p = 256. The reading loop rounds the
        // fraction to the nearest 1/256, so a fraction of 0.999 gives p = 256, and that row peaks
        // at the tap for the next input sample.
        std::vector<double> t((phases + 1) * taps);
        for (int p = 0; p <= phases; ++p)
            for (int k = 0; k < taps; ++k) {
                // Distance in samples from the read point to tap k. With p = 0 it is zero at k =
                // 15, the tap that meets in[i]; with p = 128 the read point lies halfway between k
                // = 15 and k = 16.
                const double x = k - taps / 2 + 1 - static_cast<double>(p) / phases;
                const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
                const double w = 0.42 + 0.5 * std::cos(M_PI * x / (taps / 2)) +
                                 0.08 * std::cos(2 * M_PI * x / (taps / 2));
                t[p * taps + k] = sinc * (std::abs(x) < taps / 2 ? w : 0.0);
            }
        return t;
    }();
    const double step = 1.0 / (1.0 + ppm * 1e-6);
    // A fast clock takes more samples of the same signal: 80000 samples at 100 ppm become about
    // 80008.
    const size_t n_out = static_cast<size_t>(in.size() / step);
    std::vector<float> out(n_out);
    for (size_t n = 0; n < n_out; ++n) {
        const double t = n * step;
        const long i = static_cast<long>(std::floor(t));
        const int p = static_cast<int>(std::lround((t - i) * phases));
        const double* h = &table[p * taps];
        double acc = 0;
        for (int k = 0; k < taps; ++k) {
            const long j = i + k - taps / 2 + 1;
            // Input beyond either end counts as zero, so the outermost samples are built from
            // fewer real taps.
            if (j >= 0 && j < static_cast<long>(in.size())) acc += h[k] * in[j];
        }
        out[n] = static_cast<float>(acc);
    }
    return out;
}

// Analytic signal by a Blackman-windowed Hilbert transformer of 8 ms each
// side (good from about 150 Hz up), applied without delay to the whole signal.
std::vector<cplx> analytic(const std::vector<float>& x, double rate) {
    // At 8000 samples per second this is 64 taps each side; the floor of 16 keeps a usable filter
    // at low rates.
    const int half = std::max(16, static_cast<int>(std::lround(0.008 * rate)));
    std::vector<double> h(half + 1, 0.0);  // h[k] for k = 1..half; h[-k] = -h[k]
    // The ideal Hilbert response is zero at even distances, so both loops step over them.
    for (int k = 1; k <= half; k += 2) {
        const double w = 0.42 + 0.5 * std::cos(M_PI * k / (half + 1)) +
                         0.08 * std::cos(2 * M_PI * k / (half + 1));
        h[k] = 2.0 / (M_PI * k) * w;
    }
    const long n = static_cast<long>(x.size());
    std::vector<cplx> a(x.size());
    for (long i = 0; i < n; ++i) {
        double im = 0;
        for (int k = 1; k <= half; k += 2) {
            const double before = i - k >= 0 ? x[i - k] : 0.0;
            const double after = i + k < n ? x[i + k] : 0.0;
            // The response is odd, so one table serves both sides. A cosine gives a sine here,
            // which makes the pair turn forwards, and a positive offset then raises the frequency.
            im += h[k] * (before - after);
        }
        a[i] = cplx(x[i], im);
    }
    return a;
}

// One Watterson path's tap: complex Gaussian, unit mean power, Gaussian
// Doppler spectrum of two-sigma width `spread`, at `count` samples of `rate`.
std::vector<cplx> fading_tap(size_t count, double rate, double spread, std::mt19937& rng) {
    // Variance 0.5 in each of the real and imaginary parts adds up to the unit mean power.
    std::normal_distribution<double> g(0.0, std::sqrt(0.5));
    std::vector<cplx> tap(count);
    if (!(spread > 0)) {  // no Doppler: one Rayleigh draw for the whole signal
        const cplx c(g(rng), g(rng));
        std::fill(tap.begin(), tap.end(), c);
        return tap;
    }
    // Taps at a slow rate, Gaussian-filtered, then interpolated linearly.
    const double slow = std::max(100.0, 20 * spread);
    const double sigma_t = 1.0 / (2 * M_PI * (spread / 2));  // seconds
    // The filter reaches three sigma each way: a spread of 1 Hz gives sigma_t of about 0.318 s, a
    // slow rate of 100 and a reach of 96, so 193 coefficients. The cap bounds the work for spreads
    // below about 0.01 Hz, where the Gaussian is cut short.
    const int reach = std::min(10000, static_cast<int>(std::ceil(3 * sigma_t * slow)));
    std::vector<double> f(2 * reach + 1);
    double energy = 0;
    for (int k = -reach; k <= reach; ++k) {
        const double t = k / slow;
        f[k + reach] = std::exp(-t * t / (2 * sigma_t * sigma_t));
        energy += f[k + reach] * f[k + reach];
    }
    // With the squares of the coefficients summing to one, the filtered noise keeps the mean power
    // of the white noise, whatever the spread.
    for (double& v : f) v /= std::sqrt(energy);
    // Two spare points cover the truncation and the upper neighbour used in interpolation: 8000
    // samples at 8000 per second with a slow rate of 100 give 102 points.
    const size_t n_slow = static_cast<size_t>(count / rate * slow) + 2;
    // The filter slides forward over the noise, so the last output still needs a full filter
    // length beyond it.
    std::vector<cplx> white(n_slow + f.size());
    for (auto& w : white) w = cplx(g(rng), g(rng));
    std::vector<cplx> shaped(n_slow);
    for (size_t i = 0; i < n_slow; ++i) {
        cplx acc = 0;
        for (size_t k = 0; k < f.size(); ++k) acc += f[k] * white[i + k];
        shaped[i] = acc;
    }
    for (size_t n = 0; n < count; ++n) {
        const double t = n / rate * slow;
        const size_t i = static_cast<size_t>(t);
        const double frac = t - i;
        tap[n] = shaped[i] * (1 - frac) + shaped[std::min(i + 1, n_slow - 1)] * frac;
    }
    return tap;
}

}  // namespace

// Only the rate and the fading differ from the defaults, so the result adds no noise until the
// caller sets snr_db.
channel_settings channel_settings::good(double rate) {
    channel_settings s;
    s.rate = rate;
    named_fading("good", s);
    return s;
}

channel_settings channel_settings::poor(double rate) {
    channel_settings s;
    s.rate = rate;
    named_fading("poor", s);
    return s;
}

// Touches only the three fading fields, so noise, offset, clock error and seed set earlier
// survive.
bool named_fading(const std::string& name, channel_settings& s) {
    if (name == "none") {
        s.fading = false;
        s.delay_ms = s.doppler_hz = 0;
    } else if (name == "good") {
        s.fading = true;
        s.delay_ms = 0.5;
        s.doppler_hz = 0.1;
    } else if (name == "poor") {
        s.fading = true;
        s.delay_ms = 2.0;
        s.doppler_hz = 1.0;
    } else {
        return false;
    }
    return true;
}

double active_power(const std::vector<float>& x, double rate) {
    // 80 samples at a rate of 8000; at least one, so that the loop below advances at very low
    // rates.
    const size_t piece = std::max<size_t>(1, static_cast<size_t>(rate / 100));
    std::vector<double> p;
    // A tail shorter than one piece is left out, and an input shorter than one piece measures as
    // 0.
    for (size_t at = 0; at + piece <= x.size(); at += piece) {
        double e = 0;
        for (size_t i = at; i < at + piece; ++i) e += double(x[i]) * x[i];
        p.push_back(e / piece);
    }
    if (p.empty()) return 0;
    const double loudest = *std::max_element(p.begin(), p.end());
    double sum = 0;
    size_t n = 0;
    // A hundredth of the power is 20 dB. Pieces of 0.125, 0.125 and 0.0001 set the limit at
    // 0.00125, and the mean is 0.125 rather than 0.083.
    for (double v : p)
        if (v >= loudest / 100) sum += v, ++n;
    return n ? sum / n : 0;
}

std::vector<float> apply_channel(const std::vector<float>& in, const channel_settings& s) {
    // One generator feeds both fading taps and then the noise, so turning fading on also changes
    // the noise drawn from the same seed.
    std::mt19937 rng(s.seed);
    // Measured before the fading, so the noise level stays put while the signal fades, and the SNR
    // holds on average rather than at each moment.
    const double power = s.signal_power > 0 ? s.signal_power : active_power(in, s.rate);
    std::vector<float> x = s.clock_ppm != 0 ? resample_clock(in, s.clock_ppm) : in;

    if (s.fading || s.offset_hz != 0) {
        const std::vector<cplx> a = analytic(x, s.rate);
        const size_t n = a.size();
        std::vector<cplx> y(a);
        if (s.fading) {
            const auto g1 = fading_tap(n, s.rate, s.doppler_hz, rng);
            const auto g2 = fading_tap(n, s.rate, s.doppler_hz, rng);
            // In whole samples: 2 ms at 8000 per second is 16. Until then the second path
            // contributes nothing.
            const long d = std::lround(s.delay_ms * 1e-3 * s.rate);
            for (size_t i = 0; i < n; ++i) {
                const cplx late = static_cast<long>(i) >= d ? a[i - d] : cplx(0);
                // Two independent paths of unit mean power add to twice the power; dividing by the
                // root of two restores it on average.
                y[i] = (g1[i] * a[i] + g2[i] * late) / std::sqrt(2.0);
            }
        }
        if (s.offset_hz != 0) {
            const double w = 2 * M_PI * s.offset_hz / s.rate;
            // Reducing the angle to one turn keeps the argument small however long the signal is.
            for (size_t i = 0; i < n; ++i) y[i] *= std::polar(1.0, std::fmod(w * i, 2 * M_PI));
        }
        for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(y[i].real());
    }

    // Any SNR that is not finite skips the noise, the default infinity among them.
    if (std::isfinite(s.snr_db)) {
        // The noise power in 3 kHz, spread over the whole band 0 .. rate/2.
        const double in_band = power / std::pow(10.0, s.snr_db / 10.0);
        // Example: power 0.125 at 0 dB and a rate of 8000 puts 0.125 into 3000 Hz, so 0.167 into
        // the full 4000 Hz, and sigma is about 0.41.
        const double sigma = std::sqrt(in_band * (s.rate / 2) / 3000.0);
        std::normal_distribution<double> g(0.0, sigma);
        for (float& v : x) v = static_cast<float>(v + g(rng));
    }
    return x;
}

}  // namespace sim

}  // namespace tavrel

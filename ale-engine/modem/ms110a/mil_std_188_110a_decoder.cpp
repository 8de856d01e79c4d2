#include "mil_std_188_110a_decoder.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>

#include "bus/log.h"
#include "mil_std_188_110a_scrambler.h"
#include "mil_std_188_110a_sync_gen.h"

namespace tavrel {

namespace {

namespace r = mil_std_188_110a;

constexpr double pi = 3.14159265358979323846;
constexpr int sps = 4;             // matched-filter samples a symbol
constexpr unsigned decim = 5;      // 48,000 -> 9600
constexpr int sync_symbols = 288;  // the nine sync patterns of a block
constexpr float detect_threshold = 0.5f;
constexpr double guesses_hz[] = {-40, -20, 0, 20, 40};
// Paths seen in the preamble: a lag counts when its power (`path_power`,
// summed over the blocks held) reaches this share of the strongest lag's
// and this much a block. Noise gives about 1/32 a block; the sync
// patterns' own sidelobes reach 0.17 of a path's power (6 and 9 symbols
// from it), an echo 7 dB under the strongest path 0.2.
constexpr float path_share = 0.2f;
constexpr float path_noise = 0.08f;
// ... and the same found on one short block of probes (`probe_power`,
// noise about 1/16 with a spread of 0.012).
constexpr float probe_noise = 0.15f;
constexpr int guesses = 5;
// Carrier offsets: the waveform allows +-75 Hz; a transmission measured
// farther off than this is not taken.
constexpr double max_offset_hz = 100;
// Late entry: the probes of one short block (1440 symbols, 0.6 s) are
// correlated frame by frame and summed without regard to phase, normalised
// by their power: 1 for a clean signal. Noise alone gives sqrt(pi / 4 np),
// 0.20 for 20-symbol probes and 0.22 for 16, with a spread of
// sqrt((1 - pi / 4) / 720) = 0.017 over the 720 (480) probe symbols: 0.45
// is 14 (12) spreads above it, where the best of five guesses at 9600 lags
// a second stays for far longer than a lifetime. Two equal fading paths at
// the lowest rates' SNR give 0.5 to 0.8.
constexpr float late_threshold = 0.45f;
constexpr int late_span = 1440;  // symbols the probe detector looks at
constexpr int ring = 6144;       // lags of frame correlations kept
// Probes (or 75 bit/s patterns) must fail for this many symbols in a row
// before the signal counts as lost: 0.3 s.
constexpr int lost_symbols = 720;
// End-of-message pattern: bit errors tolerated in its 32 bits on its own
// (random payload meets it within 2 at 529 in 2^32 byte positions: 0.14
// false ends an hour at 2400 bit/s).
constexpr int eom_errors = 2;
// ... and when the transmitter's flush follows it: at least 144 zero bits
// (18 bytes) after the pattern, of which at most `flush_ones` may decode as
// ones, and no undamaged pattern among them. Random payload meets that at
// 2^-74 of its positions whatever the pattern; data with long zero runs
// needs the four bytes before a run within 8 bits of the pattern too,
// which random bytes are at 3.5e-3 (an end pattern decoded through a fade
// shows 3 to 8 errors and a few more in the flush behind it).
constexpr int eom_errors_flushed = 8;
constexpr size_t flush_bytes = 18;
// A reception that ends by loss of signal with nothing but the flush's
// zeros behind a damaged pattern: a fade over the pattern may leave 9 to 12
// errors, and payload would need to end in a zero run cut by loss of signal
// and the four bytes before it within 12 bits of the pattern (0.1 of
// random bytes) to be taken for it.
constexpr int eom_errors_last = 12;
// ... and up to 16 when at least the whole flush's 18 bytes of zeros follow
// it to the end of the reception: the end of a transmission whose pattern
// a fade took, which would otherwise go out as payload with its flush.
// Payload would have to end, at a loss of signal, in 18 or more zero bytes
// for the four before them to be taken so (any four bytes are within 16
// bits of the pattern half the time).
constexpr int eom_errors_lost = 16;
constexpr int flush_ones = 16;
// Share of a block's coded bits that its decoded bits, coded again, may
// miss before the block counts as decoded from noise, and by how much it
// must then also miss more than the reception's earlier blocks did on
// average. (On 2 ms / 1 Hz fading, blocks decoded as noise missed 0.15 to
// 0.18, the blocks before them 0.04 to 0.09 on average; on one path 6 dB
// under the 2400 bit/s row's SNR every block misses 0.13 to 0.14.)
constexpr float noise_share = 0.14f;
constexpr float noise_rise = 0.03f;
// A reception's first interleaver block must have at least one frame in
// this many whose probes matched (a deep fade may take a few hundred
// milliseconds of the 0.6 s; a preamble misread, or a rate read wrong,
// leaves next to none).
constexpr int first_block_share = 4;

// Channel-symbol value -> the bits it carries (Gray maps of the former).
constexpr int tribit_of[8] = {0, 1, 3, 2, 6, 7, 5, 4};

inline float mag2(const std::complex<float>& c) { return std::norm(c); }

}  // namespace

mil_std_188_110a_decoder::mil_std_188_110a_decoder() {
    // Lowpass for the decimation: windowed sinc, 2.4 kHz cut-off.
    const int taps = 65;
    lowpass.resize(taps);
    const double fc = 2400.0 / sample_rate;
    for (int n = 0; n < taps; ++n) {
        const double x = n - (taps - 1) / 2.0;
        const double s = x == 0 ? 2 * fc : std::sin(2 * pi * fc * x) / (pi * x);
        const double w = 0.54 - 0.46 * std::cos(2 * pi * n / (taps - 1));
        lowpass[static_cast<size_t>(n)] = cf(static_cast<float>(s * w), 0);
    }
    hist48.assign(lowpass.size(), cf(0, 0));
    rrc.resize(2 * sps * 5 + 1);
    liquid_firdes_prototype(LIQUID_FIRFILT_RRC, sps, 5, 0.5f, 0.0f, rrc.data());
    hist96.assign(rrc.size(), cf(0, 0));

    mil_std_188_110a_sync_gen gen;
    std::vector<unsigned> syms;
    gen.generate(3, false, syms);
    for (int i = 0; i < sync_symbols; ++i)
        sync_ref.push_back(r::psk8[syms[static_cast<size_t>(i)] & 7]);
    for (int v = 0; v < 8; ++v)
        for (int i = 0; i < r::pattern_length; ++i)
            pattern_ref[v].push_back(r::psk8[(r::patterns[v][i] + r::preamble_scrambler[i]) & 7]);

    // Probes are zeros before scrambling (the two that carry D1 and D2 at a
    // block's end aside), and the scrambler restarts every 160 symbols at
    // the start of every interleaver block: a frame's probes depend only on
    // its place in the period in which frames and scrambler repeat together.
    mil_std_188_110a_scrambler scr;
    scr.init();
    unsigned seq[160];
    for (unsigned& v : seq) scr.scramble_sym_next(v);
    const int shapes[2][3] = {{20, 20, 4}, {32, 16, 10}};
    for (int k = 0; k < 2; ++k) {
        probe_layout& l = layouts[k];
        l.nd = shapes[k][0];
        l.np = shapes[k][1];
        l.period = shapes[k][2];
        l.window = late_span / (l.nd + l.np);
        for (int q = 0; q < l.period; ++q)
            for (int i = 0; i < l.np; ++i)
                l.ref.push_back(r::psk8[seq[(q * (l.nd + l.np) + l.nd + i) % 160] & 7]);
        probe_mag[k].assign(static_cast<size_t>(ring * l.period * guesses), 0.0f);
        probe_energy[k].assign(static_cast<size_t>(ring), 0.0f);
    }
}

int mil_std_188_110a_decoder::run(unsigned mode, const float* samples, unsigned count,
                                  std::vector<uint8_t>& out) {
    if (mode != mil_std_188_110a_fec::msb_first) return -1;
    front_end(samples, count);
    ended = false;
    sink = &out;
    while (step()) {
    }
    sink = nullptr;
    compact();
    return ended ? 1 : 0;
}

void mil_std_188_110a_decoder::front_end(const float* samples, unsigned count) {
    static const auto mixer = [] {
        std::vector<std::complex<float>> m(80);
        for (unsigned n = 0; n < 80; ++n)
            m[n] = std::polar(1.0f, static_cast<float>(-2 * pi * 1800.0 * n / sample_rate));
        return m;
    }();
    const unsigned nl = static_cast<unsigned>(lowpass.size());
    const unsigned nr = static_cast<unsigned>(rrc.size());
    for (unsigned i = 0; i < count; ++i) {
        hist48[hist48_pos] = samples[i] * mixer[phase48];
        phase48 = (phase48 + 1) % 80;
        hist48_pos = (hist48_pos + 1) % nl;
        if (++decim_phase < decim) continue;
        decim_phase = 0;
        cf acc(0, 0);
        for (unsigned k = 0; k < nl; ++k) acc += hist48[(hist48_pos + k) % nl] * lowpass[k].real();
        hist96[hist96_pos] = acc;
        hist96_pos = (hist96_pos + 1) % nr;
        cf y(0, 0);
        for (unsigned k = 0; k < nr; ++k) y += hist96[(hist96_pos + k) % nr] * rrc[k];
        bb.push_back(y);
    }
}

bool mil_std_188_110a_decoder::step() {
    switch (state) {
        case search:
            return search_step();
        case preamble:
            return preamble_step();
        case refine:
            return refine_step();
        default:
            return data_step();
    }
}

float mil_std_188_110a_decoder::search_metric(long at, double& freq, cf& phase_ref) const {
    static const auto rot = [] {
        std::vector<std::vector<std::complex<float>>> t;
        for (double hz : guesses_hz) {
            std::vector<std::complex<float>> row;
            for (int i = 0; i < r::pattern_length; ++i)
                row.push_back(
                    std::polar(1.0f, static_cast<float>(-2 * pi * hz * i / r::symbol_rate)));
            t.push_back(row);
        }
        return t;
    }();
    const cf* y = bb.data() + (at - bb_base);
    cf prod[sync_symbols];
    float energy = 0;
    for (int i = 0; i < sync_symbols; ++i) {
        const cf v = y[i * sps];
        energy += mag2(v);
        prod[i] = v * std::conj(sync_ref[static_cast<size_t>(i)]);
    }
    if (energy <= 0) return 0;
    float best = -1;
    for (size_t g = 0; g < rot.size(); ++g) {
        cf c[9];
        float sum = 0;
        for (int j = 0; j < 9; ++j) {
            cf acc(0, 0);
            for (int i = 0; i < r::pattern_length; ++i)
                acc += prod[j * 32 + i] * rot[g][static_cast<size_t>(i)];
            c[j] = acc;
            sum += std::abs(acc);
        }
        if (sum > best) {
            best = sum;
            cf d(0, 0);
            for (int j = 0; j + 1 < 9; ++j) d += c[j + 1] * std::conj(c[j]);
            // From one pattern to the next the whole offset turns the phase;
            // what the guess leaves is small and unambiguous.
            const double seg = 2 * pi * r::pattern_length / r::symbol_rate;
            d *= std::polar(1.0f, static_cast<float>(-guesses_hz[g] * seg));
            // The best guess lies within half a guess step of the offset;
            // under fast fading the turn can say more, and is held to that.
            freq = guesses_hz[g] + std::max(-12.0, std::min(12.0, std::arg(d) / seg));
            phase_ref = c[0];
        }
    }
    return best / std::sqrt(static_cast<float>(sync_symbols) * energy);
}

bool mil_std_188_110a_decoder::search_step() {
    while (search_at - bb_base < 0) search_at = bb_base;
    bool any = false;
    while (search_at - bb_base + sps * sync_symbols + 8 < static_cast<long>(bb.size())) {
        any = true;
        double f = 0;
        cf ph;
        const float m = search_metric(search_at, f, ph);
        preamble_peak.offer(search_at, m, detect_threshold, sps * 20, f);
        ++search_at;
        if (preamble_peak.due(search_at)) {
            block_at = preamble_peak.at;
            freq_hz = preamble_peak.found;
            preamble_peak.at = -1;
            state = preamble;
            return true;
        }
    }
    (void)any;
    return probe_search_step();
}

namespace {

const std::vector<std::vector<std::complex<float>>>& guess_turns() {
    static const auto rot = [] {
        std::vector<std::vector<std::complex<float>>> t;
        for (double hz : guesses_hz) {
            std::vector<std::complex<float>> row;
            for (int i = 0; i < 48; ++i)
                row.push_back(
                    std::polar(1.0f, static_cast<float>(-2 * pi * hz * i / r::symbol_rate)));
            t.push_back(row);
        }
        return t;
    }();
    return rot;
}

}  // namespace

// The probe correlations of one frame whose data part starts at lag t, for
// every place in the period and every carrier guess, and the power at its
// probe symbols, into the ring.
void mil_std_188_110a_decoder::probe_frame(long t, int k) {
    const probe_layout& l = layouts[k];
    const auto& rot = guess_turns();
    const cf* y = bb.data() + (t - bb_base) + sps * l.nd;
    const size_t slot = static_cast<size_t>(t % ring);
    float e = 0;
    for (int i = 0; i < l.np; ++i) e += mag2(y[i * sps]);
    probe_energy[k][slot] = e;
    float* mag = &probe_mag[k][slot * static_cast<size_t>(l.period * guesses)];
    cf prod[20];
    for (int q = 0; q < l.period; ++q) {
        const cf* ref = &l.ref[static_cast<size_t>(q * l.np)];
        for (int i = 0; i < l.np; ++i) prod[i] = y[i * sps] * std::conj(ref[i]);
        for (int g = 0; g < guesses; ++g) {
            cf acc(0, 0);
            for (int i = 0; i < l.np; ++i)
                acc += prod[i] * rot[static_cast<size_t>(g)][static_cast<size_t>(i)];
            *mag++ = std::abs(acc);
        }
    }
}

// The share of the window's probe power that arrives at lag `at`: each
// frame's probes correlated at the carrier offset `hz`, the powers summed
// (1 for one clean path at its lag, about 1/16 for noise).
float mil_std_188_110a_decoder::probe_power(long at, int k, double hz) const {
    const probe_layout& l = layouts[k];
    const int f = l.nd + l.np;
    const double w = -2 * pi * hz / r::symbol_rate;
    float energy = 0, sum = 0;
    for (int j = 0; j < l.window; ++j) {
        const cf* y = bb.data() + (at - bb_base) + sps * (f * j + l.nd);
        const cf* ref = &l.ref[static_cast<size_t>((j % l.period) * l.np)];
        cf acc(0, 0);
        for (int i = 0; i < l.np; ++i) {
            energy += mag2(y[i * sps]);
            acc += y[i * sps] * std::conj(ref[i]) * std::polar(1.0f, static_cast<float>(w * i));
        }
        sum += mag2(acc);
    }
    return energy > 0 ? sum / (static_cast<float>(l.np) * energy) : 0;
}

// The detector's metric for a window whose first frame (at scrambler
// place 0) starts at `at`, computed afresh, with the carrier offset: the
// best guess refined by the phase turn from frame to frame.
float mil_std_188_110a_decoder::probe_metric(long at, int k, double& freq) const {
    const probe_layout& l = layouts[k];
    const auto& rot = guess_turns();
    const int f = l.nd + l.np;
    float energy = 0;
    std::vector<cf> prod(static_cast<size_t>(l.window * l.np));
    for (int j = 0; j < l.window; ++j) {
        const cf* y = bb.data() + (at - bb_base) + sps * (f * j + l.nd);
        const cf* ref = &l.ref[static_cast<size_t>((j % l.period) * l.np)];
        for (int i = 0; i < l.np; ++i) {
            energy += mag2(y[i * sps]);
            prod[static_cast<size_t>(j * l.np + i)] = y[i * sps] * std::conj(ref[i]);
        }
    }
    if (energy <= 0) return 0;
    float best = -1;
    std::vector<cf> c(static_cast<size_t>(l.window));
    for (int g = 0; g < guesses; ++g) {
        float sum = 0;
        for (int j = 0; j < l.window; ++j) {
            cf acc(0, 0);
            for (int i = 0; i < l.np; ++i)
                acc += prod[static_cast<size_t>(j * l.np + i)] *
                       rot[static_cast<size_t>(g)][static_cast<size_t>(i)];
            // The guess's turn over the frame start keeps frames comparable.
            c[static_cast<size_t>(j)] = acc;
            sum += std::abs(acc);
        }
        if (sum > best) {
            best = sum;
            cf d(0, 0);
            for (int j = 0; j + 1 < l.window; ++j)
                d += c[static_cast<size_t>(j + 1)] * std::conj(c[static_cast<size_t>(j)]);
            const double seg = 2 * pi * f / r::symbol_rate;
            d *= std::polar(1.0f, static_cast<float>(-guesses_hz[g] * seg));
            freq = guesses_hz[g] + std::max(-12.0, std::min(12.0, std::arg(d) / seg));
        }
    }
    return best / std::sqrt(static_cast<float>(l.window * l.np) * energy);
}

// Searches for the probes of a transmission whose preamble went by unseen.
// The window's metric repeats wherever frames and scrambler line up (every
// 160 or 480 symbols); which of those places ends an interleaver block is
// found later, from the D1 and D2 probes.
bool mil_std_188_110a_decoder::probe_search_step() {
    const long before = sps * (2 * max_spread + 8) + 8;
    const long after = sps * (late_span + 2 * max_spread + 8) + 16;
    if (probe_at - bb_base < before) probe_at = bb_base + before;
    while (probe_at - bb_base + after < static_cast<long>(bb.size())) {
        float m_best = 0;
        int k_best = 0;
        for (int k = 0; k < 2; ++k) {
            const probe_layout& l = layouts[k];
            const long f = sps * (l.nd + l.np);
            const long last = probe_at + f * (l.window - 1);
            if (probe_next[k] < probe_at || probe_next[k] > last + 1) probe_next[k] = probe_at;
            for (; probe_next[k] <= last; ++probe_next[k]) probe_frame(probe_next[k], k);
            float sum[guesses] = {};
            float energy = 0;
            for (int j = 0; j < l.window; ++j) {
                const size_t slot = static_cast<size_t>((probe_at + f * j) % ring);
                energy += probe_energy[k][slot];
                const float* mag = &probe_mag[k][(slot * static_cast<size_t>(l.period) +
                                                  static_cast<size_t>(j % l.period)) *
                                                 guesses];
                for (int g = 0; g < guesses; ++g) sum[g] += mag[g];
            }
            if (energy <= 0) continue;
            const float m = *std::max_element(sum, sum + guesses) /
                            std::sqrt(static_cast<float>(l.window * l.np) * energy);
            if (m > m_best) {
                m_best = m;
                k_best = k;
            }
        }
        probe_peak.offer(probe_at, m_best, late_threshold, sps * 2, k_best);
        ++probe_at;
        if (probe_peak.due(probe_at)) {
            const long at = probe_peak.at;
            probe_peak.at = -1;
            late_detected(at, probe_peak.found);
            return true;
        }
    }
    return false;
}

// A window of probes found: timing and carrier refined on it, the paths
// measured around the strongest, and the transmission walked frame by frame
// with the equaliser trained on the probes until a block end shows its D1
// and D2.
void mil_std_188_110a_decoder::late_detected(long at, int k) {
    ++late_count;
    double f_best = 0;
    long best = at;
    float best_m = -1;
    for (long a = at - 6; a <= at + 6; ++a) {
        double f;
        const float v = probe_metric(a, k, f);
        if (v > best_m) {
            best_m = v;
            best = a;
            f_best = f;
        }
    }
    double frac = 0;
    {
        double f;
        const float lo = probe_metric(best - 1, k, f), hi = probe_metric(best + 1, k, f);
        const double den = lo - 2 * best_m + hi;
        if (den < 0) frac = std::max(-0.5, std::min(0.5, 0.5 * (lo - hi) / den));
    }
    freq_hz = f_best;
    std::vector<float> lag(2 * 2 * max_spread + 1, 0.0f);
    for (size_t j = 0; j < lag.size(); ++j)
        lag[j] = probe_power(best + 2 * (static_cast<long>(j) - 2 * max_spread), k, freq_hz);
    const float peak = *std::max_element(lag.begin(), lag.end());
    int first = 0, final = 0;
    path_lags.clear();
    const float floor_m = std::max(path_share * peak, probe_noise);
    for (size_t j = 0; j < lag.size(); ++j)
        if (lag[j] >= floor_m) {
            const int off = 2 * (static_cast<int>(j) - 2 * max_spread);
            first = std::min(first, off);
            final = std::max(final, off);
            path_lags.push_back(off);
        }
    paths_before = std::max(0, (-first - 2 + sps - 1) / sps);
    paths_after = std::max(0, (final - 2 + sps - 1) / sps);
    const double t = static_cast<double>(best) + frac;
    {
        const probe_layout& l = layouts[k];
        std::vector<cf> prod;
        for (int j = 0; j < l.window; ++j)
            for (int i = 0; i < l.np; ++i)
                prod.push_back(
                    sample_at(t + sps * static_cast<double>((l.nd + l.np) * j + l.nd + i)) *
                    std::conj(l.ref[static_cast<size_t>((j % l.period) * l.np + i)]));
        freq_hz = checked_offset(prod, l.np, l.nd + l.np, freq_hz);
    }
    if (std::abs(freq_hz) > max_offset_hz) {
        restart_search(best + sps * late_span);
        return;
    }
    start_late(t, k);
}

void mil_std_188_110a_decoder::restart_search(long at) {
    state = search;
    late = false;
    search_at = at;
    probe_at = at;
    probe_next[0] = probe_next[1] = at;
    preamble_peak.at = -1;
    probe_peak.at = -1;
}

// The share of a preamble block's power that arrives at lag `at`: each sync
// pattern correlated at the carrier offset `hz`, the powers summed (1 for
// one clean path at its lag). Unlike the search's sum of magnitudes, whose
// floor under the signal's own sidelobes reaches a third of its peak, the
// noise here gives about 1/32 and the sidelobes at most 0.17 of a path.
float mil_std_188_110a_decoder::path_power(long at, double hz) const {
    const cf* y = bb.data() + (at - bb_base);
    const double w = -2 * pi * hz / r::symbol_rate;
    float energy = 0, sum = 0;
    for (int j = 0; j < 9; ++j) {
        cf acc(0, 0);
        for (int i = 0; i < r::pattern_length; ++i) {
            const int k = j * r::pattern_length + i;
            const cf v = y[k * sps];
            energy += mag2(v);
            acc += v * std::conj(sync_ref[static_cast<size_t>(k)]) *
                   std::polar(1.0f, static_cast<float>(w * i));
        }
        sum += mag2(acc);
    }
    return energy > 0 ? sum / (r::pattern_length * energy) : 0;
}

std::complex<float> mil_std_188_110a_decoder::pattern_corr(long at, const cf* ref, double w) const {
    const cf* y = bb.data() + (at - bb_base);
    cf acc(0, 0);
    for (int i = 0; i < r::pattern_length; ++i)
        acc += y[i * sps] * std::conj(ref[i]) * std::polar(1.0f, static_cast<float>(-w * i));
    return acc;
}

bool mil_std_188_110a_decoder::preamble_step() {
    const long need = block_at - bb_base + sps * r::preamble_block + 8;
    if (need >= static_cast<long>(bb.size())) return false;
    const double w = 2 * pi * freq_hz / r::symbol_rate;
    int value[15];
    for (int j = 9; j < 14; ++j) {
        float best = -1;
        for (int v = 0; v < 8; ++v) {
            const float a =
                std::abs(pattern_corr(block_at + sps * 32 * j, pattern_ref[v].data(), w));
            if (a > best) {
                best = a;
                value[j] = v;
            }
        }
    }
    int count = 0;
    bool valid = true;
    for (int j = 11; j < 14; ++j) {
        if (value[j] < 4) valid = false;
        count = (count << 2) | (value[j] & 3);
    }
    int found = r::no_rate;
    bool found_long = false;
    for (int i = 0; i < r::rate_count && found == r::no_rate; ++i)
        for (int l = 0; l < 2; ++l)
            if (r::rate(i)->d1[l] == value[9] && r::rate(i)->d2[l] == value[10]) {
                found = i;
                found_long = l == 1;
                break;
            }
    // A long preamble's count read from one block in a fade may be one
    // pattern off, which puts every interleaver block in the wrong place:
    // above 2 the next block (one count lower) is there too, and the count
    // that both blocks' patterns back best is taken.
    if (valid && found_long && count > 2 && count <= 23) {
        if (need + sps * r::preamble_block >= static_cast<long>(bb.size())) return false;
        float a[2][3][4];
        for (int b = 0; b < 2; ++b)
            for (int j = 0; j < 3; ++j)
                for (int v = 0; v < 4; ++v)
                    a[b][j][v] = std::abs(
                        pattern_corr(block_at + sps * (r::preamble_block * b + 32 * (11 + j)),
                                     pattern_ref[4 + v].data(), w));
        float best = -1;
        for (int c = 1; c <= 23; ++c) {
            float m = 0;
            for (int j = 0; j < 3; ++j) {
                const int shift = 2 * (2 - j);
                m += a[0][j][(c >> shift) & 3] + a[1][j][((c - 1) >> shift) & 3];
            }
            if (m > best) {
                best = m;
                count = c;
            }
        }
    }
    if (!valid || count > 23 || (count > 2 && !found_long)) {
        // Not a preamble block after all: search on just past it.
        ++refused_count;
        state = search;
        search_at = block_at + sps * sync_symbols;
        return true;
    }
    rate_index = found;
    long_interleave = found_long;
    const long data_at = block_at + static_cast<long>(sps) * r::preamble_block * (count + 1);
    if (found == r::no_rate || !r::interleave(found, found_long)) {
        ++refused_count;
        state = search;
        search_at = data_at;
        return true;
    }
    // Timing and carrier from the last preamble block, sub-sample; the paths
    // around the strongest one from every block still held.
    refine_at = data_at - sps * r::preamble_block;
    state = refine;
    return refine_step();
}

bool mil_std_188_110a_decoder::refine_step() {
    const long last = refine_at;
    if (last - bb_base + sps * (sync_symbols + max_spread) + 16 >= static_cast<long>(bb.size()))
        return false;
    float m[3];
    long best = last;
    float best_m = -1;
    double f_best = freq_hz;
    for (long at = last - 6; at <= last + 6; ++at) {
        if (at - 1 - bb_base < 0) continue;
        double f;
        cf ph;
        const float v = search_metric(at, f, ph);
        if (v > best_m) {
            best_m = v;
            best = at;
            f_best = f;
        }
    }
    double frac = 0;
    if (best - 1 - bb_base >= 0) {
        double f;
        cf ph;
        m[0] = search_metric(best - 1, f, ph);
        m[1] = best_m;
        m[2] = search_metric(best + 1, f, ph);
        const double den = m[0] - 2 * m[1] + m[2];
        if (den < 0) frac = std::max(-0.5, std::min(0.5, 0.5 * (m[0] - m[2]) / den));
    }
    // A last block lost in a fade (noise alone gives about 0.22) says
    // nothing: the detection's timing and offset stand.
    if (best_m < 0.35f) {
        best = last;
        frac = 0;
    } else {
        freq_hz = f_best;
    }
    // Paths: the power at half-symbol lags around the strongest path,
    // summed over the preamble blocks still held (a path faded in one block
    // may show in another).
    std::vector<float> lag(2 * 2 * max_spread + 1, 0.0f);
    int blocks = 0;
    for (long blk = best; blk - sps * max_spread - 1 - bb_base >= 0 && blk >= block_at - 8;
         blk -= sps * r::preamble_block, ++blocks)
        for (size_t j = 0; j < lag.size(); ++j)
            lag[j] += path_power(blk + 2 * (static_cast<long>(j) - 2 * max_spread), freq_hz);
    const float peak = *std::max_element(lag.begin(), lag.end());
    int first = 0, final = 0;  // in samples from the strongest path
    path_lags.clear();
    const float floor_m =
        std::max(path_share * peak, path_noise * static_cast<float>(std::max(blocks, 1)));
    for (size_t j = 0; j < lag.size(); ++j)
        if (lag[j] >= floor_m) {
            const int off = 2 * (static_cast<int>(j) - 2 * max_spread);
            first = std::min(first, off);
            final = std::max(final, off);
            path_lags.push_back(off);
        }
    // A single path shows half a symbol either side of its peak.
    paths_before = std::max(0, (-first - 2 + sps - 1) / sps);
    paths_after = std::max(0, (final - 2 + sps - 1) / sps);
    const double t = static_cast<double>(best) + frac;
    if (best_m >= 0.35f) {
        mil_std_188_110a_sync_gen gen;
        std::vector<unsigned> syms;
        gen.generate(rate_index, long_interleave, syms);
        const size_t first = syms.size() - r::preamble_block;
        // The sync part of the block is what the buffer holds by now.
        std::vector<cf> prod(sync_symbols);
        for (size_t i = 0; i < prod.size(); ++i)
            prod[i] = sample_at(t + sps * static_cast<double>(i)) *
                      std::conj(r::psk8[syms[first + i] & 7]);
        freq_hz = checked_offset(prod, r::pattern_length, r::pattern_length, freq_hz);
    }
    if (std::abs(freq_hz) > max_offset_hz) {
        // Beyond what the waveform allows: taken on, every data symbol
        // would be wrong. The search goes on past the preamble.
        ++refused_count;
        state = search;
        search_at = best + sps * r::preamble_block;
        return true;
    }
    start_data(t);
    return true;
}

// The carrier offset, checked on known symbols: `prod` holds received
// symbols times the conjugates of the known ones, in chunks of `chunk`
// consecutive symbols (the 32-symbol patterns of a preamble block, or the
// probes of each frame), `period` symbols apart. The searches take the
// offset from the phase turn from one chunk to the next, which is the same
// for offsets 2400 / period Hz apart: beyond the reach of their guesses
// they can settle one such step off, where at 2400 bit/s every probe still
// matches and every data symbol between them is wrong. Within a chunk the
// turn from one part to the next (8 or 10 symbols) tells the offset left
// without that ambiguity (up to 120 Hz either side); when it is half a step
// or more, the offset moves by it.
double mil_std_188_110a_decoder::checked_offset(const std::vector<cf>& prod, int chunk, int period,
                                                double current) {
    const int part = chunk % 10 == 0 ? 10 : 8;
    const double w = -2 * pi * current / r::symbol_rate;
    cf turn(0, 0);
    float most = 0;
    for (size_t j = 0; j + static_cast<size_t>(chunk) <= prod.size();
         j += static_cast<size_t>(chunk)) {
        cf prev(0, 0);
        for (int p = 0; p + part <= chunk; p += part) {
            cf acc(0, 0);
            for (int i = p; i < p + part; ++i)
                acc +=
                    prod[j + static_cast<size_t>(i)] * std::polar(1.0f, static_cast<float>(w * i));
            if (p > 0) {
                turn += acc * std::conj(prev);
                most += std::abs(acc) * std::abs(prev);
            }
            prev = acc;
        }
    }
    // Parts lost in noise or a fade turn every way: their sum says nothing
    // then, and the search's offset stands.
    if (std::abs(turn) < 0.5f * most) return current;
    const double left = std::arg(turn) * r::symbol_rate / (2 * pi * part);
    const double step = static_cast<double>(r::symbol_rate) / period;
    return std::abs(left) >= step / 2 ? current + left : current;
}

void mil_std_188_110a_decoder::push_soft(uint8_t value) {
    if (deinterleaver.run(value, coded) == 0) return;
    if (!confirmed && info->probe_per_frame > 0) {
        // The first block: if its probes mostly failed, what was taken for
        // a preamble (or the rate read from it) was not one, and decoding
        // on would deliver noise as payload.
        if (block_matched * first_block_share < block_frames) {
            drop();
            return;
        }
        confirmed = true;
    }
    const size_t group = 2 * static_cast<size_t>(info->repeat);
    size_t at = 0;
    const size_t first = soft.size();
    for (; at + group <= coded.size(); at += group)
        for (size_t b = 0; b < 2; ++b) {
            unsigned sum = 0;
            for (size_t k = b; k < group; k += 2) sum += coded[at + k];
            soft.push_back(static_cast<uint8_t>(sum / static_cast<unsigned>(info->repeat)));
        }
    coded.erase(coded.begin(), coded.begin() + static_cast<long>(at));
    block_soft.assign(soft.begin() + static_cast<long>(first), soft.end());
    coded_bits += static_cast<long>((soft.size() - first) / 2);
    fec.decode(soft, bytes);
    if (end_in_tail()) {
        finish(end_of_message);
        return;
    }
    if (framing_step && !find_framing(false)) return;
    if (find_end(false)) {
        finish(end_of_message);
        return;
    }
    // Bytes that can no longer start the pattern go out now, but those of
    // a block that decoded as noise wait for the next block: if the signal
    // is lost first, it was the transmission's last, faded with its end
    // pattern, and its bytes are not payload anyone can use. So is it when
    // only zeros follow it to the loss of signal (the flush and fill behind
    // a pattern lost in it). Any other block shows the signal went on, so a
    // fade costs no more than a block's delay.
    if (block_noise)
        noise_from = coded_bits - static_cast<long>(block_soft.size() / 2);
    else if (!block_zeros)
        noise_from = -1;
    size_t n = eom_scan;
    if (noise_from >= 0)
        n = std::min(
            n, static_cast<size_t>(std::max(0L, noise_from / 8 - static_cast<long>(delivered))));
    if (n > 0 && sink) {
        sink->insert(sink->end(), bytes.begin(), bytes.begin() + static_cast<long>(n));
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(n));
        delivered += n;
        eom_scan -= n;
    }
}

// A block just completed may be the transmission's last: the end of its
// bits waits for a decoding window that no later block will fill. Decoded
// to their end (the flush leaves the coder in its zero state there), they
// show whether the end pattern and its flush are among them. True, with the
// bytes cut before the pattern, when they are; otherwise nothing changes.
bool mil_std_188_110a_decoder::end_in_tail() {
    if (soft.empty()) {
        block_noise = block_decoded_as_noise();
        return false;
    }
    const std::vector<uint8_t> held = bytes;
    const size_t scan = eom_scan;
    const int step = framing_step;
    fec.decode_tail(soft, bytes);
    block_noise = block_decoded_as_noise();
    if ((!framing_step || find_framing(false)) && find_end(false)) return true;
    bytes = held;
    eom_scan = scan;
    framing_step = step;
    return false;
}

// Whether the block just completed decoded as noise: its decoded bits
// (`bytes` decoded to the block's end), coded again, against the hard
// decisions of its coded bits. A block the code corrected disagrees in
// under a tenth of them on fading at the table's SNRs; one decoded from
// noise in about a sixth (not a half: the Viterbi decoder finds the code
// sequence nearest to noise all the same), and so does one decoded with a
// quarter or more of its bits wrong. Counts the block into the
// reception's average, and notes whether it decoded as zeros.
bool mil_std_188_110a_decoder::block_decoded_as_noise() {
    const long nb = static_cast<long>(block_soft.size() / 2);
    const long block_at = coded_bits - nb;
    const long bytes_at = 8 * static_cast<long>(delivered);
    const long end = std::min(coded_bits, bytes_at + 8 * static_cast<long>(bytes.size()));
    // The coder's register: the six bits before the first one compared
    // (zero at the start of a reception, as the transmitter's).
    const long from = std::max(block_at - 6, bytes_at);
    const long compare_at = from == 0 ? block_at : std::max(block_at, from + 6);
    block_zeros = false;
    if (end - compare_at < nb / 2) return false;
    std::vector<uint8_t> bits;
    for (long t = from; t < end; ++t) {
        const size_t i = static_cast<size_t>(t - bytes_at);
        bits.push_back((bytes[i / 8] >> (7 - i % 8)) & 1);
    }
    mil_std_188_110a_fec coder;
    std::vector<uint8_t> again;
    coder.encode_bits(bits.data(), static_cast<unsigned>(bits.size()), again);
    long differ = 0, ones = 0;
    for (long t = compare_at; t < end; ++t) {
        ones += bits[static_cast<size_t>(t - from)];
        for (int k = 0; k < 2; ++k)
            differ += again[static_cast<size_t>(2 * (t - from) + k)] !=
                      (block_soft[static_cast<size_t>(2 * (t - block_at) + k)] >= 128);
    }
    // Zeros as the flush's are taken (16 one bits in 144).
    block_zeros = ones * 8 * static_cast<long>(flush_bytes) <= flush_ones * (end - compare_at);
    const float share = static_cast<float>(differ) / static_cast<float>(2 * (end - compare_at));
    // Far above the reception's earlier blocks too: at an SNR where every
    // block misses about as much, the last is as good as the others.
    const bool noise = share > noise_share &&
                       (blocks_measured == 0 ||
                        share > mismatch_sum / static_cast<float>(blocks_measured) + noise_rise);
    mismatch_sum += share;
    ++blocks_measured;
    return noise;
}

// Looks for the end pattern from `eom_scan` on: within `eom_errors` alone;
// within `eom_errors_flushed` with the flush's zeros behind it; within
// `eom_errors_last` when the reception ended (`final`) with nothing but
// zeros behind it. A position that could still be such an end holds back
// every byte from it until that is known. On an end the bytes are cut
// before the pattern and the result is true; otherwise `eom_scan` is left
// at the first byte not yet known to be payload.
// For a reception entered late whose bytes' framing is not known: tries
// each place the sender's bytes may begin; the one at which the end pattern
// shows (whole, or at the end of the reception as find_end takes it)
// frames the bytes held. True when the framing is known.
bool mil_std_188_110a_decoder::find_framing(bool final) {
    const std::vector<uint8_t> held = bytes;
    for (int pass = 0; pass < (final ? 2 : 1); ++pass)
        for (int o = 0; o < 8; o += framing_step) {
            bytes.clear();
            for (size_t i = 0; i + 1 < held.size(); ++i)
                bytes.push_back(
                    static_cast<uint8_t>(o ? (held[i] << o) | (held[i + 1] >> (8 - o)) : held[i]));
            const size_t all = bytes.size();
            eom_scan = 0;
            bool whole = false;
            for (size_t p = 0; p + 4 <= bytes.size() && !whole; ++p) {
                int errors = 0;
                for (size_t k = 0; k < 4; ++k)
                    errors +=
                        __builtin_popcount(static_cast<unsigned>(bytes[p + k] ^ r::eom_bytes[k]));
                whole = errors <= eom_errors;
            }
            if (whole || (pass == 1 && find_end(true))) {
                // (find_end may have cut the bytes already: undo, the
                // caller looks again with the framing now fixed.)
                if (bytes.size() != all) {
                    bytes.clear();
                    for (size_t i = 0; i + 1 < held.size(); ++i)
                        bytes.push_back(static_cast<uint8_t>(
                            o ? (held[i] << o) | (held[i + 1] >> (8 - o)) : held[i]));
                }
                eom_scan = 0;
                framing_step = 0;
                return true;
            }
        }
    bytes = held;
    eom_scan = 0;
    return false;
}

bool mil_std_188_110a_decoder::find_end(bool final) {
    const auto errors_at = [this](size_t at) {
        int errors = 0;
        for (size_t k = 0; k < 4; ++k)
            errors += __builtin_popcount(static_cast<unsigned>(bytes[at + k] ^ r::eom_bytes[k]));
        return errors;
    };
    // Positions that may still be an end hold back the bytes from the
    // first of them; a later end that is sure wins over them.
    size_t hold = bytes.size();
    size_t q = eom_scan;
    for (; q + 4 <= bytes.size(); ++q) {
        const int errors = errors_at(q);
        if (errors <= eom_errors) {
            bytes.resize(q);
            return true;
        }
        if (errors > eom_errors_lost) continue;
        // The first 18 bytes behind it must be the flush; at the end of a
        // reception (at least 8 of them), or everything behind it, which for
        // a true end is flush and fill to the last block's end.
        const auto ones_in = [this](size_t from, size_t n) {
            int ones = 0;
            for (size_t k = 0; k < n; ++k)
                ones += __builtin_popcount(static_cast<unsigned>(bytes[from + k]));
            return ones;
        };
        const auto zeros = [](int ones, size_t n) {
            return n >= 8 &&
                   ones * static_cast<int>(flush_bytes) <= flush_ones * static_cast<int>(n);
        };
        const size_t rest = bytes.size() - q - 4;
        const size_t first = std::min(rest, flush_bytes);
        const int ones_first = ones_in(q + 4, first);
        size_t after = first;
        const auto later_end = [&](size_t upto) {
            for (size_t p = q + 1; p + 4 <= bytes.size() && p <= upto; ++p)
                if (errors_at(p) <= eom_errors) return true;
            return false;
        };
        if (!final) {
            if (ones_first > flush_ones) continue;
            if (errors > eom_errors_flushed) {
                // Only the end of the reception can tell: held while
                // nothing but zeros follows.
                const int ones = ones_in(q + 4, rest);
                if (ones * static_cast<int>(flush_bytes) >
                        flush_ones * static_cast<int>(std::max(rest, flush_bytes)) ||
                    later_end(bytes.size()))
                    continue;
                hold = std::min(hold, q);
                continue;
            }
            if (first < flush_bytes) {
                // Wait for more of it, unless the true pattern is there.
                if (!later_end(bytes.size())) hold = std::min(hold, q);
                continue;
            }
        } else if (errors <= eom_errors_flushed && zeros(ones_first, first)) {
        } else if (zeros(ones_in(q + 4, rest), rest) &&
                   (errors <= eom_errors_last || rest >= flush_bytes)) {
            after = rest;
        } else {
            continue;
        }
        // Payload close to the pattern just before the true end: the true
        // pattern, whole, lies in what was taken for the flush.
        if (later_end(q + 4 + after)) continue;
        // Damage may make the bytes just before the pattern look like it
        // too: the place that leaves the fewest errors in pattern and flush
        // is the end.
        size_t at = q;
        int best = errors + ones_first;
        for (size_t p = q + 1; p <= q + 7 && p + 4 <= bytes.size(); ++p) {
            const int score =
                errors_at(p) + ones_in(p + 4, std::min(bytes.size() - p - 4, flush_bytes));
            if (score < best) {
                best = score;
                at = p;
            }
        }
        bytes.resize(at);
        return true;
    }
    eom_scan = std::min(hold, q);
    return false;
}

void mil_std_188_110a_decoder::finish(end_t how) {
    if (how == loss_of_signal && !late) {
        // The cut-off interleaver block is lost, but everything the decoder
        // holds from complete blocks is decoded to its last bit: erasures
        // behind it let the last windows close.
        const size_t real = soft.size() - fec.held_back();
        const size_t have = bytes.size();
        soft.insert(soft.end(), 2 * static_cast<size_t>(fec.window()) + 32, 128);
        fec.decode(soft, bytes);
        bytes.resize(std::min(bytes.size(), have + real / 16));
        // A last block that decoded as noise carries no payload anyone can
        // use: the transmission's last, faded (payload end, end pattern and
        // flush all lost), or a fade that outlasted the signal.
        if (noise_from >= 0)
            bytes.resize(std::min(
                bytes.size(),
                static_cast<size_t>(std::max(0L, noise_from / 8 - static_cast<long>(delivered)))));
        if (framing_step && !find_framing(true)) {
            TAVREL_LOG(WARNING, "serial-tone reception entered late at " +
                                    std::to_string(info->bps) +
                                    " bit/s lost before its end pattern: its bytes cannot be "
                                    "framed and are dropped");
            bytes.clear();
        }
        // An end pattern decoded with too many errors to stand alone, its
        // flush behind it, is still the end: neither goes out as payload.
        if (find_end(true)) how = end_of_message;
    }
    // A transmission walked from its probes that never reached a block end,
    // or was lost before a block of it decoded, was never a reception.
    const bool silent = late || (late_reception && delivered == 0 && bytes.empty());
    if (!silent) {
        if (sink) sink->insert(sink->end(), bytes.begin(), bytes.end());
        end_kind = how;
        ended = true;
    }
    bytes.clear();
    soft.clear();
    coded.clear();
    const long now = static_cast<long>(std::floor(t_next));
    restart_search(now - sps * 16);
    if (how == end_of_message && info) {
        // The rest of the transmission is flush and fill, up to a few blocks
        // at the slow rates: its probes (or at 75 bit/s its zero patterns,
        // which are the scrambler sequence as probes are) would only lead
        // the late-entry search back into the transmission just ended.
        const long block =
            info->probe_per_frame > 0
                ? static_cast<long>(r::probes_per_block(rate_index, long_interleave)) *
                      (info->data_per_frame + info->probe_per_frame)
                : static_cast<long>(r::block_symbols(rate_index, long_interleave)) *
                      r::pattern_length;
        const long block_bits =
            r::interleave(rate_index, long_interleave)->bits() / 2 / info->repeat;
        const long blocks =
            1 + (r::flush_bits(rate_index, long_interleave) + 32 + block_bits - 1) / block_bits;
        probe_at = now + sps * (blocks * block - block_symbol % block);
        probe_next[0] = probe_next[1] = probe_at;
    }
    late_reception = false;
}

// A reception that never was: nothing delivered, nothing reported, and the
// search goes on from here (a transmission under way may still be found by
// its probes).
void mil_std_188_110a_decoder::drop() {
    ++dropped_count;
    bytes.clear();
    soft.clear();
    coded.clear();
    late_reception = false;
    restart_search(static_cast<long>(std::floor(t_next)) - sps * 16);
}

void mil_std_188_110a_decoder::compact() {
    long keep = std::min(search_at, probe_at - sps * (2 * max_spread + 8) - 64);
    if (state == preamble || state == refine) keep = block_at - sps * max_spread;
    if (state == data) keep = static_cast<long>(std::floor(t_next)) - sps * (ka + 2);
    if (preamble_peak.at >= 0) keep = std::min(keep, preamble_peak.at);
    const long drop = std::min(keep - bb_base - 64, static_cast<long>(bb.size()));
    if (drop > 16384) {
        bb.erase(bb.begin(), bb.begin() + drop);
        bb_base += drop;
    }
}

}  // namespace tavrel

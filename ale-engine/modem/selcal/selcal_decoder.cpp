// SELCAL / SELCAL32 tone-pair detection; see selcal_decoder.h.
#include "selcal_decoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "bus/log.h"

namespace tavrel {

// Entries 0..15: the SELCAL tones; 16..31: the SELCAL32 tones.
const float SelCalDecoder::tone_freqs[tones] = {
    312.6f, 346.7f,  384.6f,  426.6f,  473.2f,  524.8f,  582.1f,  645.7f,  716.1f,  794.3f, 881.0f,
    977.2f, 1083.9f, 1202.3f, 1333.5f, 1479.1f, 329.2f,  365.2f,  405.0f,  449.3f,  498.3f, 552.7f,
    613.1f, 680.0f,  754.2f,  836.6f,  927.9f,  1029.2f, 1141.6f, 1266.2f, 1404.4f, 1557.8f};
const char SelCalDecoder::tone_letters[tones] = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'J', 'K', 'L', 'M', 'P', 'Q', 'R', 'S',
    'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

namespace {
constexpr int first_bin = 20;
constexpr int last_bin = 511;
constexpr float bin_hz = 8000.0f / SelCalDecoder::fft_len;  // 7.8125
}  // namespace

SelCalDecoder::SelCalDecoder()
    : fft_in(fft_len), fft_out(fft_len), power_spectrum(fft_len, 0.0f), hann_window(fft_len) {
    peak_bins.reserve(last_bin);
    for (int i = 0; i < fft_len; ++i)
        hann_window[i] = 0.5f * (1.0f - std::cos(2.0f * static_cast<float>(M_PI) * i / fft_len));
    for (int m = 0; m < tones; ++m) {
        tone_bins[m] = static_cast<int>(tone_freqs[m] / bin_hz);
        TAVREL_LOGF(DEBUG, "bin %d: %g\n", tone_bins[m], tone_freqs[m]);
    }
    noise_smoother.set_alpha(noise_alpha);
    fft_plan = fft_create_plan(fft_len, fft_in.data(), fft_out.data(), LIQUID_FFT_FORWARD, 0);
}

SelCalDecoder::~SelCalDecoder() {
    if (fft_plan) fft_destroy_plan(fft_plan);
}

void SelCalDecoder::clear_counts() {
    pair_run = 0;
    run_misses = 0;
}

void SelCalDecoder::clear_pairs() {
    have_first = false;
    first_pair[0] = first_pair[1] = second_pair[0] = second_pair[1] = -1;
    clear_counts();
    gap_counter_ = 0;
    expiry_samples = 0;
}

int SelCalDecoder::run(const float* samples, int count) {
    if (samples && count > 0) sample_queue.insert(sample_queue.end(), samples, samples + count);
    int result = RESULT_NONE;
    size_t used = 0;
    while (result == RESULT_NONE && sample_queue.size() - used >= static_cast<size_t>(fft_len)) {
        result = analyse_frame(sample_queue.data() + used);
        used += hop;
    }
    sample_queue.erase(sample_queue.begin(), sample_queue.begin() + used);
    return result;
}

namespace {

// The offset shared by `n` measured frequencies against the `nominal`
// tone frequencies, and the largest distance of a measured frequency from
// its tone so moved.
float fit(const float* measured, const float* nominal, int n, float& offset) {
    offset = 0.0f;
    for (int i = 0; i < n; ++i) offset += measured[i] - nominal[i];
    offset /= n;
    float worst = 0.0f;
    for (int i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(measured[i] - nominal[i] - offset));
    return worst;
}

}  // namespace

// SELCAL's tones as spectral peaks anywhere a tuning offset may have moved
// them. The two strongest peaks are the frame's pair when some two SELCAL
// tones, moved by one offset, fit them; a pair counts when both peaks stand
// above the threshold within 20 dB of each other and no third peak within
// 6 dB of the weaker lies on another tone's place for such an offset (a
// loud tone's spectral leakage, a noise peak beside a strong pair, or a
// whistle between the tones is not a third). A third must also stand 3 dB
// above the threshold: among the 175 or so bins searched, one of white
// noise passes the threshold in about one frame in twenty, and beside a
// pair at -6 dB that would spoil more runs than a pair's second of tone can
// spare; 3 dB higher, in one frame in 50,000. Each peak's frequency is
// interpolated from the magnitudes of its bin k and both neighbours:
// through a Hann window a tone d bins above bin k gives exactly
// d = 2 (m[k+1] - m[k-1]) / (m[k-1] + 2 m[k] + m[k+1]), which weighs three
// bins of the tone against the noise where a ratio of two bins weighs two.
void SelCalDecoder::strongest_peaks(float noise, float threshold, frame_pair& out) {
    static const int lo = static_cast<int>((tone_freqs[0] - max_offset_hz) / bin_hz) - 1;
    static const int hi = static_cast<int>((tone_freqs[15] + max_offset_hz) / bin_hz) + 2;
    // How far one frame's measure of a pair may stray from two tones moved
    // alike (the run's mean is held to fit_tolerance_hz).
    constexpr float frame_tolerance_hz = 3.0f;
    const float* p = power_spectrum.data();
    const float floor = threshold * noise;
    peak_bins.clear();
    for (int b = lo; b <= hi; ++b)
        if (p[b] > floor && p[b] > p[b - 1] && p[b] >= p[b + 1]) peak_bins.push_back(b);
    std::sort(peak_bins.begin(), peak_bins.end(), [p](int x, int y) { return p[x] > p[y]; });
    // A peak within 3 bins of a stronger one is its main lobe or first
    // sidelobe, not a tone (tones are at least 4.4 bins apart).
    size_t kept = 0;
    for (size_t i = 0; i < peak_bins.size(); ++i) {
        bool lobe = false;
        for (size_t j = 0; j < kept && !lobe; ++j)
            lobe = std::abs(peak_bins[i] - peak_bins[j]) <= 3;
        if (!lobe) peak_bins[kept++] = peak_bins[i];
    }
    peak_bins.resize(kept);
    out.present = 0;
    if (kept < 2) {
        out.present = static_cast<int>(kept);
        return;
    }
    auto frequency = [p](int k) {
        const float below = std::sqrt(p[k - 1]), at = std::sqrt(p[k]), above = std::sqrt(p[k + 1]);
        const float d = 2.0f * (above - below) / (below + 2.0f * at + above);
        return (k + std::clamp(d, -0.5f, 0.5f)) * bin_hz;
    };
    const float strongest = p[peak_bins[0]], weaker = p[peak_bins[1]];
    for (int i = 0; i < 2; ++i) {
        out.freq[i] = frequency(peak_bins[i]);
        out.level[i] = p[peak_bins[i]] / noise;
    }
    if (out.freq[0] > out.freq[1]) {
        std::swap(out.freq[0], out.freq[1]);
        std::swap(out.level[0], out.level[1]);
    }
    // The offsets under which two SELCAL tones fit the pair.
    float offsets[16 * 15 / 2];
    int n_offsets = 0;
    for (int i = 0; i < 16; ++i)
        for (int j = i + 1; j < 16; ++j) {
            const float two[2] = {tone_freqs[i], tone_freqs[j]};
            float o;
            if (fit(out.freq, two, 2, o) <= frame_tolerance_hz &&
                std::abs(o) <= max_offset_hz + frame_tolerance_hz)
                offsets[n_offsets++] = o;
        }
    if (n_offsets == 0) return;  // no two tones: not a pair
    out.present = weaker >= 0.01f * strongest ? 2 : 1;
    for (size_t n = 2; n < kept; ++n) {
        const float q = p[peak_bins[n]];
        if (q < 0.25f * weaker || q <= 2.0f * floor) continue;
        const float f = frequency(peak_bins[n]);
        bool on_a_tone = false;
        for (int k = 0; k < n_offsets && !on_a_tone; ++k)
            for (int m = 0; m < 16 && !on_a_tone; ++m)
                on_a_tone = std::abs(f - tone_freqs[m] - offsets[k]) <= 0.5f * bin_hz;
        if (on_a_tone) ++out.present;
    }
}

// SELCAL32: each tone's level is the bin at its frequency; the two
// strongest are the pair, spoiled by a third tone above the threshold
// within 6 dB of the weaker and 20 dB of the strongest.
void SelCalDecoder::strongest_tones(float noise, float threshold, frame_pair& out) const {
    float level[tones];
    int first = -1, second = -1;
    for (int m = 0; m < tones; ++m) {
        level[m] = power_spectrum[tone_bins[m]] / noise;
        if (first < 0 || level[m] > level[first]) {
            second = first;
            first = m;
        } else if (second < 0 || level[m] > level[second]) {
            second = m;
        }
    }
    out.present = 0;
    for (int m = 0; m < tones; ++m) {
        if (level[m] <= threshold || level[m] < 0.01f * level[first]) continue;
        if (m != first && m != second && level[m] < 0.25f * level[second]) continue;
        ++out.present;
    }
    if (tone_freqs[first] > tone_freqs[second]) std::swap(first, second);
    out.freq[0] = tone_freqs[first];
    out.freq[1] = tone_freqs[second];
    out.level[0] = level[first];
    out.level[1] = level[second];
}

// The level of a tone measured at `freq`: the stronger of the two bins
// around it.
float SelCalDecoder::level_near(float freq, float noise) const {
    const int k = std::clamp(static_cast<int>(freq / bin_hz), first_bin, last_bin - 1);
    return std::max(power_spectrum[k], power_spectrum[k + 1]) / noise;
}

// The code whose four tones, moved by one offset within max_offset_hz,
// fit the two pairs' measured frequencies (each ascending) best, within
// fit_tolerance_hz. SELCAL32's tones are taken as measured (no offset).
bool SelCalDecoder::name_code(const float* first, const float* second, int* first_tones,
                              int* second_tones) const {
    const bool wide = selcal32_on;
    const int n = wide ? tones : 16;
    const float max_offset = wide ? 0.5f : max_offset_hz;
    const float measured[4] = {first[0], first[1], second[0], second[1]};
    float best = -1.0f, offset = 0.0f;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const float ij[2] = {tone_freqs[i], tone_freqs[j]};
            if (ij[0] >= ij[1] || fit(first, ij, 2, offset) > fit_tolerance_hz ||
                std::abs(offset) > max_offset + fit_tolerance_hz)
                continue;
            for (int k = 0; k < n; ++k)
                for (int l = 0; l < n; ++l) {
                    const float all[4] = {ij[0], ij[1], tone_freqs[k], tone_freqs[l]};
                    if (all[2] >= all[3] || k == i || k == j || l == i || l == j) continue;
                    const float worst = fit(measured, all, 4, offset);
                    if (worst > fit_tolerance_hz || std::abs(offset) > max_offset) continue;
                    if (best >= 0.0f && worst >= best) continue;
                    best = worst;
                    first_tones[0] = i;
                    first_tones[1] = j;
                    second_tones[0] = k;
                    second_tones[1] = l;
                }
        }
    return best >= 0.0f;
}

int SelCalDecoder::analyse_frame(const float* frame) {
    const bool wide = selcal32_on;
    for (int i = 0; i < fft_len; ++i)
        fft_in[i] = liquid_float_complex(frame[i] * hann_window[i], 0.0f);
    fft_execute(fft_plan);

    for (int b = first_bin; b <= last_bin; ++b) power_spectrum[b] = std::norm(fft_out[b]);
    // The noise per bin: the median bin of the band (the mean of white noise's
    // exponentially distributed bin powers is the median / ln 2), which tones
    // and traffic in part of the band hardly move. The smoother starts as a
    // running mean of the first frames, so it settles from the first frame
    // whatever the level at start-up.
    median_work.assign(power_spectrum.begin() + first_bin, power_spectrum.begin() + last_bin + 1);
    auto mid = median_work.begin() + median_work.size() / 2;
    std::nth_element(median_work.begin(), mid, median_work.end());
    const float frame_noise = *mid / std::log(2.0f);
    ++frames_seen;
    noise_smoother.set_alpha(std::max(noise_alpha, 1.0f / frames_seen));
    const float noise = std::max(noise_smoother.update(frame_noise), 1e-20f);
    const float threshold = tone_threshold;

    frame_pair seen;
    if (wide)
        strongest_tones(noise, threshold, seen);
    else
        strongest_peaks(noise, threshold, seen);
    ++frame_index;

    // A quiet frame after the first pair: both its tones below the
    // threshold or 10 dB under their level while the pair was confirmed.
    // (Looked at before the runs: a frame counts as the gap for a run that
    // begins in it or after it. With the shortest gap, 0.1 s, no frame lies
    // wholly inside it, and the first frame free of the first pair's tones
    // may already show the second pair.)
    if (have_first) {
        auto low = [&](int i) {
            return level_near(first_freqs[i], noise) < std::max(threshold, 0.1f * first_levels[i]);
        };
        if (low(0) && low(1)) {
            ++gap_counter_;
            last_quiet_frame = frame_index;
        }
    }

    // A pair is confirmed by the same two peaks, and no other, in
    // min_hits + 1 frames, with at most max_misses frames of the run that
    // showed no pair (noise can spoil a frame of a weak pair, or throw one
    // of its peaks' measures wide). Another pair starts a run of its own, and
    // so does any pair after a run's first frame: a frame that caught only
    // the start of a pulse measures its tones several hertz off, and the
    // pulse's whole frames, taken as spoiled against it, would use up a short
    // pulse.
    auto near_run = [&](int i) {
        return std::abs(seen.freq[i] - run_freq_sums[i] / pair_run) <= run_tolerance_hz;
    };
    const bool same_run = seen.present == 2 && pair_run > 0 && near_run(0) && near_run(1);
    const bool other_pair =
        seen.present == 2 && !same_run && !(pair_run > 1 && (near_run(0) || near_run(1)));
    if (same_run) {
        ++pair_run;
        for (int i = 0; i < 2; ++i) {
            run_freq_sums[i] += seen.freq[i];
            run_sums[i] += seen.level[i];
        }
    } else if (other_pair) {
        pair_run = 1;
        run_misses = 0;
        for (int i = 0; i < 2; ++i) {
            run_freq_sums[i] = seen.freq[i];
            run_sums[i] = seen.level[i];
        }
        run_after_gap = last_quiet_frame > first_frame;
    } else if (pair_run > 0 && ++run_misses <= max_misses) {
        // kept: a spoiled frame inside the run
    } else {
        clear_counts();
    }

    int result = RESULT_NONE;
    if (pair_run > min_hits) {
        const float freqs[2] = {run_freq_sums[0] / pair_run, run_freq_sums[1] / pair_run};
        const float levels[2] = {run_sums[0] / pair_run, run_sums[1] / pair_run};
        TAVREL_LOGF(DEBUG, "detected tones %g and %g\n", freqs[0], freqs[1]);
        // The run restarts: a pair that stays on confirms again.
        const bool after_gap = run_after_gap;
        clear_counts();
        // The frame at which this run's pair first showed (spoiled frames
        // count: they lie inside the run).
        const long run_began = frame_index - (pair_run + run_misses) + 1;
        auto take_first = [&] {
            have_first = true;
            first_began = run_began;
            for (int i = 0; i < 2; ++i) {
                first_freqs[i] = freqs[i];
                first_levels[i] = levels[i];
            }
            second_pair[0] = second_pair[1] = -1;
            expiry_samples = expiry_len;
            gap_counter_ = 0;
            first_frame = frame_index;
        };
        auto shares_a_tone = [&] {
            for (float f : first_freqs)
                for (float g : freqs)
                    if (std::abs(f - g) <= run_tolerance_hz) return true;
            return false;
        };
        auto same_as_first = [&] {
            return std::abs(freqs[0] - first_freqs[0]) <= run_tolerance_hz &&
                   std::abs(freqs[1] - first_freqs[1]) <= run_tolerance_hz;
        };
        if (!have_first) {
            take_first();
        } else if (!after_gap && same_as_first() &&
                   frame_index - first_began + 1 <= longest_pulse_frames) {
            // The first pair still sounding, confirmed again: a pulse longer
            // than a confirmation but within what a ground station may send.
            // The gap is looked for after it.
            first_frame = frame_index;
            expiry_samples = expiry_len;
            gap_counter_ = 0;
        } else if (!after_gap) {
            TAVREL_LOGF(DEBUG, "****** FALSE DETECT???\n");
            TAVREL_LOGF(DEBUG, "gap_counter_ = %d\n", gap_counter_);
            result = RESULT_FALSE;
            clear_pairs();
        } else if (shares_a_tone() || !name_code(first_freqs, freqs, first_pair, second_pair)) {
            // A code uses four different tones, through one radio's tuning:
            // this pair starts a new call.
            take_first();
        } else {
            auto pair_code = [](const int* p) {
                char x = tone_letters[p[0]], y = tone_letters[p[1]];
                return std::string{std::min(x, y), std::max(x, y)};
            };
            detected_code = pair_code(first_pair) + "-" + pair_code(second_pair);
            using namespace std::chrono;
            detect_time =
                duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1e6;
            TAVREL_LOGF(DEBUG, "CALL DETECTED: %s\n", detected_code.c_str());
            bool sixteen =
                std::max({first_pair[0], first_pair[1], second_pair[0], second_pair[1]}) < 16;
            TAVREL_LOGF(DEBUG, "%s", sixteen ? "SELCAL 16" : "SELCAL 32");
            result = sixteen ? RESULT_SELCAL16 : RESULT_SELCAL32;
            clear_pairs();
        }
    }

    if (expiry_samples > 0) {
        expiry_samples -= hop;
        if (expiry_samples <= 0) {
            TAVREL_LOGF(DEBUG, "time expired...\n");
            clear_pairs();
        }
    }
    return result;
}

}  // namespace tavrel

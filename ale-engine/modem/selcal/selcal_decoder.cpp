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
    run_pair[0] = run_pair[1] = -1;
    run_sums[0] = run_sums[1] = 0.0f;
}

void SelCalDecoder::clear_pairs() {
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

int SelCalDecoder::analyse_frame(const float* frame) {
    const bool wide = selcal32_on;
    const int n_tones = wide ? 32 : 16;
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

    // The tones' levels with the audio shifted by `offset` bins (a radio
    // tuned off the carrier moves every tone by the same number of hertz).
    float level[tones] = {};
    float strongest = 0.0f;
    auto levels_at = [&](int offset, float* out, float& top) {
        top = 0.0f;
        for (int m = 0; m < n_tones; ++m) {
            const int bin = tone_bins[m] + offset;
            out[m] = (wide ? power_spectrum[bin]
                           : std::max(power_spectrum[bin], power_spectrum[bin + 1])) /
                     noise;
            top = std::max(top, out[m]);
        }
    };
    // The two strongest tones of a set of levels.
    auto two_strongest = [&](const float* l, int& first, int& second) {
        first = second = -1;
        for (int m = 0; m < n_tones; ++m) {
            if (first < 0 || l[m] > l[first]) {
                second = first;
                first = m;
            } else if (second < 0 || l[m] > l[second]) {
                second = m;
            }
        }
    };
    // SELCAL's tones are searched within the tuning offset the decoder
    // bears, nearest first, for the one whose weaker tone of the two
    // strongest stands highest; SELCAL32's tones lie two bins apart, too
    // close for a search.
    int offset = 0;
    levels_at(0, level, strongest);
    if (!wide) {
        int f, g;
        two_strongest(level, f, g);
        float best = level[g];
        float trial[tones], top;
        for (int k = 1; k <= max_offset_bins; ++k)
            for (int o : {k, -k}) {
                levels_at(o, trial, top);
                two_strongest(trial, f, g);
                if (trial[g] > best) {
                    best = trial[g];
                    offset = o;
                }
            }
        if (offset != 0) levels_at(offset, level, strongest);
    }
    // The two strongest tones are the pair; a third tone is present above
    // the threshold when it is within 6 dB of the weaker of them and within
    // 20 dB of the strongest (a loud tone's spectral leakage into its
    // neighbours, or a noise peak beside a strong pair, is not a third).
    int present = 0, a = -1, b = -1;
    {
        int first, second;
        two_strongest(level, first, second);
        const float weaker = level[second];
        for (int m = 0; m < n_tones; ++m) {
            if (level[m] <= threshold || level[m] < 0.01f * strongest) continue;
            if (m != first && m != second && level[m] < 0.25f * weaker) continue;
            ++present;
        }
        a = std::min(first, second);
        b = std::max(first, second);
    }
    ++frame_index;

    // A pair is confirmed by exactly these two tones, and no other, in
    // min_hits + 1 frames, with at most max_misses frames of the run that
    // showed no pair (noise can spoil a frame of a weak pair). Another pair
    // starts a run of its own.
    const bool same_run =
        present == 2 && a == run_pair[0] && b == run_pair[1] && std::abs(offset - run_offset) <= 1;
    if (same_run) {
        ++pair_run;
    } else if (present == 2) {
        run_pair[0] = a;
        run_pair[1] = b;
        run_offset = offset;
        pair_run = 1;
        run_misses = 0;
        run_sums[0] = run_sums[1] = 0.0f;
        run_after_gap = last_quiet_frame > first_frame;
    } else if (pair_run > 0 && ++run_misses <= max_misses) {
        // kept: a spoiled frame inside the run
    } else {
        clear_counts();
    }
    // A quiet frame after the first pair: both its tones below the
    // threshold or 10 dB under their level while the pair was confirmed.
    // (Looked at after the runs: a frame counts as the gap only for a run
    // that begins after it.)
    if (first_pair[0] >= 0) {
        float at_first[tones], top;
        levels_at(first_offset, at_first, top);
        auto low = [&](int i) {
            return at_first[first_pair[i]] < std::max(threshold, 0.1f * first_levels[i]);
        };
        if (low(0) && low(1)) {
            ++gap_counter_;
            last_quiet_frame = frame_index;
        }
    }

    if (pair_run > 0 && same_run) {
        run_sums[0] += level[a];
        run_sums[1] += level[b];
    }

    int result = RESULT_NONE;
    if (pair_run > min_hits) {
        const int pa = run_pair[0], pb = run_pair[1], po = run_offset;
        const float la = run_sums[0] / pair_run, lb = run_sums[1] / pair_run;
        TAVREL_LOGF(DEBUG, "detected tones %g and %g\n", tone_freqs[pa], tone_freqs[pb]);
        // The run restarts: a pair that stays on confirms again.
        const bool after_gap = run_after_gap;
        clear_counts();
        auto take_first = [&] {
            first_pair[0] = pa;
            first_pair[1] = pb;
            first_levels[0] = la;
            first_levels[1] = lb;
            first_offset = po;
            second_pair[0] = second_pair[1] = -1;
            expiry_samples = expiry_len;
            gap_counter_ = 0;
            first_frame = frame_index;
        };
        if (first_pair[0] < 0) {
            take_first();
        } else if (!after_gap) {
            TAVREL_LOGF(DEBUG, "****** FALSE DETECT???\n");
            TAVREL_LOGF(DEBUG, "gap_counter_ = %d\n", gap_counter_);
            result = RESULT_FALSE;
            clear_pairs();
        } else if (pa == first_pair[0] || pa == first_pair[1] || pb == first_pair[0] ||
                   pb == first_pair[1] || std::abs(po - first_offset) > 1) {
            // A code uses four different tones, through one radio's tuning:
            // this pair starts a new call.
            take_first();
        } else {
            second_pair[0] = pa;
            second_pair[1] = pb;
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

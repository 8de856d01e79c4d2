// SELCAL / SELCAL32 tone-pair detection; see selcal_decoder.h.
#include "selcal_decoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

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
        printf("bin %d: %g\n", tone_bins[m], tone_freqs[m]);
    }
    noise_smoother.set_initval(1000.0f);
    noise_smoother.set_alpha(1.0f - std::exp(-1.0f / 56.0f));
    fft_plan = fft_create_plan(fft_len, fft_in.data(), fft_out.data(), LIQUID_FFT_FORWARD, 0);
}

SelCalDecoder::~SelCalDecoder() {
    if (fft_plan) fft_destroy_plan(fft_plan);
}

void SelCalDecoder::clear_counts() {
    std::fill(std::begin(tone_hits), std::end(tone_hits), 0);
    std::fill(std::begin(tone_sums), std::end(tone_sums), 0.0f);
}

void SelCalDecoder::clear_pairs() {
    first_pair[0] = first_pair[1] = second_pair[0] = second_pair[1] = -1;
    clear_counts();
    gap_counter_ = 0;
}

int SelCalDecoder::run(const float* samples, int count) {
    if (samples && count > 0) sample_queue.insert(sample_queue.end(), samples, samples + count);
    int result = RESULT_NONE;
    size_t used = 0;
    while (result == RESULT_NONE && sample_queue.size() - used >= static_cast<size_t>(fft_len)) {
        result = analyse_frame(sample_queue.data() + used);
        used += fft_len;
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

    float total = 0.0f;
    for (int b = first_bin; b <= last_bin; ++b) {
        power_spectrum[b] = std::norm(fft_out[b]);
        total += power_spectrum[b];
    }
    const float noise = noise_smoother.update(total) / fft_len;
    const float threshold = tone_threshold;

    int present = 0;
    for (int m = 0; m < n_tones; ++m) {
        const int bin = tone_bins[m];
        float level;
        if (wide) {
            level = power_spectrum[bin];
        } else {
            level = 0.0f;
            for (int b = bin - 2; b <= bin + 2; ++b) level += power_spectrum[b];
            level /= 5.0f;
        }
        level /= noise;
        tone_sums[m] += level;
        if (level > threshold) {
            ++tone_hits[m];
            ++present;
        } else {
            tone_hits[m] = 0;
            tone_sums[m] = 0.0f;
        }
    }

    if (present >= 2) {
        int a = 0;
        for (int m = 1; m < n_tones; ++m)
            if (tone_sums[m] > tone_sums[a]) a = m;
        int b = a == 0 ? 1 : 0;
        for (int m = 0; m < n_tones; ++m)
            if (m != a && tone_sums[m] > tone_sums[b]) b = m;
        if (tone_hits[a] > min_hits && tone_hits[b] > min_hits) {
            printf("detected tones %g and %g\n", tone_freqs[a], tone_freqs[b]);
            if (first_pair[0] < 0) {
                first_pair[0] = a;
                first_pair[1] = b;
                expiry_samples = (23 - min_hits) * fft_len;
                clear_counts();
                gap_counter_ = 0;
            } else {
                second_pair[0] = a;
                second_pair[1] = b;
            }
        } else {
            ++gap_counter_;
        }
    }

    int result = RESULT_NONE;
    if (first_pair[0] >= 0 && second_pair[0] >= 0) {
        if (gap_counter_ < min_hits + 1) {
            printf("****** FALSE DETECT???\n");
            printf("gap_counter_ = %d\n", gap_counter_);
            result = RESULT_FALSE;
        } else {
            auto pair_code = [](const int* p) {
                char x = tone_letters[p[0]], y = tone_letters[p[1]];
                return std::string{std::min(x, y), std::max(x, y)};
            };
            detected_code = pair_code(first_pair) + "-" + pair_code(second_pair);
            using namespace std::chrono;
            detect_time =
                duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1e6;
            printf("CALL DETECTED: %s\n", detected_code.c_str());
            bool sixteen =
                std::max({first_pair[0], first_pair[1], second_pair[0], second_pair[1]}) < 16;
            printf(sixteen ? "SELCAL 16\n" : "SELCAL 32\n");
            result = sixteen ? RESULT_SELCAL16 : RESULT_SELCAL32;
        }
        clear_pairs();
    }

    if (expiry_samples > 0) {
        expiry_samples -= fft_len;
        if (expiry_samples <= 0) {
            printf("time expired...\n");
            clear_pairs();
        }
    }
    return result;
}

}  // namespace tavrel

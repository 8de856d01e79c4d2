// Receiver of aviation SELCAL calls (and SELCAL32 when enabled) at 8000
// samples per second. A call is two tone pairs, one after the other, with a
// short gap; its code is the two letters of each pair in ascending order,
// joined by a dash ("AB-CD"; in SELCAL32 digits sort before letters, "1A").
//
// Every 512 samples a Hann-windowed FFT of the last 1024 (128 ms frames
// overlapping by half) is measured against the smoothed noise level per
// bin (from the median bin, settled from the first frames). A pair is the
// two strongest spectral peaks of a frame, with no third of comparable
// level, both above the threshold; each peak's frequency is interpolated
// between bins to a fraction of a hertz. A pair is confirmed when it stays
// (within a few hertz) for ten frames of a run that noise spoiled in at
// most three, and its frequencies are the run's means. A call is two
// confirmed pairs within the expiry time with a quiet frame between them
// (the first pair's tones gone before the second pair begins; with half
// overlap a frame always fits inside the 0.2 s gap), whose four
// frequencies are four different tones moved by one shared offset of at
// most 80 Hz (a radio tuned off the carrier moves every tone alike): the
// offset is what tells a code moved by 60 Hz from its neighbour code, so a
// steady pair of tones, continuous traffic or two pairs that do not share
// an offset are refused rather than reported.
//
// With SELCAL32 on, its tones lie between SELCAL's, two bins apart: a
// tone's level is then the bin at its frequency, and the tones are taken
// as sent, with no offset.
//
// One thread (the modem's receive thread) runs the decoder; the threshold
// and the SELCAL32 switch may be set from another thread and are atomic.
#pragma once

// <complex> first: liquid then uses std::complex<float> for its complex type.
// clang-format off
#include <complex>
#include <liquid/liquid.h>
// clang-format on

#include <atomic>
#include <string>
#include <vector>

namespace tavrel {

// Running average: value = alpha * x + (1 - alpha) * value.
class smoother {
public:
    virtual ~smoother() = default;
    void set_initval(float v) { smooth_value = v; }
    void set_alpha(float a) { smooth_alpha = a; }
    float update(float x) {
        smooth_value = smooth_alpha * x + (1.0f - smooth_alpha) * smooth_value;
        return smooth_value;
    }
    float smoothed() const { return smooth_value; }

private:
    float smooth_value = 0.0f;
    float smooth_alpha = 1.0f;
};

class SelCalDecoder {
public:
    // run() results
    enum { RESULT_NONE = 0, RESULT_SELCAL16 = 1, RESULT_SELCAL32 = 2, RESULT_FALSE = -1 };

    static constexpr int fft_len = 1024;
    // Frames overlap by half: a frame then always fits wholly inside the
    // 0.2 s gap between the pairs.
    static constexpr int hop = fft_len / 2;
    static constexpr int tones = 32;

    SelCalDecoder();
    ~SelCalDecoder();
    SelCalDecoder(const SelCalDecoder&) = delete;
    SelCalDecoder& operator=(const SelCalDecoder&) = delete;

    // Queues the samples and analyses the complete frames until one gives
    // a result, which is returned (0 when none did). Frames left over stay
    // queued for the next call, so large blocks neither pile up nor lose a
    // result.
    int run(const float* samples, int count);

    void set_detect_threshold(float t) { tone_threshold = t; }
    void set_selcal32_enable(bool on) { selcal32_on = on; }
    std::string get_to_addr() const { return detected_code; }
    // Wall-clock time (seconds since the epoch, microseconds) of the last
    // detection.
    double getDecodeTimestamp() const { return detect_time; }

    static char tone_letter(int entry) {
        return entry >= 0 && entry < tones ? tone_letters[entry] : '?';
    }
    static float tone_frequency(int entry) {
        return entry >= 0 && entry < tones ? tone_freqs[entry] : 0.0f;
    }

private:
    // What a frame shows: how many tones stand above the threshold (see
    // analyse_frame) and the two strongest, by frequency and level.
    struct frame_pair {
        int present = 0;
        float freq[2] = {};
        float level[2] = {};
    };
    int analyse_frame(const float* frame);
    void strongest_peaks(float noise, float threshold, frame_pair& out);
    void strongest_tones(float noise, float threshold, frame_pair& out) const;
    float level_near(float freq, float noise) const;
    bool name_code(const float* first, const float* second, int* first_tones,
                   int* second_tones) const;
    void clear_pairs();
    void clear_counts();

    static const float tone_freqs[tones];
    static const char tone_letters[tones];

    std::atomic<float> tone_threshold{8.0f};
    std::vector<float> sample_queue;
    std::vector<liquid_float_complex> fft_in, fft_out;
    int first_pair[2] = {-1, -1};
    int second_pair[2] = {-1, -1};
    int tone_bins[tones] = {};
    fftplan fft_plan = nullptr;
    std::vector<float> power_spectrum;
    std::vector<float> hann_window;
    std::vector<int> peak_bins;
    int pair_run = 0;  // frames of the current run that showed its pair
    float run_freq_sums[2] = {};
    float run_sums[2] = {};
    bool run_after_gap = false;  // a quiet frame came between the first pair and this run
    bool have_first = false;     // a confirmed first pair waits for its second
    float first_freqs[2] = {};   // mean frequencies of the first pair's tones
    float first_levels[2] = {};  // mean levels of the first pair's tones
    long frame_index = 0, first_frame = 0, last_quiet_frame = -1;
    long frames_seen = 0;
    std::vector<float> median_work;
    static constexpr float noise_alpha = 1.0f / 112.0f;  // about 7 s
    int gap_counter_ = 0;                                // quiet frames since the first pair
    const int min_hits = 9;                              // 10 frames with the pair: 0.64 s of it
    const int max_misses = 3;
    // A ground station may hold each pair for up to 1.25 s. Frames of 128 ms
    // every 64 ms see such a pulse in at most 22 frames, a frame or two more
    // when noise spoils its ends: a pair still present after this many frames
    // from the first that showed it is a steady pair, not a pulse. (A pulse
    // longer than one confirmation is confirmed a second time at 20 frames;
    // a steady pair's third confirmation, at 30, is refused.)
    static constexpr long longest_pulse_frames = 24;
    long first_began = 0;  // frame at which the first pair's run began
    int run_misses = 0;
    // The tuning offset a SELCAL code may bear. Moved by any two offsets
    // within it, two codes' tones stay at least 9.5 Hz further apart on one
    // tone than on another, so four tones that fit one code within 2 Hz
    // of a shared offset (several times the error of a tone measured over
    // its run at -8 dB) never fit a second.
    static constexpr float max_offset_hz = 80.0f;
    static constexpr float fit_tolerance_hz = 2.0f;
    // A frame's peaks belong to a run while they stay this close to the
    // run's mean frequencies (SELCAL tones are at least 34 Hz apart).
    static constexpr float run_tolerance_hz = 5.0f;
    static constexpr int expiry_len = 18 * 1024;  // 2.3 s from the first pair
    int expiry_samples = 0;
    std::string detected_code;
    double detect_time = 0.0;
    smoother noise_smoother;
    std::atomic<bool> selcal32_on{false};
};

}  // namespace tavrel

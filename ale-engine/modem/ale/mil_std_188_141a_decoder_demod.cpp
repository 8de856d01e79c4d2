// ALE demodulator: the per-sample front of mil_std_188_141a_decoder.
//
// A sliding 64-point DFT at the eight tone bins decides a tribit at every
// sample; the last word's worth of decisions (3136) stay in a ring. At every
// sample of the search the 49 decisions one symbol apart are read as a
// candidate word: the three copies are voted bit by bit, de-interleaved and
// Golay-checked, and the candidate is taken only when fewer than 20 votes are
// split and both halves are clean code words (the code detects, it does not
// correct, here). The first acceptable alignment synchronises; the best of it
// and the next 63 becomes the word; the search then rests half a word.
// Beside this, a 256-point transform every 32 ms detects ALE tones and a
// 2048-point transform every 256 ms of a reception measures SINAD.
#include <liquid/liquid.h>

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "golay.h"
#include "mil_std_188_141a_decoder.h"

namespace tavrel {

namespace {

// Tribit value of each tone bin k = 6, 8, ..., 20 (750 to 2500 Hz).
constexpr uint8_t bin_to_tribit[8] = {0, 1, 3, 2, 6, 7, 5, 4};
constexpr uint8_t NO_TONE = 8;

// Where bit j of the 147-bit sequence of a candidate lands: copy j / 49,
// position j % 49 within it.
struct bit_slot {
    uint8_t copy, pos;
};
struct slot_table {
    bit_slot s[147];
    constexpr slot_table() : s() {
        for (int j = 0; j < 147; ++j)
            s[j] = {static_cast<uint8_t>(j / 49), static_cast<uint8_t>(j % 49)};
    }
};
constexpr slot_table slots;

}  // namespace

void mil_std_188_141a_decoder::clear_signal_state() {
    for (int i = 0; i < N_DFT; ++i) hist_[i] = 0;
    for (int j = 0; j < 8; ++j) acc_re_[j] = acc_im_[j] = power_[j] = 0;
    for (auto& t : ring_tribit_) t = 0;
    for (int i = 0; i < ACT_N; ++i) act_in_[i] = {0, 0};
    for (auto& p : act_power_) p = 0;
    for (auto& p : sinad_power_) p = 0;
}

unsigned int mil_std_188_141a_decoder::modem_de_interleave_and_fec(const int* votes,
                                                                   int& errors) const {
    unsigned long a = 0, b = 0;
    for (int l = 0; l < 48; l += 2) {
        a = 2 * a + (votes[l] >= 2);
        b = 2 * b + (votes[l + 1] >= 2);
    }
    b ^= 0xFFF;  // the check bits of the second code word arrive inverted
    unsigned int ea = 0, eb = 0;
    unsigned int da = golay_decode(a, &ea);
    unsigned int db = golay_decode(b, &eb);
    errors = static_cast<int>(ea > eb ? ea : eb);
    return (da << 12) | db;
}

bool mil_std_188_141a_decoder::evaluate_candidate(uint32_t& candidate) const {
    // The three copies as 49-bit masks, first received bit in bit 0.
    uint64_t copy[3] = {0, 0, 0};
    int p = ring_pos_;
    int j = 0;
    for (int i = 0; i < 49; ++i) {
        uint8_t t = ring_tribit_[p];  // no tone (8) reads as tribit 0
        for (int mask = 4; mask; mask >>= 1, ++j)
            if (t & mask) copy[slots.s[j].copy] |= uint64_t(1) << slots.s[j].pos;
        p += 64;
        if (p >= RING) p -= RING;
    }
    // Split votes over the 48 coded bits (the stuff bit is not read).
    const uint64_t m48 = (uint64_t(1) << 48) - 1;
    uint64_t split = ((copy[0] ^ copy[1]) | (copy[0] ^ copy[2])) & m48;
    int splits = __builtin_popcountll(split);
    if (splits >= max_vote_errors_) return false;
    int votes[48];
    for (int l = 0; l < 48; ++l) {
        int idx = static_cast<int>(((copy[0] >> l) & 1) | (((copy[1] >> l) & 1) << 1) |
                                   (((copy[2] >> l) & 1) << 2));
        votes[l] = vote_table_[idx];
    }
    int errors = 0;
    unsigned int word = modem_de_interleave_and_fec(votes, errors);
    if (errors != 0) return false;
    candidate = (static_cast<uint32_t>(splits) << 24) | word;
    return true;
}

void mil_std_188_141a_decoder::activity_detection() {
    fft_execute(act_plan_);
    double total = 0;
    for (int g = 1; g < ACT_N / 2; ++g) {
        act_power_[g] = act_out_[g].re * act_out_[g].re + act_out_[g].im * act_out_[g].im;
        total += act_power_[g];
    }
    double noise = total;
    float signal = 0;
    for (int c = 24; c <= 80; c += 8) {
        for (int g = c - 4; g <= c + 3; ++g) noise -= act_power_[g];
        signal += act_power_[c];
    }
    int hits = 0;
    for (int c = 24; c <= 80; c += 8) {
        double ratio = act_power_[c] / noise;
        if (signal + noise > 1.0 && ratio > chan_detect_threshold_ / 2) ++hits;
    }
    if (hits >= 4) {
        detect_frequency_ = centre_frequency_;
        demod_result_ = RESULT_ACTIVITY;
    }
}

void mil_std_188_141a_decoder::sinad_measurement() {
    fft_execute(sinad_plan_);
    double total = 0;
    for (int g = 1; g < SINAD_N / 2; ++g) {
        sinad_power_[g] = sinad_out_[g].re * sinad_out_[g].re + sinad_out_[g].im * sinad_out_[g].im;
        total += sinad_power_[g];
    }
    double noise = total;
    for (int c = 192; c <= 640; c += 64)
        for (int g = c - 30; g <= c + 29; ++g) noise -= sinad_power_[g];
    // A block of digital silence (a squelched receiver, the quiet after a
    // transmission) has nothing to measure: counting it as 0/0 would make
    // the whole reception's average not a number.
    if (total == 0) return;
    if (noise <= 0) noise = 1.0;
    sinad_ratio_sum_ += total / noise;
    sinad_blocks_ += 1;
}

void mil_std_188_141a_decoder::missing_word_rule() {
    if (m_sample_counter > 3168 && dtm_words_left_ == 0) {
        int n = m_sample_counter / RING;
        trace() << "missing_words=" << n << " m_sample_counter=" << m_sample_counter << "\n";
        for (int i = 0; i < n; ++i) {
            rx_word_buffer_.push_back(MISSING_WORD);
            trace() << "[" << word_counter_ << "][0x80000000]\n";
        }
    }
}

int mil_std_188_141a_decoder::reception_timing() {
    if (m_sample_counter <= 3200) {
        ++m_sample_counter;
    } else if (dtm_words_left_ > 0) {
        // A data text message still expects words: this one is lost.
        rx_word_buffer_.push_back(MISSING_WORD);
        word_counter_ += 1;
        trace() << "[" << word_counter_ << "][0x80000000]\n";
        log("LOST WORD IN DTM");
        dtm_words_left_ -= 1;
        m_sample_counter = 0;
    } else if (dtm_block_size_ != 0) {
        // The announced block is complete without its CRC word.
        if (message_type_ == "DTM") {
            if (decode_aqc_dtm_message()) {
                rx_word_buffer_.clear();
                expect_crc_ = false;
            } else {
                expect_crc_ = false;
                rx_word_buffer_.clear();
                word_counter_ = 0;
            }
        }
        m_sample_counter = 0;
        receiving_ = false;
        return RESULT_MESSAGE;
    } else if (m_sample_counter > 6272) {
        // Two word periods without a word: the transmission has ended.
        m_sample_counter = 0;
        receiving_ = false;
        word_counter_ = 0;
        return RESULT_ABORT;
    } else {
        ++m_sample_counter;
    }
    return RESULT_NONE;
}

int mil_std_188_141a_decoder::demod(const float* samples, const double* frequencies, int count) {
    demod_result_ = RESULT_NONE;
    for (int i = 0; i < count; ++i) {
        const double x = samples[i];
        const double f = frequencies[i];
        // 1. A new frequency (or one that is not a number) clears the signal state.
        if (!(f == last_frequency_)) clear_signal_state();
        last_frequency_ = f;

        // 2. Sliding DFT at the eight tone bins.
        const double old = hist_[hist_pos_];
        const double old_f = hist_f_[hist_pos_];
        hist_[hist_pos_] = x;
        hist_f_[hist_pos_] = f;
        double best = 0;
        int choice = -1;
        for (int j = 0; j < 8; ++j) {
            const int k = 6 + 2 * j;
            const double re1 = acc_re_[j] - old + x;
            const double im = acc_im_[j];
            acc_re_[j] = re1 * cos_[k] - im * sin_[k];
            acc_im_[j] = re1 * sin_[k] + im * cos_[k];
            power_[j] = acc_re_[j] * acc_re_[j] + acc_im_[j] * acc_im_[j];
            // 3. Strongest tone; on equal powers the lower tone stays.
            if (power_[j] > best) {
                best = power_[j];
                choice = j;
            }
        }
        ring_tribit_[ring_pos_] = choice < 0 ? NO_TONE : bin_to_tribit[choice];
        ring_freq_[ring_pos_] = old_f;

        // 4. Activity block.
        act_in_[act_pos_] = {samples[i], 0.0f};
        act_freq_[act_pos_] = f;
        act_pos_ = (act_pos_ + 1) % ACT_N;
        centre_frequency_ = act_freq_[(act_pos_ + 128) % ACT_N];
        if (act_pos_ == 0) activity_detection();

        // 5. SINAD block.
        sinad_in_[sinad_pos_] = {samples[i], 0.0f};
        sinad_pos_ = (sinad_pos_ + 1) % SINAD_N;
        if (sinad_pos_ == 0 && receiving_) sinad_measurement();

        // 6.
        hist_pos_ = (hist_pos_ + 1) % N_DFT;
        ring_pos_ = (ring_pos_ + 1) % RING;

        // 7. Word synchronisation.
        int framed = RESULT_NONE;
        bool stop = false;
        uint32_t cand = 0;
        if (word_phase_ >= 1 && word_phase_ <= 63 && receiving_) {
            if (evaluate_candidate(cand) && static_cast<int>(cand >> 24) < best_ber_) {
                best_word_ = cand;
                best_ber_ = static_cast<int>(cand >> 24);
            }
        } else if (word_phase_ == 64) {
            if (best_ber_ < 48) {
                detect_frequency_ = centre_frequency_;
                double fw = ring_freq_[(ring_pos_ + HALF_WORD) % RING];
                framed = accept_word_at(best_word_ & 0xFFFFFF, best_ber_, fw, stop);
            }
            best_ber_ = 48;
        }
        if (word_phase_ != 0) {
            if (++word_phase_ == HALF_WORD) word_phase_ = 0;
        } else if (evaluate_candidate(cand)) {
            missing_word_rule();
            best_word_ = cand;
            best_ber_ = static_cast<int>(cand >> 24);
            m_sample_counter = 0;
            word_phase_ = 1;
            receiving_ = true;
        }
        if (framed == RESULT_MESSAGE || framed == RESULT_ABORT) return framed;
        if (stop) return demod_result_;

        // 8. Reception timing.
        if (receiving_) {
            int t = reception_timing();
            if (t != RESULT_NONE) return t;
        }
    }
    return demod_result_;
}

}  // namespace tavrel

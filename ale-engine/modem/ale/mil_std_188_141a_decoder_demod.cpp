// ALE demodulator: the per-sample front of mil_std_188_141a_decoder.
//
// A sliding 64-point DFT at the eight tone frequencies decides a tribit at
// every sample and keeps the eight powers. The tones follow the signal's
// frequency offset (up to about +-110 Hz), estimated from the averaged
// activity spectrum as the shift of the eight-tone comb that gathers most
// power.
//
// Acquisition is strict, so that noise raises no words: the 49 decisions
// one symbol apart are voted bit by bit, de-interleaved and Golay-checked,
// and a candidate is taken only when fewer than 20 votes are split and both
// halves are clean code words, and the stuff bits read 0 in two copies of
// three. The best of the first acceptable alignment and the next 63 becomes
// the first word.
//
// From then on the transmission is tracked: each next word is read at its
// time (the tone-energy peak within 24 samples of one word period on), the
// three copies' tone energies are added bit by bit and each Golay half is
// Chase-decoded (corrections allowed). A slot whose word fails the checks
// is a lost word (a marker); two in a row end the transmission. A strict
// word at another timing after a lost slot is another station: the first
// transmission is complete. Transmissions that end inside a block are
// assembled at once and the rest of the block is still demodulated.
//
// Beside this, a 256-point transform every 32 ms detects ALE tones and a
// 2048-point transform every 256 ms of a reception measures SINAD.
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "ale_words.h"
#include "golay.h"
#include "mil_std_188_141a_decoder.h"

namespace tavrel {

namespace {

// Tribit value of each tone bin k = 6, 8, ..., 20 (750 to 2500 Hz).
constexpr uint8_t bin_to_tribit[8] = {0, 1, 3, 2, 6, 7, 5, 4};
constexpr uint8_t NO_TONE = 8;
constexpr uint8_t tribit_to_bin[8] = {0, 1, 3, 2, 7, 6, 4, 5};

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
    // The stuff bit closing each copy is sent as 0. Repeated identical words
    // read clean a symbol off their timing too, and for some words both code
    // halves still check (TO 2XP reads as a TIS word, one bit shifted); there
    // the stuff bits carry word bits. A framing that reads them 1 in two
    // copies of three is not a word's.
    int stuff_ones = 0;
    for (int c = 0; c < 3; ++c) stuff_ones += static_cast<int>((copy[c] >> 48) & 1);
    if (stuff_ones >= 2) return false;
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
    follow_frequency();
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

// ---- frequency following -------------------------------------------------------------

void mil_std_188_141a_decoder::retune(double offset_hz) {
    tune_hz_ = offset_hz;
    for (int j = 0; j < 8; ++j) {
        // In bins of 125 Hz; the window holds whole cycles of the nominal
        // tones, so the sample leaving it weighs exactly 1 at no offset.
        const double theta = 2.0 * M_PI * (6 + 2 * j + offset_hz / 125.0) / N_DFT;
        const double slip = 2.0 * M_PI * offset_hz / 125.0;
        rot_re_[j] = std::cos(theta);
        rot_im_[j] = -std::sin(theta);
        out_re_[j] = offset_hz == 0 ? 1.0 : std::cos(slip);
        out_im_[j] = offset_hz == 0 ? 0.0 : -std::sin(slip);
        // The window's sum at the new frequency, from the samples it holds
        // (the newest at the write position).
        double re = 0, im = 0;
        for (int m = 0; m < N_DFT; ++m) {
            const double x = hist_[(hist_pos_ - m + N_DFT) % N_DFT];
            re += x * std::cos(theta * (m + 1));
            im -= x * std::sin(theta * (m + 1));
        }
        acc_re_[j] = re;
        acc_im_[j] = im;
    }
}

void mil_std_188_141a_decoder::follow_frequency() {
    for (int g = 1; g < ACT_N / 2; ++g)
        if (!std::isfinite(act_power_[g])) return;  // a block not to average
    for (int g = 1; g < ACT_N / 2; ++g)
        spectrum_avg_[g] += (act_power_[g] - spectrum_avg_[g]) * 0.125f;
    // The eight tones as a comb: the shift (in 31.25 Hz bins) that gathers
    // the most power, against the least, which lies between the tones.
    double score[17];
    for (int d = -8; d <= 8; ++d) {
        double sum = 0;
        for (int c = 24; c <= 80; c += 8)
            for (int g = c + d - 2; g <= c + d + 2; ++g) sum += spectrum_avg_[g];
        score[d + 8] = sum;
    }
    int best = 0;
    double least = score[0];
    for (int d = -3; d <= 3; ++d)
        if (score[d + 8] > score[best + 8]) best = d;
    for (double v : score) least = std::min(least, v);
    if (!(score[best + 8] > 1.3 * least) || least <= 0) return;  // no ALE signal to follow
    const double l = score[best + 7], c = score[best + 8], r = score[best + 9];
    const double den = l - 2 * c + r;
    const double frac = den < 0 ? 0.5 * (l - r) / den : 0.0;
    const double offset = (best + std::max(-0.5, std::min(0.5, frac))) * 31.25;
    if (std::fabs(offset - tune_hz_) >= 4.0) retune(offset);
}

// ---- word slots of a tracked transmission ----------------------------------------------

namespace {

// Chase decoding of one Golay half from its 24 soft bits (positive reads 1,
// first received bit first): the hard decision and its variants on the
// CHASE_BITS least reliable bits are corrected by the code. Keeps up to
// `max` distinct code words, nearest in soft distance first, in `data` and
// their distances in `cost`; returns how many (0 when no variant decodes).
constexpr int CHASE_BITS = 5;
constexpr int HALF_CANDIDATES = 4;

int chase_golay(const double* soft, unsigned int* data, double* cost, int max) {
    uint32_t hard = 0;
    for (int i = 0; i < 24; ++i) hard = (hard << 1) | (soft[i] > 0);
    int weak[CHASE_BITS];
    for (int& w : weak) w = -1;
    for (int i = 0; i < 24; ++i) {
        int k = CHASE_BITS - 1;
        if (weak[k] >= 0 && std::fabs(soft[i]) >= std::fabs(soft[weak[k]])) continue;
        while (k > 0 && (weak[k - 1] < 0 || std::fabs(soft[i]) < std::fabs(soft[weak[k - 1]]))) {
            weak[k] = weak[k - 1];
            --k;
        }
        weak[k] = i;
    }
    int n = 0;
    for (int mask = 0; mask < (1 << CHASE_BITS); ++mask) {
        uint32_t r = hard;
        for (int b = 0; b < CHASE_BITS; ++b)
            if (mask & (1 << b)) r ^= 1u << (23 - weak[b]);
        unsigned int errors = 0;
        const unsigned int d = golay_decode(r, &errors);
        if (errors > 3) continue;
        bool known = false;
        for (int c = 0; c < n && !known; ++c) known = data[c] == d;
        if (known) continue;
        const uint32_t diff = golay_encode(d) ^ hard;
        double distance = 0;
        for (int i = 0; i < 24; ++i)
            if (diff & (1u << (23 - i))) distance += std::fabs(soft[i]);
        // Insert in order of distance, dropping the furthest past `max`.
        int at = n < max ? n++ : max;
        while (at > 0 && cost[at - 1] > distance) {
            if (at < max) data[at] = data[at - 1], cost[at] = cost[at - 1];
            --at;
        }
        if (at < max) data[at] = d, cost[at] = distance;
    }
    return n;
}

}  // namespace

bool mil_std_188_141a_decoder::soft_word(uint64_t at, uint32_t& word, int& split_votes) const {
    double soft[147];
    uint8_t hard[49];
    // A symbol far below the word's level carries no tone (a blanked
    // stretch): it has no say in the bits and agrees with no word.
    double level = 0;
    for (int k = 0; k < 49; ++k) {
        const float* p = &ring_power_[((at - 3135 + 64 * k) & (PRING - 1)) * 8];
        level += *std::max_element(p, p + 8);
    }
    const float floor = static_cast<float>(level / 49 * 1e-3);
    for (int k = 0; k < 49; ++k) {
        const float* p = &ring_power_[((at - 3135 + 64 * k) & (PRING - 1)) * 8];
        if (*std::max_element(p, p + 8) <= floor) {
            hard[k] = NO_TONE;
            for (int m = 0; m < 3; ++m) soft[3 * k + m] = 0;
            continue;
        }
        int choice = -1;
        float top = 0;
        float one[3] = {0, 0, 0}, zero[3] = {0, 0, 0};
        for (int j = 0; j < 8; ++j) {
            if (p[j] > top) top = p[j], choice = j;
            const uint8_t t = bin_to_tribit[j];
            for (int m = 0; m < 3; ++m) {
                float& side = (t & (4 >> m)) ? one[m] : zero[m];
                side = std::max(side, p[j]);
            }
        }
        hard[k] = choice < 0 ? 0 : bin_to_tribit[choice];
        for (int m = 0; m < 3; ++m) soft[3 * k + m] = double(one[m]) - zero[m];
    }
    // The three copies' energies added, then de-interleaved into the halves.
    double a[24], b[24];
    split_votes = 0;
    for (int l = 0; l < 48; ++l) {
        const double sum = soft[l] + soft[l + 49] + soft[l + 98];
        (l % 2 ? b : a)[l / 2] = sum;
        const int h0 = (hard[l / 3] & 7) >> (2 - l % 3) & 1;
        const int h1 = (hard[(l + 49) / 3] & 7) >> (2 - (l + 49) % 3) & 1;
        const int h2 = (hard[(l + 98) / 3] & 7) >> (2 - (l + 98) % 3) & 1;
        if (h0 != h1 || h0 != h2) ++split_votes;
    }
    for (int i = 12; i < 24; ++i) b[i] = -b[i];  // the second half's check bits arrive inverted
    unsigned int cand_a[HALF_CANDIDATES], cand_b[HALF_CANDIDATES];
    double costs_a[HALF_CANDIDATES], costs_b[HALF_CANDIDATES];
    const int na = chase_golay(a, cand_a, costs_a, HALF_CANDIDATES);
    const int nb = chase_golay(b, cand_b, costs_b, HALF_CANDIDATES);
    if (na == 0 || nb == 0) return false;
    // The bits' confidences split each tone's energy over its three bits;
    // the word itself weighs the energy of the tones it sends. Of the halves'
    // nearest code words, the pair whose tones gather most energy wins.
    int ia = 0, ib = 0;
    if (na > 1 || nb > 1) {
        double top = -1;
        for (int i = 0; i < na; ++i)
            for (int j = 0; j < nb; ++j) {
                uint8_t t[49];
                ale_word_to_tribits((cand_a[i] << 12) | cand_b[j], t);
                double e = 0;
                for (int k = 0; k < 49; ++k)
                    e +=
                        ring_power_[((at - 3135 + 64 * k) & (PRING - 1)) * 8 + tribit_to_bin[t[k]]];
                if (e > top) top = e, ia = i, ib = j;
            }
    }
    const unsigned int da = cand_a[ia], db = cand_b[ib];
    const double cost_a = costs_a[ia], cost_b = costs_b[ib];
    // A half whose code word lies further from what was heard than
    // MAX_TRACK_CHASE_COST bits of the word's mean confidence was guessed by
    // the code rather than read: in a deep fade that gives a valid but wrong
    // word, and a caller that was never sent.
    double mean = 0;
    for (int i = 0; i < 24; ++i) mean += std::fabs(a[i]) + std::fabs(b[i]);
    mean /= 48;
    if (std::max(cost_a, cost_b) > MAX_TRACK_CHASE_COST * mean) return false;
    word = (da << 12) | db;
    // Evidence beyond the code: the word as it would have been sent must
    // match what was heard in at least two bits of three, and its tones
    // must stand above the others.
    uint8_t sent[49];
    ale_word_to_tribits(word, sent);
    int disagree = 0;
    for (int k = 0; k < 49; ++k)
        disagree += hard[k] == NO_TONE ? 3 : __builtin_popcount(sent[k] ^ hard[k]);
    double on = 0, others = 0;
    word_tones(at, word, on, others);
    // Noise decoded this way gives about 36 split votes and a ratio near 2
    // (below 2.8 in thousands of slots); a word at -10 dB about 28 and a
    // ratio above 3.4. The split votes count hard decisions: near -8 dB one
    // right word in a hundred has 30 or more, and is still taken when the
    // code hardly corrected it and its tones stand clearly above the others.
    const bool votes_agree = split_votes < MAX_TRACK_SPLITS ||
                             (split_votes < MAX_TRACK_SPLITS_CLEAR &&
                              std::max(cost_a, cost_b) <= MAX_TRACK_CLEAR_COST * mean &&
                              on >= TRACK_CLEAR_TONE_RATIO * others);
    return disagree <= MAX_TRACK_DISAGREE && votes_agree && on >= TRACK_TONE_RATIO * others &&
           on > 49 * 1e-4;
}

void mil_std_188_141a_decoder::word_tones(uint64_t at, uint32_t word, double& on,
                                          double& others) const {
    uint8_t sent[49];
    ale_word_to_tribits(word, sent);
    double all = 0;
    on = 0;
    for (int k = 0; k < 49; ++k) {
        const float* p = &ring_power_[((at - 3135 + 64 * k) & (PRING - 1)) * 8];
        for (int j = 0; j < 8; ++j) all += p[j];
        on += p[tribit_to_bin[sent[k]]];
    }
    others = (all - on) / 7;
}

double mil_std_188_141a_decoder::slot_level(uint64_t end, int first, int last) const {
    double m = 0;
    for (int k = first; k < last; ++k) {
        const float* p = &ring_power_[((end - 3135 + 64 * k) & (PRING - 1)) * 8];
        for (int j = 0; j < 8; ++j) m += p[j];
    }
    return last > first ? m / (last - first) : 0;
}

bool mil_std_188_141a_decoder::word_cut_short(uint64_t at, uint32_t word, double quiet) const {
    uint8_t sent[49];
    ale_word_to_tribits(word, sent);
    double own[49], others[49];
    double own_all = 0, others_all = 0;
    int wins = 0;
    for (int k = 0; k < 49; ++k) {
        const float* p = &ring_power_[((at - 3135 + 64 * k) & (PRING - 1)) * 8];
        const int bin = tribit_to_bin[sent[k]];
        double all = 0;
        bool top = p[bin] > 0;
        for (int j = 0; j < 8; ++j) {
            all += p[j];
            top = top && (j == bin || p[j] < p[bin]);
        }
        own[k] = p[bin];
        others[k] = (all - p[bin]) / 7;
        own_all += own[k];
        others_all += others[k];
        if (k >= 49 - TAIL_SYMBOLS) wins += top;
    }
    if (wins >= TAIL_OWN || word_energy_slots_ == 0) return false;
    // The transmission's words' level (the strongest tone a symbol), which
    // the word must have held before its end fell silent.
    const double words = word_energy_sum_ / word_energy_slots_ / 49;
    // A steady channel: no tracked word much louder than their mean (the
    // cut word itself, partly silent, only lowers the mean a little).
    const bool steady = word_energy_slots_ >= END_STEADY_SLOTS &&
                        word_energy_max_ <= CUT_STEADY * word_energy_sum_ / word_energy_slots_;
    // Digital silence after a cut in clean audio leaves the tones at the
    // rounding residue of the sliding DFT: that counts as no tone.
    const double residue = 1e-12 * (own_all + 7 * others_all) / 49;
    double o = 0, e = 0;
    for (int m = 1; m <= 49 - CUT_SOUNDED_SYMBOLS; ++m) {
        o += own[49 - m];
        e += others[49 - m];
        if (m < CUT_MIN_SYMBOLS) continue;
        const bool no_tone = o <= CUT_OWN_TONE * e + m * residue;
        const bool nothing = (o + 7 * e) / m <= CUT_LEVEL * quiet + residue;
        const double own_before = (own_all - o) / (49 - m);
        const bool sounded = own_all - o >= CUT_SOUNDED * (others_all - e) &&
                             slot_energy(at, 0, 49 - m) / (49 - m) >= CUT_OF_WORDS * words &&
                             (steady || own_before >= CUT_CLEAR * quiet / 8);
        if (no_tone && nothing && sounded) return true;
    }
    return false;
}

void mil_std_188_141a_decoder::judge_last_word(int first, int last) {
    last_word_cut_ = false;
    const uint64_t end = last_word_at_ + RING;
    // The slot after the word, as far as it is heard; none past the tone
    // ring's reach.
    if (!last_word_audio_ || n_ < end - 3136 + 64 * last || n_ - (last_word_at_ - RING) >= PRING)
        return;
    last_word_cut_ = word_cut_short(last_word_at_, last_word_, slot_level(end, first, last));
}

int mil_std_188_141a_decoder::accept_heard_word(uint32_t word, int split_votes, double frequency,
                                                uint64_t at, bool& stop) {
    last_word_cut_ = false;
    last_word_at_ = at;
    last_word_ = word & 0xFFFFFF;
    last_word_audio_ = true;
    return accept_word_at(word, split_votes, frequency, stop);
}

void mil_std_188_141a_decoder::note_noise(uint64_t at, uint32_t word) {
    double on = 0, others = 0;
    word_tones(at, word, on, others);
    noise_sum_ += others / 49;
    noise_words_ += 1;
}

void mil_std_188_141a_decoder::count_word(uint64_t at, uint32_t word) {
    const double energy = slot_energy(at);
    word_energy_min_ = word_energy_slots_ > 0 ? std::min(word_energy_min_, energy) : energy;
    word_energy_max_ = std::max(word_energy_max_, energy);
    word_energy_sum_ += energy;
    word_energy_slots_ += 1;
    note_noise(at, word);
}

void mil_std_188_141a_decoder::read_earlier_words() {
    // The strict search finds one word in three at -7 dB: the called
    // address before the word it found would be lost. The slots before it
    // are still in the tone ring; they are read as tracked slots, back to
    // the first that holds no word, never reaching into what the channel
    // carried before the last transmission ended or the frequency changed.
    uint32_t words[EARLIER_SLOTS];
    int splits[EARLIER_SLOTS];
    uint64_t ats[EARLIER_SLOTS];
    int n = 0;
    uint64_t end = grid_;
    while (n < EARLIER_SLOTS) {
        const uint64_t expected = end - RING;
        const uint64_t first = expected - TRACK_REACH - RING - N_DFT;  // oldest sample it reads
        if (expected < RING + TRACK_REACH + N_DFT || first < heard_until_ || n_ - first >= PRING)
            break;
        const uint64_t at = energy_peak(expected, TRACK_REACH);
        if (at == expected - TRACK_REACH || at == expected + TRACK_REACH) break;
        if (!soft_word(at, words[n], splits[n])) break;
        ats[n] = at;
        end = at;
        ++n;
    }
    for (int i = n - 1; i >= 0; --i) {
        // Like the first word, these stay out of the words' levels that the
        // end rules weigh: slots that the strict search passed over are the
        // noisier ones, and would make a steady channel look unsteady.
        note_noise(ats[i], words[i]);
        bool stop = false;
        const int f = accept_heard_word(words[i], splits[i], first_frequency_, ats[i], stop);
        if (f == RESULT_MESSAGE || f == RESULT_ABORT) {
            end_transmission(f);
            return;
        }
    }
    bool stop = false;
    const int f = accept_heard_word(first_word_, first_splits_, first_frequency_, grid_, stop);
    if (f == RESULT_MESSAGE || f == RESULT_ABORT) end_transmission(f);
}

bool mil_std_188_141a_decoder::step_heard(double before, double after) const {
    // A transmitter that stopped leaves a step about the word's SNR; a next
    // word lost in a fade sounds at about the level of the word before it
    // (a fade of 1 Hz hardly changes within 0.1 s), but a fade that deepens
    // just there can leave a step of up to 2.7. So the end counts as heard
    // on a step of 2 where the last word ended as strongly as the
    // transmission's words (no fade under way), else on a step of 3.
    const double words =
        word_energy_slots_ > 0 ? word_energy_sum_ / word_energy_slots_ / 49 : 2.25 * after;
    return before > 3 * after || (before > 2 * after && before >= 0.9 * words);
}

bool mil_std_188_141a_decoder::steady_words(double quiet) const {
    return word_energy_slots_ >= END_STEADY_SLOTS && !slot_lost_inside_ &&
           word_energy_min_ >= END_WORDS_OVER_QUIET * quiet &&
           word_energy_max_ - quiet <= END_STEADY_WORDS * (word_energy_min_ - quiet);
}

bool mil_std_188_141a_decoder::ends_on_whole_caller() const {
    // Back from the last word over the caller's continuation words to its
    // TIS or TWAS word: whole when the last word closes it with fill, or at
    // the longest address.
    int chars = 0;
    bool filled = false;
    for (auto it = rx_word_buffer_.rbegin(); it != rx_word_buffer_.rend() && chars < 15; ++it) {
        if (*it == MISSING_WORD) return false;
        const uint32_t w = static_cast<uint32_t>(*it) & 0xFFFFFF;
        if (chars == 0) filled = ale_word_c3(w) == ALE_FILL_ADDRESS;
        chars += 3;
        const int pre = ale_word_preamble(w);
        if (pre == ALE_TIS || pre == ALE_TWAS) return filled || chars == 15;
        if (pre != ALE_DATA && pre != ALE_REP) return false;
    }
    return false;
}

void mil_std_188_141a_decoder::judge_early_end() {
    // A data text block still expects its words, and its end has its own rule.
    if (dtm_words_left_ > 0 || dtm_block_size_ != 0 || word_energy_slots_ == 0) return;
    // A word the air blanked whole cannot be told from a transmitter that
    // stopped until the slot after it: only a call that its caller's
    // address concludes ends here.
    if (!ends_on_whole_caller()) return;
    const double before = slot_energy(grid_, 49 - STEP_SYMBOLS, 49) / STEP_SYMBOLS;
    const double after = slot_energy(grid_ + RING, 2, 2 + EARLY_END_SYMBOLS) / EARLY_END_SYMBOLS;
    const double words = word_energy_sum_ / word_energy_slots_ / 49;
    // Noise alone: the strongest of eight bins of the noise the words' other
    // tones carried.
    const double quiet = NOISE_STRONGEST_OF_EIGHT * noise_sum_ / noise_words_;
    // On a fading channel a fade can silence the start of the next word as
    // well; only a steady one lets silence there mean a stopped transmitter.
    if (after > EARLY_END_QUIET * quiet || !step_heard(before, after) ||
        before < END_TAIL_OF_WORDS * words || !steady_words(49 * quiet))
        return;
    end_heard_ = true;
    judge_last_word(2, 2 + EARLY_END_SYMBOLS);
    end_transmission(RESULT_ABORT);
}

void mil_std_188_141a_decoder::note_result(int r) {
    if (r == RESULT_MESSAGE)
        finished_ = RESULT_MESSAGE;
    else if (r == RESULT_ABORT && finished_ != RESULT_MESSAGE)
        finished_ = RESULT_ABORT;
}

void mil_std_188_141a_decoder::end_transmission(int result) {
    // Nothing was received after a trailing lost word: it stands for nothing,
    // unless its slot carried the tones (a last word lost in noise, which
    // may be the end of the caller's address).
    if (!keep_lost_tail_)
        while (!rx_word_buffer_.empty() && rx_word_buffer_.back() == MISSING_WORD)
            rx_word_buffer_.pop_back();
    keep_lost_tail_ = false;
    word_energy_sum_ = 0;
    word_energy_slots_ = 0;
    word_energy_max_ = 0;
    slot_lost_inside_ = false;
    noise_sum_ = 0;
    noise_words_ = 0;
    heard_until_ = grid_;
    receiving_ = false;
    misses_ = 0;
    m_sample_counter = 0;
    word_counter_ = 0;
    note_result(on_demod_result(result));
    end_heard_ = true;
    ber_sum_ = ber_words_ = 0;
}

void mil_std_188_141a_decoder::emit_tracked(uint32_t word, int split_votes) {
    detect_frequency_ = centre_frequency_;
    // The frequency of the word's middle sample.
    const uint64_t back = n_ - grid_ + HALF_WORD;
    const double fw = ring_freq_[(ring_pos_ + 2 * RING - 1 - back % RING) % RING];
    m_sample_counter = 0;
    bool stop = false;
    const int f = accept_heard_word(word, split_votes, fw, grid_, stop);
    if (f == RESULT_MESSAGE || f == RESULT_ABORT) end_transmission(f);
}

void mil_std_188_141a_decoder::start_tracking(uint32_t word, int split_votes, bool same) {
    bool fresh = !receiving_;
    if (same) {
        // The word the last slot missed, found a little off its time: it
        // takes the place of its marker (which a data text block counted).
        if (!rx_word_buffer_.empty() && rx_word_buffer_.back() == MISSING_WORD) {
            rx_word_buffer_.pop_back();
            if (dtm_block_size_ != 0) dtm_words_left_ += 1;
        }
    } else if (receiving_ && dtm_words_left_ == 0 &&
               (call_mode == 2 ||
                (ale_word_preamble(word) != ALE_DATA && ale_word_preamble(word) != ALE_REP))) {
        // A word at another timing while the transmission under way has gone
        // quiet: another station. What was received so far is complete.
        end_transmission(RESULT_ABORT);
        carry_ = true;
        fresh = true;
    }
    // A DATA or REP word begins no transmission, and a data text block
    // announced its length: either goes on with the transmission under way,
    // heard again at another timing after samples were lost on the way (a
    // gap in the audio). Ending there would report the first part of a
    // message as if it were whole; the slot missed stays a lost word.
    receiving_ = true;
    grid_ = best_at_;
    refine_ = true;
    misses_ = 0;
    m_sample_counter = 0;
    detect_frequency_ = centre_frequency_;
    const double fw = ring_freq_[(ring_pos_ + HALF_WORD) % RING];
    if (fresh) {
        // A new transmission: its first word waits for its timing, and the
        // words before it are read first (read_earlier_words).
        first_word_ = word;
        first_splits_ = split_votes;
        first_frequency_ = fw;
        look_back_ = true;
        return;
    }
    bool stop = false;
    const int f = accept_heard_word(word, split_votes, fw, grid_, stop);
    if (f == RESULT_MESSAGE || f == RESULT_ABORT) end_transmission(f);
}

double mil_std_188_141a_decoder::slot_energy(uint64_t end, int first, int last) const {
    double m = 0;
    for (int k = first; k < last; ++k) {
        const float* p = &ring_power_[((end - 3135 + 64 * k) & (PRING - 1)) * 8];
        m += *std::max_element(p, p + 8);
    }
    return m;
}

bool mil_std_188_141a_decoder::holds_digital_silence(uint64_t end, int first, double level) const {
    const double floor = 1e-12 * level / 49;
    for (int k = first; k < 49; ++k) {
        const float* p = &ring_power_[((end - 3135 + 64 * k) & (PRING - 1)) * 8];
        if (*std::max_element(p, p + 8) < floor) return true;
    }
    return false;
}

uint64_t mil_std_188_141a_decoder::energy_peak(uint64_t centre, int reach) const {
    uint64_t at = centre;
    double top = -1;
    for (int d = -reach; d <= reach; ++d) {
        const double m = slot_energy(centre + d);
        if (m > top) top = m, at = centre + d;
    }
    return at;
}

void mil_std_188_141a_decoder::track_slot() {
    const uint64_t expected = grid_ + RING;
    const uint64_t at = energy_peak(expected, TRACK_REACH);
    uint32_t word = 0;
    int splits = 0;
    // A word whose energy still rises at the edge of the search is not on
    // this transmission's timing (another station's, partly overlapped).
    const bool inside = at != expected - TRACK_REACH && at != expected + TRACK_REACH;
    if (inside && soft_word(at, word, splits)) {
        count_word(at, word);
        if (misses_ > 0) slot_lost_inside_ = true;
        end_heard_ = true;
        grid_ = at;
        misses_ = 0;
        // The strict search must not find this word again.
        if (word_phase_ == 0 || word_phase_ > 64) word_phase_ = 65;
        emit_tracked(word, splits);
        return;
    }
    grid_ = expected;
    if (dtm_words_left_ > 0) {
        // A data text message still expects words: this one is lost.
        rx_word_buffer_.push_back(MISSING_WORD);
        word_counter_ += 1;
        trace() << "[" << word_counter_ << "][0x80000000]\n";
        log("LOST WORD IN DTM");
        dtm_words_left_ -= 1;
        m_sample_counter = 0;
        // The block's next words are looked for at any timing as well: after
        // samples lost on the way they come earlier than the slots.
        misses_ = 1;
        return;
    }
    if (dtm_block_size_ != 0) {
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
        end_transmission(RESULT_MESSAGE);
        return;
    }
    if (++misses_ < 2) {
        lost_slot_energy_ = slot_energy(expected, 1);
        judge_last_word(2, 49);
        // Did the transmitter stop after the last word? The end of that
        // word against the start of this slot, leaving out the first two
        // symbols, where the word's echo may still sound. Twelve symbols a
        // side: the word ring reaches 14 symbols back.
        const double before = slot_energy(expected - RING, 49 - STEP_SYMBOLS, 49) / STEP_SYMBOLS;
        const double after = slot_energy(expected, 2, 2 + STEP_SYMBOLS) / STEP_SYMBOLS;
        const double words =
            word_energy_slots_ > 0 ? word_energy_sum_ / word_energy_slots_ / 49 : 2.25 * after;
        end_heard_ = step_heard(before, after);
        end_tail_ = before / words;
        rx_word_buffer_.push_back(MISSING_WORD);
        trace() << "[" << word_counter_ << "][0x80000000]\n";
        return;
    }
    // Two word periods without a word: the transmission has ended. The first
    // of them held a lost word when its tones stood clearly above those of
    // the quiet slot after it: above the geometric middle between the quiet
    // slot and the words received, but never asking more than 1.4 times the
    // quiet slot, and at least 1.25 times it. The measure (the strongest of
    // eight tones, 49 symbols) varies by about 7 % from one slot of noise to
    // the next, so the ratio of two such slots passes 1.25 about once in a
    // hundred, and then only where the words themselves stand less than 1.6
    // times above the noise (below about -9 dB); 1.4 lies over four standard
    // deviations out. A word at -9 dB gives about 1.45, at -7 dB about 2. The
    // cap matters on a fading channel: a strong signal's last word lost in a
    // fade still stands above 1.4 unless the fade took it below about -9 dB,
    // where the geometric middle alone (10 times the quiet slot at 20 dB)
    // let a caller lose its last word ("N7Q" for N7QW).
    // Both slots are measured without their first symbol, where the
    // multipath echo of the word before still sounds.
    const double quiet = slot_energy(expected, 1);
    const double words =
        word_energy_slots_ > 0 ? word_energy_sum_ / word_energy_slots_ : 2.25 * quiet;
    // Digital silence in the quiet slot (a recording that ends, a sound card
    // fed nothing) is no floor of the air: the input has ended, and against
    // its zeros the noise in the lost slot would pass for a word and cut the
    // caller's address. What the receiver heard ends with the last word;
    // the end heard after it (end_heard_) still guards the caller's address.
    if (holds_digital_silence(expected, 1, std::max(words, lost_slot_energy_))) {
        keep_lost_tail_ = false;
        end_transmission(RESULT_ABORT);
        return;
    }
    keep_lost_tail_ =
        lost_slot_energy_ > std::max(1.25 * quiet, std::min(1.4 * quiet, std::sqrt(words * quiet)));
    // The step above weighs 12 symbols a side: at -6 dB in white noise it
    // stands near 2.6 and misses the mark of 2 for about one call in eight.
    // The whole slot after the last word says more where the channel holds
    // still: as quiet as the slot after it (no word there, not even a weak
    // one) while every word stood well above it and about as strong as the
    // others, with the last one ending as strongly. A fade cannot pass for
    // that: it changes the words' levels from one to the next, and a
    // continuation in a fade deep enough to leave its slot as quiet as the
    // noise follows a last word that was already fading.
    if (!end_heard_ && !keep_lost_tail_ && steady_words(quiet))
        end_heard_ = lost_slot_energy_ <= END_EMPTY_SLOT * quiet && end_tail_ >= END_TAIL_OF_WORDS;
    end_transmission(RESULT_ABORT);
}

int mil_std_188_141a_decoder::demod(const float* samples, const double* frequencies, int count) {
    demod_result_ = RESULT_NONE;
    for (int i = 0; i < count; ++i) {
        const double x = samples[i];
        const double f = frequencies[i];
        // 1. A new frequency (or one that is not a number) clears the signal state.
        if (!(f == last_frequency_)) {
            clear_signal_state();
            heard_until_ = n_ + 1;  // the tone ring holds another channel before this
        }
        last_frequency_ = f;

        // 2. Sliding DFT at the eight tone frequencies (nominal plus the
        // followed offset).
        const double old = hist_[hist_pos_];
        const double old_f = hist_f_[hist_pos_];
        hist_[hist_pos_] = x;
        hist_f_[hist_pos_] = f;
        double best = 0;
        int choice = -1;
        float* pw = &ring_power_[(++n_ & (PRING - 1)) * 8];
        for (int j = 0; j < 8; ++j) {
            const double re1 = acc_re_[j] - old * out_re_[j] + x;
            const double im = acc_im_[j] - old * out_im_[j];
            acc_re_[j] = re1 * rot_re_[j] - im * rot_im_[j];
            acc_im_[j] = re1 * rot_im_[j] + im * rot_re_[j];
            power_[j] = acc_re_[j] * acc_re_[j] + acc_im_[j] * acc_im_[j];
            pw[j] = static_cast<float>(power_[j]);
            // 3. Strongest tone; on equal powers the lower tone stays.
            if (power_[j] > best) {
                best = power_[j];
                choice = j;
            }
        }
        ring_tribit_[ring_pos_] = choice < 0 ? NO_TONE : bin_to_tribit[choice];
        ring_freq_[ring_pos_] = old_f;

        // 4. Activity block (and the frequency estimate).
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

        // 7. Word synchronisation. The strict search finds the first word of
        // a transmission, and a word at another timing once the tracked
        // transmission has missed a slot (another station).
        uint32_t cand = 0;
        if (word_phase_ >= 1 && word_phase_ <= 63) {
            if (evaluate_candidate(cand) && static_cast<int>(cand >> 24) < best_ber_) {
                best_word_ = cand;
                best_ber_ = static_cast<int>(cand >> 24);
                best_at_ = n_;
            }
        } else if (word_phase_ == 64) {
            if (best_ber_ < 48) {
                const uint64_t off = (best_at_ + 4 * RING - grid_) % RING;
                const bool on_grid = off <= 48 || off >= RING - 48;
                if (!receiving_ || misses_ > 0)
                    start_tracking(best_word_ & 0xFFFFFF, best_ber_, receiving_ && on_grid);
            }
            best_ber_ = 48;
        }
        if (word_phase_ != 0) {
            if (++word_phase_ == HALF_WORD) word_phase_ = 0;
        } else if ((!receiving_ || misses_ > 0) && evaluate_candidate(cand)) {
            best_word_ = cand;
            best_ber_ = static_cast<int>(cand >> 24);
            best_at_ = n_;
            word_phase_ = 1;
        }

        // 8. Word slots of the transmission under way. The first word's
        // timing is the peak of its tone energy near the strict alignment.
        if (receiving_) {
            ++m_sample_counter;
            if (refine_ && n_ >= grid_ + ACQUIRE_REACH) {
                grid_ = energy_peak(grid_, ACQUIRE_REACH);
                refine_ = false;
                note_noise(grid_, first_word_);
                if (look_back_) {
                    look_back_ = false;
                    read_earlier_words();
                }
            }
            if (misses_ == 0 && !refine_ && n_ == grid_ + EARLY_END_AT) judge_early_end();
            if (receiving_ && n_ == grid_ + RING + TRACK_REACH) track_slot();
        }
    }
    return finished_ != RESULT_NONE ? finished_ : demod_result_;
}

}  // namespace tavrel

// CCIR 493-4 receiver: demodulator, call detector, phasing search and word
// collection. Parsing of a completed call is in ccir493_4_decoder_parse.cpp.
#include "ccir493_4_decoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <sstream>

#include "bus/log.h"
#include "ccir493_4_symbols.h"

namespace tavrel {

namespace {

constexpr int bad_flag = static_cast<int>(0x80000000u);

bool valid(int entry) { return (entry & bad_flag) == 0; }

double wall_clock_seconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1e6;
}

}  // namespace

ccir493_4_decoder::ccir493_4_decoder() {
    reset_decoder_state();
    detect_level = 10.0f;
}

ccir493_4_decoder::~ccir493_4_decoder() {
    if (nco_centre) nco_crcf_destroy(nco_centre);
    if (decimator) firdecim_crcf_destroy(decimator);
    if (nco_mark) nco_crcf_destroy(nco_mark);
    if (nco_space) nco_crcf_destroy(nco_space);
    if (rrc_mark) firfilt_crcf_destroy(rrc_mark);
    if (rrc_space) firfilt_crcf_destroy(rrc_space);
}

int ccir493_4_decoder::init(double frequency, int tag, float sample_rate, int sps, int hash_k1,
                            int hash_k2) {
    if (!(sample_rate > 0.0f) || sps < 2 || nco_mark) return -1;
    last_frequency = frequency;
    end_tag = tag & 3;
    samples_per_symbol = sps;
    sig_params.k1 = hash_k1;
    sig_params.k2 = hash_k2;
    call_detect_enabled = true;
    detect_run = 0;
    log_enabled = false;
    format = -1;
    word_buffer[0] = 2;
    widx = 1;

    // Decimate to 8 samples per bit where the rate allows it (10 at the
    // modem's 80 samples per bit); the tones stay at +-85 Hz, the decimator
    // passes +-280 Hz flat and stops from 520 Hz (at 8 kHz), so a 60 Hz
    // offset loses nothing and no noise folds onto the tones.
    decim_factor = sps % 8 == 0 ? sps / 8 : 1;
    low_sps = sps / decim_factor;
    const float low_rate = sample_rate / decim_factor;
    const float two_pi = 2.0f * static_cast<float>(M_PI);
    const float centre = 0.5f * (ccir493_4::mark_hz + ccir493_4::space_hz);
    const float half_shift = 0.5f * (ccir493_4::mark_hz - ccir493_4::space_hz);
    nco_centre = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(nco_centre, two_pi * centre / sample_rate);
    if (decim_factor > 1) {
        const unsigned n = 12 * decim_factor + 1;
        std::vector<float> h(n);
        liquid_firdes_kaiser(n, 0.5f / decim_factor, 60.0f, 0.0f, h.data());
        float gain = 0.0f;
        for (float t : h) gain += t;
        for (float& t : h) t /= gain;
        decimator = firdecim_crcf_create(decim_factor, h.data(), n);
    }
    nco_mark = nco_crcf_create(LIQUID_NCO);
    nco_space = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(nco_mark, two_pi * half_shift / low_rate);
    nco_crcf_set_frequency(nco_space, -two_pi * half_shift / low_rate);

    // Root raised cosine, roll-off 1, six bits each side: matched to one bit.
    const int m = 6;
    rrc_len = 2 * low_sps * m + 1;
    std::vector<float> rrc_taps(rrc_len, 0.0f);
    liquid_firdes_prototype(LIQUID_FIRFILT_RRC, low_sps, m, 1.0f, 0.0f, rrc_taps.data());
    rrc_mark = firfilt_crcf_create(rrc_taps.data(), rrc_len);
    rrc_space = firfilt_crcf_create(rrc_taps.data(), rrc_len);
    sync_phase = 0.0f;
    sync_rate = 0.0f;
    sync_level = 0.0f;
    return 0;
}

void ccir493_4_decoder::reset_decoder_state() {
    std::fill(std::begin(bit_window), std::end(bit_window), 0);
    bit_window_pos = 0;
    std::fill(std::begin(word_buffer), std::end(word_buffer), bad_flag);
    std::fill(std::begin(dx_words), std::end(dx_words), bad_flag);
    std::fill(std::begin(rx_words), std::end(rx_words), bad_flag);
    word_buffer[0] = 2;
    bad_word_run = 0;
    word_count = 0;
    bit_index = 0;
    word_bits = 0;
    phase_synced = 0;
    dot_hold = 0;
    widx = 1;
    format = -1;
    subtype = -1;
}

int ccir493_4_decoder::check_parity(unsigned word) {
    int zeros = 0;
    for (int b = 0; b < 7; ++b)
        if (!((word >> b) & 1u)) ++zeros;
    int check = ((word >> 7) & 1u) * 4 + ((word >> 8) & 1u) * 2 + ((word >> 9) & 1u);
    int entry = static_cast<int>(word);
    return zeros == check ? entry : (entry | bad_flag);
}

int ccir493_4_decoder::get_and_validate(int dx, int rx) {
    if (valid(dx) && valid(rx)) return (dx & 0x7F) == (rx & 0x7F) ? dx & 0x7F : -1;
    if (valid(dx)) return dx & 0x7F;
    if (valid(rx)) return rx & 0x7F;
    return -1;
}

namespace {

// code_bits[v][b]: bit b (receive order) of the code word of symbol v, +1 or -1.
struct code_bit_table {
    float bits[128][10];
    code_bit_table() {
        for (int v = 0; v < 128; ++v)
            for (int b = 0; b < 10; ++b)
                bits[v][b] = (ccir493_4::code_table[v] >> (9 - b)) & 1u ? 1.0f : -1.0f;
    }
};
const code_bit_table code_bits;

bool is_format(int v) {
    return v == ccir493_4::fmt_selective || v == ccir493_4::fmt_test ||
           v == ccir493_4::fmt_ondrix_selective || v == ccir493_4::fmt_ondrix_test;
}

float match(int symbol, const float* sum) {
    float m = 0.0f;
    for (int b = 0; b < 10; ++b) m += code_bits.bits[symbol][b] * sum[b];
    return m;
}

// The symbol whose code word best matches summed soft bits, with its match
// and the runner-up's, whose gap says how clearly the sum singles it out.
int best_symbol(const float* sum, float& best_m, float& second_m) {
    int best = -1;
    best_m = second_m = -1e30f;
    for (int v = 0; v < 128; ++v) {
        const float m = match(v, sum);
        if (m > best_m) {
            second_m = best_m;
            best_m = m;
            best = v;
        } else if (m > second_m) {
            second_m = m;
        }
    }
    return best;
}

int distance(int symbol, unsigned word) {
    int d = 0;
    for (int b = 0; b < 10; ++b)
        if ((code_bits.bits[symbol][b] > 0.0f) != (((word >> b) & 1u) != 0)) ++d;
    return d;
}

// How much better the winner must match the summed soft values (a clean
// bit of each copy counts about 1, so two clean copies of a word that
// differs in two bits give 8): below this the symbol is lost rather than
// guessed.
constexpr float clear_margin = 2.0f;

}  // namespace

int ccir493_4_decoder::combine_copies(int dx, const float* dx_soft, int rx, const float* rx_soft) {
    const bool dx_ok = valid(dx), rx_ok = valid(rx);
    if (dx_ok && rx_ok && (dx & 0x7F) == (rx & 0x7F)) return dx & 0x7F;
    if (!dx_soft || !rx_soft) return get_and_validate(dx, rx);
    float sum[10];
    for (int b = 0; b < 10; ++b) sum[b] = dx_soft[b] + rx_soft[b];
    float best_m, second_m;
    const int best = best_symbol(sum, best_m, second_m);
    // Whatever the checks say, the sum must single out one code word; it
    // is taken when a copy that passes its check is that word, or when both
    // copies fail and each is one bit error away from it.
    if (best_m - second_m < clear_margin) return -1;
    if ((dx_ok && (dx & 0x7F) == best) || (rx_ok && (rx & 0x7F) == best)) return best;
    if (dx_ok || rx_ok) return -1;
    if (distance(best, static_cast<unsigned>(dx) & 0x3FFu) != 1 ||
        distance(best, static_cast<unsigned>(rx) & 0x3FFu) != 1)
        return -1;
    return best;
}

void ccir493_4_decoder::bad_word_check(const int* in, int* out, int count) {
    int k = 0;
    for (int i = 0; i < count; ++i)
        if (valid(in[i])) out[k++] = in[i] & 0x7F;
    if (k == 0) out[0] = -1;
}

int ccir493_4_decoder::majority_vote(const int* v) {
    int best = v[0], best_count = 0;
    for (int i = 0; i < 4; ++i) {
        int c = 0;
        for (int j = 0; j < 4; ++j)
            if (v[j] == v[i]) ++c;
        if (c > best_count) {
            best = v[i];
            best_count = c;
        }
    }
    return best;
}

float ccir493_4_decoder::goertzel_mag(int count, float frequency, int sample_rate,
                                      const float* samples) {
    int bin = static_cast<int>(0.5f + count * frequency / sample_rate);
    float w = 2.0f * static_cast<float>(M_PI) * bin / count;
    float c = std::cos(w), s = std::sin(w);
    float q1 = 0, q2 = 0;
    for (int i = 0; i < count; ++i) {
        float q0 = 2.0f * c * q1 - q2 + samples[i];
        q2 = q1;
        q1 = q0;
    }
    float re = q1 * c - q2, im = q1 * s;
    return re * re + im * im;
}

int ccir493_4_decoder::privhash(const char* address, char k1, char k2, char* p1, char* p2) const {
    if (!address || !p1 || !p2) return -1;
    ondrix::signature_params p = sig_params;
    p.k1 = static_cast<unsigned char>(k1);
    p.k2 = static_cast<unsigned char>(k2);
    int a = 0, b = 0;
    if (ondrix::signature(address, p, &a, &b) != 0) return -1;
    *p1 = static_cast<char>(a);
    *p2 = static_cast<char>(b);
    return 0;
}

bool ccir493_4_decoder::consume_log_line(std::string& line) {
    if (log_lines.empty()) return false;
    line = std::move(log_lines.front());
    log_lines.pop_front();
    return true;
}

void ccir493_4_decoder::log(const std::string& tail) {
    if (!log_enabled) return;
    std::ostringstream os;
    os << "[FRQ " << last_frequency << "][CCIR 493-4 SELCALL]: " << tail;
    log_lines.push_back(os.str());
}

int ccir493_4_decoder::call_detector() {
    const int window = 128;
    if (static_cast<int>(detect_samples.size()) < window) return 0;
    float m = goertzel_mag(window, 50.0f, 8000, detect_samples.data());
    detect_history.push_back(m);
    float average = 0.0f;
    if (detect_history.size() > 100) {
        float sum = 0.0f;
        for (float h : detect_history) sum += h;
        average = sum / detect_history.size();
        detect_history.pop_front();
    }
    int fired = 0;
    if (average > 0.0f) {
        if (m / average > detect_level * 4.0f) {
            ++detect_run;
            fired = detect_run <= 2 ? RESULT_CHAN_DETECT : RESULT_DOT;
        } else {
            detect_run = 0;
        }
    }
    detect_samples.clear();
    return fired;
}

void ccir493_4_decoder::synchronise(float soft, float* bits, unsigned& nbits) {
    // Loop gains per transition: wide while searching, so the dot pattern
    // pulls the clock in within a few bits from any start; narrow as soon
    // as the dot pattern is seen (and while it was seen within the last
    // two windows) and after phasing, so noise moves the clock little
    // through the rest of the dots, the phasing and the call while the loop
    // still follows a clock error of a few per cent. (A wide loop through
    // the phasing slips a bit now and then at low SNR: the phasing words
    // then match at a boundary the words after them no longer have.)
    const bool narrow = phase_synced != 0 || dot_hold > 0;
    const float kp = narrow ? 0.05f : 0.15f;
    const float ki = narrow ? 0.003f : 0.02f;
    constexpr float max_rate = 0.03f;

    const float step = (1.0f + sync_rate) / low_sps;
    const float before = sync_phase;
    sync_phase += step;
    if (before < 0.5f && sync_phase >= 0.5f) {
        const float f = (0.5f - before) / step;
        sync_mid = sync_last + f * (soft - sync_last);
    }
    if (sync_phase >= 1.0f) {
        const float f = (1.0f - before) / step;
        const float y = sync_last + f * (soft - sync_last);
        sync_phase -= 1.0f;
        const float a = std::fabs(y);
        sync_level = sync_level > 0.0f ? sync_level + 0.03f * (a - sync_level) : a;
        const float level = std::max(sync_level, 1e-20f);
        if ((y > 0.0f) != (sync_prev_bit > 0.0f)) {
            // Mid value of a falling edge below zero: the bits are taken
            // late; the sign of the edge makes it one rule for both edges.
            float e = (sync_prev_bit > 0.0f ? 1.0f : -1.0f) * sync_mid / level;
            e = std::max(-1.0f, std::min(1.0f, e));
            sync_phase -= kp * e;
            sync_rate = std::max(-max_rate, std::min(max_rate, sync_rate - ki * e));
        }
        sync_prev_bit = y;
        bits[nbits++] = y / level;
    }
    sync_last = soft;
}

void ccir493_4_decoder::track_frequency(liquid_float_complex y) {
    // The two tones sit symmetrically about the centre, so the imaginary
    // part of y times the previous sample conjugated, over the mean power,
    // is zero on frequency and grows with the offset (white noise adds
    // nothing on average). A slow loop moves the centre mixer by it, so the
    // tones stay in the middle of their filters; a slower leak pulls it
    // back in noise alone.
    const float two_pi = 2.0f * static_cast<float>(M_PI);
    const float low_rate = 100.0f * low_sps;
    const float shift = two_pi * 0.5f * (ccir493_4::mark_hz - ccir493_4::space_hz) / low_rate;
    const float p = std::norm(y);
    afc_power += (p - afc_power) / 256.0f;
    if (afc_power > 0.0f) {
        const float err = (y * std::conj(afc_last)).imag() / afc_power;
        const float hz = err * low_rate / (2.0f * two_pi * std::cos(shift));
        afc_hz += hz / low_rate - afc_hz / (20.0f * low_rate);
        afc_hz = std::max(-80.0f, std::min(80.0f, afc_hz));
        const float centre = 0.5f * (ccir493_4::mark_hz + ccir493_4::space_hz) + afc_hz;
        nco_crcf_set_frequency(nco_centre, two_pi * centre / (low_rate * decim_factor));
    }
    afc_last = y;
}

int ccir493_4_decoder::work(const float* samples, const double* frequencies, int count) {
    if (count > max_block) {
        TAVREL_LOGF(ERROR, "ERROR: called with len=%d (too long)\n", count);
        count = max_block;
    }
    if (count < 0 || !samples || !nco_mark) count = 0;

    float bits[2 * max_block];
    unsigned nbits = 0;
    for (int i = 0; i < count; ++i) {
        liquid_float_complex x(samples[i], 0.0f), c, y;
        nco_crcf_mix_down(nco_centre, x, &c);
        nco_crcf_step(nco_centre);
        if (decimator) {
            decim_in.push_back(c);
            if (static_cast<int>(decim_in.size()) < decim_factor) continue;
            firdecim_crcf_execute(decimator, decim_in.data(), &y);
            decim_in.clear();
        } else {
            y = c;
        }
        track_frequency(y);
        liquid_float_complex m, s, ym, ys;
        nco_crcf_mix_down(nco_mark, y, &m);
        nco_crcf_mix_down(nco_space, y, &s);
        nco_crcf_step(nco_mark);
        nco_crcf_step(nco_space);
        firfilt_crcf_push(rrc_mark, m);
        firfilt_crcf_execute(rrc_mark, &ym);
        firfilt_crcf_push(rrc_space, s);
        firfilt_crcf_execute(rrc_space, &ys);
        const float soft = std::abs(ym) - std::abs(ys);
        // The call detector looks at the soft values at the input rate:
        // each one held for the samples it stands for.
        if (call_detect_enabled) detect_samples.insert(detect_samples.end(), decim_factor, soft);
        synchronise(soft, bits, nbits);
    }

    int detected = call_detect_enabled ? call_detector() : 0;

    if (count > 0 && frequencies) last_frequency = frequencies[0];
    last_timestamp = wall_clock_seconds();

    bool saw_sync = false;
    int last = 0;
    for (unsigned i = 0; i < nbits; ++i) {
        last = decode_soft(bits[i]);
        if (last == 1) return parse_call();
        if (last == RESULT_SYNC) saw_sync = true;
    }
    if (saw_sync) return RESULT_SYNC;
    if (last != 0) return last;
    if (detected != 0) return last_frequency == 0.0 ? RESULT_ABORT : detected;
    return RESULT_NONE;
}

int ccir493_4_decoder::decode_soft(float soft) {
    return phase_synced ? decode_collect(soft) : decode_search(soft > 0.0f ? 1 : 0);
}

int ccir493_4_decoder::decode_search(unsigned char bit) {
    bit_window[bit_window_pos] = bit;
    bit_window_pos = (bit_window_pos + 1) % window_bits;

    int words[12];
    int dots = 0;
    for (int w = 0; w < 12; ++w) {
        unsigned word = 0;
        for (int b = 0; b < 10; ++b)
            word |= static_cast<unsigned>(bit_window[(bit_window_pos + w * 10 + b) % window_bits])
                    << b;
        if (word == 682 || word == 341) ++dots;
        words[w] = check_parity(word);
    }
    int result = dots >= 2 ? RESULT_DOT : 0;
    if (dots >= 2)
        dot_hold = 2 * window_bits;
    else if (dot_hold > 0)
        --dot_hold;  // the dot pattern is gone: the loop widens again

    int dx = 0, rx = 0;
    for (int w = 0; w < 12; ++w) {
        if (!valid(words[w]) || (words[w] & 0x7F) != ccir493_4::phasing[w]) continue;
        if (w % 2 == 0)
            ++dx;
        else
            ++rx;
    }
    if ((dx >= 2 && rx >= 1) || (dx >= 1 && rx >= 2) || rx >= 3) {
        phase_synced = 1;
        log("PHASE SYNC DETECTED");
        word_count = 0;
        word_bits = 0;
        bit_index = 0;
        format = -1;
        subtype = -1;
        return RESULT_SYNC;
    }
    return result;
}

bool ccir493_4_decoder::end_of_sequence(int w, int sym) const {
    // The three copies of the end symbol in slots w, w - 1 and w - 3: all
    // valid, or at least one valid and each other one a single bit error
    // away from the end symbol's code word (the last words of a weak call
    // are often the ones damaged; without this the call ends only at the
    // fifth bad word in a row, late or, with traffic right after it, not
    // at all). A valid copy of another symbol is no end.
    int valid_copies = 0;
    for (int slot : {w, w - 1, w - 3}) {
        const int e = word_buffer[slot];
        if (valid(e)) {
            if ((e & 0x7F) != sym) return false;
            ++valid_copies;
        } else if (distance(sym, static_cast<unsigned>(e) & 0x3FFu) != 1) {
            return false;
        }
    }
    return valid_copies >= 1;
}

int ccir493_4_decoder::vote_format() const {
    int in[4] = {word_buffer[1], word_buffer[2], word_buffer[4], word_buffer[6]};
    int copies[4] = {-1, -1, -1, -1};
    bad_word_check(in, copies, 4);
    const int voted = majority_vote(copies);
    if (is_format(voted)) return voted;
    // No two copies agree on a format: the sum of the four copies' soft
    // values may still single one out (with twice the margin asked of two
    // copies), taken when a copy that passes its check is that format.
    float sum[10] = {};
    for (int slot : {1, 2, 4, 6})
        for (int b = 0; b < 10; ++b) sum[b] += soft_buffer[slot][b];
    float best_m, second_m;
    const int best = best_symbol(sum, best_m, second_m);
    if (!is_format(best) || best_m - second_m < 2.0f * clear_margin) return voted;
    for (int e : in)
        if (valid(e) && (e & 0x7F) == best) return best;
    return voted;
}

int ccir493_4_decoder::decode_collect(float soft) {
    word_soft[bit_index] = soft;
    word_bits |= (soft > 0.0f ? 1 : 0) << bit_index;
    if (++bit_index < 10) return 0;

    int entry = check_parity(static_cast<unsigned>(word_bits));
    word_buffer[widx] = entry;
    std::copy(std::begin(word_soft), std::end(word_soft), soft_buffer[widx]);
    int result = valid(entry) ? RESULT_SYNC : 0;
    word_bits = 0;
    bit_index = 0;
    ++word_count;

    if (format == -1 && widx == 6) {
        const int voted = vote_format();
        log("TYPE " + std::to_string(voted));
        if (!is_format(voted)) {
            log("TYPE IS UNKNOWN ");
            reset_decoder_state();
            return 0;
        }
        format = voted;
    }

    bool ended = false;
    if (format != -1 && widx >= 4) {
        const int a = word_buffer[widx];
        if (end_of_sequence(widx, ccir493_4::sym_eos) ||
            end_of_sequence(widx, ccir493_4::sym_emergency)) {
            ended = true;
        } else if (!valid(a)) {
            if (++bad_word_run > 4) ended = true;
        } else {
            bad_word_run = 0;
        }
        if (ended) log("EOF");
    }
    if (ended || word_count >= buffer_len - 1) {
        // The last word received stays as it came: it is the RX copy of the
        // first end of sequence, and the only copy when its DX one is lost.
        // The slot after it is read with the call: it holds no word.
        ++widx;
        if (widx < buffer_len) {
            word_buffer[widx] = bad_flag;
            std::fill(std::begin(soft_buffer[widx]), std::end(soft_buffer[widx]), 0.0f);
        }
        result = RESULT_CALL;
    }
    if (widx >= buffer_len - 1)
        TAVREL_LOGF(WARNING, "word_buffer widx has exceeded end of buffer length!, truncating!\n");
    else
        ++widx;
    return result;
}

}  // namespace tavrel

// CCIR 493-4 receiver: demodulator, call detector, phasing search and word
// collection. Parsing of a completed call is in ccir493_4_decoder_parse.cpp.
#include "ccir493_4_decoder.h"

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <sstream>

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
    if (nco_mark) nco_crcf_destroy(nco_mark);
    if (nco_space) nco_crcf_destroy(nco_space);
    if (rrc_mark) firfilt_crcf_destroy(rrc_mark);
    if (rrc_space) firfilt_crcf_destroy(rrc_space);
    if (timing_sync) symsync_rrrf_destroy(timing_sync);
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

    const float two_pi = 2.0f * static_cast<float>(M_PI);
    nco_mark = nco_crcf_create(LIQUID_NCO);
    nco_space = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_phase(nco_mark, 0.0f);
    nco_crcf_set_phase(nco_space, 0.0f);
    nco_crcf_set_frequency(nco_mark, two_pi * ccir493_4::mark_hz / sample_rate);
    nco_crcf_set_frequency(nco_space, two_pi * ccir493_4::space_hz / sample_rate);
    nco_crcf_print(nco_mark);
    nco_crcf_print(nco_space);

    const int m = 6;
    rrc_len = 2 * sps * m + 1;
    fprintf(stderr, "rrc filter length %d\n", rrc_len);
    rrc_taps.assign(rrc_len, 0.0f);
    liquid_firdes_prototype(LIQUID_FIRFILT_RRC, sps, m, 1.0f, 0.0f, rrc_taps.data());
    rrc_mark = firfilt_crcf_create(rrc_taps.data(), rrc_len);
    rrc_space = firfilt_crcf_create(rrc_taps.data(), rrc_len);
    timing_sync = symsync_rrrf_create_rnyquist(LIQUID_FIRFILT_RRC, sps, m, 1.0f, 32);
    symsync_rrrf_set_lf_bw(timing_sync, 0.001f);
    return 0;
}

void ccir493_4_decoder::reset_decoder_state() {
    std::fill(std::begin(bit_window), std::end(bit_window), 0);
    bit_window_pos = 0;
    std::fill(std::begin(word_buffer), std::end(word_buffer), 0);
    std::fill(std::begin(dx_words), std::end(dx_words), 0);
    std::fill(std::begin(rx_words), std::end(rx_words), 0);
    word_buffer[0] = 2;
    bad_word_run = 0;
    word_count = 0;
    bit_index = 0;
    word_bits = 0;
    phase_synced = 0;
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
    if (valid(dx)) return dx & 0x7F;
    if (valid(rx)) return rx & 0x7F;
    return -1;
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

int ccir493_4_decoder::work(const float* samples, const double* frequencies, int count) {
    if (count > max_block) {
        fprintf(stderr, "ERROR: called with len=%d (too long)\n", count);
        count = max_block;
    }
    if (count < 0 || !samples || !nco_mark) count = 0;

    float soft[max_block];
    for (int i = 0; i < count; ++i) {
        liquid_float_complex x(samples[i], 0.0f), m, s, ym, ys;
        nco_crcf_mix_down(nco_mark, x, &m);
        nco_crcf_mix_down(nco_space, x, &s);
        firfilt_crcf_push(rrc_mark, m);
        firfilt_crcf_execute(rrc_mark, &ym);
        firfilt_crcf_push(rrc_space, s);
        firfilt_crcf_execute(rrc_space, &ys);
        soft[i] = std::abs(ym) - std::abs(ys);
        if (call_detect_enabled) detect_samples.push_back(soft[i]);
        nco_crcf_step(nco_mark);
        nco_crcf_step(nco_space);
    }
    float bits[2 * max_block];
    unsigned nbits = 0;
    if (count > 0) symsync_rrrf_execute(timing_sync, soft, count, bits, &nbits);

    int detected = call_detect_enabled ? call_detector() : 0;

    if (count > 0 && frequencies) last_frequency = frequencies[0];
    last_timestamp = wall_clock_seconds();

    bool saw_sync = false;
    int last = 0;
    for (unsigned i = 0; i < nbits; ++i) {
        last = decode(bits[i] > 0.0f ? 1 : 0);
        if (last == 1) return parse_call();
        if (last == RESULT_SYNC) saw_sync = true;
    }
    if (saw_sync) return RESULT_SYNC;
    if (last != 0) return last;
    if (detected != 0) return last_frequency == 0.0 ? RESULT_ABORT : detected;
    return RESULT_NONE;
}

int ccir493_4_decoder::decode(unsigned char bit) {
    return phase_synced ? decode_collect(bit ? 1 : 0) : decode_search(bit ? 1 : 0);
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

int ccir493_4_decoder::decode_collect(unsigned char bit) {
    word_bits |= bit << bit_index;
    if (++bit_index < 10) return 0;

    int entry = check_parity(static_cast<unsigned>(word_bits));
    word_buffer[widx] = entry;
    int result = valid(entry) ? RESULT_SYNC : 0;
    word_bits = 0;
    bit_index = 0;
    ++word_count;

    if (format == -1 && widx == 6) {
        int in[4] = {word_buffer[1], word_buffer[2], word_buffer[4], word_buffer[6]};
        int copies[4] = {-1, -1, -1, -1};
        bad_word_check(in, copies, 4);
        int voted = majority_vote(copies);
        log("TYPE " + std::to_string(voted));
        if (voted != ccir493_4::fmt_selective && voted != ccir493_4::fmt_test &&
            voted != ccir493_4::fmt_ondrix_selective && voted != ccir493_4::fmt_ondrix_test) {
            log("TYPE IS UNKNOWN ");
            reset_decoder_state();
            return 0;
        }
        format = voted;
    }

    bool ended = false;
    if (format != -1 && widx >= 4) {
        int a = word_buffer[widx], b = word_buffer[widx - 1], c = word_buffer[widx - 3];
        bool all_valid = valid(a) && valid(b) && valid(c);
        auto all_are = [&](int sym) {
            return (a & 0x7F) == sym && (b & 0x7F) == sym && (c & 0x7F) == sym;
        };
        if (all_valid && (all_are(ccir493_4::sym_eos) || all_are(ccir493_4::sym_emergency))) {
            ended = true;
        } else if (!valid(a)) {
            if (++bad_word_run > 4) ended = true;
        } else {
            bad_word_run = 0;
        }
        if (ended) log("EOF");
    }
    if (ended || word_count >= buffer_len - 1) {
        word_buffer[widx] = static_cast<int>(static_cast<unsigned>(end_tag) << 30);
        ++widx;
        result = RESULT_CALL;
    }
    if (widx >= buffer_len - 1)
        fprintf(stderr, "word_buffer widx has exceeded end of buffer length!, truncating!\n");
    else
        ++widx;
    return result;
}

}  // namespace tavrel

// The CCIR 493-4 modulator: oscillator, envelope and the word queue. The
// call builders are in ccir493_4_encoder_calls.cpp and ondrix_calls.cpp, CW
// in cw_encoder.cpp, the revertives and the steady tone in tone_encoder.cpp.
#include "ccir493_4_encoder.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "bus/log.h"

namespace tavrel {

namespace {
// Turns queued 10-bit words into audio samples. The call builders fill encoder_buffer, and work
// takes words from its front, has modulate write one tone burst per bit, then lets dline_flush
// play the tail once the queue runs empty. Both routes share the delay line, the envelope filter
// and flush_remaining, so the tail continues exactly where the last bit stopped. init has to run
// first, since it creates the oscillator and filter and sizes the delay line.
constexpr float two_pi = 6.2831855f;
// Envelope: a root-raised-cosine filter over the on/off gate, two bits long
// at half rate, so keying and the start and end of a call do not click.
constexpr unsigned lpf_k = 160;
constexpr unsigned lpf_m = 1;
constexpr float lpf_beta = 0.35f;
// Filter input while a tone is on. The settled envelope is this value times the sum of the filter
// taps, so a change to the filter shape also changes the output level.
constexpr float gate_level = 0.005f;
}  // namespace

ccir493_4_encoder::ccir493_4_encoder() = default;

ccir493_4_encoder::~ccir493_4_encoder() {
    if (nco) nco_crcf_destroy(nco);
    if (lpf) firfilt_rrrf_destroy(lpf);
}

// Selects full rate again, so a half-rate choice has to be made after this call. A space frequency
// of 0 gives nco_fspace exactly 0, which modulate takes as key-up.
void ccir493_4_encoder::init(int t1, int t2, float mark, float space, float rate, float g) {
    set_gain(g);
    samples_per_bit = ccir493_4::samples_per_bit_full;
    if (nco) nco_crcf_destroy(nco);
    nco = nco_crcf_create(LIQUID_VCO);
    nco_crcf_reset(nco);
    TAVREL_LOGF(DEBUG, "mark: %f space: %f samprate: %f\n", mark, space, rate);
    samprate = rate;
    nco_fspace = two_pi * (space / rate);
    nco_fmark = two_pi * (mark / rate);
    tag1 = t1;
    tag2 = t2;
    TAVREL_LOGF(DEBUG, "fmark: %f, nco_fmark: %f\n", mark / rate, nco_fmark);

    lpf_len = static_cast<int>(2 * lpf_k * lpf_m + 1);
    lpf_taps.assign(lpf_len, 0.0f);
    liquid_firdes_prototype(LIQUID_FIRFILT_RRC, lpf_k, lpf_m, lpf_beta, 0.0f, lpf_taps.data());
    if (lpf) firfilt_rrrf_destroy(lpf);
    lpf = firfilt_rrrf_create(lpf_taps.data(), lpf_len);
    firfilt_rrrf_reset(lpf);

    // Half the filter length, 321 / 2 = 160 samples, so the delayed tone lines up with the
    // envelope that leaves the symmetric filter.
    dline_len = lpf_len / 2;
    dline_pos = 0;
    dline.assign(dline_len, 0.0f);
    TAVREL_LOGF(DEBUG, "lpf filter length %d\n", lpf_len);

    // Run zeros through the filter so the first transmission rises from
    // silence.
    flush_remaining = 0;
    float scratch;
    for (int i = 0; i < 800; ++i) dline_flush(&scratch);
}

int ccir493_4_encoder::set_full_rate() {
    samples_per_bit = ccir493_4::samples_per_bit_full;
    return 0;
}

int ccir493_4_encoder::set_half_rate() {
    samples_per_bit = ccir493_4::samples_per_bit_half;
    return 0;
}

bool ccir493_4_encoder::consume_log_line(std::string& line) {
    if (log_lines.empty()) return false;
    line = std::move(log_lines.front());
    log_lines.pop_front();
    return true;
}

void ccir493_4_encoder::log(const std::string& line) {
    if (log_enabled) log_lines.push_back("[CCIR 493-4 SELCALL]: " + line);
}

// Divides by the current samples_per_bit, so the rate must be set before a call is queued. At 8000
// samples per second and 80 samples per bit, 6050 ms is 48400 samples, 605 bits and so 60 words.
int ccir493_4_encoder::dot_words(unsigned int ms) const {
    float x = static_cast<float>(ms) * samprate / 1000.0f;
    long samples = static_cast<long>(x);
    return static_cast<int>(samples / samples_per_bit / ccir493_4::bits_per_word);
}

int ccir493_4_encoder::generate_dot_pattern(unsigned int ms) {
    encoder_buffer.insert(encoder_buffer.end(), dot_words(ms), ccir493_4::dot_word);
    return 0;
}

// The oscillator's current output x and its tone value (the imaginary part),
// a value above full scale replaced by silence with a line on the error
// stream naming `stage`.
float ccir493_4_encoder::oscillator_value(liquid_float_complex& x, const char* stage) {
    nco_crcf_cexpf(nco, &x);
    float t = x.imag();
    if (t > 1.0f) {
        TAVREL_LOGS(ERROR) << "ERROR: " << stage << " overflow val = " << t << std::endl;
        t = 0.0f;
    }
    return t;
}

// Changes the oscillator's frequency but not its phase, so the waveform stays continuous across
// bits. out must hold samples_per_bit values, and the gain is read once, so a new gain starts at a
// bit boundary.
void ccir493_4_encoder::modulate(unsigned int bit, float* out) {
    const float w = bit ? nco_fmark : nco_fspace;
    nco_crcf_set_frequency(nco, w);
    const float g = get_gain();
    for (int i = 0; i < samples_per_bit; ++i) {
        liquid_float_complex x;
        const float t = oscillator_value(x, "fout1");
        dline[dline_pos] = t;
        if (++dline_pos == dline_len) dline_pos = 0;
        // The oscillator's magnitude is about 1, which makes this an on/off gate: 0 for a
        // frequency of 0, otherwise 1.
        const float e = (w == 0.0f) ? 0.0f : std::hypot(x.real(), x.imag());
        float y;
        firfilt_rrrf_push(lpf, e * gate_level);
        firfilt_rrrf_execute(lpf, &y);
        // dline_pos has already advanced, so this reads the oldest sample in the ring.
        float v = dline[dline_pos] * y;
        if (v > 1.0f) {
            TAVREL_LOGS(ERROR) << "ERROR: fout2 overflow val = " << v << std::endl;
            v = 0.0f;
        }
        out[i] = v * g;
        nco_crcf_step(nco);
    }
}

void ccir493_4_encoder::dline_flush(float* out) {
    dline[dline_pos] = 0.0f;
    if (++dline_pos == dline_len) dline_pos = 0;
    float y;
    firfilt_rrrf_push(lpf, 0.0f);
    firfilt_rrrf_execute(lpf, &y);
    *out = dline[dline_pos] * y * get_gain();
    // The loop in work ends through this countdown. The test keeps the count at 0 when init calls
    // this function with no tail pending.
    if (flush_remaining > 0) --flush_remaining;
}

// The room check comes first, so a buffer shorter than one word gives -1 even when idle. A pending
// tail goes out before newly queued words, and may spread over several calls.
int ccir493_4_encoder::work(float* out, unsigned int room) {
    const unsigned word_samples = ccir493_4::bits_per_word * samples_per_bit;
    if (room < word_samples) {
        TAVREL_LOGF(WARNING,
                    "%s: not enough room in buffer to store modulated samples (%d) (must be "
                    ">= %d)\n",
                    "int ccir493_4_encoder::work(float *, unsigned int)", room, word_samples);
        return -1;
    }
    if (encoder_buffer.empty() && flush_remaining == 0) return 0;
    int count = 0;
    if (flush_remaining > 0) {
        while (room > 0 && flush_remaining > 0) {
            dline_flush(out + count);
            ++count;
            --room;
        }
        return count;
    }
    while (room >= word_samples && !encoder_buffer.empty()) {
        const uint32_t word = encoder_buffer.front();
        // Bit 9 lands at offset 0 and bit 0 at 9 * samples_per_bit, so the most significant bit is
        // sent first.
        for (int b = ccir493_4::bits_per_word - 1; b >= 0; --b)
            modulate((word >> b) & 1u, out + count + (9 - b) * samples_per_bit);
        encoder_buffer.pop_front();
        count += word_samples;
        room -= word_samples;
        if (encoder_buffer.empty()) {
            // One flush sample per delay line slot pushes out the tone samples still held there.
            // The next call to work starts this tail.
            flush_remaining = dline_len;
            return count;
        }
    }
    return count;
}

}  // namespace tavrel

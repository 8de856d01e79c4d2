// CCIR 493-4 transmitter: queues 10-bit words and turns them into audio.
//
// `work` sends each queued word most significant bit first, one bit per
// `samples_per_bit` samples, on the mark tone (bit 1) or the space tone
// (bit 0), from a phase-continuous oscillator under a smoothed envelope, and
// ends every transmission with a short tail that lets the envelope fall.
// With a space frequency of 0 the same object keys a single tone on and off:
// that is how the modem makes CW, the revertive answers and the tune tone.
//
// The builders append one whole transmission to the queue or nothing: every
// symbol is checked against the code table before anything is queued, so a
// refused call (-1) leaves the queue as it was.
//
// One thread runs an instance (the modem's transmit thread); only the gain
// may be replaced from another thread.
#pragma once

#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// <complex> comes first: liquid's complex type is then std::complex<float>.
#include <liquid/liquid.h>

#include "ccir493_4_symbols.h"
#include "ondrix_signature.h"

namespace tavrel {

class ccir493_4_encoder {
public:
    ccir493_4_encoder();
    ~ccir493_4_encoder();
    ccir493_4_encoder(const ccir493_4_encoder&) = delete;
    ccir493_4_encoder& operator=(const ccir493_4_encoder&) = delete;

    // Sets the instance up; called once before anything else but the
    // switches below. tag1 and tag2 are kept and have no effect on the signal.
    void init(int tag1, int tag2, float mark, float space, float samprate, float gain);

    void set_gain(float g) { gain.store(g, std::memory_order_relaxed); }
    float get_gain() const { return gain.load(std::memory_order_relaxed); }
    int set_full_rate();
    int set_half_rate();
    int get_samples_per_bit() const { return samples_per_bit; }
    float get_samprate() const { return samprate; }
    void set_log_enable() { log_enabled = true; }
    void set_log_disable() { log_enabled = false; }
    bool consume_log_line(std::string& line);

    // The ondrix identification tag's parameters (settings; defaults are what
    // every station uses). Never logged. Unlike the gain, set them before the
    // transmit thread starts or on that thread: they are not atomic.
    void set_ondrix_params(const ondrix::signature_params& p) { ondrix_params = p; }

    // Queues the dot pattern of `ms` milliseconds, rounded down to whole words.
    int generate_dot_pattern(unsigned int ms);

    // One bit as samples_per_bit samples.
    void modulate(unsigned int bit, float* out);
    // One sample of the end-of-transmission tail.
    void dline_flush(float* out);
    // Writes queued words (as many whole words as fit) or the tail into out.
    // Returns the number of samples, 0 when idle, -1 when room is smaller
    // than one word.
    int work(float* out, unsigned int room);
    void clear_encoder_buffer() { encoder_buffer.clear(); }
    bool idle() const { return encoder_buffer.empty() && flush_remaining == 0; }
    // The words waiting to be sent, oldest first.
    const std::deque<uint32_t>& queued_words() const { return encoder_buffer; }

    static int char_to_ordinal_value(char c) { return ccir493_4::char_to_ordinal_value(c); }

    // Numeric calls. Addresses of the "long" builders are below 1,000,000
    // (4 digits below 10,000, else 6); the others take 4-digit addresses.
    int encode_selcall(unsigned int ms, unsigned int to, unsigned int from);
    int encode_testcall(unsigned int ms, unsigned int to, unsigned int from);
    int encode_vx_selcall(unsigned int ms, unsigned int to, unsigned int from);
    int encode_vx_testcall(unsigned int ms, unsigned int to, unsigned int from);
    int encode_open_pagecall(unsigned int ms, unsigned int to, unsigned int from, const char* text,
                             size_t length);
    int encode_icom_pagecall(unsigned int ms, unsigned int to, unsigned int from, const char* text,
                             size_t length);
    int encode_icom_pagecall_ack(unsigned int ms, unsigned int to, unsigned int from,
                                 const char* text, size_t length);
    int encode_codan_pagecall(unsigned int ms, unsigned int to, unsigned int from, const char* text,
                              size_t length);
    int encode_codan_pagecall_ack(unsigned int ms, unsigned int to, unsigned int from,
                                  const char* text, size_t length);
    int encode_codan_telcall(unsigned int ms, unsigned int to, unsigned int from,
                             const char* number);
    int encode_icom_telcall(unsigned int ms, unsigned int to, unsigned int from,
                            const char* number);
    int encode_codan_hangupcall(unsigned int ms, unsigned int to, unsigned int from);
    int encode_icom_hangupcall(unsigned int ms, unsigned int to, unsigned int from);
    int encode_statusreq(unsigned int ms, unsigned int to, unsigned int from);
    int encode_icom_statusreq(unsigned int ms, unsigned int to, unsigned int from);
    int encode_statusres(unsigned int ms, unsigned int to, unsigned int from, int firmware_version,
                         int rx_voltage, int tx_voltage, int sig, int swr, int transceiver,
                         int antenna, int power, int temp, int lastCalledId);
    int encode_gpsreq(unsigned int ms, unsigned int to, unsigned int from);
    int encode_gpsloc(unsigned int ms, unsigned int to, unsigned int from, double latitude,
                      double longitude, unsigned int status);
    int encode_open_emergency_gps(unsigned int ms, unsigned int to, unsigned int from,
                                  double latitude, double longitude, unsigned char status);

    // Ondrix calls between alphanumeric addresses, carrying the
    // identification tag of the own address.
    int encode_ondrix_selcall(unsigned int ms, const char* to, const char* own);
    int encode_ondrix_testcall(unsigned int ms, const char* to, const char* own);
    int encode_ondrix_pagecall(unsigned int ms, const char* to, const char* own,
                               const char* message, bool ack);
    int encode_ondrix_pagecall_ack(unsigned int ms, const char* to, const char* own);
    int encode_ondrix_telcall(unsigned int ms, const char* to, const char* own, const char* number);
    int encode_ondrix_hangupcall(unsigned int ms, const char* to, const char* own);
    // The tag of `address` with this instance's salt, multiplier and shift
    // and the given k1, k2.
    int ondrix_privhash(const char* address, char k1, char k2, char* p1, char* p2);

    // CW, revertives and the steady tone (instances with space frequency 0).
    int encode_cw(int wpm, const char* text);
    static const char* get_morse_string(char c);
    int add_cw_symbols(int* word, int* position, int units);
    int add_space_symbols(int* word, int* position, int units);
    int encode_selective_revertive();
    int encode_test_revertive();
    void encode_test_tone(float* out, unsigned int count);

    // The longest page texts the decoder keeps whole.
    static constexpr size_t open_page_max = 32;
    static constexpr size_t page_max = 600;  // Icom and Codan pages
    static constexpr size_t ondrix_page_max = 91;
    static constexpr size_t ondrix_to_max = 6;
    static constexpr size_t ondrix_from_max = 7;

private:
    class call;  // one transmission being assembled (ccir493_4_encoder_calls.cpp)
    friend class call;

    void log(const std::string& line);
    float oscillator_value(liquid_float_complex& x, const char* stage);
    std::string address_line(unsigned to, unsigned from, unsigned width) const;
    int dot_words(unsigned int ms) const;
    int queue(call& c, const char* signature);
    int four_digit_page(const char* sig, unsigned ms, unsigned to, unsigned from, const char* title,
                        const char* text, size_t n, const std::vector<int>& closing);
    int ondrix_queue(const char* sig, unsigned ms, const char* to, const char* own, int format,
                     const std::vector<int>& middle, int end);
    int position_call(const char* sig, unsigned ms, unsigned to, unsigned from, double lat,
                      double lon, unsigned status, int marker, const char* title);
    int long_call(const char* sig, unsigned ms, unsigned to, unsigned from, const char* title,
                  int format, const std::vector<int>& tail);
    int four_digit_call(const char* sig, unsigned ms, unsigned to, unsigned from, const char* title,
                        int format, const std::vector<int>& tail,
                        const std::vector<int>& after = {});

    float samprate = 0;
    int tag1 = 0;
    nco_crcf nco = nullptr;
    float nco_fmark = 0;
    float nco_fspace = 0;
    int samples_per_bit = ccir493_4::samples_per_bit_full;
    std::deque<uint32_t> encoder_buffer;
    int tag2 = 0;
    firfilt_rrrf lpf = nullptr;
    std::vector<float> lpf_taps;
    std::vector<float> dline;
    int dline_len = 0;
    int dline_pos = 0;
    int lpf_len = 0;
    std::atomic<float> gain{1.0f};
    std::deque<std::string> log_lines;
    bool log_enabled = false;
    int flush_remaining = 0;
    ondrix::signature_params ondrix_params;
};

}  // namespace tavrel

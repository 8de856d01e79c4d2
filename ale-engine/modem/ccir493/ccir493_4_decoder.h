// Receiver of CCIR 493-4 selective calls: 100-baud FSK (mark 1870 Hz, space
// 1700 Hz) at 8000 samples per second in, decoded calls out.
//
// The chain: the band around the two tones is mixed down and decimated to
// 800 samples per second (8 per bit), each tone is mixed to zero and root-
// raised-cosine low-passed (the response of a 961-tap filter at 8 kHz, in
// 97 taps), soft bit = |mark| - |space|. A slow frequency loop keeps the
// two tones centred in their filters (offsets up to 80 Hz). A bit
// synchroniser (a second-order loop on the transitions: the soft value half
// way between two bits of different sign is the timing error) pulls in on
// the dot pattern with a wide loop and tracks with a narrow one from the
// moment the dot pattern is seen, so any start time within a bit and
// sample-clock errors of a few per cent decode. While searching, the last
// 120 bits are watched for the dot pattern and the phasing sequence; after
// phasing, 10-bit words are collected with their soft values until the end
// of sequence (three copies of 117 or 122, one of them allowed a single bit
// error when another is intact; or five bad words in a row), and the format
// specifier is voted from its four copies (when no two agree, their summed
// soft values may still single out a format one copy has). A symbol is taken
// when its DX and RX copies agree, or when one passes its check and the
// other does not; when both pass and differ, the copy that better matches
// the sum of their soft values is taken if it wins clearly, else the symbol
// is lost; when both fail, the code word that best matches the sum is taken
// only if it wins clearly and lies one bit from each copy. The completed call is parsed
// by format: open numeric calls (selective, status, location, position,
// emergency, page), formats 123 and 127, and ondrix calls with their
// signature. Apart from the words, a detector watches the soft values for
// the 50 Hz energy of the dot pattern to give an early call detection.
//
// The decoder has no thread, lock or mailbox: one thread (the modem's
// receive thread) runs it; other threads only turn its switches (call
// detector on/off, detector threshold), which are atomic for that reason.
#pragma once

// <complex> first: liquid then uses std::complex<float> for its complex type.
// clang-format off
#include <complex>
#include <liquid/liquid.h>
// clang-format on

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "ondrix_signature.h"

namespace tavrel {

class ccir493_4_decoder {
public:
    // work() results
    enum {
        RESULT_NONE = 0,
        RESULT_CALL = 1,         // a call was decoded; the getters hold it
        RESULT_CHAN_DETECT = 2,  // call detector fired (first two windows)
        RESULT_SYNC = 3,         // phasing found or a valid word arrived
        RESULT_DOT = 5,          // dot pattern in the window, or detector fired 3+ times
        RESULT_ABORT = -1,       // call rejected, or detector fired at frequency 0
    };

    static constexpr int max_block = 80;     // samples per work() call
    static constexpr int buffer_len = 400;   // word slots of one call
    static constexpr int window_bits = 120;  // search window
    static constexpr int max_to_len = 6;     // symbols of the called address
    static constexpr int max_from_len = 7;   // symbols of the calling address
    static constexpr int max_message = 91;   // characters of a page text

    ccir493_4_decoder();
    ~ccir493_4_decoder();
    ccir493_4_decoder(const ccir493_4_decoder&) = delete;
    ccir493_4_decoder& operator=(const ccir493_4_decoder&) = delete;

    // Sets up the demodulator. k1 and k2 are the station's signature
    // constants; the rest of the signature parameters keep their defaults
    // unless set_signature_params replaces them. Returns 0, or -1 when the
    // configuration is unusable (rate or samples per symbol not positive,
    // or a second call).
    int init(double frequency, int end_tag, float sample_rate, int samples_per_symbol, int hash_k1,
             int hash_k2);

    // One block of at most 80 samples; frequencies[i] is the radio
    // frequency (Hz) sample i was received on. Returns a RESULT_ code.
    int work(const float* samples, const double* frequencies, int count);

    // Feeds one hard bit (non-zero is 1). Returns 0, 1 (call complete),
    // 3 (phase sync or a valid word) or 5 (dot pattern in the window).
    int decode(unsigned char bit) { return decode_soft(bit ? 1.0f : -1.0f); }
    // decode() and, when the call is complete, its parsing: the results of
    // work() for one hard bit (tests and bit-level tools).
    int decode_bit(unsigned char bit) {
        int r = decode(bit);
        return r == 1 ? parse_call() : r;
    }

    void reset_decoder_state();

    // Helpers of the word layer, public for tests.
    static int check_parity(unsigned word);
    // The symbol of a DX and an RX copy from their checks alone: both valid
    // and equal, or one valid and the other not; -1 otherwise.
    static int get_and_validate(int dx, int rx);
    // The same with the soft values of both copies (receive order, positive
    // for 1, a clean bit about 1): also settles two valid copies that differ
    // and two copies that both fail, when the evidence is clear; -1 when
    // the symbol is lost.
    static int combine_copies(int dx, const float* dx_soft, int rx, const float* rx_soft);
    static void bad_word_check(const int* in, int* out, int count);
    static int majority_vote(const int* values);
    static float goertzel_mag(int count, float frequency, int sample_rate, const float* samples);

    // The signature of an ondrix call from `address` with the constants k1
    // and k2 and the station's other signature parameters. 0, or -1 for a
    // missing address.
    int privhash(const char* address, char k1, char k2, char* p1, char* p2) const;
    void set_signature_params(const ondrix::signature_params& p) { sig_params = p; }

    // The last decoded call (kept until the next call is decoded).
    std::string get_to_addr() const { return to_addr; }
    std::string get_from_addr() const { return from_addr; }
    std::string get_message() const { return std::string(message); }
    int get_message_type() const { return message_type; }
    int get_category() const { return category; }
    int get_arq() const { return arq; }
    int get_GSB() const { return GSB; }
    std::vector<int> get_GD() const { return std::vector<int>(GD, GD + 9); }
    double getDecodeFrequency() const { return last_frequency; }
    double getDecodeTimestamp() const { return last_timestamp; }

    // Status-response values of the last status response (printed only;
    // kept readable for tests and diagnostics).
    struct status_values {
        float firmware_version = 0, rx_voltage = 0, tx_voltage = 0;
        int sig = 0;
        float swr = 0;
        const char* transceiver = "";
        const char* antenna = "";
        int power = 0, temp = 0, lastCalledId = 0;
    };
    const status_values& get_status() const { return status; }

    // The call detector's threshold; values below 2 are taken as 2.
    void set_chan_detect_threshold(float t) { detect_level = t < 2.0f ? 2.0f : t; }
    float get_chan_detect_threshold() const { return detect_level; }
    void enableCallDetect() { call_detect_enabled = true; }
    void disableCallDetect() { call_detect_enabled = false; }
    void set_log_enable() { log_enabled = true; }
    bool consume_log_line(std::string& line);

private:
    int decode_soft(float soft);
    int decode_search(unsigned char bit);
    int decode_collect(float soft);
    // The end of sequence `sym` (117 or 122) in the slots up to w.
    bool end_of_sequence(int w, int sym) const;
    // The format specifier from its four copies, or a non-format value.
    int vote_format() const;
    // One soft value at the decimated rate through the bit synchroniser;
    // a completed bit is appended to bits.
    void synchronise(float soft, float* bits, unsigned& nbits);
    // Follows the tones' frequency offset with the centre mixer.
    void track_frequency(liquid_float_complex y);
    int call_detector();
    int parse_call();
    int symbol_at(int i) const;  // S(i)
    int read_address(int first, int max_len, bool numeric, std::string& out, int& terminator,
                     const char* too_long_msg, const char* too_long_log) const;
    bool check_signature(int p1, int p2, const std::string& from_symbols, bool report_ok);
    void decode_numeric_address(const std::string& to, const std::string& from);
    void decode_alphanumeric_address(const std::string& to, const std::string& from);
    void log(const std::string& tail);

    nco_crcf nco_centre = nullptr;  // input rate: the middle of the two tones to 0 Hz
    firdecim_crcf decimator = nullptr;
    std::vector<liquid_float_complex> decim_in;
    int decim_factor = 10;
    nco_crcf nco_mark = nullptr, nco_space = nullptr;  // decimated rate
    firfilt_crcf rrc_mark = nullptr, rrc_space = nullptr;
    int rrc_len = 0;
    int samples_per_symbol = 80;
    int low_sps = 8;  // samples per bit after decimation
    // bit synchroniser
    float sync_phase = 0.0f;  // position within the bit, 0..1 (1: the bit's middle)
    float sync_rate = 0.0f;   // relative clock error
    float sync_last = 0.0f;   // previous soft value
    float sync_mid = 0.0f;    // soft value half way between the last two bits
    float sync_prev_bit = 0.0f;
    float sync_level = 0.0f;  // mean |soft| at the bits
    int dot_hold = 0;         // bits left of narrow gains after the last dot pattern seen
    float last_detect_value = 0.0f;
    liquid_float_complex afc_last{0.0f, 0.0f};
    float afc_power = 0.0f, afc_hz = 0.0f;
    float word_soft[10] = {};
    float soft_buffer[buffer_len][10] = {};
    unsigned char bit_window[window_bits] = {};
    unsigned bit_window_pos = 0;
    int end_tag = 0;
    double last_frequency = 0.0;
    double last_timestamp = 0.0;
    int phase_synced = 0;
    int word_buffer[buffer_len] = {};
    int dx_words[buffer_len] = {};
    int rx_words[buffer_len] = {};
    int bad_word_run = 0;
    int widx = 1;
    int word_count = 0;
    int bit_index = 0;
    int word_bits = 0;
    int format = -1;
    int subtype = -1;

    // results of the last decoded call
    int message_type = 0;
    std::string to_addr, from_addr;
    int category = 0;
    int arq = 0;
    status_values status;
    int GSB = 0;
    int GD[9] = {};
    char message[max_message + 1] = {};

    ondrix::signature_params sig_params;
    std::deque<std::string> log_lines;
    std::vector<float> detect_samples;
    std::deque<float> detect_history;
    std::atomic<bool> call_detect_enabled{false};
    std::atomic<float> detect_level{10.0f};
    int detect_run = 0;
    bool log_enabled = false;
};

}  // namespace tavrel

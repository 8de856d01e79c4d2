// The ALE / AQC-ALE transmitter: builders turn calls, responses, soundings,
// orderwire commands, AMD and DTM messages into a queue of 24-bit words;
// work() turns the queue into 8-FSK audio at 8000 samples per second.
//
// One encoder per modem, used from the modem's transmit thread only; it holds
// no lock. A builder that succeeds replaces whatever was still queued and adds
// one line to the log queue; a builder that fails leaves the queues alone.
// Everything it sends, its own receiver decodes: texts and addresses beyond
// the receiver's sets and limits are refused, not sent mangled.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ale_words.h"
#include "bus/capabilities.h"

namespace tavrel {

struct tx_word_desc_t {
    uint32_t word = 0;  // the word, or a number of zero samples when silence
    bool silence = false;
};

class mil_std_188_141a_encoder {
public:
    // Longest texts the receiver takes whole.
    static constexpr size_t max_amd_chars = 93;   // 31 words
    static constexpr size_t max_dtm_words = 351;  // block length the receiver accepts
    static constexpr size_t max_address_chars = 15;
    static constexpr size_t max_aqc_address_chars = 6;

    mil_std_188_141a_encoder();

    // ---- Modulator ----
    // Appends the 3136 samples of one word to the sample queue.
    void mod(unsigned int word);
    // Modulates every queued word, then hands out up to n samples (full
    // scale 1.0); returns the number written, 0 when all was handed out.
    int work(float* out, int n);
    bool consume_log_line(std::string& line);
    const std::deque<tx_word_desc_t>& queued_words() const { return tx_words; }
    size_t queued_samples() const { return tx_samples.size(); }

    // ---- Character checks (the shared sets of ale_words.h) ----
    static int string_validate38(const std::string& s) { return tavrel::string_validate38(s); }
    static int string_validate64(const std::string& s) { return tavrel::string_validate64(s); }
    static int string_validate94(const std::string& s) { return tavrel::string_validate94(s); }
    static bool char_validate38(char c) { return tavrel::char_validate38(c); }
    static bool char_validate94(char c) { return tavrel::char_validate94(c); }
    static int char_validate64_sub(char& c) { return tavrel::char_validate64_sub(c); }
    static int char_validate94_sub(char& c) { return tavrel::char_validate94_sub(c); }
    static int char_to_ordinal_value(char c) { return aqc_char_to_ordinal(c); }

    // ---- Word builders ----
    // Text in groups of three, first word with `preamble`, then DATA, REP, ...
    int build_ale_words(int preamble, const std::string& text, std::deque<int>& words);
    // An address of up to 15 basic-38 characters, "@"-filled.
    int build_ale_address(int preamble, const std::string& address, std::deque<int>& words);

    // ---- ALE messages ----
    int encode_ale_call_probe(int scan_count, const std::string& to, const std::string& from,
                              int lqa_ber, int lqa_sinad, int lqa_report, bool version_request,
                              char version_comps, char version_formats, bool caps_request,
                              bool freq_select, int freq, bool location_report,
                              bool location_request, double lat, double lon, bool airborne,
                              bool respond_and_wait, int respond_and_wait_time);
    int encode_ale_response_or_ack(int preamble, const std::vector<std::string>& to,
                                   const std::string& from, int lqa_ber, int lqa_sinad,
                                   int lqa_report, bool caps_request, bool caps_response,
                                   const capabilities& caps, bool version_request,
                                   char version_comps, char version_formats, bool version_response,
                                   const std::string& version_str, bool freq_select, int freq,
                                   bool location_report, bool location_request, double lat,
                                   double lon, bool airborne, bool respond_and_wait,
                                   int respond_and_wait_time);
    int encode_ale_leave_link(const std::string& to, const std::string& from);
    int encode_ale_sounding(int preamble, int count, const std::string& from);
    int encode_ale_amd_message(int scan_count, int preamble, const std::string& to,
                               const std::string& from, const std::string& text, int lqa_ber,
                               int lqa_sinad, int lqa_report, bool version_request,
                               int version_comps, int version_formats, bool caps_request,
                               bool freq_select, int freq, bool location_report,
                               bool location_request, double lat, double lon, bool airborne,
                               bool respond_and_wait, int respond_and_wait_time);

    // ---- Orderwire command words (appended to `words`) ----
    int encode_ale_lqa_word(int ber, int sinad, int ka1, std::deque<int>& words);
    int encode_ale_version_request_word(int comps, int formats, std::deque<int>& words);
    int encode_ale_caps_request_word(std::deque<int>& words);
    int encode_ale_caps_response(const capabilities& caps, std::deque<int>& words);
    int encode_ale_resp_and_wait_cmd(int tc, std::deque<int>& words);
    int encode_ale_meetme_cmd(int freq, int tc, int date, std::deque<int>& words);
    int encode_ale_freq_select_cmd(int freq, std::deque<int>& words);
    int encode_ale_one_minute_location_cmd(double lat, double lon, bool request, bool airborne,
                                           std::deque<int>& words);

    // ---- CRC (the shared word CRCs of ale_words.h) ----
    static int encode_ale_crc(const std::deque<int>& words, unsigned short& crc) {
        return tavrel::encode_ale_crc(words, crc);
    }
    static int encode_aqc_crc(const std::deque<int>& words, unsigned short& crc) {
        return tavrel::encode_aqc_crc(words, crc);
    }
    static int encode_cmd_crc(const unsigned short& crc, int& word) {
        word = static_cast<int>(ALE_CRC_WORD | crc);
        return 0;
    }

    // ---- AQC-ALE messages ----
    int build_aqc_address(int preamble, int de1, int de2, const std::string& address,
                          std::deque<int>& words);
    int build_aqc_words(int preamble, const std::string& text, std::deque<int>& words);
    int encode_aqc_call_probe(int scan_count, const std::string& to, const std::string& from,
                              int resource_type);
    int encode_aqc_call_response(int preamble, const std::string& to, const std::string& from);
    int encode_aqc_ack(const std::string& from);
    int encode_aqc_inlink_ack(const std::string& from);
    int encode_aqc_inlink_nak(const std::string& from);
    int encode_aqc_inlink_leave_link(const std::string& from);
    int encode_aqc_sounding(int count, const std::string& from);
    int encode_aqc_amd_message(const std::string& to, const std::string& from,
                               const std::string& text);
    int encode_aqc_dtm_message(const std::string& from, const std::string& text,
                               unsigned int block_number, bool dtm_null);

private:
    // Replaces the transmit queues with `words` and logs `line`.
    void queue_message(const std::deque<int>& words, const std::string& line);
    // Upper-cases an AMD text and checks it against what the receiver keeps
    // (64 set, 93 characters); false with a message on standard error.
    bool prepare_amd_text(const std::string& text, std::string& out);
    // Words of three characters: `first`, then DATA, REP, DATA, ...; the
    // last group filled with `fill`. False for a byte without a 7-bit code.
    static bool append_text_words(int first, const std::string& text, char fill,
                                  std::deque<int>& words);
    int aqc_single_pair(int preamble, int de1, int de2, const std::string& from,
                        const std::string& line, bool print_error);

    const char* word_names[16];
    std::deque<tx_word_desc_t> tx_words;
    std::deque<int16_t> tx_samples;
    std::deque<std::string> log_lines;
    int dtm_toggle = 0;
};

}  // namespace tavrel

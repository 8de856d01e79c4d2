// The receive half of the ALE codec: MIL-STD-188-141A automatic link
// establishment and the AQC-ALE extension of the 141B revision.
//
// One object per modem, driven by the modem's receive thread only (no locks):
//  - demod (ale_demodulator.cpp) turns 8 kHz samples into 24-bit words in the
//    word buffer, detects ALE activity, measures SINAD and decides when a
//    transmission has ended;
//  - the per-word framing (this class's .cpp) follows AQC-ALE transactions
//    and data text messages (DTM) while they are being received;
//  - the word decoders read the buffer: ALE addresses, orderwire commands
//    and AMD text (mil_std_188_141a_decoder_ale.cpp), AQC-ALE addresses and
//    DTM blocks (mil_std_188_141a_decoder_aqc.cpp);
//  - work() ties them together and assembles decoded_message records, which
//    the owner reads with get_decoded_messages() and clears with ResetDecoder().
//
// Text from the air is data: it reaches records only through the SUB
// substitutions, and log lines and traces only with control characters
// replaced.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

#include "bus/capabilities.h"
#include "bus/log_ostream.h"

// liquid-dsp's FFT plan, kept out of this header.
struct fftplan_s;

namespace tavrel {

class mil_std_188_141a_decoder {
public:
    // One completed call, response, sounding, AMD or AQC-ALE transaction.
    struct decoded_message {
        int call_type = 0;  // preamble of the caller's word: TIS 5, TWAS 3, FROM 4, INLINK 1
        int call_mode = 0;  // 1 ALE, 2 AQC-ALE
        std::vector<std::string> to_addresses;
        std::string from_address;
        std::string from_address_type;  // "TIS", "TWAS" or "INLINK"
        std::string message;            // AMD or DTM text
        std::string message_type;       // "UNKNOWN" or "DTM"
        int lqa_ber = 0, lqa_sinad = 0, lqa_mp = 0, lqa_ka1 = 0;
        bool lqa_report = false;
        int ber = 0;    // mean split-vote count of the transmission's words
        int sinad = 0;  // dB, 0 to 30
        bool ack_this = false, nak_this = false, got_ack = false, got_nak = false;
        bool reserved_flag = false, got_link = false, im_inlink = false;
        int transaction_code = 0;
        int inlink_resource = 0;
        bool link_terminate = false;
        int timeslot_width = 0;
        bool version_requested = false, version_response = false;
        uint8_t version_comps = 0, version_formats = 0;
        bool caps_requested = false, caps_response = false;
        capabilities caps;
        bool got_meetme_date = false;
        int meetme_date = 0;
        bool got_meetme_time = false;
        int meetme_time = 0;
        bool got_meetme_frequency = false;
        int meetme_frequency = 0;
        bool freq_select = false;
        int freq_designator = 0;  // Hz
        bool location_request = false;
        float location_lat = 0, location_lon = 0;  // degrees, negative south and west
        bool location_report = false, location_abn = false;
        bool respond_and_wait = false;
        int respond_and_wait_time = 0;
        int sound_samples = 0;
        double frequency = 0;  // Hz
        double timestamp = 0;  // seconds since the epoch
        bool dtm_null = false;
        int dtm_kd1 = 0, dtm_kd2 = 0;
    };

    // Result codes of work() and demod().
    enum {
        RESULT_NONE = 0,
        RESULT_MESSAGE = 1,
        RESULT_WORD = 2,
        RESULT_ACTIVITY = 4,
        RESULT_ABORT = -1
    };

    // Word buffer entry: bits 63-32 frequency in Hz, 31-24 split votes, 23-0 word.
    static constexpr uint64_t MISSING_WORD = 0xFFFFFFFF80000000ULL;

    mil_std_188_141a_decoder();
    ~mil_std_188_141a_decoder();
    mil_std_188_141a_decoder(const mil_std_188_141a_decoder&) = delete;
    mil_std_188_141a_decoder& operator=(const mil_std_188_141a_decoder&) = delete;

    // Runs the demodulator over count samples (each with the radio frequency
    // it was received on) and acts on its result: 1 records ready, -1 an ALE
    // transmission ended without a record, 2 a word (call detection), 4 ALE
    // tones (channel detection), 0 nothing.
    int work(const float* samples, const double* frequencies, int count);

    std::vector<decoded_message>& get_decoded_messages() { return decoded_messages_; }
    void ResetDecoder();
    int LastAddress(std::string& text);
    int LastWordType();
    double getDecodeFrequency() const { return frequency_; }
    double getDecodeTimestamp() const { return decode_timestamp_; }
    void set_chan_detect_threshold(float threshold) { chan_detect_threshold_ = threshold; }
    bool consume_log_line(std::string& line);
    void display_message_info();
    bool ShouldAck() const { return ack_this_ && !nak_this_; }
    bool char_validate38(char c) const;
    int string_validate38(const std::string& s) const;

    // Where decoder traces go (DEBUG lines of the log unless changed;
    // nullptr discards them).
    void set_trace_stream(std::ostream* out);

    // The four word-buffer operations every word decoder uses.
    bool rx_word_buffer_front(uint64_t& out) const;
    bool rx_word_buffer_back(uint64_t& out) const;
    bool rx_word_buffer_pop_front();
    bool rx_word_buffer_pop_back();

    // ---- Seams below the sample level ----------------------------------------
    // What the demodulator does with each word it emits: append it to the
    // word buffer (with its split-vote count and frequency), log it, and run
    // the per-word framing. Returns the framing's result (1 complete, -1
    // aborted) or the word result (2, or 0 once two sounding words are held).
    int accept_word(uint32_t word, int split_votes, double frequency);
    // Appends the missing-word marker, as the demodulator does for a lost word.
    void accept_missing_word();
    // What work() does with a demodulator result (assemblies included).
    int on_demod_result(int r);

    // ---- Word decoders (ALE addresses, orderwire, AMD; AQC-ALE) ----------------
    bool decode_ale_to_address();
    void fill_lost_address_words();
    void doubt_disagreeing_copies(size_t begin, size_t end);
    bool decode_ale_from_address();
    bool decode_ale_quick_id_address();
    bool decode_ale_lqa_word();
    bool decode_ale_freq_select_cmd();
    bool decode_ale_one_minute_location_cmd();
    bool decode_ale_sched_word();
    bool decode_ale_meetme_cmd();
    bool decode_ale_resp_and_wait_cmd();
    bool decode_ale_version_cmd();
    bool decode_ale_caps_cmd();
    bool decode_ale_amd_message();
    void compute_average_sinad();
    static void rtrim(std::string& s);
    void char_validate64_sub(char& c);
    static void char_validate94_sub(char& c);
    bool decode_aqc_to_address();
    bool decode_aqc_from_address();
    bool decode_aqc_dtm_message();
    static int encode_aqc_crc(const std::deque<uint64_t>& words, uint16_t& crc);

    // Demodulator parts with their own contracts.
    int demod(const float* samples, const double* frequencies, int count);
    unsigned int modem_de_interleave_and_fec(const int* votes, int& errors) const;

    // Read-only views for diagnostics and tests.
    const std::deque<uint64_t>& word_buffer() const { return rx_word_buffer_; }
    int sinad() const { return sinad_; }
    bool receiving() const { return receiving_; }
    int inlink_resource() const { return inlink_resource_; }
    // Sets the SINAD accumulators (what the demodulator adds per block).
    void add_sinad_ratio(double ratio) {
        sinad_ratio_sum_ += ratio;
        ++sinad_blocks_;
    }

    static constexpr int max_dtm_block = 351;  // words of one DTM block we accept

private:
    // ---- demodulator -----------------------------------------------------------
    static constexpr int N_DFT = 64;
    static constexpr int RING = 3136;
    static constexpr int HALF_WORD = 1568;
    static constexpr int ACT_N = 256;
    static constexpr int SINAD_N = 2048;

    // Tone powers kept, a power of two: the slot before a new transmission's
    // first word and EARLIER_SLOTS - 1 more.
    static constexpr int PRING = 16384;
    static constexpr int EARLIER_SLOTS = 3;
    // Alignments tried each side of the expected one: on a two-path channel
    // the energy peak moves with the paths' strengths, by up to their delay
    // (2 ms, 16 samples, on a "poor" channel) from one word to the next.
    static constexpr int TRACK_REACH = 24;
    static constexpr int ACQUIRE_REACH = 32;  // the same around the first word's strict alignment
    // A tracked word: at most this many of its 147 bits heard otherwise,
    // fewer split votes than this, each code half corrected against no more
    // than this many bits of the word's mean confidence, and its tones this
    // much above the others.
    static constexpr int MAX_TRACK_DISAGREE = 49;
    static constexpr int MAX_TRACK_SPLITS = 30;
    static constexpr double MAX_TRACK_CHASE_COST = 2.0;
    static constexpr double TRACK_TONE_RATIO = 3.0;
    // More split votes than MAX_TRACK_SPLITS, fewer than this, pass with
    // each half corrected against no more than MAX_TRACK_CLEAR_COST mean
    // bits and the tones TRACK_CLEAR_TONE_RATIO above the others.
    static constexpr int MAX_TRACK_SPLITS_CLEAR = 36;
    static constexpr double MAX_TRACK_CLEAR_COST = 1.6;
    static constexpr double TRACK_CLEAR_TONE_RATIO = 3.3;

    void clear_signal_state();
    // Evaluates the alignment ending at the current sample; returns true and
    // the (split votes << 24) | word candidate when it is acceptable.
    bool evaluate_candidate(uint32_t& candidate) const;
    void activity_detection();
    void follow_frequency();
    void retune(double offset_hz);
    void sinad_measurement();
    // The word slot of a tracked transmission: the best alignment near the
    // expected one, decoded from tone energies with Golay correction.
    void track_slot();
    uint64_t energy_peak(uint64_t centre, int reach) const;
    // Tone energy of the word slot that ends at sample `end`: the strongest
    // of the eight tones at each of its symbols `first` to `last` - 1.
    double slot_energy(uint64_t end, int first = 0, int last = 49) const;
    // Whether a symbol of the slot ending at `end` (from `first` on) holds
    // digital silence: tones more than 120 dB under `level` per slot.
    bool holds_digital_silence(uint64_t end, int first, double level) const;
    bool soft_word(uint64_t at, uint32_t& word, int& split_votes) const;
    void start_tracking(uint32_t word, int split_votes, bool same);
    void emit_tracked(uint32_t word, int split_votes);
    // Ends the transmission under way (assemblies run now) and remembers
    // what work() is to return.
    void end_transmission(int result);
    void note_result(int r);
    // Tone energy of the slot ending at `at` in the tones `word` sends (on),
    // and the mean of the other seven tones (others).
    void word_tones(uint64_t at, uint32_t word, double& on, double& others) const;
    // Whether the word in the slot ending at `at` was cut short: its audio
    // stopped inside it. `quiet` is the level (all eight tones, per symbol)
    // of the slot after it. A transmission cut inside its last word (END
    // CALL, a lost transmitter) leaves noise or silence in the word's final
    // symbols while the decoder still reads the word from its first ones. A
    // fade can weaken a tail as much: on a "poor" channel a multipath notch
    // takes the own tone of symbol after symbol for a tenth of a second, at
    // any SNR, and a whole message lost that way is data lost (a test of the
    // tail alone dropped 0.7 to 1.7 % of whole messages on fading at every
    // SNR). So a weak tail alone is no cut; the cut is taken as certain only
    // when
    //  - the tail is weak: the own tone strongest in fewer than TAIL_OWN of
    //    the last TAIL_SYMBOLS symbols (a whole word's tone wins about nine
    //    symbols in ten at -6 dB, nearly all from -3 dB up), and
    //  - some final stretch of at least CUT_MIN_SYMBOLS symbols (leaving
    //    CUT_SOUNDED_SYMBOLS or more before it) holds no tone: its own tones,
    //    summed, no stronger than CUT_OWN_TONE times the mean of the other
    //    seven (noise alone gives about 1; a whole word at -6 dB about 7),
    //    and nothing at all sounds there: its eight tones no louder than
    //    CUT_LEVEL times the quiet slot after the word (a notch leaves the
    //    other path's echo and the symbols it spares, above the noise), and
    //  - the symbols before the stretch sounded: their own tones at least
    //    CUT_SOUNDED times the others, their strongest tone at least
    //    CUT_OF_WORDS of the tracked words' mean (whole last words that a
    //    fade ended in the noise stood 20 to 30 dB under the words on
    //    "poor"; cut ones rarely more than 13 dB), and either the channel is
    //    steady (no tracked word above CUT_STEADY times their mean) or the
    //    own tones stood CUT_CLEAR times (13 dB) above the noise's mean
    //    tone: on a fading channel near the noise a word's end faded into it
    //    cannot be told from one cut.
    // A cut in the last CUT_MIN_SYMBOLS - 1 symbols (40 ms) goes unseen, and
    // one deeper in the word may too on a fading channel where the word
    // stood near the noise or well under the others: the message is then
    // kept (the sender, which knows it cut, marks it failed).
    bool word_cut_short(uint64_t at, uint32_t word, double quiet) const;
    static constexpr int TAIL_SYMBOLS = 12;
    static constexpr int TAIL_OWN = 8;
    static constexpr int CUT_MIN_SYMBOLS = 6;
    static constexpr double CUT_OWN_TONE = 2.0;
    static constexpr double CUT_LEVEL = 1.5;
    static constexpr double CUT_SOUNDED = 4.0;
    static constexpr double CUT_OF_WORDS = 0.05;
    static constexpr double CUT_CLEAR = 20;
    static constexpr double CUT_STEADY = 1.5;
    static constexpr int CUT_SOUNDED_SYMBOLS = 8;
    // Judges whether the last word accepted was cut short (word_cut_short),
    // against symbols `first` to `last` - 1 of the slot after it; called
    // when that slot holds no word and the transmission may have ended.
    void judge_last_word(int first, int last);
    // Mean power of all eight tones a symbol over symbols `first` to
    // `last` - 1 of the slot ending at `end`.
    double slot_level(uint64_t end, int first, int last) const;
    // Accepts a demodulated word whose slot ends at `at` (accept_word_at),
    // remembering it for judge_last_word.
    int accept_heard_word(uint32_t word, int split_votes, double frequency, uint64_t at,
                          bool& stop);
    // Adds the noise a received word's other tones carried to the estimate.
    void note_noise(uint64_t at, uint32_t word);
    // The tones stopped: the last word's final symbols `before` against the
    // start of the slot after it, `after` (mean strongest tone a symbol).
    bool step_heard(double before, double after) const;
    // The end of the transmission decided early in the slot after its last
    // word: the step heard and that slot's start as quiet as the noise.
    void judge_early_end();
    // The word buffer ends on a caller's address that is whole: its last
    // word closed with fill, or 15 characters.
    bool ends_on_whole_caller() const;
    // A word received in the slot ending at `at`: its level and noise.
    void count_word(uint64_t at, uint32_t word);
    // The slots before a new transmission's first word, read back from the
    // tone ring; then the first word.
    void read_earlier_words();
    // At least END_STEADY_SLOTS tracked words, none lost among them, all
    // well above `quiet` (a slot of noise) and about as strong as each other.
    bool steady_words(double quiet) const;
    // accept_word, telling the demodulator whether the framing stopped the block.
    int accept_word_at(uint32_t word, int split_votes, double frequency, bool& stop);
    enum { FRAME_GO_ON = 100, FRAME_STOP = 101 };
    int frame_word();

    double cos_[N_DFT], sin_[N_DFT];
    double hist_[N_DFT] = {}, hist_f_[N_DFT] = {};
    int hist_pos_ = 0;
    double acc_re_[8] = {}, acc_im_[8] = {}, power_[8] = {};
    uint8_t ring_tribit_[RING] = {};
    double ring_freq_[RING] = {};
    int ring_pos_ = 0;
    int vote_table_[8] = {0, 1, 1, 3, 1, 3, 3, 2};
    int max_vote_errors_ = 20;
    int word_phase_ = 0;
    uint32_t best_word_ = 0;
    int best_ber_ = 48;
    uint64_t best_at_ = 0;
    bool receiving_ = false;
    int m_sample_counter = 0;

    // Tracking: once a word is found, every next word is read at its time.
    std::vector<float> ring_power_;  // PRING x 8 tone powers, by sample number
    uint64_t n_ = 0;                 // samples demodulated
    uint64_t grid_ = 0;              // alignment of the last word slot
    int misses_ = 0;                 // slots in a row without a word
    double lost_slot_energy_ = 0;    // tone energy of the last slot without a word
    static constexpr int STEP_SYMBOLS = 12;
    // The tones stopped right after the transmission's last word (see
    // track_slot): without this, a caller whose last word is a whole one
    // may have lost a word after it.
    bool end_heard_ = true;
    bool keep_lost_tail_ = false;  // the transmission ended on a lost word
    // The last word accepted, where its slot ended and whether it came with
    // its audio (not so for words handed over by accept_word); whether it
    // was cut short (judge_last_word).
    uint64_t last_word_at_ = 0;
    uint32_t last_word_ = 0;
    bool last_word_audio_ = false;
    bool last_word_cut_ = false;
    // The end heard from the whole slot after the last word (see track_slot):
    // that slot no louder than END_EMPTY_SLOT times the quiet slot after it,
    // every word at least END_WORDS_OVER_QUIET times above it, their levels
    // over it within END_STEADY_WORDS of each other (no fading) over at
    // least END_STEADY_SLOTS tracked words and no slot lost among them, and
    // the last word's final symbols at least END_TAIL_OF_WORDS of the
    // words' mean level.
    static constexpr int END_STEADY_SLOTS = 3;
    static constexpr double END_EMPTY_SLOT = 1.2;
    static constexpr double END_WORDS_OVER_QUIET = 1.7;
    static constexpr double END_STEADY_WORDS = 1.8;
    static constexpr double END_TAIL_OF_WORDS = 0.7;
    double word_energy_min_ = 0, word_energy_max_ = 0;  // over the tracked words' slots
    bool slot_lost_inside_ = false;                     // a word slot lost before a tracked word
    double end_tail_ = 0;  // its final symbols against the words' mean level
    // The end judged EARLY_END_SYMBOLS into the slot after the last word
    // (from its third symbol), instead of two slots later: the step heard,
    // those symbols no louder than EARLY_END_QUIET times what noise alone
    // leaves there (the strongest of eight bins, about 2.72 times the mean
    // bin, from the words' other tones), the words steady and the last one
    // ending as strongly as they. Otherwise the slots are judged whole.
    static constexpr int EARLY_END_SYMBOLS = 16;
    static constexpr int EARLY_END_AT = 64 * (2 + EARLY_END_SYMBOLS) + 1;
    static constexpr double EARLY_END_QUIET = 1.3;
    static constexpr double NOISE_STRONGEST_OF_EIGHT = 2.718;
    double noise_sum_ = 0;  // mean power of a tone bin without the word's tone, summed over words
    int noise_words_ = 0;
    uint32_t first_word_ = 0;  // the acquired word, its timing still to refine
    int first_splits_ = 0;
    double first_frequency_ = 0;
    bool look_back_ = false;      // the first word waits for the slots before it
    uint64_t heard_until_ = 0;    // the ring's samples before this belong to what was heard before
    double word_energy_sum_ = 0;  // tone energy of the tracked words' slots
    int word_energy_slots_ = 0;
    bool refine_ = false;  // the first word's timing still to refine
    int finished_ = 0;     // result of transmissions ended in this block
    bool carry_ = false;   // a new transmission began after the one reported

    // Frequency following: the tone bins sit at their nominal frequencies
    // plus tune_hz_, estimated from the averaged activity spectrum.
    double tune_hz_ = 0;
    double rot_re_[8] = {}, rot_im_[8] = {};  // one step of each bin's rotation
    double out_re_[8] = {}, out_im_[8] = {};  // what the sample leaving the window carries
    float spectrum_avg_[ACT_N / 2] = {};

    struct cfloat {
        float re, im;
    };
    cfloat* act_in_ = nullptr;
    cfloat* act_out_ = nullptr;
    double act_freq_[ACT_N] = {};
    int act_pos_ = 0;
    float act_power_[ACT_N / 2] = {};
    fftplan_s* act_plan_ = nullptr;
    float chan_detect_threshold_ = 0.5f;
    double detect_frequency_ = 0;
    double centre_frequency_ = 0;

    cfloat* sinad_in_ = nullptr;
    cfloat* sinad_out_ = nullptr;
    int sinad_pos_ = 0;
    float sinad_power_[SINAD_N / 2] = {};
    fftplan_s* sinad_plan_ = nullptr;
    double sinad_ratio_sum_ = 0;
    int sinad_blocks_ = 0;

    uint32_t ber_sum_ = 0, ber_words_ = 0;
    uint64_t word_counter_ = 0;
    int sounding_words_ = 0;
    double last_frequency_ = 0;
    int demod_result_ = 0;

    // ---- frame and message state -------------------------------------------------
    void log(const std::string& text);      // "[FRQ f][MIL-STD-188-141B ALE]: " + text
    void log_aqc(const std::string& text);  // the same with "AQC"
    std::string frequency_field() const;    // "[FRQ f]", or "" when f is 0
    std::ostream& trace();
    void clear_after_ale_record();
    bool ale_assembly();
    void aqc_assembly();
    decoded_message make_record(bool ale) const;
    bool front_word(uint32_t& word, uint64_t& entry) const;
    // The three characters of a word as text for a log line: control
    // characters replaced so that nothing from the air can forge a line.
    static std::string shown_chars(uint32_t word);
    // Up to four continuation words of a caller's address (DATA, REP, ...)
    // added to text; lost words are skipped and counted, and set `lost`.
    void read_caller_continuation(std::string& text, bool& lost, const char* invalid_line,
                                  const char* end_trace);
    bool read_aqc_pair(bool to_pair, std::string& address, uint32_t& first, uint32_t& second);

    std::deque<uint64_t> rx_word_buffer_;
    std::deque<std::string> log_lines;
    std::vector<decoded_message> decoded_messages_;
    log_ostream trace_log_{"DEBUG", "mil_std_188_141a_decoder"};
    std::ostream* trace_;

    int call_type_ = 0;
    int call_mode = 0;
    std::vector<std::string> to_addresses_;
    bool called_words_ = false;  // TO words seen for the record being assembled
    std::string source_, source_type_, message_;
    std::string message_type_ = "UNKNOWN";
    double frequency_ = 0;
    double decode_timestamp_ = 0;
    int ber_ = 0, sinad_ = 0;
    int lqa_ber_ = 15, lqa_sinad_ = 15, lqa_mp_ = 15, lqa_ka1_ = 0;
    bool lqa_report_ = false;
    int timeslot_width_ = 0;
    bool ack_this_ = false, nak_this_ = false, got_ack_ = false, got_nak_ = false;
    bool got_link_ = false, got_link_terminate_ = false, im_inlink_ = false;
    int transaction_code_ = 0;
    int num_cmd_preambles_ = 0, num_to_preambles_ = 0;
    int inlink_resource_ = 8;
    int local_noise_ = 0;
    bool expect_crc_ = false, crc_received_ = false;
    unsigned int dtm_block_size_ = 0, dtm_words_left_ = 0;
    int dtm_word_count_ = 0;
    bool dtm_null_ = false;
    int dtm_kd1_ = 0, dtm_kd2_ = 0;
    std::deque<uint64_t> dtm_saved_words_;
    uint16_t dtm_saved_crc_ = 0;
    int sound_samples_ = 0;
    bool version_requested_ = false, version_response_ = false;
    uint8_t version_comps_ = 0, version_formats_ = 0;
    bool caps_requested_ = false, caps_response_ = false;
    capabilities caps_;
    bool got_meetme_date_ = false, got_meetme_time_ = false, got_meetme_frequency_ = false;
    int meetme_date_ = 0, meetme_time_ = 0, meetme_frequency_ = 0;
    bool freq_select_ = false;
    int freq_designator_ = 0;
    bool location_request_ = false, location_report_ = false, location_abn_ = false;
    float location_lat_ = 0, location_lon_ = 0;
    bool respond_and_wait_ = false;
    int respond_and_wait_time_ = 0;
};

}  // namespace tavrel

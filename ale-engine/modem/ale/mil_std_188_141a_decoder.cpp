// The ALE decoder frame: construction, work(), the per-word framing of
// AQC-ALE transactions and data text messages, the assembly of decoded
// messages and the operations the modem reads results with.
#include "mil_std_188_141a_decoder.h"

#include <liquid/liquid.h>

#include <chrono>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "ale_words.h"
#include "bus/log.h"

namespace tavrel {

namespace {

// A stream that swallows everything: traces switched off.
struct null_buffer : std::streambuf {
    // No put area is set up, so characters written one at a time arrive here. Returning the
    // character instead of EOF reports success, which keeps the stream from going into a failed
    // state.
    int overflow(int c) override { return c; }
};
// Both objects are built on first use. The buffer is declared before the stream that points to it,
// so it is also destroyed after it.
std::ostream& null_stream() {
    static null_buffer buf;
    static std::ostream out(&buf);
    return out;
}

double wall_clock_seconds() {
    using namespace std::chrono;
    // The division by a double keeps the fraction. A count of about 1.7e15 microseconds is still
    // below 2^53, so it converts to double exactly.
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1e6;
}

// The four characters run from 0x78 to 0x7B and differ only in their two low bits. A CRC command
// word can therefore carry 16 check bits: these two and the 14 of its other two characters, which
// frame_word logs as w & 0xFFFF.
bool is_crc_char(int c) { return c == 'x' || c == 'y' || c == 'z' || c == '{'; }

}  // namespace

mil_std_188_141a_decoder::mil_std_188_141a_decoder() : trace_(&trace_log_) {
    // One full turn in N_DFT steps with a negative angle, the sign of a forward DFT: entry 16 of
    // 64 is a quarter turn, cosine 0 and sine -1.
    for (int k = 0; k < N_DFT; ++k) {
        cos_[k] = std::cos(-2.0 * M_PI * k / N_DFT);
        sin_[k] = std::sin(-2.0 * M_PI * k / N_DFT);
    }
    // The trailing parentheses zero the buffers. They are owned by raw pointers, which is why the
    // class forbids copying and the destructor must free them.
    act_in_ = new cfloat[ACT_N]();
    act_out_ = new cfloat[ACT_N]();
    sinad_in_ = new cfloat[SINAD_N]();
    sinad_out_ = new cfloat[SINAD_N]();
    ring_power_.assign(PRING * 8, 0.0f);
    retune(0.0);
    // The casts below hand arrays of cfloat to liquid as its own complex type, which works only
    // while both are a plain pair of floats of the same size.
    static_assert(sizeof(cfloat) == sizeof(liquid_float_complex), "complex layout");
    // A liquid plan keeps the two buffer addresses it is created with, so the buffers must be
    // allocated before this point and must not be reallocated while the plan lives.
    sinad_plan_ =
        fft_create_plan(SINAD_N, reinterpret_cast<liquid_float_complex*>(sinad_in_),
                        reinterpret_cast<liquid_float_complex*>(sinad_out_), LIQUID_FFT_FORWARD, 0);
    act_plan_ =
        fft_create_plan(ACT_N, reinterpret_cast<liquid_float_complex*>(act_in_),
                        reinterpret_cast<liquid_float_complex*>(act_out_), LIQUID_FFT_FORWARD, 0);
}

mil_std_188_141a_decoder::~mil_std_188_141a_decoder() {
    // The plans go first because they still refer to the buffers deleted below.
    fft_destroy_plan(act_plan_);
    fft_destroy_plan(sinad_plan_);
    delete[] act_in_;
    delete[] act_out_;
    delete[] sinad_in_;
    delete[] sinad_out_;
}

// The pointer is kept but not owned: the stream must stay alive for as long as the decoder may
// write traces to it.
void mil_std_188_141a_decoder::set_trace_stream(std::ostream* out) { trace_ = out; }

std::ostream& mil_std_188_141a_decoder::trace() { return trace_ ? *trace_ : null_stream(); }

// The line carries whatever frequency_ holds at this moment, so callers set it before logging.
// Lines queue up in order until consume_log_line takes them or ResetDecoder drops them.
void mil_std_188_141a_decoder::log(const std::string& text) {
    log_lines.push_back(frequency_field() + "[MIL-STD-188-141B ALE]: " + strip_control(text));
}

void mil_std_188_141a_decoder::log_aqc(const std::string& text) {
    log_lines.push_back(frequency_field() + "[MIL-STD-188-141B AQC]: " + strip_control(text));
}

std::string mil_std_188_141a_decoder::frequency_field() const {
    // 0 is no radio frequency at all: the field is left out rather than
    // show a frequency nobody tuned.
    if (!(frequency_ > 0)) return "";
    std::ostringstream s;
    // Fixed notation without decimals prints 7102000 as [FRQ 7102000]; the default format would
    // give 7.102e+06.
    s << "[FRQ " << std::fixed << std::setprecision(0) << frequency_ << "]";
    return s.str();
}

std::string mil_std_188_141a_decoder::shown_chars(uint32_t word) {
    std::ostringstream s;
    s << std::setw(2) << std::setfill('0') << static_cast<char>(ale_word_c1(word))
      << static_cast<char>(ale_word_c2(word)) << static_cast<char>(ale_word_c3(word));
    return strip_control(s.str());
}

// The qualification is needed: inside the class the plain name finds this member first, and the
// call would recurse without end.
bool mil_std_188_141a_decoder::char_validate38(char c) const { return tavrel::char_validate38(c); }

int mil_std_188_141a_decoder::string_validate38(const std::string& s) const {
    return tavrel::string_validate38(s);
}

// ---- word buffer ----------------------------------------------------------------

bool mil_std_188_141a_decoder::rx_word_buffer_front(uint64_t& out) const {
    // The four buffer operations check for an empty deque first, because front, back and pop on
    // one are undefined. They report it with false, and the readers then leave `out` untouched.
    if (rx_word_buffer_.empty()) return false;
    out = rx_word_buffer_.front();
    return true;
}

bool mil_std_188_141a_decoder::rx_word_buffer_back(uint64_t& out) const {
    if (rx_word_buffer_.empty()) return false;
    out = rx_word_buffer_.back();
    return true;
}

bool mil_std_188_141a_decoder::rx_word_buffer_pop_front() {
    if (rx_word_buffer_.empty()) return false;
    rx_word_buffer_.pop_front();
    return true;
}

bool mil_std_188_141a_decoder::rx_word_buffer_pop_back() {
    if (rx_word_buffer_.empty()) return false;
    rx_word_buffer_.pop_back();
    return true;
}

// Gives the newest-to-be-read word twice: the whole entry and its low 24 bits. A lost word's
// marker has zeros in those 24 bits, so only comparing `entry` with MISSING_WORD tells it from a
// received word of value 0.
bool mil_std_188_141a_decoder::front_word(uint32_t& word, uint64_t& entry) const {
    if (!rx_word_buffer_front(entry)) return false;
    word = static_cast<uint32_t>(entry & 0xFFFFFF);
    return true;
}

// ---- emitted words and the per-word framing ---------------------------------------

void mil_std_188_141a_decoder::accept_missing_word() { rx_word_buffer_.push_back(MISSING_WORD); }

int mil_std_188_141a_decoder::accept_word(uint32_t word, int split_votes, double frequency) {
    // A word handed in this way has no audio slot behind it, so the marks left by an earlier heard
    // word are cleared; otherwise ale_assembly could take this word for one cut short.
    last_word_cut_ = false;
    last_word_audio_ = false;
    bool stop = false;
    return accept_word_at(word, split_votes, frequency, stop);
}

// Stores the word first, then logs and counts it, and runs frame_word last, since the framing
// reads the word back from the buffer. `stop` is set when the framing dropped a transaction; the
// return value is then still the ordinary word result.
int mil_std_188_141a_decoder::accept_word_at(uint32_t word, int split_votes, double frequency,
                                             bool& stop) {
    word &= 0xFFFFFF;
    // Five split votes on word 0x123456 give 0x05123456. Only the low eight bits of the count fit
    // here, while ber_sum_ below adds the full count.
    const uint32_t with_ber = (static_cast<uint32_t>(split_votes & 0xFF) << 24) | word;
    // The frequency in whole hertz in the high half. A value in millihertz
    // (above 2^32) is brought to hertz; what still does not fit, and what is
    // not a frequency at all, is stored as 0 ("no radio").
    double fw = frequency;
    // Written as a negated comparison so that NaN, which fails every comparison, becomes 0 along
    // with negative values.
    if (!(fw >= 0)) fw = 0;
    // For example 7102000000 mHz is above 2^32 and becomes 7102000 Hz.
    if (fw > 4294967296.0) fw = fw / 1000;
    // A value such as 5e12 is still 5e9 after the division. It has to be zeroed before the cast
    // below, because converting a double that does not fit into uint32_t is undefined.
    if (fw > 4294967295.0) fw = 0;
    rx_word_buffer_.push_back((static_cast<uint64_t>(static_cast<uint32_t>(fw)) << 32) | with_ber);
    // The word's lines, and what its framing logs, show the frequency it
    // was heard on: the first words of a transmission would otherwise show
    // the last transmission's, or none after a reset.
    frequency_ = static_cast<double>(static_cast<uint32_t>(fw));

    // Only the display is capped: 30 shows as 30, and anything above shows as 31.
    const int shown_ber = split_votes > 30 ? 31 : split_votes;
    {
        std::ostringstream s;
        s << std::hex << std::setw(8) << std::setfill('0') << with_ber << " BER: " << std::dec
          << shown_ber;
        log(s.str());
    }
    word_counter_ += 1;
    // The mean reported as a record's BER is ber_sum_ / ber_words_ in whole numbers: words with 3,
    // 5 and 10 split votes give 18 / 3 = 6. Lost words go through accept_missing_word and are not
    // counted.
    ber_words_ += 1;
    ber_sum_ += static_cast<uint32_t>(split_votes);

    char chars[3] = {static_cast<char>(ale_word_c1(word)), static_cast<char>(ale_word_c2(word)),
                     static_cast<char>(ale_word_c3(word))};
    int bad = 0;
    // The loop changes a copy made for the log line; the buffer keeps the word as it was received,
    // because the word decoders need its real characters.
    for (char& c : chars)
        if (!char_validate38(c)) {
            c = ' ';
            ++bad;
        }
    // The first character is read again from the word, since its copy may already be a blank. If
    // it is invalid in the only word held, `bad` is forced to 3 and the named line below is left
    // out.
    if (!char_validate38(static_cast<char>(ale_word_c1(word))) && rx_word_buffer_.size() == 1)
        bad = 3;
    const int t = ale_word_preamble(word);
    if (bad < 3) {
        std::ostringstream s;
        s << ale_word_names[t] << "[" << chars[0] << chars[1] << chars[2] << "] BER: " << shown_ber;
        log(s.str());
    }
    // Counted down before frame_word runs, so the DTM command that sets the count is not itself
    // taken as one of the block's words. A block size of 5 reaches 0 with the fifth word after the
    // command.
    if (dtm_words_left_ > 0) dtm_words_left_ -= 1;
    if (t == ALE_TWAS || t == ALE_TIS) {
        sounding_words_ = 0;
        // Counted afresh over the buffer instead of incremented, because the framing may have
        // emptied the buffer since the last sounding word.
        for (uint64_t e : rx_word_buffer_) {
            int p = ale_word_preamble(static_cast<uint32_t>(e & 0xFFFFFF));
            if (p == ALE_TWAS || p == ALE_TIS) ++sounding_words_;
        }
    }
    // Activity is reported only while fewer than two sounding words are held.
    demod_result_ = sounding_words_ < 2 ? RESULT_WORD : RESULT_NONE;

    const int f = frame_word();
    // Only a finished or aborted transaction replaces the word result. The internal codes 100 and
    // 101 lie outside the public result codes and do not leave this function.
    if (f == RESULT_MESSAGE || f == RESULT_ABORT) return f;
    stop = (f == FRAME_STOP);
    return demod_result_;
}

// Runs after each accepted word and has two phases. At first it tries to assemble the addresses
// and waits until source_ is filled; the call type and transaction code then decide whether the
// transaction is complete. If more words must follow, expect_crc_ is set, and later calls go
// straight to the first branch, which watches for command words.
int mil_std_188_141a_decoder::frame_word() {
    if (expect_crc_) {
        if (transaction_code_ == 1) {
            uint64_t e = 0;
            // Only the newest word is examined. The ones before it stay in the buffer, where
            // decode_aqc_dtm_message finds the text once the CRC has come.
            if (!rx_word_buffer_back(e)) return FRAME_GO_ON;
            const uint32_t w = static_cast<uint32_t>(e & 0xFFFFFF);
            if (e == MISSING_WORD || ale_word_preamble(w) != ALE_CMD) return FRAME_GO_ON;
            const int c1 = ale_word_c1(w);
            // While more than one command is still expected, this one is not the CRC. With a count
            // of 2, the DTM command lowers it to 1, and the next command is then tested as the
            // terminating CRC.
            if (num_cmd_preambles_ > 1) {
                if (c1 == AQC_CMD_DTM) {
                    // The low ten bits can announce up to 1023 words, more than max_dtm_block
                    // allows.
                    dtm_block_size_ = w & 0x3FF;
                    if (dtm_block_size_ > static_cast<unsigned>(max_dtm_block)) {
                        TAVREL_LOGS(WARNING)
                            << "invalid DTM block size: " << dtm_block_size_ << "\n";
                        // An oversized block drops the whole transaction, including the words held
                        // so far. With expect_crc_ cleared, the next word is read as the possible
                        // start of a new address.
                        dtm_block_size_ = dtm_word_count_ = 0;
                        dtm_words_left_ = 0;
                        rx_word_buffer_.clear();
                        expect_crc_ = false;
                        return FRAME_STOP;
                    }
                    if (dtm_block_size_ == 0) {
                        TAVREL_LOG(DEBUG, "Received DTM NULL");
                        dtm_null_ = true;
                    }
                    trace() << "GOT DTM Command word, block size: " << dtm_block_size_ << "\n";
                    dtm_words_left_ = dtm_block_size_;
                    message_type_ = "DTM";
                    log("DTM block size: " + std::to_string(dtm_block_size_));
                }
                num_cmd_preambles_ -= 1;
            } else if (is_crc_char(c1)) {
                trace() << "got the terminating CRC...\n";
                std::ostringstream s;
                s << "AQC CRC FCS 0x" << std::hex << (w & 0xFFFF);
                log(s.str());
                crc_received_ = true;
                // The type is tested first, so the block decoder runs only after a DTM command has
                // been seen. A true result can still carry nak_this_, which marks text whose check
                // failed.
                if (message_type_ == "DTM" && decode_aqc_dtm_message()) {
                    log("DTM " + message_ + (nak_this_ ? " (FCS ERR)" : " (FCS OK)"));
                    rx_word_buffer_.clear();
                    expect_crc_ = false;
                    return RESULT_MESSAGE;
                }
                // A block that could not be decoded also ends as RESULT_MESSAGE: the transaction
                // is over, and aqc_assembly still makes a record of it for the owner.
                log("DTM " + message_ + " (FCS ERROR)");
                expect_crc_ = false;
                rx_word_buffer_.clear();
                return RESULT_MESSAGE;
            }
            return FRAME_GO_ON;
        }
        if (transaction_code_ == 6) {
            trace() << "AQC control messages not supported yet\n";
        } else {
            log("unknown transation code, aborting decode");
        }
        rx_word_buffer_.clear();
        expect_crc_ = false;
        return FRAME_STOP;
    }

    // Both are tried after every word and their results ignored; a filled source_ is the sign that
    // the caller's address is complete.
    decode_aqc_to_address();
    decode_aqc_from_address();
    if (source_.empty()) return FRAME_GO_ON;
    switch (call_type_) {
        case ALE_TIS:
            trace() << "call_type_ is TIS\n";
            // Only an AQC-ALE call is finished by its address. In any other mode the words stay in
            // the buffer, to be read by ale_assembly when the transmission ends.
            if (call_mode == 2) {
                trace() << "call_mode is AQC\n";
                rx_word_buffer_.clear();
                return RESULT_MESSAGE;
            }
            break;
        case ALE_TWAS:
            if (call_mode == 2) {
                rx_word_buffer_.clear();
                return RESULT_MESSAGE;
            }
            break;
        case AQC_INLINK:
            trace() << "Receiving message with transaction code: 0x" << transaction_code_ << "\n";
            // Codes 2, 3 and 4 say everything with the code itself and complete at once. Codes 1
            // and 6 are followed by more words, so they only set expect_crc_ and the function goes
            // on. Code 5 and unknown codes end in RESULT_ABORT.
            switch (transaction_code_) {
                case 1:
                    trace() << "transaction code is MS141A, expecting to terminate with CRC\n";
                    expect_crc_ = true;
                    break;
                case 2:
                    got_ack_ = true;
                    rx_word_buffer_.clear();
                    return RESULT_MESSAGE;
                case 3:
                    got_nak_ = true;
                    rx_word_buffer_.clear();
                    return RESULT_MESSAGE;
                case 4:
                    trace() << "Got Directed Link Termintion.\n";
                    got_link_terminate_ = true;
                    rx_word_buffer_.clear();
                    return RESULT_MESSAGE;
                case 5:
                    trace() << "operator ack/nak not implemented\n";
                    rx_word_buffer_.clear();
                    return RESULT_ABORT;
                case 6:
                    expect_crc_ = true;
                    break;
                default:
                    log("unknown transationcode, aborting decode");
                    rx_word_buffer_.clear();
                    return RESULT_ABORT;
            }
            break;
        default:
            break;
    }
    return FRAME_GO_ON;
}

// ---- work and the assemblies ----------------------------------------------------

int mil_std_188_141a_decoder::work(const float* samples, const double* frequencies, int count) {
    // A transmission that ends inside the block is assembled at once and the
    // rest of the block is still demodulated: it may hold the next one.
    finished_ = RESULT_NONE;
    carry_ = false;
    const int r = demod(samples, frequencies, count);
    // A transmission that ended inside the block has already been through its assembly, so the
    // result of the remaining samples must not be acted on again here.
    if (finished_ != RESULT_NONE) return finished_;
    return on_demod_result(r);
}

// A negative result means the transmission ended, which is when plain ALE words are assembled;
// RESULT_MESSAGE means the framing completed an AQC-ALE transaction. The other results only tell
// the owner that something was heard.
int mil_std_188_141a_decoder::on_demod_result(int r) {
    if (r < 0) {
        if (call_mode == 2) {
            // An AQC-ALE transaction that timed out leaves nothing to report.
            rx_word_buffer_.clear();
            // This also discards records and log lines that have not been read yet.
            ResetDecoder();
            return RESULT_NONE;
        }
        const bool ok = ale_assembly();
        rx_word_buffer_.clear();
        if (!ok) return RESULT_NONE;
        // Separates an end with something to read from one without: words were heard, but no
        // record came out of them.
        return decoded_messages_.empty() ? RESULT_ABORT : RESULT_MESSAGE;
    }
    if (r == RESULT_MESSAGE) {
        aqc_assembly();
        return RESULT_MESSAGE;
    }
    if (r == RESULT_WORD || r == RESULT_ACTIVITY) {
        // Replaces the frequency the last word was stored with by the one of the detection. If
        // that is 0 there is no channel to report, and the result becomes RESULT_NONE.
        frequency_ = detect_frequency_;
        decode_timestamp_ = 0;
        return frequency_ != 0 ? r : RESULT_NONE;
    }
    return RESULT_NONE;
}

// Takes the buffer apart from the front, and one transmission can yield several records. Each pass
// reads called addresses, then commands and text, then the caller's address; a record is made once
// a caller is known. What has been read stays in the members from pass to pass until
// clear_after_ale_record.
bool mil_std_188_141a_decoder::ale_assembly() {
    compute_average_sinad();
    ber_ = ber_words_ > 0 ? static_cast<int>(ber_sum_ / ber_words_) : 0;
    fill_lost_address_words();
    called_words_ = false;
    while (!rx_word_buffer_.empty()) {
        // The size at the start of the pass shows further down whether any decoder consumed a
        // word.
        const size_t n = rx_word_buffer_.size();
        while (decode_ale_to_address()) {
        }
        for (;;) {
            // Commands may come in any order, so the rounds repeat until one finds nothing. The |=
            // matters: with || the decoders after the first success would be skipped for that
            // round.
            bool any = false;
            any |= decode_ale_quick_id_address();
            any |= decode_ale_lqa_word();
            any |= decode_ale_freq_select_cmd();
            any |= decode_ale_one_minute_location_cmd();
            any |= decode_ale_sched_word();
            any |= decode_ale_version_cmd();
            any |= decode_ale_caps_cmd();
            any |= decode_ale_amd_message();
            if (!any) break;
        }
        // The caller named so far by a FROM word (an AMD call's quick
        // identification), before the closing TIS or TWAS is read.
        const std::string quick_id = call_type_ == ALE_FROM ? source_ : std::string();
        const bool closed = decode_ale_from_address();
        // The transmission's last word closed the frame: its audio must not
        // have stopped inside it.
        const bool cut_at_the_end = rx_word_buffer_.empty() && last_word_cut_;
        if (!message_.empty() && !source_.empty() &&
            (!closed || cut_at_the_end || (!quick_id.empty() && source_ != quick_id))) {
            // A message is whole only with its frame's end: the caller's own
            // address (the one its FROM word gave) after the text, its last
            // word not cut short. Without it the transmission was cut, and
            // the text may be too: it is neither reported nor answered, so
            // that the sender, which sees its message fail, and this station
            // agree.
            log("message from " + (quick_id.empty() ? source_ : quick_id) +
                " cut before its end: not reported");
            clear_after_ale_record();
            continue;
        }
        // No decoder recognised the front word. Dropping it guarantees that the loop ends: with 7
        // words before and after the pass, the next one starts with 6.
        if (rx_word_buffer_.size() == n) {
            if (!rx_word_buffer_pop_front()) return false;
            continue;
        }
        // Words were consumed but no caller is known yet; the parts read so far are kept and the
        // next pass adds to them.
        if (source_.empty()) continue;
        if (called_words_ && to_addresses_.empty()) {
            // A call whose called address could not be assembled: as a
            // record it would pass for a sounding (or, on a link, for the
            // partner's leaving), so it is not reported at all.
            log("call from " + source_ + " without a called address: not reported");
            clear_after_ale_record();
            continue;
        }
        if (call_type_ == ALE_TWAS) {
            bool repeated = false;
            // The comparison covers the records held since they were last cleared, not just those
            // of this pass.
            for (const auto& m : decoded_messages_)
                if (m.call_type == ALE_TWAS && m.from_address == source_) repeated = true;
            if (repeated) continue;  // one record per sounding station
        }
        // The record copies the members, so it must be made before they are cleared for the next
        // one.
        decoded_messages_.push_back(make_record(true));
        clear_after_ale_record();
    }
    return true;
}

// Unlike ale_assembly, this makes exactly one record and leaves the message fields set; they are
// cleared by ResetDecoder.
void mil_std_188_141a_decoder::aqc_assembly() {
    compute_average_sinad();
    ber_ = ber_words_ > 0 ? static_cast<int>(ber_sum_ / ber_words_) : 0;
    // Must come before the resets below, because it prints the preamble counts and the block size.
    display_message_info();
    num_cmd_preambles_ = 0;
    num_to_preambles_ = 0;
    rx_word_buffer_.clear();
    if (ShouldAck()) {
        // The message will be acknowledged: a block saved for repair is done with.
        dtm_saved_words_.clear();
        dtm_saved_crc_ = 0;
    }
    dtm_block_size_ = 0;
    dtm_word_count_ = 0;
    expect_crc_ = false;
    crc_received_ = false;
    decoded_messages_.push_back(make_record(false));
}

// Copies the current state into a record. Fields that only one of the two modes fills are copied
// for that mode alone; in the other they keep the defaults of decoded_message.
mil_std_188_141a_decoder::decoded_message mil_std_188_141a_decoder::make_record(bool ale) const {
    decoded_message m;
    m.call_type = call_type_;
    m.call_mode = call_mode;
    m.to_addresses = to_addresses_;
    m.from_address = source_;
    m.from_address_type = source_type_;
    m.message = message_;
    m.message_type = message_type_;
    m.lqa_ber = lqa_ber_;
    m.lqa_sinad = lqa_sinad_;
    m.lqa_mp = lqa_mp_;
    m.lqa_ka1 = lqa_ka1_;
    m.lqa_report = lqa_report_;
    m.ber = ber_;
    m.sinad = sinad_;
    m.ack_this = ack_this_;
    m.nak_this = nak_this_;
    m.got_ack = got_ack_;
    m.got_nak = got_nak_;
    m.reserved_flag = false;
    m.got_link = got_link_;
    m.im_inlink = im_inlink_;
    m.transaction_code = transaction_code_;
    m.inlink_resource = inlink_resource_;
    m.link_terminate = got_link_terminate_;
    m.timeslot_width = timeslot_width_;
    m.sound_samples = sound_samples_;
    m.frequency = frequency_;
    // This is the time of assembly, after the transmission was received, not the time of its first
    // word.
    m.timestamp = wall_clock_seconds();
    m.dtm_null = dtm_null_;
    if (ale) {
        m.version_requested = version_requested_;
        m.version_response = version_response_;
        m.version_comps = version_comps_;
        m.version_formats = version_formats_;
        m.caps_requested = caps_requested_;
        m.caps_response = caps_response_;
        m.caps = caps_;
        m.got_meetme_date = got_meetme_date_;
        m.meetme_date = meetme_date_;
        m.got_meetme_time = got_meetme_time_;
        m.meetme_time = meetme_time_;
        m.got_meetme_frequency = got_meetme_frequency_;
        m.meetme_frequency = meetme_frequency_;
        m.freq_select = freq_select_;
        m.freq_designator = freq_designator_;
        m.location_request = location_request_;
        m.location_lat = location_lat_;
        m.location_lon = location_lon_;
        m.location_report = location_report_;
        m.location_abn = location_abn_;
        m.respond_and_wait = respond_and_wait_;
        m.respond_and_wait_time = respond_and_wait_time_;
    } else {
        m.dtm_kd1 = dtm_kd1_;
        m.dtm_kd2 = dtm_kd2_;
    }
    return m;
}

// Clears what belongs to one record only. The frequency, call mode, BER and SINAD stay, because
// further records of the same transmission share them.
void mil_std_188_141a_decoder::clear_after_ale_record() {
    to_addresses_.clear();
    called_words_ = false;
    source_.clear();
    source_type_.clear();
    message_.clear();
    message_type_ = "UNKNOWN";
    // The three LQA values go back to 15, their initial value in this class, not to 0.
    lqa_ber_ = lqa_sinad_ = lqa_mp_ = 15;
    lqa_ka1_ = 0;
    lqa_report_ = false;
    timeslot_width_ = 0;
    ack_this_ = nak_this_ = got_ack_ = got_nak_ = false;
    got_link_ = got_link_terminate_ = im_inlink_ = false;
    transaction_code_ = 0;
    num_cmd_preambles_ = num_to_preambles_ = 0;
    inlink_resource_ = 0;
    expect_crc_ = false;
    dtm_block_size_ = dtm_words_left_ = 0;
    dtm_word_count_ = 0;
    sounding_words_ = sound_samples_ = 0;
    version_requested_ = version_response_ = false;
    version_comps_ = version_formats_ = 0;
    caps_requested_ = caps_response_ = false;
    got_meetme_date_ = got_meetme_time_ = got_meetme_frequency_ = false;
    meetme_date_ = meetme_time_ = meetme_frequency_ = 0;
    freq_select_ = false;
    freq_designator_ = 0;
    location_request_ = location_report_ = location_abn_ = false;
    location_lat_ = location_lon_ = 0;
    respond_and_wait_ = false;
    respond_and_wait_time_ = 0;
}

// To be called once the owner has read the results: the vector returned by get_decoded_messages is
// emptied here, as are the pending log lines. The word buffer is left alone.
void mil_std_188_141a_decoder::ResetDecoder() {
    clear_after_ale_record();
    call_mode = 0;
    frequency_ = 0;
    decode_timestamp_ = 0;
    ber_ = sinad_ = 0;
    dtm_null_ = false;
    dtm_kd1_ = dtm_kd2_ = 0;
    log_lines.clear();
    decoded_messages_.clear();
    // The sample counter, receiving flag and BER sums already belong to the new transmission when
    // carry_ is set; clearing them would lose its progress. The flag spares them once only, as it
    // is dropped below.
    if (!carry_) {
        m_sample_counter = 0;
        receiving_ = false;
        ber_sum_ = ber_words_ = 0;
    }
    // A transmission that began in the block that ended the reported one
    // goes on.
    carry_ = false;
}

// ---- readers --------------------------------------------------------------------

int mil_std_188_141a_decoder::LastAddress(std::string& text) {
    // Returns -1 and leaves `text` as it was when no word is held; otherwise 0, with the newest
    // word's three characters. The word stays in the buffer.
    if (rx_word_buffer_.empty()) return -1;
    uint64_t e = 0;
    if (!rx_word_buffer_back(e)) {
        TAVREL_LOGS(WARNING) << " unexpected empty buffer!!\n";
        return -1;
    }
    const uint32_t w = static_cast<uint32_t>(e & 0xFFFFFF);
    text.clear();
    for (int c : {ale_word_c1(w), ale_word_c2(w), ale_word_c3(w)})
        // Air text is data: a control character (a lost word reads as NULs)
        // is handed on as SUB, like every other path of received text.
        text += (c < 0x20 || c == 0x7F) ? ALE_SUB : static_cast<char>(c);
    return 0;
}

int mil_std_188_141a_decoder::LastWordType() {
    if (rx_word_buffer_.empty()) return -1;
    uint64_t e = 0;
    if (!rx_word_buffer_back(e)) {
        TAVREL_LOGS(WARNING) << " unexpected empty buffer!!\n";
        return -1;
    }
    // A lost word's marker has zeros in its word bits and so reads as preamble 0, not as an error.
    return ale_word_preamble(static_cast<uint32_t>(e & 0xFFFFFF));
}

bool mil_std_188_141a_decoder::consume_log_line(std::string& line) {
    if (log_lines.empty()) return false;
    // Lines come out oldest first. The text is moved, so the emptied front entry must be popped
    // right after.
    line = std::move(log_lines.front());
    log_lines.pop_front();
    return true;
}

void mil_std_188_141a_decoder::display_message_info() {
    // Fetched once, so that the whole dump goes to one stream; with traces switched off that is
    // the null stream.
    std::ostream& o = trace();
    for (const auto& a : to_addresses_) o << "TARGET: " << a << "\n";
    o << "source: " << source_ << "\n"
      << "source type: " << source_type_ << "\n"
      << "message type: " << message_type_ << "\n"
      << "message: " << strip_control(message_) << "\n"
      << "transaction code: " << transaction_code_ << "\n"
      << "inlink resource: " << inlink_resource_ << "\n"
      << "ack this: " << ack_this_ << "nak this: " << nak_this_
      << "num_cmd_preambles_: " << num_cmd_preambles_ << "\n"
      << "num_to_preambles_: " << num_to_preambles_ << "\n"
      << "dtm_block_size_: " << dtm_block_size_ << "\n"
      << "got ack: " << got_ack_ << "\n"
      << "got nak: " << got_nak_ << "\n"
      << "im inlink: " << im_inlink_ << "\n"
      << "got link: " << got_link_ << "\n"
      << "got link terminate: " << got_link_terminate_ << "\n"
      << "ber: " << ber_ << "\n";
}

}  // namespace tavrel

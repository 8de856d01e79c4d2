// AQC-ALE word decoders: the packed two-word addresses (TO, INLINK, TIS or
// TWAS, each followed by a PART2 word) and the data text message blocks with
// their CRC and the second-pass repair from a retransmitted block. Unlike
// the ALE decoders they run while the transmission is being received: the
// per-word framing calls them after every word.
#include <iomanip>
#include <sstream>

#include "ale_words.h"
#include "bus/log.h"
#include "mil_std_188_141a_decoder.h"

namespace tavrel {

namespace {

constexpr unsigned aqc_first_min = 1641;   // "000"
constexpr unsigned aqc_first_max = 62358;  // "ZZZ"

uint32_t word_of(uint64_t e) { return static_cast<uint32_t>(e & 0xFFFFFF); }

// The address of a pair: the first word's characters, then the PART2 word's
// characters, with "@" fill dropped as for ALE addresses.
std::string pair_address(const std::string& first, const std::string& second) {
    std::string a(1, first[0]);
    for (int i = 1; i < 3; ++i)
        if (first[0] == ALE_FILL_ADDRESS || first[i] != ALE_FILL_ADDRESS) a += first[i];
    for (char c : second)
        if (c != ALE_FILL_ADDRESS) a += c;
    return a;
}

}  // namespace

// One walk over the buffer for an address pair whose first word is one of
// the wanted types. On success the words up to and including the first word
// are gone, the PART2 word is in front, and the address and both words are
// returned.
bool mil_std_188_141a_decoder::read_aqc_pair(bool to_pair, std::string& address, uint32_t& first,
                                             uint32_t& second) {
    if (rx_word_buffer_.size() < 2) return false;
    size_t i = 0;
    while (i < rx_word_buffer_.size()) {
        const uint64_t e = rx_word_buffer_[i];
        const uint32_t w = word_of(e);
        const int t = ale_word_preamble(w);
        const bool wanted =
            e != MISSING_WORD &&
            (to_pair ? t == ALE_TO : (t == AQC_INLINK || t == ALE_TIS || t == ALE_TWAS));
        if (!wanted) {
            ++i;
            continue;
        }
        if (!to_pair) call_type_ = t;
        // An ALE address word: bits 20 and 19 always differ there.
        if (((w >> 20) & 1) != ((w >> 19) & 1)) return false;
        const unsigned v = (w >> 4) & 0xFFFF;
        if (v < aqc_first_min || v > aqc_first_max) {
            trace() << "illegal address for AQC\n";
            log_aqc("ILLEGAL ADDRESS: " + std::to_string(v));
            ++i;
            continue;
        }
        const std::string c1 = aqc_unpack3(v);
        if (to_pair) log_aqc("TO [" + c1 + "]");
        if (i + 1 >= rx_word_buffer_.size()) {
            trace() << " empty buffer\n";
            return false;
        }
        const uint64_t e2 = rx_word_buffer_[i + 1];
        const uint32_t w2 = word_of(e2);
        rx_word_buffer_.erase(rx_word_buffer_.begin(), rx_word_buffer_.begin() + i + 1);
        if (e2 == MISSING_WORD || ale_word_preamble(w2) != AQC_PART2) {
            log_aqc("INVALID PREAMBLE FOR PART2 OF ADDRESS");
            i = 1;  // go on after the word that stood in its place
            continue;
        }
        const std::string c2 = aqc_unpack3((w2 >> 4) & 0xFFFF);
        log_aqc("PART2 [" + c2 + "]");
        address = pair_address(c1, c2);
        if (string_validate38(address) != 0) {
            log_aqc("INVALID CHARACTERS IN ADDRESS");
            i = 1;
            continue;
        }
        first = w;
        second = w2;
        return true;
    }
    return false;
}

bool mil_std_188_141a_decoder::decode_aqc_to_address() {
    std::string address;
    uint32_t w1 = 0, w2 = 0;
    if (!read_aqc_pair(true, address, w1, w2)) return false;
    if (to_addresses_.empty() || to_addresses_.back() != address) to_addresses_.push_back(address);
    call_mode = 2;
    num_to_preambles_ = static_cast<int>(w1 & 0xF);
    inlink_resource_ = static_cast<int>(w2 & 0xF);
    rx_word_buffer_pop_front();
    return true;
}

bool mil_std_188_141a_decoder::decode_aqc_from_address() {
    std::string address;
    uint32_t w1 = 0, w2 = 0;
    if (!read_aqc_pair(false, address, w1, w2)) return false;
    source_ = address;
    call_mode = 2;
    const int f1 = static_cast<int>(w1 & 0xF), f2 = static_cast<int>(w2 & 0xF);
    switch (ale_word_preamble(w1)) {
        case AQC_INLINK:
            ack_this_ = (f1 >> 3) & 1;
            num_cmd_preambles_ = f1 & 7;
            im_inlink_ = (f2 >> 3) & 1;
            transaction_code_ = f2 & 7;
            source_type_ = "INLINK";
            log_aqc(std::string("ACK THIS ") + (ack_this_ ? "1" : "0"));
            log_aqc(std::string("I'M INLINK ") + (im_inlink_ ? "1" : "0"));
            log_aqc("TRANSCODE " + std::to_string(transaction_code_));
            break;
        case ALE_TIS:
            local_noise_ = f2;
            source_type_ = "TIS";
            log_aqc("LOCAL NOISE REPORT " + std::to_string(local_noise_) + " remaining " +
                    std::to_string(f1));
            break;
        default:  // TWAS
            local_noise_ = f2;
            source_type_ = "TWAS";
            log_aqc("LOCAL NOISE REPORT " + std::to_string(local_noise_) +
                    " remaining addrs: " + std::to_string(f1));
            break;
    }
    rx_word_buffer_pop_front();
    return true;
}

int mil_std_188_141a_decoder::encode_aqc_crc(const std::deque<uint64_t>& words, uint16_t& crc) {
    unsigned short r = 0;
    const int rc = tavrel::encode_aqc_crc(words, r);
    if (rc == 0) crc = r;
    return rc;
}

void mil_std_188_141a_decoder::char_validate94_sub(char& c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 0x20 && u <= 0x7E && u != 0x60) || u == '\r' || u == '\n') return;
    c = ALE_SUB;
}

bool mil_std_188_141a_decoder::decode_aqc_dtm_message() {
    if (rx_word_buffer_.empty()) {
        trace() << "rx_word_buffer_ is empty!\n";
        return false;
    }
    if (rx_word_buffer_.front() == MISSING_WORD ||
        ale_word_preamble(word_of(rx_word_buffer_.front())) != ALE_CMD) {
        trace() << "no leading command word!\n";
        return false;
    }
    uint16_t computed = 0, received = 0xFFFF;
    if (crc_received_) {
        received = static_cast<uint16_t>(rx_word_buffer_.back() & 0xFFFF);
        rx_word_buffer_pop_back();
        if (encode_aqc_crc(rx_word_buffer_, computed) != 0) {
            trace() << "failed to encode CRC\n";
            return false;
        }
        dtm_saved_crc_ = received;
        trace() << std::hex << "Expected AQC CRC FCS = 0x" << computed
                << "\nReceived AQC CRC FCS = 0x" << received << std::dec << "\n";
    }
    const uint32_t cmd = word_of(rx_word_buffer_.front());
    const unsigned block = cmd & 0x3FF;
    dtm_kd1_ = (cmd >> 10) & 1;
    dtm_kd2_ = (cmd >> 11) & 1;
    trace() << "DTM block length " << block << " KD1=" << dtm_kd1_ << " KD2=" << dtm_kd2_
            << " KD3=" << ((cmd >> 12) & 1) << " KD4=" << ((cmd >> 13) & 1) << "\n";

    if (!crc_received_ || computed != received) {
        trace() << "CRC failed check\n";
        nak_this_ = true;
        if (dtm_saved_words_.size() < block + 1) {
            dtm_saved_words_ = rx_word_buffer_;
            trace() << "== saving for next time\n";
        } else if (rx_word_buffer_.size() < block + 1) {
            trace() << "rx word buffer less than expected: " << rx_word_buffer_.size() << "\n";
        } else {
            // Second pass: each copy fills the other's lost words.
            for (unsigned i = 0; i <= block; ++i) {
                if (dtm_saved_words_[i] == MISSING_WORD && rx_word_buffer_[i] != MISSING_WORD)
                    dtm_saved_words_[i] = rx_word_buffer_[i];
                if (rx_word_buffer_[i] == MISSING_WORD && dtm_saved_words_[i] != MISSING_WORD)
                    rx_word_buffer_[i] = dtm_saved_words_[i];
            }
            uint16_t again = 0;
            encode_aqc_crc(rx_word_buffer_, again);
            if (again == received || again == dtm_saved_crc_) {
                log_aqc("DTM CRC OK ON SECOND PASS");
                nak_this_ = false;
                dtm_saved_words_.clear();
            } else {
                dtm_saved_words_ = rx_word_buffer_;
                trace() << "===> CRC check FAILED on second pass\n";
            }
        }
    }

    rx_word_buffer_pop_front();
    message_.clear();
    std::string text;
    int read = 0;
    while (read < static_cast<int>(block) && !rx_word_buffer_.empty()) {
        const uint64_t e = rx_word_buffer_.front();
        const bool last = read + 1 == static_cast<int>(block);
        if (e == MISSING_WORD) {
            text.append(3, ALE_SUB);
        } else {
            const uint32_t w = word_of(e);
            char c[3] = {static_cast<char>(ale_word_c1(w)), static_cast<char>(ale_word_c2(w)),
                         static_cast<char>(ale_word_c3(w))};
            // DEL is the transmitter's fill of the last word, not text.
            int n = 3;
            while (last && n > 0 && c[n - 1] == ALE_FILL_DATA) --n;
            for (int k = 0; k < n; ++k) {
                char_validate94_sub(c[k]);
                text += c[k];
            }
        }
        rx_word_buffer_pop_front();
        ++read;
    }
    dtm_word_count_ = read;
    message_ = text;
    return true;
}

}  // namespace tavrel

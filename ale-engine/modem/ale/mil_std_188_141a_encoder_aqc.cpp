// AQC-ALE messages: packed two-word addresses with their data elements,
// call probe, response, acknowledgements, sounding, AMD and DTM blocks.
#include <algorithm>
#include <iostream>
#include <sstream>

#include "bus/log.h"
#include "mil_std_188_141a_encoder.h"

namespace tavrel {

namespace {

const char* const tag = "[MIL-STD-188-141B AQC]: ";

std::string hex(unsigned v) {
    std::ostringstream o;
    o << std::hex << v;
    return o.str();
}

// build_aqc_address() accepts longer addresses but packs only six characters, so message builders
// apply this limit first; otherwise the tail would be dropped silently.
bool too_long(const std::string& address, const char* what) {
    if (address.size() <= mil_std_188_141a_encoder::max_aqc_address_chars) return false;
    TAVREL_LOGS(DEBUG) << what << strip_control(address) << std::endl;
    return true;
}

// Ordinal of an address character; the asterisk and the underscore belong to
// the alphabet but the receiver refuses addresses holding them.
int address_ordinal(char c) {
    if (c == '*' || c == '_') return -1;
    return aqc_char_to_ordinal(c);
}

}  // namespace

// Turns an address into exactly two words, the first with the caller's preamble and de1, the
// second with AQC_PART2 and de2. Both words are pushed only after all six characters have been
// converted, so a failure leaves words as it was.
int mil_std_188_141a_encoder::build_aqc_address(int preamble, int de1, int de2,
                                                const std::string& address,
                                                std::deque<int>& words) {
    if (address.size() < 3 || address.size() > max_address_chars) {
        TAVREL_LOGS(WARNING) << "invalid AQC address length " << address.size() << std::endl;
        return -1;
    }
    if (preamble != AQC_INLINK && preamble != ALE_TO && preamble != ALE_TWAS &&
        preamble != ALE_TIS) {
        TAVREL_LOGS(WARNING) << "invalid AQC address word init_type " << preamble << std::endl;
        return -1;
    }
    // Each half holds three characters as a base-40 number. Ordinals 1, 2, 3 give (1 * 40 + 2) *
    // 40 + 3 = 1683, and the largest possible value, 40 * 40 * 40 - 1 = 63999, fits in 16 bits. A
    // three-character address fills the second half entirely with fill characters.
    unsigned packed[2] = {0, 0};
    for (int i = 0; i < 6; ++i) {
        char c = i < static_cast<int>(address.size()) ? address[i] : ALE_FILL_ADDRESS;
        int o = address_ordinal(c);
        if (o < 0) {
            TAVREL_LOGS(WARNING) << "invalid AQC address character!"
                                 << strip_control(std::string(1, c)) << std::endl;
            return -1;
        }
        packed[i / 3] = packed[i / 3] * 40 + static_cast<unsigned>(o);
    }
    words.push_back(static_cast<int>(aqc_address_word(preamble, packed[0], de1)));
    words.push_back(static_cast<int>(aqc_address_word(AQC_PART2, packed[1], de2)));
    return 0;
}

int mil_std_188_141a_encoder::build_aqc_words(int preamble, const std::string& text,
                                              std::deque<int>& words) {
    // The range is tested numerically, unlike the case list in build_ale_words(); 0 and 7 are
    // refused. Within it only CMD has its own fill character, and the rest use the address fill.
    if (preamble < 1 || preamble > 6) {
        TAVREL_LOGS(WARNING) << "invalid address word init_type " << preamble << std::endl;
        return -1;
    }
    char fill = preamble == ALE_CMD ? ALE_FILL_CMD : ALE_FILL_ADDRESS;
    return append_text_words(preamble, text, fill, words) ? 0 : -1;
}

int mil_std_188_141a_encoder::encode_aqc_call_probe(int scan_count, const std::string& to,
                                                    const std::string& from, int resource_type) {
    if (too_long(to, "Invalid To Address Len ") || too_long(from, "Invalid From Address Len "))
        return -1;
    std::deque<int> words;
    // The first data element counts the TO pairs still to come, down to 0.
    int c = scan_count;
    // The body runs at least once, so a negative count still sends one TO pair. A scan_count of 2
    // sends pairs with 2, 1, 0; a count of 20 sends 21 pairs, the first six all carrying 15,
    // because the clamp limits the field and not the number of pairs.
    do {
        if (build_aqc_address(ALE_TO, std::clamp(c, 0, 15), resource_type, to, words) != 0) {
            TAVREL_LOGS(ERROR) << "failed to build to address\n";
            return -1;
        }
    } while (--c >= 0);
    if (build_aqc_address(ALE_TIS, 15, 15, from, words) != 0) {
        TAVREL_LOGS(ERROR) << "failed to build own address\n";
        return -1;
    }
    // Nothing reaches the transmit queue until both addresses have been built. The earlier returns
    // drop the local words and leave a message still being sent untouched.
    queue_message(words, std::string(tag) + "TO [" + to + "] TIS [" + from + "]");
    return 0;
}

int mil_std_188_141a_encoder::encode_aqc_call_response(int preamble, const std::string& to,
                                                       const std::string& from) {
    if (too_long(to, "Invalid To Address Len ") || too_long(from, "Invalid From Address Len "))
        return -1;
    // This check also keeps the word_names[preamble] lookup below within two known entries.
    if (preamble != ALE_TIS && preamble != ALE_TWAS) {
        TAVREL_LOGS(WARNING) << "Invalid response type, must be TIS or TWAS" << std::endl;
        return -1;
    }
    std::deque<int> words;
    if (build_aqc_address(ALE_TO, 0, 8, to, words) != 0) {
        TAVREL_LOGS(ERROR) << "failed to build to address\n";
        return -1;
    }
    if (build_aqc_address(preamble, 0, 15, from, words) != 0) {
        TAVREL_LOGS(ERROR) << "failed to build own address\n";
        return -1;
    }
    // The DE values in the log text are typed by hand and repeat the arguments above: 0 and 8 from
    // the TO pair, 0 and 15 from the own pair. Change both together.
    queue_message(words, std::string(tag) + "TO [" + to + "] " + word_names[preamble] + " [" +
                             from + "] DE2=0 DE3=8 DE5=0 DE6=15");
    return 0;
}

// Common path of the messages that consist of the sender's address pair alone. An overlong address
// adds a line to the log queue but leaves the words and samples alone. print_error governs only
// the warning for that case; a failure inside build_aqc_address() is logged either way.
int mil_std_188_141a_encoder::aqc_single_pair(int preamble, int de1, int de2,
                                              const std::string& from, const std::string& line,
                                              bool print_error) {
    if (from.size() > max_aqc_address_chars) {
        log_lines.push_back(std::string(tag) + "INVALID ADDRESS LENGTH FOR AQC [" +
                            strip_control(from) + "] LEN=" + std::to_string(from.size()) + " > " +
                            std::to_string(max_aqc_address_chars));
        if (print_error)
            TAVREL_LOGS(WARNING) << "Invalid From Address Len " << strip_control(from) << std::endl;
        return -1;
    }
    std::deque<int> words;
    if (build_aqc_address(preamble, de1, de2, from, words) != 0) {
        TAVREL_LOGS(ERROR) << "failed to build own address\n";
        return -1;
    }
    queue_message(words, std::string(tag) + line);
    return 0;
}

int mil_std_188_141a_encoder::encode_aqc_ack(const std::string& from) {
    return aqc_single_pair(ALE_TIS, 15, 15, from, "ACK TIS [" + from + "]  DE5=15 DE6=15", true);
}

int mil_std_188_141a_encoder::encode_aqc_inlink_ack(const std::string& from) {
    return aqc_single_pair(AQC_INLINK, 0, 10, from, "INLINK [" + from + "] DE8=0 DE9=10", true);
}

// The three in-link messages share the preamble and a first element of 0, so the second element
// alone tells them apart: 10 acknowledges, 11 refuses and 4 ends the link.
int mil_std_188_141a_encoder::encode_aqc_inlink_nak(const std::string& from) {
    return aqc_single_pair(AQC_INLINK, 0, 11, from, "INLINK NAK [" + from + "] DE8=0 DE9=11",
                           false);
}

int mil_std_188_141a_encoder::encode_aqc_inlink_leave_link(const std::string& from) {
    return aqc_single_pair(AQC_INLINK, 0, 4, from,
                           "INLINK DIR LINK TERMINATION [" + from + "] DE8=0 DE9=4", true);
}

int mil_std_188_141a_encoder::encode_aqc_sounding(int count, const std::string& from) {
    if (too_long(from, "Invalid From Address Len ")) return -1;
    std::deque<int> words;
    // Here the limit caps the number of pairs as well as the field, unlike the call probe. A count
    // of 3 sends pairs with 3, 2, 1 and stops before 0; a count of 20 sends 15 pairs; a count of 0
    // still sends one, carrying 0.
    int n = std::min(count, 15);
    do {
        // A negative count is one pair with 0, not a wrapped 4-bit field.
        if (build_aqc_address(ALE_TWAS, std::max(n, 0), 15, from, words) != 0) {
            TAVREL_LOGS(ERROR) << "failed to build to address\n";
            return -1;
        }
    } while (--n > 0);
    queue_message(words, std::string(tag) + "TWS [" + from + "]");
    return 0;
}

int mil_std_188_141a_encoder::encode_aqc_amd_message(const std::string& to, const std::string& from,
                                                     const std::string& text) {
    if (too_long(to, "Invalid To Address Len ")) return -1;
    if (too_long(from, "Invalid From Address Len ")) {
        log_lines.push_back(std::string(tag) + "INVALID ADDRESS LENGTH FOR AQC [" +
                            strip_control(from) + "] LEN=" + std::to_string(from.size()) + " > " +
                            std::to_string(max_aqc_address_chars));
        return -1;
    }
    std::string message;
    // From here on the prepared copy is used, for the words and for the log line, so the log shows
    // the text as it is sent and not as the caller typed it.
    if (!prepare_amd_text(text, message)) return -1;
    if (message.empty()) {  // nothing to carry, and no CRC to compute
        TAVREL_LOGS(ERROR) << "failed to encode message string\n";
        return -1;
    }
    std::deque<int> words, text_words;
    if (build_aqc_address(ALE_TO, 1, 8, to, words) != 0) {
        TAVREL_LOGS(ERROR) << "failed to build to address\n";
        return -1;
    }
    if (build_aqc_address(AQC_INLINK, 10, 9, from, words) != 0) {
        TAVREL_LOGS(ERROR) << "failed to build own address\n";
        return -1;
    }
    // The text is built in a queue of its own because the CRC covers only these words and not the
    // address pairs. A five-character text gives four address words, two text words and one CRC
    // word, seven in all.
    build_ale_words(ALE_CMD, message, text_words);
    unsigned short crc = 0;
    int crc_word = 0;
    encode_aqc_crc(text_words, crc);
    encode_cmd_crc(crc, crc_word);
    words.insert(words.end(), text_words.begin(), text_words.end());
    words.push_back(crc_word);
    queue_message(words, std::string(tag) + "TO [" + to + "] INLINK [" + from + "] AMD:" + message +
                             " FCS: " + hex(crc));
    return 0;
}

int mil_std_188_141a_encoder::encode_aqc_dtm_message(const std::string& from,
                                                     const std::string& text,
                                                     unsigned int block_number, bool dtm_null) {
    if (too_long(from, "Invalid From Address Len ")) return -1;
    std::deque<int> words, block;
    if (build_aqc_address(AQC_INLINK, 10, 9, from, words) != 0) {
        TAVREL_LOGS(ERROR) << "failed to build own address\n";
        return -1;
    }
    // The receiver keeps the 94 set with CR and LF, and takes at most
    // max_dtm_words data words in a block.
    for (char c : text) {
        if (!char_validate94(c) && c != '\r' && c != '\n') {
            TAVREL_LOGS(ERROR) << "failed to encode message string\n";
            return -1;
        }
    }
    // The limit is 3 * 351 = 1053 characters. It also keeps the word count inside the ten low bits
    // of the header, which hold at most 1023.
    if (text.size() > 3 * max_dtm_words) {
        TAVREL_LOGS(WARNING) << "data text longer than " << 3 * max_dtm_words << " characters\n";
        return -1;
    }
    append_text_words(ALE_DATA, text, ALE_FILL_DATA, block);
    // The two zero characters leave the low 14 bits free for fields: bits 13 and 12 are always
    // set, bit 11 is the parity of the block number, bit 10 the toggle, and bits 9 to 0 the number
    // of data words, or 0 for dtm_null. Block 3 with toggle 0 and the text "HELLO" (two words)
    // gives 0x3802 in those bits.
    uint32_t header = ale_word(ALE_CMD, AQC_CMD_DTM, 0, 0) | (1u << 13) | (1u << 12) |
                      ((block_number & 1u) << 11) | (static_cast<uint32_t>(dtm_toggle & 1) << 10) |
                      (dtm_null ? 0u : static_cast<uint32_t>(block.size()));
    // Advanced only once all checks have passed, so a refused block does not use up a toggle
    // value. Calling again with the same text sends the opposite toggle bit.
    ++dtm_toggle;
    // The header goes in after block.size() was read, so it does not count itself, and before the
    // CRC is computed, so the CRC covers it.
    block.push_front(static_cast<int>(header));
    unsigned short crc = 0;
    int crc_word = 0;
    encode_aqc_crc(block, crc);
    encode_cmd_crc(crc, crc_word);
    words.insert(words.end(), block.begin(), block.end());
    words.push_back(crc_word);
    // The text may hold CR and LF, which would break up the log line; the words already built keep
    // them.
    queue_message(words, std::string(tag) + "INLINK [" + from + "] DTM:" + strip_control(text) +
                             " FCS: " + hex(crc));
    return 0;
}

}  // namespace tavrel

// Encoder core: the queues, the word builders and the 8-FSK modulator.
#include "mil_std_188_141a_encoder.h"

#include <algorithm>
#include <iostream>

#include "bus/log.h"
#include "golay.h"

namespace tavrel {

mil_std_188_141a_encoder::mil_std_188_141a_encoder() {
    // The member array is indexed by preamble when a log line needs a word's name, as in
    // encode_aqc_call_response(). It has 16 places, so the source table must not grow beyond that.
    std::copy(std::begin(ale_word_names), std::end(ale_word_names), std::begin(word_names));
    // Build the shared tables now, not while the first word is being sent.
    ale_tone_table();
    golay_encode_table();
    aqc_crc_table_entry(0);
}

// ---- Modulator ------------------------------------------------------------------

void mil_std_188_141a_encoder::mod(unsigned int word) {
    // Each 3-bit symbol selects one row of ready-made tone samples. At 125 symbols and 8000
    // samples per second a symbol lasts 64 samples, so 3136 samples are 49 symbols. Table values
    // must fit in 16 bits, because the cast narrows them.
    uint8_t tribits[ALE_SYMBOLS_PER_WORD];
    ale_word_to_tribits(word, tribits);
    const ale_tone_rows& tones = ale_tone_table();
    for (uint8_t s : tribits)
        for (int32_t v : tones[s]) tx_samples.push_back(static_cast<int16_t>(v));
}

// The first call after a builder modulates the whole message; later calls only drain the samples.
// Two words make 6272 samples, so calls with n = 4000 return 4000, then 2272, then 0.
int mil_std_188_141a_encoder::work(float* out, int n) {
    if (tx_words.empty() && tx_samples.empty()) return 0;
    for (const tx_word_desc_t& w : tx_words) {
        if (w.silence)
            tx_samples.insert(tx_samples.end(), w.word, 0);
        else
            mod(w.word);
    }
    // Without this the next call would modulate the same words again behind the samples still
    // waiting.
    tx_words.clear();
    int written = 0;
    while (written < n && !tx_samples.empty()) {
        out[written++] = tx_samples.front() / 32768.0f;
        tx_samples.pop_front();
    }
    return written;
}

bool mil_std_188_141a_encoder::consume_log_line(std::string& line) {
    if (log_lines.empty()) return false;
    line = std::move(log_lines.front());
    log_lines.pop_front();
    return true;
}

void mil_std_188_141a_encoder::queue_message(const std::deque<int>& words,
                                             const std::string& line) {
    log_lines.push_back(line);
    // Both queues are emptied, so a message that work() has partly handed out is cut off and the
    // new one starts at once. Log lines, in contrast, accumulate until consume_log_line() takes
    // them.
    tx_words.clear();
    tx_samples.clear();
    for (int w : words) tx_words.push_back({static_cast<uint32_t>(w) & 0xFFFFFF, false});
}

// ---- Word builders ----------------------------------------------------------------

int mil_std_188_141a_encoder::build_ale_words(int preamble, const std::string& text,
                                              std::deque<int>& words) {
    char fill;
    switch (preamble) {
        case ALE_DATA:
            fill = ALE_FILL_DATA;
            break;
        case ALE_CMD:
            fill = ALE_FILL_CMD;
            break;
        case ALE_TO:
        case ALE_TWAS:
        case ALE_FROM:
        case ALE_TIS:
        case ALE_REP:
            fill = ALE_FILL_ADDRESS;
            break;
        case ALE_THRU:
            return -1;
        default:
            TAVREL_LOGS(WARNING) << "invalid address word init_type " << preamble << std::endl;
            return -1;
    }
    return append_text_words(preamble, text, fill, words) ? 0 : -1;
}

// The character check runs over the whole text before the first push, so a refusal leaves words
// unchanged. An empty text adds no word and still returns true.
bool mil_std_188_141a_encoder::append_text_words(int first, const std::string& text, char fill,
                                                 std::deque<int>& words) {
    // A byte above 127 has no 7-bit code: refuse rather than send another character.
    for (char c : text)
        if (static_cast<unsigned char>(c) > 0x7F) return false;
    int type = first;
    for (size_t i = 0; i < text.size(); i += 3) {
        char c[3];
        for (size_t k = 0; k < 3; ++k) c[k] = i + k < text.size() ? text[i + k] : fill;
        words.push_back(static_cast<int>(ale_word(type, c[0], c[1], c[2])));
        // Two neighbouring words never share a preamble here: DATA is followed by REP, everything
        // else by DATA. "HELLO" sent with TO becomes TO "HEL" and DATA "LO" plus one fill
        // character.
        type = (type == ALE_DATA) ? ALE_REP : ALE_DATA;
    }
    return true;
}

int mil_std_188_141a_encoder::build_ale_address(int preamble, const std::string& address,
                                                std::deque<int>& words) {
    if (address.size() > max_address_chars || string_validate38(address) != 0) return -1;
    build_ale_words(preamble, address, words);
    return 0;
}

}  // namespace tavrel

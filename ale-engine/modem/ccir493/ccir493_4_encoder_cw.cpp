// CW identification on a single-tone instance of ccir493_4_encoder: each
// 10 ms keying unit is one bit of a queued word (1 keys the tone, 0 lets it
// fall), so the Morse elements get the same soft envelope as the calls.
#include <cstdio>

#include "bus/log.h"
#include "ccir493_4_encoder.h"

namespace tavrel {

namespace {

const char* const letters[26] = {".-",   "-...", "-.-.", "-..",  ".",    "..-.", "--.",
                                 "....", "..",   ".---", "-.-",  ".-..", "--",   "-.",
                                 "---",  ".--.", "--.-", ".-.",  "...",  "-",    "..-",
                                 "...-", ".--",  "-..-", "-.--", "--.."};
const char* const digits[10] = {"-----", ".----", "..---", "...--", "....-",
                                ".....", "-....", "--...", "---..", "----."};

}  // namespace

const char* ccir493_4_encoder::get_morse_string(char c) {
    if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
    if (c >= '0' && c <= '9') return digits[c - '0'];
    return nullptr;
}

int ccir493_4_encoder::add_cw_symbols(int* word, int* position, int units) {
    for (int i = 0; i < units; ++i) {
        *word |= 1 << *position;
        if (--*position < 0) {
            encoder_buffer.push_back(static_cast<uint32_t>(*word));
            *word = 0;
            *position = 9;
        }
    }
    return 0;
}

int ccir493_4_encoder::add_space_symbols(int* word, int* position, int units) {
    for (int i = 0; i < units; ++i) {
        if (--*position < 0) {
            encoder_buffer.push_back(static_cast<uint32_t>(*word));
            *word = 0;
            *position = 9;
        }
    }
    return 0;
}

int ccir493_4_encoder::encode_cw(int wpm, const char* text) {
    if (wpm <= 0) {
        TAVREL_LOGF(WARNING, "CW speed must be at least 1 word per minute (%d)\n", wpm);
        return -1;
    }
    if (!text) {
        TAVREL_LOGF(WARNING, "%s", "invalid CW input string: NULL\n");
        return -1;
    }
    // The whole text is checked first: a refused text queues nothing.
    for (const char* c = text; *c; ++c) {
        if (!get_morse_string(*c)) {
            TAVREL_LOGF(WARNING, "invalid character in CW input string: %c\n", *c);
            return -1;
        }
    }
    int dot_ms = 1200 / wpm;
    if (dot_ms < 10) dot_ms = 10;
    const int dot = dot_ms / 10;  // whole 10 ms units, rounded down

    encoder_buffer.insert(encoder_buffer.end(), 5, ccir493_4::all_space_word);
    log("ENCODE CW");
    int word = 0, position = 9;
    for (const char* c = text; *c; ++c) {
        for (const char* e = get_morse_string(*c); *e; ++e) {
            add_cw_symbols(&word, &position, *e == '.' ? dot : 3 * dot);
            add_space_symbols(&word, &position, dot);
        }
        add_space_symbols(&word, &position, 3 * dot);
    }
    // Up to 40 wpm the word still being filled holds only silence; above it
    // the gaps are shorter than a word and it may hold the last element.
    if (word != 0) encoder_buffer.push_back(static_cast<uint32_t>(word));
    encoder_buffer.push_back(ccir493_4::all_space_word);
    return 0;
}

}  // namespace tavrel

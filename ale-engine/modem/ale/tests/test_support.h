// Helpers of the ALE receiver tests: audio made from known words, a receive
// loop that handles results the way the modem does, and white noise at a
// given SNR in a 3 kHz band.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bus/mailboxes.h"
#include "modem/ale/ale_words.h"
#include "modem/ale/mil_std_188_141a_decoder.h"
#include "modem/sim/channel.h"

namespace tavrel {

namespace alerx_test {

using tavrel::mil_std_188_141a_decoder;
using record = mil_std_188_141a_decoder::decoded_message;

// How many characters of `heard` are SUB (a lost piece), checking that every
// other one is `sent`'s at the same place; -1 when the lengths differ.
inline int lost_chars(const std::string& heard, const std::string& sent) {
    if (heard.size() != sent.size()) return -1;
    int lost = 0;
    for (size_t i = 0; i < heard.size(); ++i) {
        if (heard[i] == ALE_SUB)
            ++lost;
        else
            EXPECT_EQ(heard[i], sent[i]) << i << " in " << heard;
    }
    return lost;
}

inline uint32_t W(int preamble, const char* three) {
    return tavrel::ale_word(preamble, three[0], three[1], three[2]);
}

// The 8-FSK audio of one tribit sequence (64 samples per symbol).
inline void append_tribits(std::vector<float>& out, const uint8_t* tribits, int n) {
    const auto& tones = tavrel::ale_tone_table();
    for (int i = 0; i < n; ++i)
        for (int32_t s : tones[tribits[i]]) out.push_back(s / 32768.0f);
}

inline std::vector<float> words_audio(const std::vector<uint32_t>& words) {
    std::vector<float> out;
    for (uint32_t w : words) {
        uint8_t t[49];
        tavrel::ale_word_to_tribits(w, t);
        append_tribits(out, t, 49);
    }
    return out;
}

inline void append_silence(std::vector<float>& out, int n) { out.insert(out.end(), n, 0.0f); }

struct rx_result {
    std::vector<record> records;
    int messages = 0;  // results 1
    int aborts = 0;    // results -1
    int words = 0;     // results 2
    int activity = 0;  // results 4
};

// Runs audio through the decoder in blocks, reading and clearing records
// on every result 1 or -1 as the modem does. Silence before and after lets
// the last transmission end by its time-out.
inline rx_result receive(mil_std_188_141a_decoder& dec, std::vector<float> audio,
                         double frequency = 7102000.0, int block = 1000, bool pad = true) {
    std::vector<float> in;
    if (pad) append_silence(in, 500);
    in.insert(in.end(), audio.begin(), audio.end());
    if (pad) append_silence(in, 8000);
    std::vector<double> f(block, frequency);
    rx_result r;
    for (size_t pos = 0; pos < in.size(); pos += block) {
        int n = static_cast<int>(std::min<size_t>(block, in.size() - pos));
        int res = dec.work(in.data() + pos, f.data(), n);
        if (res == 1 || res == -1) {
            (res == 1 ? r.messages : r.aborts)++;
            for (auto& m : dec.get_decoded_messages()) r.records.push_back(m);
            dec.ResetDecoder();
        } else if (res == 2) {
            r.words++;
        } else if (res == 4) {
            r.activity++;
        }
    }
    mailbox::log().drain();
    return r;
}

// White Gaussian noise whose power in a 3 kHz band is the signal power over
// 10^(snr/10), from the channel simulator.
inline void add_noise(std::vector<float>& audio, double signal_power, double snr_db,
                      unsigned seed) {
    sim::channel_settings s;
    s.snr_db = snr_db;
    s.signal_power = signal_power;
    s.seed = seed;
    audio = sim::apply_channel(audio, s);
}

// The power of the modulator's tones: amplitude 0.8125.
constexpr double tone_power = 0.8125 * 0.8125 / 2;

}  // namespace alerx_test

namespace alerx_test {

// A stand-in for a word the demodulator lost.
constexpr uint32_t LOST = 0xFFFFFFFF;

// Hands words to the decoder as the demodulator emits them, then ends the
// transmission (the time-out result) and returns work()'s verdict.
struct word_run {
    int result = 0;
    std::vector<record> records;
};
inline word_run decode_words(mil_std_188_141a_decoder& dec, const std::vector<uint32_t>& words,
                             double frequency = 7102000.0) {
    word_run out;
    for (uint32_t w : words) {
        if (w == LOST)
            dec.accept_missing_word();
        else
            dec.accept_word(w, 0, frequency);
    }
    out.result = dec.on_demod_result(-1);
    out.records = dec.get_decoded_messages();
    dec.ResetDecoder();
    mailbox::log().drain();
    return out;
}

}  // namespace alerx_test

}  // namespace tavrel

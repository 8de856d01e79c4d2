// Test signals of the ALE benchmarks: random words of the basic character
// set, modulated by the transmitter's word coding at 8000 samples/s after a
// short lead, with a second of silence at the end.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "modem/ale/ale_words.h"

namespace tavrel {

namespace ale_bench {

constexpr int WORD = tavrel::ALE_SAMPLES_PER_WORD;
constexpr int LEAD = 2000;
constexpr double TONE_POWER = 0.8125 * 0.8125 / 2;

inline std::vector<uint32_t> random_words(int n, std::mt19937& rng) {
    static const char set[] = "0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::uniform_int_distribution<int> ch(0, 37), pre(0, 7);
    std::vector<uint32_t> w(n);
    for (auto& x : w) x = tavrel::ale_word(pre(rng), set[ch(rng)], set[ch(rng)], set[ch(rng)]);
    return w;
}

inline std::vector<float> modulate(const std::vector<uint32_t>& words) {
    const auto& tones = tavrel::ale_tone_table();
    std::vector<float> out(LEAD, 0.0f);
    out.reserve(LEAD + words.size() * WORD + 8000);
    for (uint32_t w : words) {
        uint8_t t[49];
        tavrel::ale_word_to_tribits(w, t);
        for (uint8_t s : t)
            for (int32_t v : tones[s]) out.push_back(v / 32768.0f);
    }
    out.resize(out.size() + 8000, 0.0f);
    return out;
}

}  // namespace ale_bench

}  // namespace tavrel

// Test signals of the ALE benchmarks: random words of the basic character
// set, modulated by the transmitter's word coding at 8000 samples/s after a
// short lead, with a second of silence at the end.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bus/mailboxes.h"
#include "modem/ale/ale_words.h"
#include "modem/ale/mil_std_188_141a_decoder.h"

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

// One point of a curve per SNR from `from` to `to` in `step`, each run by
// `run` on one of `threads` threads (points are independent).
template <typename Point, typename Run>
std::vector<Point> run_points(double from, double to, double step, int threads, Run run) {
    std::vector<Point> pts;
    for (double snr = from; snr <= to + 1e-9; snr += step) pts.push_back(Point{snr});
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < pts.size();) run(pts[i]);
        });
    for (auto& t : pool) t.join();
    return pts;
}

// The receiver's records of `x` (8000 samples/s), fed as the modem feeds it
// (blocks of 80 samples) and read on every result; its log lines appended
// to `lines` when given. The log mailbox is drained so that long runs do
// not fill it.
inline std::vector<mil_std_188_141a_decoder::decoded_message> receive(
    const std::vector<float>& x, std::string* lines = nullptr) {
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    const int block = 80;
    std::vector<double> f(block, 7102000.0);
    std::vector<mil_std_188_141a_decoder::decoded_message> out;
    for (size_t pos = 0; pos < x.size(); pos += block) {
        const int n = static_cast<int>(std::min<size_t>(block, x.size() - pos));
        const int r = dec.work(x.data() + pos, f.data(), n);
        // The log lines first: resetting the decoder clears them.
        std::string line;
        while (dec.consume_log_line(line))
            if (lines) *lines += "    " + line + "\n";
        if (r == 1 || r == -1) {
            for (auto& m : dec.get_decoded_messages()) out.push_back(m);
            dec.ResetDecoder();
        }
    }
    mailbox::log().drain();
    return out;
}

}  // namespace ale_bench

}  // namespace tavrel

// Test support of the serial-tone modem: an ideal receiver of the
// transmitter's channel symbols, and a payload maker.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "modem/ms110a/mil_std_188_110a_fec.h"
#include "modem/ms110a/mil_std_188_110a_interleaver.h"
#include "modem/ms110a/mil_std_188_110a_rates.h"
#include "modem/ms110a/mil_std_188_110a_scrambler.h"

namespace tavrel {

namespace ms110a_test {

inline std::vector<uint8_t> payload(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Undoes the transmitter on a clean symbol stream (preamble included) with
// the receiver's own components: descrambles, drops the probes, reads the
// bits back from the symbols, deinterleaves, combines repeats and decodes
// window by window as a receiver does. Returns the decoded bytes, or
// nothing for a stream it cannot take apart.
inline std::vector<uint8_t> receive(const std::vector<uint8_t>& symbols, int rate_index,
                                    bool long_il) {
    namespace r = mil_std_188_110a;
    const r::rate_info* info = r::rate(rate_index);
    const size_t pre = (long_il ? 24u : 3u) * r::preamble_block;
    if (!info || symbols.size() < pre) return {};
    mil_std_188_110a_scrambler scr;
    scr.init();
    std::vector<uint8_t> data_syms;
    const size_t frame = static_cast<size_t>(info->data_per_frame + info->probe_per_frame);
    for (size_t i = pre; i < symbols.size(); ++i) {
        unsigned s;
        scr.scramble_sym_next(s);
        const size_t at = i - pre;
        if (frame && at % frame >= static_cast<size_t>(info->data_per_frame)) continue;
        data_syms.push_back(static_cast<uint8_t>((symbols[i] + 8 - s) & 7));
    }
    std::vector<uint8_t> bits;
    if (rate_index == 7) {
        for (size_t i = 0; i + 32 <= data_syms.size(); i += 32) {
            int d = -1;
            for (int p = 0; p < 8 && d < 0; ++p)
                if (std::equal(data_syms.begin() + static_cast<long>(i),
                               data_syms.begin() + static_cast<long>(i) + 32, r::patterns[p]))
                    d = (p & 3) ^ ((p & 3) >> 1);  // pattern value -> Gray bits
            if (d < 0) return {};
            bits.insert(bits.end(), {static_cast<uint8_t>(d >> 1), static_cast<uint8_t>(d & 1)});
        }
    } else {
        static const int tribit_of[8] = {0, 1, 3, 2, 6, 7, 5, 4};  // symbol -> Gray bits
        static const int dibit_of[8] = {0, 0, 1, 0, 3, 0, 2, 0};
        for (uint8_t s : data_syms) {
            if (info->bits_per_symbol == 3) {
                const int g = tribit_of[s];
                bits.insert(bits.end(),
                            {static_cast<uint8_t>(g >> 2), static_cast<uint8_t>((g >> 1) & 1),
                             static_cast<uint8_t>(g & 1)});
            } else if (info->bits_per_symbol == 2) {
                const int g = dibit_of[s];
                bits.insert(bits.end(),
                            {static_cast<uint8_t>(g >> 1), static_cast<uint8_t>(g & 1)});
            } else {
                bits.push_back(s == 4 ? 1 : 0);
            }
        }
    }
    r::deinterleaver di;
    if (di.init(long_il, rate_index) != 0) return {};
    std::vector<uint8_t> soft;
    for (uint8_t b : bits) di.run(b ? 255u : 0u, soft);
    if (info->repeat > 1) {
        std::vector<uint8_t> once;
        for (size_t i = 0; i + 2 * static_cast<size_t>(info->repeat) <= soft.size();
             i += 2 * static_cast<size_t>(info->repeat))
            once.insert(once.end(), {soft[i], soft[i + 1]});
        soft.swap(once);
    }
    mil_std_188_110a_fec fec;
    if (fec.init(rate_index, long_il) != 0) return {};
    // The whole stream: its last bits decoded to the end as a receiver
    // does once the final block is in.
    std::vector<uint8_t> out;
    fec.decode_tail(soft, out);
    return out;
}

// Debian's Python with its numpy, whatever else is first on the PATH.
constexpr const char* python = "/usr/bin/python3";

// The channel symbols (0 to 7) of one whole transmission of `payload` by
// the independent reference transmitter (ms110a_reference.py).
inline std::vector<uint8_t> reference(int rate, bool long_il, const std::vector<uint8_t>& payload) {
    std::string path = testing::TempDir() + "ms110a_payload_XXXXXX";
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    EXPECT_EQ(write(fd, payload.data(), payload.size()), static_cast<ssize_t>(payload.size()));
    close(fd);
    const std::string cmd = std::string(python) +
                            " " TAVREL_SOURCE_DIR
                            "/ale-engine/modem/ms110a/tests/ms110a_reference.py " +
                            std::to_string(rate) + (long_il ? " long" : " short") + " < " + path;
    FILE* p = popen(cmd.c_str(), "r");
    std::vector<uint8_t> out;
    unsigned char buf[65536];
    for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.insert(out.end(), buf, buf + n);
    const int st = p ? pclose(p) : -1;
    unlink(path.c_str());
    EXPECT_EQ(st, 0) << cmd;
    return out;
}

// Position of the end-of-message pattern in decoded bytes, or -1.
inline long find_eom(const std::vector<uint8_t>& bytes) {
    const auto& e = mil_std_188_110a::eom_bytes;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::equal(e, e + 4, bytes.begin() + static_cast<long>(i))) return static_cast<long>(i);
    return -1;
}

}  // namespace ms110a_test

}  // namespace tavrel

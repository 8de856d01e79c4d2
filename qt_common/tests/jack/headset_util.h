// What the headset tests on JACK share: the ports on the server of
// JACK_DEFAULT_SERVER, WAV files written and read back, and how well a
// stretch of known audio is found in a recording.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qt_common/tests/test_support.h"

namespace tavrel {

namespace qt_test {

inline std::vector<std::string> jack_ports() {
    std::vector<std::string> ports;
    FILE* p = popen("jack_lsp 2>/dev/null", "r");
    if (!p) return ports;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) {
        std::string l(buf);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        ports.push_back(l);
    }
    pclose(p);
    return ports;
}

// The headset's own port of the given direction ("out" or "in").
inline std::string headset_port(const std::string& direction) {
    for (const auto& p : jack_ports())
        if (!starts_with(p, "system:") && !starts_with(p, "jackrec") && !starts_with(p, "metro") &&
            p.find(":" + direction) != std::string::npos)
            return p;
    return "";
}

inline bool has_port(const std::string& prefix) {
    for (const auto& p : jack_ports())
        if (starts_with(p, prefix)) return true;
    return false;
}

// The 16-bit samples of a WAV file's data chunk.
inline std::vector<int16_t> wav_samples(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            for (std::size_t i = at + 8; i + 1 < bytes.size() && i < at + 8 + size; i += 2) {
                int16_t v;
                std::memcpy(&v, bytes.data() + i, 2);
                s.push_back(v);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return s;
}

inline void write_tone(const std::string& path, const std::vector<int16_t>& samples) {
    auto put = [](std::string& s, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
    };
    std::string h = "RIFF";
    put(h, uint32_t(36 + 2 * samples.size()), 4);
    h += "WAVEfmt ";
    put(h, 16, 4);
    put(h, 1, 2);
    put(h, 1, 2);
    put(h, 8000, 4);
    put(h, 16000, 4);
    put(h, 2, 2);
    put(h, 16, 2);
    h += "data";
    put(h, uint32_t(2 * samples.size()), 4);
    for (int16_t v : samples) put(h, uint16_t(v), 2);
    std::ofstream(path, std::ios::binary) << h;
}

// How well a stretch of `ref` is found in the recording `got`: the largest
// normalised correlation over every lag, for the best of three 400-sample
// stretches from `first` on (a JACK server without real-time scheduling
// may drop a period inside one of them under load).
inline double best_match(const std::vector<int16_t>& got, const std::vector<short>& ref,
                         std::size_t first = 200) {
    double best = 0;
    for (std::size_t at = first; at + 400 <= ref.size() && at <= first + 800; at += 400)
        for (std::size_t lag = 0; lag + 400 <= got.size(); ++lag) {
            double xy = 0, xx = 0, yy = 0;
            for (std::size_t i = 0; i < 400; ++i) {
                xy += double(got[lag + i]) * ref[at + i];
                xx += double(got[lag + i]) * got[lag + i];
                yy += double(ref[at + i]) * ref[at + i];
            }
            if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
        }
    return best;
}

}  // namespace qt_test

}  // namespace tavrel

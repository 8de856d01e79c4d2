#include "modem/sim/wav.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace tavrel {

namespace sim {

namespace {
void put32(std::ofstream& f, uint32_t v) {
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    f.write(reinterpret_cast<char*>(b), 4);
}
void put16(std::ofstream& f, uint16_t v) {
    unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    f.write(reinterpret_cast<char*>(b), 2);
}
uint32_t get32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
}  // namespace

bool write_wav(const std::string& path, const std::vector<float>& samples, int rate) {
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    uint32_t data_bytes = uint32_t(samples.size() * 2);
    f.write("RIFF", 4);
    put32(f, 36 + data_bytes);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);  // PCM
    put16(f, 1);  // mono
    put32(f, uint32_t(rate));
    put32(f, uint32_t(rate) * 2);
    put16(f, 2);
    put16(f, 16);
    f.write("data", 4);
    put32(f, data_bytes);
    for (float s : samples) {
        float c = std::fmax(-1.0f, std::fmin(1.0f, s));
        put16(f, uint16_t(int16_t(std::lrint(c * 32767.0f))));
    }
    return bool(f);
}

bool read_wav(const std::string& path, std::vector<float>& samples, int& rate, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), {});
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4)) {
        error = path + " is not a WAV file";
        return false;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    bool have_fmt = false;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        uint32_t len = get32(&b[pos + 4]);
        size_t body = pos + 8;
        if (len > b.size() - body)
            len = uint32_t(b.size() - body);  // truncated file: take what is there
        if (!std::memcmp(&b[pos], "fmt ", 4) && len >= 16) {
            format = get16(&b[body]);
            channels = get16(&b[body + 2]);
            rate = int(get32(&b[body + 4]));
            bits = get16(&b[body + 14]);
            if (format == 0xFFFE && len >= 26) format = get16(&b[body + 24]);  // extensible
            have_fmt = true;
        } else if (!std::memcmp(&b[pos], "data", 4)) {
            if (!have_fmt || channels == 0) {
                error = path + ": data before a valid format chunk";
                return false;
            }
            size_t width = bits / 8, frame = width * channels;
            if (!((format == 1 && (bits == 8 || bits == 16 || bits == 32)) ||
                  (format == 3 && bits == 32))) {
                error = path + ": unsupported sample format";
                return false;
            }
            samples.clear();
            for (size_t i = body; i + frame <= body + len; i += frame) {
                const unsigned char* p = &b[i];
                float v;
                if (format == 3) {
                    uint32_t u = get32(p);
                    std::memcpy(&v, &u, 4);
                } else if (bits == 8) {
                    v = (int(p[0]) - 128) / 128.0f;
                } else if (bits == 16) {
                    v = int16_t(get16(p)) / 32768.0f;
                } else {
                    v = float(int32_t(get32(p)) / 2147483648.0);
                }
                samples.push_back(v);
            }
            return true;
        }
        pos = body + len + (len & 1);
    }
    error = path + ": no audio data";
    return false;
}

}  // namespace sim

}  // namespace tavrel

// Figures of the serial-tone receiver (not a test): receive speed, byte
// errors per rate on white noise at the SNRs the README lists, and how
// often random payload looks like the end-of-message pattern under the
// receiver's rule and under a looser one.
//
//   ms110a_receive [transmissions per rate, default 4] [dB below those SNRs]
//                  [second path delay ms, Doppler spread Hz: two-path fading]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "modem/ms110a/mil_std_188_110a_decoder.h"
#include "modem/ms110a/mil_std_188_110a_encoder.h"
#include "modem/sim/channel.h"

namespace {

using namespace tavrel;

std::vector<float> transmit(int rate, const std::vector<uint8_t>& payload) {
    mil_std_188_110a_encoder enc;
    enc.set_rate(rate);
    enc.set_long_interleave(false);
    std::vector<std::complex<float>> out;
    enc.run(2, true, payload.data(), static_cast<unsigned>(payload.size()), out);
    std::vector<float> audio(24000, 0.0f);
    for (const auto& s : out) audio.push_back(s.real());
    audio.resize(audio.size() + 48000, 0.0f);
    return audio;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 4;
    const double below = argc > 2 ? std::atof(argv[2]) : 0;
    const bool fading = argc > 4;
    const double delay_ms = fading ? std::atof(argv[3]) : 0,
                 doppler = fading ? std::atof(argv[4]) : 0;
    struct row {
        int rate;
        int bps;
        double snr_db;
    };
    const row rows[] = {{2, 2400, 10}, {3, 1200, 11}, {4, 600, 7},
                        {5, 300, 7},   {6, 150, 5},   {7, 75, 2}};
    std::mt19937 rng(1);
    double audio_s = 0, cpu_s = 0;
    std::printf("rate  SNR dB  bits  bit errors  messages ended  missed\n");
    for (const row& c : rows) {
        long bits = 0, errors = 0, ended = 0, missed = 0;
        for (int k = 0; k < runs; ++k) {
            std::vector<uint8_t> data(static_cast<size_t>(c.bps * 4 / 8));
            for (auto& b : data) b = static_cast<uint8_t>(rng());
            sim::channel_settings ch;
            ch.rate = 48000;
            ch.snr_db = c.snr_db - below;
            ch.seed = static_cast<unsigned>(rng());
            ch.fading = fading;
            ch.delay_ms = delay_ms;
            ch.doppler_hz = doppler;
            const auto audio = sim::apply_channel(transmit(c.rate, data), ch);
            mil_std_188_110a_decoder dec;
            std::vector<uint8_t> got;
            bool end = false;
            const auto t0 = std::chrono::steady_clock::now();
            for (size_t at = 0; at < audio.size(); at += 1440)
                end |= dec.run(2, audio.data() + at,
                               static_cast<unsigned>(std::min<size_t>(1440, audio.size() - at)),
                               got) == 1;
            cpu_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            audio_s += audio.size() / 48000.0;
            if (!end || got.empty()) {
                ++missed;
                continue;
            }
            ended += dec.last_end() == mil_std_188_110a_decoder::end_of_message;
            for (size_t i = 0; i < data.size(); ++i)
                errors += __builtin_popcount(i < got.size() ? data[i] ^ got[i] : 0xFFu);
            bits += static_cast<long>(8 * data.size());
        }
        std::printf("%4d  %6.1f  %4ld  %10ld  %14ld  %6ld\n", c.bps, c.snr_db - below, bits, errors,
                    ended, missed);
    }
    std::printf("receive speed: %.1f times real time\n", audio_s / cpu_s);

    // False ends: byte positions of random data within n bit errors of
    // the pattern.
    const uint8_t eom[4] = {0x4B, 0x65, 0xA5, 0xB2};
    const long positions = 200000000;
    long within2 = 0, within5 = 0;
    uint32_t window = 0;
    const uint32_t pattern = (uint32_t(eom[0]) << 24) | (eom[1] << 16) | (eom[2] << 8) | eom[3];
    for (long i = 0; i < positions; ++i) {
        window = (window << 8) | (rng() & 0xFF);
        if (i < 3) continue;
        const int e = __builtin_popcount(window ^ pattern);
        within2 += e <= 2;
        within5 += e <= 5;
    }
    std::printf("random bytes: %ld positions, %ld within 2 errors, %ld within 5\n", positions,
                within2, within5);
    std::printf("false ends per hour at 2400 bit/s: %.3g (2 errors), %.3g (5 errors)\n",
                double(within2) / positions * 300 * 3600, double(within5) / positions * 300 * 3600);
    return 0;
}

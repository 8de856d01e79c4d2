// Figures of the serial-tone receiver (not a test): bit errors against SNR
// (in 3 kHz) for every rate on white noise and on the two-path fading
// channels of the standard's performance table, short and long interleave,
// carrier offsets at and beyond the +-75 Hz the waveform allows, late
// entry, detections, false detections per hour of noise, false ends per
// hour of random payload and the receive speed.
//
//   ms110a_receive [transmissions per condition, default 8]
//                  [minutes of noise for false detections, default 10]
//                  [threads, default 3]
//                  [sections, default wflotne: white noise, fading,
//                   long interleave, offsets, late entry, noise alone,
//                   false ends]
//                  [bit rates, default all: e.g. 2400,1200 for those rows]
//
// Each transmission carries four seconds of random payload behind its
// short-interleave preamble, starts at a random moment, and meets its own
// noise and fading (seeded: the same arguments give the same figures,
// whatever the threads).
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "modem/ms110a/mil_std_188_110a_decoder.h"
#include "modem/ms110a/mil_std_188_110a_encoder.h"
#include "modem/sim/channel.h"

namespace {

using namespace tavrel;

struct channel_row {
    double delay_ms;  // 0: white noise only
    double doppler_hz;
};

struct result {
    long bits = 0, errors = 0;
    int sent = 0, detected = 0, ended = 0;
    // Receptions that delivered bytes past the payload's end (a damaged
    // end pattern, its flush or noise taken for payload), and those bytes.
    int overlong = 0;
    long extra_bytes = 0;
};

// Audio and receive time, in microseconds, over every thread.
std::atomic<long> audio_us{0}, cpu_us{0};

void receive(mil_std_188_110a_decoder& dec, const std::vector<float>& audio,
             std::vector<uint8_t>& got, int& ends) {
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t at = 0; at < audio.size(); at += 1440)
        ends += dec.run(2, audio.data() + at,
                        static_cast<unsigned>(std::min<size_t>(1440, audio.size() - at)), got) == 1;
    cpu_us +=
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    audio_us += static_cast<long>(audio.size() / 0.048);
}

// Runs the jobs on `threads` threads; each job writes only its own result.
void run_jobs(std::vector<std::function<void()>>& jobs, int threads) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next++) < jobs.size();) jobs[i]();
        });
    for (auto& t : pool) t.join();
    jobs.clear();
}

result run(int rate, int bps, double snr_db, const channel_row& ch, int runs, unsigned seed,
           bool long_il = false, double offset_hz = 0) {
    std::mt19937 rng(seed);
    result r;
    for (int k = 0; k < runs; ++k) {
        // Twelve seconds behind a long interleave's 4.8 s preamble.
        std::vector<uint8_t> data(static_cast<size_t>(bps * (long_il ? 12 : 4) / 8));
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        mil_std_188_110a_encoder enc;
        enc.set_rate(rate);
        enc.set_long_interleave(long_il);
        std::vector<std::complex<float>> out;
        enc.run(2, true, data.data(), static_cast<unsigned>(data.size()), out);
        std::vector<float> audio(12000 + rng() % 24000, 0.0f);
        for (const auto& s : out) audio.push_back(s.real());
        audio.resize(audio.size() + 48000, 0.0f);
        sim::channel_settings cs;
        cs.rate = 48000;
        cs.snr_db = snr_db;
        cs.seed = static_cast<unsigned>(rng());
        cs.fading = ch.delay_ms > 0;
        cs.delay_ms = ch.delay_ms;
        cs.doppler_hz = ch.doppler_hz;
        cs.offset_hz = offset_hz;
        audio = sim::apply_channel(audio, cs);
        mil_std_188_110a_decoder dec;
        std::vector<uint8_t> got;
        int ends = 0;
        receive(dec, audio, got, ends);
        ++r.sent;
        if (got.size() > data.size()) {
            ++r.overlong;
            r.extra_bytes += static_cast<long>(got.size() - data.size());
        }
        r.detected += ends > 0 || !got.empty();
        r.ended += ends > 0 && dec.last_end() == mil_std_188_110a_decoder::end_of_message;
        // A lost or missed transmission counts every bit wrong by half; one
        // entered late (its preamble missed) counts what it missed so.
        const size_t skip =
            dec.late_entries() > 0 && got.size() < data.size() ? data.size() - got.size() : 0;
        for (size_t i = 0; i < data.size(); ++i)
            r.errors += i < skip                ? 4
                        : i - skip < got.size() ? __builtin_popcount(data[i] ^ got[i - skip])
                                                : 4;
        r.bits += static_cast<long>(8 * data.size());
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 8;
    const double noise_minutes = argc > 2 ? std::atof(argv[2]) : 10;
    const int threads = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
    const std::string sections = argc > 4 ? argv[4] : "wflotne";
    const auto want = [&](char c) { return sections.find(c) != std::string::npos; };
    const std::string rates = argc > 5 ? "," + std::string(argv[5]) + "," : "";
    const auto row_wanted = [&](int bps) {
        return rates.empty() || rates.find("," + std::to_string(bps) + ",") != std::string::npos;
    };
    struct row {
        int rate, bps;
        double table_db;  // the standard's SNR for 1e-5 on its channel
        channel_row channel;
        double awgn_db;  // this modem's white-noise reference point
    };
    // The standard's table: 2400 bit/s also on one fixed path at 10 dB.
    const row rows[] = {{2, 2400, 18, {2, 1}, 10}, {3, 1200, 11, {2, 1}, 11},
                        {4, 600, 7, {2, 1}, 7},    {5, 300, 7, {5, 5}, 7},
                        {6, 150, 5, {5, 5}, 5},    {7, 75, 2, {5, 5}, 2}};
    constexpr int nrows = 6;
    std::printf(
        "bit error rate (transmissions ended by their pattern / detected / sent); a missed\n"
        "transmission counts half its bits wrong; [n: m] n receptions delivered m bytes past\n"
        "the payload's end\n\n");
    const auto cell = [](double snr, const result& r) {
        std::printf(" %4.1f dB %6.1e (%d/%d/%d)", snr, double(r.errors) / r.bits, r.ended,
                    r.detected, r.sent);
        if (r.overlong) std::printf(" [%d: %ld]", r.overlong, r.extra_bytes);
        std::printf("    ");
    };
    // Seeds are fixed per cell whatever the sections and threads.
    std::vector<std::function<void()>> jobs;
    // f(row, column) for every row and four columns, on the threads.
    const auto grid = [&](const std::function<result(int, int)>& f) {
        std::vector<std::array<result, 4>> res(nrows);
        for (int i = 0; i < nrows; ++i)
            for (int j = 0; j < 4; ++j)
                if (row_wanted(rows[i].bps)) jobs.push_back([&, i, j] { res[i][j] = f(i, j); });
        run_jobs(jobs, threads);
        return res;
    };
    if (want('w')) {
        const double steps[] = {-6, -3, 0, 3};
        const auto res = grid([&](int i, int j) {
            const row& c = rows[i];
            return run(c.rate, c.bps, c.awgn_db + steps[j], {0, 0}, runs,
                       static_cast<unsigned>(1 + 4 * i + j));
        });
        std::printf("white noise\n rate  ");
        for (double st : steps) std::printf("   %+3.0f dB from table       ", st);
        std::printf("\n");
        for (int i = 0; i < nrows; ++i) {
            if (!row_wanted(rows[i].bps)) continue;
            std::printf("%5d  ", rows[i].bps);
            for (int j = 0; j < 4; ++j) cell(rows[i].awgn_db + steps[j], res[i][j]);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    if (want('f')) {
        const double steps[] = {-3, 0, 3, 6};
        const auto res = grid([&](int i, int j) {
            const row& c = rows[i];
            return run(c.rate, c.bps, c.table_db + steps[j], c.channel, runs,
                       static_cast<unsigned>(101 + 4 * i + j));
        });
        std::printf(
            "\nthe standard's fading channel (two equal paths), short interleave; the standard "
            "asks 1e-5 at the table's SNR\n rate  channel     ");
        for (double st : steps) std::printf("   %+3.0f dB from table       ", st);
        std::printf("\n");
        for (int i = 0; i < nrows; ++i) {
            const row& c = rows[i];
            if (!row_wanted(c.bps)) continue;
            std::printf("%5d  %1.0f ms %1.0f Hz  ", c.bps, c.channel.delay_ms,
                        c.channel.doppler_hz);
            for (int j = 0; j < 4; ++j) cell(c.table_db + steps[j], res[i][j]);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    if (want('l')) {
        result res[nrows];
        for (int i = 0; i < nrows; ++i)
            if (row_wanted(rows[i].bps))
                jobs.push_back([&, i] {
                    const row& c = rows[i];
                    res[i] = run(c.rate, c.bps, c.table_db, c.channel, runs,
                                 static_cast<unsigned>(201 + i), true);
                });
        run_jobs(jobs, threads);
        std::printf("\nlong interleave, the standard's fading channel at its SNR\n");
        for (int i = 0; i < nrows; ++i) {
            const row& c = rows[i];
            if (!row_wanted(c.bps)) continue;
            std::printf("%5d  %1.0f ms %1.0f Hz", c.bps, c.channel.delay_ms, c.channel.doppler_hz);
            cell(c.table_db, res[i]);
            std::printf("%ld bit errors in %ld\n", res[i].errors, res[i].bits);
        }
        std::fflush(stdout);
    }
    if (want('o')) {
        // White noise at each rate's table SNR with the carrier off: at
        // +-75 Hz, the edge of what the waveform allows, the payload; at
        // +-90 Hz nothing, or the payload.
        const double offsets[] = {-90, -75, 75, 90};
        const auto res = grid([&](int i, int j) {
            const row& c = rows[i];
            return run(c.rate, c.bps, c.awgn_db, {0, 0}, runs,
                       static_cast<unsigned>(301 + 4 * i + j), false, offsets[j]);
        });
        std::printf("\ncarrier offsets, white noise at the table's SNR\n rate  ");
        for (double o : offsets) std::printf("   %+3.0f Hz                   ", o);
        std::printf("\n");
        for (int i = 0; i < nrows; ++i) {
            if (!row_wanted(rows[i].bps)) continue;
            std::printf("%5d  ", rows[i].bps);
            for (int j = 0; j < 4; ++j) cell(rows[i].awgn_db, res[i][j]);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    unsigned seed = 1000;

    if (want('t')) {
        // Late entry: the receiver comes in 1.0 s (long: 6.0 s) into the
        // transmission; the bytes from the first block taken on must be the
        // payload's from that block on.
        std::printf(
            "\nlate entry, at the table's SNR (taken / sent; blocks skipped after the cut; bit "
            "errors)\n");
        {
            struct late_row {
                int rate, bps;
                bool long_il;
                double snr_db;
                channel_row ch;
            };
            const late_row lrows[] = {{2, 2400, false, 10, {0, 0}}, {3, 1200, false, 11, {0, 0}},
                                      {4, 600, false, 7, {0, 0}},   {2, 2400, false, 18, {2, 1}},
                                      {3, 1200, false, 11, {2, 1}}, {4, 600, false, 7, {2, 1}},
                                      {3, 1200, true, 11, {2, 1}},  {6, 150, true, 5, {5, 5}}};
            for (const late_row& c : lrows) {
                std::mt19937 rng(seed++);
                int taken = 0;
                long errors = 0, bits = 0;
                double skipped = 0;
                const int block_bytes = mil_std_188_110a::interleave(c.rate, c.long_il)->bits() /
                                        16 / mil_std_188_110a::rate(c.rate)->repeat;
                const double cut_s = c.long_il ? 6.0 : 1.0;
                const double block_s = c.long_il ? 4.8 : 0.6;
                for (int k = 0; k < runs; ++k) {
                    std::vector<uint8_t> data(
                        static_cast<size_t>(c.bps * (c.long_il ? 16 : 4) / 8));
                    for (auto& b : data) b = static_cast<uint8_t>(rng());
                    mil_std_188_110a_encoder enc;
                    enc.set_rate(c.rate);
                    enc.set_long_interleave(c.long_il);
                    std::vector<std::complex<float>> out;
                    enc.run(2, true, data.data(), static_cast<unsigned>(data.size()), out);
                    std::vector<float> audio(12000, 0.0f);
                    for (size_t i = static_cast<size_t>(cut_s * 48000); i < out.size(); ++i)
                        audio.push_back(out[i].real());
                    audio.resize(audio.size() + 48000, 0.0f);
                    sim::channel_settings cs;
                    cs.rate = 48000;
                    cs.snr_db = c.snr_db;
                    cs.seed = static_cast<unsigned>(rng());
                    cs.fading = c.ch.delay_ms > 0;
                    cs.delay_ms = c.ch.delay_ms;
                    cs.doppler_hz = c.ch.doppler_hz;
                    audio = sim::apply_channel(audio, cs);
                    mil_std_188_110a_decoder dec;
                    std::vector<uint8_t> got;
                    int ends = 0;
                    receive(dec, audio, got, ends);
                    if (dec.late_entries() == 0 || got.size() >= data.size() ||
                        (data.size() - got.size()) % static_cast<size_t>(block_bytes) != 0)
                        continue;
                    ++taken;
                    const size_t skip = data.size() - got.size();
                    const double first = std::ceil((cut_s - block_s) / block_s);
                    skipped += static_cast<double>(skip / static_cast<size_t>(block_bytes)) - first;
                    for (size_t i = 0; i < got.size(); ++i)
                        errors += __builtin_popcount(data[skip + i] ^ got[i]);
                    bits += static_cast<long>(8 * got.size());
                }
                std::printf("%5d %s %1.0f ms %1.0f Hz %4.1f dB: %d/%d, %.1f blocks, %ld in %ld\n",
                            c.bps, c.long_il ? "long " : "short", c.ch.delay_ms, c.ch.doppler_hz,
                            c.snr_db, taken, runs, taken ? skipped / taken : 0.0, errors, bits);
            }
        }
    }

    if (want('n')) {
        // White noise alone, at the level of a 0 dB signal, one stream:
        // every detection is false.
        {
            std::mt19937 rng(99);
            const size_t piece = 48000 * 60;
            unsigned false_detections = 0;
            mil_std_188_110a_decoder dec;
            int ends = 0;
            std::vector<uint8_t> got;
            for (double m = 0; m < noise_minutes; m += 1) {
                sim::channel_settings cs;
                cs.rate = 48000;
                cs.snr_db = 0;
                cs.signal_power = 0.18;
                cs.seed = static_cast<unsigned>(rng());
                receive(dec, sim::apply_channel(std::vector<float>(piece, 0.0f), cs), got, ends);
            }
            false_detections = dec.refused() + static_cast<unsigned>(ends) + dec.late_detections();
            std::printf(
                "\nnoise alone: %.0f minutes, %u detections (%u refused, %u on probes, %d "
                "receptions, "
                "%zu bytes)\n",
                noise_minutes, false_detections, dec.refused(), dec.late_detections(), ends,
                got.size());
        }
    }
    std::printf("receive speed: %.1f times real time on one core\n",
                double(audio_us) / double(std::max(cpu_us.load(), 1L)));
    std::fflush(stdout);
    if (!want('e')) return 0;

    // False ends: byte positions of random data within n bit errors of
    // the pattern.
    std::mt19937 rng(1);
    const uint8_t eom[4] = {0x4B, 0x65, 0xA5, 0xB2};
    const long positions = 200000000;
    long within2 = 0, within5 = 0, within8 = 0, within12 = 0, flushed = 0;
    uint32_t window = 0;
    const uint32_t pattern = (uint32_t(eom[0]) << 24) | (eom[1] << 16) | (eom[2] << 8) | eom[3];
    // The next 18 bytes, for the pattern-and-flush test (at most 16 ones).
    uint8_t ahead[18];
    for (auto& b : ahead) b = static_cast<uint8_t>(rng());
    for (long i = 0; i < positions; ++i) {
        window = (window << 8) | ahead[i % 18];
        ahead[i % 18] = static_cast<uint8_t>(rng());
        if (i < 3) continue;
        const int e = __builtin_popcount(window ^ pattern);
        within2 += e <= 2;
        within5 += e <= 5;
        within8 += e <= 8;
        within12 += e <= 12;
        if (e <= 8) {
            int ones = 0;
            for (uint8_t b : ahead) ones += __builtin_popcount(b);
            flushed += ones <= 16;
        }
    }
    std::printf(
        "random bytes: %ld positions, %ld within 2 errors, %ld within 5, %ld within 8 (held "
        "back until the next 18 bytes are seen), %ld within 12; within 8 with 18 bytes of at "
        "most 16 one bits behind: %ld\n",
        positions, within2, within5, within8, within12, flushed);
    std::printf("false ends per hour at 2400 bit/s: %.3g (2 errors), %.3g (5 errors)\n",
                double(within2) / positions * 300 * 3600, double(within5) / positions * 300 * 3600);
    return 0;
}

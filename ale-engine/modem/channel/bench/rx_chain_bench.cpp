// The modem's receive chain as a whole: speed, and what its 48 -> 8 kHz
// decimation costs the ALE receiver.
//
//   modem_rx_chain [--words N] [--from DB] [--to DB] [--step DB] [--seconds S]
//
// 1. Speed: a 48 kHz stream (ALE words, then noise, with a CCIR 493-4 call
//    and light noise throughout) through the chain as live audio takes it:
//    pulls of 1440 samples, decimation, every decoder on pieces of 80
//    samples, reports built. Printed in multiples of real time on one core.
// 2. ALE word error rate in white noise (SNR over a 3 kHz band), with the
//    noise added at 8 kHz after the chain (the reference), at 48 kHz before
//    the chain's decimating filter, and at 48 kHz before a 1:6 resampler that
//    does not filter (what everything above 4 kHz folding in costs).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bus/mailboxes.h"
#include "modem/ale/ale_words.h"
#include "modem/ale/bench/bench_signal.h"
#include "modem/ale/mil_std_188_141a_decoder.h"
#include "modem/channel/rx_chain.h"
#include "modem/channel/tx_chain.h"
#include "modem/sim/channel.h"

namespace tavrel {

namespace {

// The real standard output, for the results; the chain's set-up lines and
// the decoders' traces, printed to descriptor 1, go to standard error.
FILE* results = stdout;

using ale_bench::LEAD;
using ale_bench::modulate;
using ale_bench::random_words;
using ale_bench::TONE_POWER;
using ale_bench::WORD;

// Words that came out right in their slots, running the demodulator one
// sample at a time.
int words_received(const std::vector<float>& x8k, const std::vector<uint32_t>& sent) {
    tavrel::mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    const double f = 7102000.0;
    std::vector<bool> got(sent.size(), false);
    size_t seen = 0;
    for (size_t i = 0; i < x8k.size(); ++i) {
        dec.demod(&x8k[i], &f, 1);
        const auto& buf = dec.word_buffer();
        if (buf.size() < seen) seen = 0;
        for (; seen < buf.size(); ++seen) {
            if (buf[seen] == tavrel::mil_std_188_141a_decoder::MISSING_WORD) continue;
            const long slot = (static_cast<long>(i) - LEAD - WORD / 2) / WORD;
            if (slot >= 0 && slot < static_cast<long>(sent.size()) &&
                (buf[seen] & 0xFFFFFF) == sent[slot])
                got[slot] = true;
        }
        if ((i & 0xFFFF) == 0) {
            std::string line;
            while (dec.consume_log_line(line)) {
            }
            mailbox::log().drain();
        }
    }
    int ok = 0;
    for (bool g : got) ok += g;
    return ok;
}

std::vector<float> chain_decimate(const std::vector<float>& x48) {
    tavrel::rx_decimator d;
    std::vector<float> out(x48.size() / 6);
    d.execute(x48.data(), nullptr, static_cast<int>(x48.size()), out.data(), nullptr);
    return out;
}

std::vector<float> unfiltered_decimate(const std::vector<float>& x48) {
    rresamp_rrrf q = rresamp_rrrf_create_kaiser(1, 6, 12, 0.5f, 60.0f);
    std::vector<float> out(x48.size() / 6);
    for (size_t i = 0; i < out.size(); ++i)
        rresamp_rrrf_execute(q, const_cast<float*>(x48.data() + 6 * i), &out[i]);
    rresamp_rrrf_destroy(q);
    return out;
}

struct nothing_out : tavrel::rx_output {
    void report(const DecoderMsg&) override { ++reports; }
    void decoder_log(const std::string&) override {}
    void log(const std::string&) override {}
    long reports = 0;
};

void speed(double seconds) {
    std::mt19937 rng(11);
    auto words = random_words(static_cast<int>(seconds / 2 / 0.392), rng);
    auto x8 = modulate(words);
    tavrel::tx_chain tx;
    tx.selcall_encoder.encode_selcall(2000, 1234, 5678);
    std::vector<float> block(8000);
    for (int n; (n = tx.selcall_encoder.work(block.data(), 8000)) > 0;)
        x8.insert(x8.end(), block.begin(), block.begin() + n);
    x8.resize(static_cast<size_t>(seconds * 8000), 0.0f);
    sim::channel_settings air;
    air.rate = 48000;
    air.snr_db = 30;
    air.seed = 11;
    const auto x48 = sim::apply_channel(tavrel::tx_chain::channel_audio(x8), air);

    tavrel::rx_chain chain;
    chain.ale_decoder.set_trace_stream(nullptr);
    tavrel::rx_state st;
    st.id = "BENCH";
    st.selcall_enable = st.selcal_enable = true;
    nothing_out out;
    std::vector<float> dec(tavrel::rx_chain::max_decimated);
    std::vector<double> fd(tavrel::rx_chain::max_decimated);
    const std::vector<double> f(tavrel::rx_chain::pull_size, 7102000.0);
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t at = 0; at + tavrel::rx_chain::pull_size <= x48.size();
         at += tavrel::rx_chain::pull_size) {
        int b = chain.decimate(x48.data() + at, f.data(), tavrel::rx_chain::pull_size, dec.data(),
                               fd.data());
        chain.decode(dec.data(), fd.data(), b, st, out);
        if ((at & 0xFFFFF) == 0) mailbox::log().drain();
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    mailbox::log().drain();
    std::fprintf(results,
                 "Receive chain, 48 kHz in, reports out (ALE, CCIR 493-4, SELCAL): %.0f x real "
                 "time on one core (%.0f s of audio, %ld reports)\n",
                 x48.size() / 48000.0 / secs, x48.size() / 48000.0, out.reports);
}

}  // namespace

}  // namespace tavrel

int main(int argc, char** argv) {
    using namespace tavrel;
    int words = 500;
    double from = -9, to = 3, step = 1, seconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--words")
            words = std::max(10, atoi(argv[i + 1]));
        else if (a == "--from")
            from = atof(argv[i + 1]);
        else if (a == "--to")
            to = atof(argv[i + 1]);
        else if (a == "--step")
            step = std::max(0.1, atof(argv[i + 1]));
        else if (a == "--seconds")
            seconds = std::max(5.0, atof(argv[i + 1]));
        else {
            std::fprintf(stderr,
                         "usage: modem_rx_chain [--words N] [--from DB] [--to DB] "
                         "[--step DB] [--seconds S]\n");
            return 2;
        }
    }
    std::fflush(stdout);
    const int fd = dup(STDOUT_FILENO);
    if (fd >= 0 && (results = fdopen(fd, "w")) != nullptr) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
    } else {
        results = stdout;
    }
    speed(seconds);

    // In-band noise after decimation of white noise with the density of unit
    // variance at 8 kHz (variance 6 at 48 kHz, 0.75 in 3 kHz: against a unit
    // power signal an SNR of 10 log10(4/3) dB).
    {
        sim::channel_settings white;
        white.rate = 48000;
        white.signal_power = 1;
        white.snr_db = 10 * std::log10(4.0 / 3.0);
        white.seed = 5;
        const auto n48 = sim::apply_channel(std::vector<float>(48000 * 10, 0.0f), white);
        auto power_db = [](const std::vector<float>& x) {
            double p = 0;
            for (size_t i = 100; i < x.size(); ++i) p += x[i] * x[i];
            return 10 * std::log10(p / (x.size() - 100));
        };
        // Relative to the gain of a 1 kHz tone: the loss in signal to noise.
        std::vector<float> tone(48000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = std::sqrt(2.0f) * std::sin(2 * M_PI * 1000.0 * i / 48000.0);
        std::fprintf(results,
                     "Noise added at 48 kHz, against the same density added at 8 kHz: %+.2f dB "
                     "through the chain's filter, %+.2f dB unfiltered\n",
                     power_db(chain_decimate(n48)) - power_db(chain_decimate(tone)),
                     power_db(unfiltered_decimate(n48)) - power_db(unfiltered_decimate(tone)));
    }

    std::fprintf(results,
                 "\nALE word error rate in white noise (SNR in 3 kHz), %d words per point\n",
                 words);
    std::fprintf(results, "%8s %14s %18s %18s\n", "SNR dB", "noise at 8k", "48k, chain filter",
                 "48k, unfiltered");
    for (double snr = from; snr <= to + 1e-9; snr += step) {
        std::mt19937 rng(141 + static_cast<unsigned>(std::lround((snr + 100) * 10)));
        const auto sent = random_words(words, rng);
        const auto x8 = modulate(sent);
        // The same SNR in 3 kHz at either rate: the same noise density.
        sim::channel_settings air;
        air.signal_power = TONE_POWER;
        air.snr_db = snr;
        air.seed = static_cast<unsigned>(rng());
        const auto ref =
            sim::apply_channel(chain_decimate(tavrel::tx_chain::channel_audio(x8)), air);
        air.rate = 48000;
        air.seed = static_cast<unsigned>(rng());
        const auto x48 = sim::apply_channel(tavrel::tx_chain::channel_audio(x8), air);
        const auto filtered = chain_decimate(x48);
        const auto folded = unfiltered_decimate(x48);
        auto wer = [&](const std::vector<float>& x) {
            return 100.0 * (words - words_received(x, sent)) / words;
        };
        std::fprintf(results, "%8.1f %13.2f%% %17.2f%% %17.2f%%\n", snr, wer(ref), wer(filtered),
                     wer(folded));
        std::fflush(results);
    }
    return 0;
}

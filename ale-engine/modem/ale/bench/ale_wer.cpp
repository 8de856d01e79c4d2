// Word error rate of the ALE receiver versus SNR in white Gaussian noise, and
// its CPU cost. A long transmission of random ALE words (basic-set
// characters, any preamble) is modulated by the transmitter's word coding,
// noise is added (SNR: signal power over noise power in a 3 kHz band), and
// the demodulator runs over it. A word counts as received when the word of
// its slot comes out right; a wrong word that passed the code is counted
// on its own.
//
// Beside the receiver, two reference receivers run on the same audio with
// the timing known: the standard's hard majority vote with Golay decoding
// (up to 3 errors corrected per half), and the same with our rule that a
// half needing any correction is refused. Their difference is what the
// detect-only rule costs; the rest, between the detect-only reference and
// the receiver, is what finding the word timing costs.
//
//   ale_wer [--words N] [--from DB] [--to DB] [--step DB] [--threads N] [--seed S]
//           [--channel awgn|good|poor] [--offset HZ]
//
// --channel adds two-path fading (CCIR 520 "good" or "poor") and --offset a
// frequency offset, both from the channel simulator; the references still
// read the tones at their nominal frequencies.
//
// Prints the three curves, the SNR (interpolated on log WER) for 50 %, 10 %
// and 1 % word errors, and the receiver's cost in multiples of real time on
// one core.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_signal.h"
#include "bus/mailboxes.h"
#include "modem/ale/ale_words.h"
#include "modem/ale/golay.h"
#include "modem/ale/mil_std_188_141a_decoder.h"
#include "modem/sim/channel.h"

namespace tavrel {

namespace {

using tavrel::mil_std_188_141a_decoder;

using ale_bench::LEAD;
using ale_bench::modulate;
using ale_bench::random_words;
using ale_bench::TONE_POWER;
using ale_bench::WORD;

struct settings {
    int words = 2000;
    double from = -10, to = 0, step = 0.5;
    int threads = 2;
    unsigned seed = 141;
    std::string channel = "awgn";
    double offset = 0;
};

struct point {
    double snr = 0;
    int sent = 0, ok = 0, wrong = 0;  // receiver
    int ref_ok = 0, ref_detect_ok = 0;
};

// Reference receiver at known timing: one 64-point DFT per symbol at the
// eight tones, the strongest taken, votes, de-interleaving, Golay.
void reference(const std::vector<float>& x, const std::vector<uint32_t>& sent, point& p) {
    static const int bins[8] = {6, 8, 10, 12, 14, 16, 18, 20};
    static const uint8_t tribit[8] = {0, 1, 3, 2, 6, 7, 5, 4};
    double c[8][64], s[8][64];
    for (int j = 0; j < 8; ++j)
        for (int n = 0; n < 64; ++n) {
            c[j][n] = std::cos(2 * M_PI * bins[j] * n / 64);
            s[j][n] = std::sin(2 * M_PI * bins[j] * n / 64);
        }
    for (size_t k = 0; k < sent.size(); ++k) {
        uint8_t b[147];
        for (int sym = 0; sym < 49; ++sym) {
            const float* y = x.data() + LEAD + k * WORD + sym * 64;
            double best = -1;
            int choice = 0;
            for (int j = 0; j < 8; ++j) {
                double re = 0, im = 0;
                for (int n = 0; n < 64; ++n) {
                    re += y[n] * c[j][n];
                    im += y[n] * s[j][n];
                }
                double pw = re * re + im * im;
                if (pw > best) best = pw, choice = j;
            }
            const uint8_t t = tribit[choice];
            b[3 * sym] = (t >> 2) & 1;
            b[3 * sym + 1] = (t >> 1) & 1;
            b[3 * sym + 2] = t & 1;
        }
        unsigned long a = 0, bb = 0;
        for (int l = 0; l < 48; l += 2) {
            a = 2 * a + ((b[l] + b[l + 49] + b[l + 98]) >= 2);
            bb = 2 * bb + ((b[l + 1] + b[l + 50] + b[l + 99]) >= 2);
        }
        bb ^= 0xFFF;
        unsigned ea = 0, eb = 0;
        const uint32_t w = (tavrel::golay_decode(a, &ea) << 12) | tavrel::golay_decode(bb, &eb);
        if (ea < 4 && eb < 4 && w == sent[k]) ++p.ref_ok;
        if (ea == 0 && eb == 0 && w == sent[k]) ++p.ref_detect_ok;
    }
}

// The receiver, one sample at a time so that every word is placed in its
// slot by the sample it came out at.
void receiver(const std::vector<float>& x, const std::vector<uint32_t>& sent, point& p) {
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    const double f = 7102000.0;
    std::vector<bool> got(sent.size(), false);
    size_t seen = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        dec.demod(&x[i], &f, 1);
        const auto& buf = dec.word_buffer();
        if (buf.size() < seen) seen = 0;  // cleared by the framing
        for (; seen < buf.size(); ++seen) {
            if (buf[seen] == mil_std_188_141a_decoder::MISSING_WORD) continue;
            const long slot = (static_cast<long>(i) - LEAD - WORD / 2) / WORD;
            if (slot < 0 || slot >= static_cast<long>(sent.size())) continue;
            // Words read back before a transmission's first word come out
            // with it, up to three slots after their own.
            long own = slot;
            while (own > slot - 4 && own >= 0 && (buf[seen] & 0xFFFFFF) != sent[own]) --own;
            if (own > slot - 4 && own >= 0)
                got[own] = true;
            else
                ++p.wrong;
        }
        if ((i & 0xFFFF) == 0) {
            std::string line;
            while (dec.consume_log_line(line)) {
            }
            mailbox::log().drain();
        }
    }
    for (bool g : got) p.ok += g;
}

void run_point(const settings& s, point& p) {
    std::mt19937 rng(s.seed + static_cast<unsigned>(std::lround((p.snr + 100) * 10)));
    const auto words = random_words(s.words, rng);
    sim::channel_settings air;
    sim::named_fading(s.channel == "awgn" ? "none" : s.channel, air);
    air.snr_db = p.snr;
    air.offset_hz = s.offset;
    air.signal_power = TONE_POWER;
    air.seed = rng();
    const auto x = sim::apply_channel(modulate(words), air);
    p.sent = s.words;
    receiver(x, words, p);
    reference(x, words, p);
}

// SNR where the word error rate crosses `target`, interpolated on log WER.
double crossing(const std::vector<point>& pts, double target, int which) {
    auto wer = [&](const point& p) {
        int ok = which == 0 ? p.ok : which == 1 ? p.ref_ok : p.ref_detect_ok;
        return std::max(1.0 - static_cast<double>(ok) / p.sent, 1e-6);
    };
    for (size_t i = 1; i < pts.size(); ++i) {
        double a = wer(pts[i - 1]), b = wer(pts[i]);
        if (a >= target && b < target) {
            double t = (std::log(a) - std::log(target)) / (std::log(a) - std::log(b));
            return pts[i - 1].snr + t * (pts[i].snr - pts[i - 1].snr);
        }
    }
    return NAN;
}

double cpu_real_time_factor() {
    // Realistic use: blocks of 80 samples with a frequency per sample, a
    // stream that is half traffic and half noise.
    std::mt19937 rng(7);
    auto words = random_words(200, rng);
    auto x = modulate(words);
    x.resize(x.size() * 2, 0.0f);
    sim::channel_settings air;
    air.snr_db = 10;
    air.signal_power = TONE_POWER;
    air.seed = 7;
    x = sim::apply_channel(x, air);
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    std::vector<double> f(80, 7102000.0);
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i + 80 <= x.size(); i += 80) {
        int r = dec.work(x.data() + i, f.data(), 80);
        if (r == 1 || r == -1) dec.ResetDecoder();
        std::string line;
        while (dec.consume_log_line(line)) {
        }
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    mailbox::log().drain();
    return (x.size() / 8000.0) / secs;
}

}  // namespace

}  // namespace tavrel

int main(int argc, char** argv) {
    using namespace tavrel;
    settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--words")
            s.words = std::max(10, atoi(argv[i + 1]));
        else if (a == "--from")
            s.from = atof(argv[i + 1]);
        else if (a == "--to")
            s.to = atof(argv[i + 1]);
        else if (a == "--step")
            s.step = std::max(0.1, atof(argv[i + 1]));
        else if (a == "--threads")
            s.threads = std::max(1, atoi(argv[i + 1]));
        else if (a == "--seed")
            s.seed = static_cast<unsigned>(atoi(argv[i + 1]));
        else if (a == "--channel" &&
                 (std::string(argv[i + 1]) == "awgn" || std::string(argv[i + 1]) == "good" ||
                  std::string(argv[i + 1]) == "poor"))
            s.channel = argv[i + 1];
        else if (a == "--offset")
            s.offset = atof(argv[i + 1]);
        else {
            std::fprintf(stderr,
                         "usage: ale_wer [--words N] [--from DB] [--to DB] [--step DB] "
                         "[--threads N] [--seed S] [--channel awgn|good|poor] [--offset HZ]\n");
            return 2;
        }
    }
    std::vector<point> pts = ale_bench::run_points<point>(s.from, s.to, s.step, s.threads,
                                                          [&](point& p) { run_point(s, p); });

    std::printf(
        "ALE word error rate, channel \"%s\", offset %+.0f Hz (SNR in 3 kHz), %d words "
        "per point\n",
        s.channel.c_str(), s.offset, s.words);
    std::printf("%8s %12s %8s %16s %16s\n", "SNR dB", "receiver", "wrong", "ref: Golay",
                "ref: detect-only");
    for (const auto& p : pts)
        std::printf("%8.1f %11.4f%% %8d %15.4f%% %15.4f%%\n", p.snr,
                    100.0 * (p.sent - p.ok) / p.sent, p.wrong, 100.0 * (p.sent - p.ref_ok) / p.sent,
                    100.0 * (p.sent - p.ref_detect_ok) / p.sent);
    std::printf("\nSNR for a word error rate of   50 %%     10 %%      1 %%\n");
    const char* names[3] = {"receiver", "ref: hard vote + Golay", "ref: detect-only Golay"};
    for (int which = 0; which < 3; ++which)
        std::printf("%-26s %6.2f   %6.2f   %6.2f dB\n", names[which], crossing(pts, 0.5, which),
                    crossing(pts, 0.1, which), crossing(pts, 0.01, which));
    std::printf("\nCPU: %.0f x real time on one core (blocks of 80 samples)\n",
                cpu_real_time_factor());
    return 0;
}

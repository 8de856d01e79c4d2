// Whole calls through the simulated HF channel, decoded by the ALE receiver
// as the modem runs it (blocks of 80 samples, records read on every result):
// how many calls come out right, and how many reports name a station that
// was not sent, or a shortened one, against SNR; and the words the receiver
// finds in noise alone.
//
// Each call is made by the transmitter (random called and calling
// addresses of 3 to 6 characters, 0 to 3 scanning words), starts at a
// random sample within one word after a random lead, and gets its own
// channel (seeded from the call's number and the SNR) and a fresh decoder.
//
//   ale_calls [--calls N] [--from DB] [--to DB] [--step DB]
//             [--channel awgn|good|poor] [--offset HZ] [--threads N] [--seed S]
//   ale_calls --noise-hours H [--threads N] [--seed S]
//
// --verbose 1 lists every call not decoded, what came out of it and the
// receiver's log lines.
//
// A call counts as decoded when one record names its caller and its called
// station and nothing else. A report is wrong when it names a caller or
// called station that was not sent, truncated when the name is the start of
// the one sent. With --noise-hours, white noise alone (no signal at all)
// runs through the receiver and every word it emits is a false word.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_signal.h"
#include "bus/mailboxes.h"
#include "modem/ale/mil_std_188_141a_decoder.h"
#include "modem/ale/mil_std_188_141a_encoder.h"
#include "modem/sim/channel.h"
#include "modem/sim/signals.h"

namespace tavrel {

namespace {

using ale_bench::receive;
using ale_bench::TONE_POWER;

struct settings {
    int calls = 1000;
    double from = -10, to = 10, step = 1;
    std::string channel = "awgn";
    double offset = 0;
    int threads = 2;
    unsigned seed = 25;
    double noise_hours = 0;
    bool verbose = false;  // every call not decoded, on standard error
};

struct point {
    double snr = 0;
    int sent = 0, decoded = 0;
    int wrong = 0, truncated = 0;  // reports (addresses), not calls
    int callers_missed = 0;        // calls with no record at all
};

std::string random_address(std::mt19937& rng) {
    static const char set[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const int n = 3 + static_cast<int>(rng() % 4);
    std::string s;
    for (int i = 0; i < n; ++i) s += set[rng() % 36];
    return s;
}

std::vector<float> call_audio(int scan, const std::string& to, const std::string& from) {
    mil_std_188_141a_encoder enc;
    enc.encode_ale_call_probe(scan, to, from, 0, 0, 0, false, 0, 0, false, false, 0, false, false,
                              0, 0, false, false, 0);
    return sim::drain_encoder(enc);
}

sim::channel_settings air_for(const settings& s, double snr, unsigned seed) {
    sim::channel_settings air;
    if (s.channel == "good")
        air = sim::channel_settings::good();
    else if (s.channel == "poor")
        air = sim::channel_settings::poor();
    air.snr_db = snr;
    air.offset_hz = s.offset;
    air.signal_power = TONE_POWER;
    air.seed = seed;
    return air;
}

// Counts one address as sent, wrong or truncated.
void judge(const std::string& got, const std::string& sent, point& p, bool& exact) {
    if (got == sent) {
        exact = true;
    } else if (!got.empty() && sent.compare(0, got.size(), got) == 0) {
        ++p.truncated;
    } else {
        ++p.wrong;
    }
}

void run_point(const settings& s, point& p) {
    for (int k = 0; k < s.calls; ++k) {
        std::mt19937 rng(s.seed * 7919u + static_cast<unsigned>(k) * 104729u +
                         static_cast<unsigned>(std::lround((p.snr + 100) * 10)));
        const std::string to = random_address(rng), from = random_address(rng);
        const int scan = static_cast<int>(rng() % 4);
        std::vector<float> x(4000 + rng() % ale_bench::WORD, 0.0f);
        const auto c = call_audio(scan, to, from);
        x.insert(x.end(), c.begin(), c.end());
        x.resize(x.size() + 12000, 0.0f);
        x = sim::apply_channel(x, air_for(s, p.snr, static_cast<unsigned>(rng())));
        std::string lines;
        const auto recs = receive(x, s.verbose ? &lines : nullptr);
        ++p.sent;
        if (recs.empty()) ++p.callers_missed;
        bool ok = recs.size() == 1;
        for (const auto& m : recs) {
            bool from_ok = false;
            judge(m.from_address, from, p, from_ok);
            ok = ok && from_ok;
            bool to_ok = false;
            for (const auto& t : m.to_addresses) {
                bool exact = false;
                judge(t, to, p, exact);
                to_ok = to_ok || exact;
            }
            ok = ok && to_ok && m.to_addresses.size() == 1;
        }
        p.decoded += ok;
        if (!ok && s.verbose) {
            std::string got;
            for (const auto& m : recs) {
                got += " [" + m.from_address + " ->";
                for (const auto& t : m.to_addresses) got += " " + t;
                got += "]";
            }
            std::fprintf(stderr, "%.1f dB call %d: scan %d TO %s FROM %s, got%s\n%s", p.snr, k,
                         scan, to.c_str(), from.c_str(), got.c_str(), lines.c_str());
        }
    }
    mailbox::log().drain();
}

int run_calls(const settings& s) {
    std::vector<point> pts = ale_bench::run_points<point>(s.from, s.to, s.step, s.threads,
                                                          [&](point& p) { run_point(s, p); });
    std::printf("ALE calls through the channel \"%s\", offset %+.0f Hz, %d calls per point\n",
                s.channel.c_str(), s.offset, s.calls);
    std::printf("%8s %10s %10s %12s %8s %10s\n", "SNR dB", "decoded", "no record", "wrong addr",
                "trunc", "per 1000");
    for (const auto& p : pts)
        std::printf("%8.1f %9.1f%% %10d %12d %8d %10.1f\n", p.snr, 100.0 * p.decoded / p.sent,
                    p.callers_missed, p.wrong, p.truncated,
                    1000.0 * (p.wrong + p.truncated) / p.sent);
    return 0;
}

int run_noise(const settings& s) {
    // Ten-minute pieces of white noise (no signal: its level is arbitrary,
    // the receiver's tests are ratios), one decoder running through them all.
    const int pieces = std::max(1, static_cast<int>(std::lround(s.noise_hours * 6)));
    std::atomic<int> next{0}, words{0}, records{0}, activity{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < s.threads; ++t)
        pool.emplace_back([&] {
            mil_std_188_141a_decoder dec;
            dec.set_trace_stream(nullptr);
            std::vector<double> f(80, 7102000.0);
            for (int i; (i = next++) < pieces;) {
                std::vector<float> x(600 * 8000, 0.0f);
                sim::channel_settings air;
                air.snr_db = 0;
                air.signal_power = TONE_POWER;
                air.seed = s.seed * 1000u + static_cast<unsigned>(i);
                x = sim::apply_channel(x, air);
                size_t seen = 0;
                for (size_t pos = 0; pos + 80 <= x.size(); pos += 80) {
                    const int r = dec.work(x.data() + pos, f.data(), 80);
                    const auto& buf = dec.word_buffer();
                    if (buf.size() < seen) seen = 0;
                    for (; seen < buf.size(); ++seen)
                        if (buf[seen] != mil_std_188_141a_decoder::MISSING_WORD) ++words;
                    if (r == 4) ++activity;
                    if (r == 1 || r == -1) {
                        records += static_cast<int>(dec.get_decoded_messages().size());
                        dec.ResetDecoder();
                        seen = 0;
                    }
                    std::string line;
                    while (dec.consume_log_line(line)) {
                    }
                }
                mailbox::log().drain();
            }
        });
    for (auto& t : pool) t.join();
    const double hours = pieces / 6.0;
    std::printf(
        "White noise alone, %.2f hours: %d false words (%.2f per hour), %d records, "
        "%d activity results\n",
        hours, words.load(), words / hours, records.load(), activity.load());
    return 0;
}

}  // namespace

}  // namespace tavrel

int main(int argc, char** argv) {
    using namespace tavrel;
    settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--calls")
            s.calls = std::max(1, atoi(argv[i + 1]));
        else if (a == "--from")
            s.from = atof(argv[i + 1]);
        else if (a == "--to")
            s.to = atof(argv[i + 1]);
        else if (a == "--step")
            s.step = std::max(0.1, atof(argv[i + 1]));
        else if (a == "--channel")
            s.channel = argv[i + 1];
        else if (a == "--offset")
            s.offset = atof(argv[i + 1]);
        else if (a == "--threads")
            s.threads = std::max(1, atoi(argv[i + 1]));
        else if (a == "--seed")
            s.seed = static_cast<unsigned>(atoi(argv[i + 1]));
        else if (a == "--verbose")
            s.verbose = atoi(argv[i + 1]) != 0;
        else if (a == "--noise-hours")
            s.noise_hours = atof(argv[i + 1]);
        else
            s.channel = "?";
    }
    if (s.channel != "awgn" && s.channel != "good" && s.channel != "poor") {
        std::fprintf(stderr,
                     "usage: ale_calls [--calls N] [--from DB] [--to DB] [--step DB] "
                     "[--channel awgn|good|poor] [--offset HZ] [--threads N] [--seed S]\n"
                     "       ale_calls --noise-hours H [--threads N] [--seed S]\n");
        return 2;
    }
    return s.noise_hours > 0 ? run_noise(s) : run_calls(s);
}

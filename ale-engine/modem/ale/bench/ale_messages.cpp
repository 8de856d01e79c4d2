// AMD messages through the simulated HF channel, decoded by the ALE
// receiver as the modem runs it (blocks of 80 samples, records read on every
// result): how many whole messages are reported, and how many messages cut
// inside their last word are reported anyway, against SNR.
//
// Each message goes from ALPHA to BRAVO with a text of 16 random
// characters, made by the transmitter, with half a second of silence (and
// up to a symbol more, at random) before it and 1.5 s after it; --per-file
// puts that many such messages one after the other in one recording. Every
// recording gets its own channel (seeded from its number and the SNR) and a
// fresh decoder.
//
//   ale_messages [--messages N] [--from DB] [--to DB] [--step DB]
//                [--channel awgn|good|poor] [--per-file N] [--cut 0|1]
//                [--threads N] [--seed S] [--verbose 1] [--only K]
//
// A message counts as kept when a record carries its text from ALPHA.
// With --cut 1 each message's audio stops at a random point of its last
// word, as an END CALL or a lost transmitter cuts it: the counts are then
// of cut messages reported (which should be none), by how many symbols of
// the word were cut off. --verbose 1 lists each whole message not kept with
// the receiver's log lines (with --cut 1, each cut message reported); --only
// K runs recording K alone.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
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
using ale_bench::WORD;
constexpr int SYMBOL = 64;

struct settings {
    int messages = 600;
    double from = 30, to = NAN, step = 1;  // to: from when not given
    std::string channel = "poor";
    int per_file = 1;
    bool cut = false;
    int threads = 2;
    unsigned seed = 96;
    bool verbose = false;
    int only = -1;  // this recording alone
};

struct point {
    double snr = 0;
    int sent = 0, kept = 0;
    // Cut messages: sent and reported, by symbols cut off (1 .. 48).
    int cut_sent[49] = {}, cut_reported[49] = {};
};

std::string random_text(std::mt19937& rng) {
    static const char set[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
    std::string s;
    for (int i = 0; i < 16; ++i) s += set[rng() % 37];
    // The receiver trims a text's trailing spaces: keep the last one a letter.
    s.back() = 'X';
    return s;
}

// The message's words, without the silence the encoder adds after them.
std::vector<float> message_audio(const std::string& text) {
    mil_std_188_141a_encoder enc;
    enc.encode_ale_amd_message(0, ALE_TIS, "BRAVO", "ALPHA", text, 0, 0, 0, false, 0, 0, false,
                               false, 0, false, false, 0, 0, false, false, 0);
    return sim::drain_encoder(enc, true);
}

sim::channel_settings air_for(const settings& s, double snr, unsigned seed) {
    sim::channel_settings air;
    sim::named_fading(s.channel == "awgn" ? "none" : s.channel, air);
    air.snr_db = snr;
    air.signal_power = TONE_POWER;
    air.seed = seed;
    return air;
}

void run_point(const settings& s, point& p) {
    const int files = std::max(1, s.messages / s.per_file);
    for (int k = 0; k < files; ++k) {
        if (s.only >= 0 && k != s.only) continue;
        std::mt19937 rng(s.seed * 7919u + static_cast<unsigned>(k) * 104729u +
                         static_cast<unsigned>(std::lround((p.snr + 100) * 10)));
        std::vector<float> x;
        std::vector<std::string> texts;
        std::vector<int> cut_off;
        for (int m = 0; m < s.per_file; ++m) {
            texts.push_back(random_text(rng));
            x.resize(x.size() + 4000 + rng() % SYMBOL, 0.0f);
            std::vector<float> a = message_audio(texts.back());
            if (s.cut) {
                // Anywhere in the last word but its final sample.
                const int off = 1 + static_cast<int>(rng() % (WORD - 1));
                a.resize(a.size() - static_cast<size_t>(off));
                cut_off.push_back((off + SYMBOL - 1) / SYMBOL);
            }
            x.insert(x.end(), a.begin(), a.end());
            x.resize(x.size() + 12000, 0.0f);
        }
        x = sim::apply_channel(x, air_for(s, p.snr, static_cast<unsigned>(rng())));
        std::string lines;
        const auto recs = receive(x, s.verbose ? &lines : nullptr);
        for (int m = 0; m < s.per_file; ++m) {
            bool reported = false;
            for (const auto& r : recs)
                reported = reported || (r.message == texts[m] && r.from_address == "ALPHA");
            if (s.cut) {
                p.cut_sent[cut_off[m]] += 1;
                p.cut_reported[cut_off[m]] += reported;
                if (reported && s.verbose)
                    std::fprintf(stderr,
                                 "%.1f dB file %d message %d cut %d symbols short reported\n%s",
                                 p.snr, k, m, cut_off[m], lines.c_str());
                continue;
            }
            ++p.sent;
            p.kept += reported;
            if (!reported && s.verbose)
                std::fprintf(stderr, "%.1f dB file %d message %d \"%s\" not kept\n%s", p.snr, k, m,
                             texts[m].c_str(), lines.c_str());
        }
    }
}

int run(const settings& s) {
    std::vector<point> pts = ale_bench::run_points<point>(s.from, s.to, s.step, s.threads,
                                                          [&](point& p) { run_point(s, p); });
    std::printf("AMD messages ALPHA -> BRAVO through the channel \"%s\", %d a point, %d a file%s\n",
                s.channel.c_str(), s.messages, s.per_file,
                s.cut ? ", each cut inside its last word" : "");
    if (!s.cut) {
        std::printf("%8s %10s %10s\n", "SNR dB", "kept", "of");
        for (const auto& p : pts) std::printf("%8.1f %10d %10d\n", p.snr, p.kept, p.sent);
        return 0;
    }
    // Reported cut messages by the symbols cut off: the last 4 symbols, 5
    // to 8, 9 to 12, and more.
    const int bands[][2] = {{1, 4}, {5, 8}, {9, 12}, {13, 48}};
    std::printf("%8s", "SNR dB");
    for (const auto& b : bands) std::printf("   cut %2d-%2d", b[0], b[1]);
    std::printf("   (reported / cut)\n");
    for (const auto& p : pts) {
        std::printf("%8.1f", p.snr);
        for (const auto& b : bands) {
            int sent = 0, rep = 0;
            for (int i = b[0]; i <= b[1]; ++i) sent += p.cut_sent[i], rep += p.cut_reported[i];
            std::printf(" %5d / %4d", rep, sent);
        }
        std::printf("\n");
    }
    return 0;
}

}  // namespace

}  // namespace tavrel

int main(int argc, char** argv) {
    using namespace tavrel;
    settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--messages")
            s.messages = std::max(1, atoi(argv[i + 1]));
        else if (a == "--from")
            s.from = atof(argv[i + 1]);
        else if (a == "--to")
            s.to = atof(argv[i + 1]);
        else if (a == "--step")
            s.step = std::max(0.1, atof(argv[i + 1]));
        else if (a == "--channel")
            s.channel = argv[i + 1];
        else if (a == "--per-file")
            s.per_file = std::max(1, atoi(argv[i + 1]));
        else if (a == "--cut")
            s.cut = atoi(argv[i + 1]) != 0;
        else if (a == "--threads")
            s.threads = std::max(1, atoi(argv[i + 1]));
        else if (a == "--seed")
            s.seed = static_cast<unsigned>(atoi(argv[i + 1]));
        else if (a == "--only")
            s.only = atoi(argv[i + 1]);
        else if (a == "--verbose")
            s.verbose = atoi(argv[i + 1]) != 0;
        else
            s.channel = "?";
    }
    if (s.channel != "awgn" && s.channel != "good" && s.channel != "poor") {
        std::fprintf(stderr,
                     "usage: ale_messages [--messages N] [--from DB] [--to DB] [--step DB] "
                     "[--channel awgn|good|poor] [--per-file N] [--cut 0|1] [--threads N] "
                     "[--seed S] [--verbose 1] [--only K]\n");
        return 2;
    }
    if (!(s.to >= s.from)) s.to = s.from;
    return run(s);
}

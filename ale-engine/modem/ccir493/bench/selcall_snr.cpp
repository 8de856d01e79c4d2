// Decode sensitivity of the selective-call receivers: CCIR 493-4 calls,
// SELCAL codes and the selective revertive (the called station's answer-back,
// heard by the caller) decoded versus SNR, and wrong CCIR 493-4 calls. The signal
// is made at 8 kHz (CCIR 493-4: the modem's encoder; SELCAL: two-tone
// pairs), passed through the channel simulator's clock error, fading and
// frequency offset, brought to the audio channel's 48 kHz, where white
// noise is added by the channel simulator, and the receive chain's 1:6
// decimation feeds the decoders in pieces of 80 samples. SNR is signal
// power (before fading) over noise power in a 3 kHz band. Every CCIR 493-4
// call starts at a random time within one bit (one of 480 samples at
// 48 kHz); clock error and offset take both signs, alternately.
//
//   selcall_snr [--trials N] [--from DB] [--to DB] [--step DB] [--threads N]
//               [--only speed|ccir|selcal|revertive|cw|false]
//               [--fading none|good|poor]
//               [--clock-ppm P] [--offset HZ] [--unfiltered-decimator]
//               [--pulse S] [--gap S]
//
// --pulse and --gap set a SELCAL code's tone-pair length and the silence
// between its pairs (1.0 s and 0.2 s; a ground station may send 0.75 to
// 1.25 s and 0.1 to 0.3 s).
//
// --unfiltered-decimator replaces the receive chain's decimator by a liquid
// rational resampler (1, 6, semi-length 12, bandwidth 0.5, 60 dB): liquid
// takes a decimator's bandwidth relative to its 48 kHz input, so that one
// filters nothing and the noise of the whole 24 kHz folds into the band.
//
// Prints the success rate per SNR, the wrong calls per 1000 (CCIR 493-4),
// and the SNR (linearly interpolated) at which 50 % and 99 % decode. A
// revertive counts as wrong when it is heard more than once.
// --only cw counts the revertives heard (none is right) in an hour of CW
// for each band of speeds: texts with calls, call signs, reports and VVV,
// each at a random speed in the band and a random tone from 550 to 800 Hz,
// hand-keyed (every element and gap up to 20 % off), back to back with
// short pauses at 15 dB SNR.
// --only false counts the SELCAL codes reported (none is right) over an
// hour of white noise, an hour of ALE calls, responses and soundings back
// to back at 10 and at 30 dB SNR, and an hour of speech (espeak-ng, many
// voices, pitches and speeds, made into 8 kHz by sox) at 20 dB, with
// SELCAL32 off and on.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

#include "modem/ale/mil_std_188_141a_encoder.h"
#include "modem/ccir493/ccir493_4_decoder.h"
#include "modem/ccir493/ccir493_4_encoder.h"
#include "modem/ccir493/ccir493_4_revertive_detector.h"
#include "modem/selcal/selcal_decoder.h"
#include "modem/sim/channel.h"
#include "modem/sim/selcall_rx.h"
#include "modem/sim/signals.h"

namespace tavrel {

namespace {

FILE* out = stdout;  // the real standard output; the decoders' chatter goes to /dev/null

struct settings {
    int trials = 200;
    double from = -14, to = 8, step = 1;
    int threads = 2;
    std::string only;
    bool unfiltered = false;
    std::string fading = "none";
    double clock_ppm = 0, offset_hz = 0;
    double pulse_s = 1.0, gap_s = 0.2;
};
settings config;

std::vector<float> decimate(const std::vector<float>& x48k);

// The air between the stations: the channel's clock error, fading and
// offset at 8 kHz (signs alternating with the trial), then 48 kHz, then the
// channel's white noise there, `lead48` samples of silence first.
std::vector<float> air(const std::vector<float>& x8, size_t lead48, double snr_db, unsigned seed) {
    sim::channel_settings c;
    sim::named_fading(config.fading, c);
    const double sign = seed % 2 ? -1.0 : 1.0;
    c.clock_ppm = sign * config.clock_ppm;
    c.offset_hz = sign * config.offset_hz;
    c.seed = seed;
    c.signal_power = sim::active_power(x8, 8000);
    std::vector<float> y = sim::apply_channel(x8, c);
    std::vector<float> x(lead48, 0.0f);
    const std::vector<float> up = sim::interpolate_to_48k(y);
    x.insert(x.end(), up.begin(), up.end());
    sim::channel_settings n;
    n.rate = 48000;
    n.snr_db = snr_db;
    n.signal_power = sim::active_power(sim::interpolate_to_48k(x8), 48000);
    n.seed = seed + 7919;
    return sim::apply_channel(x, n);
}

// One trial's outcome.
enum outcome { missed, decoded, wrong };
using trial_fn = std::function<outcome(double snr_db, std::mt19937& rng)>;

outcome ccir_trial(double snr_db, std::mt19937& rng) {
    std::uniform_int_distribution<unsigned> addr(0, 9999), start(0, 479);
    const unsigned to = addr(rng), from = addr(rng);
    ccir493_4_encoder enc;
    enc.init(0, 1, ccir493_4::mark_hz, ccir493_4::space_hz, ccir493_4::sample_rate, 1.0f);
    if (enc.encode_selcall(2000, to, from) != 0) return missed;
    std::vector<float> x8(4000, 0.0f), call;
    if (!sim::drain_encoder(enc, call)) return missed;
    x8.insert(x8.end(), call.begin(), call.end());
    x8.insert(x8.end(), 8000, 0.0f);
    const std::vector<float> x = air(x8, start(rng), snr_db, rng());

    sim::selcall_rx_options opt;
    opt.frequency = 7'100'000.0;
    opt.selcal = false;
    char want_to[8], want_from[8];
    snprintf(want_to, sizeof want_to, "%04u", to);
    snprintf(want_from, sizeof want_from, "%04u", from);
    outcome o = missed;
    for (const auto& m : sim::run_selcall_decoders(decimate(x), opt)) {
        if (m.type() != DEC_CCIR_493_4) continue;
        if (m.to_address_size() == 1 && m.to_address(0) == want_to &&
            m.from_address() == want_from && m.message_type() == 120)
            o = o == missed ? decoded : o;
        else {
            o = wrong;
            if (getenv("SELCALL_SNR_SHOW_WRONG"))
                fprintf(out, "wrong: sent %s from %s, reported %s from %s (type %d)\n", want_to,
                        want_from, m.to_address_size() ? m.to_address(0).c_str() : "",
                        m.from_address().c_str(), m.message_type());
        }
    }
    return o;
}

outcome selcal_trial(double snr_db, std::mt19937& rng) {
    // Four different tones of the 16, two pairs.
    std::vector<int> tones(16);
    for (int i = 0; i < 16; ++i) tones[i] = i;
    std::shuffle(tones.begin(), tones.end(), rng);
    std::uniform_real_distribution<float> phase(0.0f, 6.2831853f);
    std::uniform_int_distribution<int> start(0, 1023);
    const int rate = 8000;
    // Two seconds of noise first, and a start anywhere within a frame.
    std::vector<float> x(static_cast<size_t>(2 * rate + start(rng)), 0.0f);
    auto pair = [&](int a, int b) {
        const float fa = SelCalDecoder::tone_frequency(a), fb = SelCalDecoder::tone_frequency(b);
        const float pa = phase(rng), pb = phase(rng);
        for (int i = 0; i < static_cast<int>(config.pulse_s * rate); ++i)
            x.push_back(0.35f * std::sin(6.2831853f * fa * i / rate + pa) +
                        0.35f * std::sin(6.2831853f * fb * i / rate + pb));
    };
    pair(tones[0], tones[1]);
    x.insert(x.end(), static_cast<size_t>(config.gap_s * rate), 0.0f);
    pair(tones[2], tones[3]);
    x.insert(x.end(), static_cast<size_t>(1.0 * rate), 0.0f);

    auto code = [](int a, int b) {
        char x = SelCalDecoder::tone_letter(a), y = SelCalDecoder::tone_letter(b);
        return std::string{std::min(x, y), std::max(x, y)};
    };
    const std::string want = code(tones[0], tones[1]) + "-" + code(tones[2], tones[3]);
    sim::selcall_rx_options opt;
    opt.ccir = false;
    opt.selcal32 = false;
    opt.frequency = 5'680'000.0;
    outcome o = missed;
    for (const auto& m : sim::run_selcall_decoders(decimate(air(x, 0, snr_db, rng())), opt)) {
        if (m.type() != DEC_SELCAL) continue;
        if (m.to_address_size() == 1 && m.to_address(0) == want)
            o = o == missed ? decoded : o;
        else
            o = wrong;
    }
    return o;
}

outcome revertive_trial(double snr_db, std::mt19937& rng) {
    std::uniform_int_distribution<unsigned> start(0, 959);  // within one 20 ms step
    ccir493_4_encoder enc;
    enc.init(0, 0, 650.0f, 0.0f, 8000.0f, 1.0f);
    enc.set_log_disable();
    enc.encode_selective_revertive();
    std::vector<float> x8(4000, 0.0f), tone;
    if (!sim::drain_encoder(enc, tone)) return missed;
    x8.insert(x8.end(), tone.begin(), tone.end());
    x8.insert(x8.end(), 8000, 0.0f);
    const std::vector<float> x = decimate(air(x8, start(rng), snr_db, rng()));
    ccir493_4_revertive_detector d;
    int heard = 0;
    for (size_t i = 0; i + 80 <= x.size(); i += 80) heard += d.work(x.data() + i, 80);
    return heard == 0 ? missed : heard == 1 ? decoded : wrong;
}

std::vector<float> decimate(const std::vector<float>& x) {
    if (!config.unfiltered) return sim::decimate_to_8k(x);
    rresamp_rrrf q = rresamp_rrrf_create_kaiser(1, 6, 12, 0.5f, 60.0f);
    std::vector<float> out(x.size() / 6);
    float in[6];
    for (size_t i = 0; i < out.size(); ++i) {
        std::copy(x.begin() + 6 * i, x.begin() + 6 * i + 6, in);
        rresamp_rrrf_execute(q, in, &out[i]);
    }
    rresamp_rrrf_destroy(q);
    return out;
}

struct rates {
    double decoded = 0;
    int wrong = 0;
};

rates success_rate(const trial_fn& trial, double snr, const settings& s) {
    std::atomic<int> next{0}, ok{0}, bad{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < s.threads; ++t)
        workers.emplace_back([&, t] {
            std::mt19937 rng(1000 * t + static_cast<unsigned>(snr * 10 + 500));
            while (next.fetch_add(1) < s.trials) {
                const outcome o = trial(snr, rng);
                if (o == decoded) ok.fetch_add(1);
                if (o == wrong) bad.fetch_add(1);
            }
        });
    for (auto& w : workers) w.join();
    return {double(ok) / s.trials, bad.load()};
}

// The SNR at which the rate first reaches `target`, interpolated.
double crossing(const std::vector<std::pair<double, double>>& curve, double target) {
    for (size_t i = 0; i < curve.size(); ++i) {
        if (curve[i].second < target) continue;
        if (i == 0) return curve[0].first;
        const auto& a = curve[i - 1];
        const auto& b = curve[i];
        return a.first + (target - a.second) * (b.first - a.first) / (b.second - a.second);
    }
    return NAN;
}

void sweep(const char* name, const trial_fn& trial, const settings& s) {
    fprintf(out,
            "%s: %d trials per point, SNR in 3 kHz, noise added at 48 kHz, %s decimator, fading "
            "%s, clock error +-%g ppm, offset +-%g Hz\n",
            name, s.trials, s.unfiltered ? "unfiltered" : "the receive chain's", s.fading.c_str(),
            s.clock_ppm, s.offset_hz);
    std::vector<std::pair<double, double>> curve;
    int wrong = 0;
    for (double snr = s.from; snr <= s.to + 1e-9; snr += s.step) {
        const rates r = success_rate(trial, snr, s);
        curve.emplace_back(snr, r.decoded);
        wrong += r.wrong;
        fprintf(out, "  %6.1f dB  %6.1f %%  wrong %d\n", snr, 100 * r.decoded, r.wrong);
        fflush(out);
    }
    fprintf(out, "%s: 50 %% at %.1f dB, 99 %% at %.1f dB, wrong %d in %zu\n\n", name,
            crossing(curve, 0.5), crossing(curve, 0.99), wrong, curve.size() * s.trials);
    fflush(out);
}

// How many times faster than real time each decoder runs over noise, fed
// as the receive chain feeds it (pieces of 80 samples at 8 kHz).
void speed() {
    const int seconds = 60;
    sim::channel_settings air;
    air.snr_db = 0;
    air.signal_power = 0.01;  // no signal: the level is arbitrary
    air.seed = 3;
    const std::vector<float> x = sim::apply_channel(std::vector<float>(8000 * seconds, 0.0f), air);
    const std::vector<double> f(80, 7'100'000.0);
    auto time = [&](const std::function<void(const float*, int)>& work) {
        auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < x.size(); i += 80) work(x.data() + i, 80);
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        return seconds / d.count();
    };
    ccir493_4_decoder ccir;
    ccir.init(7'100'000.0, 0, 8000.0f, 80, 37, 91);
    SelCalDecoder selcal;
    const double c = time([&](const float* p, int n) { ccir.work(p, f.data(), n); });
    const double s = time([&](const float* p, int n) { selcal.run(p, n); });
    ccir493_4_revertive_detector revertive;
    const double r = time([&](const float* p, int n) { revertive.work(p, n); });
    fprintf(out,
            "speed over %d s of noise: CCIR 493-4 decoder %.0f x real time, SELCAL decoder %.0f x "
            "real time, revertive detector %.0f x real time\n\n",
            seconds, c, s, r);
    fflush(out);
}

// An hour of audio at 8 kHz: ALE traffic (calls, responses and soundings
// with short pauses) through the channel simulator at `snr_db`, or white
// noise alone when snr_db is NaN.
std::vector<float> false_code_audio(double snr_db, unsigned seed) {
    const size_t n = 3600u * 8000u;
    std::vector<float> x;
    x.reserve(n + 80000);
    if (std::isnan(snr_db)) {
        x.assign(n, 0.0f);
    } else {
        mil_std_188_141a_encoder enc;
        std::vector<float> buf(8000);
        std::mt19937 rng(seed);
        while (x.size() < n) {
            const int kind = static_cast<int>(rng() % 3);
            if (kind == 0)
                enc.encode_ale_sounding(ALE_TIS, 2, "BASE");
            else if (kind == 1)
                enc.encode_ale_call_probe(1, "MOBILE", "BASE", 0, 0, 0, false, 0, 0, false, false,
                                          0, false, false, 0, 0, false, false, 0);
            else
                enc.encode_ale_response_or_ack(ALE_TIS, {"BASE"}, "MOBILE", 0, 0, 0, false, false,
                                               {}, false, 0, 0, false, "", false, 0, false, false,
                                               0, 0, false, false, 0);
            for (int k; (k = enc.work(buf.data(), 8000)) > 0;)
                x.insert(x.end(), buf.begin(), buf.begin() + k);
            x.insert(x.end(), 800 + rng() % 8000, 0.0f);
            for (std::string line; enc.consume_log_line(line);) {
            }
        }
        x.resize(n);
    }
    sim::channel_settings c;
    c.snr_db = std::isnan(snr_db) ? 0.0 : snr_db;
    c.signal_power = std::isnan(snr_db) ? 0.01 : sim::active_power(x, 8000);
    c.seed = seed;
    return sim::apply_channel(x, c);
}

// An hour of speech at 8 kHz from espeak-ng and sox, or nothing when
// either is missing.
std::vector<float> speech_audio() {
    char dir[] = "/tmp/selcall_speech_XXXXXX";
    if (!mkdtemp(dir)) return {};
    const std::string d = dir;
    const char* text =
        "Good morning, this is the base station calling all mobile units on the evening "
        "schedule. Please report your position, your fuel state and the number of people on "
        "board. Weather on the coast is fair with a light westerly wind, visibility twenty "
        "kilometres, rain expected after midnight. Unit seven, your relay request is noted; we "
        "will pass the message to the northern camp at the next contact. Read back the "
        "frequency list: three point four, five point six eight, seven point one, and nine "
        "point nine. Over.";
    {
        FILE* f = fopen((d + "/text.txt").c_str(), "w");
        if (!f) return {};
        fputs(text, f);
        fclose(f);
    }
    const char* voices[] = {"en", "en-us", "en-gb-scotland", "de", "fr", "es", "nl", "it"};
    std::vector<float> x;
    const size_t n = 3600u * 8000u;
    for (int k = 0; x.size() < n && k < 400; ++k) {
        const std::string wav = d + "/s.wav", raw = d + "/s.raw";
        const std::string cmd = "espeak-ng -v " + std::string(voices[k % 8]) + " -p " +
                                std::to_string(10 + (k * 37) % 80) + " -s " +
                                std::to_string(130 + (k * 23) % 70) + " -f " + d + "/text.txt -w " +
                                wav + " >/dev/null 2>&1 && sox " + wav +
                                " -t raw -r 8000 -e float -b 32 -c 1 " + raw + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) break;
        FILE* f = fopen(raw.c_str(), "rb");
        if (!f) break;
        float buf[4096];
        for (size_t got; (got = fread(buf, sizeof(float), 4096, f)) > 0;)
            x.insert(x.end(), buf, buf + got);
        fclose(f);
        x.insert(x.end(), 4000, 0.0f);  // a breath between speakers
    }
    std::system(("rm -rf " + d).c_str());
    if (x.size() < n) return {};
    x.resize(n);
    sim::channel_settings c;
    c.snr_db = 20;
    c.seed = 26;
    return sim::apply_channel(x, c);
}

void false_revertives() {
    const char* const texts[] = {"CQ CQ CQ DE K1ABC K1ABC K",  "W9XYZ DE K1ABC 5NN 5NN TU",
                                 "VVV VVV VVV DE G4ABC G4ABC", "R TNX QSO 73 SK DE JA1XYZ",
                                 "QRZ DE F5XYZ F5XYZ KN",      "UR RST 579 579 HW CPY"};
    fprintf(out, "Revertives heard in CW (one hour per band, 15 dB SNR, pieces of 80 samples):\n");
    const double bands[][2] = {{5, 8}, {8, 12}, {12, 20}, {20, 30}, {12, 30}};
    for (const auto& band : bands) {
        sim::cw_traffic cw;
        cw.texts.assign(std::begin(texts), std::end(texts));
        cw.wpm_from = band[0];
        cw.wpm_to = band[1];
        cw.seed = unsigned(band[0] * 100 + band[1]);
        ccir493_4_revertive_detector ear;
        int heard = 0;
        sim::play(cw, [&](const std::vector<float>& x) {
            for (size_t i = 0; i < x.size(); i += 80)
                heard += ear.work(x.data() + i, int(std::min<size_t>(80, x.size() - i)));
        });
        fprintf(out, "  %4.0f to %2.0f wpm: %d per hour\n", band[0], band[1], heard);
        fflush(out);
    }
    fprintf(out, "\n");
}

void false_codes() {
    fprintf(out,
            "SELCAL codes reported where none was sent (one hour each, pieces of 80 samples):\n");
    struct source {
        const char* name;
        double snr_db;
    } sources[] = {
        {"white noise", NAN}, {"ALE traffic at 10 dB", 10}, {"ALE traffic at 30 dB", 30}};
    for (int k = 0; k < 4; ++k) {
        const auto& src = k < 3 ? sources[k] : source{"speech at 20 dB", 20};
        const std::vector<float> x = k < 3 ? false_code_audio(src.snr_db, 26) : speech_audio();
        if (x.empty()) {
            fprintf(out, "  %-22s not measured (espeak-ng and sox needed)\n", src.name);
            continue;
        }
        int codes[2] = {0, 0};
        for (int wide = 0; wide < 2; ++wide) {
            SelCalDecoder d;
            d.set_selcal32_enable(wide != 0);
            for (size_t i = 0; i + 80 <= x.size(); i += 80)
                if (d.run(x.data() + i, 80) > 0) ++codes[wide];
        }
        fprintf(out, "  %-22s SELCAL32 off: %d per hour, on: %d per hour\n", src.name, codes[0],
                codes[1]);
        fflush(out);
    }
    fprintf(out, "\n");
}

}  // namespace

}  // namespace tavrel

int main(int argc, char** argv) {
    using namespace tavrel;
    settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--unfiltered-decimator") {
            s.unfiltered = true;
            continue;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "option %s needs a value\n", argv[i]);
            return 2;
        }
        const char* v = argv[++i];
        if (a == "--trials")
            s.trials = std::max(1, atoi(v));
        else if (a == "--from")
            s.from = atof(v);
        else if (a == "--to")
            s.to = atof(v);
        else if (a == "--step")
            s.step = std::max(0.1, atof(v));
        else if (a == "--threads")
            s.threads = std::max(1, atoi(v));
        else if (a == "--only")
            s.only = v;
        else if (a == "--fading")
            s.fading = v;
        else if (a == "--clock-ppm")
            s.clock_ppm = atof(v);
        else if (a == "--offset")
            s.offset_hz = atof(v);
        else if (a == "--pulse")
            s.pulse_s = std::clamp(atof(v), 0.1, 5.0);
        else if (a == "--gap")
            s.gap_s = std::clamp(atof(v), 0.0, 5.0);
        else {
            fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    sim::channel_settings check;
    if (!sim::named_fading(s.fading, check)) {
        fprintf(stderr, "unknown fading %s (none, good or poor)\n", s.fading.c_str());
        return 2;
    }
    config = s;
    // Keep our figures on standard output; silence the decoders' traces.
    out = fdopen(dup(STDOUT_FILENO), "w");
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);

    if (s.only.empty() || s.only == "speed") speed();
    if (s.only.empty() || s.only == "ccir") sweep("CCIR 493-4 selective call", ccir_trial, s);
    if (s.only.empty() || s.only == "selcal") sweep("SELCAL code", selcal_trial, s);
    if (s.only.empty() || s.only == "revertive") sweep("Selective revertive", revertive_trial, s);
    if (s.only.empty() || s.only == "cw") false_revertives();
    if (s.only.empty() || s.only == "false") false_codes();
    return 0;
}

// The caller's ear for the selective revertive: the revertive the modem
// sends is heard once, whatever its start within a block, through noise and
// with its first burst lost, as far off tune and as deep in noise as a
// selective call still decodes; other tones, calls, CW and noise alone are
// not, wherever the channel puts their tones.
#include "modem/ccir493/ccir493_4_revertive_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "modem/ale/mil_std_188_141a_encoder.h"
#include "modem/ccir493/ccir493_4_encoder.h"
#include "modem/sim/channel.h"
#include "modem/sim/signals.h"
#include "test_support.h"

namespace tavrel {

namespace {

std::vector<float> revertive(bool test) {
    ccir493_4_encoder e;
    e.init(0, 0, test ? 800.0f : 650.0f, 0.0f, ccir493_4::sample_rate, 1.0f);
    if (test)
        e.encode_test_revertive();
    else
        e.encode_selective_revertive();
    return ccir_test::render(e, 8000);
}

std::vector<float> selective_call() {
    auto e = ccir_test::fsk_encoder();
    e->encode_selcall(2000, 1234, 5678);
    return ccir_test::render(*e, 8000);
}

// `lead` samples of silence, the signal, a second of silence; white noise at
// `snr_db` in 3 kHz over all of it (none when infinite).
std::vector<float> on_air(const std::vector<float>& signal, int lead, double snr_db,
                          unsigned seed) {
    std::vector<float> x(size_t(lead), 0.0f);
    x.insert(x.end(), signal.begin(), signal.end());
    x.resize(x.size() + 8000, 0.0f);
    if (std::isinf(snr_db)) return x;
    double p = 0;
    int on = 0;
    for (float s : signal)
        if (s != 0.0f) p += double(s) * s, ++on;
    p /= on;
    // Noise over the whole 4 kHz band: 4/3 of its power in 3 kHz.
    const double sigma = std::sqrt(p / std::pow(10.0, snr_db / 10.0) * 4.0 / 3.0);
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, sigma);
    for (float& s : x) s += float(n(rng));
    return x;
}

// The revertives the ear hears in x, fed as the receive chain feeds it.
int heard_by(ccir493_4_revertive_detector& ear, const std::vector<float>& x) {
    int count = 0;
    for (size_t at = 0; at < x.size(); at += 80)
        count += ear.work(x.data() + at, int(std::min<size_t>(80, x.size() - at)));
    return count;
}

int heard(const std::vector<float>& x) {
    ccir493_4_revertive_detector ear;
    return heard_by(ear, x);
}

// The signal after `lead` samples of silence and before a second of it,
// through the channel simulator: white noise at `snr_db` in 3 kHz (signal
// power over its active part), a frequency offset and a sample-clock error.
std::vector<float> through(const std::vector<float>& signal, int lead, double snr_db,
                           double offset_hz, double clock_ppm, unsigned seed) {
    std::vector<float> x(size_t(lead), 0.0f);
    x.insert(x.end(), signal.begin(), signal.end());
    x.resize(x.size() + 8000, 0.0f);
    sim::channel_settings c;
    c.snr_db = snr_db;
    c.offset_hz = offset_hz;
    c.clock_ppm = clock_ppm;
    c.seed = seed;
    return sim::apply_channel(x, c);
}

std::vector<float> steady_tone(float hz, float seconds) {
    std::vector<float> x(size_t(8000 * seconds));
    for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * std::sin(2 * M_PI * hz * i / 8000.0);
    return x;
}

std::vector<float> drain(mil_std_188_141a_encoder& e) {
    std::vector<float> x, buf(8000);
    for (int n; (n = e.work(buf.data(), 8000)) > 0;)
        x.insert(x.end(), buf.begin(), buf.begin() + n);
    for (std::string line; e.consume_log_line(line);) {
    }
    return x;
}

// An ALE or AQC-ALE transmission: 0 a 141A call, 1 a 141A sounding, 2 a
// 141A response, 3 an AQC call, 4 an AQC sounding.
std::vector<float> ale(int kind) {
    mil_std_188_141a_encoder e;
    switch (kind) {
        case 0:
            e.encode_ale_call_probe(1, "MOBILE", "BASE", 0, 0, 0, false, 0, 0, false, false, 0,
                                    false, false, 0, 0, false, false, 0);
            break;
        case 1:
            e.encode_ale_sounding(ALE_TIS, 2, "BASE");
            break;
        case 2:
            e.encode_ale_response_or_ack(ALE_TIS, {"BASE"}, "MOBILE", 0, 0, 0, false, false, {},
                                         false, 0, 0, false, "", false, 0, false, false, 0, 0,
                                         false, false, 0);
            break;
        case 3:
            e.encode_aqc_call_probe(1, "MOBILE", "BASE", 0);
            break;
        default:
            e.encode_aqc_sounding(2, "BASE");
            break;
    }
    return drain(e);
}

// What an operator hears in CW: a general call, a report, a test and the
// end of a contact, with call signs.
const char* const cw_texts[] = {"CQ CQ CQ DE K1ABC K1ABC K", "W9XYZ DE K1ABC 5NN 5NN TU",
                                "VVV VVV VVV DE G4ABC G4ABC", "R TNX QSO 73 SK DE JA1XYZ"};

}  // namespace

// The revertive across the offsets at which a selective call decodes (its
// tones are heard 150 Hz off) and down to the SNR at which it decodes
// (-3 dB in 3 kHz; a 200 ms tone there has its 20 ms blocks about 5 dB
// above the share that makes them tone), whatever its start within a block
// and with the receiver's clock 1 % off either way.
TEST(RevertiveDetector, HeardOffTuneAndInNoise) {
    const std::vector<float> sel = revertive(false);
    unsigned seed = 100;
    for (double offset :
         {-150.0, -125.0, -100.0, -60.0, -37.5, -12.5, 0.0, 12.5, 25.0, 50.0, 87.5, 100.0, 150.0})
        for (double snr : {double(INFINITY), 10.0, 0.0, -3.0})
            for (int lead : {0, 37, 80, 159}) {
                const double clock = lead == 37 ? 10000.0 : lead == 159 ? -10000.0 : 0.0;
                SCOPED_TRACE("offset " + std::to_string(offset) + " Hz, SNR " +
                             std::to_string(snr) + " dB, lead " + std::to_string(lead));
                EXPECT_EQ(heard(through(sel, lead, snr, offset, clock, ++seed)), 1);
            }
}

// Sounds that are no revertive raise nothing, also where the channel puts
// their tones on 650 Hz: a steady tone, the test revertive (700 ms bursts of
// 800 Hz), selective calls, and ALE and AQC-ALE transmissions whose 750 Hz
// tone lands at 650 Hz or near it.
TEST(RevertiveDetector, OtherSoundsRaiseNothing) {
    struct row {
        const char* what;
        std::vector<float> signal;
        std::vector<double> offsets;
    } rows[] = {
        {"steady 650 Hz tone", steady_tone(650, 5), {-100, 0, 100}},
        {"test revertive", revertive(true), {-150, -125, 0}},
        {"selective call", selective_call(), {-150, 0, 150}},
        {"ALE call", ale(0), {-125, -100, -75}},
        {"ALE sounding", ale(1), {-100}},
        {"ALE response", ale(2), {-100}},
        {"AQC call", ale(3), {-125, -100, -75}},
        {"AQC sounding", ale(4), {-100}},
    };
    unsigned seed = 200;
    for (const row& r : rows)
        for (double offset : r.offsets)
            for (double snr : {double(INFINITY), 10.0, -3.0})
                for (int lead : {0, 80}) {
                    SCOPED_TRACE(std::string(r.what) + ", offset " + std::to_string(offset) +
                                 " Hz, SNR " + std::to_string(snr) + " dB, lead " +
                                 std::to_string(lead));
                    EXPECT_EQ(heard(through(r.signal, lead, snr, offset, 0, ++seed)), 0);
                }
}

// False revertives bounded over long stretches: none in an hour of white
// noise.
TEST(RevertiveDetector, NoneInAnHourOfNoise) {
    ccir493_4_revertive_detector ear;
    int count = 0;
    for (unsigned minute = 0; minute < 60; ++minute) {
        sim::channel_settings c;
        c.signal_power = 0.1;
        c.snr_db = 0;
        c.seed = 300 + minute;
        count += heard_by(ear, sim::apply_channel(std::vector<float>(8000 * 60, 0.0f), c));
    }
    EXPECT_EQ(count, 0);
}

// Nor in an hour of ALE and AQC-ALE traffic back to back with short pauses
// at 10 dB, each transmission at its own offset from -150 to +150 Hz (so
// the 750 Hz tone often lands on 650 Hz).
TEST(RevertiveDetector, NoneInAnHourOfAleTraffic) {
    // Each transmission at each offset made once (the offset is the costly
    // part of the channel); the noise is new for every one sent.
    std::vector<std::vector<float>> sent;
    std::vector<double> power;
    for (int k = 0; k < 5; ++k) {
        const std::vector<float> x = ale(k);
        for (int step = -6; step <= 6; ++step) {
            sim::channel_settings c;
            c.offset_hz = step * 25.0;
            sent.push_back(sim::apply_channel(x, c));
            power.push_back(sim::active_power(x, 8000));
        }
    }
    ccir493_4_revertive_detector ear;
    std::mt19937 rng(26);
    int count = 0;
    for (size_t done = 0; done < 8000u * 3600;) {
        const size_t pick = rng() % sent.size();
        std::vector<float> x = sent[pick];
        x.resize(x.size() + 800 + rng() % 8000, 0.0f);
        sim::channel_settings c;
        c.snr_db = 10;
        c.signal_power = power[pick];
        c.seed = unsigned(rng());
        x = sim::apply_channel(x, c);
        count += heard_by(ear, x);
        done += x.size();
    }
    EXPECT_EQ(count, 0);
}

// CW is no revertive: from 12 to 30 wpm (dots of 100 to 40 ms, dashes
// and the gaps between characters of 300 to 120 ms, the revertive's 200 ms
// among them at 18 wpm) on tones from 550 to 800 Hz, sent by a keyer and by
// a hand key (every element and gap up to 20 % off), clean and at 15 dB.
TEST(RevertiveDetector, NoneInCw) {
    unsigned seed = 500;
    for (const char* text : cw_texts)
        for (double wpm : {12.0, 13.0, 15.0, 16.5, 18.0, 20.0, 22.0, 25.0, 30.0})
            for (double hz : {550.0, 650.0, 700.0, 800.0})
                for (double jitter : {0.0, 0.2}) {
                    const std::vector<float> cw = sim::morse(text, wpm, hz, jitter, ++seed);
                    for (double snr : {double(INFINITY), 15.0}) {
                        SCOPED_TRACE(std::string(text) + " at " + std::to_string(wpm) + " wpm, " +
                                     std::to_string(hz) + " Hz, jitter " + std::to_string(jitter) +
                                     ", SNR " + std::to_string(snr));
                        EXPECT_EQ(heard(through(cw, 0, snr, 0, 0, seed)), 0);
                    }
                }
}

// Nor in an hour of CW: the texts above at random speeds from 12 to 30 wpm
// and tones from 550 to 800 Hz, hand-keyed, back to back with short pauses
// at 15 dB.
TEST(RevertiveDetector, NoneInAnHourOfCw) {
    ccir493_4_revertive_detector ear;
    sim::cw_traffic cw;
    cw.texts.assign(std::begin(cw_texts), std::end(cw_texts));
    cw.seed = 27;
    int count = 0;
    sim::play(cw, [&](const std::vector<float>& x) { count += heard_by(ear, x); });
    EXPECT_EQ(count, 0);
}

TEST(RevertiveDetector, HearsTheSelectiveRevertiveOnceAndNothingElse) {
    const std::vector<float> sel = revertive(false);
    // Its bursts begin at 1760 + 3200 n and last 1600 samples. Its first
    // burst lost: the revertive from the second gap on.
    const std::vector<float> cut(sel.begin() + 3200, sel.end());
    // Its third burst's last 80 ms taken by a fade.
    std::vector<float> faded = sel;
    std::fill(faded.begin() + 8160 + 960, faded.begin() + 8160 + 1600, 0.0f);
    // A fifth burst after the fourth: a gap and a burst more.
    std::vector<float> five = sel;
    five.insert(five.begin() + 12960, sel.begin() + 9760, sel.begin() + 12960);
    struct row {
        const char* what;
        std::vector<float> signal;
        double snr_db;
        int heard;
    } rows[] = {
        {"revertive", sel, INFINITY, 1},
        {"revertive at 3 dB", sel, 3.0, 1},
        {"revertive without its first burst", cut, 10.0, 1},
        {"revertive with its third burst faded to 120 ms", faded, 10.0, 1},
        {"five bursts", five, 10.0, 0},
        {"test revertive", revertive(true), 10.0, 0},
        {"selective call", selective_call(), 10.0, 0},
    };
    for (const row& r : rows)
        for (int lead : {0, 37, 80, 159}) {
            SCOPED_TRACE(std::string(r.what) + ", lead " + std::to_string(lead));
            EXPECT_EQ(heard(on_air(r.signal, lead, r.snr_db, unsigned(lead) + 7)), r.heard);
        }
    // A minute of noise alone, as loud as a tone of amplitude 0.5 at 0 dB.
    EXPECT_EQ(heard(on_air({0.5f}, 8000 * 60, 0.0, 3)), 0);
}

}  // namespace tavrel

// The caller's ear for the selective revertive: the revertive the modem
// sends is heard once, whatever its start within a block, through noise and
// with its first burst lost; other tones, calls and noise alone are not.
#include "modem/ccir493/ccir493_4_revertive_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "modem/ccir493/ccir493_4_encoder.h"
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

int heard(const std::vector<float>& x) {
    ccir493_4_revertive_detector d;
    int count = 0;
    for (size_t at = 0; at < x.size(); at += 80)
        count += d.work(x.data() + at, int(std::min<size_t>(80, x.size() - at)));
    return count;
}

}  // namespace

TEST(RevertiveDetector, HearsTheSelectiveRevertiveOnceAndNothingElse) {
    const std::vector<float> sel = revertive(false);
    // Its first burst lost: the revertive from the second gap on.
    const std::vector<float> cut(sel.begin() + 3200, sel.end());
    struct row {
        const char* what;
        std::vector<float> signal;
        double snr_db;
        int heard;
    } rows[] = {
        {"revertive", sel, INFINITY, 1},
        {"revertive at 3 dB", sel, 3.0, 1},
        {"revertive without its first burst", cut, 10.0, 1},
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

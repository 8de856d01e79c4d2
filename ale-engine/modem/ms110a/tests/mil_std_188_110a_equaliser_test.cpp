// The adaptive equaliser on its own: an echo undone, and the weights still
// sound after a long run on a band-limited (half-symbol spaced) input.
#include "modem/ms110a/mil_std_188_110a_equaliser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace tavrel {

namespace {

using cf = std::complex<float>;

cf point(unsigned k) { return std::polar(1.0f, static_cast<float>(k * M_PI / 4)); }

// Symbols through two paths, sampled twice a symbol: the main path and an
// echo `delay` symbols later with gain `echo`; each symbol's pulse reaches
// the half-symbol samples either side at half its height (so part of the
// band is empty). Light noise.
std::vector<cf> channel(const std::vector<cf>& sym, int delay, cf echo, unsigned seed) {
    std::vector<cf> x(2 * sym.size() + 4, cf(0, 0));
    for (size_t i = 0; i < sym.size(); ++i) {
        const size_t at[2] = {2 * i, 2 * (i + static_cast<size_t>(delay))};
        const cf gain[2] = {cf(1, 0), echo};
        for (int p = 0; p < 2; ++p) {
            if (at[p] + 1 >= x.size()) continue;
            x[at[p]] += gain[p] * sym[i];
            x[at[p] + 1] += 0.5f * gain[p] * sym[i];
            if (at[p] > 0) x[at[p] - 1] += 0.5f * gain[p] * sym[i];
        }
    }
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0, 0.02f);
    for (cf& v : x) v += cf(g(rng), g(rng));
    return x;
}

TEST(Ms110aEqualiser, UndoesAnEchoAndStaysSoundOverALongRun) {
    struct row {
        int delay;
        cf echo;
    };
    // An echo weaker than the main path, and one stronger than it.
    const row rows[] = {{5, cf(0.6f, -0.3f)}, {5, cf(-0.9f, 0.8f)}};
    for (const row& c : rows) {
        std::mt19937 rng(3);
        std::vector<cf> sym(120000);
        for (cf& s : sym) s = point(rng() % 8);
        const std::vector<cf> x = channel(sym, c.delay, c.echo, 4);
        mil_std_188_110a_equaliser eq;
        const int before = 2, after = c.delay + 4;
        ASSERT_EQ(eq.init(2 * (before + after) + 1, before + after, 0.99), 0);
        int wrong = 0;
        double err = 0;
        for (size_t n = before; n + after + 1 < sym.size(); ++n) {
            const cf z = eq.output(&x[2 * (n - before)]);
            if (n < 1000) {
                eq.train(sym[n]);
                continue;
            }
            // Decided from here on, as a receiver's data symbols are.
            const unsigned k = static_cast<unsigned>(std::lround(std::arg(z) / (M_PI / 4)) + 8) % 8;
            wrong += point(k) != sym[n];
            eq.train(point(k));
            if (n + 10000 > sym.size()) err += std::norm(z - sym[n]);
        }
        EXPECT_EQ(wrong, 0) << "echo " << c.echo;
        EXPECT_LT(err / 10000, 0.01) << "echo " << c.echo;
    }
}

// Frames of 16 known symbols and 32 unknown ones on a channel whose phase
// turns slowly (carrier left over): an unknown symbol's kept regressor,
// equalised again with the weights the next known run leaves and weighed
// by its place between the runs, is nearer the symbol than the output
// given at the time.
TEST(Ms110aEqualiser, KeptRegressorsEqualisedAgainFollowTheChannel) {
    std::mt19937 rng(5);
    std::vector<cf> sym(48 * 200);
    for (cf& s : sym) s = point(rng() % 8);
    std::vector<cf> x = channel(sym, 5, cf(0.5f, 0.2f), 6);
    for (size_t i = 0; i < x.size(); ++i) x[i] *= std::polar(1.0f, 0.001f * static_cast<float>(i));
    mil_std_188_110a_equaliser eq;
    const int before = 2, after = 9;
    ASSERT_EQ(eq.init(2 * (before + after) + 1, before + after, 0.99), 0);
    const size_t n = static_cast<size_t>(eq.size());
    double then = 0, again = 0;
    std::vector<std::complex<double>> kept;
    std::vector<cf> at_the_time, wanted;
    for (size_t i = before; i + after + 1 < sym.size(); ++i) {
        const cf z = eq.output(&x[2 * (i - before)]);
        if (i % 48 < 16) {
            eq.train(sym[i]);
            if (i % 48 == 15 && !at_the_time.empty()) {
                for (size_t k = 0; k < at_the_time.size(); ++k) {
                    const float w = static_cast<float>(k + 1) / 33;
                    const cf z2 = (1 - w) * at_the_time[k] + w * eq.apply(&kept[k * n]);
                    if (i > 48 * 20) {
                        then += std::norm(at_the_time[k] - wanted[k]);
                        again += std::norm(z2 - wanted[k]);
                    }
                }
            }
            if (i % 48 == 15) {
                kept.clear();
                at_the_time.clear();
                wanted.clear();
            }
            continue;
        }
        kept.insert(kept.end(), eq.regressor(), eq.regressor() + n);
        at_the_time.push_back(z);
        wanted.push_back(sym[i]);
        eq.decide(sym[i]);
    }
    ASSERT_GT(then, 0);
    EXPECT_LT(again, 0.9 * then) << then << " " << again;
}

TEST(Ms110aEqualiser, RefusesABadShape) {
    mil_std_188_110a_equaliser eq;
    EXPECT_EQ(eq.init(0, 3, 0.99), -1);
    EXPECT_EQ(eq.init(5, -1, 0.99), -1);
    EXPECT_EQ(eq.init(5, 3, 1.5), -1);
    EXPECT_EQ(eq.init(5, 3, 0.99, 0), -1);
    EXPECT_EQ(eq.init(5, 0, 1.0), 0);
}

}  // namespace

}  // namespace tavrel

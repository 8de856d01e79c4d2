// The serial-tone receiver's adaptive equaliser: a decision-feedback
// equaliser whose weights solve the exponentially weighted least-squares
// problem over the symbols it was trained on.
//
// The feed-forward part takes the received samples around a symbol at half
// the symbol spacing; the feedback part takes the symbols already decided
// (or known). For every symbol the caller asks for the output, then hands
// over the symbol it stands for: a known one (preamble, probe) or its own
// decision. `train` adapts the weights towards it, `decide` only feeds it
// back. A two-path channel whose echo lies inside the feed-forward span is
// undone, and weights forgotten at `lambda` a step follow its fading.
//
// The weighted correlation matrix and cross-correlation are kept, and the
// weights solved afresh (Cholesky) every few training symbols, with a
// light diagonal loading, since at half the symbol spacing part of the band
// holds no signal. The textbook recursive inverse, tried first, drifted out
// of positive definiteness here and blew up within seconds; the direct
// solve has nothing to drift.
//
// One owner, one thread; no locks.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace tavrel {

class mil_std_188_110a_equaliser {
public:
    using cf = std::complex<float>;

    // `ff` feed-forward taps (the caller's sample vectors have that many),
    // `fb` feedback taps (may be 0), forgetting factor 0 < lambda <= 1,
    // weights solved every `every` training symbols. The weights start at
    // zero. Returns 0, or -1 for ff < 1, fb < 0, every < 1 or lambda
    // outside (0, 1].
    int init(int ff, int fb, double lambda, int every = 4);

    // Output for the feed-forward samples x[0 .. ff-1] (earliest first) and
    // the feedback register. Remembers the regressor for the next train or
    // decide.
    cf output(const cf* x);
    // Adapts the weights towards `wanted` for the last output, then feeds
    // `wanted` back. Returns the error wanted - output before adapting.
    cf train(const cf& wanted);
    // Feeds `symbol` back without adapting.
    void decide(const cf& symbol);
    // The regressor of the last output (feed-forward samples, then the
    // feedback register), and the output the current weights give for a
    // regressor kept from earlier.
    const std::complex<double>* regressor() const { return u.data(); }
    int size() const { return n; }
    // Forgetting factor from the next training symbol on (0 < f <= 1).
    void set_forget(double f) { lambda = f; }
    cf apply(const std::complex<double>* regressor) const;

    int feed_forward() const { return nff; }
    int feedback() const { return nfb; }
    // Weight of feed-forward tap k (0 .. ff-1).
    std::complex<double> weight(int k) const { return w[static_cast<size_t>(k)]; }

private:
    void push_feedback(const cf& symbol);
    void solve();

    int nff = 0;
    int nfb = 0;
    int n = 0;
    double lambda = 1;
    int every = 4;
    int since = 0;
    std::vector<std::complex<double>> w;      // weights, output = w^H u
    std::vector<std::complex<double>> u;      // regressor of the last output
    std::vector<std::complex<double>> r;      // weighted sum of u u^H, n x n
    std::vector<std::complex<double>> theta;  // weighted sum of u conj(wanted)
    std::vector<std::complex<double>> chol;   // scratch: factor of r
    std::vector<std::complex<double>> fb;     // past symbols, latest first
    std::complex<double> z;                   // last output
};

}  // namespace tavrel

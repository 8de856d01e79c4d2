#include "mil_std_188_110a_equaliser.h"

#include <cmath>

namespace tavrel {

namespace {

// Diagonal loading relative to the mean input power held in the
// correlation matrix: about 30 dB under the unit-power samples the
// receiver feeds, far under any noise it can work in.
constexpr double loading = 1e-3;

}  // namespace

int mil_std_188_110a_equaliser::init(int ff, int fb_taps, double forget, int solve_every) {
    if (ff < 1 || fb_taps < 0 || solve_every < 1 || !(forget > 0 && forget <= 1)) return -1;
    nff = ff;
    nfb = fb_taps;
    n = ff + fb_taps;
    lambda = forget;
    every = solve_every;
    since = 0;
    const size_t sn = static_cast<size_t>(n);
    w.assign(sn, 0);
    u.assign(sn, 0);
    theta.assign(sn, 0);
    fb.assign(static_cast<size_t>(nfb), 0);
    r.assign(sn * sn, 0);
    chol.assign(sn * sn, 0);
    z = 0;
    return 0;
}

std::complex<float> mil_std_188_110a_equaliser::output(const cf* x) {
    for (int k = 0; k < nff; ++k) u[static_cast<size_t>(k)] = x[k];
    for (int k = 0; k < nfb; ++k) u[static_cast<size_t>(nff + k)] = fb[static_cast<size_t>(k)];
    const cf out = apply(u.data());
    z = std::complex<double>(out);
    return out;
}

std::complex<float> mil_std_188_110a_equaliser::train(const cf& wanted) {
    const size_t sn = static_cast<size_t>(n);
    const std::complex<double> d(wanted);
    // Upper triangle only: r is Hermitian.
    for (size_t i = 0; i < sn; ++i) {
        std::complex<double>* row = &r[i * sn];
        const std::complex<double> ui = u[i];
        for (size_t j = i; j < sn; ++j) row[j] = lambda * row[j] + ui * std::conj(u[j]);
        theta[i] = lambda * theta[i] + ui * std::conj(d);
    }
    const std::complex<double> e = d - z;
    if (++since >= every) {
        since = 0;
        solve();
    }
    push_feedback(wanted);
    return cf(static_cast<float>(e.real()), static_cast<float>(e.imag()));
}

void mil_std_188_110a_equaliser::solve() {
    const size_t sn = static_cast<size_t>(n);
    double trace = 0;
    for (size_t i = 0; i < sn; ++i) trace += r[i * sn + i].real();
    const double load = loading * trace / static_cast<double>(sn) + 1e-12;
    // r + load I = L L^H, L lower triangular in chol.
    for (size_t j = 0; j < sn; ++j) {
        double diag = r[j * sn + j].real() + load;
        for (size_t k = 0; k < j; ++k) diag -= std::norm(chol[j * sn + k]);
        if (!(diag > 0)) return;  // keep the weights as they are
        const double ljj = std::sqrt(diag);
        chol[j * sn + j] = ljj;
        for (size_t i = j + 1; i < sn; ++i) {
            // (r)_{ij} for i > j is the conjugate of the stored (r)_{ji}.
            std::complex<double> acc = std::conj(r[j * sn + i]);
            for (size_t k = 0; k < j; ++k) acc -= chol[i * sn + k] * std::conj(chol[j * sn + k]);
            chol[i * sn + j] = acc / ljj;
        }
    }
    // L y = theta, then L^H w = y.
    std::vector<std::complex<double>>& y = w;
    for (size_t i = 0; i < sn; ++i) {
        std::complex<double> acc = theta[i];
        for (size_t k = 0; k < i; ++k) acc -= chol[i * sn + k] * y[k];
        y[i] = acc / chol[i * sn + i].real();
    }
    for (size_t i = sn; i-- > 0;) {
        std::complex<double> acc = y[i];
        for (size_t k = i + 1; k < sn; ++k) acc -= std::conj(chol[k * sn + i]) * w[k];
        w[i] = acc / chol[i * sn + i].real();
    }
}

std::complex<float> mil_std_188_110a_equaliser::apply(const std::complex<double>* x) const {
    std::complex<double> acc = 0;
    for (size_t k = 0; k < static_cast<size_t>(n); ++k) acc += std::conj(w[k]) * x[k];
    return cf(static_cast<float>(acc.real()), static_cast<float>(acc.imag()));
}

void mil_std_188_110a_equaliser::decide(const cf& symbol) { push_feedback(symbol); }

void mil_std_188_110a_equaliser::push_feedback(const cf& symbol) {
    if (nfb == 0) return;
    for (size_t k = static_cast<size_t>(nfb) - 1; k > 0; --k) fb[k] = fb[k - 1];
    fb[0] = symbol;
}

}  // namespace tavrel

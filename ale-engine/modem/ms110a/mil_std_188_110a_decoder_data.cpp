// The receiver's data path: from the last preamble block on, symbols at
// their fractional positions through the adaptive equaliser (or, at 75
// bit/s, the pattern correlators at every lag of the path profile), soft
// decisions, deinterleaving and Viterbi decoding.
#include <algorithm>
#include <cmath>

#include "mil_std_188_110a_decoder.h"
#include "mil_std_188_110a_sync_gen.h"

namespace tavrel {

namespace {

namespace r = mil_std_188_110a;

constexpr double pi = 3.14159265358979323846;
constexpr int sps = 4;  // matched-filter samples a symbol
// Probes (or 75 bit/s patterns) must fail for this many symbols in a row
// before the signal counts as lost: 0.3 s.
constexpr int lost_symbols = 720;
// Channel-symbol value -> the bits it carries (Gray maps of the former).
constexpr int tribit_of[8] = {0, 1, 3, 2, 6, 7, 5, 4};
// Dibit b goes out as symbol 2 x Gray(b): 00 0, 01 2, 10 6, 11 4.
constexpr int dibit_symbol[4] = {0, 2, 6, 4};

// Forgetting factor of the equaliser: about 100 updates of memory (40 ms
// of symbols), which follows the fading of the standard's two-path
// channels. 8-PSK (2400 bit/s) follows them with 50 (20 ms) while the
// probes' error, averaged over about a second (`mse_memory` a frame),
// stays below `fast_forget_mse`: the phase lag of the longer memory costs
// its close points more than the noise the shorter one lets into the
// weights (on 2 ms / 1 Hz at 24 dB the bit errors fell from 2e-4 to 4e-6).
// Near the lowest SNR it works at on one path, and at 1200 bit/s and below
// at their fading rows' SNRs, the shorter memory lost more than it won.
constexpr double forget = 0.99;
constexpr double forget_8psk = 0.98;
constexpr float fast_forget_mse = 0.2f;
constexpr float mse_memory = 0.05f;
// Symbols the equaliser spans at least either side of the strongest path:
// a 2 ms echo (4.8 symbols) faded out during the preamble, and a symbol of
// its pulse. Every weight more is one more to learn in a fade: spanning
// seven gave a third more bit errors on 2 ms / 1 Hz fading, five lost the
// tail of that echo's pulse (bit errors with the long interleave).
constexpr int min_span = 6;
// Weight a frame of the path profile whose centre steers the clock: a few
// seconds, so two paths fading in turn do not drag the sampling instant.
constexpr double profile_memory = 0.005;
// Frames (or patterns) whose profile is the reference the clock holds to.
constexpr int reference_frames = 30;
// Clock loop gains a frame (proportional, integral).
constexpr double clock_p = 0.01;
constexpr double clock_i = 2e-5;
// 75 bit/s: gain of the carrier frequency from one pattern's phase to the
// next. Slow: under fading that phase wanders with the Doppler spread, and a
// pattern (13 ms) is short enough to take a few hertz of offset.
constexpr double pattern_freq = 0.01;
// Probe error (of unit symbols) below which a frame's probes match: noise
// alone, or a signal the equaliser cannot follow, gives 1 or more.
constexpr float matched_mse = 0.8f;
// Probe error (of unit symbols) below which decided data symbols train
// the equaliser too.
constexpr float decided_limit = 0.25f;
// 75 bit/s: the share of the power on the paths' lags that the decided
// pattern must explain for the signal to count as present. Noise alone
// gives about 0.04, a signal at 2 dB on two fading paths 0.1 to 0.3.
constexpr float pattern_fit = 0.08f;
// ... and the level, against the level of the reception so far, above which
// it counts as present whatever the fit.
constexpr float pattern_level = 0.45f;
// Frames after its own whose end weights equalise a data symbol again
// before its soft bits go out, and the weight of each such estimate
// against the one before it. Averaging over a few frames on either side
// took bit errors on 2 ms / 1 Hz fading at the table's SNR from 3.1e-3 to
// 1.1e-3 (2400 bit/s) and from 4.7e-3 to 2.6e-3 (1200), 72 transmissions
// each; eight frames ran past the channel's own changes (more bit errors
// at 24 dB). It delays the soft bits by about 0.1 s.
constexpr int held_frames = 6;
constexpr float later_weight = 0.8f;
// Carrier loop gains a symbol (phase, frequency).
constexpr double loop_phase = 0.02;
constexpr double loop_freq = 2e-4;
// Late entry: frames of probes the equaliser trains on before a block end
// may be taken, and the probe error it must have reached by then.
constexpr int late_training_frames = 8;
constexpr float late_mse = 0.5f;

inline float mag2(const std::complex<float>& c) { return std::norm(c); }

}  // namespace

// The decoding chain of a rate: from the first symbol of an interleaver
// block on.
void mil_std_188_110a_decoder::setup_decoding() {
    info = r::rate(rate_index);
    scrambler.init();
    if (info->probe_per_frame > 0) probe.init(rate_index, long_interleave);
    deinterleaver.init(long_interleave, rate_index);
    fec.init(rate_index, long_interleave);
    coded.clear();
    soft.clear();
    bytes.clear();
    eom_scan = 0;
    dibits = 0;
    block_symbol = 0;
    delivered = 0;
    coded_bits = 0;
    block_soft.clear();
    block_noise = false;
    block_zeros = false;
    mismatch_sum = 0;
    blocks_measured = 0;
    noise_from = -1;
    framing_step = 0;
    block_frames = 0;
    block_matched = 0;
    confirmed = false;
    end_kind = none;
}

void mil_std_188_110a_decoder::start_data(double t_block) {
    setup_decoding();
    // The last preamble block is known: the equaliser trains on it.
    mil_std_188_110a_sync_gen gen;
    std::vector<unsigned> syms;
    gen.generate(rate_index, long_interleave, syms);
    syms.erase(syms.begin(), syms.end() - r::preamble_block);
    train.clear();
    gen.modulate(syms, train);
    train_at = 0;
    // Unit power at the symbol instants of the block's sync part (which the
    // preamble step waited for).
    double power = 0;
    const int sync_part = 9 * r::pattern_length;
    for (int i = 0; i < sync_part; ++i) power += mag2(sample_at(t_block + sps * i));
    late = false;
    late_reception = false;
    start_tracking(t_block, static_cast<float>(power / sync_part));
}

// From a window of probes: the walk starts at the window's first frame,
// whose probes sit at scrambler place 0 like a block's first frame. The
// rate is not known yet; the frame layout is, and a rate of that layout
// stands in until a block end names the real one.
void mil_std_188_110a_decoder::start_late(double t, int k) {
    const probe_layout& l = layouts[k];
    rate_index = k == 0 ? 3 : 2;
    long_interleave = false;
    info = r::rate(rate_index);
    scrambler.init();
    train.clear();
    train_at = 0;
    const int f = l.nd + l.np;
    double power = 0;
    for (int j = 0; j < l.window; ++j)
        for (int i = 0; i < l.np; ++i) power += mag2(sample_at(t + sps * (f * j + l.nd + i)));
    late = true;
    late_reception = false;
    late_structure = k;
    late_frames = 0;
    start_tracking(t, static_cast<float>(power / (l.window * l.np)));
}

// The equaliser, carrier, clock and level of a reception, from `t` on.
void mil_std_188_110a_decoder::start_tracking(double t, float power) {
    // The equaliser spans the paths seen in the preamble and two symbols
    // more on either side, and never less than an echo of a few
    // milliseconds either side: a path faded out during the preamble comes
    // back. Its feedback covers every echo of a decided symbol that still
    // falls inside that span.
    ka = std::max(paths_before + 2, min_span);
    kb = std::max(paths_after + 2, min_span);
    nff = 2 * (ka + kb) + 1;
    eq.init(nff, ka + kb, info->bits_per_symbol == 3 ? forget_8psk : forget);
    ffv.assign(static_cast<size_t>(nff), cf(0, 0));
    gain = power > 0 ? 1 / std::sqrt(power) : 1.0f;
    in_frame = 0;
    frame_z.clear();
    frame_reg.clear();
    frame_s.clear();
    held.clear();
    held_reg.clear();
    frame_u.clear();
    known.clear();
    err_sum = 0;
    err_count = 0;
    mse_prev = 1;
    mse_slow = 1;
    level = 0;
    tap_energy.assign(static_cast<size_t>(nff), 0.0);
    profile0.assign(static_cast<size_t>(nff), 0.0);
    profile_frames = 0;
    drift = 0;
    pdp.assign(static_cast<size_t>(nff), 0.0f);
    c_prev.assign(static_cast<size_t>(nff), cf(0, 0));
    noise = 1;
    ref_power = info->probe_per_frame == 0 ? 0 : 1;  // 75 bit/s: measured in training
    bad_frames = 0;
    const int frame = info->data_per_frame + info->probe_per_frame;
    bad_limit = (lost_symbols + (frame ? frame : 32) - 1) / (frame ? frame : 32);
    phase = 0;
    omega = 2 * pi * freq_hz / r::symbol_rate;
    t_next = t;
    state = data;
}

std::complex<float> mil_std_188_110a_decoder::sample_at(double t) const {
    const double fl = std::floor(t);
    const long i = static_cast<long>(fl) - bb_base;
    const float mu = static_cast<float>(t - fl);
    const cf& xm = bb[static_cast<size_t>(i - 1)];
    const cf& x0 = bb[static_cast<size_t>(i)];
    const cf& x1 = bb[static_cast<size_t>(i + 1)];
    const cf& x2 = bb[static_cast<size_t>(i + 2)];
    // Cubic Lagrange through the four samples around t.
    const float cm = -mu * (mu - 1) * (mu - 2) / 6;
    const float c0 = (mu + 1) * (mu - 1) * (mu - 2) / 2;
    const float c1 = -(mu + 1) * mu * (mu - 2) / 2;
    const float c2 = (mu + 1) * mu * (mu - 1) / 6;
    return xm * cm + x0 * c0 + x1 * c1 + x2 * c2;
}

bool mil_std_188_110a_decoder::data_step() {
    bool any = false;
    while (state == data) {
        const long lo = static_cast<long>(std::floor(t_next)) - sps * ka - 2 - bb_base;
        const long hi = static_cast<long>(std::floor(t_next)) + sps * kb + 4 - bb_base;
        if (lo < 0 || hi >= static_cast<long>(bb.size())) break;
        any = true;
        const cf rot = std::polar(gain, static_cast<float>(-phase));
        for (int k = 0; k < nff; ++k)
            ffv[static_cast<size_t>(k)] = sample_at(t_next + 2.0 * (k - 2 * ka)) * rot;
        level += mag2(ffv[static_cast<size_t>(2 * ka)]);
        phase = std::fmod(phase + omega, 2 * pi);
        t_next += sps;
        const bool patterns = info->probe_per_frame == 0;
        if (train_at < train.size()) {
            const cf& want = train[train_at++];
            if (patterns) {
                pattern_symbol(ffv.data(), &want);
            } else {
                const cf z = eq.output(ffv.data());
                const cf e = eq.train(want);
                track(z, want);
                // The last probe-length of training stands for the probes
                // before the first data frame.
                if (train.size() - train_at <= static_cast<size_t>(info->probe_per_frame))
                    err_sum += mag2(e);
                if (train_at == train.size()) {
                    mse_prev = err_sum / static_cast<float>(info->probe_per_frame);
                    mse_slow = mse_prev;
                    err_sum = 0;
                    level = 0;
                }
            }
            continue;
        }
        ++block_symbol;
        if (patterns)
            pattern_symbol(ffv.data(), nullptr);
        else
            equalised_symbol(ffv.data());
    }
    return any && state != data ? true : false;
}

// The path profile, averaged over seconds, is compared with the profile of
// the first frames: the shift that matches them best (to a fraction of a
// lag) is how far the paths moved. Matching the whole profile, not its
// centre, keeps two paths that fade in turn from moving the estimate.
void mil_std_188_110a_decoder::profile_clock(const std::vector<double>& profile) {
    ++profile_frames;
    const double a = std::max(profile_memory, 1.0 / profile_frames);
    for (size_t l = 0; l < profile.size(); ++l)
        tap_energy[l] = (1 - a) * tap_energy[l] + a * profile[l];
    if (profile_frames == reference_frames) profile0 = tap_energy;
    if (profile_frames <= reference_frames) return;
    const int reach = 3;
    double m[2 * reach + 1];
    int best = 0;
    for (int sft = -reach; sft <= reach; ++sft) {
        double acc = 0;
        for (int l = 0; l < nff; ++l) {
            const int k = l - sft;
            if (k >= 0 && k < nff)
                acc += tap_energy[static_cast<size_t>(l)] * profile0[static_cast<size_t>(k)];
        }
        m[sft + reach] = acc;
        if (acc > m[best + reach]) best = sft;
    }
    double shift = best;
    if (best > -reach && best < reach) {
        const double l = m[best + reach - 1], c = m[best + reach], r = m[best + reach + 1];
        const double den = l - 2 * c + r;
        if (den < 0) shift += std::max(-0.5, std::min(0.5, 0.5 * (l - r) / den));
    }
    follow_clock(2 * shift);  // lags are half a symbol, two samples
}

// Steers the sampling instant through a slow second-order loop that learns
// the clock's drift, so +-100 ppm leaves no lasting offset.
void mil_std_188_110a_decoder::follow_clock(double offset) {
    drift = std::max(-0.2, std::min(0.2, drift + clock_i * offset));
    t_next += drift + std::max(-0.25, std::min(0.25, clock_p * offset));
}

void mil_std_188_110a_decoder::track(const cf& z, const cf& wanted) {
    const float err = std::arg(z * std::conj(wanted));
    phase += loop_phase * err;
    omega += loop_freq * err;
}

void mil_std_188_110a_decoder::equalised_symbol(const cf* x) {
    const int nd = info->data_per_frame;
    const int np = info->probe_per_frame;
    unsigned s = 0;
    scrambler.scramble_sym_next(s);
    const cf z = eq.output(x);
    if (late) {
        late_symbol(z, s);
        return;
    }
    if (in_frame < nd) {
        // The nearest symbol the rate can send here is fed back.
        const int bps = info->bits_per_symbol;
        const int values = bps == 3 ? 8 : bps == 2 ? 4 : 2;
        cf best(0, 0);
        float best_d = 1e30f;
        for (int m = 0; m < values; ++m) {
            const int sym = bps == 3 ? m : bps == 2 ? dibit_symbol[m] : 4 * m;
            const cf p = r::psk8[(static_cast<unsigned>(sym) + s) & 7];
            const float d = mag2(z - p);
            if (d < best_d) {
                best_d = d;
                best = p;
            }
        }
        // Decisions train the equaliser only while the probes say they are
        // mostly right: in a deep fade wrong ones would pull it away.
        if (mse_prev < decided_limit) {
            eq.train(best);
            track(z, best);
        } else {
            eq.decide(best);
        }
        frame_z.push_back(z);
        frame_reg.insert(frame_reg.end(), eq.regressor(), eq.regressor() + eq.size());
        frame_s.push_back(s);
    } else {
        if (in_frame == nd) {
            known.clear();
            probe.insert_select(known);
        }
        const cf want = r::psk8[(known[static_cast<size_t>(in_frame - nd)] + s) & 7];
        const cf e = eq.train(want);
        track(z, want);
        err_sum += mag2(e);
        ++err_count;
    }
    if (++in_frame == nd + np) frame_done();
}

// Walking a transmission whose rate is not known yet: data symbols are fed
// back as the nearest 8-PSK point (every rate's points are among them) but
// train nothing; probes train the equaliser. The first 16 probes of the
// last two frames of each period may carry D1 and D2 (0 or 4 each): they
// are decided as such and kept for the block-end test.
void mil_std_188_110a_decoder::late_symbol(const cf& z, unsigned s) {
    const probe_layout& l = layouts[late_structure];
    if (in_frame < l.nd) {
        int best = 0;
        for (int m = 1; m < 8; ++m)
            if (mag2(z - r::psk8[(static_cast<unsigned>(m) + s) & 7]) <
                mag2(z - r::psk8[(static_cast<unsigned>(best) + s) & 7]))
                best = m;
        eq.decide(r::psk8[(static_cast<unsigned>(best) + s) & 7]);
    } else {
        const int i = in_frame - l.nd;
        const int place = late_frames % l.period;
        if (place >= l.period - 2 && i < 16) {
            const float d = (z * std::conj(r::psk8[s & 7])).real();
            late_soft[place - (l.period - 2)][i] = d;
            const cf p = r::psk8[((d >= 0 ? 0u : 4u) + s) & 7];
            if (mse_prev < decided_limit) {
                eq.train(p);
                track(z, p);
            } else {
                eq.decide(p);
            }
        } else {
            const cf want = r::psk8[s & 7];
            const cf e = eq.train(want);
            track(z, want);
            err_sum += mag2(e);
            ++err_count;
        }
    }
    if (++in_frame == l.nd + l.np) frame_done();
}

// After each frame of the walk: at the end of a period, do the last two
// frames carry the D1 and D2 of a rate of this layout? A block end names
// the rate and the interleave, and the next symbol begins a block.
void mil_std_188_110a_decoder::late_frame_done() {
    const probe_layout& l = layouts[late_structure];
    const int place = late_frames % l.period;
    ++late_frames;
    if (place == l.period - 1 && late_frames >= late_training_frames) {
        float c[2][8];
        float total = 0;
        for (int h = 0; h < 2; ++h) {
            for (int v = 0; v < 8; ++v) {
                float acc = 0;
                for (int i = 0; i < 16; ++i)
                    acc += r::patterns[v][i] ? -late_soft[h][i] : late_soft[h][i];
                c[h][v] = acc;
            }
            for (int i = 0; i < 16; ++i) total += std::abs(late_soft[h][i]);
        }
        // The likeliest of the pairs this layout can carry, ordinary probes
        // (0, 0) among them. Two pairs differ in at least one pattern, and
        // two patterns in 8 of their 16 symbols.
        float best = c[0][0] + c[1][0], second = -1e30f;
        int best_rate = -1;
        bool best_long = false;
        for (int i = 0; i < r::rate_count; ++i) {
            const r::rate_info* ri = r::rate(i);
            if (ri->data_per_frame != l.nd || ri->probe_per_frame != l.np) continue;
            for (int lg = 0; lg < 2; ++lg) {
                if (!r::interleave(i, lg == 1) || (ri->d1[lg] == 0 && ri->d2[lg] == 0)) continue;
                const float sc = c[0][ri->d1[lg]] + c[1][ri->d2[lg]];
                if (sc > best) {
                    second = best;
                    best = sc;
                    best_rate = i;
                    best_long = lg == 1;
                } else {
                    second = std::max(second, sc);
                }
            }
        }
        // Clean, the right pair collects all of `total` and any other at
        // most half of it.
        if (best_rate >= 0 && best >= 0.7f * total && best - second >= 0.25f * total &&
            mse_prev < late_mse) {
            const r::interleave_shape* il = r::interleave(best_rate, best_long);
            const int block_bits = il->bits() / 2 / r::rate(best_rate)->repeat;
            rate_index = best_rate;
            long_interleave = best_long;
            late = false;
            late_reception = true;
            ++late_taken;
            setup_decoding();
            // The walk's probes have matched already.
            confirmed = true;
            // 300 and 150 bit/s short: a block holds 22.5 or 11.25 bytes,
            // so the sender's bytes begin 0 or 4 (0, 2, 4 or 6) bits in.
            framing_step = block_bits % 8 == 0 ? 0 : block_bits % 8 == 4 ? 4 : 2;
            return;
        }
    }
    // A long block and a period more without a block end: not a rate of
    // this receiver.
    const int limit = r::probes_per_block(late_structure == 0 ? 3 : 2, true) + 2 * l.period;
    if (late_frames > limit) {
        ++refused_count;
        restart_search(static_cast<long>(std::floor(t_next)));
    }
}

void mil_std_188_110a_decoder::frame_done() {
    const int nd = info->data_per_frame;
    const int np = info->probe_per_frame;
    // (Walking late, the frames whose probes may carry D1 and D2 have few
    // or no known symbols: the error before stands.)
    const float mse = err_count >= 4 ? err_sum / static_cast<float>(err_count) : mse_prev;
    const float frame_level = level / static_cast<float>(nd + np);
    in_frame = 0;
    err_sum = 0;
    err_count = 0;
    level = 0;
    const float mse_before = mse_prev;
    mse_prev = mse;
    mse_slow += mse_memory * (mse - mse_slow);
    if (info->bits_per_symbol == 3)
        eq.set_forget(mse_slow < fast_forget_mse ? forget_8psk : forget);
    if (!late) {
        ++block_frames;
        block_matched += mse < matched_mse;
    }
    // Each data symbol was equalised with the weights the probes before it
    // left (and the decisions since); it is equalised again with the
    // weights of every frame end for `held_frames` frames after its own, and
    // the estimates averaged. One estimate with the weights of a moment
    // lags the channel by the equaliser's memory and carries the noise of
    // its weights; the average over the probes on both sides is centred on
    // the symbol and smooths that noise, which counts most going into and
    // coming out of a fade. Each estimate weighs by the reliability of the
    // probes that trained its weights (a faded frame's or, after the end
    // of a transmission, noise's count little), the first two also by the
    // symbol's place between them (the channel between two probe runs is
    // interpolated), the later ones less with their distance. Soft bits are
    // as reliable as those probes say, weighed the same way.
    const auto reliable = [](float m) { return 1 / std::max(m, 1e-3f); };
    const size_t nreg = static_cast<size_t>(eq.size());
    const float places = static_cast<float>(frame_z.size() + 1);
    for (size_t k = 0; k < frame_z.size(); ++k) {
        const float after = static_cast<float>(k + 1) / places;
        const float c = (1 - after) * reliable(mse_before);
        held.push_back({c * frame_z[k], c, c * mse_before, after, frame_s[k], 0});
    }
    held_reg.insert(held_reg.end(), frame_reg.begin(), frame_reg.end());
    frame_z.clear();
    frame_reg.clear();
    frame_s.clear();
    for (size_t k = 0; k < held.size(); ++k) {
        held_symbol& h = held[k];
        const float c = (h.age == 0 ? h.after : std::pow(later_weight, static_cast<float>(h.age))) *
                        reliable(mse);
        h.sum += c * eq.apply(&held_reg[k * nreg]);
        h.weight += c;
        h.noise += c * mse;
        ++h.age;
    }
    size_t ready = 0;
    while (ready < held.size() && held[ready].age > held_frames) ++ready;
    if (!emit_held(ready)) return;
    // The clock: the feed-forward weights show the paths; their slow
    // profile slides when the two sample clocks differ.
    std::vector<double> profile(static_cast<size_t>(nff));
    for (int k = 0; k < nff; ++k) profile[static_cast<size_t>(k)] = std::norm(eq.weight(k));
    profile_clock(profile);
    // Probes lost in a fade while the level holds up are no end: the signal
    // is still there (at the end of a transmission in noise the level falls
    // by 4 dB or more even at 2 dB SNR).
    const bool good = (mse < matched_mse || frame_level > pattern_level * ref_power) &&
                      frame_level > 0.03f * ref_power;
    if (good) {
        // Learnt only while the probes match: after the end, noise counted
        // present by its level would draw the reference down to itself.
        if (mse < matched_mse) ref_power = 0.95f * ref_power + 0.05f * frame_level;
        bad_frames = 0;
    } else if (++bad_frames >= bad_limit) {
        if (emit_held(held.size())) finish(loss_of_signal);
        return;
    }
    if (late) late_frame_done();
}

// The soft bits of the first `count` held symbols; false when the
// reception ended on them.
bool mil_std_188_110a_decoder::emit_held(size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const held_symbol& h = held[k];
        noise = std::max(h.noise / h.weight, 1e-3f);
        data_symbol(h.sum / h.weight, cf(1, 0), h.s);
        if (state != data) return false;
    }
    held.erase(held.begin(), held.begin() + static_cast<long>(count));
    held_reg.erase(held_reg.begin(),
                   held_reg.begin() + static_cast<long>(count * static_cast<size_t>(eq.size())));
    return true;
}

// 75 bit/s: every symbol of a 32-symbol pattern is kept at every lag of the
// span; training symbols (`known`) shape the path profile.
void mil_std_188_110a_decoder::pattern_symbol(const cf* x, const cf* known_symbol) {
    frame_u.insert(frame_u.end(), x, x + nff);
    if (known_symbol) {
        frame_z.push_back(*known_symbol);
    } else {
        unsigned s = 0;
        scrambler.scramble_sym_next(s);
        frame_s.push_back(s);
    }
    if (frame_u.size() == static_cast<size_t>(r::pattern_length * nff)) pattern_done();
}

void mil_std_188_110a_decoder::pattern_done() {
    const size_t n = static_cast<size_t>(nff);
    const size_t len = r::pattern_length;
    std::vector<cf> c_best(n);
    bool data_pattern = frame_z.empty();
    float others = 0;
    if (!data_pattern) {
        for (size_t l = 0; l < n; ++l) {
            cf acc(0, 0);
            for (size_t i = 0; i < len; ++i) acc += frame_u[i * n + l] * std::conj(frame_z[i]);
            c_best[l] = acc;
        }
    } else {
        const int per_block = r::interleave(rate_index, long_interleave)->bits() / 2;
        const int set = (dibits + 1) % per_block == 0 ? 4 : 0;
        dibits = (dibits + 1) % per_block;
        float metric[4];
        std::vector<cf> c(n);
        int best = 0;
        for (int d = 0; d < 4; ++d) {
            float m = 0;
            for (size_t l = 0; l < n; ++l) {
                cf acc(0, 0);
                for (size_t i = 0; i < len; ++i)
                    acc += frame_u[i * n + l] *
                           std::conj(r::psk8[(r::patterns[d + set][i] + frame_s[i]) & 7]);
                c[l] = acc;
                m += pdp[l] * mag2(acc);
            }
            metric[d] = m;
            if (d == 0 || m > metric[best]) {
                best = d;
                c_best = c;
            }
        }
        for (int d = 0; d < 4; ++d)
            if (d != best) others += metric[d] / 3;
        // Square-law combining over the paths: the metric differences over
        // what a wrong pattern collects.
        const float scale = 1 / std::max(others, 1e-9f * metric[best] + 1e-30f);
        const float hi = (std::max(metric[2], metric[3]) - std::max(metric[0], metric[1])) * scale;
        // Patterns carry Gray-mapped dibits: 0 is 00, 1 is 01, 2 is 11, 3 is 10.
        const float lo = (std::max(metric[1], metric[2]) - std::max(metric[0], metric[3])) * scale;
        push_soft(static_cast<uint8_t>(std::lround(std::max(0.f, std::min(255.f, 128 + 6 * hi)))));
        if (state != data) return;
        push_soft(static_cast<uint8_t>(std::lround(std::max(0.f, std::min(255.f, 128 + 6 * lo)))));
        if (state != data) return;
    }
    // Profile, carrier and clock from the decided (or known) pattern. The
    // fit is measured on the lags where the preamble showed paths (and
    // their neighbours), evenly: the profile follows the fading and would
    // make the measure follow it too.
    float energy = 0, fit = 0;
    cf turn(0, 0);
    std::vector<double> profile(n);
    for (size_t l = 0; l < n; ++l) {
        const float p = mag2(c_best[l]) / (len * len);
        const int off = 2 * (static_cast<int>(l) - 2 * ka);
        bool on_path = false;
        for (int lag : path_lags) on_path = on_path || std::abs(off - lag) <= 2;
        if (on_path) {
            float e = 0;
            for (size_t i = 0; i < len; ++i) e += mag2(frame_u[i * n + l]);
            fit += p;
            energy += e / len;
        }
        turn += pdp[l] * c_best[l] * std::conj(c_prev[l]);
        pdp[l] = data_pattern ? 0.8f * pdp[l] + 0.2f * p : pdp[l] + p / 15;
        c_prev[l] = c_best[l];
        profile[l] = p;
    }
    if (data_pattern) profile_clock(profile);
    if (std::abs(turn) > 0) omega += pattern_freq * std::arg(turn) / r::pattern_length;
    if (!data_pattern) {
        for (size_t i = 0; i < len; ++i)
            ref_power += mag2(frame_u[i * n + 2 * static_cast<size_t>(ka)]) / (len * 15);
        frame_u.clear();
        frame_z.clear();
        return;
    }
    const float q = energy > 0 ? fit / energy : 0;
    float frame_level = 0;
    for (size_t i = 0; i < len; ++i)
        frame_level += mag2(frame_u[i * n + 2 * static_cast<size_t>(ka)]);
    frame_level /= len;
    // A pattern is missing when the level has fallen (at the end of a
    // transmission in noise it falls by 4 dB or more even at 2 dB SNR) and
    // the decided pattern explains nearly nothing on the paths' lags, or
    // when the level has all but gone.
    const bool good = (q > pattern_fit && frame_level > 0.03f * ref_power) ||
                      frame_level > pattern_level * ref_power;
    frame_u.clear();
    frame_s.clear();
    if (good) {
        ref_power = 0.95f * ref_power + 0.05f * frame_level;
        bad_frames = 0;
    } else if (++bad_frames >= bad_limit) {
        finish(loss_of_signal);
    }
}

void mil_std_188_110a_decoder::data_symbol(const cf& y, const cf& h, unsigned s) {
    const int bps = info->bits_per_symbol;
    const int values = bps == 3 ? 8 : bps == 2 ? 4 : 2;
    float d[8];
    int bits[8];
    for (int m = 0; m < values; ++m) {
        int sym, b;
        if (bps == 3) {
            sym = m;
            b = tribit_of[m];
        } else if (bps == 2) {
            b = m;
            sym = dibit_symbol[m];
        } else {
            b = m;
            sym = 4 * m;
        }
        d[m] = mag2(y - h * r::psk8[(static_cast<unsigned>(sym) + s) & 7]);
        bits[m] = b;
    }
    for (int bit = bps - 1; bit >= 0; --bit) {
        float d0 = 1e30f, d1 = 1e30f;
        for (int m = 0; m < values; ++m) {
            if ((bits[m] >> bit) & 1)
                d1 = std::min(d1, d[m]);
            else
                d0 = std::min(d0, d[m]);
        }
        const float llr = (d0 - d1) / noise;
        push_soft(
            static_cast<uint8_t>(std::lround(std::max(0.f, std::min(255.f, 128 + 12 * llr)))));
        if (state != data) return;
    }
}

}  // namespace tavrel

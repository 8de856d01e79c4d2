// The serial-tone transmitter: its state machine and modulation.
#include "mil_std_188_110a_encoder.h"

#include <liquid/liquid.h>

#include "bus/log.h"
#include "mil_std_188_110a_rates.h"

namespace tavrel {

mil_std_188_110a_encoder::mil_std_188_110a_encoder() {
    taps.resize(2 * k * m + 1);
    liquid_firdes_prototype(LIQUID_FIRFILT_RRC, k, m, beta, 0.0f, taps.data());
    // The shaped 8-PSK signal's real part peaks at about 1.45 times the
    // symbols' amplitude (0.71 RMS): scaled so the audio stays inside full
    // scale (peaks about 0.87) instead of clipping at the sound card.
    for (float& t : taps) t *= output_gain;
    interpolator = firinterp_crcf_create(k, taps.data(), static_cast<unsigned>(taps.size()));
    oscillator = nco_crcf_create(LIQUID_VCO);
    nco_crcf_reset(oscillator);
    nco_crcf_set_frequency(oscillator, 2.0f * static_cast<float>(M_PI) * carrier_hz / sample_rate);
    resampler =
        resamp_crcf_create(static_cast<float>(interp), resampler_delay * k, 0.45f, 60.0f, 64);
}

mil_std_188_110a_encoder::~mil_std_188_110a_encoder() {
    if (interpolator) firinterp_crcf_destroy(interpolator);
    if (resampler) resamp_crcf_destroy(resampler);
    if (oscillator) nco_crcf_destroy(oscillator);
}

bool mil_std_188_110a_encoder::start() {
    if (interleaver.init(long_, rate_index_) != 0) {
        TAVREL_LOG(ERROR, "no transmission at rate index " + std::to_string(rate_index_) +
                              (long_ ? " (long interleave)" : " (short interleave)"));
        return false;
    }
    fec.init(rate_index_, long_);
    probes_on = mil_std_188_110a::rate(rate_index_)->probe_per_frame > 0;
    if (probes_on) probe.init(rate_index_, long_);
    scrambler.init();
    former.reset();
    return true;
}

bool mil_std_188_110a_encoder::interleave_and_form(const std::vector<uint8_t>& coded,
                                                   std::vector<uint8_t>& symbols) {
    std::vector<uint8_t> interleaved;
    interleaver.run(coded, interleaved);
    if (interleaved.empty()) return false;
    std::vector<uint8_t> values(interleaved.size());
    unsigned n = 0;
    mil_std_188_110a_mgd_decode(static_cast<unsigned>(rate_index_), interleaved.data(),
                                static_cast<unsigned>(interleaved.size()), values.data(), &n);
    values.resize(n);
    std::vector<uint8_t> formed;
    former.encode(long_, rate_index_, values, formed);
    std::vector<uint8_t> framed;
    if (probes_on)
        probe.insert(formed, framed);
    else
        framed.swap(formed);
    scrambler.scramble(framed, symbols);
    return true;
}

bool mil_std_188_110a_encoder::block_chain(unsigned mode, const uint8_t* bytes, unsigned count,
                                           std::vector<uint8_t>& symbols) {
    std::vector<uint8_t> coded;
    fec.encode(static_cast<int>(mode), bytes, count, coded);
    const int repeat = mil_std_188_110a::rate(rate_index_)->repeat;
    if (repeat > 1) {
        // 300 and 150 bps send each pair of coded bits 2 or 4 times.
        std::vector<uint8_t> rep;
        rep.reserve(coded.size() * static_cast<size_t>(repeat));
        for (size_t i = 0; i + 1 < coded.size(); i += 2)
            for (int r = 0; r < repeat; ++r) rep.insert(rep.end(), {coded[i], coded[i + 1]});
        coded.swap(rep);
    }
    return interleave_and_form(coded, symbols);
}

int mil_std_188_110a_encoder::run_symbols(unsigned mode, bool end, const uint8_t* bytes,
                                          unsigned count, std::vector<uint8_t>& symbols) {
    while (true) {
        switch (state_) {
            case idle: {
                if (!start()) return -1;
                std::vector<unsigned> pre;
                sync_gen.generate(rate_index_, long_, pre);
                symbols.insert(symbols.end(), pre.begin(), pre.end());
                state_ = data;
                break;
            }
            case data:
                block_chain(mode, bytes, count, symbols);
                if (!end) return 0;
                state_ = end_of_message;
                break;
            case end_of_message:
                block_chain(mil_std_188_110a_fec::msb_first, mil_std_188_110a::eom_bytes,
                            sizeof mil_std_188_110a::eom_bytes, symbols);
                state_ = flush;
                break;
            case flush:
            default: {
                // 144 zero bits past the end-of-message pattern, which leave
                // the coder in its zero state, then zeros (what a zeroed coder
                // sends for zero bits) to the end of the block.
                const std::vector<uint8_t> zeros(
                    static_cast<size_t>(mil_std_188_110a::flush_bits(rate_index_, long_) / 8), 0);
                bool out = block_chain(mil_std_188_110a_fec::msb_first, zeros.data(),
                                       static_cast<unsigned>(zeros.size()), symbols);
                if (interleaver.loaded() > 0) {
                    const std::vector<uint8_t> fill(
                        static_cast<size_t>(interleaver.block_size() - interleaver.loaded()), 0);
                    out = interleave_and_form(fill, symbols) || out;
                }
                state_ = idle;
                if (!out) {
                    TAVREL_LOG(ERROR, "interleaver did not produce output with flush");
                    return -1;
                }
                return 0;
            }
        }
    }
}

int mil_std_188_110a_encoder::run(unsigned mode, bool end, const uint8_t* bytes, unsigned count,
                                  std::vector<std::complex<float>>& out) {
    std::vector<uint8_t> symbols;
    const int rc = run_symbols(mode, end, bytes, count, symbols);
    if (symbols.empty()) return rc;
    std::vector<std::complex<float>> points, shaped, resampled;
    psk_encode(symbols, points);
    if (state_ == idle) {
        // The transmission ends here: silence through the shaping filter and
        // the resampler until both have given out their last sample, so the
        // final symbols go out now and not ahead of the next preamble, and
        // the next transmission starts from clean filters.
        points.resize(points.size() + 2 * (m + resampler_delay), std::complex<float>(0, 0));
    }
    matched_filter(points, shaped);
    resample(shaped, resampled);
    mixer_run(resampled, out);
    if (state_ == idle) {
        firinterp_crcf_reset(interpolator);
        resamp_crcf_reset(resampler);
    }
    return rc;
}

int mil_std_188_110a_encoder::psk_encode(const std::vector<uint8_t>& symbols,
                                         std::vector<std::complex<float>>& out) {
    out.resize(symbols.size());
    for (size_t i = 0; i < symbols.size(); ++i) out[i] = mil_std_188_110a::psk8[symbols[i] & 7];
    return 0;
}

int mil_std_188_110a_encoder::matched_filter(const std::vector<std::complex<float>>& in,
                                             std::vector<std::complex<float>>& out) {
    out.resize(in.size() * k);
    for (size_t i = 0; i < in.size(); ++i) firinterp_crcf_execute(interpolator, in[i], &out[k * i]);
    return 0;
}

int mil_std_188_110a_encoder::resample(const std::vector<std::complex<float>>& in,
                                       std::vector<std::complex<float>>& out) {
    // The resampler writes 5 samples an input, now and then one more or one
    // fewer as its phase wraps: room for 2 spare each.
    out.resize(in.size() * (interp + 2));
    size_t at = 0;
    for (const auto& x : in) {
        unsigned n = 0;
        resamp_crcf_execute(resampler, x, &out[at], &n);
        at += n;
    }
    out.resize(at);
    return 0;
}

int mil_std_188_110a_encoder::mixer_run(std::vector<std::complex<float>>& in,
                                        std::vector<std::complex<float>>& out) {
    if (in.empty()) return 0;
    nco_crcf_mix_block_up(oscillator, in.data(), in.data(), static_cast<unsigned>(in.size()));
    out.insert(out.end(), in.begin(), in.end());
    return 0;
}

}  // namespace tavrel

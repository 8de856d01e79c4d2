// The serial-tone transmitter: payload bytes in, the audio of one
// transmission out as complex samples at 48 kHz around 1800 Hz.
//
// A transmission is the preamble of the rate and interleave, then the data:
// coded (rate 1/2, K=7), repeated at 300 and 150 bps, interleaved a block at
// a time, mapped to channel symbols, framed with probes and scrambled; after
// the last payload the end-of-message pattern 4B65A5B2, a flush of 144 zero
// bits that brings the coder back to its zero state, then zeros to the end
// of the last interleaver block. Symbols
// leave at 2400 per second through a root-raised-cosine filter (roll-off
// 0.5, 4 samples a symbol), a 1:5 resampler and an 1800 Hz mixer; the
// real part of the output peaks at about 0.87 of full scale (0.42 RMS).
//
// One transmission may span any number of run calls: audio comes out a
// whole interleaver block at a time, and the coder, interleaver and filter
// states carry over between calls. The call that ends a transmission also
// runs the filters out (30 symbol periods of decaying tail, 12.5 ms), so
// the audio holds every symbol and the next transmission starts clean. The modem's encoder thread
// is the only caller; the object takes no locks. Set the rate and interleave before the first run
// of a transmission and leave them while it is under way.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "mil_std_188_110a_fec.h"
#include "mil_std_188_110a_former.h"
#include "mil_std_188_110a_interleaver.h"
#include "mil_std_188_110a_probe.h"
#include "mil_std_188_110a_scrambler.h"
#include "mil_std_188_110a_sync_gen.h"

struct firinterp_crcf_s;
struct resamp_crcf_s;
struct nco_crcf_s;

namespace tavrel {

class mil_std_188_110a_encoder {
public:
    enum state_t { idle = 1, data = 2, end_of_message = 3, flush = 4 };

    static constexpr unsigned sample_rate = 48000;
    static constexpr float carrier_hz = 1800.0f;

    mil_std_188_110a_encoder();
    ~mil_std_188_110a_encoder();
    mil_std_188_110a_encoder(const mil_std_188_110a_encoder&) = delete;
    mil_std_188_110a_encoder& operator=(const mil_std_188_110a_encoder&) = delete;

    void set_rate(int rate_index) { rate_index_ = rate_index; }
    void set_long_interleave(bool long_interleave) { long_ = long_interleave; }
    int rate() const { return rate_index_; }
    bool long_interleave() const { return long_; }
    int state() const { return state_; }

    // Codes `count` payload bytes framed by `mode` (mil_std_188_110a_fec;
    // 2: eight bits a byte, most significant first) and appends every sample
    // that is ready. The first call of a transmission appends the preamble;
    // with `end` the call also sends the end of message and the flush and
    // the transmitter is idle again. Returns 0, or -1 (nothing appended,
    // still idle, a log line) when a transmission would start at a rate
    // without an interleaver (4800 bps, or an index outside 0 to 8).
    int run(unsigned mode, bool end, const uint8_t* bytes, unsigned count,
            std::vector<std::complex<float>>& out);

    // The same, but appends the channel symbols (0 to 7: preamble, then the
    // scrambled data and probe symbols) that run would modulate. Used by run,
    // and by tests that compare the stream with an independent reference.
    int run_symbols(unsigned mode, bool end, const uint8_t* bytes, unsigned count,
                    std::vector<uint8_t>& symbols);

    // Modulation stages, in the order run applies them to the symbols.
    int psk_encode(const std::vector<uint8_t>& symbols, std::vector<std::complex<float>>& out);
    // 4 samples a symbol through the root-raised-cosine filter (replaces out).
    int matched_filter(const std::vector<std::complex<float>>& in,
                       std::vector<std::complex<float>>& out);
    // 9600 to 48,000 samples per second (replaces out).
    int resample(const std::vector<std::complex<float>>& in, std::vector<std::complex<float>>& out);
    // Moves `in` up to the carrier, in place, and appends it to `out`.
    int mixer_run(std::vector<std::complex<float>>& in, std::vector<std::complex<float>>& out);

private:
    // Codes, interleaves, forms, probes and scrambles; appends the symbols of
    // every block completed. Returns true when at least one block came out.
    bool block_chain(unsigned mode, const uint8_t* bytes, unsigned count,
                     std::vector<uint8_t>& symbols);
    bool interleave_and_form(const std::vector<uint8_t>& coded, std::vector<uint8_t>& symbols);
    bool start();

    int rate_index_ = 8;
    bool long_ = false;
    int state_ = idle;
    mil_std_188_110a_sync_gen sync_gen;
    mil_std_188_110a_fec fec;
    mil_std_188_110a_interleaver interleaver;
    mil_std_188_110a_former former;
    mil_std_188_110a_probe probe;
    mil_std_188_110a_scrambler scrambler;
    bool probes_on = false;

    static constexpr unsigned k = 4;       // samples per symbol of the shaping filter
    static constexpr unsigned m = 5;       // filter delay in symbols
    static constexpr float beta = 0.5f;    // excess bandwidth
    static constexpr unsigned interp = 5;  // 9600 -> 48,000 samples per second
    // Half-length of the resampler's filter, in symbols.
    static constexpr unsigned resampler_delay = 10;
    static constexpr float output_gain = 0.6f;
    std::vector<float> taps;
    firinterp_crcf_s* interpolator = nullptr;
    resamp_crcf_s* resampler = nullptr;
    nco_crcf_s* oscillator = nullptr;
};

}  // namespace tavrel

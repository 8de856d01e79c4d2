// The serial-tone receiver: 48 kHz audio in, the payload bytes of each
// transmission out.
//
// The audio is mixed down from 1800 Hz, decimated to 9600 samples/s (four a
// symbol) and passed through the root-raised-cosine filter that matches the
// transmitter's. The search correlates the nine sync patterns that open
// every preamble block, pattern by pattern and over five carrier-offset
// guesses (-40 to +40 Hz), so offsets of about +-50 Hz are acquired. At a
// detection the block's D1, D2 and countdown decide the rate, the interleave
// and where the data starts; the timing is refined on the last preamble
// block, where the paths (echoes up to 16 symbols either side) are measured
// too. From the last preamble block on, a decision-feedback equaliser
// spanning those paths is trained on the known symbols (the block, then
// every probe, and decided data while the probes are good), so two-path
// fading channels are taken; a carrier loop follows its output and the
// clock follows the slow path profile, so the sample clocks may differ by a
// few hundred ppm. At 75 bit/s, which has no probes, each pattern is
// correlated at every lag of the span and the paths combined by their
// profile.
//
// A transmission whose preamble went by unseen is found by its probes (late
// entry): one short block of them is correlated frame by frame, and the
// transmission is walked from there with the equaliser trained on the
// probes until a block end shows a D1/D2 pair of the frame layout; the
// payload is decoded from that block on. At 300 and 150 bit/s short, whose
// blocks hold no whole number of bytes, it is held until the end pattern
// shows where the sender's bytes begin. 75 bit/s has no probes.
//
// Soft decisions go through the deinterleaver and the windowed Viterbi
// decoder. A reception ends at the end-of-message pattern on a byte
// boundary: at most two bit errors in its 32 alone, up to 8 with the
// flush's zeros behind it, up to 12 when the reception ends with nothing
// but zeros behind it (bytes that may begin such an end are held back until
// that is known). Or it ends at loss of signal: the probes stop matching
// (or, at 75 bit/s, the level falls and the patterns stop matching) for
// about 0.3 s, which a run of zero data never causes. At loss of signal
// every complete interleaver block is still decoded to its last bit, but a
// last block that decoded as noise (its bits, coded again, far from the
// hard decisions they came from), or one followed only by blocks of zeros
// (flush and fill), is not delivered: a block that does so holds its bytes
// back until a block of other data shows the signal went on.
//
// One owner, one thread; no locks.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "mil_std_188_110a_equaliser.h"
#include "mil_std_188_110a_fec.h"
#include "mil_std_188_110a_interleaver.h"
#include "mil_std_188_110a_probe.h"
#include "mil_std_188_110a_rates.h"
#include "mil_std_188_110a_scrambler.h"

namespace tavrel {

class mil_std_188_110a_decoder {
public:
    enum state_t { search = 0, preamble = 1, refine = 2, data = 3 };
    enum end_t { none = 0, end_of_message = 1, loss_of_signal = 2 };

    static constexpr unsigned sample_rate = 48000;

    mil_std_188_110a_decoder();

    // Processes `count` samples of 48 kHz audio and appends the payload
    // bytes decoded so far (mode 2: eight bits a byte, most significant
    // first; other modes are refused with -1 and nothing done). Returns 1
    // when a transmission ended during the call (the bytes appended are then
    // all of its rest), otherwise 0. Decoding goes on with the rest of the
    // block after an end: the next transmission may already have begun.
    int run(unsigned mode, const float* samples, unsigned count, std::vector<uint8_t>& out);

    // Rate index of the transmission being received or last received, or
    // 9 before any rate was decided (also for a refused preamble, whose
    // index is left here until the next decision).
    int get_rate() const { return rate_index; }
    bool get_long_interleave() const { return long_interleave; }
    int get_state() const { return state; }
    // How the last transmission ended.
    end_t last_end() const { return end_kind; }
    // Transmissions detected and refused (a D1/D2 pair of no rate this
    // receiver takes, or a countdown that is not one).
    unsigned refused() const { return refused_count; }
    // Detections on the probes of a transmission already under way, and
    // how many of them found a block end and went on to decode.
    unsigned late_detections() const { return late_count; }
    unsigned late_entries() const { return late_taken; }
    // Receptions dropped undelivered: the probes of their first block did
    // not match.
    unsigned dropped() const { return dropped_count; }

private:
    using cf = std::complex<float>;

    // Farthest echo (symbols before or after the strongest path) the
    // equaliser is built to take.
    static constexpr int max_spread = 16;

    void front_end(const float* samples, unsigned count);
    bool step();
    bool search_step();
    bool probe_search_step();
    void probe_frame(long t, int structure);
    float probe_metric(long at, int structure, double& freq) const;
    float probe_power(long at, int structure, double hz) const;
    void late_detected(long at, int structure);
    void late_symbol(const cf& z, unsigned scramble);
    void late_frame_done();
    void setup_decoding();
    void restart_search(long at);
    bool find_end(bool final);
    bool end_in_tail();
    bool block_decoded_as_noise();
    bool find_framing(bool final);
    bool preamble_step();
    bool refine_step();
    static double checked_offset(const std::vector<cf>& prod, int chunk, int period,
                                 double current);
    bool data_step();
    float search_metric(long at, double& freq_hz, cf& phase_ref) const;
    float path_power(long at, double hz) const;
    cf pattern_corr(long at, const cf* ref, double omega) const;
    cf sample_at(double t) const;
    void start_data(double t_block);
    void start_late(double t, int structure);
    void start_tracking(double t, float power);
    void equalised_symbol(const cf* x);
    void frame_done();
    void pattern_symbol(const cf* x, const cf* known);
    void pattern_done();
    void track(const cf& z, const cf& wanted);
    void profile_clock(const std::vector<double>& profile);
    void follow_clock(double offset);
    void data_symbol(const cf& y, const cf& h, unsigned scramble);
    bool emit_held(size_t count);
    void push_soft(uint8_t value);
    void finish(end_t how);
    void drop();
    void compact();

    // Front end.
    std::vector<cf> lowpass;  // at 48 kHz, decimating by 5
    std::vector<float> rrc;   // matched filter at 4 samples a symbol
    std::vector<cf> hist48;   // last lowpass.size() mixed samples
    unsigned hist48_pos = 0;
    unsigned phase48 = 0;  // 0..79: the 1800 Hz mixer's position
    unsigned decim_phase = 0;
    std::vector<cf> hist96;
    unsigned hist96_pos = 0;
    std::vector<cf> bb;  // matched-filter output, 4 samples a symbol
    long bb_base = 0;    // absolute index of bb[0]

    // Search.
    std::vector<cf> sync_ref;        // 288 symbols: the nine sync patterns
    std::vector<cf> pattern_ref[8];  // every pattern, preamble-scrambled
    // A detector's peak: from the first lag at or above the threshold, the
    // strongest within a window after it, with what was measured there.
    template <typename Found>
    struct peak_hold {
        long at = -1;  // best lag of the detection under way, -1 for none
        float metric = 0;
        Found found{};
        long deadline = 0;
        void offer(long lag, float m, float threshold, long window, const Found& f) {
            if (at < 0 ? m < threshold : m <= metric) return;
            if (at < 0) deadline = lag + window;
            at = lag;
            metric = m;
            found = f;
        }
        bool due(long next_lag) const { return at >= 0 && next_lag > deadline; }
    };
    long search_at = 0;               // next lag to try (absolute)
    peak_hold<double> preamble_peak;  // found: the carrier offset
    long block_at = 0;                // absolute start of the detected preamble block
    long refine_at = 0;               // absolute start of the last preamble block
    double freq_hz = 0;
    int paths_before = 0;        // echoes seen, in symbols before and after the
    int paths_after = 0;         // strongest path
    std::vector<int> path_lags;  // where the preamble showed paths, in samples

    // Late entry: the probes of a transmission under way. Structure 0 is
    // the 20 + 20 frame (1200 to 150 bit/s), 1 the 32 + 16 frame (2400).
    struct probe_layout {
        int nd, np;           // data and probe symbols a frame
        int period;           // frames until probes and scrambler repeat together
        int window;           // frames the detector correlates: one short block
        std::vector<cf> ref;  // scrambled probe symbols, period x np
    };
    probe_layout layouts[2];
    // Per lag: each frame's probe correlation (per phase in the period and
    // carrier guess) and the power at its probe symbols, in a ring.
    std::vector<float> probe_mag[2];
    std::vector<float> probe_energy[2];
    long probe_at = 0;            // next window start to try (absolute)
    long probe_next[2] = {0, 0};  // next lag whose frame correlations are due
    peak_hold<int> probe_peak;    // found: the frame structure
    // Walking a transmission found by its probes, before its rate is known.
    bool late = false;
    bool late_reception = false;  // the reception under way began late
    int late_structure = 0;
    int late_frames = 0;     // frames walked since the window start
    float late_soft[2][16];  // the last two frames' probes, descrambled
    int err_count = 0;       // probe symbols in err_sum
    long block_symbol = 0;   // symbols since the interleaver block began
    size_t delivered = 0;    // bytes handed out in this reception
    // Entered late at a rate whose block holds no whole number of bytes:
    // the sender's bytes begin a multiple of this many bits into the
    // decoded stream (0 when known); everything is held until the end
    // pattern shows which.
    int framing_step = 0;
    // Frames of the first interleaver block and those whose probes matched:
    // a reception is taken on only when a good share of them did.
    int block_frames = 0;
    int block_matched = 0;
    bool confirmed = false;

    // Data.
    int state = search;
    int rate_index = mil_std_188_110a::no_rate;
    bool long_interleave = false;
    const mil_std_188_110a::rate_info* info = nullptr;
    double t_next = 0;  // absolute sample position of the next symbol
    double phase = 0;   // carrier derotation
    double omega = 0;   // carrier derotation a symbol
    float gain = 1;     // scales the symbols to unit power
    mil_std_188_110a_scrambler scrambler;
    mil_std_188_110a_probe probe;
    mil_std_188_110a::deinterleaver deinterleaver;
    mil_std_188_110a_fec fec;
    mil_std_188_110a_equaliser eq;
    int ka = 2, kb = 2;     // span: symbols before and after the reference
    int nff = 9;            // feed-forward samples (half-symbol spacing)
    std::vector<cf> train;  // known symbols still to come (last preamble block)
    size_t train_at = 0;
    std::vector<cf> ffv;         // the current symbol's feed-forward samples
    int in_frame = 0;            // symbols of the current frame seen
    std::vector<uint8_t> known;  // the current frame's probe values
    std::vector<cf> frame_z;     // equalised data symbols awaiting their soft bits
    // ... and the equaliser's regressor of each, to equalise them again
    // with the weights the probes after them leave.
    std::vector<std::complex<double>> frame_reg;
    std::vector<unsigned> frame_s;
    // Data symbols held back for the probes of the frames after theirs,
    // each estimate of the symbol summed with its weight.
    struct held_symbol {
        cf sum;
        float weight, noise, after;
        unsigned s;
        int age;
    };
    std::vector<held_symbol> held;
    std::vector<std::complex<double>> held_reg;
    float err_sum = 0;               // probe errors of the current frame
    float mse_prev = 1;              // probe error of the frame before
    float mse_slow = 1;              // probe error over about a second
    float level = 0;                 // input power over the current frame
    std::vector<double> tap_energy;  // slow average, for the clock
    std::vector<double> profile0;    // the reference the clock holds to
    int profile_frames = 0;
    double drift = 0;  // samples a frame the clock loop has learnt
    // 75 bit/s: the symbols of a pattern at every lag, the path profile.
    std::vector<cf> frame_u;
    std::vector<float> pdp;
    std::vector<cf> c_prev;
    float noise = 1;
    float ref_power = 0;
    int bad_frames = 0;
    int bad_limit = 0;
    std::vector<uint8_t> coded;  // deinterleaved, before repeats combine
    std::vector<uint8_t> soft;   // to the Viterbi decoder
    std::vector<uint8_t> bytes;  // decoded, not yet handed out
    // Coder input bits whose coded pairs went to the Viterbi decoder in
    // this reception, the soft decisions of the last interleaver block's
    // pairs, and whether that block decoded as noise.
    long coded_bits = 0;
    std::vector<uint8_t> block_soft;
    bool block_noise = false;
    bool block_zeros = false;  // ... or as nothing but zeros
    // The blocks' shares of coded bits missed, coded again, and how many.
    float mismatch_sum = 0;
    long blocks_measured = 0;
    // First bit of the last interleaver block that decoded as noise, while
    // only blocks of zeros have followed it (-1 otherwise): its bytes are
    // held, and dropped if the signal is lost before another block
    // completes.
    long noise_from = -1;
    size_t eom_scan = 0;
    bool ended = false;
    end_t end_kind = none;
    unsigned refused_count = 0;
    unsigned late_count = 0;
    unsigned late_taken = 0;
    unsigned dropped_count = 0;
    int dibits = 0;
    std::vector<uint8_t>* sink = nullptr;
};

}  // namespace tavrel

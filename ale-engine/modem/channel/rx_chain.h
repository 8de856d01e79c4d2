// The receive chain of a modem channel: 48 kHz audio (with the radio
// frequency of every sample) in, decimated to 8 kHz and fed in pieces of at
// most 80 samples to the call decoders, DecoderMsg reports and decoder log
// lines out. The modem's receive thread drives it with the audio channel's
// samples; modemtool drives it with a recording.
//
// Every decoder's result on a piece is reported on its own: a call that one
// decoder completes is never hidden by what another reports on the same
// piece.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "decodermsg.pb.h"
#include "modem/ale/mil_std_188_141a_decoder.h"
#include "modem/ccir493/ccir493_4_decoder.h"
#include "modem/ccir493/ccir493_4_revertive_detector.h"
#include "modem/channel/resample.h"
#include "modem/selcal/selcal_decoder.h"

namespace tavrel {

// What the chain needs from its owner for one piece.
struct rx_state {
    std::string id;  // the station's own call, carried by reports
    uint32_t logical_channel = 0;
    double radio_frequency = 0;   // of the last frequency event
    bool ale_enable = true;       // ALE / AQC-ALE decoder
    bool selcall_enable = false;  // CCIR 493-4 decoder
    bool selcal_enable = false;   // SELCAL decoder
    bool selcal32_enable = false;
    bool ccir_call_detect = true;  // off while our own transmitter is keyed
    float ale_threshold = 0.5f;    // channel-detect thresholds
    float sc_threshold = 2.0f;
    float selcal_threshold = 8.0f;
    bool scanning = false;
    bool serial_active = false;  // serial-tone reception holds detections back
};

class rx_output {
public:
    virtual ~rx_output() = default;
    virtual void report(const DecoderMsg& msg) = 0;
    // A decoder's log line as the decoder wrote it; the owner adds the
    // time and station prefix.
    virtual void decoder_log(const std::string& line) = 0;
    // A finished engine log line (prefix included, newline at the end).
    virtual void log(const std::string& line) = 0;
};

class rx_chain {
public:
    static constexpr int pull_size = 1440;  // 30 ms at 48 kHz
    static constexpr int max_input = 12000;
    static constexpr int max_decimated = max_input / rx_decimator::factor;
    static constexpr int piece = 80;  // 10 ms at 8 kHz

    rx_chain();
    rx_chain(const rx_chain&) = delete;
    rx_chain& operator=(const rx_chain&) = delete;

    // Audio comes at full scale +-1.0: a sound card's converter gives no
    // more, and a floating-point path (sound server, SDR demodulator) may
    // run a few dB over before it clips, which is still audio and passes
    // unchanged. Eight times full scale (+18 dBFS) no audio path delivers:
    // such a sample is a fault, and is clipped to this level, so that one
    // sample weighs no more than 64 full-scale samples in a decoder's
    // sums, a click the decoders ride out as they do static crashes. A
    // sample that is no finite number (NaN, +-inf) carries nothing and
    // becomes 0. Without this, one NaN or infinity, or one sample big
    // enough that its square overflows, leaves a decoder's tone sums and
    // smoothers broken for good and it decodes nothing after it.
    static constexpr float max_level = 8.0f;
    // Copies n samples to out, non-finite ones as 0, the rest clipped to
    // +-max_level. in and out may be the same.
    static void condition(const float* in, int n, float* out);

    // Decimates up to max_input samples into `out` (room for max_decimated),
    // conditioned first.
    int decimate(const float* in, const double* in_freq, int count, float* out, double* out_freq);
    // Runs the decoders over n decimated samples, piece by piece, each piece
    // conditioned first: samples may also come in here at 8 kHz.
    void decode(const float* samples, const double* freqs, int n, const rx_state& st,
                rx_output& out);

    // The decoders, run by the chain's thread only; the owner's rx_state
    // carries the parameters other threads change.
    ccir493_4_decoder selcall_decoder;
    // The answer-back to a call of this station, beside the call decoder.
    ccir493_4_revertive_detector revertive_detector;
    mil_std_188_141a_decoder ale_decoder;
    SelCalDecoder selcal_decoder;

private:
    void apply(const rx_state& st);
    void drain_logs(rx_output& out);
    void decode_piece(const float* samples, const double* freqs, int n, const rx_state& st,
                      rx_output& out);

    rx_decimator decimator;
    std::vector<float> entry;  // max_input conditioned samples
};

// "[" HH:MM:SS "]" of the local time of day: the modem's log-line prefix.
std::string time_of_day_prefix();
// A number in fixed notation with six decimals, as log lines show frequencies.
std::string fixed6(double v);

}  // namespace tavrel

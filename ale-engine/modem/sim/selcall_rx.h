// Runs the selective-call decoders (CCIR 493-4 and SELCAL/SELCAL32) over
// recorded audio the way the modem's receive chain feeds them: 8000 samples
// per second (48 kHz audio decimated 1:6 with the chain's filter), pieces of
// 80 samples, each decoder's result reported on its own as a DecoderMsg.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "decodermsg.pb.h"
#include "modem/ccir493/ondrix_signature.h"

namespace tavrel {

namespace sim {

// 1:6 decimation from 48000 to 8000 samples per second with the receive
// chain's own decimator (a 4 kHz low-pass ahead of the decimation); the
// last count mod 6 samples are dropped.
std::vector<float> decimate_to_8k(const std::vector<float>& in48k);

struct selcall_rx_options {
    double frequency = 0.0;        // radio frequency the audio was received on (Hz)
    std::string id = "modemtool";  // the modem id carried by the reports
    int logical_channel = 0;
    bool ccir = true;
    bool selcal = true;
    bool selcal32 = false;    // off, as a station has it by default
    bool detections = false;  // also report sync, dot and channel detections
    float call_detect_threshold = 10.0f;
    float selcal_threshold = 8.0f;
    ondrix::signature_params ondrix;  // the station's signature parameters
};

// The two decoders fed a stretch of audio at a time, for audio that does
// not fit in memory at once. Stretches that are multiples of 80 samples cut
// the audio into the same pieces as one run over the whole.
class selcall_receiver {
public:
    explicit selcall_receiver(const selcall_rx_options& opt);
    ~selcall_receiver();
    selcall_receiver(const selcall_receiver&) = delete;
    selcall_receiver& operator=(const selcall_receiver&) = delete;

    // Appends the reports made on these n samples (8000 samples/s) to out,
    // in order; the decoders' own log lines go to `log` when it is not null.
    void feed(const float* audio8k, size_t n, std::vector<DecoderMsg>& out,
              std::vector<std::string>* log = nullptr);

private:
    struct decoders;
    selcall_rx_options opt;
    decoders* d;
};

// Every report of the two decoders over the audio (8000 samples/s), in
// order. The decoders' own log lines go to `log` when it is not null.
std::vector<DecoderMsg> run_selcall_decoders(const std::vector<float>& audio8k,
                                             const selcall_rx_options& opt,
                                             std::vector<std::string>* log = nullptr);

}  // namespace sim

}  // namespace tavrel

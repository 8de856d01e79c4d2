// Runs the selective-call decoders (CCIR 493-4 and SELCAL/SELCAL32) over
// recorded audio the way the modem's receive chain feeds them: 8000 samples
// per second (48 kHz audio decimated 1:6 with the chain's filter), pieces of
// 80 samples, each decoder's result reported on its own as a DecoderMsg.
#pragma once

#include <string>
#include <vector>

#include "decodermsg.pb.h"
#include "ondrix_signature.h"

namespace modemtool {

// 1:6 decimation from 48000 to 8000 samples per second with a
// Kaiser-windowed rational resampler (semi-length 12, 60 dB); the last
// count mod 6 samples are dropped. liquid takes a decimator's bandwidth
// relative to the 48 kHz input: 0.5 / 6 puts the cut-off at the 4 kHz
// output Nyquist frequency. A bandwidth of 0.5 there filters nothing, and
// all noise up to 24 kHz folds into the band (7.8 dB worse in white noise).
constexpr float decimator_bandwidth = 0.5f / 6.0f;
std::vector<float> decimate_to_8k(const std::vector<float>& in48k,
                                  float bandwidth = decimator_bandwidth);

struct selcall_rx_options {
    double frequency = 0.0;        // radio frequency the audio was received on (Hz)
    std::string id = "modemtool";  // the modem id carried by the reports
    int logical_channel = 0;
    bool ccir = true;
    bool selcal = true;
    bool selcal32 = true;
    bool detections = false;  // also report sync, dot and channel detections
    float call_detect_threshold = 10.0f;
    float selcal_threshold = 8.0f;
    ondrix::signature_params ondrix;  // the station's signature parameters
};

// Every report of the two decoders over the audio (8000 samples/s), in
// order. The decoders' own log lines go to `log` when it is not null.
std::vector<DecoderMsg> run_selcall_decoders(const std::vector<float>& audio8k,
                                             const selcall_rx_options& opt,
                                             std::vector<std::string>* log = nullptr);

}  // namespace modemtool

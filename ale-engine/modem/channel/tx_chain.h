// The transmit chain of a modem channel: one transmission order
// (EncoderMsg) in, 48 kHz audio out through a tx_port. The chain runs the
// order's encoder one chunk of at most one second at a time, plays the tune,
// silence and vox preambles of ALE orders, interpolates each 8 kHz chunk to
// 48 kHz, and ends the transmission with 200 ms of silence marked end of
// message (an aborted order with the mark alone, on an empty block). The
// modem's transmit thread drives it with the real audio channel
// and radio behind the port; modemtool drives it into a WAV file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encodermsg.pb.h"
#include "modem/ale/mil_std_188_141a_encoder.h"
#include "modem/ccir493/ccir493_4_encoder.h"
#include "modem/channel/resample.h"
#include "modem/ms110a/mil_std_188_110a_encoder.h"

namespace tavrel {

// Where the chain's audio goes.
class tx_port {
public:
    virtual ~tx_port() = default;
    // Plays n samples at 48 kHz with the end-of-message flag. With `key`
    // the transmitter is keyed first when it is not; false (and nothing
    // played) when keying failed or the channel cannot play, which ends the
    // order.
    virtual bool play(const float* samples, unsigned long n, bool eom, bool key) = 0;
    // The 8 kHz form of what was played, for the transmit playback stream.
    virtual void tap(const float* samples, int n) = 0;
    // True once an abort was requested; the chain consults it between the
    // chunks of an order and clears it (take) when it has acted on it.
    virtual bool abort_requested() = 0;
    virtual void take_abort() = 0;
};

class tx_chain {
public:
    static constexpr int chunk_max = 8000;    // one second at 8 kHz
    static constexpr int eom_silence = 9600;  // 200 ms at 48 kHz
    static constexpr int word_ms = 392;       // one redundant ALE word
    static constexpr int aqc_word_ms = 784;

    tx_chain();
    tx_chain(const tx_chain&) = delete;
    tx_chain& operator=(const tx_chain&) = delete;

    // Handles one order. Refusals go to standard error; nothing is keyed
    // for a refused order.
    void handle(EncoderMsg& order, tx_port& port);

    // The smallest n >= 0 with n x unit_ms >= preamble_ms (0 for a preamble
    // <= 0); -1 when unit_ms is not positive and a preamble is asked for.
    static int repeat_count(int preamble_ms, int unit_ms);
    static int roundUp(int value, int multiple);
    // The 48 kHz audio the chain plays for 8 kHz audio that an encoder made:
    // one-second chunks through the chain's interpolator, then the
    // end-of-message silence.
    static std::vector<float> channel_audio(const std::vector<float>& samples8k);

    // The tune tone's gain (the setting TuneToneAmplitude / 100).
    void set_tune_gain(float g) { tune_encoder.set_gain(g); }
    // The encoders' queued log lines, oldest first; false when none is left.
    bool consume_log_line(std::string& line);

    // The encoders, each run by the transmit thread only.
    ccir493_4_encoder selcall_encoder;              // CCIR 493-4 FSK calls
    ccir493_4_encoder test_revertive_encoder;       // 800 Hz
    ccir493_4_encoder tune_encoder;                 // 750 Hz tune and vox tone
    ccir493_4_encoder selective_revertive_encoder;  // 650 Hz
    ccir493_4_encoder cw_encoder;                   // 1625 Hz
    mil_std_188_141a_encoder ale_encoder;

private:
    // Builds the order's transmission in its encoder and returns the
    // function that hands its audio out, or nothing when the order is
    // refused (reason already on standard error).
    std::function<int(float*)> build(EncoderMsg& order);
    std::function<int(float*)> build_ccir(EncoderMsg& order);
    std::function<int(float*)> build_ale(EncoderMsg& order);
    std::function<int(float*)> build_aqc(EncoderMsg& order);
    // A tune chunk of the order's tune_preamble (at most one second), used up as played.
    int tune_chunk(EncoderMsg& order, float* out);

    // Runs the output loop over `next`, which writes the next chunk of at
    // most chunk_max samples and returns its length (0 when done).
    void output_loop(tx_port& port, const std::function<int(float*)>& next);
    void play_audio(const EncoderMsg& order, tx_port& port);
    // Digital voice: the order's coded voice bytes through the serial-tone
    // transmitter at its voice rate, played at 48 kHz as they come out.
    void play_voice(const EncoderMsg& order, tx_port& port);

    std::vector<float> chunk;
    std::vector<float> out;
    tx_interpolator interp;
    // Made afresh for the first voice order and after a keying failure, so
    // that a transmission cut off by the failure is not continued.
    std::unique_ptr<mil_std_188_110a_encoder> ms110a_encoder;
};

}  // namespace tavrel

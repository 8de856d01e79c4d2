#include "encode_ccir_common.h"

#include <cmath>
#include <iostream>

#include "modem_resample.h"
#include "modem_tx.h"
#include "wav.h"

namespace modemtool {

bool drain_encoder(ccir493_4_encoder& enc, std::vector<float>& out) {
    std::vector<float> block(8000);
    for (;;) {
        int n = enc.work(block.data(), static_cast<unsigned>(block.size()));
        if (n < 0) return false;
        if (n == 0) return true;
        out.insert(out.end(), block.begin(), block.begin() + n);
    }
}

std::vector<float> interpolate_to_48k(const std::vector<float>& in) {
    // The transmit chain's own interpolator, then its filter delay flushed.
    constexpr int delay = 12;
    tavrel::tx_interpolator interp;
    std::vector<float> padded(in);
    padded.resize(in.size() + delay, 0.0f);
    std::vector<float> out(padded.size() * tavrel::tx_interpolator::factor);
    interp.execute(padded.data(), static_cast<int>(padded.size()), out.data());
    return out;
}

bool rate_ok(long rate) {
    if (rate == 8000 || rate == 48000) return true;
    std::cerr << "modemtool: --rate must be 8000 (the encoder's own rate) or 48000\n";
    return false;
}

int write_encoded(const std::string& path, const std::vector<float>& samples8k, long rate) {
    // At the audio channel's rate the file holds what the modem's transmit
    // chain would play.
    bool ok = rate == 48000 ? write_wav(path, tavrel::tx_chain::channel_audio(samples8k), 48000)
                            : write_wav(path, samples8k, 8000);
    if (!ok) {
        std::cerr << "modemtool: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}

}  // namespace modemtool

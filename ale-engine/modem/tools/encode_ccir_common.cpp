#include "encode_ccir_common.h"

#include <cmath>
#include <iostream>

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
    const unsigned interp = 6, m = 12;
    rresamp_rrrf q = rresamp_rrrf_create_kaiser(interp, 1, m, 0.45f, 60.0f);
    // The resampler keeps the signal's energy (gain 1/sqrt(6)); we want its
    // amplitude.
    float scale;
    rresamp_rrrf_get_scale(q, &scale);
    rresamp_rrrf_set_scale(q, scale * std::sqrt(float(interp)));
    std::vector<float> out;
    out.reserve((in.size() + m) * interp);
    float y[interp];
    auto push = [&](float x) {
        rresamp_rrrf_execute(q, &x, y);
        out.insert(out.end(), y, y + interp);
    };
    for (float x : in) push(x);
    for (unsigned i = 0; i < m; ++i) push(0.0f);  // flush the filter's delay
    rresamp_rrrf_destroy(q);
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

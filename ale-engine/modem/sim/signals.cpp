#include "signals.h"

#include "modem/channel/resample.h"

namespace tavrel {

namespace sim {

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
    tx_interpolator interp;
    std::vector<float> padded(in);
    padded.resize(in.size() + delay, 0.0f);
    std::vector<float> out(padded.size() * tx_interpolator::factor);
    interp.execute(padded.data(), static_cast<int>(padded.size()), out.data());
    return out;
}

}  // namespace sim

}  // namespace tavrel

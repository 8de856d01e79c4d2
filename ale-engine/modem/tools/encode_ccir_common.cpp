#include "encode_ccir_common.h"

#include <cmath>
#include <iostream>

#include "modem/channel/tx_chain.h"
#include "modem/sim/wav.h"

namespace tavrel {

namespace modemtool {

bool rate_ok(long rate) {
    if (rate == 8000 || rate == 48000) return true;
    std::cerr << "modemtool: --rate must be 8000 (the encoder's own rate) or 48000\n";
    return false;
}

int write_encoded(const std::string& path, const std::vector<float>& samples8k, long rate) {
    // At the audio channel's rate the file holds what the modem's transmit
    // chain would play.
    bool ok = rate == 48000
                  ? sim::write_wav(path, tavrel::tx_chain::channel_audio(samples8k), 48000)
                  : sim::write_wav(path, samples8k, 8000);
    if (!ok) {
        std::cerr << "modemtool: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}

}  // namespace modemtool

}  // namespace tavrel

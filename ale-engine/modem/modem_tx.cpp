#include "modem_tx.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace tavrel {

tx_chain::tx_chain() : chunk(chunk_max), out(chunk_max * tx_interpolator::factor) {}

int tx_chain::roundUp(int value, int multiple) {
    if (multiple == 0) return value;
    int r = value % multiple;
    return r == 0 ? value : value + multiple - r;
}

int tx_chain::repeat_count(int preamble_ms, int unit_ms) {
    if (preamble_ms <= 0) return 0;
    if (unit_ms <= 0) return -1;
    return (preamble_ms + unit_ms - 1) / unit_ms;
}

void tx_chain::output_loop(tx_port& port, const std::function<int(float*)>& next) {
    int n;
    do {
        n = std::clamp(next(chunk.data()), 0, chunk_max);
        if (n > 0) {
            interp.execute(chunk.data(), n, out.data());
            // A chunk that could not be keyed is dropped; the next one tries again.
            if (port.play(out.data(), static_cast<unsigned long>(n) * tx_interpolator::factor,
                          false))
                port.tap(chunk.data(), n);
        } else {
            std::fill(out.begin(), out.begin() + eom_silence, 0.0f);
            port.play(out.data(), eom_silence, true);
        }
    } while (n > 0 && !port.abort_requested());
    // An abort ends the order at a chunk boundary, without the silence.
    if (port.abort_requested()) port.take_abort();
}

void tx_chain::play_audio(const EncoderMsg& order, tx_port& port) {
    const std::string& data = order.data();
    const size_t total = data.size() / sizeof(float);
    if (total == 0) {
        port.play(out.data(), 0, order.eom());
        return;
    }
    // Blocks longer than the working buffer are played in pieces; only the
    // last carries the order's end-of-message flag.
    for (size_t done = 0; done < total;) {
        const int n = static_cast<int>(std::min<size_t>(total - done, chunk_max));
        std::memcpy(chunk.data(), data.data() + done * sizeof(float), n * sizeof(float));
        done += n;
        interp.execute(chunk.data(), n, out.data());
        if (!port.play(out.data(), static_cast<unsigned long>(n) * tx_interpolator::factor,
                       order.eom() && done == total))
            return;  // keying failed: the order is dropped
        port.tap(chunk.data(), n);
    }
}

bool tx_chain::consume_log_line(std::string&) { return false; }

void tx_chain::handle(EncoderMsg& order, tx_port& port) {
    switch (order.type()) {
    case ENC_AUDIO:
        play_audio(order, port);
        return;
    case ENC_AUDIO_DV:
        std::cerr << "serial-tone modem not available: digital voice order dropped" << std::endl;
        return;
    default:
        std::cerr << "ERROR: unknown type received!" << std::endl;
        return;
    }
}

}  // namespace tavrel

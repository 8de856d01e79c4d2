// The modem side of one logical channel's audio: the modem pushes transmit
// samples (float, 48000 per second) with an end-of-message flag and pulls
// received samples, each paired with the radio frequency it arrived on. A
// back end (a sound device, an SDR driver) plays and delivers them.
#pragma once

#include <cstdint>

namespace tavrel {

class dataif {
public:
    virtual ~dataif() = default;

    // Takes up to `count` received samples (count holds the number wanted on
    // entry, -1 on return once the channel stopped). `muted` tells that the
    // receive path was silenced by a transmission.
    virtual void pull(float* samples, double* freqs, int& count, bool& muted) = 0;
    // Queues transmit samples; `eom` marks the last block of a transmission.
    virtual void push(float* samples, unsigned long count, bool eom) = 0;
    // The back end's reader takes one transmit sample; false when none waits.
    virtual bool buf_pop_front(float& sample, bool& eom) = 0;
    // A receive producer queues samples received on `freq` hertz.
    virtual void buf_push_back(float* samples, double freq, unsigned long count) = 0;
    // The back end's reader tells that the transmission has been played out.
    virtual void send_tx_complete() = 0;
    virtual void close_device() = 0;
    virtual int open_device() = 0;  // 0 success, -1 failure
    virtual void stop() = 0;
    virtual int load_config() = 0;  // 0 success, -1 failure
    // False while the back end cannot play what is pushed (its device is
    // closed): a push then only ends the transmission.
    virtual bool can_play() { return true; }
    // The modem was asked to transmit while can_play() is false: nothing is
    // keyed, and the back end tells the transmission's owners that its device
    // failed it, so the order is not taken for sent.
    virtual void play_refused() {}
    // How many audio errors the back end has reported so far. The modem
    // compares it with the count its transmission began with: a device lost
    // in the middle of one is reported once, by whoever found it first.
    virtual uint64_t errors_reported() const { return 0; }
    // True while pushed transmit samples wait to be played.
    virtual bool tx_queued() { return false; }
    // Ends a pull() that waits for samples (or the next pull, when none
    // waits) with count -1. The modem calls it as it stops, so its receive
    // thread leaves even while the channel delivers nothing.
    virtual void cancel_pull() {}
};

}  // namespace tavrel

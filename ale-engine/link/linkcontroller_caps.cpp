// This station's ALE capabilities, as it reports them when a partner asks:
// computed afresh for each answer from the network it calls on and the link
// and listen-before-transmit time-outs, so they follow every change.
#include "link/linkcontroller.h"

namespace tavrel {

namespace {

// Over-the-air widths of the fields that depend on the configuration: a
// value never spills into the next field.
int32_t fit(int64_t value, int bits) {
    const int64_t top = (int64_t(1) << bits) - 1;
    return static_cast<int32_t>(value < 0 ? 0 : value > top ? top : value);
}

}  // namespace

Caps own_caps(const Network* call_network, int64_t link_timeout_ms, int64_t lbt_timeout_ms) {
    Caps c;
    if (call_network) {
        // A network that is not scanned has dwell 0: it scans no channel per
        // second, and nothing is divided by it.
        const int32_t dwell = call_network->dwell;
        c.set_scan_rate(fit(dwell > 0 ? 1000 / dwell : 0, 5));
        c.set_chans_scanned(fit(static_cast<int64_t>(call_network->channel_names.size()), 8));
    }
    c.set_max_tune_time(30);
    c.set_turnaround_time(4);
    // The whole part of log2 of the time-out in seconds: the largest k with
    // 2^k s within it. Under 2 s (a logarithm below 1, negative, or with no
    // finite value at 0) it reports 0.
    int k = 0;
    while (k < 40 && (int64_t(1000) << (k + 1)) <= link_timeout_ms) ++k;
    c.set_activity_timeout(fit(k, 4));
    c.set_listen_time(fit(lbt_timeout_ms > 0 ? lbt_timeout_ms / 1000 : 0, 3));
    c.set_polling(0);
    c.set_lp_levels(0);
    c.set_lp_time(0);
    c.set_ale_protos(122);
    c.set_alqa(0);
    c.set_orderwire(0xF0);  // frequency, channel, modem and crypto negotiation
    c.set_sched(0x2200);    // meet-me, respond and wait
    return c;
}

Caps linkcontroller::own_capabilities() {
    const std::string name = get_call_network().name;
    std::lock_guard<std::mutex> lk(network_list_mutex);
    const Network* held = find_network(networks, name);
    return own_caps(held, link_timeout_ms, lbt_timeout_ms);
}

}  // namespace tavrel

// Channel choice for calls, soundings and traffic; the records of the current
// call; the sounding network; the own address a transaction is sent from.
#include <cmath>

#include "bus/log.h"
#include "link/linkcontroller.h"

namespace tavrel {

namespace {

// Pops entries off the front until one passes `usable`; a default network and
// a channel of frequency -1 when none does.
template <class Usable>
linkcontroller::channel_pair take_first(std::deque<linkcontroller::channel_pair>& list,
                                        Usable&& usable) {
    // Entries that fail the test are dropped for good, not put back. With a receive-only, a
    // traffic and an ordinary channel queued, selectnextsoundchan returns the third and leaves the
    // list empty. The caller must hold the list's mutex.
    while (!list.empty()) {
        linkcontroller::channel_pair p = std::move(list.front());
        list.pop_front();
        if (usable(std::get<1>(p))) return p;
    }
    return linkcontroller::channel_pair{Network(), Channel()};
}

}  // namespace

// Draws from the same list as selectnextsoundchan but also accepts traffic channels, so each of
// the two uses up entries the other could have had.
linkcontroller::channel_pair linkcontroller::selectnextbestchan() {
    std::lock_guard<std::mutex> lk(channel_list_mutex);
    return take_first(sound_channels, [](const Channel& c) { return c.tx && c.band_tx; });
}

linkcontroller::channel_pair linkcontroller::selectnextsoundchan() {
    std::lock_guard<std::mutex> lk(channel_list_mutex);
    return take_first(sound_channels,
                      [](const Channel& c) { return c.tx && c.band_tx && !c.traffic; });
}

linkcontroller::channel_pair linkcontroller::selectnextbesttrafficchan() {
    std::lock_guard<std::mutex> lk(channel_list_mutex);
    return take_first(traffic_channels, [](const Channel& c) { return c.tx && c.band_tx; });
}

// Takes the oldest entry without checking whether it may transmit; a frequency of -1 means the
// list was empty.
linkcontroller::channel_pair linkcontroller::pop_busy_channel() {
    std::lock_guard<std::mutex> lk(channel_list_mutex);
    return take_first(busy_channels, [](const Channel&) { return true; });
}

// Tells only that entries remain, not that one is usable: the next selection can still return
// frequency -1.
bool linkcontroller::checknextsoundchan() {
    std::lock_guard<std::mutex> lk(channel_list_mutex);
    return !sound_channels.empty();
}

bool linkcontroller::checknextbusysoundchan() {
    std::lock_guard<std::mutex> lk(channel_list_mutex);
    return !busy_channels.empty();
}

namespace {

// `asked` when `network` lists it or holds no channel of its frequency, else
// the network's first channel of that frequency.
Channel networks_own(const Channel& asked, const Network& network) {
    // The name is tried before the frequency. If the network does not list the asked name but has
    // another channel on 7100000, that channel is returned; the frequencies must match exactly.
    for (const std::string& name : network.channel_names)
        if (name == asked.name) return asked;
    for (const Channel& c : network.channels)
        if (c.frequency == asked.frequency) return c;
    return asked;
}

}  // namespace

// Keeps the channel as asked beside the resolved one, so that a later change of network can
// resolve it again.
void linkcontroller::set_call_channel(const Channel& c) {
    std::lock_guard<std::mutex> lk(call_channel_mutex);
    call_channel_asked = c;
    call_channel = networks_own(c, call_network);
}

void linkcontroller::set_call_network(const Network& n) {
    std::lock_guard<std::mutex> lk(call_channel_mutex);
    call_network = n;
    // Starts from the channel asked for, not from the previous network's replacement. Channel and
    // network can therefore be set in either order with the same result.
    call_channel = networks_own(call_channel_asked, call_network);
}

// Stored as given, without the matching against the network that the call channel gets.
void linkcontroller::set_traffic_channel(const Channel& c) {
    std::lock_guard<std::mutex> lk(call_channel_mutex);
    traffic_channel = c;
}

void linkcontroller::set_traffic_network(const Network& n) {
    std::lock_guard<std::mutex> lk(call_channel_mutex);
    traffic_network = n;
}

Channel linkcontroller::get_call_channel() {
    std::lock_guard<std::mutex> lk(call_channel_mutex);
    return call_channel;
}

Network linkcontroller::get_call_network() {
    std::lock_guard<std::mutex> lk(call_channel_mutex);
    return call_network;
}

// Returns the first primary address of the network, or an empty string after telling the user;
// callers must test for it. The list's lock is released before the messages are sent.
std::string linkcontroller::get_transaction_address(const Network& network) {
    {
        std::lock_guard<std::mutex> lk(address_list_mutex);
        for (const AleAddress& a : ale_addresses)
            if (a.network == network.name && a.primary) return a.address;
    }
    const std::string text = " Error: no primary self address on\n" + network.name + "!\n" +
                             " Check Settings->ALE Self Addresses.";
    send_log_msg(text);
    send_user_event_msg(text);
    send_left_link_msg();
    return std::string();
}

void linkcontroller::set_sounding_network(const std::string& name) {
    std::lock_guard<std::mutex> lk(network_list_mutex);
    sounding_network_name = name;
}

void linkcontroller::clear_sounding_network() { set_sounding_network(std::string()); }

std::string linkcontroller::get_sounding_network() {
    std::lock_guard<std::mutex> lk(network_list_mutex);
    return sounding_network_name;
}

// Looks the network up by name each time, since a reloaded list would leave a kept pointer
// dangling. The lock stays held while the pointer is in use.
int linkcontroller::ale_sounding_network_sounding_timer_restart() {
    std::lock_guard<std::mutex> lk(network_list_mutex);
    Network* n = nullptr;
    if (!sounding_network_name.empty())
        for (Network& candidate : networks)
            if (candidate.name == sounding_network_name) {
                n = &candidate;
                break;
            }
    if (!n) {
        // Never set, or the network is gone from the reloaded list.
        TAVREL_LOG(ERROR, "ALE sounding network was not set, cannot restart timer.");
        return -1;
    }
    // A result of 0 means the network was found; its timer starts only if interval, dwell and type
    // qualify.
    if (n->sound > 0 && n->dwell > 0 && n->type > 4) n->sounding_timer.start(n->sound);
    return 0;
}

void linkcontroller::anycall_wait_for_response_time(bool with_lqa, int& out) {
    // With 20 words the result is 20 * 17 * 392 / 3 = 44426.67, rounded to 44427; with 23 it is
    // 51091. The floating-point constants keep the division from truncating before the rounding.
    const int words = with_lqa ? 23 : 20;
    out = static_cast<int>(std::lround(words * 17 * 392.0 / 3.0));
}

}  // namespace tavrel

// The engine's working copy of the station's configuration: channels, scan
// networks, ALE nets and the station's own ALE addresses, and how the link
// controller and the radio controller build them from the database's rows.
//
// The records have no locks: each user keeps its lists under its own mutex.
// Only the sounding timer inside a Network is safe to share between threads.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "timer.h"

// Message classes of the schemas.
class DbChannel;
class DbNet;
class DbAleNet;
class DbAddress;

namespace tavrel {

// Shown for a channel that no network lists (radio controller).
inline const char* const no_network = "NONE";
// Stands for an empty slot of an ALE net's member list.
inline const char* const empty_member = "@@@";
// Link-quality code meaning "nothing measured or reported".
constexpr int32_t lqa_none = 31;

struct Channel {
    std::string name;
    std::string mode;
    double frequency = -1.0;  // Hz; -1 = none
    std::string net;
    int32_t scan = 0;
    int32_t dwell = 200;  // ms; 0 = passed over by the scan
    int32_t type = 0;     // call type of the channel's network
    bool sound = false;
    int32_t preamble = 0;  // ms
    int32_t tries_left = 0;
    int32_t lqa_ber = lqa_none;
    int32_t lqa_sinad = lqa_none;
    bool voice = false;
    bool tx = false;
    bool net_tx = true;
    bool band_rx = true;
    bool band_tx = true;
    bool traffic = false;
};

struct Network {
    std::string name;
    bool scan = false;
    int32_t dwell = 200;  // ms
    int32_t type = 0;
    int32_t sound =
        0;  // link controller: ms between soundings; radio controller: the row's minutes
    int32_t preamble = 0;  // ms
    bool voice = false;
    bool tx = true;
    std::string report_sys;
    std::vector<std::string> channel_names;
    std::deque<Channel> channels;  // radio controller: copies of its channels
    timer sounding_timer;          // stopped
    int32_t filter_short_addrs = 0;

    Network() = default;
    // A copy carries the source's sounding deadline, so both expire together.
    Network(const Network& other);
    Network& operator=(const Network& other);
};

struct AleNet {
    std::string name;
    std::string address;
    std::string network;
    int32_t link = 0;
    int32_t response = 0;
    std::vector<std::string> members;  // slot order; an empty slot holds "@@@"
};

struct AleAddress {
    std::string address;
    std::string network;
    bool primary = false;
};

// ---- From the database's rows ------------------------------------------------

// Splits at every ",", keeping empty pieces ("a,,b" gives three, "" one).
std::vector<std::string> split_commas(const std::string& text);

// Link controller: the row's values, `scan` unchanged; the rest at defaults.
Channel link_channel(const DbChannel& row);
// Radio controller: as the link controller, but `scan` is 0 or 1 and `dwell`
// 0 (a channel only gets a dwell from a network).
Channel radio_channel(const DbChannel& row);
// Radio controller, before it loads the networks: forget every network
// attribute a held channel took from the previous load.
void reset_network_attributes(Channel& channel);

// Link controller: `scan` when the row's scan is 1 or more, `dwell` only
// while scanned, `sound` in ms, `preamble` in ms, and the names of the
// listed channels that it holds. Pieces that name no held channel, empty
// pieces included, are skipped. Sums that do not fit saturate.
Network link_network(const DbNet& row, const std::deque<Channel>& held);
// Radio controller: `dwell` when 1 or more, `sound` as the row's minutes,
// `preamble` in ms; each listed channel is copied into the network as it is
// and then takes the network's attributes in `held`.
Network radio_network(const DbNet& row, std::deque<Channel>& held);
// Whether the link controller keeps a sounding timer running for a network:
// sounding on, an ALE or AQC-ALE network (type 5 or more), and scanned.
bool sounds(const Network& network);

AleNet ale_net(const DbAleNet& row);
AleAddress ale_address(const DbAddress& row);

// The record of a channel queued for a call: name and frequency, `tx` from
// the held channel of that frequency (nullptr: none held), the call retry
// count as its tries; when chosen by link quality, the ranked BER and SINAD
// codes and the held channel's band flags, else 31 and 31.
struct ranked_quality {
    int32_t ber = lqa_none;
    int32_t sinad = lqa_none;
};
Channel call_channel(const std::string& name, double frequency, const Channel* held,
                     int32_t retry_count, const ranked_quality* ranked);

// The first network of that name, or nullptr.
template <class Networks>
const Network* find_network(const Networks& networks, const std::string& name) {
    for (const Network& n : networks)
        if (n.name == name) return &n;
    return nullptr;
}

}  // namespace tavrel

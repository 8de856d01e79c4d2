/*
 * Turns rows from the database messages into plain in-memory records, filling in defaults and
 * clamping intervals on the way. Channels have to be built first, because both network builders
 * match the comma-separated names in a row against the channels already held. The link variant
 * only reads that list, while the radio variant also writes network attributes back into it, so
 * the order in which networks are loaded affects the result. The functions keep no state and take
 * no lock.
 */
#include "records.h"

#include <limits>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"

namespace tavrel {

namespace {

// Minutes or seconds from a row into milliseconds. A row is outside input:
// an absurd interval must not wrap into a negative or tiny time-out.
int32_t scaled(int32_t value, int64_t factor) {
    // The product is formed in 64 bits, so it cannot overflow before the clamp: 35791 minutes
    // times 60000 gives 2147460000 and fits, while 35792 gives 2147520000 and becomes 2147483647.
    int64_t v = static_cast<int64_t>(value) * factor;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

Network::Network(const Network& other) : Network() { *this = other; }

// Copies field by field, and the copy constructor relies on it too, so a field added to the struct
// must also be added here or copies will silently lack it.
Network& Network::operator=(const Network& other) {
    if (this == &other) return *this;
    name = other.name;
    scan = other.scan;
    dwell = other.dwell;
    type = other.type;
    sound = other.sound;
    preamble = other.preamble;
    voice = other.voice;
    tx = other.tx;
    report_sys = other.report_sys;
    channel_names = other.channel_names;
    channels = other.channels;
    sounding_timer = other.sounding_timer;
    filter_short_addrs = other.filter_short_addrs;
    return *this;
}

std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        // After the last comma, `comma` is npos and the count is huge, which substr cuts to the
        // rest of the text. For "a," the second pass starts at the text's length, which substr
        // allows, and yields an empty piece.
        out.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

Channel link_channel(const DbChannel& row) {
    Channel c;
    c.name = row.name();
    c.mode = row.mode();
    c.frequency = row.frequency();
    c.scan = row.scan();
    c.tx = row.tx();
    c.band_rx = row.bandrxenable();
    c.band_tx = row.bandtxenable();
    c.traffic = row.traffic();
    return c;
}

Channel radio_channel(const DbChannel& row) {
    Channel c = link_channel(row);
    c.scan = row.scan() > 0 ? 1 : 0;
    c.dwell = 0;
    return c;
}

void reset_network_attributes(Channel& channel) {
    channel.net = no_network;
    channel.sound = false;
    channel.voice = false;
    channel.net_tx = true;
    channel.dwell = 0;
}

Network link_network(const DbNet& row, const std::deque<Channel>& held) {
    Network n;
    n.name = row.name();
    n.scan = row.scan() >= 1;
    n.dwell = n.scan ? row.dwell() : 0;
    n.type = row.type();
    n.report_sys = row.report_sys();
    n.sound = scaled(row.sound(), 60000);
    n.preamble = scaled(row.preamble(), 1000);
    n.tx = row.tx();
    n.filter_short_addrs = row.filter_short_addrs() ? 1 : 0;
    for (const std::string& piece : split_commas(row.channels())) {
        if (piece.empty()) continue;
        for (const Channel& c : held)
            if (c.name == piece) n.channel_names.push_back(piece);
    }
    return n;
}

Network radio_network(const DbNet& row, std::deque<Channel>& held) {
    Network n;
    n.name = row.name();
    n.dwell = row.dwell() >= 1 ? row.dwell() : 0;
    n.type = row.type();
    n.sound = row.sound();
    n.preamble = scaled(row.preamble(), 1000);
    n.tx = row.tx();
    for (const std::string& piece : split_commas(row.channels())) {
        if (piece.empty()) continue;
        for (Channel& c : held) {
            if (c.name != piece) continue;
            n.channel_names.push_back(piece);
            // The copy is taken before the writes below, so it carries what earlier networks left
            // in the held channel, not this network's attributes.
            n.channels.push_back(c);
            c.net = n.name;
            // A channel listed by several networks takes the last one's attributes, but a network
            // without a dwell leaves the earlier dwell standing: 500 then 0 stays 500.
            if (n.dwell != 0) c.dwell = n.dwell;
            c.type = n.type;
            c.sound = n.sound != 0;
            c.preamble = n.preamble;
            c.voice = n.voice;
            c.net_tx = n.tx;
        }
    }
    return n;
}

bool sounds(const Network& network) {
    return network.sound >= 1 && network.type >= 5 && network.dwell >= 1;
}

AleNet ale_net(const DbAleNet& row) {
    AleNet a;
    a.name = row.name();
    a.address = row.address();
    a.network = row.network();
    a.link = row.link();
    a.response = row.response();
    for (std::string& piece : split_commas(row.members()))
        a.members.push_back(piece.empty() ? std::string(empty_member) : std::move(piece));
    return a;
}

AleAddress ale_address(const DbAddress& row) {
    return AleAddress{row.address(), row.network(), row.primary()};
}

Channel call_channel(const std::string& name, double frequency, const Channel* held,
                     int32_t retry_count, const ranked_quality* ranked) {
    Channel c;
    c.name = name;
    c.frequency = frequency;
    // Without a held channel, `tx` stays false and both band flags stay true, the record's
    // defaults.
    if (held) {
        c.tx = held->tx;
        if (ranked) {
            c.band_rx = held->band_rx;
            c.band_tx = held->band_tx;
        }
    }
    c.tries_left = retry_count;
    if (ranked) {
        c.lqa_ber = ranked->ber;
        c.lqa_sinad = ranked->sinad;
    }
    return c;
}

}  // namespace tavrel

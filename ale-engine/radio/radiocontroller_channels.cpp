// Channels and networks: the controller's copies of the station's channels
// (ascending frequency) and scan networks (database order), the current
// channel, and tuning by channel or by free frequency.
#include <algorithm>
#include <cstdint>
#include <sstream>

#include "bus/log.h"
#include "channeldbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "radiocontroller.h"

namespace tavrel {

namespace {

// A network row as the radio controller keeps it: every listed channel is
// copied into the network before it takes the network's attributes. The
// voice flag comes from the row.
Network network_from_row(const DbNet& row, std::deque<Channel>& held) {
    Network n;
    n.name = row.name();
    n.dwell = row.dwell() >= 1 ? row.dwell() : 0;
    n.type = row.type();
    n.sound = row.sound();
    n.preamble = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(row.preamble()) * 1000, INT32_MIN, INT32_MAX));
    n.voice = row.voice();
    n.tx = row.tx();
    n.report_sys = row.report_sys();
    n.filter_short_addrs = row.filter_short_addrs() ? 1 : 0;
    for (const std::string& piece : split_commas(row.channels())) {
        for (Channel& c : held) {
            if (c.name != piece) continue;
            n.channel_names.push_back(piece);
            n.channels.push_back(c);
            c.net = n.name;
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

}  // namespace

void RadioController::sync_frequency_cache_locked() {
    if (!frequencyReported.exchange(false)) return;
    const double hz = reportedFrequency.load();
    if (hz == rxFrequency) return;
    // The dial moved: the transmit frequency is no longer known either.
    rxFrequency = hz;
    txFrequency = std::numeric_limits<double>::quiet_NaN();
}

void RadioController::forget_frequency_cache_locked() {
    frequencyReported.store(false);
    rxFrequency = std::numeric_limits<double>::quiet_NaN();
    txFrequency = std::numeric_limits<double>::quiet_NaN();
}

bool RadioController::clear_to_tune_locked(const char* why) {
    if (!pttOn.load() && !pttUncertain.load()) return true;
    return release_all_locked(why) == 0;
}

size_t RadioController::channel_at_frequency_locked(double hz, bool prefer_network) const {
    auto on = [&](size_t i, bool networked) {
        return channels[i].frequency == hz && (!networked || channels[i].net != no_network);
    };
    for (const bool networked : {prefer_network, false}) {
        if (currentChannel < channels.size() && on(currentChannel, networked))
            return currentChannel;
        for (size_t i = 0; i < channels.size(); ++i)
            if (on(i, networked)) return i;
    }
    return channels.size();
}

int RadioController::tune_current_locked(bool announce) {
    const Channel& c = channels[currentChannel];
    sync_frequency_cache_locked();
    // Selecting the channel a transmission is on keeps it going: nothing is
    // sent to a keyed radio.
    if (pttOn.load() && rxFrequency == c.frequency && c.mode == currentMode) {
        if (announce) channel_event(c.name, c.net, c.mode, c.frequency, c.voice);
        return 0;
    }
    if (!clear_to_tune_locked("channel change")) return -1;
    // Sent whatever we believe the radio is on: the operator may have turned
    // the dial, and a radio without auto-information never says so.
    if (driver->setRxFrequency(c.frequency, 0) < 0) {
        forget_frequency_cache_locked();
        return -1;
    }
    rxFrequency = c.frequency;
    if (driver->setMode(c.mode, 0) < 0) return -1;
    currentMode = c.mode;
    if (announce) channel_event(c.name, c.net, c.mode, c.frequency, c.voice);
    return 0;
}

bool RadioController::read_networks(NetworkDbCtrlMsg& msg) {
    msg.set_type(GET_NETWORKS);
    networkdb_ctrl(msg);
    if (msg.type() == OK) return true;
    TAVREL_LOG(DEBUG, ": unexpected response: " + std::to_string(msg.type()));
    return false;
}

void RadioController::apply_networks_locked(const NetworkDbCtrlMsg& msg) {
    // A station without channels yet (a fresh one) is no fault: its
    // networks are loaded without them.
    if (channels.empty()) TAVREL_LOG(DEBUG, "can't load networks without any channels!");
    networks.clear();
    for (Channel& c : channels) reset_network_attributes(c);
    for (const DbNet& row : msg.networks()) networks.push_back(network_from_row(row, channels));
}

int RadioController::reload_channels() {
    // The channel that was current stays current by its name, whatever was
    // added, edited or taken out around it. Only when it is gone (or was
    // renamed) is it looked for by its frequency, and then the networks
    // must already be on the new list: they are read and carried in before
    // the search, or a channel in no network listed first at that frequency
    // would take the network channel's place.
    std::string kept_name;
    double kept = -1;
    std::string current_name;
    double current_hz = -1;
    {
        std::lock_guard<std::mutex> nl(networkMutex);
        NetworkDbCtrlMsg nets;
        const bool have_networks = read_networks(nets);
        std::lock_guard<std::mutex> cl(channelMutex);
        if (!channels.empty()) {
            const Channel& c = channels[std::min(currentChannel, channels.size() - 1)];
            kept = c.frequency;
            kept_name = c.name;
            channels.clear();
            currentChannel = 0;
        }
        ChannelDbCtrlMsg msg;
        msg.set_type(GET_CHANNELS);
        channeldb_ctrl(msg);
        if (msg.type() != OK) {
            TAVREL_LOG(DEBUG,
                       "channeldb_stub_qt: unexpected response: " + std::to_string(msg.type()));
            return -1;
        }
        for (const DbChannel& row : msg.channels()) channels.push_back(radio_channel(row));
        // Stable: channels of one frequency keep the station's order, so the
        // same list always gives the same choices.
        std::stable_sort(channels.begin(), channels.end(), [](const Channel& a, const Channel& b) {
            return a.frequency < b.frequency;
        });
        if (have_networks) apply_networks_locked(nets);
        size_t found = channels.size();
        for (size_t i = 0; i < channels.size() && !kept_name.empty(); ++i)
            if (channels[i].name == kept_name) {
                found = i;
                break;
            }
        if (found == channels.size() && kept > 0) {
            currentChannel = channels.size();  // no current channel to prefer
            found = channel_at_frequency_locked(kept, true);
        }
        currentChannel = found < channels.size() ? found : 0;
        if (found < channels.size()) {
            current_name = channels[found].name;
            current_hz = channels[found].frequency;
        }
    }
    if (!has_driver()) return 0;
    if (kept <= 0) {
        setChanUp();
        return 0;
    }
    // Neither the channel nor its frequency is left: the radio stays on the
    // frequency, as a free one.
    const int r =
        current_name.empty() ? setChanByFreq(kept) : select_channel(current_name, current_hz);
    if (r < 0) {
        TAVREL_LOG(ERROR, "Failed to restore previous channel setting");
        setChanUp();
    }
    return 0;
}

int RadioController::reload_networks() {
    std::lock_guard<std::mutex> nl(networkMutex);
    NetworkDbCtrlMsg msg;
    if (!read_networks(msg)) return -1;
    // The channel records are edited here: readers of the list on other
    // threads hold channelMutex, taken after networkMutex.
    std::lock_guard<std::mutex> cl(channelMutex);
    apply_networks_locked(msg);
    if (currentChannel >= channels.size()) currentChannel = 0;
    if (!channels.empty()) {
        const Channel& c = channels[currentChannel];
        channel_event(c.name, c.net, c.mode, c.frequency, c.voice);
    }
    return 0;
}

int RadioController::restoreLastChannel() {
    std::string last;
    {
        std::lock_guard<std::mutex> lk(settingsMutex);
        last = lastUserChannel;
    }
    if (last.empty()) {
        TAVREL_LOG(DEBUG, "Last user channel not set");
        return 0;
    }
    std::lock_guard<std::mutex> cl(channelMutex);
    if (channels.empty()) {
        TAVREL_LOG(DEBUG, "last user channel not found: " + last + "; no channels");
        return 0;
    }
    size_t found = channels.size();
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].name == last) {
            found = i;
            break;
        }
    }
    if (found == channels.size()) {
        // The channel is gone, or none was ever chosen (a station set up by
        // a code plug): the channel a front end shows, the current one,
        // becomes the radio's, tuned and announced like a restored one, so
        // the modem hears on it with its frequency.
        if (currentChannel >= channels.size()) currentChannel = 0;
        found = currentChannel;
        TAVREL_LOG(INFO, "last user channel not found: " + last + "; " + channels[found].name +
                             " is current");
    }
    currentChannel = found;
    const Channel c = channels[found];
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    if (!clear_to_tune_locked("channel change") || driver->setRxFrequency(c.frequency, 0) < 0) {
        forget_frequency_cache_locked();
        TAVREL_LOG(DEBUG, "failed to restore channel " + c.name);
        return -1;
    }
    rxFrequency = c.frequency;
    if (driver->setMode(c.mode, 0) < 0) {
        TAVREL_LOG(DEBUG, "failed to restore mode " + c.mode);
        return -1;
    }
    currentMode = c.mode;
    channel_event(c.name, c.net, c.mode, c.frequency, c.voice);
    return 0;
}

int RadioController::setChanByFreq(double hz) { return tune_to(hz, std::string()); }

int RadioController::select_channel(const std::string& name, double hz) {
    return tune_to(hz, name);
}

int RadioController::tune_to(double hz, const std::string& name) {
    if (!has_driver()) return -1;
    std::lock_guard<std::mutex> cl(channelMutex);
    if (channels.empty()) {
        TAVREL_LOG(DEBUG, "channel list is empty, nothing to do!");
        return 0;
    }
    // The channel asked for by name when it is (still) on that frequency.
    // Otherwise a caller that tunes by frequency means the channel of a
    // network there (the link controller calls on one, in its mode), not a
    // channel beside it that would tune without telling anyone.
    size_t found = channels.size();
    for (size_t i = 0; i < channels.size() && !name.empty(); ++i)
        if (channels[i].name == name && channels[i].frequency == hz) {
            found = i;
            break;
        }
    if (found == channels.size()) found = channel_at_frequency_locked(hz, true);
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    if (found == channels.size()) {
        // A free frequency is sent each time too, and never to a keyed radio.
        sync_frequency_cache_locked();
        if (!pttOn.load() || rxFrequency != hz) {
            if (!clear_to_tune_locked("frequency change")) return -1;
            if (driver->setRxFrequency(hz, 0) < 0) {
                forget_frequency_cache_locked();
                return -1;
            }
            rxFrequency = hz;
        }
        const std::string net =
            currentChannel < channels.size() ? channels[currentChannel].net : std::string();
        channel_event("VFO FREQ", net, currentMode, hz, true);
        return 0;
    }
    if (!channels[found].band_rx) return -1;
    currentChannel = found;
    return tune_current_locked(channels[found].net != no_network);
}

int RadioController::setFrequency(double hz) {
    {
        std::lock_guard<std::mutex> lk(driverMutex);
        sync_frequency_cache_locked();
        if (hz == rxFrequency) return 0;
        if (!driver) return -1;
    }
    std::lock_guard<std::mutex> cl(channelMutex);
    if (channels.empty()) {
        TAVREL_LOG(ERROR, "No channels loaded!");
        return -1;
    }
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    release_if_keyed_locked("frequency change");
    if (driver->setRxFrequency(hz, 0) < 0) {
        forget_frequency_cache_locked();
        return -1;
    }
    rxFrequency = hz;
    return 0;
}

}  // namespace tavrel

// The link controller's requests to the database service, and its copies of
// four tables (channels, networks, ALE nets, own addresses), each reloaded in
// full by its event thread at start and once for the change events waiting.
#include "addressdbctrlmsg.pb.h"
#include "addressdbeventmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "alenetdbeventmsg.pb.h"
#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/parse.h"
#include "bus/request.h"
#include "capsdbctrlmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "channeldbeventmsg.pb.h"
#include "link/linkcontroller.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "networkdbeventmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

// Every request waits for its reply without a time limit; a stop during the
// wait, or a table nobody serves, leaves a type other than OK.
void linkcontroller::settingsdb_ctrl(SettingsDbCtrlMsg& msg) {
    mailbox::request(mailbox::settingsdb_pair(), msg, mailbox::identity::link, &running);
}
// The caller's message is both request and reply: it goes in with a request type and comes back
// holding the answer, so the callers below build a new one for each request and test its type
// against OK before they read any rows.
void linkcontroller::lqadb_ctrl(LqaDbCtrlMsg& msg) {
    mailbox::request(mailbox::lqadb_pair(), msg, mailbox::identity::link, &running);
}
void linkcontroller::channeldb_ctrl(ChannelDbCtrlMsg& msg) {
    mailbox::request(mailbox::channeldb_pair(), msg, mailbox::identity::link, &running);
}
void linkcontroller::networkdb_ctrl(NetworkDbCtrlMsg& msg) {
    mailbox::request(mailbox::networkdb_pair(), msg, mailbox::identity::link, &running);
}
void linkcontroller::alenetdb_ctrl(AleNetDbCtrlMsg& msg) {
    mailbox::request(mailbox::alenetdb_pair(), msg, mailbox::identity::link, &running);
}
void linkcontroller::addressdb_ctrl(AddressDbCtrlMsg& msg) {
    mailbox::request(mailbox::addressdb_pair(), msg, mailbox::identity::link, &running);
}
void linkcontroller::capsdb_ctrl(CapsDbCtrlMsg& msg) {
    mailbox::request(mailbox::capsdb_pair(), msg, mailbox::identity::link, &running);
}

// The channel lock is held from the clear to the last row, the database request included, so a
// reader waits for the reload and cannot see the list half filled. A reply other than OK returns
// -1 with the list empty, whereas the other three reloads build a fresh list and keep the old one
// on failure.
int linkcontroller::reload_channels() {
    std::lock_guard<std::mutex> lk(channel_list_mutex);
    channels.clear();
    ChannelDbCtrlMsg msg;
    msg.set_type(GET_CHANNELS);
    channeldb_ctrl(msg);
    if (msg.type() != OK) {
        TAVREL_LOG(ERROR, "linkcontroller: unexpected response: " + std::to_string(msg.type()));
        return -1;
    }
    for (const DbChannel& row : msg.channels()) {
        Channel c = link_channel(row);
        // The retries left at the moment of the reload are what each channel starts with, so a
        // reload also resets the tries already used on a channel.
        c.tries_left = call_retries_left;
        channels.push_back(std::move(c));
    }
    return 0;
}

// Run this after reload_channels: the networks take copies of the channels listed at that moment,
// and a name not found there is left out. A failed request returns before the old networks or
// their sounding are touched.
int linkcontroller::reload_networks() {
    // The network lock is held across the request, so two reloads (the
    // channel and network threads both reload at start) cannot swap in their
    // replies out of order; the channel lock is taken inside it.
    std::lock_guard<std::mutex> nl(network_list_mutex);
    NetworkDbCtrlMsg msg;
    msg.set_type(GET_NETWORKS);
    networkdb_ctrl(msg);
    if (msg.type() != OK) {
        TAVREL_LOG(ERROR, "unexpected response: " + std::to_string(msg.type()));
        return -1;
    }
    std::deque<Network> fresh;
    {
        std::lock_guard<std::mutex> cl(channel_list_mutex);
        for (const DbNet& row : msg.networks()) {
            Network n = link_network(row, channels);
            // The copies come in the order of the row, not of the channel table: "B,A" gives B,
            // then A. An empty piece is skipped, so it cannot match a channel without a name, and
            // a name listed twice adds its channel twice.
            for (const std::string& piece : split_commas(row.channels()))
                for (const Channel& c : channels)
                    if (!piece.empty() && c.name == piece) n.channels.push_back(c);
            fresh.push_back(std::move(n));
        }
    }
    // A sounding run belongs to the networks about to be replaced, so it ends here. Each new
    // network that sounds then gets a random first delay of its own, which keeps them from all
    // falling due together.
    sound_timer.stop();
    sounding_active = false;
    for (Network& n : fresh) {
        if (sounds(n))
            n.sounding_timer.start(clamp_ms(get_random_timeout()));
        else
            n.sounding_timer.stop();
    }
    // The swap exchanges the lists without moving their elements, so the timers just started run
    // on in place. The old networks are destroyed on return, while the network lock is still held.
    networks.swap(fresh);
    return 0;
}

// Unlike the channel reload, this takes its lock only for the swap, so readers are not held up by
// the request. LC_SET_ALE_NETS replaces the same list, and whichever swaps last stands until the
// next reload.
int linkcontroller::reload_alenets() {
    AleNetDbCtrlMsg msg;
    msg.set_type(GET_NETS);
    alenetdb_ctrl(msg);
    if (msg.type() != OK) {
        TAVREL_LOG(ERROR, "unexpected response: " + std::to_string(msg.type()));
        return -1;
    }
    std::deque<AleNet> fresh;
    for (const DbAleNet& row : msg.nets()) fresh.push_back(ale_net(row));
    std::lock_guard<std::mutex> lk(alenet_list_mutex);
    ale_nets.swap(fresh);
    return 0;
}

int linkcontroller::reload_addresses() {
    AddressDbCtrlMsg msg;
    msg.set_type(GET_ADDRESSES);
    addressdb_ctrl(msg);
    if (msg.type() != OK) {
        TAVREL_LOG(ERROR, "unexpected response: " + std::to_string(msg.type()));
        return -1;
    }
    std::deque<AleAddress> fresh;
    for (const DbAddress& row : msg.addresses()) fresh.push_back(ale_address(row));
    std::lock_guard<std::mutex> lk(address_list_mutex);
    ale_addresses.swap(fresh);
    return 0;
}

// The copy is complete before the lock is released, so the caller can walk it without locking; it
// shows one moment and does not follow later reloads. The three functions after it work the same
// way.
std::deque<Channel> linkcontroller::copy_channels() {
    std::lock_guard<std::mutex> lk(channel_list_mutex);
    return channels;
}
std::deque<Network> linkcontroller::copy_networks() {
    std::lock_guard<std::mutex> lk(network_list_mutex);
    return networks;
}
std::deque<AleNet> linkcontroller::copy_ale_nets() {
    std::lock_guard<std::mutex> lk(alenet_list_mutex);
    return ale_nets;
}
std::deque<AleAddress> linkcontroller::copy_ale_addresses() {
    std::lock_guard<std::mutex> lk(address_list_mutex);
    return ale_addresses;
}

namespace {

// One event thread: the start-up reload, then one reload for the events
// waiting at each wake-up.
template <class Event>
void event_loop(std::atomic<bool>& running, std::atomic<int>& loaded, mailbox::mailbox& in,
                int32_t awaited, const char* unhandled, const std::function<void()>& reload) {
    reload();
    // Counts a first load that was tried, not one that succeeded: the reloads' return values are
    // dropped on the way here, so a failed request still raises the count.
    ++loaded;
    mailbox::list_event_loop<Event>(in, running, awaited, unhandled, reload);
}

}  // namespace

void linkcontroller::channel_events_work() {
    event_loop<ChannelDbEventMsg>(running, tables_loaded, mailbox::channeldb_events_lc(),
                                  CHANNEL_UPDATE, "unhandled channeldb event", [this] {
                                      reload_channels();
                                      // Networks hold copies of channels, so a changed channel
                                      // reaches them only through this second reload, which must
                                      // follow the first.
                                      reload_networks();
                                  });
}

void linkcontroller::network_events_work() {
    if (!running) return;
    // The channel thread may not have loaded its table yet, and networks built against an empty
    // channel list would have no channels. Later network events leave the channels as they are and
    // reload the networks alone.
    reload_channels();
    event_loop<NetworkDbEventMsg>(running, tables_loaded, mailbox::networkdb_events_lc(),
                                  NETWORK_UPDATE, "unhandled networkdb event",
                                  [this] { reload_networks(); });
}

void linkcontroller::alenet_events_work() {
    event_loop<AleNetDbEventMsg>(running, tables_loaded, mailbox::alenetdb_events_lc(),
                                 ALENET_UPDATE, "unhandled alenetdb event",
                                 [this] { reload_alenets(); });
}

void linkcontroller::address_events_work() {
    event_loop<AddressDbEventMsg>(running, tables_loaded, mailbox::addressdb_events_lc(),
                                  ADDRESS_UPDATE, "unhandled address event",
                                  [this] { reload_addresses(); });
}

}  // namespace tavrel

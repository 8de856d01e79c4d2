#include "request.h"

#include <algorithm>
#include <chrono>

namespace tavrel {

namespace mailbox {

request_pair cat_pair() { return {cat_ctrl_req(), cat_ctrl_rep(), &cat_ctrl_mutex()}; }
request_pair audio_pair() { return {audio_ctrl_req(), audio_ctrl_rep(), &audio_ctrl_mutex()}; }
request_pair lc_pair() { return {sc_ctrl_req(), *sc_ctrl_rep(), nullptr}; }
request_pair decoder_pair() { return {decoder_ctrl_req(), decoder_ctrl_rep(), nullptr}; }
request_pair encoder_pair() { return {encoder_ctrl_req(), encoder_ctrl_rep(), nullptr}; }
request_pair lqadb_pair() { return {lqadb_ctrl_req(), lqadb_ctrl_rep(), &lqadb_ctrl_mutex()}; }
request_pair channeldb_pair() {
    return {channeldb_ctrl_req(), channeldb_ctrl_rep(), &channeldb_ctrl_mutex()};
}
request_pair networkdb_pair() {
    return {networkdb_ctrl_req(), networkdb_ctrl_rep(), &networkdb_ctrl_mutex()};
}
request_pair alenetdb_pair() {
    return {alenetdb_ctrl_req(), alenetdb_ctrl_rep(), &alenetdb_ctrl_mutex()};
}
request_pair addressdb_pair() {
    return {addressdb_ctrl_req(), addressdb_ctrl_rep(), &addressdb_ctrl_mutex()};
}
request_pair settingsdb_pair() {
    return {settingsdb_ctrl_req(), settingsdb_ctrl_rep(), &settingsdb_ctrl_mutex()};
}
request_pair capsdb_pair() { return {capsdb_ctrl_req(), capsdb_ctrl_rep(), &capsdb_ctrl_mutex()}; }

int request_raw(const request_pair& pair, const std::string& request, std::string& reply,
                const std::atomic<bool>* running, int timeout_ms) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    std::unique_lock<std::mutex> lk;
    if (pair.lock) lk = std::unique_lock<std::mutex>(*pair.lock);

    // A requester that is already stopping sends nothing: a request
    // delivered now would be answered to nobody.
    if (running && !running->load()) return REQUEST_STOPPED;
    // Nobody serves the pair: waiting would be forever.
    if (!pair.req.has_consumer()) {
        TAVREL_LOG(ERROR, "no service on " + pair.req.get_name());
        return REQUEST_UNDELIVERED;
    }
    // Anything already in the reply queue belongs to a requester that gave
    // up. The wake flag is left alone: a server that stopped since the test
    // above has set it, and the wait below must see that.
    std::string stale;
    while (pair.rep.fetch(stale)) pair.rep.take_owed_reply();
    // A dropped request would never be answered.
    if (!pair.req.deliver(request)) return REQUEST_UNDELIVERED;

    for (;;) {
        if (timeout_ms < 0) {
            pair.rep.wait();
        } else {
            const auto now = clock::now();
            if (now >= deadline && !pair.rep.have_mail()) {
                // The reply to this request will still come.
                pair.rep.owe_reply();
                return REQUEST_TIMED_OUT;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            pair.rep.wait(static_cast<uint32_t>(std::max<long long>(1, left.count())));
        }
        if (running && !running->load()) {
            // Giving up: the reply to this request will still come.
            pair.rep.owe_reply();
            return REQUEST_STOPPED;
        }
        // A bare notify (another service stopping) is not a reply: wait on.
        while (pair.rep.fetch(reply))
            if (!pair.rep.take_owed_reply()) return REQUEST_OK;
        if (!pair.req.has_consumer()) {
            // The server went away before answering. The request may still
            // be queued, and a server started later would answer it.
            pair.rep.owe_reply();
            return REQUEST_UNDELIVERED;
        }
    }
}

const std::vector<mailbox*>& event_consumers(event_stream stream) {
    // Indexed by event_stream; leaked like the mailboxes it points to.
    static const std::vector<std::vector<mailbox*>>& table =
        *new std::vector<std::vector<mailbox*>>{
            {&cat_events_ai(), &cat_events_sc(), &cat_events_modem(), &cat_events_stub()},
            {&sink_event_modem(), &sink_event_stub(), &sink_event_sc()},
            {&decodermsg(), &decodermsg_stub()},
            {&settingsdb_events_modem(), &settingsdb_events_lc(), &settingsdb_events_rd(),
             &settingsdb_events_be()},
            {&channeldb_events_lc(), &channeldb_events_rc()},
            {&networkdb_events_lc(), &networkdb_events_rc()},
            {&alenetdb_events_lc()},
            {&addressdb_events_lc()},
        };
    return table.at(static_cast<std::size_t>(stream));
}

namespace {
void fan_out(const std::string& bytes, event_stream stream) {
    for (mailbox* m : event_consumers(stream)) m->deliver(bytes);
}
// A list event tells each consumer only to read the list again
// (list_event_loop): one waiting is as good as any number.
void fan_out_list(const std::string& bytes, event_stream stream) {
    for (mailbox* m : event_consumers(stream)) m->deliver_coalesced(bytes);
}
}  // namespace

void list_event_loop(mailbox& in, const std::atomic<bool>& running,
                     const std::function<int(const std::string&)>& type_of, int32_t awaited,
                     const char* unhandled, const std::function<void()>& reload) {
    using clock = std::chrono::steady_clock;
    // Takes every event waiting; true when one asks for a reload.
    const auto take = [&] {
        bool due = false;
        std::string bytes;
        while (running.load() && in.fetch(bytes)) {
            const int type = type_of(bytes);
            if (type == awaited)
                due = true;
            else if (type >= 0)
                TAVREL_LOG(ERROR, unhandled);
        }
        return due;
    };
    clock::time_point next = clock::now();
    while (running.load()) {
        in.wait();
        if (!running.load()) return;
        if (!take()) continue;
        for (auto now = clock::now(); running.load() && now < next; now = clock::now()) {
            in.wait(static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1));
            take();
        }
        if (!running.load()) return;
        const auto began = clock::now();
        reload();
        const auto ended = clock::now();
        next = ended + std::min<clock::duration>(3 * (ended - began), std::chrono::seconds(2));
    }
}

void deliver_radio_event(const std::string& json) { fan_out(json, event_stream::radio); }
void deliver_audio_event(const std::string& bytes) { fan_out(bytes, event_stream::audio); }
void deliver_decoder_msg(const std::string& bytes) { fan_out(bytes, event_stream::decoder); }
void deliver_settings_event(const std::string& bytes) { fan_out(bytes, event_stream::settings); }
void deliver_channel_event(const std::string& bytes) { fan_out_list(bytes, event_stream::channel); }
void deliver_network_event(const std::string& bytes) { fan_out_list(bytes, event_stream::network); }
void deliver_alenet_event(const std::string& bytes) { fan_out_list(bytes, event_stream::alenet); }
void deliver_address_event(const std::string& bytes) { fan_out_list(bytes, event_stream::address); }

}  // namespace mailbox

}  // namespace tavrel

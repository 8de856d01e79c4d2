// The request/reply protocol on a service's _ctrl_req/_ctrl_rep pair, and the
// fan-out of one serialised event to each of its consumers.
//
// A requester holds the pair's lock (when it has one) for the whole exchange:
// stamp reply_to, deliver, wait, fetch, parse into the same object. The server
// side answers every request exactly once, in arrival order, with the request
// itself turned into a reply typed OK or ERR.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "log.h"
#include "mailbox.h"
#include "mailboxes.h"
#include "messagetype.pb.h"
#include "parse.h"

namespace tavrel {

namespace mailbox {

// Requester identities written into reply_to.
namespace identity {
inline const char* const frontend = "127.0.0.1:5000";  // the front end and the backend
inline const char* const radio = "127.0.0.1:5001";
inline const char* const link = "127.0.0.1:5002";  // link controller, modem radio requests
inline const char* const modem_settings = "127.0.0.1:5003";
inline const char* const audio = "127.0.0.1:5005";
}  // namespace identity

struct request_pair {
    mailbox& req;
    mailbox& rep;
    std::mutex* lock;  // nullptr for pairs with one requester
};

// The service pairs.
request_pair cat_pair();
request_pair audio_pair();
request_pair lc_pair();  // sc_ctrl_req / sc_ctrl_rep
request_pair decoder_pair();
request_pair encoder_pair();
request_pair lqadb_pair();
request_pair channeldb_pair();
request_pair networkdb_pair();
request_pair alenetdb_pair();
request_pair addressdb_pair();
request_pair settingsdb_pair();
request_pair capsdb_pair();

enum request_result {
    REQUEST_OK = 0,            // a reply was taken and parsed into the message
    REQUEST_STOPPED = 1,       // the requester is stopping; nothing was taken
    REQUEST_UNDELIVERED = -1,  // no service serves the pair, or its queue is full
    REQUEST_BAD_REPLY = -2,    // the reply did not parse
    REQUEST_TIMED_OUT = -3,    // no reply within the requester's time-out
};

// Raw exchange of serialised bytes (the backend forwards front-end requests
// without parsing them). `running`, when given, is the requester's own
// running flag: while it is false nothing is sent, and a wake-up gives up
// without taking anything. The reply to a request given up on still comes;
// the pair counts it as owed, and the next requester discards it rather than
// take it as the answer to its own request. `timeout_ms`, when not negative,
// bounds the wait for the reply on the steady clock: past it the requester
// gives up the same way (REQUEST_TIMED_OUT) and releases the pair's lock.
int request_raw(const request_pair& pair, const std::string& request, std::string& reply,
                const std::atomic<bool>* running = nullptr, int timeout_ms = -1);

namespace detail {
template <class Msg, class = void>
struct has_reply_to : std::false_type {};
template <class Msg>
struct has_reply_to<Msg, std::void_t<decltype(std::declval<Msg&>().set_reply_to(""))>>
    : std::true_type {};
}  // namespace detail

// Typed exchange: the reply replaces msg. On every failure msg's type is ERR,
// so a caller that only reads type() never mistakes a failure for success.
template <class Msg>
int request(const request_pair& pair, Msg& msg, const char* reply_to,
            const std::atomic<bool>* running = nullptr, int timeout_ms = -1) {
    if constexpr (detail::has_reply_to<Msg>::value) {
        if (reply_to) msg.set_reply_to(reply_to);
    }
    std::string out;
    std::string in;
    if (!msg.SerializeToString(&out)) {
        msg.set_type(ERR);
        return REQUEST_UNDELIVERED;
    }
    int r = request_raw(pair, out, in, running, timeout_ms);
    if (r != REQUEST_OK) {
        msg.set_type(ERR);
        return r;
    }
    if (!parse_message(msg, in, pair.rep.get_name(), "request failed")) {
        msg.set_type(ERR);
        return REQUEST_BAD_REPLY;
    }
    return REQUEST_OK;
}

// Server side: drains the request queue, answering each request once, in
// order. `handle` performs the request and returns false for a type it does
// not serve; the reply type is then ERR and the number is logged. A request
// that does not parse is answered ERR, with nothing of it echoed, and never
// reaches the handler.
template <class Msg>
void serve_pending(const request_pair& pair, const std::function<bool(Msg&)>& handle) {
    std::string raw;
    while (pair.req.fetch(raw)) {
        Msg msg;
        if (!parse_message(msg, raw, pair.req.get_name(),
                           "answered ERR as a request that does not parse")) {
            msg.set_type(ERR);
        } else if (!handle(msg)) {
            TAVREL_LOG(ERROR, "unhandled request type " + std::to_string(msg.type()) + " on " +
                                  pair.req.get_name());
            msg.set_type(ERR);
        }
        std::string reply;
        msg.SerializeToString(&reply);
        pair.rep.deliver(reply);
    }
}

// The serving thread of a service: sleeps on the pair's request queue and
// answers what it finds (serve_pending) until `running` is cleared; the
// service's stop clears it and then notifies the request queue.
//
// The queue is marked as served (pair.req.attach_consumer()) before the loop
// runs: best by the creator before it starts the thread, so a request
// delivered before the thread first waits stays queued for it instead of
// failing. On the way out the mark is cleared
// and the reply queue woken: a requester whose request is still queued gives
// up at once (REQUEST_UNDELIVERED) instead of waiting for a service that is
// gone, and a later one fails before it sends.
template <class Msg>
void serve_requests(const request_pair& pair, const std::atomic<bool>& running,
                    const std::function<bool(Msg&)>& handle) {
    while (running.load()) {
        pair.req.wait();
        if (!running.load()) break;
        serve_pending<Msg>(pair, handle);
    }
    pair.req.detach_consumer();
    pair.rep.notify();
}

// The event streams that go out as one copy per consumer.
enum class event_stream { radio, audio, decoder, settings, channel, network, alenet, address };

// A stream's consumers, in the fixed order every event of it is delivered
// in: the table the deliver_* functions below run on.
const std::vector<mailbox*>& event_consumers(event_stream stream);

// One serialised event, one copy per consumer of its stream, in the order of
// event_consumers. The channel, network, ALE-net and address events only
// tell their consumers to read the list again: a consumer that still has
// one waiting gets no second copy (mailbox::deliver_coalesced), and takes
// them with list_event_loop.
void deliver_radio_event(const std::string& json);
void deliver_audio_event(const std::string& bytes);
void deliver_decoder_msg(const std::string& bytes);
void deliver_settings_event(const std::string& bytes);
void deliver_channel_event(const std::string& bytes);
void deliver_network_event(const std::string& bytes);
void deliver_alenet_event(const std::string& bytes);
void deliver_address_event(const std::string& bytes);

// The loop of a thread that keeps a copy of a database list: waits on `in`
// until `running` is cleared, takes every event waiting, and reloads once for
// all of them when one was of the `awaited` type (an event of another type,
// or one that does not parse, is logged; `unhandled` is the other type's
// ERROR line). `type_of` gives an event's type, or -1 when it does not parse.
//
// In a burst of changes (a code plug's ten thousand channels) the reloads
// are spaced: one that took T starts the next no sooner than 3 T after it
// ended (at most 2 s), the events of the meantime taken into it. A reload
// asks the same database thread that serves the changes, and reloads back
// to back, each read whole, would leave the changes a fraction of it. A
// lone change, after a quiet spell, is read at once.
void list_event_loop(mailbox& in, const std::atomic<bool>& running,
                     const std::function<int(const std::string&)>& type_of, int32_t awaited,
                     const char* unhandled, const std::function<void()>& reload);

template <class Event>
void list_event_loop(mailbox& in, const std::atomic<bool>& running, int32_t awaited,
                     const char* unhandled, const std::function<void()>& reload) {
    list_event_loop(
        in, running,
        [&in](const std::string& bytes) {
            Event ev;
            return parse_message(ev, bytes, in.get_name()) ? static_cast<int>(ev.type()) : -1;
        },
        awaited, unhandled, reload);
}

}  // namespace mailbox

}  // namespace tavrel

// Front-end requests: what a client may send, and the request lanes that
// carry them to the engine's services.
//
// The websocket thread only reads frames: each request is checked and queued
// on its service's lane, one thread per service (the link controller, the
// encoder and the abort sequence share one: their pairs have no lock and
// this lane is their only requester). A lane asks its service with a
// time-out and sends the reply (ERR past the time-out) from its own thread.
// So a slow service holds up only the requests queued for it, in order, and
// never the websocket thread or the other clients. A lane's queue is bounded
// by back-pressure, not by refusal: a connection whose request fills it is
// no longer read (its client's further requests wait in its socket) until
// the lane has served half of what it holds. Front ends send bursts of
// hundreds of requests without waiting (a code plug's apply), and each must
// be served.
#include <algorithm>
#include <climits>

#include "backend/backend.h"
#include "backend/log_limit.h"
#include "backend/request_lane.h"
#include "backendmsg.pb.h"
#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/request.h"
#include "controlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "encodermsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace {

enum class route {
    none,
    addressdb,
    alenetdb,
    channeldb,
    lqadb,
    networkdb,
    settingsdb,
    audio,
    encoder,
    decoder,
    radio,
    link,
    abort,
    txmsg,       // one-way: selcallcontroller_txmsg
    encodermsg,  // one-way: encodermsg
};

struct route_row {
    int first;
    int last;
    route to;
};

// Request types by service: every type the front end's bridge sends (a test
// reads the bridge's sources and sends each one). LCTX_CCIR_493_4_ONDRIX
// (2007) is left out on purpose: the link controller takes no such request
// from a front end.
const route_row routes[] = {
    {10, 14, route::addressdb}, {20, 24, route::alenetdb},  {26, 26, route::alenetdb},
    {30, 36, route::channeldb}, {38, 39, route::channeldb}, {42, 43, route::lqadb},
    {50, 54, route::networkdb}, {56, 57, route::networkdb}, {60, 63, route::settingsdb},
    {70, 70, route::audio},     {74, 75, route::audio},     {77, 79, route::audio},
    {85, 85, route::audio},     {76, 76, route::encoder},   {500, 502, route::decoder},
    {514, 514, route::decoder}, {601, 601, route::encoder}, {613, 614, route::encodermsg},
    {700, 701, route::radio},   {705, 706, route::radio},   {710, 712, route::radio},
    {716, 717, route::radio},   {721, 721, route::radio},   {723, 729, route::radio},
    {731, 731, route::radio},   {733, 734, route::radio},   {736, 741, route::radio},
    {753, 755, route::radio},   {757, 757, route::radio},   {759, 759, route::link},
    {800, 800, route::link},    {801, 801, route::abort},   {802, 806, route::link},
    {810, 816, route::link},    {820, 833, route::link},    {835, 841, route::link},
    {845, 851, route::link},    {2001, 2006, route::txmsg}, {2008, 2010, route::txmsg},
};

route route_of(int type) {
    for (const route_row& r : routes)
        if (type >= r.first && type <= r.last) return r.to;
    return route::none;
}

mailbox::request_pair pair_of(route r) {
    switch (r) {
        case route::addressdb:
            return mailbox::addressdb_pair();
        case route::alenetdb:
            return mailbox::alenetdb_pair();
        case route::channeldb:
            return mailbox::channeldb_pair();
        case route::lqadb:
            return mailbox::lqadb_pair();
        case route::networkdb:
            return mailbox::networkdb_pair();
        case route::settingsdb:
            return mailbox::settingsdb_pair();
        case route::audio:
            return mailbox::audio_pair();
        case route::encoder:
            return mailbox::encoder_pair();
        case route::decoder:
            return mailbox::decoder_pair();
        case route::radio:
            return mailbox::cat_pair();
        default:
            return mailbox::lc_pair();
    }
}

// The lanes, one per service; see the top of this file for the shared one.
enum lane_index {
    lane_addressdb,
    lane_alenetdb,
    lane_channeldb,
    lane_lqadb,
    lane_networkdb,
    lane_settingsdb,
    lane_audio,
    lane_decoder,
    lane_radio,
    lane_link,
    lane_count
};

lane_index lane_of(route r) {
    switch (r) {
        case route::addressdb:
            return lane_addressdb;
        case route::alenetdb:
            return lane_alenetdb;
        case route::channeldb:
            return lane_channeldb;
        case route::lqadb:
            return lane_lqadb;
        case route::networkdb:
            return lane_networkdb;
        case route::settingsdb:
            return lane_settingsdb;
        case route::audio:
            return lane_audio;
        case route::decoder:
            return lane_decoder;
        case route::radio:
            return lane_radio;
        default:
            return lane_link;
    }
}

// A reply typed ERR: every request message carries its type as field 1, so
// these two bytes read as an ERR reply of whichever message the front end
// expects.
std::string err_reply() {
    std::string s;
    s.push_back(static_cast<char>(0x08));
    s.push_back(static_cast<char>(ERR));
    return s;
}

// Why a client may not send this request; empty when it may. The radio
// controller's own recovery paths send CHANGE_DRIVER and CHANGE_PTT_DEVICE
// with `boolean` set, a form it never answers: from a client it would leave
// the requester waiting for nothing.
std::string refusal(route r, int type, const std::string& data) {
    if (r == route::radio && (type == CHANGE_DRIVER || type == CHANGE_PTT_DEVICE)) {
        RadioControllerCtrlMsg m;
        if (m.ParseFromString(data) && m.boolean())
            return "the radio controller's internal no-reply form of request " +
                   std::to_string(type);
    }
    if (r == route::settingsdb) {
        SettingsDbCtrlMsg m;
        if (m.ParseFromString(data) && (m.config_value().size() > backend::setting_size_limit ||
                                        m.config_name().size() > backend::setting_size_limit))
            return "a setting of " +
                   std::to_string(m.config_name().size() + m.config_value().size()) +
                   " bytes (at most " + std::to_string(backend::setting_size_limit) + ")";
    }
    return std::string();
}

}  // namespace

void backend::start_lanes() {
    for (int i = 0; i < lane_count; ++i) {
        lanes.push_back(std::make_unique<request_lane>());
        request_lane* lane = lanes.back().get();
        lane->thread = std::thread([this, lane] { lane_loop(*lane); });
    }
}

void backend::stop_lanes() {
    for (auto& lane : lanes) {
        std::lock_guard<std::mutex> lk(lane->lock);
        lane->stopping = true;
        lane->cv.notify_all();
    }
    for (auto& lane : lanes)
        if (lane->thread.joinable()) lane->thread.join();
}

void backend::lane_loop(request_lane& lane) {
    for (;;) {
        request_job job;
        {
            std::unique_lock<std::mutex> lk(lane.lock);
            lane.cv.wait(lk, [&] { return lane.stopping || !lane.jobs.empty(); });
            if (lane.stopping) return;
            job = std::move(lane.jobs.front());
            lane.jobs.pop_front();
            // Half drained: the connections that filled it are read again
            // (on the websocket thread, which alone touches their reading).
            if (!lane.waiting.empty() && lane.jobs.size() <= lane_queue_limit / 2) {
                std::vector<websocketpp::connection_hdl> ready;
                ready.swap(lane.waiting);
                ws_server.get_io_service().post(
                    [this, ready = std::move(ready)] { resume_reading(ready); });
            }
        }
        serve(job);
    }
}

// On a lane's thread: one exchange (three for the abort), then the reply.
void backend::serve(request_job& job) {
    const route r = route_of(job.msg.type());
    const int timeout = opts.request_timeout_ms;
    std::string reply;
    int result = mailbox::REQUEST_OK;
    if (r == route::abort) {
        // The sound card and the encoder drop what they hold before the
        // link controller leaves its state; only its reply goes back.
        AudioControlMsg a;
        a.set_type(SINK_TX_ABORT);
        mailbox::request(mailbox::audio_pair(), a, mailbox::identity::frontend, &running, timeout);
        EncoderCtrlMsg e;
        e.set_type(ENC_TX_ABORT);
        mailbox::request(mailbox::encoder_pair(), e, mailbox::identity::frontend, &running,
                         timeout);
        result = mailbox::request_raw(mailbox::lc_pair(), job.msg.data(), reply, &running, timeout);
    } else {
        result = mailbox::request_raw(pair_of(r), job.msg.data(), reply, &running, timeout);
    }
    if (result == mailbox::REQUEST_TIMED_OUT) {
        unsigned long held = 0;
        if (slow_services.admit(held))
            TAVREL_LOG(WARNING, with_held("request " + std::to_string(job.msg.type()) +
                                              " got no reply within " + std::to_string(timeout) +
                                              " ms, answered ERR",
                                          held));
    }
    // The request itself typed ERR, as the services answer a refusal: a
    // later field 1 overrides the earlier one, so the front end still reads
    // which entry it asked for.
    if (result != mailbox::REQUEST_OK) reply = job.msg.data() + err_reply();
    job.msg.set_data(reply);
    send_frame(job.hdl, job.msg.SerializeAsString());
}

void backend::dispatch(websocketpp::connection_hdl hdl, const std::string& payload) {
    BackendMsg msg;
    if (!msg.ParseFromString(payload)) {
        unsigned long held = 0;
        if (refused_requests.admit(held))
            TAVREL_LOG(ERROR,
                       with_held("request frame is no message envelope, answered ERR", held));
        BackendMsg rep;
        rep.set_type(ERR);
        send_frame(hdl, rep.SerializeAsString());
        return;
    }
    const int type = msg.type();
    const route r = route_of(type);

    switch (r) {
        case route::txmsg: {
            // One-way: nobody would answer a request that does not parse.
            LinkControllerTxMsg tx;
            if (!parse_message(tx, msg.data(), "websocket", "transmit request dropped")) return;
            TAVREL_LOG(DEBUG, "delivering to the txmsg mailbox");
            mailbox::selcallcontroller_txmsg().deliver(msg.data());
            return;
        }
        case route::encodermsg: {
            EncoderMsg enc;
            if (!parse_message(enc, msg.data(), "websocket", "encoder audio dropped")) return;
            mailbox::encodermsg().deliver(msg.data());
            return;
        }
        case route::none: {
            unsigned long held = 0;
            if (refused_requests.admit(held))
                TAVREL_LOG(ERROR, with_held("unknown message type!" + std::to_string(type), held));
            msg.set_data(err_reply());
            send_frame(hdl, msg.SerializeAsString());
            return;
        }
        default:
            break;
    }

    const std::string why = refusal(r, type, msg.data());
    if (!why.empty()) {
        unsigned long held = 0;
        if (refused_requests.admit(held))
            TAVREL_LOG(WARNING, with_held("refused a client's request: " + why, held));
        msg.set_data(err_reply());
        send_frame(hdl, msg.SerializeAsString());
        return;
    }

    request_lane& lane = *lanes[lane_of(r)];
    bool queued = false, full = false;
    {
        std::lock_guard<std::mutex> lk(lane.lock);
        if (!lane.stopping) {
            queued = true;
            lane.jobs.push_back(request_job{hdl, std::move(msg)});
            lane.cv.notify_one();
            full = lane.jobs.size() >= lane_queue_limit;
            if (full && std::none_of(lane.waiting.begin(), lane.waiting.end(),
                                     [&](const websocketpp::connection_hdl& w) {
                                         return !w.owner_before(hdl) && !hdl.owner_before(w);
                                     }))
                lane.waiting.push_back(hdl);
        }
    }
    // Should the lane drain before this pause, its resume is queued behind
    // this handler and reads the connection again.
    if (full) pause_reading(hdl);
    if (queued) return;
    // The engine is stopping: nobody is left to serve it.
    msg.set_data(err_reply());
    send_frame(hdl, msg.SerializeAsString());
}

void backend::pause_reading(websocketpp::connection_hdl hdl) {
    websocketpp::lib::error_code ec;
    server::connection_ptr con = ws_server.get_con_from_hdl(hdl, ec);
    if (ec || !con || !reading_paused.emplace(hdl, con).second) return;
    mark_reading(hdl, false);
    // Called in the connection's message handler, so the flag is down
    // before the handler's read loop asks for the next read: pause_reading()
    // would only queue the change, a read would already be outstanding and
    // a later resume would start a second one beside it.
    con->handle_pause_reading();
}

// Its pongs are not read while the connection is not: the raw-data bound
// then waits for the pong of a ping sent after it is read again.
void backend::mark_reading(websocketpp::connection_hdl hdl, bool reading) {
    std::lock_guard<std::mutex> lk(connections_mutex);
    auto it = connections.find(hdl);
    if (it == connections.end()) return;
    // Paused: no pong is read. Read again: the ping out now, if any, went
    // out before, so the next one sent is the first whose pong tells.
    it->second.unheard_until_ping = reading ? it->second.ping_seq + 1 : ULONG_MAX;
}

void backend::resume_reading(const std::vector<websocketpp::connection_hdl>& hdls) {
    for (const websocketpp::connection_hdl& hdl : hdls) {
        auto it = reading_paused.find(hdl);
        if (it == reading_paused.end()) continue;
        // Another lane still full of its requests reads it again itself.
        bool still_held = false;
        for (auto& lane : lanes) {
            std::lock_guard<std::mutex> lk(lane->lock);
            for (const auto& w : lane->waiting)
                if (!w.owner_before(hdl) && !hdl.owner_before(w)) still_held = true;
        }
        if (still_held) continue;
        server::connection_ptr con = std::move(it->second);
        reading_paused.erase(it);
        mark_reading(hdl, true);
        con->resume_reading();
    }
}

}  // namespace tavrel

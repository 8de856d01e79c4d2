// The websocket server: connection records, subscriptions and the dispatch
// of front-end requests to the engine's services. Everything here runs on
// ws_thread, one frame at a time; a request that waits for its reply holds
// up the whole loop until the reply comes (or the engine stops).
#include <iostream>

#include "backend/backend.h"
#include "backendmsg.pb.h"
#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/request.h"
#include "controlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "encodermsg.pb.h"
#include "linkcontrollertxmsg.pb.h"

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

// Request types by service. LCTX_CCIR_493_4_ONDRIX (2007) is left out on
// purpose: the link controller takes no such request from a front end.
const route_row routes[] = {
    {10, 14, route::addressdb}, {20, 24, route::alenetdb},     {26, 26, route::alenetdb},
    {30, 36, route::channeldb}, {38, 39, route::channeldb},    {42, 43, route::lqadb},
    {50, 54, route::networkdb}, {56, 57, route::networkdb},    {60, 63, route::settingsdb},
    {70, 70, route::audio},     {74, 75, route::audio},        {77, 79, route::audio},
    {76, 76, route::encoder},   {500, 502, route::decoder},    {514, 514, route::decoder},
    {601, 601, route::encoder}, {613, 614, route::encodermsg}, {700, 701, route::radio},
    {705, 706, route::radio},   {710, 712, route::radio},      {716, 717, route::radio},
    {721, 721, route::radio},   {723, 729, route::radio},      {731, 731, route::radio},
    {733, 734, route::radio},   {736, 741, route::radio},      {753, 755, route::radio},
    {757, 757, route::radio},   {759, 759, route::link},       {800, 800, route::link},
    {801, 801, route::abort},   {802, 806, route::link},       {810, 816, route::link},
    {820, 822, route::link},    {824, 833, route::link},       {835, 841, route::link},
    {845, 851, route::link},    {2001, 2006, route::txmsg},    {2008, 2010, route::txmsg},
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

// A reply typed ERR: every request message carries its type as field 1, so
// these two bytes read as an ERR reply of whichever message the front end
// expects.
std::string err_reply() {
    std::string s;
    s.push_back(static_cast<char>(0x08));
    s.push_back(static_cast<char>(ERR));
    return s;
}

}  // namespace

void backend::ws_run() {
    websocketpp::lib::error_code ec;
    ws_server.listen(opts.ws_address, std::to_string(opts.ws_port), ec);
    if (!ec) ws_server.start_accept(ec);
    if (ec) {
        TAVREL_LOG(ERROR, "websocket server cannot listen on " + opts.ws_address + ":" +
                              std::to_string(opts.ws_port) + ": " + ec.message());
        ws_ended.store(true);
        std::lock_guard<std::mutex> lk(listen_mutex);
        listen_state = -1;
        listen_cv.notify_all();
        return;
    }
    {
        boost::system::error_code aec;
        auto ep = ws_server.get_local_endpoint(aec);
        std::lock_guard<std::mutex> lk(listen_mutex);
        listen_port = aec ? opts.ws_port : ep.port();
        listen_state = 1;
        listen_cv.notify_all();
    }
    std::cout << "starting the websocket server..." << std::endl;
    ws_server.run();
    ws_ended.store(true);
}

bool backend::ws_on_validate(websocketpp::connection_hdl hdl) {
    // Browsers always name the page a script runs in; the engine's own
    // clients name none. A page must not reach the station's radio.
    server::connection_ptr con = ws_server.get_con_from_hdl(hdl);
    const std::string& origin = con->get_request_header("Origin");
    if (!origin.empty()) {
        TAVREL_LOG(WARNING, "refused a websocket handshake from a web page: " + origin);
        con->set_status(websocketpp::http::status_code::forbidden);
        return false;
    }
    // Nor may any other local process: a client presents this run's token
    // before it can subscribe or send anything. Compared in full whatever
    // the first difference, so the time taken tells nothing of the token.
    const std::string presented = con->get_request_header("Authorization");
    const std::string expected = "Bearer " + opts.ws_token;
    unsigned char diff = presented.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ (i < presented.size() ? presented[i] : 0));
    if (diff == 0) return true;
    TAVREL_LOG(WARNING, "refused a websocket handshake without this run's token");
    con->set_status(websocketpp::http::status_code::unauthorized);
    return false;
}

void backend::ws_on_open(websocketpp::connection_hdl hdl) {
    std::lock_guard<std::mutex> lk(connections_mutex);
    connection_data d;
    d.session = next_session++;
    connections[hdl] = d;
}

void backend::ws_on_close(websocketpp::connection_hdl hdl) {
    std::lock_guard<std::mutex> lk(connections_mutex);
    connections.erase(hdl);
}

void backend::ws_on_msg(websocketpp::connection_hdl hdl, server::message_ptr msg) {
    bool known = false;
    uint32_t session = 0;
    {
        std::lock_guard<std::mutex> lk(connections_mutex);
        auto it = connections.find(hdl);
        if (it != connections.end()) {
            known = true;
            session = it->second.session;
        }
    }
    if (!known) TAVREL_LOG(ERROR, "No data available for unknown session!");

    if (msg->get_opcode() == websocketpp::frame::opcode::binary) {
        dispatch(hdl, msg->get_payload());
        return;
    }
    if (!known) return;

    static const std::pair<const char*, uint32_t> commands[] = {
        {"sub logevents", 0x01},  {"sub lcevents", 0x02},  {"sub rawdata", 0x04},
        {"sub sinkevents", 0x08}, {"sub decevents", 0x10}, {"sub rcevents", 0x20},
        {"sub modemdata", 0x40},
    };
    const std::string& text = msg->get_payload();
    std::cout << "got control string " << strip_control(text) << " for session " << session
              << std::endl;
    uint32_t subs = 0;
    {
        std::lock_guard<std::mutex> lk(connections_mutex);
        auto it = connections.find(hdl);
        if (it == connections.end()) return;
        for (const auto& c : commands)
            if (text == c.first) it->second.subscriptions |= c.second;
        subs = it->second.subscriptions;
    }
    TAVREL_LOG(DEBUG, "Client " + std::to_string(session) + " sub to " + std::to_string(subs));
}

void backend::dispatch(websocketpp::connection_hdl hdl, const std::string& payload) {
    BackendMsg msg;
    if (!msg.ParseFromString(payload)) {
        TAVREL_LOG(ERROR, "request frame is no message envelope, answered ERR");
        BackendMsg rep;
        rep.set_type(ERR);
        std::string out;
        rep.SerializeToString(&out);
        send_frame(hdl, out);
        return;
    }
    const int type = msg.type();
    const route r = route_of(type);
    std::string reply;

    switch (r) {
        case route::txmsg: {
            // One-way: nobody would answer a request that does not parse.
            LinkControllerTxMsg tx;
            if (!parse_message(tx, msg.data(), "websocket", "transmit request dropped")) return;
            std::cout << "delivering to the txmsg mailbox" << std::endl;
            mailbox::selcallcontroller_txmsg().deliver(msg.data());
            return;
        }
        case route::encodermsg: {
            EncoderMsg enc;
            if (!parse_message(enc, msg.data(), "websocket", "encoder audio dropped")) return;
            mailbox::encodermsg().deliver(msg.data());
            return;
        }
        case route::none:
            TAVREL_LOG(ERROR, "unknown message type!" + std::to_string(type));
            reply = err_reply();
            break;
        case route::abort: {
            // The sound card and the encoder drop what they hold before the
            // link controller leaves its state; only its reply goes back.
            AudioControlMsg a;
            a.set_type(SINK_TX_ABORT);
            mailbox::request(mailbox::audio_pair(), a, mailbox::identity::frontend, &running);
            EncoderCtrlMsg e;
            e.set_type(ENC_TX_ABORT);
            mailbox::request(mailbox::encoder_pair(), e, mailbox::identity::frontend, &running);
            if (mailbox::request_raw(mailbox::lc_pair(), msg.data(), reply, &running) !=
                mailbox::REQUEST_OK)
                reply = err_reply();
            break;
        }
        default:
            if (mailbox::request_raw(pair_of(r), msg.data(), reply, &running) !=
                mailbox::REQUEST_OK)
                reply = err_reply();
            break;
    }

    msg.set_data(reply);
    std::string out;
    msg.SerializeToString(&out);
    send_frame(hdl, out);
}

void backend::send_frame(websocketpp::connection_hdl hdl, const std::string& bytes) {
    websocketpp::lib::error_code ec;
    ws_server.send(hdl, bytes, websocketpp::frame::opcode::binary, ec);
    if (ec) TAVREL_LOG(ERROR, "failed to send on websocket: " + ec.message());
}

}  // namespace tavrel

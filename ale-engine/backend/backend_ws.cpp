// The websocket server: listening and accepting, the handshake checks,
// connection records, subscriptions and every send to a connection. The
// handlers run on ws_thread, one frame at a time, and never wait for a
// service: requests go to the request lanes (backend_requests.cpp).
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <streambuf>

#include "backend/backend.h"
#include "backend/log_limit.h"
#include "backendmsg.pb.h"
#include "bus/log.h"

namespace tavrel {

namespace {

// websocketpp's own log, one line at a time into ours: what it says about
// a client (a failed accept, a bad handshake) is bounded and rate-limited
// like every other line about outsiders.
class library_log_buf : public std::streambuf {
public:
    explicit library_log_buf(log_limiter& limiter) : limiter(limiter) {}

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return 0;
        if (c == '\n') {
            unsigned long held = 0;
            if (limiter.admit(held))
                TAVREL_LOG(WARNING,
                           with_held("websocket library: " + bounded_text(partial, 200), held));
            partial.clear();
        } else if (partial.size() < 4096) {
            partial.push_back(static_cast<char>(c));
        }
        return c;
    }

private:
    log_limiter& limiter;
    std::string partial;
};

class library_log_stream : public std::ostream {
public:
    explicit library_log_stream(log_limiter& limiter) : std::ostream(nullptr), buf(limiter) {
        rdbuf(&buf);
    }

private:
    library_log_buf buf;
};

log_limiter library_lines;

}  // namespace

// Set up here, not on ws_thread, so that a stop that comes before the thread
// has run finds the server ready to be stopped.
void backend::ws_setup() {
    library_log = std::make_unique<library_log_stream>(library_lines);
    ws_server.get_elog().set_ostream(library_log.get());
    ws_server.set_error_channels(websocketpp::log::elevel::warn | websocketpp::log::elevel::rerror |
                                 websocketpp::log::elevel::fatal);
    ws_server.clear_access_channels(websocketpp::log::alevel::all);
    ws_server.set_reuse_addr(true);
    ws_server.init_asio();
    ws_server.set_validate_handler(
        [this](websocketpp::connection_hdl h) { return ws_on_validate(h); });
    ws_server.set_message_handler(
        [this](websocketpp::connection_hdl h, server::message_ptr m) { ws_on_msg(h, m); });
    ws_server.set_open_handler([this](websocketpp::connection_hdl h) { ws_on_open(h); });
    ws_server.set_close_handler([this](websocketpp::connection_hdl h) { ws_on_close(h); });
    ws_server.set_fail_handler([this](websocketpp::connection_hdl h) { ws_on_fail(h); });
    ws_server.set_ping_handler(
        [this](websocketpp::connection_hdl h, std::string p) { return ws_on_ping(h, p); });
    ws_server.set_pong_handler(
        [this](websocketpp::connection_hdl h, std::string p) { ws_on_pong(h, p); });
}

void backend::ws_run() {
    websocketpp::lib::error_code ec;
    std::string why;
    try {
        // Resolved here, without exceptions: a name that does not resolve is
        // a failure to listen like any other.
        boost::system::error_code rec;
        boost::asio::ip::tcp::resolver resolver(ws_server.get_io_service());
        auto found = resolver.resolve(opts.ws_address, std::to_string(opts.ws_port), rec);
        if (rec || found.empty()) {
            why = "cannot resolve the address: " + (rec ? rec.message() : "no address");
        } else {
            ws_server.listen(found.begin()->endpoint(), ec);
            if (ec) why = ec.message();
        }
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!why.empty()) {
        TAVREL_LOG(ERROR, "websocket server cannot listen on " + bounded_text(opts.ws_address) +
                              ":" + std::to_string(opts.ws_port) + ": " + why);
        ws_ended.store(true);
        std::lock_guard<std::mutex> lk(listen_mutex);
        listen_state = -1;
        listen_cv.notify_all();
        return;
    }
    accept_next();
    {
        boost::system::error_code aec;
        auto ep = ws_server.get_local_endpoint(aec);
        std::lock_guard<std::mutex> lk(listen_mutex);
        listen_port = aec ? opts.ws_port : ep.port();
        listen_state = 1;
        listen_cv.notify_all();
    }
    TAVREL_LOG(DEBUG, "starting the websocket server...");
    ws_server.run();
    ws_ended.store(true);
}

// Our own accept loop rather than websocketpp's, which retries a failed
// accept at once: out of file descriptors, that spins a core and floods the
// log. Here a failure waits 100 ms.
void backend::accept_next() {
    websocketpp::lib::error_code ec;
    server::connection_ptr con = ws_server.get_connection();
    if (!con) {
        ws_server.set_timer(100, [this](const websocketpp::lib::error_code& t) {
            if (!t) accept_next();
        });
        return;
    }
    ws_server.async_accept(
        websocketpp::lib::static_pointer_cast<server::transport_con_type>(con),
        [this, con](const websocketpp::lib::error_code& aec) { on_accept(con, aec); }, ec);
    // Not listening any more: the server is stopping.
    if (ec) con->terminate(websocketpp::lib::error_code());
}

void backend::on_accept(server::connection_ptr con, const websocketpp::lib::error_code& ec) {
    if (ec) {
        con->terminate(ec);
        if (ec == websocketpp::error::operation_canceled) return;
        unsigned long held = 0;
        if (accept_failures.admit(held))
            TAVREL_LOG(WARNING, with_held("cannot accept a websocket connection (" + ec.message() +
                                              "), trying again in 100 ms",
                                          held));
        ws_server.set_timer(100, [this](const websocketpp::lib::error_code& t) {
            if (!t) accept_next();
        });
        return;
    }
    // Connections that have not shown the token yet are capped: a new one
    // takes the place of the oldest, so idle connections cannot lock the
    // front ends out (a front end finishes its handshake at once).
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [](const websocketpp::connection_hdl& h) { return h.expired(); }),
                  pending.end());
    if (pending.size() >= opts.pending_connection_limit) {
        websocketpp::lib::error_code gec;
        server::connection_ptr oldest = ws_server.get_con_from_hdl(pending.front(), gec);
        pending.erase(pending.begin());
        if (oldest) {
            unsigned long held = 0;
            if (accept_failures.admit(held))
                TAVREL_LOG(WARNING, with_held("too many websocket connections without a handshake: "
                                              "dropped the oldest",
                                              held));
            oldest->terminate(
                websocketpp::error::make_error_code(websocketpp::error::open_handshake_timeout));
        }
    }
    pending.push_back(con);
    con->start();
    accept_next();
}

bool backend::ws_on_validate(websocketpp::connection_hdl hdl) {
    // Browsers always name the page a script runs in; the engine's own
    // clients name none. A page must not reach the station's radio.
    server::connection_ptr con = ws_server.get_con_from_hdl(hdl);
    const std::string& origin = con->get_request_header("Origin");
    unsigned long held = 0;
    if (!origin.empty()) {
        // The header is the client's text: bounded and escaped, one line a
        // second at most.
        if (origin_refusals.admit(held))
            TAVREL_LOG(WARNING, with_held("refused a websocket handshake from a web page: " +
                                              bounded_text(origin),
                                          held));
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
    if (token_refusals.admit(held))
        TAVREL_LOG(WARNING,
                   with_held("refused a websocket handshake without this run's token", held));
    con->set_status(websocketpp::http::status_code::unauthorized);
    return false;
}

void backend::ws_on_open(websocketpp::connection_hdl hdl) {
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const websocketpp::connection_hdl& h) {
                                     return !h.owner_before(hdl) && !hdl.owner_before(h);
                                 }),
                  pending.end());
    websocketpp::lib::error_code ec;
    server::connection_ptr con = ws_server.get_con_from_hdl(hdl, ec);
    std::lock_guard<std::mutex> lk(connections_mutex);
    connection_data d;
    d.session = next_session++;
    // Frames go out as they are written: otherwise the system holds a small
    // one (a ping among them) back until the client acknowledges the last
    // (up to 40 ms), and a client that reads everything would look, by the
    // pongs it sends, like one that does not.
    if (!ec && con) {
        boost::system::error_code nec;
        con->get_raw_socket().set_option(boost::asio::ip::tcp::no_delay(true), nec);
    }
    connections[hdl] = d;
}

void backend::ws_on_fail(websocketpp::connection_hdl hdl) {
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const websocketpp::connection_hdl& h) {
                                     return h.expired() ||
                                            (!h.owner_before(hdl) && !hdl.owner_before(h));
                                 }),
                  pending.end());
}

void backend::ws_on_close(websocketpp::connection_hdl hdl) {
    reading_paused.erase(hdl);
    bool was_cut_off = false;
    {
        std::lock_guard<std::mutex> lk(connections_mutex);
        auto it = connections.find(hdl);
        if (it == connections.end()) return;
        was_cut_off = it->second.cut_off;
        if (it->second.raw_dropped > 0) report_raw_drops_locked(it->second, "it has closed", true);
        if (it->second.unsent > 0)
            TAVREL_LOG(INFO, "client " + std::to_string(it->second.session) + " closed; " +
                                 std::to_string(it->second.unsent) + " frames were not sent to it");
        connections.erase(it);
    }
    // What the connection held unsent is freed once it is gone: give the
    // memory back to the system rather than keep it for the next flood.
    if (was_cut_off) ws_server.get_io_service().post([] { malloc_trim(0); });
}

void backend::ws_on_msg(websocketpp::connection_hdl hdl, server::message_ptr msg) {
    bool known = false;
    uint32_t session = 0;
    {
        std::lock_guard<std::mutex> lk(connections_mutex);
        auto it = connections.find(hdl);
        if (it != connections.end()) {
            // A connection being closed for not reading is not served.
            if (it->second.cut_off) return;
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
    TAVREL_LOG(DEBUG, "got control string " + bounded_text(text) + " for session " +
                          std::to_string(session));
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

void backend::send_frame(websocketpp::connection_hdl hdl, const std::string& bytes) {
    std::lock_guard<std::mutex> lk(connections_mutex);
    auto it = connections.find(hdl);
    // Gone already: nobody is left to answer.
    if (it == connections.end()) return;
    send_locked(hdl, it->second, bytes);
}

bool backend::may_queue_locked(const server::connection_ptr& con, connection_data& d,
                               std::size_t bytes) {
    const std::size_t queued = con->get_buffered_amount();
    if (queued + bytes <= opts.send_buffer_limit / 2) return true;
    // A client that asks or subscribes and never reads would hold the
    // engine's memory without bound.
    d.cut_off = true;
    ++d.unsent;
    unsigned long limited = 0;
    if (cut_offs.admit(limited))
        TAVREL_LOG(
            WARNING,
            with_held("client " + std::to_string(d.session) + " left " + std::to_string(queued) +
                          " bytes unread: closing its connection (and at most as many "
                          "handed to its socket)",
                      limited));
    websocketpp::lib::error_code ec;
    con->close(websocketpp::close::status::policy_violation, "too much unread data", ec);
    return false;
}

bool backend::raw_data_may_queue_locked(websocketpp::connection_hdl hdl, connection_data& d,
                                        std::size_t bytes) {
    // A connection already cut off, or gone, is counted by send_locked.
    if (d.cut_off) return true;
    websocketpp::lib::error_code ec;
    server::connection_ptr con = ws_server.get_con_from_hdl(hdl, ec);
    if (ec || !con) return true;
    // The system of a client takes as much as its receive buffer holds
    // (often a hundred kilobytes and more) whether its program reads or
    // not, and tells no one how much it has read. A ping says it: its pong
    // comes once the client has read all that was sent before it. So one
    // is out while audio flows, and all the audio sent after the last ping
    // it answered counts as not read, from the first block on: a client is
    // never taken to have read what it has not answered for. Replies and
    // events are not counted: they never cost audio to a client that reads.
    if (!d.ping_out && con->get_state() == websocketpp::session::state::open) {
        con->ping(std::to_string(++d.ping_seq), ec);
        if (!ec) {
            d.ping_out = true;
            d.ping_mark = d.audio_sent;
        }
    }
    const std::size_t unread = d.audio_sent - d.audio_read;
    const std::size_t limit =
        d.unheard_until_ping != 0 ? opts.raw_data_buffer_limit : opts.raw_data_backlog_limit;
    const auto now = std::chrono::steady_clock::now();
    // Once behind, it reads down to half the bound before audio flows
    // again.
    d.raw_behind = d.raw_behind ? unread > limit / 2 : unread + bytes > limit;
    if (d.raw_behind) {
        if (d.raw_dropped == 0) d.raw_first_drop = now;
        ++d.raw_dropped;
        d.raw_last_drop = now;
        // An episode that goes on is said all the same, once a period.
        if (now - d.raw_first_drop >= opts.raw_data_report_every)
            report_raw_drops_locked(d, "it is still behind");
        return false;
    }
    d.audio_sent += bytes;
    if (d.raw_last_drop > d.raw_flowing_since || now - d.raw_last_sent >= raw_data_caught_up)
        d.raw_flowing_since = now;
    d.raw_last_sent = now;
    if (d.raw_dropped > 0 && now - d.raw_flowing_since >= raw_data_caught_up)
        report_raw_drops_locked(d, "it has caught up");
    return true;
}

bool backend::report_raw_drops_locked(connection_data& d, const char* how, bool always) {
    // One line a second at most for all connections; a line held back here
    // keeps its count for the connection's next try, so no loss goes
    // unsaid.
    unsigned long held = 0;
    if (!raw_drops.admit(held) && !always) return false;
    char span[32];
    std::snprintf(span, sizeof span, "%.1f",
                  std::chrono::duration<double>(d.raw_last_drop - d.raw_first_drop).count());
    TAVREL_LOG(WARNING,
               "client " + std::to_string(d.session) +
                   " fell behind on the raw-data stream: " + std::to_string(d.raw_dropped) +
                   " raw-data frames were not sent to it in " + span + " s; " + how);
    d.raw_dropped = 0;
    return true;
}

void backend::ws_on_pong(websocketpp::connection_hdl hdl, const std::string& payload) {
    std::lock_guard<std::mutex> lk(connections_mutex);
    auto it = connections.find(hdl);
    if (it == connections.end()) return;
    connection_data& d = it->second;
    if (!d.ping_out || payload != std::to_string(d.ping_seq)) return;
    d.ping_out = false;
    d.audio_read = d.ping_mark;
    if (d.ping_seq >= d.unheard_until_ping) d.unheard_until_ping = 0;
}

bool backend::ws_on_ping(websocketpp::connection_hdl hdl, const std::string& payload) {
    std::lock_guard<std::mutex> lk(connections_mutex);
    auto it = connections.find(hdl);
    if (it == connections.end() || it->second.cut_off) return false;
    websocketpp::lib::error_code ec;
    server::connection_ptr con = ws_server.get_con_from_hdl(hdl, ec);
    return !ec && con && may_queue_locked(con, it->second, payload.size());
}

void backend::send_locked(websocketpp::connection_hdl hdl, connection_data& d,
                          const std::string& bytes) {
    if (d.cut_off) {
        ++d.unsent;
        return;
    }
    websocketpp::lib::error_code ec;
    server::connection_ptr con = ws_server.get_con_from_hdl(hdl, ec);
    if (!ec && con) {
        if (!may_queue_locked(con, d, bytes.size())) return;
        ec = con->send(bytes, websocketpp::frame::opcode::binary);
    }
    if (ec) {
        // Logged once for the connection, and never sent to it: a failing
        // log subscriber would otherwise feed on its own failures.
        d.cut_off = true;
        ++d.unsent;
        unsigned long held = 0;
        if (cut_offs.admit(held))
            TAVREL_LOG(ERROR, with_held("failed to send on websocket to client " +
                                            std::to_string(d.session) + ": " + ec.message(),
                                        held));
    }
}

}  // namespace tavrel

// The engine's root object. Constructing a backend brings the whole engine
// up: the log file, the database service (with the settings defaults seeded
// before anything reads them), the link controller, the radio controller and
// the backend's own nine threads:
//   ws_run             the websocket server: subscriptions, requests, replies
//   lc_event_loop      selcallcontroller_rxmsg -> "sub lcevents"
//   rc_event_loop      cat_events_stub         -> "sub rcevents" (JSON text)
//   dec_event_loop     decodermsg_stub         -> "sub decevents"
//   sink_event_loop    sink_event_stub         -> "sub sinkevents"
//   log_event_loop     log                     -> debug.log and "sub logevents"
//   raw_data_loop      rawdatamsg              -> "sub rawdata"
//   gps_loop           the GPS receiver's port
//   settingsdb_events  settingsdb_events_be    (gpsDeviceEnable)
//
// One backend per process: the mailboxes are process-wide. The constructor,
// stop() and the destructor run on the creator's thread; stop() is called
// once and returns when every engine thread has ended (the radio
// controller's included); the destructor is valid only after stop().
//
// Locks: connections_mutex guards the connection records; each stream holds
// it while it sends one event to all its subscribers, and the log writer also
// while it turns the files over. Request locks (bus/request.h) are taken on
// the websocket thread only for the one exchange they guard.
//
// What is refused: a websocket handshake that carries an Origin header (a
// web page; the engine's own clients send none), and one without this run's
// token ("Authorization: Bearer TOKEN"): any local process can reach the
// port, and only a front end that can read the owner-only token file in the
// data folder (or that runs in this process) may key the transmitter; a frame that does not parse
// is answered ERR (requests) or dropped with a log line, and the connection
// stays up. The server listens on 127.0.0.1 unless the creator names
// another address.
//
// Hostile and careless clients: requests are checked against what a client
// may send (the radio controller's internal no-reply forms and settings
// larger than setting_size_limit are answered ERR) and carried to their
// services on request lanes (backend_requests.cpp), each exchange with a
// time-out, so no client can stall the websocket thread or another client.
// A client that sends faster than a service answers is not refused: its
// connection is no longer read while that service's lane is full, and is
// read again once the lane has drained (lane_queue_limit).
// A connection holding more than send_buffer_limit bytes that it has not
// read is closed; raw-data frames stop well before that: a client that has
// not read raw_data_backlog_limit of the audio it was sent (while audio
// flows one ping is out to it, and a pong says it has read all sent before
// its ping) gets no more audio until it has read half of it, so a client
// that falls behind on the audio stream loses audio, not its answers nor
// its connection, and replies and events never cost audio to one that
// keeps up.
// Connections that have not finished their handshake are capped (the oldest
// is dropped for a new one) and time out as websocketpp does; a failed
// accept (no file descriptors left) backs off. What outsiders send reaches
// the log only bounded, escaped and at most once a second per kind
// (log_limit.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "backend/log_limit.h"
#include "link/linkcontroller.h"
#include "radio/radiocontroller.h"

namespace tavrel {

class database;
class data_folder_lock;
class log_files;
namespace mailbox {
class mailbox;
}

// The GPS receiver's serial reader, as the backend uses it: GpsIf
// (gps/gps_if.h) unless the creator brings another.
class gps_port {
public:
    virtual ~gps_port() = default;
    // 0 when the port is open (or the name is "None"), non-zero otherwise.
    // May be called while another thread is inside serialWork().
    virtual int openDriver(const std::string& port, int baud, int bits, int parity, int stopbits,
                           bool rtscts) = 0;
    virtual void closeDriver() = 0;
    // 1: a position sentence with a fix was read; 0: one without a fix;
    // negative otherwise. Returns after one short read, or after about a
    // second when the port is closed, at once when a control call
    // (closeDriver() among them) changes the port: stop() closes the port
    // to end the GPS thread's wait.
    virtual int serialWork() = 0;
};

struct backend_options {
    // Where the websocket listens. Another address than 127.0.0.1 only when
    // the operator asks for it; port 0 takes any free port (tests).
    std::string ws_address = "127.0.0.1";
    int ws_port = 10101;
    // Folder of the log files; empty: the working directory, or the data
    // folder when that cannot be read.
    std::string log_dir;
    // The services' own seams (tests put stand-ins there).
    radio_options radio;
    linkcontroller_options link;
    // Default: GpsIf on the serial library's port.
    std::function<std::unique_ptr<gps_port>()> gps;
    // The token that front ends present; empty: a random one for this run.
    // Either way it is written to token_file_name in the data folder,
    // readable by its owner only.
    std::string ws_token;
    // How long a request from a front end waits for its service's reply
    // before it is answered ERR.
    int request_timeout_ms = 15000;
    // Bytes the engine may hold unsent for one connection before it is
    // closed: its queue and the batch already handed to the socket together
    // (the queue is held to half of it). A client that never reads holds at
    // most this until its close times out (5 s) and the connection is let go.
    std::size_t send_buffer_limit = 8u << 20;
    // Raw-data frames (the stream of the modem's audio, about 32 kB a second
    // received and 65 kB with a transmission) are sent to a connection only
    // while the audio it has not read stays within this: all the audio it was
    // sent after the last ping it answered (one is out while audio flows;
    // its pong comes once the client has read everything sent before it),
    // wherever that waits: the engine's queue, its socket, the client's own
    // system (a hundred kilobytes and more with a default receive buffer).
    // Replies and other events are not counted: a client that reads what it
    // is sent loses no audio, whatever it asked for. Past the bound, its
    // raw-data frames are dropped until it has read all but half of it, and
    // its replies and events wait behind this much audio at most: eight
    // blocks of received audio (240 ms), so a client that reads a sixteenth
    // of the stream has its answer within about four seconds of it being
    // sent. A client that answers no pings is taken to have read none of it:
    // it gets this much audio, then none. Each episode of lost audio is one
    // log line with the frames lost, written once raw data has reached the
    // client for two seconds without a loss, or when it closes, or when it
    // has lasted raw_data_report_every (then again each period).
    std::size_t raw_data_backlog_limit = 8u << 10;
    // The same while the engine does not read the connection (a service's
    // queue is full of its requests, as with a code plug's apply): its
    // pongs wait unread too, and a client that reads everything would look
    // like one that reads nothing. From the pause until the pong of a ping
    // sent once it is read again: 256 KiB (8 s of received audio).
    std::size_t raw_data_buffer_limit = 256u << 10;
    // How often an episode of lost audio that goes on is said.
    std::chrono::seconds raw_data_report_every{60};
    // Connections that have not yet finished their websocket handshake.
    std::size_t pending_connection_limit = 64;
};

class backend {
public:
    // Brings the engine up; every service runs when it returns (the
    // websocket may still be about to listen: wait_listening()). Makes and
    // tightens the data folder first (database/private_folder.h), throwing
    // std::runtime_error, saying why, when it cannot be used (another user's
    // folder, or a link leading to one, or a link another user made). Then
    // locks it (data_folder_lock.h): throws data_folder_in_use, having
    // touched nothing in it, when another engine holds it. Throws
    // std::runtime_error, naming the file, when the mail store cannot be
    // opened. Raises the soft limit of open files to the hard one. Throws
    // what the database service throws when its files cannot be opened (a
    // link in place of one among them: none is followed).
    backend(const std::string& db_dir, const std::string& maildb,
            backend_options options = backend_options());
    ~backend();
    backend(const backend&) = delete;
    backend& operator=(const backend&) = delete;

    // Stops the engine: PTT released first, then the link and radio
    // controllers (the sound card's close bounded while the program stops,
    // bus/stopping.h), the databases, the threads. Each step is named to
    // the stop's guard.
    void stop();
    // Unkeys every transmitter now; the program's stop calls it before
    // anything that may wait (the headset's sound device).
    void release_ptt();

    // Waits at most `ms` for the websocket server to listen: the port it
    // listens on, or -1 when it could not (the reason is logged).
    int wait_listening(int ms);

    const std::string& log_folder() const { return log_dir; }

    // This run's websocket token, for a front end in the same process.
    const std::string& ws_token() const { return opts.ws_token; }
    static constexpr const char* token_file_name = "ws_token";

    // The longest setting name or value a front end may store: room for a
    // list of a thousand channel names; a larger one is answered ERR.
    static constexpr std::size_t setting_size_limit = 65536;
    // Requests waiting on one service's lane before the connections that
    // send to it stop being read; they are read again when half of these
    // have been served. Every request is served, in order: a front end's
    // burst (a code plug's apply) waits in the client's socket, not here.
    // What a connection had already read when its lane filled is queued all
    // the same: at most one read buffer (16 KiB of frames) per connection
    // over the bound.
    static constexpr std::size_t lane_queue_limit = 64;

    // The settings every service finds on a fresh installation, in seeding
    // order.
    static const std::vector<std::pair<const char*, const char*>>& settings_defaults();

private:
    using server = websocketpp::server<websocketpp::config::asio>;
    // The subscription bit of the raw-data stream ("sub rawdata").
    static constexpr uint32_t raw_data_bit = 0x04;
    // While a client catches up, its socket takes the engine's queue in
    // batches and losses come and go: an episode is over once raw data has
    // reached it this long without a loss. A pause of the stream is not
    // reaching it: the modem delivers the audio of a pause in a burst after
    // it, and a client still behind must not take that burst unbounded.
    static constexpr std::chrono::seconds raw_data_caught_up{2};
    struct connection_data {
        uint32_t session = 0;
        uint32_t subscriptions = 0;
        // Set when a send failed or the client left too much unread: nothing
        // more is sent to it (not even the log line about it) and its frames
        // are ignored until it is gone.
        bool cut_off = false;
        unsigned long unsent = 0;  // frames not sent since
        // Raw-data frames not sent since the episode's last line (none
        // while it is not behind), the first and last of them, whether it is
        // behind now, and when raw data began reaching it again after the
        // last loss (without a gap of raw_data_caught_up).
        unsigned long raw_dropped = 0;
        bool raw_behind = false;
        std::chrono::steady_clock::time_point raw_first_drop, raw_last_drop, raw_flowing_since,
            raw_last_sent;
        // Raw-data bytes sent to it; of those, the ones its client has surely
        // read (all sent before the last ping it answered); the ping out (one
        // at a time) and the raw-data bytes sent before it.
        std::size_t audio_sent = 0, audio_read = 0, ping_mark = 0;
        unsigned long ping_seq = 0;
        bool ping_out = false;
        // While not 0, the engine has not read the connection (a lane full
        // of its requests) since before this ping was sent, and its pongs
        // said nothing meanwhile: the larger raw-data bound holds until
        // the pong of this ping, or of a later one, is read.
        unsigned long unheard_until_ping = 0;
    };
    struct request_job;
    struct request_lane;

    // Threads.
    void ws_run();
    void lc_event_loop();
    void rc_event_loop();
    void dec_event_loop();
    void sink_event_loop();
    void log_event_loop();
    void raw_data_loop();
    void gps_loop();
    void settingsdb_events();

    // Websocket handlers and dispatch (ws_thread; ws_setup on the creator's).
    void ws_setup();
    bool ws_on_validate(websocketpp::connection_hdl hdl);
    void ws_on_open(websocketpp::connection_hdl hdl);
    void ws_on_close(websocketpp::connection_hdl hdl);
    void ws_on_msg(websocketpp::connection_hdl hdl, server::message_ptr msg);
    void ws_on_fail(websocketpp::connection_hdl hdl);
    void accept_next();
    void on_accept(server::connection_ptr con, const websocketpp::lib::error_code& ec);
    void dispatch(websocketpp::connection_hdl hdl, const std::string& payload);
    // Any thread: one frame to one connection, under connections_mutex.
    void send_frame(websocketpp::connection_hdl hdl, const std::string& bytes);
    // The caller holds connections_mutex; `d` is the connection's record.
    void send_locked(websocketpp::connection_hdl hdl, connection_data& d, const std::string& bytes);
    // Whether `bytes` more may be queued for the connection; past the
    // bound it is cut off and closed (connections_mutex held). websocketpp
    // counts only its queue, not the batch its socket write took from it;
    // that batch is all the queue held when it was taken, so a queue kept
    // to half the limit keeps both together within it.
    bool may_queue_locked(const server::connection_ptr& con, connection_data& d, std::size_t bytes);
    // Whether a raw-data frame of `bytes` goes to the connection, or is
    // dropped while it is behind on the audio (connections_mutex held).
    bool raw_data_may_queue_locked(websocketpp::connection_hdl hdl, connection_data& d,
                                   std::size_t bytes);
    // The line of an episode of dropped raw-data frames, with the frames
    // dropped since the last one; false when the log took no line of this
    // kind just now (the count is kept for the next try). `always` writes it
    // all the same (the connection is closing: no later try).
    bool report_raw_drops_locked(connection_data& d, const char* how, bool always = false);
    // A client's ping: answered while the pong fits under the bound.
    bool ws_on_ping(websocketpp::connection_hdl hdl, const std::string& payload);
    // A client's answer to a ping: it has read all sent before the ping.
    void ws_on_pong(websocketpp::connection_hdl hdl, const std::string& payload);

    // Request lanes (backend_requests.cpp).
    void start_lanes();
    void stop_lanes();
    void lane_loop(request_lane& lane);
    void serve(request_job& job);
    // ws_thread: stops reading a connection (from inside its message
    // handler) and reads it again when no full lane still holds it.
    void pause_reading(websocketpp::connection_hdl hdl);
    void resume_reading(const std::vector<websocketpp::connection_hdl>& hdls);
    // Marks the connection's record as read or not (connections_mutex taken).
    void mark_reading(websocketpp::connection_hdl hdl, bool reading);

    // Streams: one event to every subscriber of `bit`, under
    // connections_mutex; event_msg sends one frame to one connection.
    void forward(uint32_t bit, int type, const std::string& bytes);
    // The caller holds connections_mutex.
    void event_msg(websocketpp::connection_hdl hdl, connection_data& d, int type,
                   const std::string& bytes);
    void stream_loop(mailbox::mailbox& box, uint32_t bit,
                     const std::function<bool(const std::string&, int&)>& type_of);

    // Log files.
    void write_log_line(const std::string& line);

    // Settings and GPS.
    int get_setting(const std::string& name, std::string& value);
    int openGps();

    std::atomic<bool> running{true};
    backend_options opts;
    std::unique_ptr<data_folder_lock> folder_lock;
    std::string data_folder;  // real path, set once before the threads start

    std::thread ws_thread, lc_event_thread, rc_event_thread, dec_event_thread, sink_event_thread,
        log_thread, raw_data_thread, gps_thread, settings_thread;

    std::unique_ptr<gps_port> gps;
    std::unique_ptr<log_files> logs;
    server ws_server;
    uint32_t next_session = 0;
    std::map<websocketpp::connection_hdl, connection_data,
             std::owner_less<websocketpp::connection_hdl>>
        connections;
    std::mutex connections_mutex;
    std::string log_dir;

    std::unique_ptr<database> db;
    std::unique_ptr<linkcontroller> lc;
    std::unique_ptr<RadioController> rc;

    // The listening state, for wait_listening().
    std::mutex listen_mutex;
    std::condition_variable listen_cv;
    int listen_state = 0;  // 0 not yet, 1 listening, -1 failed
    int listen_port = -1;
    std::atomic<bool> ws_ended{false};

    std::vector<std::unique_ptr<request_lane>> lanes;
    // Connections not being read because a lane was full (ws_thread only),
    // held here: websocketpp keeps a connection alive only through its
    // pending reads, writes and timers, and a paused idle one has none.
    std::map<websocketpp::connection_hdl, server::connection_ptr,
             std::owner_less<websocketpp::connection_hdl>>
        reading_paused;
    // Accepted connections still in their handshake, oldest first
    // (ws_thread only).
    std::vector<websocketpp::connection_hdl> pending;
    // What the websocket library itself logs, line by line into the log.
    std::unique_ptr<std::ostream> library_log;
    log_limiter origin_refusals, token_refusals, refused_requests, slow_services, accept_failures,
        cut_offs, raw_drops;
};

}  // namespace tavrel

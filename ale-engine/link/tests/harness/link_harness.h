// The link controller's test bench, for its own tests and those of the
// folders that talk to it (radio controller, backend). Everything runs on the
// real global mailboxes, so one bench per process (CTest runs each case in a
// process of its own):
//   - the real database service on a temporary folder, seeded with the
//     backend's defaults of the settings the link controller reads;
//   - a stand-in radio controller that answers cat_ctrl_req from a table,
//     records every request and publishes radio events;
//   - a stand-in modem that records the encoder orders and can answer with
//     TX_COMPLETE (or any audio-sink event);
//   - captures of selcallcontroller_rxmsg and of the log;
//   - the manual clock (bus/clock.h) with a tick the test calls, a random
//     source that repeats a given sequence, and a seam for the fatal exit.
// Waits on other threads have a generous real-time bound; no wait stands in
// for a protocol time-out: those run on the manual clock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bus/mailbox.h"
#include "bus/request.h"
#include "database/database.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace tavrel {

namespace link_harness {

// How long a test waits for another thread to act before it fails.
constexpr int wait_ms = 10000;

struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
};

// The backend's seeded defaults of the settings the link controller reads,
// in seeding order.
const std::vector<std::pair<std::string, std::string>>& link_settings_defaults();

// Polls `done` until it holds or `ms` pass.
bool eventually(const std::function<bool()>& done, int ms = wait_ms);

// Everything delivered to one mailbox, collected by a thread of its own.
class capture {
public:
    explicit capture(mailbox::mailbox& box);
    ~capture();
    capture(const capture&) = delete;
    capture& operator=(const capture&) = delete;

    std::vector<std::string> all();
    // Forgets everything delivered so far, collected or still queued.
    void clear();
    // While held, deliveries stay queued on the mailbox (to see what was
    // there at some moment); releasing collects them.
    void hold(bool on);
    // Waits until `done` holds for what has been collected.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                  int ms = wait_ms);

private:
    void run();
    mailbox::mailbox& box;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> items;
    std::atomic<bool> running{true};
    std::atomic<bool> held{false};
    std::thread thread;
};

// Log lines collected, with helpers to look for a text.
class log_capture : public capture {
public:
    log_capture();
    // Lines that contain `text`.
    std::vector<std::string> lines_with(const std::string& text);
    bool wait_for_text(const std::string& text, int ms = wait_ms);
};

// The controller's events, parsed.
class event_capture : public capture {
public:
    event_capture();
    std::vector<LinkControllerRxMsg> events();
    std::vector<int> types();
    bool wait_for_type(int type, int ms = wait_ms);
};

// The radio controller as the link controller sees it: a server on
// cat_ctrl_req that answers each request type from a table (OK unless told
// otherwise) and records every request, and the publisher of radio events.
class radio_standin {
public:
    radio_standin();
    ~radio_standin();
    radio_standin(const radio_standin&) = delete;
    radio_standin& operator=(const radio_standin&) = delete;

    void answer(int request_type, int reply_type);
    // The `scanning` of SCAN_STATUS replies.
    void set_scanning(bool on);
    // While held, requests are recorded but not answered; releasing answers
    // them in order.
    void hold(bool on);
    std::vector<RadioControllerCtrlMsg> requests();
    std::vector<int> request_types();
    bool wait_for_requests(size_t count, int ms = wait_ms);
    void clear();

    // Publishes a radio event to every consumer (cat_events_sc among them).
    void publish(const std::string& json);
    // {"type":N} plus the members given as JSON text, e.g. "\"ptt\":true".
    static std::string event_json(int type, const std::string& members = "");

private:
    void run();
    void serve();
    void reply(RadioControllerCtrlMsg m);  // under lock
    std::mutex lock;
    std::condition_variable changed;
    std::map<int, int> table;
    bool scanning = false;
    bool held = false;
    std::vector<RadioControllerCtrlMsg> seen;
    std::vector<RadioControllerCtrlMsg> pending;
    std::atomic<bool> running{true};
    std::thread thread;
};

// The modem as the link controller sees it: the consumer of encodermsg.
class modem_standin {
public:
    explicit modem_standin(bool complete_each_order = false);
    ~modem_standin();
    modem_standin(const modem_standin&) = delete;
    modem_standin& operator=(const modem_standin&) = delete;

    std::vector<EncoderMsg> orders();
    bool wait_for_orders(size_t count, int ms = wait_ms);
    // The audio interface's report that the last sample was played.
    static void complete_tx();
    // Its report of a transmission that ended cut short: given up before it
    // played whole (an abort, a PTT error).
    static void cut_tx();
    // Any audio-sink event (TX_ACTIVE, AUDIO_IF_ERROR, AUDIO_IF_FATAL).
    static void audio_event(int type);

private:
    void run();
    bool complete_each;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<EncoderMsg> seen;
    std::atomic<bool> running{true};
    std::thread thread;
};

// The manual clock, installed for the bench's lifetime.
class manual_clock {
public:
    manual_clock();
    ~manual_clock();
    void advance_ms(int64_t ms);
};

// What is left of a timer on the manual clock, -1 when it is not running. A
// test that finds the full time left knows the timer was started at this
// moment and when it fires; what a timer was last started with survives a
// stop and proves neither.
inline int64_t left_ms(const timer& t) { return t.stopped() ? -1 : t.remaining(); }

// A random source that repeats `values` in order.
std::function<uint32_t()> sequence_random(std::vector<uint32_t> values);

// Records the exit status the controller asked for instead of ending the
// process.
class exit_seam {
public:
    std::function<void(int)> function();
    bool wait(int ms = wait_ms);
    bool called() const { return was_called; }
    int status() const { return code; }  // as the parent would see it: 0 to 255

private:
    std::atomic<bool> was_called{false};
    std::atomic<int> code{0};
};

// Activity reports recorded instead of posted.
class recording_reports : public link_reports {
public:
    struct online {
        std::string url, key;
        int32_t heartbeat_s = 0;
        double lat = 0, lon = 0;
        bool with_position = false;
    };
    void post_online(const char* user_agent, const std::string& url, const std::string& key,
                     int32_t heartbeat_s, double lat, double lon, bool with_position) override;
    std::vector<online> onlines();

    // ---- Heartbeats, what was heard, links made and ended, going off line.
    // One record per post: `kind` names the report ("heartbeat",
    // "hflink_call", "hflink_call_msg", "hflink_sound", "shares_call",
    // "shares_sound", "hflink_linked", "shares_linked", "hflink_unlinked",
    // "shares_unlinked", "offline"); the other fields hold what that report
    // carries.
    struct post {
        std::string kind, url, key, nick_or_station, net, to, from, reason, message;
        double hz = 0, time_s = 0;
        int64_t next_s = 0;
        int32_t ber = 0, sinad = 0;
        bool with_position = false;
    };
    void hflink_post_call(const char* user_agent, const std::string& own_call,
                          const std::string& net, double hz, const std::string& to,
                          const std::string& from, int32_t ber, int32_t sinad,
                          double timestamp) override;
    void hflink_post_call_msg(const char* user_agent, const std::string& own_call,
                              const std::string& net, double hz, const std::string& to,
                              const std::string& from, int32_t ber, int32_t sinad, double timestamp,
                              const std::string& message) override;
    void hflink_post_sound(const char* user_agent, const std::string& own_call,
                           const std::string& net, double hz, const std::string& from, int32_t ber,
                           int32_t sinad, double timestamp) override;
    void shares_post_call(const char* user_agent, const std::string& url, const std::string& key,
                          const std::string& to, const std::string& from, double hz, int32_t ber,
                          int32_t sinad, double timestamp) override;
    void shares_post_sound(const char* user_agent, const std::string& url, const std::string& key,
                           const std::string& from, double hz, int32_t ber, int32_t sinad,
                           double timestamp) override;
    void post_heartbeat(const char* user_agent, const std::string& url, const std::string& key,
                        int64_t next_s, double lat, double lon, bool with_position) override;
    void hflink_post_linked(const char* user_agent, const std::string& nick, const std::string& net,
                            double hz, double time_s) override;
    void shares_post_linked(const char* user_agent, const std::string& url, const std::string& key,
                            const std::string& to, const std::string& from, double hz,
                            double time_s) override;
    void hflink_post_unlinked(const char* user_agent, const std::string& station_id,
                              const std::string& net, double hz, double time_s) override;
    void shares_post_unlinked(const char* user_agent, const std::string& url,
                              const std::string& key, const std::string& remote,
                              const std::string& own, double hz, double time_s) override;
    void shares_post_offline(const char* user_agent, const std::string& url, const std::string& key,
                             const std::string& reason) override;
    std::vector<post> posts();

private:
    void record(post p);
    std::mutex lock;
    std::vector<online> seen;
    std::vector<post> seen_posts;
};

struct bench_options {
    // Settings stored over the defaults, and settings left out altogether.
    std::map<std::string, std::string> settings;
    std::set<std::string> omit;
    bool hold_tx_queue = false;
    bool complete_each_order = false;
    std::vector<uint32_t> random = {0};
    // Empty: a mail store in the temporary folder.
    std::string maildb_path;
    // Construct the controller at once (else call start()).
    bool start = true;
};

// The whole bench: stand-ins and captures first, then the database (seeded),
// then the controller. Taken down in the reverse order; mailboxes drained.
class bench {
public:
    explicit bench(bench_options options = {});
    ~bench();

    void start();
    linkcontroller& lc() { return *controller; }
    database& db() { return *service; }
    // Stops and deletes the controller (joining its threads).
    void stop_controller();

    // Waits until the control thread has loaded the settings and serves, and
    // the four table copies have made their first load.
    bool wait_loaded(int ms = wait_ms);
    // Moves the manual clock and lets the timer thread's pass run once.
    void tick(int64_t ms = 100);

    // A control command and its reply (type ERR when none came).
    LinkControllerCtrlMsg command(LinkControllerCtrlMsg msg);
    LinkControllerCtrlMsg command(int type);
    // Raw bytes as the control request, and the reply's bytes.
    std::string command_bytes(const std::string& request);
    // A request to a database table, as the front end would send it.
    template <class Msg>
    Msg ask(const mailbox::request_pair& pair, Msg msg) {
        mailbox::request(pair, msg, mailbox::identity::frontend);
        return msg;
    }

    bench_options options;
    temp_dir dir;
    manual_clock clock;
    exit_seam exit;
    std::shared_ptr<recording_reports> reports = std::make_shared<recording_reports>();
    event_capture events;
    log_capture log;
    radio_standin radio;
    modem_standin modem;

private:
    std::unique_ptr<database> service;
    std::unique_ptr<linkcontroller> controller;
};

// ---- Transmit side: a station's configuration seeded through the real
// database, and transmit requests as the front end sends them.
struct seeded_network {
    std::string name;
    int type = 6;        // 5 AQC, 6 ALE
    int preamble_s = 2;  // seconds, as the table holds it
    int sound_min = 0;   // minutes between soundings; 0 none
    int dwell = 200;
    std::string channels;  // comma-separated names
    std::string report_sys;
};

// Adds rows and waits until the controller's copies hold them.
void seed_channel(bench& b, const std::string& name, double hz, bool tx = true);
void seed_network(bench& b, const seeded_network& n);
void seed_address(bench& b, const std::string& address, const std::string& network,
                  bool primary = true);
// An LQA measurement toward `station` on a channel, stored now.
void seed_lqa(bench& b, const std::string& station, const std::string& channel, double hz, int ber,
              int sinad);

// A transmit request; `channel` empty gives none.
LinkControllerTxMsg tx_request(int type, int subtype, const std::string& to,
                               const std::string& channel, const std::string& network);
void send_request(const LinkControllerTxMsg& req);

}  // namespace link_harness

}  // namespace tavrel

#include "link/tests/harness/link_harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "addressdbctrlmsg.pb.h"
#include "bus/clock.h"
#include "bus/mailboxes.h"
#include "channeldbctrlmsg.pb.h"
#include "controlmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"

namespace tavrel {

namespace link_harness {

using namespace std::chrono;

temp_dir::temp_dir() {
    // In TMPDIR, as the test framework's own temporary files.
    const char* tmpdir = getenv("TMPDIR");
    // mkdtemp overwrites the six X's in place, so it needs a writable string of its own. A TMPDIR
    // that is set but empty counts as unset.
    std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/tavrel_link_XXXXXX";
    const char* made = mkdtemp(tmpl.data());
    // The returned pointer points into tmpl, so the name is copied before tmpl goes. On failure it
    // is null and path stays empty.
    path = made ? made : "";
}

temp_dir::~temp_dir() {
    // Nothing is removed when no folder was made. The quotes keep a path with spaces together as
    // one argument.
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
}

const std::vector<std::pair<std::string, std::string>>& link_settings_defaults() {
    // Built on the first call and handed out by reference ever after. A vector of pairs keeps the
    // order as written, which a map would sort away.
    static const std::vector<std::pair<std::string, std::string>> d = {
        {"myAddr", "3999"},
        {"myAddr6", "33999"},
        {"myAddrSelCal16", "AB-CD"},
        {"myAddrSelCal32", "AT-1Z"},
        {"myCall", "NOCALL"},
        {"LinkTimeout", "360"},
        {"CallTimeout", "360"},
        {"CallResponseTimeout", "6000"},
        {"CallAckTimeout", "4000"},
        {"ArqResponseTimeout", "2000"},
        {"TxTunePreamble", "0"},
        {"TxTuneGap", "0"},
        {"VoxPreamble", "0"},
        {"SilencePreamble", "0"},
        {"CallRetryCount", "2"},
        {"ArqRetryCount", "6"},
        {"reporting", "1"},
        {"gpsResponseEnabled", "0"},
        {"gpsAutomaticReports", "0"},
        {"UseHangupSound", "0"},
        {"HangupSoundLength", "0"},
        {"AleLqaExchange", "0"},
        {"LbtTimeout", "3"},
        {"EnableLbt", "1"},
        {"EnableAnycall", "0"},
        {"EnableAllcall", "1"},
        {"EnableSounding", "0"},
        {"LQADecay", "7"},
        {"LQAWindow", "2"},
        {"dataModeBehavior", "0"},
        {"CallListenTime", "0"},
        {"AutoScanTimeout", "0"},
        {"GpsLocationLat", "0.0"},
        {"GpsLocationLon", "0.0"},
        {"GpsStatus", "0"},
        {"sharesReportingKey", "NotSet"},
        {"sharesReportingUrl", "NotSet"},
        {"selCalCallTimeout", "60"},
    };
    return d;
}

// Runs on the steady clock, because the bench's manual clock stands still while a test waits. The
// condition is tested before the deadline, so even a bound of 0 ms gives it one try.
bool eventually(const std::function<bool()>& done, int ms) {
    const auto end = steady_clock::now() + milliseconds(ms);
    while (!done()) {
        if (steady_clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

// ---- capture -----------------------------------------------------------------

capture::capture(mailbox::mailbox& b) : box(b) {
    // Attached before the thread starts and detached after it is joined, so run() works on an
    // attached mailbox for its whole life.
    box.attach_consumer();
    thread = std::thread(&capture::run, this);
}

capture::~capture() {
    // The flag has to fall before the notify: a thread woken first could find it still set and go
    // back to waiting, and the join would hang.
    running = false;
    box.notify();
    thread.join();
    box.detach_consumer();
}

// Fetches under the lock, so clear() never meets a message that has left the
// mailbox but is not collected yet.
void capture::run() {
    while (running) {
        box.wait();
        std::lock_guard<std::mutex> lk(lock);
        // held is read again before each fetch, so a hold set in the middle of a drain leaves the
        // rest queued on the mailbox.
        std::string s;
        while (!held && box.fetch(s)) items.push_back(std::move(s));
        // Sent even when nothing was fetched; waiters test their condition again, so a spare
        // wake-up costs nothing.
        changed.notify_all();
    }
}

std::vector<std::string> capture::all() {
    std::lock_guard<std::mutex> lk(lock);
    return items;
}

// held is atomic, so no lock is taken here. Releasing wakes the thread to collect what stayed
// queued in the meantime.
void capture::hold(bool on) {
    held = on;
    if (!on) box.notify();
}

void capture::clear() {
    std::lock_guard<std::mutex> lk(lock);
    // What was delivered before the clear and not collected yet goes too:
    // a test that clears after polling a state must not meet it later.
    std::string s;
    // While held this loop does not run: queued messages stay for the release, and just the
    // collected ones are forgotten.
    while (!held && box.fetch(s)) {
    }
    items.clear();
}

// `done` runs with the lock held, so it must not call all() or clear() on the same capture, which
// would deadlock. At the time-out the result is that of one last test.
bool capture::wait_for(const std::function<bool(const std::vector<std::string>&)>& done, int ms) {
    std::unique_lock<std::mutex> lk(lock);
    return changed.wait_for(lk, milliseconds(ms), [&] { return done(items); });
}

log_capture::log_capture() : capture(mailbox::log()) {}

std::vector<std::string> log_capture::lines_with(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& l : all())
        if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
}

// Lines collected before the call count too. To wait for a new occurrence of a text seen earlier,
// call clear() first.
bool log_capture::wait_for_text(const std::string& text, int ms) {
    return wait_for(
        [&](const std::vector<std::string>& lines) {
            for (const std::string& l : lines)
                if (l.find(text) != std::string::npos) return true;
            return false;
        },
        ms);
}

event_capture::event_capture() : capture(mailbox::selcallcontroller_rxmsg()) {}

std::vector<LinkControllerRxMsg> event_capture::events() {
    std::vector<LinkControllerRxMsg> out;
    for (const std::string& s : all()) {
        // The parse result is not looked at, so each delivery yields one entry and the indexes
        // match those of all(). wait_for_type differs: it passes over what does not parse.
        LinkControllerRxMsg m;
        m.ParseFromString(s);
        out.push_back(m);
    }
    return out;
}

std::vector<int> event_capture::types() {
    std::vector<int> out;
    for (const LinkControllerRxMsg& m : events()) out.push_back(m.type());
    return out;
}

bool event_capture::wait_for_type(int type, int ms) {
    return wait_for(
        [&](const std::vector<std::string>& items) {
            // Goes through all collected events at each wake-up, so one that arrived before the
            // call satisfies the wait at once.
            for (const std::string& s : items) {
                LinkControllerRxMsg m;
                if (m.ParseFromString(s) && m.type() == type) return true;
            }
            return false;
        },
        ms);
}

// ---- radio -------------------------------------------------------------------

radio_standin::radio_standin() {
    mailbox::cat_ctrl_req().attach_consumer();
    thread = std::thread(&radio_standin::run, this);
}

radio_standin::~radio_standin() {
    // Same order as in ~capture: flag, wake-up, join, and the detach last, when the thread no
    // longer touches the mailbox.
    running = false;
    mailbox::cat_ctrl_req().notify();
    thread.join();
    mailbox::cat_ctrl_req().detach_consumer();
}

void radio_standin::run() {
    while (running) {
        mailbox::cat_ctrl_req().wait();
        serve();
    }
}

void radio_standin::serve() {
    std::string raw;
    while (mailbox::cat_ctrl_req().fetch(raw)) {
        RadioControllerCtrlMsg m;
        m.ParseFromString(raw);
        // One lock covers recording and answering. When wait_for_requests returns, the request it
        // counted has already been answered or put in pending, and hold(false) cannot slip in
        // between and upset the order.
        std::lock_guard<std::mutex> lk(lock);
        seen.push_back(m);
        changed.notify_all();
        if (held)
            pending.push_back(m);
        else
            reply(m);
    }
}

void radio_standin::reply(RadioControllerCtrlMsg m) {
    // The table is consulted when the reply goes out, not when the request came in. An answer()
    // set during a hold therefore applies to requests already pending.
    auto it = table.find(m.type());
    // The request itself becomes the reply: its type is replaced and its other fields go back as
    // they came. A type missing from the table gets OK.
    m.set_type(static_cast<MessageType>(it == table.end() ? OK : it->second));
    // Set on every OK reply, whatever was asked; replies of another type leave the field as the
    // request had it.
    if (m.type() == OK) m.set_scanning(scanning);
    std::string bytes;
    m.SerializeToString(&bytes);
    mailbox::cat_ctrl_rep().deliver(bytes);
}

void radio_standin::answer(int request_type, int reply_type) {
    std::lock_guard<std::mutex> lk(lock);
    table[request_type] = reply_type;
}

void radio_standin::set_scanning(bool on) {
    std::lock_guard<std::mutex> lk(lock);
    scanning = on;
}

void radio_standin::hold(bool on) {
    std::lock_guard<std::mutex> lk(lock);
    held = on;
    if (on) return;
    // Still under the lock, so the held requests are answered in arrival order before serve() can
    // answer a newer one.
    for (RadioControllerCtrlMsg& m : pending) reply(m);
    pending.clear();
}

std::vector<RadioControllerCtrlMsg> radio_standin::requests() {
    std::lock_guard<std::mutex> lk(lock);
    return seen;
}

std::vector<int> radio_standin::request_types() {
    std::vector<int> out;
    for (const auto& m : requests()) out.push_back(m.type());
    return out;
}

bool radio_standin::wait_for_requests(size_t count, int ms) {
    std::unique_lock<std::mutex> lk(lock);
    // Counts requests since the last clear(), and more than `count` also satisfies it.
    return changed.wait_for(lk, milliseconds(ms), [&] { return seen.size() >= count; });
}

void radio_standin::clear() {
    std::lock_guard<std::mutex> lk(lock);
    // Forgets the record alone. The reply table, the scanning flag and pending requests stay, so a
    // held request is still answered on release.
    seen.clear();
}

void radio_standin::publish(const std::string& json) { mailbox::deliver_radio_event(json); }

std::string radio_standin::event_json(int type, const std::string& members) {
    // The members go in unescaped and must be valid JSON already. Type 7 with "ptt":true gives
    // {"type":7,"ptt":true}; without members no comma is written.
    return "{\"type\":" + std::to_string(type) + (members.empty() ? "" : "," + members) + "}";
}

// ---- modem -------------------------------------------------------------------

modem_standin::modem_standin(bool complete) : complete_each(complete) {
    thread = std::thread(&modem_standin::run, this);
}

modem_standin::~modem_standin() {
    running = false;
    mailbox::encodermsg().notify();
    thread.join();
}

void modem_standin::run() {
    while (running) {
        mailbox::encodermsg().wait();
        std::string raw;
        while (mailbox::encodermsg().fetch(raw)) {
            EncoderMsg m;
            m.ParseFromString(raw);
            {
                // The order is recorded before its completion goes out, so a test that sees the
                // effect of a TX_COMPLETE finds the order in orders(). The block frees the lock
                // before that delivery.
                std::lock_guard<std::mutex> lk(lock);
                seen.push_back(m);
                changed.notify_all();
            }
            if (complete_each) complete_tx();
        }
    }
}

std::vector<EncoderMsg> modem_standin::orders() {
    std::lock_guard<std::mutex> lk(lock);
    return seen;
}

bool modem_standin::wait_for_orders(size_t count, int ms) {
    std::unique_lock<std::mutex> lk(lock);
    return changed.wait_for(lk, milliseconds(ms), [&] { return seen.size() >= count; });
}

namespace {
void deliver_tx_complete(bool whole) {
    AudioControlMsg m;
    m.set_type(TX_COMPLETE);
    m.set_whole(whole);
    std::string bytes;
    m.SerializeToString(&bytes);
    mailbox::deliver_audio_event(bytes);
}
}  // namespace

void modem_standin::complete_tx() { deliver_tx_complete(true); }

void modem_standin::cut_tx() { deliver_tx_complete(false); }

void modem_standin::audio_event(int type) {
    // Sent through complete_tx() so that `whole` is set; the general path below leaves that field
    // unset.
    if (type == TX_COMPLETE) return complete_tx();
    AudioControlMsg m;
    m.set_type(static_cast<MessageType>(type));
    std::string bytes;
    m.SerializeToString(&bytes);
    mailbox::deliver_audio_event(bytes);
}

// ---- clock, random, exit, reports ----------------------------------------------

manual_clock::manual_clock() { clock::install_manual(); }
// The clock is global to the process. In the bench it is declared before the controller, so it
// outlives it and the controller never runs on a clock switched back under its timers.
manual_clock::~manual_clock() { clock::use_steady(); }
void manual_clock::advance_ms(int64_t ms) { clock::advance_ms(ms); }

std::function<uint32_t()> sequence_random(std::vector<uint32_t> values) {
    struct sequence {
        std::mutex lock;
        std::vector<uint32_t> values;
        size_t next = 0;
    };
    // std::function must be copyable and a mutex is not, hence the shared state; all copies
    // advance one position. Values 5 and 9 give 5, 9, 5 and so on.
    auto seq = std::make_shared<sequence>();
    seq->values = std::move(values);
    return [seq] {
        std::lock_guard<std::mutex> lk(seq->lock);
        // An empty list yields 0 forever and keeps the modulo below from dividing by zero.
        if (seq->values.empty()) return uint32_t(0);
        return seq->values[seq->next++ % seq->values.size()];
    };
}

std::function<void(int)> exit_seam::function() {
    return [this](int status) {
        // The status is stored before the flag, so whoever sees called() reads the right code. The
        // mask keeps the low byte: -1 becomes 255. Unlike a real exit this returns, and the caller
        // runs on. The lambda holds `this`, so the seam must outlive the controller.
        code = status & 0xFF;
        was_called = true;
    };
}

bool exit_seam::wait(int ms) {
    return eventually([this] { return was_called.load(); }, ms);
}

void recording_reports::post_online(const char*, const std::string& url, const std::string& key,
                                    int32_t heartbeat_s, double lat, double lon,
                                    bool with_position) {
    std::lock_guard<std::mutex> lk(lock);
    seen.push_back(online{url, key, heartbeat_s, lat, lon, with_position});
}

std::vector<recording_reports::online> recording_reports::onlines() {
    std::lock_guard<std::mutex> lk(lock);
    return seen;
}

void recording_reports::record(post p) {
    std::lock_guard<std::mutex> lk(lock);
    seen_posts.push_back(std::move(p));
}

std::vector<recording_reports::post> recording_reports::posts() {
    std::lock_guard<std::mutex> lk(lock);
    return seen_posts;
}

// The coordinates are not recorded, just whether a position was given; post_online keeps both.
void recording_reports::post_heartbeat(const char*, const std::string& url, const std::string& key,
                                       int64_t next_s, double, double, bool with_position) {
    post p;
    p.kind = "heartbeat";
    p.url = url;
    p.key = key;
    p.next_s = next_s;
    p.with_position = with_position;
    record(p);
}

void recording_reports::hflink_post_call(const char*, const std::string& own_call,
                                         const std::string& net, double hz, const std::string& to,
                                         const std::string& from, int32_t ber, int32_t sinad,
                                         double timestamp) {
    // Fills the record through the message variant with an empty text. The null user agent does no
    // harm, since that parameter is unnamed and unread there.
    hflink_post_call_msg(nullptr, own_call, net, hz, to, from, ber, sinad, timestamp, "");
    std::lock_guard<std::mutex> lk(lock);
    seen_posts.back().kind = "hflink_call";
}

void recording_reports::hflink_post_call_msg(const char*, const std::string& own_call,
                                             const std::string& net, double hz,
                                             const std::string& to, const std::string& from,
                                             int32_t ber, int32_t sinad, double timestamp,
                                             const std::string& message) {
    post p;
    p.kind = "hflink_call_msg";
    p.nick_or_station = own_call;
    p.net = net;
    p.hz = hz;
    p.to = to;
    p.from = from;
    p.ber = ber;
    p.sinad = sinad;
    p.time_s = timestamp;
    p.message = message;
    record(p);
}

void recording_reports::hflink_post_sound(const char*, const std::string& own_call,
                                          const std::string& net, double hz,
                                          const std::string& from, int32_t ber, int32_t sinad,
                                          double timestamp) {
    // Fields a report does not carry keep their defaults, here an empty `to`, url and key.
    post p;
    p.kind = "hflink_sound";
    p.nick_or_station = own_call;
    p.net = net;
    p.hz = hz;
    p.from = from;
    p.ber = ber;
    p.sinad = sinad;
    p.time_s = timestamp;
    record(p);
}

void recording_reports::shares_post_call(const char*, const std::string& url,
                                         const std::string& key, const std::string& to,
                                         const std::string& from, double hz, int32_t ber,
                                         int32_t sinad, double timestamp) {
    post p;
    p.kind = "shares_call";
    p.url = url;
    p.key = key;
    p.to = to;
    p.from = from;
    p.hz = hz;
    p.ber = ber;
    p.sinad = sinad;
    p.time_s = timestamp;
    record(p);
}

void recording_reports::shares_post_sound(const char*, const std::string& url,
                                          const std::string& key, const std::string& from,
                                          double hz, int32_t ber, int32_t sinad, double timestamp) {
    post p;
    p.kind = "shares_sound";
    p.url = url;
    p.key = key;
    p.from = from;
    p.hz = hz;
    p.ber = ber;
    p.sinad = sinad;
    p.time_s = timestamp;
    record(p);
}

void recording_reports::hflink_post_linked(const char*, const std::string& nick,
                                           const std::string& net, double hz, double time_s) {
    post p;
    p.kind = "hflink_linked";
    // The same field holds the nick here and the station's own call or id in the other hflink
    // reports.
    p.nick_or_station = nick;
    p.net = net;
    p.hz = hz;
    p.time_s = time_s;
    record(p);
}

void recording_reports::shares_post_linked(const char*, const std::string& url,
                                           const std::string& key, const std::string& to,
                                           const std::string& from, double hz, double time_s) {
    post p;
    p.kind = "shares_linked";
    p.url = url;
    p.key = key;
    p.to = to;
    p.from = from;
    p.hz = hz;
    p.time_s = time_s;
    record(p);
}

void recording_reports::hflink_post_unlinked(const char*, const std::string& station_id,
                                             const std::string& net, double hz, double time_s) {
    post p;
    p.kind = "hflink_unlinked";
    p.nick_or_station = station_id;
    p.net = net;
    p.hz = hz;
    p.time_s = time_s;
    record(p);
}

void recording_reports::shares_post_unlinked(const char*, const std::string& url,
                                             const std::string& key, const std::string& remote,
                                             const std::string& own, double hz, double time_s) {
    post p;
    p.kind = "shares_unlinked";
    p.url = url;
    p.key = key;
    // The remote station goes in `to` and the own one in `from`, whichever of them placed the
    // call.
    p.to = remote;
    p.from = own;
    p.hz = hz;
    p.time_s = time_s;
    record(p);
}

void recording_reports::shares_post_offline(const char*, const std::string& url,
                                            const std::string& key, const std::string& reason) {
    post p;
    p.kind = "offline";
    p.url = url;
    p.key = key;
    p.reason = reason;
    record(p);
}

// ---- bench -------------------------------------------------------------------

bench::bench(bench_options o)
    : options(std::move(o)), events(), log(), radio(), modem(options.complete_each_order) {
    service = std::make_unique<database>(dir.path);
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& [name, value] : link_settings_defaults()) {
        // `omit` wins over `settings`: a name in both is not stored at all.
        if (options.omit.count(name)) continue;
        auto over = options.settings.find(name);
        rows.emplace_back(name, over == options.settings.end() ? value : over->second);
    }
    // Brings in settings the defaults do not list. An overridden default is listed a second time
    // with the same value: CallRetryCount set to 0 gives two rows of 0 and none of 2.
    for (const auto& [name, value] : options.settings)
        if (!options.omit.count(name)) rows.emplace_back(name, value);
    // Seeding comes before start(), so the controller's first load finds the rows. After a throw
    // the members are destroyed, but ~bench does not run.
    if (service->newSettings(rows) != 0) throw std::runtime_error("cannot seed the settings");
    if (options.start) start();
}

void bench::start() {
    linkcontroller_options lo;
    // A new sequence for each start, so a controller started again draws from the first value.
    lo.random = sequence_random(options.random);
    lo.exit_process = exit.function();
    // The timer thread makes no passes of its own; each comes from bench::tick(), which keeps
    // timer tests repeatable.
    lo.timer_thread_ticks = false;
    lo.hold_tx_queue = options.hold_tx_queue;
    lo.reports = reports;
    const std::string mail =
        options.maildb_path.empty() ? dir.path + "/email.db" : options.maildb_path;
    controller = std::make_unique<linkcontroller>(mail, lo);
}

void bench::stop_controller() {
    // May be called at any time and more than once: a test can stop the controller early and the
    // destructor calls it again.
    if (!controller) return;
    controller->stop();
    controller.reset();
}

bench::~bench() {
    stop_controller();
    service.reset();
    mailbox::drain_all();
}

bool bench::wait_loaded(int ms) {
    return eventually(
        [this] {
            // Without a controller this runs into the time-out and returns false instead of
            // following a null pointer.
            return controller && controller->settings_loaded.load() &&
                   controller->tables_loaded.load() == 4;
        },
        ms);
}

void bench::tick(int64_t ms) {
    // The clock moves first, so timers that fall due within `ms` are seen by this pass. It is one
    // pass however long the step: tick(1000) is not ten of tick(100).
    clock.advance_ms(ms);
    controller->tick();
}

std::string bench::command_bytes(const std::string& request) {
    std::string reply;
    if (mailbox::request_raw(mailbox::lc_pair(), request, reply) != mailbox::REQUEST_OK)
        return std::string();
    return reply;
}

LinkControllerCtrlMsg bench::command(LinkControllerCtrlMsg msg) {
    if (mailbox::request(mailbox::lc_pair(), msg, mailbox::identity::frontend) !=
        mailbox::REQUEST_OK)
        msg.set_type(ERR);
    return msg;
}

LinkControllerCtrlMsg bench::command(int type) {
    LinkControllerCtrlMsg m;
    m.set_type(static_cast<MessageType>(type));
    return command(m);
}

// ---- transmit side -----------------------------------------------------------

void seed_channel(bench& b, const std::string& name, double hz, bool tx) {
    ChannelDbCtrlMsg m;
    m.set_type(NEW_CHANNEL);
    m.set_name(name);
    m.set_frequency(hz);
    m.set_mode("USB");
    m.set_scan(1);
    m.set_tx(tx);
    m.set_bandrxenable(true);
    m.set_bandtxenable(true);
    b.ask(mailbox::channeldb_pair(), m);
    // The reply to the request does not show that the controller has reloaded its copy, hence the
    // poll. It goes by name alone, so the name must be new for the wait to mean anything.
    eventually([&] {
        for (const Channel& c : b.lc().copy_channels())
            if (c.name == name) return true;
        return false;
    });
}

void seed_network(bench& b, const seeded_network& n) {
    NetworkDbCtrlMsg m;
    m.set_type(NEW_NETWORK);
    m.set_name(n.name);
    m.set_scan(1);
    m.set_dwell(n.dwell);
    m.set_call_type(n.type);
    m.set_sound(n.sound_min);
    m.set_preamble(n.preamble_s);
    m.set_tx(true);
    m.set_channels(n.channels);
    m.set_report_sys(n.report_sys);
    b.ask(mailbox::networkdb_pair(), m);
    eventually([&] {
        for (const Network& x : b.lc().copy_networks())
            if (x.name == n.name) return true;
        return false;
    });
}

void seed_address(bench& b, const std::string& address, const std::string& network, bool primary) {
    AddressDbCtrlMsg m;
    m.set_type(NEW_ADDRESS);
    m.set_address(address);
    m.set_network(network);
    m.set_primary(primary);
    b.ask(mailbox::addressdb_pair(), m);
    eventually([&] {
        // Both fields are compared, so the same address already copied under another network does
        // not end the wait early.
        for (const AleAddress& a : b.lc().copy_ale_addresses())
            if (a.address == address && a.network == network) return true;
        return false;
    });
}

void seed_lqa(bench& b, const std::string& station, const std::string& channel, double hz, int ber,
              int sinad) {
    LqaDbCtrlMsg m;
    m.set_type(LQA_NEW_RECORD);
    m.set_address(station);
    m.set_name(channel);
    m.set_frequency(hz);
    m.set_ber(ber);
    m.set_sinad(sinad);
    // Returns once the request is over, with no poll of the controller as in the other seeding
    // functions.
    b.ask(mailbox::lqadb_pair(), m);
}

LinkControllerTxMsg tx_request(int type, int subtype, const std::string& to,
                               const std::string& channel, const std::string& network) {
    LinkControllerTxMsg m;
    m.set_type(static_cast<MessageType>(type));
    m.set_subtype(static_cast<LinkControllerTxMsg::MsgSubtype>(subtype));
    m.set_to_address(to);
    if (!channel.empty()) m.add_channels()->set_name(channel);
    m.set_network(network);
    return m;
}

void send_request(const LinkControllerTxMsg& req) {
    std::string bytes;
    req.SerializeToString(&bytes);
    // Nothing comes back from this mailbox here; a test sees the outcome in the captured events,
    // the encoder orders or the radio requests.
    mailbox::selcallcontroller_txmsg().deliver(bytes);
}

}  // namespace link_harness

}  // namespace tavrel

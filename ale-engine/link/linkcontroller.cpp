// Construction, threads and shutdown of the link controller, and the thread
// bodies whose work belongs to the transmit, receive and timer parts: here
// they only wait, drain their queues in order and hand each message on.
#include "link/linkcontroller.h"

#include <chrono>
#include <cstdlib>
#include <limits>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/parse.h"
#include "controlmsg.pb.h"

namespace tavrel {

int clamp_ms(int64_t ms) {
    if (ms > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (ms < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int>(ms);
}

linkcontroller::linkcontroller(const std::string& path, linkcontroller_options options)
    : maildb_path(path), opts(std::move(options)) {
    if (!opts.exit_process) opts.exit_process = [](int code) { std::exit(code); };
    if (!opts.reports) opts.reports = std::make_shared<link_reports>();

    if (database_open(&mail_store, maildb_path.c_str()) == 0) {
        maildb_open = true;
    } else {
        TAVREL_LOG(ERROR, "failed to open database: " + maildb_path);
        database_close(&mail_store);
    }

    settingsdb_events_thread.reset(new std::thread(&linkcontroller::settingsdb_events_work, this));
    control_thread.reset(new std::thread(&linkcontroller::control, this));
    decoder_thread.reset(new std::thread(&linkcontroller::decoder_work, this));
    encoder_thread.reset(new std::thread(&linkcontroller::encoder_work, this));
    channel_events_thread.reset(new std::thread(&linkcontroller::channel_events_work, this));
    network_events_thread.reset(new std::thread(&linkcontroller::network_events_work, this));
    alenet_events_thread.reset(new std::thread(&linkcontroller::alenet_events_work, this));
    address_events_thread.reset(new std::thread(&linkcontroller::address_events_work, this));
    sink_events_thread.reset(new std::thread(&linkcontroller::sink_events_work, this));
    cat_events_thread.reset(new std::thread(&linkcontroller::cat_events, this));
    timer_thread.reset(new std::thread(&linkcontroller::timer_work, this));
    answer_tune_thread.reset(new std::thread(&linkcontroller::answer_tune_work, this));

    if (!opts.random) {
        std::srand(static_cast<unsigned>(micros() & 0xFFFFFFFF));
        opts.random = [] { return static_cast<uint32_t>(std::rand()); };
    }
}

linkcontroller::~linkcontroller() {
    if (running) stop();
    control_thread.reset();
    decoder_thread.reset();
    encoder_thread.reset();
    channel_events_thread.reset();
    network_events_thread.reset();
    alenet_events_thread.reset();
    address_events_thread.reset();
    sink_events_thread.reset();
    timer_thread.reset();
    cat_events_thread.reset();
    settingsdb_events_thread.reset();
    answer_tune_thread.reset();
    if (maildb_open) database_close(&mail_store);
}

void linkcontroller::stop() {
    running = false;
    for (mailbox::mailbox* m :
         {&mailbox::cat_ctrl_req(), &mailbox::channeldb_events_lc(),
          &mailbox::networkdb_events_lc(), &mailbox::alenetdb_events_lc(),
          &mailbox::selcallcontroller_txmsg_intern(), &mailbox::selcallcontroller_txmsg(),
          &mailbox::decodermsg(), &mailbox::sc_ctrl_req(), &mailbox::sink_event_sc(),
          &mailbox::channeldb_events_lc(), &mailbox::networkdb_events_lc(),
          &mailbox::alenetdb_events_lc(), &mailbox::addressdb_events_lc(),
          &mailbox::cat_events_sc(), &mailbox::cat_ctrl_rep(), &mailbox::lqadb_ctrl_rep(),
          &mailbox::settingsdb_events_lc()})
        m->notify();
    // A thread may be in a settings request while the control thread loads.
    mailbox::settingsdb_ctrl_rep().notify();
    {
        std::lock_guard<std::mutex> lk(answer_mutex);
        answer_wake.notify_all();
    }
    for (auto* t : {&control_thread, &decoder_thread, &encoder_thread, &channel_events_thread,
                    &network_events_thread, &alenet_events_thread, &address_events_thread,
                    &sink_events_thread, &timer_thread, &cat_events_thread,
                    &settingsdb_events_thread, &answer_tune_thread})
        if (*t && (*t)->joinable()) (*t)->join();
}

int64_t linkcontroller::micros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t linkcontroller::get_random_timeout() {
    const int64_t lo = sound_interval_min_ms, hi = sound_interval_max_ms;
    if (hi <= lo) return lo;  // no range to draw from: never divide by zero
    return lo + static_cast<int64_t>(opts.random()) % (hi - lo);
}

std::string linkcontroller::read_text(const std::string& member) const {
    std::lock_guard<std::mutex> lk(text_mutex);
    return member;
}

void linkcontroller::write_text(std::string& member, const std::string& value) {
    std::lock_guard<std::mutex> lk(text_mutex);
    member = value;
}

// ---- Thread bodies whose handlers the other parts of the controller fill ----

void linkcontroller::decoder_work() {
    // The modem's receive chain may report several messages for one piece of
    // audio; each is handled whole, in the order it arrived.
    mailbox::mailbox& in = mailbox::decodermsg();
    while (running) {
        in.wait();
        if (!running) return;
        std::string bytes;
        while (running && in.fetch(bytes)) decoder_msg_handler(bytes);
    }
}

void linkcontroller::encoder_work() {
    while (running) {
        mailbox::selcallcontroller_txmsg_intern().wait(100);
        if (!running) break;
        mailbox::selcallcontroller_txmsg().wait(100);
        if (!running) break;
        if (!opts.hold_tx_queue) encoder_poll();
    }
    // Stopped, wherever the stop found this thread (most often in one of the
    // waits): the station goes off line. The report runs on a thread of its
    // own; the stop does not wait for it.
    opts.reports->shares_post_offline(user_agent, read_text(shares_url), read_text(shares_key),
                                      "shutdown");
}

void linkcontroller::sink_events_work() {
    mailbox::mailbox& in = mailbox::sink_event_sc();
    while (running) {
        in.wait();
        if (!running) return;
        std::string bytes;
        while (running && in.fetch(bytes)) {
            AudioControlMsg msg;
            if (parse_message(msg, bytes, in.get_name())) sink_event_handler(msg);
        }
    }
}

void linkcontroller::timer_work() {
    // The first relay pass falls one interval after start-up.
    mail_relay_timer.start(clamp_ms(mail_relay_interval_ms));
    while (running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!running) return;
        if (opts.timer_thread_ticks) tick();
    }
}

void linkcontroller::tick() { timer_pass(); }

}  // namespace tavrel

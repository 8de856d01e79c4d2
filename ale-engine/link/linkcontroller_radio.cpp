// Requests to the radio controller. The link controller never keys or tunes
// the radio itself: each operation sends one RadioControllerCtrlMsg and waits
// for the reply, one at a time under catctrl_mutex.
#include <cmath>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/request.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace tavrel {

void linkcontroller::cat_ctrl(RadioControllerCtrlMsg& msg) {
    // A stop during the wait, or no radio controller, leaves a type other
    // than OK, which every caller takes as a failure.
    mailbox::request(mailbox::cat_pair(), msg, mailbox::identity::link, &running);
}

// Sends a request of `type` built by `fill`, under catctrl_mutex, and judges
// the reply by its type alone. `repeat_where` puts the operation's own
// signature and line before the text, as the scan operations log it.
namespace {

template <class Fill>
int exchange(linkcontroller& lc, int32_t type, Fill&& fill, RadioControllerCtrlMsg& msg,
             bool repeat_where, const char* where, int line) {
    std::lock_guard<std::mutex> lk(lc.catctrl_mutex);
    msg.set_type(static_cast<MessageType>(type));
    fill(msg);
    const std::string channel_name = msg.channels_size() > 0 ? msg.channels(0).name() : "";
    const double hz = msg.frequency();
    lc.cat_ctrl(msg);
    lc.note_radio_request(type, channel_name, hz, msg.type() == OK);
    if (msg.type() == OK) return 0;
    std::string text = "unexpected response: " + std::to_string(msg.type());
    if (repeat_where) text = std::string(where) + ":" + std::to_string(line) + " " + text;
    TAVREL_LOG(ERROR, text);
    return -1;
}

const auto no_fields = [](RadioControllerCtrlMsg&) {};

}  // namespace

int linkcontroller::catctrl_set_mode_data() {
    RadioControllerCtrlMsg m;
    return exchange(*this, SET_MODE_DATA, no_fields, m, false, "", 0);
}

int linkcontroller::catctrl_set_mode_voice() {
    RadioControllerCtrlMsg m;
    return exchange(*this, SET_MODE_VOICE, no_fields, m, false, "", 0);
}

void linkcontroller::set_scan_mode() {
    if (data_mode_behavior == 1)
        catctrl_set_mode_voice();
    else
        catctrl_set_mode_data();
}

int linkcontroller::catctrl_set_scan(bool on, uint32_t logical_channel) {
    set_scan_mode();
    if (state != eSTATE_IDLE) return -1;
    RadioControllerCtrlMsg m;
    return exchange(
        *this, SET_SCAN,
        [&](RadioControllerCtrlMsg& r) {
            r.set_boolean(on);
            r.set_logical_channel(logical_channel);
        },
        m, true, __PRETTY_FUNCTION__, __LINE__);
}

int linkcontroller::catctrl_scan_resume(uint32_t logical_channel) {
    if (!radio_scanning) return -1;
    set_scan_mode();
    if (state != eSTATE_IDLE && state != eSTATE_ALE_SOUND_SCAN) return -1;
    RadioControllerCtrlMsg m;
    return exchange(
        *this, SCAN_RESUME,
        [&](RadioControllerCtrlMsg& r) { r.set_logical_channel(logical_channel); }, m, true,
        __PRETTY_FUNCTION__, __LINE__);
}

int linkcontroller::catctrl_scan_pause(uint32_t logical_channel) {
    RadioControllerCtrlMsg m;
    return exchange(
        *this, SCAN_PAUSE,
        [&](RadioControllerCtrlMsg& r) { r.set_logical_channel(logical_channel); }, m, true,
        __PRETTY_FUNCTION__, __LINE__);
}

bool linkcontroller::catctrl_scan_status(bool& scanning_out) {
    RadioControllerCtrlMsg m;
    if (exchange(*this, SCAN_STATUS, no_fields, m, false, "", 0) != 0) return true;
    scanning_out = m.scanning();
    return false;
}

namespace {

int set_frequency_request(linkcontroller& lc, double hz, uint32_t logical_channel,
                          const std::string& channel_name) {
    RadioControllerCtrlMsg m;
    int r = exchange(
        lc, SET_FREQUENCY,
        [&](RadioControllerCtrlMsg& q) {
            q.set_frequency(hz);
            q.set_logical_channel(logical_channel);
            if (!channel_name.empty()) q.add_channels()->set_name(channel_name);
        },
        m, false, "", 0);
    if (r == 0) lc.set_frequency(hz);
    return r;
}

}  // namespace

int linkcontroller::catctrl_set_frequency(double hz, uint32_t logical_channel) {
    return set_frequency_request(*this, hz, logical_channel, std::string());
}

int linkcontroller::catctrl_set_channel(const Channel& channel) {
    return set_frequency_request(*this, channel.frequency, 0, channel.name);
}

void linkcontroller::tune_call_channel() { tune_for_answer(get_call_channel()); }

void linkcontroller::note_radio_request(int32_t type, const std::string& channel_name, double hz,
                                        bool ok) {
    // Requests that leave the radio's channel and mode as they were.
    if (type == SCAN_STATUS || type == PTT_ON || type == PTT_OFF || type == SET_VFO_SPLIT ||
        type == CHANGE_SQUELCH)
        return;
    std::lock_guard<std::mutex> lk(answer_mutex);
    // Only a tune by name, answered, says which channel (and so which mode)
    // the radio is on; anything else may have moved it.
    radio_channel_known = ok && type == SET_FREQUENCY && !channel_name.empty();
    if (!radio_channel_known) return;
    radio_channel.name = channel_name;
    radio_channel.frequency = hz;
}

void linkcontroller::forget_radio_channel() {
    std::lock_guard<std::mutex> lk(answer_mutex);
    radio_channel_known = false;
}

void linkcontroller::tune_for_answer(const Channel& channel) {
    std::lock_guard<std::mutex> lk(answer_mutex);
    auto same = [&](const Channel& c) {
        return c.name == channel.name && c.frequency == channel.frequency;
    };
    if (answer_tune_busy) {
        if (same(answer_tune_asked)) return;
    } else if (radio_channel_known && same(radio_channel)) {
        return;
    }
    answer_tune_busy = true;
    answer_tune_due = true;
    answer_tune_asked = channel;
    answer_wake.notify_all();
}

void linkcontroller::answer_tune_work() {
    std::unique_lock<std::mutex> lk(answer_mutex);
    while (running) {
        if (!answer_tune_due) {
            answer_wake.wait(lk);
            continue;
        }
        answer_tune_due = false;
        const Channel channel = answer_tune_asked;
        lk.unlock();
        // A refusal is logged by the exchange; the answer goes out anyway.
        catctrl_set_channel(channel);
        lk.lock();
        // Another channel asked meanwhile: the answers wait for that one.
        if (answer_tune_due) continue;
        answer_tune_busy = false;
        lk.unlock();
        release_held_answers(false);
        lk.lock();
    }
}

void linkcontroller::release_held_answers(bool overdue_only) {
    std::deque<held_answer> due;
    std::string asked;
    {
        std::lock_guard<std::mutex> lk(answer_mutex);
        asked = answer_tune_asked.name;
        const int64_t now = clock::now_ms();
        while (!held_answers.empty() && (!overdue_only || held_answers.front().give_up_ms <= now)) {
            due.push_back(held_answers.front());
            held_answers.pop_front();
        }
    }
    for (held_answer& h : due) {
        if (state != h.state) {
            TAVREL_LOG(INFO, "Answer not sent: the exchange ended while the radio was tuning");
            continue;
        }
        if (overdue_only)
            TAVREL_LOG(WARNING, "The radio has not answered the tune to " + asked +
                                    "; answering on the channel it is on");
        key_answer(*h.order, h.ended_ms);
    }
}

int linkcontroller::catctrl_ptt_off() {
    RadioControllerCtrlMsg m;
    return exchange(*this, PTT_OFF, no_fields, m, false, "", 0);
}

int linkcontroller::catctrl_ptt_on() {
    // Keying belongs to the modem; this is offered for completeness only.
    if (catctrl_set_mode_data() != 0) return -1;
    RadioControllerCtrlMsg m;
    return exchange(*this, PTT_ON, no_fields, m, false, "", 0);
}

int linkcontroller::catctrl_change_squelch(const std::string& squelch) {
    RadioControllerCtrlMsg m;
    int r = exchange(
        *this, CHANGE_SQUELCH, [&](RadioControllerCtrlMsg& q) { q.set_squelch(squelch); }, m, true,
        __PRETTY_FUNCTION__, __LINE__);
    if (r == 0) scanning = false;
    return r;
}

int linkcontroller::catctrl_set_vfo_split(bool on) {
    RadioControllerCtrlMsg m;
    return exchange(
        *this, SET_VFO_SPLIT, [&](RadioControllerCtrlMsg& q) { q.set_boolean(on); }, m, false, "",
        0);
}

int linkcontroller::catctrl_scan_cycle_start() {
    if (!radio_scanning) return -1;
    set_scan_mode();
    if (state != eSTATE_ALE_SOUND_SCAN) return -1;
    RadioControllerCtrlMsg m;
    int r = exchange(*this, START_SCAN_CYCLE, no_fields, m, true, __PRETTY_FUNCTION__, __LINE__);
    if (r == 0) scanning = true;
    return r;
}

void linkcontroller::set_frequency(double hz) {
    const double current = frequency;
    if (hz != current || std::isnan(hz) || std::isnan(current)) tune_preamble_sent = false;
    frequency = hz;
}

}  // namespace tavrel

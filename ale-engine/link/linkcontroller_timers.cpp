// The timer pass: every 100 ms (or when a test ticks the manual clock) the
// timer thread checks the timers that matter in every state (auto scan,
// reporting heartbeat, transmit watchdog, DTM block reception), then the
// work of the current state: the idle housekeeping and sounding scheduler,
// the time-outs of calls and links with their retries and channel changes,
// and the ends of the listen-before-transmit windows. Only this thread tests
// timers for expiry; the others start and stop them.
#include <chrono>
#include <iomanip>
#include <sstream>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "link/log_numbers.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "lqadbctrlmsg.pb.h"

namespace tavrel {

namespace {

using link_text::default_form;
using link_text::fixed_hz;

int64_t wall_s() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Periods set in this file go through clamp_ms here, so a configured or computed value is limited
// before a timer gets it.
void start(timer& t, int64_t ms) { t.start(clamp_ms(ms)); }

}  // namespace

// ---- Common pieces ---------------------------------------------------------------

void linkcontroller::transmit_on_call_channel(EncoderMsg& order) { send_order(order); }

// Moves the call to another channel. The radio is tuned before any order is built, and
// current_channel and current_network change together under call_channel_mutex, because
// ale_call_order and lbt_window_end read them under that lock.
void linkcontroller::take_channel(const Network& network, const Channel& channel) {
    set_call_channel(channel);
    set_call_network(network);
    catctrl_set_channel(channel);
    // Each channel starts with a full set of retries: a call_retry_count of 2 allows the first
    // call and two repeats before the next channel is looked for.
    call_retries_left = static_cast<int32_t>(call_retry_count);
    std::lock_guard<std::mutex> lk(call_channel_mutex);
    current_channel = channel;
    current_network = network;
}

// The last step of ale_call_response_timeout, taken when no retry, channel or link is left. The
// state is idle before the front end hears of the failure, and scanning resumes last.
void linkcontroller::hang_up_after_no_reply() {
    qsy_traffic_next_state_idle();
    send_log_msg("[MIL-STD-188-141B ALE]: Call hungup.");
    go_idle();
    send_link_failed_msg("No replies heard.");
    send_user_status_msg("No replies heard.");
    catctrl_scan_resume(0);
}

// Rebuilds the call from the stored call texts, so it has to run before go_idle clears them.
// Callers pass the preamble, since a retry during a move to a traffic channel goes out with none.
EncoderMsg linkcontroller::ale_call_order(int32_t preamble, bool with_lqa) {
    EncoderMsg order;
    order.set_type(ENC_MIL_STD_188_141A_ALE);
    order.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
    order.add_to_address(read_text(call_to_address));
    order.set_from_address(read_text(call_from_address));
    order.set_message(read_text(call_message));
    order.set_from_address_type(5);
    order.set_preamble_length(preamble);
    if (with_lqa) {
        Channel c;
        {
            // One copy under the lock keeps the BER and SINAD of the same channel together, even
            // if another thread changes current_channel meanwhile.
            std::lock_guard<std::mutex> lk(call_channel_mutex);
            c = current_channel;
        }
        order.set_lqa_ber(c.lqa_ber);
        order.set_lqa_sinad(c.lqa_sinad);
        order.set_lqa_report(true);
        // The values sent are also kept as the outbound figures, so they match what this order
        // carried.
        lqa_ber_outbound = c.lqa_ber;
        lqa_sinad_outbound = c.lqa_sinad;
    }
    return order;
}

// Serves both the repeat on the same channel and the first call on a new one. Texts, preamble and
// resource type come from the call context, which go_idle wipes, so build the order before going
// idle.
EncoderMsg linkcontroller::aqc_call_order() {
    EncoderMsg order;
    order.set_type(ENC_MIL_STD_188_141A_AQC);
    order.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
    order.set_message(read_text(call_message));
    order.add_to_address(read_text(call_to_address));
    order.set_from_address(read_text(call_from_address));
    order.set_from_address_type(5);
    order.set_preamble_length(call_preamble_length);
    // A retry asks for the same resource (a mail relay) as the first call.
    order.set_resource_type(call_resource_type);
    return order;
}

// ---- The pass -------------------------------------------------------------------

void linkcontroller::timer_pass() {
    release_held_answers(true);
    if (auto_scan_timer.expired()) {
        // Stopped before scanning is switched on, so that one expiry starts the scan once and not
        // again on the next pass.
        auto_scan_timer.stop();
        TAVREL_LOG(DEBUG, "AUTO SCAN TIMER EXPIRED");
        catctrl_set_scan(true, 0);
    }
    if (heartbeat_timer.expired() && reporting) {
        TAVREL_LOG(INFO, "Sending SHARES heartbeat...");
        // The post announces when the next heartbeat is due, in whole seconds of wall time; an
        // interval of 90500 ms is announced as 90 s ahead, while the timer itself runs the full
        // period.
        const int64_t next = wall_s() + heartbeat_interval_ms / 1000;
        opts.reports->post_heartbeat(user_agent, read_text(shares_url), read_text(shares_key), next,
                                     gps_lat, gps_lon, gps_response_enabled);
        start(heartbeat_timer, heartbeat_interval_ms);
    }
    if (tx_watchdog_timer.expired()) {
        // Keying is cut before anything else, so the transmitter is not held on while the messages
        // and the clean-up run.
        catctrl_ptt_off();
        TAVREL_LOG(ERROR, "CRITICAL FAULT: TX TIMEOUT, PTT TURNED OFF, ABORT");
        send_call_abort_msg();
        go_idle();
        tx_watchdog_timer.stop();
        // The pass ends here because go_idle has just replaced the state and stopped several
        // timers; the next pass starts afresh from idle.
        return;
    }
    if (dtm_block_timer.expired()) {
        TAVREL_LOG(INFO, "Failed to receive next dtm block before timeout, buffer cleared...");
        // go_idle takes a running dtm_block_timer as a sign of a reception it has to abort.
        // Stopping it here keeps a later go_idle from sending a second abort message for the same
        // reception.
        dtm_block_timer.stop();
        dtm_aggregate_message_clear();
        send_dtm_message_abort_msg();
        dtm_block_total = 0;
    }
    // The whole dispatch works on this one reading. Another thread may move the state meanwhile,
    // which is why the handlers go through next_state and give up when it refuses: it tests the
    // state as it is then, not s.
    const int32_t s = state;
    if (s == eSTATE_ALE_HANGUP && hangup_when_clear) {
        {
            std::lock_guard<std::mutex> hk(hangup_mutex);
            leave_link_when_clear();
        }
        resume_scan_if_owed();
    }
    // The middle branch relies on the numeric order of the states. A new state numbered between
    // these two bounds would land in lbt_window_end, whose default case sends a selective call.
    if (s == eSTATE_IDLE)
        idle_housekeeping();
    else if (s >= eSTATE_ALE_SOUND_LBT && s <= eSTATE_ALE_SOUND_SCAN)
        lbt_window_end(s);
    else
        state_timeouts(s);
}

// ---- Idle -----------------------------------------------------------------------

void linkcontroller::idle_housekeeping() {
    // While this timer runs, sounding_scheduler takes the channel for active and puts off its
    // sounding. Its end also restarts a scan that was stopped to listen, provided scanning is
    // wanted.
    if (call_listen_timer.expired()) {
        call_listen_timer.stop();
        if (radio_scanning) catctrl_scan_resume(0);
    }
    // go_idle restarts this timer, so the relay interval counts from the latest return to idle,
    // and a busy station keeps putting the relay off.
    if (mail_relay_timer.expired()) mail_relay_pass();
    if (lqa_purge_timer.expired()) {
        // The purge runs once per start of its timer; nothing in this pass arms it again.
        lqa_purge_timer.stop();
        LqaDbCtrlMsg q;
        q.set_type(LQA_DELETE_OLDER_THAN);
        q.set_max_count(lqa_decay);
        // The request object also takes the answer, so the type tested next is the reply and no
        // longer LQA_DELETE_OLDER_THAN.
        lqadb_ctrl(q);
        if (q.type() != OK) TAVREL_LOG(DEBUG, "unexpected response: " + std::to_string(q.type()));
    }
    sounding_scheduler();
}

// Gives each network that may sound its own draw from get_random_timeout, which spreads the
// soundings, and stops the timers of the rest. It takes no lock itself: both callers hold
// network_list_mutex while it walks the list.
void linkcontroller::rearm_sounding_timers() {
    for (Network& n : networks) {
        if (n.sound > 0 && n.dwell > 0 && n.type > 4)
            n.sounding_timer.start(clamp_ms(get_random_timeout()));
        else
            n.sounding_timer.stop();
    }
}

// There are two ways in. With sounding_active set, an earlier sounding was put off and only
// sound_timer decides when to try again, using the channels already collected. Otherwise the
// networks are searched for one that is due. Both ways then meet at the checks for activity and
// for a scanning radio.
void linkcontroller::sounding_scheduler() {
    const bool permitted =
        radio_scanning && enable_sounding && !assets_released && global_tx_enable;
    auto give_up = [&] {
        sound_timer.stop();
        sounding_active = false;
    };
    if (sounding_active) {
        if (!sound_timer.expired()) return;
        // Permission can be lost while a sounding waits. The deferral is then dropped and the
        // networks get new times, so nothing is sent at once when permission returns.
        if (!permitted) {
            give_up();
            std::lock_guard<std::mutex> lk(network_list_mutex);
            rearm_sounding_timers();
            return;
        }
    } else {
        // A poll, a call using its own channel list, or a move to a traffic channel takes
        // precedence; the due network is left as it is and looked at again later.
        if (lqa_polling || use_call_channels || !qsy_traffic_state_idle()) return;
        std::lock_guard<std::mutex> nl(network_list_mutex);
        Network* due = nullptr;
        for (Network& n : networks)
            if (n.sounding_timer.expired() && n.sound != 0 && n.tx && n.dwell > 0) {
                // The first due network in list order wins. The pointer refers into networks and
                // is good only while network_list_mutex is held, which is why the pairs and the
                // name are copied out before the block ends.
                due = &n;
                break;
            }
        if (!due) return;
        if (!permitted) {
            give_up();
            // Without new times the same expired timer would be found due on every idle pass.
            rearm_sounding_timers();
            return;
        }
        send_log_msg("[MIL-STD-188-141B ALE]: Time to Sound on " + due->name);
        {
            // channel_list_mutex is taken inside network_list_mutex here; keep that order where
            // both are needed, or two threads could block each other.
            std::lock_guard<std::mutex> cl(channel_list_mutex);
            sound_channels.clear();
            busy_channels.clear();
            // The list follows the order of the network's channel names. Receive-only channels and
            // traffic channels are left out, so sound_channels can end up empty.
            for (const std::string& cname : due->channel_names)
                for (const Channel& c : channels)
                    if (c.name == cname && c.tx && !c.traffic) sound_channels.emplace_back(*due, c);
        }
        sounding_network_name = due->name;  // network_list_mutex is held
    }

    // A sounding is to start.
    if (!call_listen_timer.stopped()) {
        send_log_msg("[MIL-STD-188-141B ALE]: Time to sound, but possible activity, waiting...");
        // Setting the flag sends later passes through the deferred branch at the top, which keeps
        // the collected channels and waits for sound_timer before trying again.
        sounding_active = true;
        start(sound_timer, sound_defer_ms);
        return;
    }
    bool radio_scans = false;
    // A nonzero result means the radio could not be asked. No timer or flag is changed, so the
    // sounding is still owed on the next idle pass.
    if (catctrl_scan_status(radio_scans)) {
        TAVREL_LOG(ERROR, "querying the scan status");
        return;
    }
    if (radio_scans) {
        call_listen_timer.stop();
        // The radio has to stand still before it can be tuned and listened on. If the pause fails,
        // the sounding is put off by a random time instead of being lost.
        if (catctrl_scan_pause(0) != 0) {
            TAVREL_LOG(ERROR, "failed to pause scanning!");
            sounding_active = true;
            start(sound_timer, get_random_timeout());
            return;
        }
    }
    // A deferred sounding clears its own timer and flag. A fresh one stops the network's timer
    // through a helper, because the lock that kept the due pointer good has already been released.
    if (sounding_active)
        give_up();
    else
        ale_sounding_network_sounding_timer_stop();
    send_sound_event_msg();
    ale_sound_lbt();
}

// ---- Calls and links --------------------------------------------------------------

void linkcontroller::state_timeouts(int32_t s) {
    // A held call or link never times out while the assets are released.
    auto held = [&](timer& t, int64_t period) {
        if (!assets_released) return false;
        TAVREL_LOG(INFO, "ASSETS RELEASED, NOT TIMING OUT LINK, RESET...");
        start(t, period);
        return true;
    };
    switch (s) {
        case eSTATE_SELCALL_MSG_CALL:
        case eSTATE_SELCALL_CALL:
            // The order of the two tests matters: held is asked only after the timer has expired,
            // since with the assets released it restarts the timer. The same pattern guards the
            // other calls and links below.
            if (!selcall_call_timer.expired() || held(selcall_call_timer, selcall_call_timeout_ms))
                return;
            go_idle();
            send_cw_sent_msg();
            send_left_link_msg();
            send_user_status_msg("Call timed out. Hungup.");
            send_log_msg("[CCIR 493-4 SELCALL]: Call timed out. Hungup.");
            catctrl_scan_resume(0);
            return;
        case eSTATE_ONDRIX_PAGE_ACK_WAIT:
            if (ondrix_arq_response_timer.expired()) ondrix_page_ack_timeout();
            return;
        case eSTATE_SELCAL_CALL:
            if (!selcal_call_timer.expired() || held(selcal_call_timer, selcal_call_timeout_ms))
                return;
            go_idle();
            send_user_status_msg("Call timed out. Hungup.");
            send_log_msg("[SELCAL]: Call timed out. Hungup.");
            return;
        case eSTATE_ALE_LINKED: {
            if (!link_timer.expired()) return;
            // An idle QSY sub-state means an ordinary link that has run its time, which is ended
            // on the air. Any other value means the move to a traffic channel never finished, and
            // the link is dropped without a transmission.
            if (qsy_traffic_state_idle()) {
                if (held(link_timer, link_timeout_ms)) return;
                // The move comes before the order is built, so a state changed by another thread
                // in the meantime leaves the link-end message unsent.
                if (!next_state(eSTATE_ALE_HANGUP)) return;
                EncoderMsg order;
                order.set_type(ENC_MIL_STD_188_141A_ALE);
                // A group link has several partners, so it is closed with one fixed address; a
                // link with a single station names that station.
                order.set_subtype(EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
                order.add_to_address(group_call_kind != 0 ? std::string("?@?")
                                                          : get_in_link_with());
                order.set_from_address(read_text(own_address_in_use));
                order.set_from_address_type(3);
                order.set_preamble_length(0);
                transmit_on_call_channel(order);
                send_user_status_msg("Link timed out. Call ended.");
                ale_linked = false;
                return;
            }
            // The partner never came to the traffic channel. What the report
            // names is read before going idle empties the link lists.
            const std::string remote = get_in_link_with();
            qsy_traffic_next_state_idle();
            link_timer.stop();
            go_idle();
            send_log_msg("[MIL-STD-188-141B ALE]: Timed out waiting for QSY");
            catctrl_scan_resume(0);
            if (reporting) {
                // The call network and channel are not among the fields go_idle resets, so unlike
                // the link lists they can be read after it.
                const Network net = get_call_network();
                const Channel ch = get_call_channel();
                const double now = static_cast<double>(wall_s());
                // The network's report_sys picks the service; with any other value nothing is
                // posted. Only the SHARES report carries the remote station read above.
                if (net.report_sys == "HFLINK")
                    opts.reports->hflink_post_unlinked(user_agent, read_text(station_id),
                                                       net.name == "HFN" ? "H2F2N2" : net.name,
                                                       ch.frequency, now);
                else if (net.report_sys == "SHARES")
                    opts.reports->shares_post_unlinked(
                        user_agent, read_text(shares_url), read_text(shares_key), remote,
                        get_transaction_address(net), ch.frequency, now);
            }
            ale_linked = false;
            return;
        }
        case eSTATE_ALE_CALL_RESPONSE_WAIT:
            if (call_response_timer.expired()) ale_call_response_timeout();
            return;
        case eSTATE_ALE_ACK_WAIT:
            if (!call_ack_timer.expired()) return;
            // The flag tells a call made inside an existing link from a first call. Inside a link
            // a missed acknowledgement costs nothing and the state returns to linked; otherwise
            // the call has failed and the scan resumes.
            if (ale_linked) {
                if (!next_state(eSTATE_ALE_LINKED)) {
                    go_idle();
                    return;
                }
                send_log_msg("[MIL-STD-188-141B ALE]: Acknowledge not heard. Remaining in link.");
                send_user_status_msg("ALE ACK not heard, remaining in link.");
                send_ale_handshake_complete_msg();
            } else {
                send_link_failed_msg("");
                send_log_msg("[MIL-STD-188-141B ALE]: Acknowledge not heard. Call terminated.");
                send_user_status_msg("No acknowledgment. Unlinked.");
                go_idle();
                catctrl_scan_resume(0);
            }
            return;
        // Works like the end of an ALE link, but has no traffic channel case and always names a
        // single partner.
        case eSTATE_AQC_LINKED: {
            if (!link_timer.expired() || held(link_timer, link_timeout_ms)) return;
            send_user_status_msg("Link timeout.");
            if (!next_state(eSTATE_AQC_HANGUP)) return;
            EncoderMsg order;
            order.set_type(ENC_MIL_STD_188_141A_AQC);
            order.set_subtype(EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
            order.add_to_address(get_in_link_with());
            order.set_from_address(read_text(own_address_in_use));
            order.set_from_address_type(3);
            order.set_preamble_length(0);
            transmit_on_call_channel(order);
            aqc_linked = false;
            send_user_status_msg("Link timed out. Call ended.");
            return;
        }
        case eSTATE_AQC_CALL_RESPONSE_WAIT:
            if (call_response_timer.expired()) aqc_call_response_timeout();
            return;
        case eSTATE_AQC_ACK_WAIT:
            if (!call_ack_timer.expired()) return;
            go_idle();
            TAVREL_LOG(INFO, "AQC ACK wait timed out, going idle");
            send_link_failed_msg("");
            return;
        case eSTATE_AQC_DTM_ARQ_WAIT:
            // The resend and its check of the state are taken under the DTM
            // side's own lock, against the decoder thread's answers.
            if (arq_response_timer.expired()) aqc_dtm_block_timeout();
            return;
        default:
            return;
    }
}

void linkcontroller::ondrix_page_ack_timeout() {
    // No acknowledgement came within the window: the page goes again while
    // its retries last, then the call is given up; the state never waits on.
    if (ondrix_msg_retries_left > 0) {
        // The retry is spent before the move is tried, so a refused move costs one as well. The
        // page is rebuilt from the stored call texts and therefore repeats the earlier one.
        ondrix_msg_retries_left = ondrix_msg_retries_left - 1;
        if (!next_state(eSTATE_ONDRIX_PAGE)) return;
        ondrix_arq_response_timer.stop();
        EncoderMsg order;
        order.set_type(ENC_CCIR_493_4_ONDRIX);
        order.set_subtype(EncoderMsg::CCIR_493_4_PAGE);
        order.set_message(read_text(call_message));
        order.add_to_address(read_text(call_to_address));
        order.set_from_address(read_text(call_from_address));
        order.set_preamble_length(call_preamble_length);
        send_user_status_msg("Calling...");
        transmit_on_call_channel(order);
        return;
    }
    // Has to be stopped by hand: this timer is not among those go_idle stops.
    ondrix_arq_response_timer.stop();
    go_idle();
    send_log_msg("[CCIR 493-4 SELCALL]: Page not acknowledged.");
    send_call_abort_msg();
    send_user_status_msg("Page not acknowledged.");
    catctrl_scan_resume(0);
}

// Works down a ladder and returns at the first step that applies: acknowledge a group call, repeat
// on the same channel, take the next best channel, retry a busy one, stay in an existing link,
// finish a poll, and at last hang up. Each step that calls again comes back here if that call is
// not answered either.
void linkcontroller::ale_call_response_timeout() {
    // Group calls: acknowledge every station that answered, in one order.
    if (anycall_outbound || netcall_outbound) {
        const bool any = anycall_outbound;
        const std::list<std::string> answered = get_all_in_link_with();
        // A group call is not repeated and no other channel is tried: one window without an answer
        // ends it.
        if (answered.empty()) {
            send_log_msg(any ? "[MIL-STD-188-141B ALE]: No replies heard. AnyCall hungup."
                             : "[MIL-STD-188-141B ALE]: No replies heard. NetCall hungup.");
            go_idle();
            send_link_failed_msg("No replies heard.");
            send_user_status_msg("No replies heard.");
            catctrl_scan_resume(0);
            return;
        }
        // The response timer is stopped only after the move is accepted. From here on the
        // acknowledgement has its own timer, and clearing the linking list ends the wait for late
        // answers.
        if (!next_state(eSTATE_ALE_ACK)) return;
        clear_linking_with();
        call_response_timer.stop();
        start(call_ack_timer, call_ack_timeout_ms);
        EncoderMsg order;
        order.set_type(ENC_MIL_STD_188_141A_ALE);
        order.set_subtype(EncoderMsg::MIL_STD_188_141A_ACK);
        // An AnyCall has no address shared by those who answered, so each is named in turn. For a
        // NetCall the address that was called stands for the whole group.
        if (any)
            for (const std::string& a : answered) order.add_to_address(a);
        else
            order.add_to_address(read_text(call_to_address));
        order.set_from_address(read_text(own_address_in_use));
        order.set_from_address_type(5);
        order.set_preamble_length(0);
        order.set_lqa_report(false);
        transmit_on_call_channel(order);
        send_user_status_msg("Sending ALE ACK");
        TAVREL_LOG(INFO, "sending ALE ack");
        return;
    }

    // Calling inside a link counts as use of it, so the link period starts again at each
    // unanswered try.
    if (ale_linked) start(link_timer, link_timeout_ms);
    const bool qsy_idle = qsy_traffic_state_idle();
    // A poll calls each channel once: an unanswered one is a result in itself, and the poll goes
    // on to the next channel.
    if (call_retries_left > 0 && !lqa_polling) {
        call_retries_left = call_retries_left - 1;
        send_user_status_msg("Call trying...");
        if (enable_lbt && !ale_linked && qsy_idle) {
            // Cleared before the state moves to listening, so an old detection cannot spoil the
            // new window and one made during the window is kept.
            lbt_detected = false;
            if (!next_state(eSTATE_ALE_CALL_LBT)) return;
            start(lbt_timer, lbt_timeout_ms);
            send_log_msg("[MIL-STD-188-141B ALE]: Listening for channel activity...");
            send_user_status_msg("Listening for channel activity...");
        } else {
            if (!next_state(eSTATE_ALE_CALL)) return;
            const bool moved = qsy_traffic_state_ready() || qsy_traffic_state_complete();
            // Once the move to a traffic channel is ready or complete, the retry goes out without
            // a preamble. The LQA fields are added only when no such move is under way.
            EncoderMsg order = ale_call_order(moved ? 0 : call_preamble_length.load(), qsy_idle);
            transmit_on_call_channel(order);
        }
        return;
    }

    if (!qsy_idle) {
        send_log_msg("[MIL-STD-188-141B ALE]: QSY from this call channel failed...");
        send_user_status_msg("QSY from this call channel failed...");
        // Setup can be entered from idle alone, as qsy_from shows, so the sub-state has to pass
        // through idle first. The next channel then begins its move from the start.
        qsy_traffic_next_state_idle();
        qsy_traffic_next_state_setup();
    }
    if (lqa_polling) {
        const Channel c = get_call_channel();
        std::lock_guard<std::mutex> lk(channel_list_mutex);
        // The polled channel is added to call_channels; use_call_channels is raised further down
        // if the poll ends in a call.
        call_channels.push_back(c);
    }
    channel_pair next = selectnextbestchan();
    // A frequency of zero is how selectnextbestchan reports that no channel is left;
    // pop_busy_channel is read the same way below.
    if (std::get<1>(next).frequency > 0) {
        const Network& net = std::get<0>(next);
        const Channel& ch = std::get<1>(next);
        send_user_status_msg("Trying another channel...");
        take_channel(net, ch);
        send_log_msg("[MIL-STD-188-141B ALE]: Selected next frequency: " + fixed_hz(ch.frequency) +
                     " on " + net.name);
        if (enable_lbt && !ale_linked) {
            lbt_detected = false;
            if (!next_state(eSTATE_ALE_CALL_LBT)) {
                go_idle();
                return;
            }
            start(lbt_timer, lbt_timeout_ms);
            send_log_msg("[MIL-STD-188-141B ALE]: Listening for channel activity...");
            send_user_status_msg("Listening for channel activity...");
        } else {
            if (!next_state(eSTATE_ALE_CALL)) return;
            send_log_msg("[MIL-STD-188-141B ALE]: Calling...");
            send_user_status_msg("Call Trying...");
            // take_channel has already replaced current_channel, so the LQA values in this order
            // belong to the new channel and not to the one that failed.
            EncoderMsg order = ale_call_order(call_preamble_length, true);
            transmit_on_call_channel(order);
        }
        return;
    }
    // Busy channels get their second chance only after the fresh ones have run out.
    const channel_pair busy = pop_busy_channel();
    if (std::get<1>(busy).frequency > 0) {
        send_user_status_msg("Re-Trying busy channel...");
        take_channel(std::get<0>(busy), std::get<1>(busy));
        send_log_msg("[MIL-STD-188-141B ALE]: Retrying " + fixed_hz(std::get<1>(busy).frequency) +
                     " on " + std::get<0>(busy).name);
        // A busy channel is always listened to first.
        if (next_state(eSTATE_ALE_CALL_LBT))
            start(lbt_timer, lbt_timeout_ms);
        else
            go_idle();
        return;
    }
    // With every channel used up, a call made inside a link falls back to that link. Only if the
    // state cannot return there is everything cleared.
    if (ale_linked) {
        if (!next_state(eSTATE_ALE_LINKED)) go_idle();
        send_log_msg("[MIL-STD-188-141B ALE]: Response not heard. Remaining in link.");
        send_call_abort_msg();
        return;
    }
    if (lqa_polling) {
        lqa_polling = false;
        TAVREL_LOG(INFO, "LQA Handshake complete");
        LinkControllerRxMsg m;
        m.set_type(LCEVT_ALE_TEST_SENT);
        m.set_frequency(get_call_channel().frequency);
        deliver_rxmsg(m);
        // A poll started in order to call goes on only if some channel gave a result. With a count
        // of zero it falls through to the hang-up below.
        if (lqa_polling_link && lqa_poll_result_count != 0) {
            lqa_polling_link = false;
            // go_idle does not reset this flag, so it is still set when the new call request is
            // handled. It also keeps sounding_scheduler from picking a network in between.
            use_call_channels = true;
            TAVREL_LOG(INFO, "Launching call using poll results.");
            LinkControllerTxMsg req;
            req.set_type(LCTX_MIL_STD_188_141A_ALE);
            req.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
            req.set_to_address(read_text(call_to_address));
            req.set_ignore_lbt(false);
            req.set_network(get_call_network().name);
            req.set_message(read_text(call_message));
            req.set_qsy_traffic(false);
            req.set_lqa_polling(false);
            req.set_lqa_polling_link(false);
            req.add_channels()->set_name("AUTO");
            // The place of this call is deliberate: the request above reads the address and
            // message that go_idle clears, and the mailbox gets the request only once the state is
            // idle, from where a new call can start.
            go_idle();
            std::string bytes;
            req.SerializeToString(&bytes);
            mailbox::selcallcontroller_txmsg().deliver(bytes);
            send_log_msg("[MIL-STD-188-141B ALE]: All channels tested, calling on best.");
            send_user_status_msg("All channels tested, using best.");
            return;
        }
    }
    hang_up_after_no_reply();
}

// The same ladder as for ALE, but without group calls, traffic channels, polling, or a fallback to
// an existing link: retries first, then the next best channel, then a busy one, then the hang-up.
void linkcontroller::aqc_call_response_timeout() {
    if (call_retries_left > 0) {
        call_retries_left = call_retries_left - 1;
        send_user_status_msg("Call trying...");
        if (enable_lbt && !ale_linked) {
            lbt_detected = false;
            // A refused move leaves the response timer alone, though the retry has already been
            // taken off.
            if (!next_state(eSTATE_AQC_CALL_LBT)) return;
            start(lbt_timer, lbt_timeout_ms);
            send_log_msg("[MIL-STD-188-141B AQC]: Listening for channel activity...");
            send_user_status_msg("Listening for channel activity...");
        } else {
            if (!next_state(eSTATE_AQC_CALL)) return;
            EncoderMsg order = aqc_call_order();
            transmit_on_call_channel(order);
        }
        return;
    }
    channel_pair next = selectnextbestchan();
    if (std::get<1>(next).frequency > 0) {
        const Network& net = std::get<0>(next);
        const Channel& ch = std::get<1>(next);
        send_user_status_msg("Trying another channel...");
        take_channel(net, ch);
        send_log_msg("[MIL-STD-188-141B AQC]: Selected next frequency: " + fixed_hz(ch.frequency) +
                     " on " + net.name);
        // Unlike the retry above, a change of channel listens first even when ale_linked is set.
        if (enable_lbt) {
            lbt_detected = false;
            if (!next_state(eSTATE_AQC_CALL_LBT)) {
                go_idle();
                return;
            }
            start(lbt_timer, lbt_timeout_ms);
            send_log_msg("[MIL-STD-188-141B AQC]: Listening for channel activity...");
            send_user_status_msg("Listening for channel activity...");
        } else {
            if (!next_state(eSTATE_AQC_CALL)) return;
            send_log_msg("[MIL-STD-188-141B AQC]: Calling...");
            EncoderMsg order = aqc_call_order();
            transmit_on_call_channel(order);
        }
        return;
    }
    const channel_pair busy = pop_busy_channel();
    if (std::get<1>(busy).frequency > 0) {
        send_user_status_msg("Re-Trying busy channel...");
        take_channel(std::get<0>(busy), std::get<1>(busy));
        send_log_msg("[MIL-STD-188-141B AQC]: Retrying " + fixed_hz(std::get<1>(busy).frequency));
        if (next_state(eSTATE_AQC_CALL_LBT))
            start(lbt_timer, lbt_timeout_ms);
        else
            go_idle();
        return;
    }
    send_log_msg("[MIL-STD-188-141B AQC]: No replies heard. Call hungup.");
    send_sound_complete_event_msg();
    go_idle();
    // A relayed mail whose call failed leaves the mail store.
    relay_remove("Removing failed (DTM message never ACKED) relay message ");
    send_link_failed_msg("No replies heard.");
    send_user_status_msg("No replies heard.");
    catctrl_scan_resume(0);
}

// ---- Ends of the listening windows and of the post-sounding scan cycle ----------

void linkcontroller::lbt_window_end(int32_t s) {
    // This state waits on timers of its own and never on lbt_timer, so it is dealt with before the
    // common test below.
    if (s == eSTATE_ALE_SOUND_SCAN) {
        if (call_listen_timer.expired()) {
            call_listen_timer.stop();
            if (radio_scanning) catctrl_scan_resume(0);
        }
        if (sound_scan_cycle_timer.expired()) {
            send_log_msg("[MIL-STD-188-141B ALE]: Channel activity, deferred sounding.");
            send_sound_complete_event_msg();
            // go_idle leaves sounding_active and sound_timer alone. Set before it, they carry the
            // deferred sounding into idle, where sounding_scheduler takes it up again after the
            // random delay.
            sounding_active = true;
            start(sound_timer, get_random_timeout());
            go_idle();
        }
        return;
    }
    // The window runs its full length: lbt_detected is looked at only once the timer has expired,
    // so activity early in the window does not end it here.
    if (!lbt_timer.expired()) return;

    Channel cur;
    Network cur_net;
    {
        // Channel and network are copied under one lock so that they belong together, and the
        // order and its status message then describe the same channel.
        std::lock_guard<std::mutex> lk(call_channel_mutex);
        cur = current_channel;
        cur_net = current_network;
    }
    // An order built from the channel being tried.
    auto transmit_current = [&](EncoderMsg& order) {
        // The watchdog is armed before the encoder gets the order, so a transmission that never
        // ends is cut off by timer_pass.
        start(tx_watchdog_timer, tx_watchdog_timeout_ms);
        deliver_encodermsg(order);
        send_call_status_msg(order, cur.frequency, cur.name, cur_net.name);
    };

    switch (s) {
        case eSTATE_ALE_SOUND_LBT: {
            if (lbt_detected) return ale_lbt_handle_detect();
            send_log_msg("[MIL-STD-188-141B ALE]: No channel activity heard.");
            if (!next_state(eSTATE_ALE_SOUND)) return;
            EncoderMsg order;
            order.set_type(static_cast<MessageType>(sounding_order_type(cur_net)));
            order.set_subtype(EncoderMsg::MIL_STD_188_141A_SOUND);
            order.set_from_address(read_text(own_address_in_use));
            order.set_from_address_type(3);
            order.set_preamble_length(cur_net.preamble);
            send_sound_event_msg();
            send_user_status_msg("Sounding...");
            transmit_current(order);
            return;
        }
        case eSTATE_ALE_CALL_LBT: {
            if (ale_linked) start(link_timer, link_timeout_ms);
            // Activity holds back only a first call. Inside a link the station calls regardless,
            // as the sound heard may well come from the link itself.
            if (lbt_detected && !ale_linked) return ale_lbt_handle_detect();
            send_log_msg("[MIL-STD-188-141B ALE]: No channel activity heard.");
            if (!next_state(eSTATE_ALE_CALL)) return;
            EncoderMsg order;
            order.set_type(ENC_MIL_STD_188_141A_ALE);
            order.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
            order.add_to_address(read_text(call_to_address));
            order.set_from_address(read_text(call_from_address));
            order.set_from_address_type(call_from_address_type);
            // The stored message is left out of polling calls; it remains in the call context for
            // the call that may follow the poll.
            if (!lqa_polling) order.set_message(read_text(call_message));
            order.set_preamble_length(qsy_traffic_state_complete() ? 0 : cur_net.preamble);
            if (qsy_traffic_state_idle()) {
                order.set_lqa_ber(cur.lqa_ber);
                order.set_lqa_sinad(cur.lqa_sinad);
                // The LQA values are filled in either way, but a call with any of these group
                // flags set does not ask for a report.
                order.set_lqa_report(!(allcall_inbound || allcall_outbound || anycall_inbound ||
                                       anycall_outbound || netcall_outbound));
                lqa_ber_outbound = cur.lqa_ber;
                lqa_sinad_outbound = cur.lqa_sinad;
            }
            send_user_status_msg("Calling...");
            transmit_current(order);
            return;
        }
        case eSTATE_ALE_TRAFFIC_LBT: {
            const Channel call_ch = get_call_channel();
            // This one order serves both outcomes: a plain call on the call channel if no traffic
            // channel is clear, or the same call with a frequency added if one is. It therefore
            // starts without message, preamble or LQA values.
            EncoderMsg order;
            order.set_type(ENC_MIL_STD_188_141A_ALE);
            order.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
            order.set_message("");
            order.add_to_address(read_text(call_to_address));
            order.set_from_address(read_text(call_from_address));
            order.set_from_address_type(5);
            order.set_preamble_length(0);
            order.set_lqa_ber(lqa_none);
            order.set_lqa_sinad(lqa_none);
            order.set_lqa_report(false);
            if (lbt_detected) {
                // Zero means the detection has been dealt with and there is nothing more to do
                // here; any other result means no traffic channel is left to try.
                if (ale_lbt_handle_tc_detect() == 0) return;
                qsy_traffic_next_state_idle();
                send_log_msg(
                    "[MIL-STD-188-141B ALE]: No clear traffic channels left to try, using call "
                    "channel.");
                {
                    // The traffic channels belong to the attempt just given up, so they are
                    // removed under the list's lock before the plain call goes out.
                    std::lock_guard<std::mutex> lk(channel_list_mutex);
                    traffic_channels.clear();
                }
                send_log_msg("[MIL-STD-188-141B ALE]: No clear traffic channels left to try.");
                catctrl_set_channel(call_ch);
                call_retries_left = static_cast<int32_t>(call_retry_count);
                if (!next_state(eSTATE_ALE_CALL)) return;
                send_user_status_msg("Calling...");
                transmit_on_call_channel(order);
                return;
            }
            // Ready can be entered from setup only. From any other value the change is refused and
            // the sub-state is put back to idle.
            if (!qsy_traffic_next_state_ready()) {
                TAVREL_LOG(DEBUG, "*** FAILED STATE CHANGE! CURRENT = " +
                                      std::to_string(qsy_traffic_state.load()));
                qsy_traffic_next_state_idle();
            }
            Channel tc;
            {
                std::lock_guard<std::mutex> lk(call_channel_mutex);
                tc = traffic_check_channel;
            }
            // The listening was done on the traffic channel, but the other station still has to be
            // called on the call channel, so the radio goes back before the order is sent.
            catctrl_set_channel(call_ch);
            send_log_msg("[MIL-STD-188-141B ALE]: No traffic channel activity heard. Selected " +
                         default_form(tc.frequency));
            call_retries_left = static_cast<int32_t>(call_retry_count);
            if (!next_state(eSTATE_ALE_CALL)) return;
            order.set_freq_select(true);
            // The designator is a whole number, so any fraction in the channel's frequency is
            // dropped.
            order.set_freq_designator(static_cast<int32_t>(tc.frequency));
            send_user_status_msg("Calling for QSY to traffic channel...");
            transmit_on_call_channel(order);
            return;
        }
        case eSTATE_AQC_CALL_LBT: {
            // Activity always goes to the detection handler here; there is no exception for an
            // existing link as in the ALE case.
            if (lbt_detected) return ale_lbt_handle_detect();
            send_log_msg("[MIL-STD-188-141B AQC]: No channel activity heard.");
            if (!next_state(eSTATE_AQC_CALL)) return;
            EncoderMsg order;
            order.set_resource_type(call_resource_type);
            order.set_type(ENC_MIL_STD_188_141A_AQC);
            order.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
            order.add_to_address(read_text(call_to_address));
            order.set_from_address(read_text(call_from_address));
            order.set_from_address_type(5);
            order.set_message(read_text(call_message));
            // The first call takes its preamble from the network, while retries built by
            // aqc_call_order use the stored call_preamble_length.
            order.set_preamble_length(cur_net.preamble);
            send_user_status_msg("Calling...");
            transmit_current(order);
            return;
        }
        default: {
            // The selective calls go out whatever was heard.
            int32_t next = eSTATE_SELCALL_TEST;
            // The starting values are those of the test call, and the branches replace them for a
            // selective call or a page. Any state without a case of its own would thus go out as a
            // test call.
            EncoderMsg::EncoderSubtype subtype = EncoderMsg::CCIR_493_4_TEST;
            if (s == eSTATE_SELCALL_CALL_LBT) {
                next = eSTATE_SELCALL_CALL;
                subtype = EncoderMsg::CCIR_493_4_SELECTIVE;
            } else if (s == eSTATE_SELCALL_MSG_LBT) {
                next = eSTATE_SELCALL_MSG_CALL;
                subtype = EncoderMsg::CCIR_493_4_PAGE;
            }
            send_log_msg("[CCIR 493-4 SELCALL]: No channel activity heard.");
            if (!next_state(next)) return;
            // A test call gets no time-out, as state_timeouts watches selcall_call_timer only in
            // the call and message states.
            if (s != eSTATE_SELCALL_TEST_LBT) start(selcall_call_timer, selcall_call_timeout_ms);
            EncoderMsg order;
            order.set_type(static_cast<MessageType>(selcall_encoder_type.load()));
            order.set_subtype(subtype);
            order.add_to_address(read_text(call_to_address));
            order.set_from_address(read_text(call_from_address));
            order.set_preamble_length(cur_net.preamble);
            // Only a page carries the stored text; the other two kinds go out with addresses
            // alone.
            if (s == eSTATE_SELCALL_MSG_LBT) order.set_message(read_text(call_message));
            if (s == eSTATE_SELCALL_TEST_LBT) send_user_status_msg("Sending Test Call...");
            if (s == eSTATE_SELCALL_CALL_LBT) send_user_status_msg("Calling...");
            transmit_current(order);
            return;
        }
    }
}

}  // namespace tavrel

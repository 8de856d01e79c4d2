// The end of every transmission: the audio interface reports that the last
// sample has been played, and the audio-sink thread carries the state machine
// past it (a call waits for its response, a response for its acknowledgement,
// an acknowledgement links, a leave-link ends, a sounding leads to the next).
// It also reports new links to the operator and to the outside services, and
// leaves everything on an audio-interface fault.
#include <sys/time.h>

#include <iomanip>
#include <sstream>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/mailboxes.h"
#include "controlmsg.pb.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "link/log_numbers.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

namespace {

using link_text::default_form;
using link_text::fixed_hz;

// Seconds since the epoch with the microseconds as a fraction: tv_sec 100 and tv_usec 250000 give
// 100.25. This is wall-clock time for the link reports and may jump when the system clock is set,
// so the timers do not use it.
double wall_time() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// For events that say all they have to say by their type; the other fields of the message stay
// unset. Events that carry a frequency or addresses are built where they are sent.
void deliver_type(linkcontroller& lc, MessageType type) {
    LinkControllerRxMsg m;
    m.set_type(type);
    lc.deliver_rxmsg(m);
}

}  // namespace

// Two message types matter here and the rest are ignored. A device fault drops whatever is under
// way; a completed transmission goes on to handle_tx_complete, which picks the next step from the
// current state.
void linkcontroller::sink_event_handler(const AudioControlMsg& msg) {
    switch (msg.type()) {
        case AUDIO_IF_ERROR: {
            // An order of ours still owed its end (its watchdog runs): it did
            // not go out, or not whole. Its TX_COMPLETE follows and finds the
            // controller idle, so it is never taken for sent; the operator
            // hears of it as of a transmitter that would not key. Without a
            // transmission under way (a link held, listening) nothing is said.
            const bool sending = !tx_watchdog_timer.stopped();
            TAVREL_LOG(ERROR, "received audio interface error, pause scan, force IDLE");
            catctrl_scan_pause(0);
            // The watchdog was read before the scan pause and the change to idle, so the report
            // depends on what was on the air when the fault arrived, not on what these calls leave
            // behind.
            if (sending) report_tx_failed("Audio device error: the transmission failed.");
            go_idle();
            return;
        }
        case TX_COMPLETE: {
            // Taken before the lock, so that a wait for hangup_mutex does not shift the time given
            // to the reporting services.
            const double t = wall_time();
            {
                // Whole, apart from an abort or a hang-up: the state read
                // below stays the state acted on.
                std::lock_guard<std::mutex> hk(hangup_mutex);
                // Stopped before the state is handled, because the handler may order the next
                // transmission. A stop placed after it could hit the watchdog of that new order.
                tx_watchdog_timer.stop();
                // Kept beyond this call: the hang-up branch reads it to choose how long to listen.
                // The time beside it changes on a cut only, so it holds the moment of the latest
                // cut and not of the latest end.
                tx_cut = !msg.whole();
                if (tx_cut) tx_cut_at_ms = clock::now_ms();
                handle_tx_complete(t, msg.whole());
            }
            // An exchange that ended here scans again; asked of the radio
            // outside the lock, which an abort may be waiting for.
            resume_scan_if_owed();
            return;
        }
        default:
            return;
    }
}

// Tells the operator of a link and, where reporting is on, one outside service. Callers pass their
// "already linked" flag as gated: the first completion of an exchange is posted, a repeated one
// within it yields the operator event alone. event_time goes into the posts and not into the
// event.
void linkcontroller::report_link(bool gated, bool aqc, double event_time) {
    // Channel and network are read once, so the operator event and the post name the same
    // frequency even if the call channel changes meanwhile.
    const Channel ch = get_call_channel();
    const Network net = get_call_network();
    LinkControllerRxMsg ev;
    ev.set_type(LCEVT_CALL_LINKED);
    ev.set_from_address(read_text(call_from_address));
    ev.set_to_address(read_text(call_to_address));
    ev.set_call_type(call_type);
    ev.set_message_type(120);
    ev.set_ber(lqa_ber_inbound);
    ev.set_sinad(lqa_sinad_inbound);
    ev.set_frequency(ch.frequency);
    ev.set_channel_name(ch.name);
    ev.set_network_name(net.name);
    ev.set_message(read_text(call_message));
    if (aqc) ev.set_aqc(true);
    // gated and the reporting setting hold back the outside post alone; the event at the end goes
    // out in either case.
    if (reporting && !gated) {
        // The network's report_sys picks the service, and any value other than these two posts
        // nothing. HFLINK gets the network HFN under the name H2F2N2 and other networks under
        // their own name.
        if (net.report_sys == "HFLINK")
            opts.reports->hflink_post_linked(user_agent, read_text(station_id),
                                             net.name == "HFN" ? "H2F2N2" : net.name, ch.frequency,
                                             event_time);
        else if (net.report_sys == "SHARES")
            opts.reports->shares_post_linked(
                user_agent, read_text(shares_url), read_text(shares_key),
                read_text(call_to_address), read_text(call_from_address), ch.frequency, event_time);
    }
    send_call_linked_msg(ev);
}

// Carries the state machine past the end of a transmission. The usual pattern is to ask next_state
// for the following state, go idle if it refuses, and start the timer that bounds the wait for the
// partner. The caller holds hangup_mutex, a plain std::mutex, so nothing called from here on this
// thread may lock it again.
void linkcontroller::handle_tx_complete(double event_time, bool whole) {
    const int32_t s = state;
    // Optional hook between reading the state and acting on it. The switch works on the copy in s,
    // so a state change made at this point does not alter the branch taken.
    if (seam_tx_complete_state_read) seam_tx_complete_state_read();
    // The timeouts are atomics that the settings can change. Passing one as ms loads it once, and
    // the timer gets that value through clamp_ms.
    auto start = [](timer& t, int64_t ms) { t.start(clamp_ms(ms)); };
    // Ends a poll: the flags and the result count go together, so a later handshake is not taken
    // for a step of the old poll and a later poll does not count old results.
    auto clear_polling = [&] {
        lqa_polling = false;
        lqa_polling_link = false;
        lqa_poll_result_count = 0;
    };
    // Back to the call or message of a selective exchange after a revertive
    // or a CW identification.
    auto back_to_exchange = [&](bool report_when_accepted, bool resume_when_none) {
        // -1 stands for no exchange to go back to. If both flags are set, the call wins over the
        // message.
        int32_t to = -1;
        if (selcall_call_active)
            to = eSTATE_SELCALL_CALL;
        else if (selcall_msg_active)
            to = eSTATE_SELCALL_MSG_CALL;
        if (to < 0) {
            go_idle();
            // Noted here and acted on by sink_event_handler once hangup_mutex is released. The
            // test revertive asks for this, the ordinary revertive does not.
            if (resume_when_none) scan_resume_owed = true;
            return;
        }
        if (next_state(to)) {
            // Ungated: a link confirmed by a revertive goes to the outside services as well, if
            // reporting is on.
            if (report_when_accepted) report_link(false, false, event_time);
        } else {
            go_idle();
        }
        start(selcall_call_timer, selcall_call_timeout_ms);
    };

    switch (s) {
        // An end that arrives after an abort or a device fault stops here. No event goes out,
        // which keeps a failed order from being reported as sent.
        case eSTATE_IDLE:
            return;
        case eSTATE_SELCALL_TEST:
            deliver_type(*this, LCEVT_TEST_SENT);
            go_idle();
            return;
        case eSTATE_SELCALL_MSG_CALL:
            // selcall_msg_placed marks a message ordered whose end has not yet been seen. Without
            // it there is nothing to wait for, so the exchange closes.
            if (!selcall_msg_placed) {
                go_idle();
                return;
            }
            start(selcall_call_timer, selcall_call_timeout_ms);
            selcall_msg_placed = false;
            revertive_awaited = true;
            // The flag is read here before it is set on the next line, and the order matters. For
            // the first message it is false, so the link is posted; for a second one in the same
            // exchange it is true and only the operator event goes out.
            report_link(selcall_msg_active, false, event_time);
            selcall_msg_active = true;
            send_ack_msg();
            deliver_type(*this, LCEVT_MSG_SENT);
            return;
        case eSTATE_ONDRIX_PAGE:
            // A page expects an acknowledgement, and this timer bounds the wait for it.
            start(ondrix_arq_response_timer, ondrix_arq_response_timeout_ms);
            next_state(eSTATE_ONDRIX_PAGE_ACK_WAIT);
            return;
        case eSTATE_SELCALL_CALL:
            // A revertive or a CW identification brings the controller back to this state with no
            // new call placed. An end seen then leaves the state and the running timer alone,
            // where the message branch above would go idle.
            if (!selcall_call_placed) return;
            selcall_call_placed = false;
            revertive_awaited = true;
            start(selcall_call_timer, selcall_call_timeout_ms);
            deliver_type(*this, LCEVT_CALL_SENT);
            // Reported before selcall_call_active is set, for the same reason as with a message:
            // the old value tells a new exchange from a repeated call.
            report_link(selcall_call_active, false, event_time);
            selcall_call_active = true;
            return;
        case eSTATE_SELCALL_TEST_REVERTIVE:
            // A test revertive confirms no link, so none is reported. With no exchange to go back
            // to, the scan is resumed.
            deliver_type(*this, LCEVT_REVERTIVE_SENT);
            back_to_exchange(false, true);
            return;
        case eSTATE_SELCALL_REVERTIVE:
            deliver_type(*this, LCEVT_REVERTIVE_SENT);
            back_to_exchange(true, false);
            return;
        case eSTATE_CW: {
            send_cw_sent_msg();
            // The same choice as in back_to_exchange, but the timer starts only once the state
            // change has been accepted, and neither a link nor an owed scan comes of it.
            const int32_t to = selcall_call_active  ? eSTATE_SELCALL_CALL
                               : selcall_msg_active ? eSTATE_SELCALL_MSG_CALL
                                                    : -1;
            if (to < 0) {
                go_idle();
                return;
            }
            if (!next_state(to)) {
                go_idle();
                return;
            }
            start(selcall_call_timer, selcall_call_timeout_ms);
            return;
        }
        case eSTATE_CW_HANGUP:
            send_cw_sent_msg();
            // All four flags fall together. One of the active flags left standing would gate the
            // first link report of the next exchange.
            selcall_call_active = false;
            selcall_call_placed = false;
            selcall_msg_active = false;
            selcall_msg_placed = false;
            go_idle();
            send_left_link_msg();
            scan_resume_owed = true;
            return;
        case eSTATE_ALE_LINKED:
        case eSTATE_AQC_LINKED:
            // Something sent within a link extends it: the full timeout runs again from the end of
            // this transmission. A LinkTimeout of 300 gives another 300000 ms.
            start(link_timer, link_timeout_ms);
            return;
        case eSTATE_ALE_CALL:
            // The order of these tests decides the outcome: a message that was not to link comes
            // first, then a call to all, then a call inside a standing link, and last the ordinary
            // call that waits for an answer.
            if (call_from_address_type == 3) {
                // A message that was not to link: the exchange ends here.
                ale_linked = false;
                allcall_inbound = false;
                allcall_outbound = false;
                clear_in_link_with();
                go_idle();
                send_left_link_msg();
                scan_resume_owed = true;
                // A message cut short is reported as failed. A cut call that carried no message
                // ends without either report.
                if (whole)
                    deliver_type(*this, LCEVT_MSG_SENT);
                else if (call_has_message)
                    report_tx_failed(message_cut_text);
            } else if (allcall_outbound) {
                // Nobody answers a call to all, so the sender is linked as soon as its call ends,
                // with no wait for a response or an acknowledgement.
                put_in_link_with("@?@");
                if (!next_state(eSTATE_ALE_LINKED)) {
                    go_idle();
                    return;
                }
                // ale_linked still holds its old value here, so a call to all made inside a link
                // is not posted a second time.
                report_link(ale_linked, false, event_time);
                ale_linked = true;
                clear_polling();
                start(link_timer, link_timeout_ms);
                send_log_msg("[MIL-STD-188-141B ALE]: Call linked.");
                // A message to all has nobody to answer it: done once it
                // has left whole.
                if (call_has_message && whole) send_ack_msg();
                // Cleared even after a cut, so that the next transmission in this link is not
                // taken for one that carries this message.
                call_has_message = false;
            } else if (inlink_tx) {
                // The link already stands, so it is kept and its timer restarted, but no new link
                // is reported.
                if (!next_state(eSTATE_ALE_LINKED)) {
                    go_idle();
                    return;
                }
                ale_linked = true;
                clear_polling();
                start(link_timer, link_timeout_ms);
                // A message to all has nobody to answer it: done once it
                // has left whole.
                if (call_has_message && whole) send_ack_msg();
                call_has_message = false;
            } else {
                if (!next_state(eSTATE_ALE_CALL_RESPONSE_WAIT)) {
                    go_idle();
                    return;
                }
                // The message the call carried has left whole (an LQA poll's
                // calls carry none): said now, so that an exchange that ends
                // without the answer (END CALL, no reply in time) leaves it
                // shown as sent without an acknowledgement, not as failed.
                // One cut short (END CALL, a PTT fault) was not sent: the
                // partner neither stores nor answers it, and what cut it
                // reports the failure.
                if (call_has_message && !lqa_polling && whole) deliver_type(*this, LCEVT_MSG_SENT);
                // Net calls and any-calls can draw several answers, so their wait is computed: for
                // a net from the called address, for an any-call by its own function. A call to
                // one station uses the CallResponseTimeout setting. All three run on
                // call_response_timer.
                if (netcall_outbound) {
                    int32_t ms = 0;
                    netcall_wait_for_response_time(read_text(call_to_address), ms);
                    start(call_response_timer, ms);
                    send_user_status_msg("Waiting for NetCall responses...");
                } else if (anycall_outbound) {
                    int ms = 0;
                    anycall_wait_for_response_time(false, ms);
                    start(call_response_timer, ms);
                    send_user_status_msg("Waiting for AnyCall responses...");
                } else {
                    start(call_response_timer, call_response_timeout_ms);
                }
            }
            return;
        // In this and the following four wait states nothing of ours should be on the air. The end
        // is logged, and the state and the timer of the wait are left as they are.
        case eSTATE_ALE_CALL_RESPONSE_WAIT:
            TAVREL_LOG(WARNING, "TX_COMPLETE while in eSTATE_ALE_CALL_RESPONSE_WAIT ??");
            return;
        case eSTATE_ALE_ACK_WAIT:
            TAVREL_LOG(WARNING, "TX_COMPLETE while in eSTATE_ALE_ACK_WAIT ??");
            return;
        case eSTATE_AQC_CALL_RESPONSE_WAIT:
            TAVREL_LOG(WARNING, "TX_COMPLETE while in eSTATE_AQC_CALL_RESPONSE_WAIT ??");
            return;
        case eSTATE_AQC_ACK_WAIT:
            TAVREL_LOG(WARNING, "TX_COMPLETE while in eSTATE_AQC_ACK_WAIT ??");
            return;
        case eSTATE_AQC_DTM_ARQ_WAIT:
            TAVREL_LOG(WARNING, "TX_COMPLETE while in eSTATE_AQC_DTM_ARQ_WAIT ??");
            return;
        // The partner's acknowledgement comes next; it completes the handshake on the answering
        // side.
        case eSTATE_ALE_RESPONSE:
            if (!next_state(eSTATE_ALE_ACK_WAIT)) {
                go_idle();
                return;
            }
            // For group calls the receive path times the acknowledgement.
            if (!anycall_inbound && !netcall_inbound) start(call_ack_timer, call_ack_timeout_ms);
            return;
        // The caller's handshake is complete and the state is linked. What follows depends on the
        // purpose of the call: an LQA poll moves to its next channel, a traffic change listens on
        // a channel or moves to it, and any other call becomes an ordinary link.
        case eSTATE_ALE_ACK:
            if (!next_state(eSTATE_ALE_LINKED)) {
                go_idle();
                return;
            }
            if (lqa_polling) {
                TAVREL_LOG(INFO, "LQA Handshake complete");
                LinkControllerRxMsg m;
                m.set_type(LCEVT_ALE_TEST_SENT);
                m.set_frequency(get_call_channel().frequency);
                m.set_link_activity(true);
                deliver_rxmsg(m);

                channel_pair next = selectnextbestchan();
                const Network& net = std::get<0>(next);
                const Channel& ch = std::get<1>(next);
                // A frequency of 0 means no channel is left in that list. The poll goes through
                // the next best channels, then those found busy earlier, then launches the real
                // call if one was wanted and there are results, and otherwise goes idle.
                if (ch.frequency > 0) {
                    send_user_status_msg("Trying another channel...");
                    take_channel(net, ch);
                    send_log_msg("[MIL-STD-188-141B ALE]: Selected next frequency: " +
                                 fixed_hz(ch.frequency) + " on " + net.name);
                    // Listening comes first only if it is enabled and no link is held.
                    // lbt_detected is cleared before the state changes, so activity heard on the
                    // previous channel does not count against this one.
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
                        EncoderMsg order;
                        order.set_type(ENC_MIL_STD_188_141A_ALE);
                        order.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
                        order.add_to_address(read_text(call_to_address));
                        order.set_from_address(read_text(call_from_address));
                        order.set_from_address_type(5);
                        order.set_preamble_length(net.preamble);
                        order.set_lqa_ber(ch.lqa_ber);
                        order.set_lqa_sinad(ch.lqa_sinad);
                        // The values that go out with the call are also kept as the outbound ones
                        // of this exchange.
                        lqa_ber_outbound = ch.lqa_ber;
                        lqa_sinad_outbound = ch.lqa_sinad;
                        order.set_lqa_report(true);
                        transmit_on_call_channel(order);
                    }
                    return;
                }
                const channel_pair busy = pop_busy_channel();
                if (std::get<1>(busy).frequency > 0) {
                    send_user_status_msg("Re-Trying busy channel...");
                    take_channel(std::get<0>(busy), std::get<1>(busy));
                    send_log_msg("[MIL-STD-188-141B ALE]: Retrying " +
                                 fixed_hz(std::get<1>(busy).frequency) + " on " +
                                 std::get<0>(busy).name);
                    // A channel that was busy before is listened to again whether or not EnableLbt
                    // is set.
                    if (!next_state(eSTATE_ALE_CALL_LBT)) {
                        go_idle();
                        return;
                    }
                    start(lbt_timer, lbt_timeout_ms);
                    return;
                }
                // Reached when neither list has a channel left. Without results there is nothing
                // to choose a channel from, and the poll ends idle below.
                if (lqa_polling_link && lqa_poll_result_count != 0) {
                    const std::string message = read_text(call_message);
                    TAVREL_LOG(DEBUG, "launching call with message: " + message);
                    TAVREL_LOG(INFO, "Launching call using poll results.");
                    use_call_channels = true;
                    clear_polling();
                    LinkControllerTxMsg req;
                    req.set_type(LCTX_MIL_STD_188_141A_ALE);
                    req.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
                    req.set_to_address(read_text(call_to_address));
                    req.set_ignore_lbt(false);
                    req.set_message(message);
                    req.set_network(get_call_network().name);
                    req.set_qsy_traffic(false);
                    req.set_lqa_polling(false);
                    req.set_lqa_polling_link(false);
                    req.add_channels()->set_name("AUTO");
                    // The request was filled while the exchange still held its address, message
                    // and network. It is queued only after this call, so its reader cannot pick it
                    // up before the controller has left the poll.
                    go_idle();
                    std::string bytes;
                    req.SerializeToString(&bytes);
                    mailbox::selcallcontroller_txmsg().deliver(bytes);
                    return;
                }
                go_idle();
                return;
            }
            if (qsy_traffic_state_setup()) {
                channel_pair next = selectnextbesttrafficchan();
                const Network& net = std::get<0>(next);
                const Channel& ch = std::get<1>(next);
                if (ch.frequency <= 0) return;  // the link stays, the sub-state setup
                send_user_status_msg("Checking available traffic channels...");
                {
                    // Channel and network are written under one lock, so the branch that later
                    // moves to this channel reads a matching pair. The radio is tuned after the
                    // lock is released.
                    std::lock_guard<std::mutex> lk(call_channel_mutex);
                    traffic_check_channel = ch;
                    traffic_check_network = net;
                }
                catctrl_set_channel(ch);
                send_log_msg("[MIL-STD-188-141B ALE]: Checking traffic frequency: " +
                             fixed_hz(ch.frequency) + " on " + net.name);
                // The traffic channel is listened to regardless of EnableLbt, and activity heard
                // earlier is forgotten first.
                lbt_detected = false;
                if (!next_state(eSTATE_ALE_TRAFFIC_LBT)) {
                    go_idle();
                    return;
                }
                start(lbt_timer, lbt_timeout_ms);
                send_log_msg("[MIL-STD-188-141B ALE]: Listening for channel activity...");
                send_user_status_msg("Listening for channel activity...");
                return;
            }
            if (qsy_traffic_state_ready()) {
                Channel tc;
                Network tn;
                {
                    // Copied out under the lock; the log lines and the radio call below then work
                    // without holding it.
                    std::lock_guard<std::mutex> lk(call_channel_mutex);
                    tc = traffic_check_channel;
                    tn = traffic_check_network;
                }
                send_log_msg("[MIL-STD-188-141B ALE]: Will now QSY to " +
                             default_form(tc.frequency));
                send_user_status_msg("Will now QSY to traffic channel...");
                catctrl_set_channel(tc);
                if (!qsy_traffic_next_state_complete()) {
                    TAVREL_LOG(DEBUG, "**************** FAILED STATE CHANGE!");
                    qsy_traffic_next_state_idle();
                }
                // Must come before the order below, because transmit_on_call_channel sends on the
                // channel set here.
                set_call_channel(tc);
                set_call_network(tn);
                // The call on the traffic channel starts with the full number of retries, whatever
                // the first call used up.
                call_retries_left = static_cast<int32_t>(call_retry_count);
                // The new call state is reached by way of idle. This is done with next_state and
                // not go_idle, so only the state changes; the second change is tried only if the
                // first was accepted.
                if (!next_state(eSTATE_IDLE) || !next_state(eSTATE_ALE_CALL)) return;
                EncoderMsg order;
                order.set_type(ENC_MIL_STD_188_141A_ALE);
                order.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
                order.add_to_address(read_text(call_to_address));
                order.set_from_address(read_text(call_from_address));
                order.set_from_address_type(5);
                // This call uses a fixed preamble and not the network's, and it carries lqa_none
                // with no LQA report, unlike the poll calls above.
                order.set_preamble_length(2000);
                order.set_lqa_ber(lqa_none);
                order.set_lqa_sinad(lqa_none);
                order.set_lqa_report(false);
                order.set_message("");
                transmit_on_call_channel(order);
                return;
            }
            // Sets the traffic sub-state back, so that the next handshake does not end in one of
            // the two branches above.
            qsy_traffic_next_state_idle();
            send_ale_handshake_complete_msg();
            // On a first handshake ale_linked is false and the link is posted. A handshake
            // repeated while linked gives the operator event alone.
            report_link(ale_linked, false, event_time);
            ale_linked = true;
            clear_polling();
            start(link_timer, link_timeout_ms);
            send_log_msg("[MIL-STD-188-141B ALE]: Call linked.");
            return;
        case eSTATE_ALE_HANGUP:
            // The end of what END CALL cut short: the partner may answer
            // it, unless it was cut before it left whole; the leave-link
            // goes once the channel is clear (the timer pass sends it).
            if (hangup_when_clear) {
                // Whole, the cut-short call may still be answered, so the wait is
                // CallResponseTimeout; cut, it is 0. The link flags stay up on this path and fall
                // when an end arrives here with hangup_when_clear unset.
                hangup_listen(tx_cut ? 0 : call_response_timeout_ms.load());
                return;
            }
            ale_linked = false;
            allcall_inbound = false;
            allcall_outbound = false;
            clear_in_link_with();
            // With the sound enabled, the left-link message and the owed scan wait for the end of
            // that sound, which arrives in eSTATE_ALE_HANGUP_SOUND. Without it they follow at
            // once.
            if (use_hangup_sound) {
                if (!next_state(eSTATE_ALE_HANGUP_SOUND)) {
                    go_idle();
                    return;
                }
                EncoderMsg order;
                // Network type 5 selects the AQC form of the sound, any other type the ALE form.
                order.set_type(get_call_network().type == 5 ? ENC_MIL_STD_188_141A_AQC
                                                            : ENC_MIL_STD_188_141A_ALE);
                order.set_subtype(EncoderMsg::MIL_STD_188_141A_SOUND);
                order.set_from_address(read_text(own_address_in_use));
                order.set_from_address_type(3);
                order.set_preamble_length(hangup_sound_length);
                transmit_on_call_channel(order);
            } else {
                go_idle();
                send_left_link_msg();
                scan_resume_owed = true;
            }
            return;
        case eSTATE_ALE_HANGUP_SOUND:
            go_idle();
            send_left_link_msg();
            scan_resume_owed = true;
            return;
        case eSTATE_ALE_SOUND:
            // Without scan sounding, or with the radio not scanning, ale_sound_lbt takes the round
            // on from here and the scan cycle below is skipped.
            if (!scan_sounding_enabled || !radio_scanning) {
                ale_sound_lbt();
                return;
            }
            // The busy channels are asked for only when no fresh one is left. When both lists are
            // used up the round is over: the networks' sounding timers are set anew and the scan
            // resumes.
            if (!checknextsoundchan() && !checknextbusysoundchan()) {
                send_log_msg("[MIL-STD-188-141B ALE]: Sounding complete.");
                send_sound_complete_event_msg();
                sound_timer.stop();
                ale_sounding_network_sounding_timer_restart();
                go_idle();
                scan_resume_owed = true;
                return;
            }
            if (!next_state(eSTATE_ALE_SOUND_SCAN)) {
                go_idle();
                return;
            }
            start(sound_scan_cycle_timer, sound_scan_cycle_ms);
            send_log_msg("[MIL-STD-188-141B ALE]: Sounding: performing scan cycle...");
            // The radio did not start the cycle, so the round is given up and the operator gets
            // the same completion event as after a full one.
            if (catctrl_scan_cycle_start() != 0) {
                send_log_msg("[MIL-STD-188-141B ALE]: Sounding aborted.");
                sound_timer.stop();
                sounding_active = false;
                // The lock lasts to the end of this block, so send_sound_complete_event_msg and
                // go_idle below must not take network_list_mutex on this thread.
                std::lock_guard<std::mutex> lk(network_list_mutex);
                for (Network& n : networks) {
                    // A network sounds only with a sounding interval, a type of 5 or more and a
                    // dwell above 0. Each such network draws its own random delay; the timers of
                    // the others are stopped.
                    if (n.sound > 0 && n.type >= 5 && n.dwell > 0)
                        n.sounding_timer.start(clamp_ms(get_random_timeout()));
                    else
                        n.sounding_timer.stop();
                }
                send_sound_complete_event_msg();
                go_idle();
            }
            return;
        case eSTATE_AQC_CALL:
            if (!next_state(eSTATE_AQC_CALL_RESPONSE_WAIT)) {
                go_idle();
                return;
            }
            // AQC calls have one wait for an answer, the CallResponseTimeout setting, with no
            // computed times for groups.
            start(call_response_timer, call_response_timeout_ms);
            return;
        case eSTATE_AQC_RESPONSE:
            if (!next_state(eSTATE_AQC_ACK_WAIT)) {
                go_idle();
                return;
            }
            start(call_ack_timer, call_ack_timeout_ms);
            return;
        case eSTATE_AQC_ACK:
            if (!next_state(eSTATE_AQC_LINKED)) {
                go_idle();
                return;
            }
            // The link is reported and a stored message started on the first handshake only. A
            // later acknowledgement within the link just restarts the link timer.
            if (!aqc_linked) {
                // Set before report_link, which copies call_type into the event.
                call_type = 5;
                report_link(false, true, event_time);
                send_log_msg("[MIL-STD-188-141B ALE]: Call linked.");
                aqc_linked = true;
                if (relay_pending) {
                    // A stored message waits to be relayed over this link. Its
                    // body stays out of the logs and standard output.
                    LinkControllerTxMsg req;
                    req.set_type(LCTX_MIL_STD_188_141A_AQC);
                    req.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_DTM);
                    req.set_to_address(read_text(call_to_address));
                    req.set_message(read_text(relay_message));
                    // The link already holds this channel, so the message goes out without
                    // listening first. It is queued through the mailbox like an operator's request
                    // and not sent from here.
                    req.set_ignore_lbt(true);
                    req.set_qsy_traffic(false);
                    std::string bytes;
                    req.SerializeToString(&bytes);
                    mailbox::selcallcontroller_txmsg().deliver(bytes);
                    send_log_msg("[MIL-STD-188-141B ALE]: Starting message transfer.");
                }
            }
            start(link_timer, link_timeout_ms);
            return;
        case eSTATE_AQC_HANGUP:
            // An AQC link ends at once, with neither a hang-up sound nor a wait for a clear
            // channel.
            go_idle();
            aqc_linked = false;
            send_left_link_msg();
            scan_resume_owed = true;
            return;
        case eSTATE_AQC_DTM: {
            bool last_block = false;
            {
                std::lock_guard<std::mutex> lk(dtm_tx_mutex);
                // An empty queue means that the block just sent was the last. With three blocks,
                // the ends of the first two find more waiting and the third finds none, so the
                // message is reported as sent once.
                last_block = dtm_blocks.empty();
            }
            if (!next_state(eSTATE_AQC_DTM_ARQ_WAIT)) {
                go_idle();
                return;
            }
            // The last block has left whole: the message is sent, its
            // acknowledgement awaited (as for an ALE message above).
            if (last_block && whole) deliver_type(*this, LCEVT_MSG_SENT);
            // The message itself opened the link, so its first block reports it. The flag is
            // cleared at once, so the blocks that follow do not report it again.
            if (dtm_call_pending) {
                dtm_call_pending = false;
                report_link(aqc_linked, true, event_time);
                aqc_linked = true;
            }
            start(arq_response_timer, arq_response_timeout_ms);
            return;
        }
        // The listening and scan-cycle states, such as eSTATE_ALE_CALL_LBT or
        // eSTATE_ALE_SOUND_SCAN, have no case of their own, so an end that arrives in one of them
        // drops the exchange.
        default:
            TAVREL_LOG(ERROR, "unexpected state when TX_COMPLETE received, going idle");
            go_idle();
            return;
    }
}

}  // namespace tavrel

// The control thread: the settings load, then the control commands from the
// backend, each answered once, in order, with the request marked OK or ERR.
#include <iostream>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/parse.h"
#include "link/linkcontroller.h"
#include "linkcontrollerctrlmsg.pb.h"

namespace tavrel {

void linkcontroller::control() {
    // Fixed once from the values in place now; later changes of the ARQ
    // settings do not recompute it.
    dtm_block_timeout_ms = int64_t(arq_retry_count) * arq_response_timeout_ms + 2000;

    mailbox::mailbox& in = mailbox::sc_ctrl_req();
    // Requests queue from now on and are served once the load is done.
    in.attach_consumer();
    if (!load_settings()) {
        TAVREL_LOG(ERROR, "LC: FATAL ERROR, INVALID CONFIGATION");
        in.detach_consumer();
        mailbox::sc_ctrl_rep()->notify();
        if (running) opts.exit_process(-1);
        return;
    }
    settings_loaded = true;
    command_loop();
    // A requester still waiting finds nobody serving and gives up at once.
    in.detach_consumer();
    mailbox::sc_ctrl_rep()->notify();
}

void linkcontroller::command_loop() {
    mailbox::mailbox& in = mailbox::sc_ctrl_req();
    while (running) {
        in.wait();
        if (!running) return;
        std::string bytes;
        while (running && in.fetch(bytes)) {
            LinkControllerCtrlMsg msg;
            if (!msg.ParseFromString(bytes)) {
                // Nothing of a request that does not parse is acted on.
                TAVREL_LOG(ERROR, "control request does not parse, refused");
                msg.Clear();
                msg.set_type(ERR);
            } else {
                handle_command(msg);
            }
            std::string reply;
            msg.SerializeToString(&reply);
            mailbox::sc_ctrl_rep()->deliver(reply);
        }
    }
}

void linkcontroller::restart_heartbeat() {
    const std::string url = read_text(shares_url), key = read_text(shares_key);
    if (reporting && !url.empty() && !key.empty() && url != "NotSet" && key != "NotSet")
        heartbeat_timer.start(clamp_ms(heartbeat_interval_ms));
}

void linkcontroller::handle_command(LinkControllerCtrlMsg& msg) {
    const int32_t t = msg.time();
    int32_t reply = OK;
    switch (msg.type()) {
        case SET_AUTO_SCAN_TIMEOUT:
            auto_scan_timeout_ms = t;
            if (t > 0) {
                auto_scan_timer.start(t);
            } else {
                TAVREL_LOGS(DEBUG) << "Auto scan timer disabled" << std::endl;
                auto_scan_timer.stop();
            }
            break;
        case LC_SET_ADDRESS:
            if (!msg.address().empty()) write_text(my_address, msg.address());
            if (!msg.address6().empty()) write_text(my_address6, msg.address6());
            if (!msg.callsign().empty()) write_text(my_call, msg.callsign());
            if (!msg.relayaddress().empty()) write_text(relay_address, msg.relayaddress());
            break;
        case LC_TX_ABORT:
            tx_abort();
            break;
        case LC_SET_GPS_LOCATION:
            gps_lat = static_cast<double>(msg.gps_lat());
            gps_lon = static_cast<double>(msg.gps_lon());
            break;
        case LC_SET_GPS_STATUS:
            gps_status = msg.gps_status();
            break;
        case LC_SET_GPS_ENABLE:
            gps_response_enabled = msg.gps_enable();
            break;
        case LC_SET_RESPONSE_PREAMBLE_LENGTH:
            response_preamble_length = t;
            break;
        case LC_SET_ALE_CALL_CYCLE_TIME:
            ale_call_cycle_time = t;
            break;
        case LC_SET_ALE_LINK_TIMEOUT:
            link_timeout_ms = t;  // a running link timer keeps its deadline
            break;
        case LC_SET_ALE_CALL_RESPONSE_TIMEOUT:
            call_response_timeout_ms = t;
            break;
        case LC_SET_ALE_CALL_ACK_TIMEOUT:
            call_ack_timeout_ms = t;
            break;
        case LC_SET_ALE_CALL_RETRY_COUNT:
            call_retry_count = msg.count();
            break;
        case LC_SET_AQC_ARQ_RESPONSE_TIMEOUT:
            arq_response_timeout_ms = t;
            break;
        case LC_SET_AQC_ARQ_RETRY_COUNT:
            arq_retry_count = msg.count();
            break;
        case LC_SET_ONDRIX_MSG_RETRY_COUNT:
            ondrix_msg_retry_count = msg.count();
            break;
        case LC_SET_ONDRIX_ARQ_RETRY_COUNT:
            ondrix_arq_retry_count = msg.count();
            break;
        case LC_SET_ONDRIX_ARQ_RESPONSE_TIMEOUT:
            ondrix_arq_response_timeout_ms = t;
            break;
        case LC_GET_IS_LINKED:
            msg.set_boolean(get_in_link_with_count() > 0);
            break;
        case LC_SET_TUNE_PREAMBLE:
            tx_tune_preamble = t;
            break;
        case LC_SET_VOX_PREAMBLE:
            vox_preamble = t;
            break;
        case LC_SET_SILENCE_PREAMBLE:
            silence_preamble = t;
            break;
        case LC_SET_USE_HANGUP_SOUND:
            use_hangup_sound = msg.boolean();
            hangup_sound_length = msg.boolean() ? t : 0;
            break;
        case LC_SET_SCAN_ON_HANGUP:
            scan_on_hangup = msg.boolean();
            break;
        case LC_SET_LBT_TIMEOUT:
            lbt_timeout_ms = t;
            break;
        case LC_SET_LBT_ENABLE:
            enable_lbt = msg.boolean();
            break;
        case LC_SET_SOUNDING_TIMEOUT:
            sounding_timeout_ms = t;
            break;
        case LC_SET_SOUNDING_ENABLE:
            enable_sounding = msg.boolean();
            break;
        case LC_SCAN_RESUME:
            catctrl_scan_resume(0);  // a refusal is the radio request's to report
            break;
        case LC_SET_ANYCALL_ENABLE:
            enable_anycall = msg.boolean();
            break;
        case LC_SET_ALLCALL_ENABLE:
            enable_allcall = msg.boolean();
            break;
        case LC_SET_ALE_NETS: {
            std::deque<AleNet> nets;
            for (const auto& n : msg.ale_nets()) {
                AleNet a;
                a.name = n.name();
                a.address = n.address();
                a.network = n.network();
                a.link = n.link();
                a.response = n.response();
                for (const std::string& m : n.members())
                    a.members.push_back(m.empty() ? std::string(empty_member) : m);
                nets.push_back(std::move(a));
            }
            std::lock_guard<std::mutex> lk(alenet_list_mutex);
            ale_nets.swap(nets);
            break;
        }
        case LC_SET_RELEASE:
            assets_released = msg.boolean();
            break;
        case LC_SET_SELCALL_CALL_TIMEOUT:
            selcall_call_timeout_ms = t;
            break;
        case LC_SET_ID:
            write_text(station_id, msg.callsign());
            break;
        case LC_SET_CALL_LISTEN_TIMEOUT:
            call_listen_time_ms = t;
            break;
        case LC_HOLD_ALE_LINK_TIMEOUT:
            link_timer.pause();
            break;
        case LC_RESUME_ALE_LINK_TIMEOUT:
            link_timer.resume();
            break;
        case LC_GLOBAL_TX_ENABLE:
            global_tx_enable = msg.boolean();
            TAVREL_LOG(INFO, std::string("GLOBAL TX ENABLE: ") + (msg.boolean() ? "1" : "0"));
            break;
        case LC_SET_ALE_ADDRESSES: {
            std::deque<AleAddress> list;
            for (const auto& a : msg.ale_address())
                list.push_back(AleAddress{a.address(), a.network(), a.primary()});
            std::lock_guard<std::mutex> lk(address_list_mutex);
            ale_addresses.swap(list);
            break;
        }
        case LC_SET_ALE_LQA_EXCHANGE_ENABLE:
            ale_lqa_exchange = msg.boolean();
            break;
        case LC_SET_REPORTING:
            reporting = msg.boolean();
            break;
        case LC_SET_SHARES_REPORT_KEY:
            write_text(shares_key, msg.key());
            restart_heartbeat();
            break;
        case LC_SET_SHARES_REPORT_URL:
            write_text(shares_url, msg.url());
            restart_heartbeat();
            break;
        case LC_SET_GPS_AUTOMATIC:
            gps_automatic_reports = msg.gps_automatic();
            break;
        case LC_SET_TUNE_GAP:
            tx_tune_gap = t;
            break;
        default:
            TAVREL_LOG(ERROR, "unknown control message type: " + std::to_string(msg.type()));
            reply = ERR;
            break;
    }
    msg.set_type(static_cast<MessageType>(reply));
}

bool linkcontroller::own_call_cut_short(int32_t s) const {
    // Still going out: the abort cuts it now. Waiting for its response: its
    // end came first, and says whether it played whole.
    if (s == eSTATE_ALE_CALL || s == eSTATE_AQC_CALL) return true;
    return (s == eSTATE_ALE_CALL_RESPONSE_WAIT || s == eSTATE_AQC_CALL_RESPONSE_WAIT) && tx_cut;
}

bool linkcontroller::handshake_on_the_air(int32_t s) {
    switch (s) {
        case eSTATE_ALE_CALL:
        case eSTATE_ALE_CALL_RESPONSE_WAIT:
        case eSTATE_ALE_RESPONSE:
        case eSTATE_ALE_ACK_WAIT:
        case eSTATE_AQC_CALL:
        case eSTATE_AQC_CALL_RESPONSE_WAIT:
        case eSTATE_AQC_RESPONSE:
        case eSTATE_AQC_ACK:
        case eSTATE_AQC_ACK_WAIT:
        case eSTATE_AQC_DTM:
        case eSTATE_AQC_DTM_ARQ_WAIT:
            return true;
        default:
            return false;
    }
}

void linkcontroller::abort_handshake() {
    // The call ends here, but its tail may still be on the air: the called
    // station's response to it (or the caller's acknowledgement of ours).
    // Taken in idle, that tail would read as a new call to this station and
    // be answered, and the partner would link with a station that gave up.
    // So the station holds in the hang-up state, where no reception is
    // answered, until the answer awaited has been heard whole or its time
    // is up and the channel is clear; then it goes idle without a word on
    // the air. A caller need send nothing: the called station cannot link
    // without its acknowledgement, and its own wait ends its side. (A
    // called station that aborts leaves a caller that acknowledged to its
    // link time-out: a leave-link heard while still waiting for the
    // acknowledgement would make an AQC-ALE station link.)
    int64_t awaited = call_response_timeout_ms;  // an order of ours still going out
    if (!call_response_timer.stopped())
        awaited = call_response_timer.remaining();
    else if (!call_ack_timer.stopped())
        awaited = call_ack_timer.remaining();
    call_response_timer.stop();
    call_ack_timer.stop();
    arq_response_timer.stop();
    link_timer.stop();
    lbt_timer.stop();
    clear_linking_with();
    clear_in_link_with();
    qsy_traffic_next_state_idle();
    hangup_listen(awaited);
    force_next_state(eSTATE_ALE_HANGUP);
    hangup_silent = true;
    hangup_when_clear = true;
    // The front end sees the call end now, aborted; the station answers
    // again once the tail is over.
    send_left_link_msg();
    send_user_status_msg("Call aborted.");
    leave_link_when_clear();
}

void linkcontroller::tx_abort() {
    // What the abort does is decided under hangup_mutex; what it asks of the
    // radio (unkey, scan) is asked after it. The radio may answer late or
    // never, and meanwhile the sound card's end of the cut transmission and
    // the timer pass's hang-up check must not wait behind it.
    bool resume_scan = false;
    {
        // The sink may be carrying the state past the end of what is being
        // cut right now: one of the two goes first, whole.
        std::unique_lock<std::mutex> hk(hangup_mutex, std::try_to_lock);
        if (!hk.owns_lock()) {
            if (seam_abort_waits_for_hangup) seam_abort_waits_for_hangup();
            hk.lock();
        }
        // Owed until the radio has answered the unkey below: a leave-link
        // decided meanwhile waits for it.
        unkey_owed = true;
        resume_scan = abort_under_hangup_lock();
    }
    catctrl_ptt_off();
    unkey_owed = false;
    {
        // The leave-link a link's abort owes may go now, if the channel is
        // clear (else the timer pass sends it).
        std::lock_guard<std::mutex> hk(hangup_mutex);
        leave_link_when_clear();
    }
    resume_scan_if_owed();
    if (resume_scan) catctrl_scan_resume(0);
    send_call_abort_msg();
}

bool linkcontroller::abort_under_hangup_lock() {
    bool resume_scan = false;
    use_call_channels = false;
    lqa_polling = false;

    std::string dropped;
    while (mailbox::selcallcontroller_txmsg().fetch(dropped))
        TAVREL_LOG(WARNING, "DUMPING QUEUED TX MESSAGE...");
    {
        std::lock_guard<std::mutex> lk(channel_list_mutex);
        sound_channels.clear();
        busy_channels.clear();
    }
    // An answer still held for the radio's tune never went out: it goes
    // with the exchange, and so does the watchdog its order started, which
    // would otherwise hold the hang-up until it ran out and then end, as a
    // transmitter fault, whatever the station did next. Dropped before the
    // radio is asked to unkey: that request waits behind the tune, whose
    // end would otherwise key the answer.
    bool answer_dropped = false;
    {
        std::lock_guard<std::mutex> lk(answer_mutex);
        answer_dropped = !held_answers.empty();
        held_answers.clear();
    }
    if (answer_dropped) {
        TAVREL_LOG(INFO, "Answer not sent: the exchange ended while the radio was tuning");
        tx_watchdog_timer.stop();
    }
    send_log_msg(" Aborted call.");
    const bool call_cut = own_call_cut_short(state);

    if (aqc_linked) {
        // The AQC link stays up; only what the aborted transmission started ends.
        call_response_timer.stop();
        call_ack_timer.stop();
        arq_response_timer.stop();
        tx_watchdog_timer.stop();
        force_next_state(eSTATE_AQC_LINKED);
    } else if (ale_linked || state == eSTATE_ALE_ACK) {
        // (An acknowledgement cut short may still have linked the partner:
        // it is told, as on a link.)
        send_link_failed_msg("");
        send_log_msg("[MIL-STD-188-141B ALE]: Call aborted.");
        send_user_status_msg("Call aborted.");
        // The link ends on both sides: the partner, which may be answering
        // right now, hears the leave-link once the channel is clear. Until
        // then the station is hanging up, so what the partner still sends is
        // the tail of this link, never a new call to answer. The watchdog of
        // an order still going out keeps running: its end comes first (and
        // the partner may answer it). An answer awaited now may come until
        // its wait would have ended. A hang-up already going out ends the
        // link as it is.
        if (state != eSTATE_ALE_HANGUP) {
            int64_t awaited = 0;
            // (A message cut short has no answer to wait for.)
            if (state == eSTATE_ALE_CALL_RESPONSE_WAIT && !call_response_timer.stopped() &&
                !call_cut)
                awaited = call_response_timer.remaining();
            else if (state == eSTATE_ALE_ACK_WAIT && !call_ack_timer.stopped())
                awaited = call_ack_timer.remaining();
            hangup_listen(awaited);
            call_response_timer.stop();
            call_ack_timer.stop();
            link_timer.stop();
            lbt_timer.stop();
            clear_linking_with();
            qsy_traffic_next_state_idle();
            force_next_state(eSTATE_ALE_HANGUP);
            write_text(hangup_text, "");
            hangup_when_clear = true;
            leave_link_when_clear();
        }
    } else if (handshake_on_the_air(state) && !call_cut) {
        abort_handshake();
    } else if (state == eSTATE_SELCALL_MSG_CALL && selcall_msg_placed) {
        selcall_msg_placed = false;
    } else {
        call_response_timer.stop();
        call_ack_timer.stop();
        if (state == eSTATE_ALE_SOUND) {
            send_log_msg("[MIL-STD-188-141B ALE]: Sounding aborted.");
            sounding_active = false;
            send_sound_complete_event_msg();
            ale_sounding_network_sounding_timer_restart();
        }
        link_timer.stop();
        lbt_timer.stop();
        arq_response_timer.stop();
        ondrix_arq_response_timer.stop();
        tx_watchdog_timer.stop();
        go_idle();
        send_left_link_msg();
        // A call cut before it left whole: nobody can answer it, so nothing
        // is waited for; the window says what ended it.
        if (call_cut) send_user_status_msg("Call aborted.");
        resume_scan = true;
    }
    lqa_polling = false;
    lqa_polling_link = false;
    lqa_poll_result_count = 0;
    return resume_scan;
}

}  // namespace tavrel

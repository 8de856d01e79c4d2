// The transmit side's front door: admission of transmit requests from the
// queue, the handler's common frame (scan pause, channel choice by link
// quality or by name, dispatch on the request kind), the common end of every
// request that transmits, the ALE requests (call, hang-up, sounding), and the
// one road by which orders reach the modem.
#include <algorithm>
#include <chrono>
#include <iomanip>
#include <sstream>
#include <thread>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/mailboxes.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "link/log_numbers.h"
#include "linkcontrollertxmsg.pb.h"
#include "lqadbctrlmsg.pb.h"

namespace tavrel {

namespace {

using link_text::default_form;
using link_text::fixed_hz;

bool admits(int32_t s) {
    switch (s) {
        case linkcontroller::eSTATE_IDLE:
        case linkcontroller::eSTATE_SELCALL_MSG_CALL:
        case linkcontroller::eSTATE_SELCALL_CALL:
        case linkcontroller::eSTATE_SELCAL_CALL:
        case linkcontroller::eSTATE_ALE_LINKED:
        case linkcontroller::eSTATE_AQC_LINKED:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---- Admission ------------------------------------------------------------------

void linkcontroller::encoder_poll() {
    mailbox::mailbox& q = mailbox::selcallcontroller_txmsg();
    bool told_waiting = false;
    while (running) {
        // While a link moves to a traffic channel, requests wait.
        if (!qsy_traffic_state_idle()) return;
        if (!q.have_mail()) return;
        const int32_t s = state;
        if (s == eSTATE_ALE_SOUND_LBT || s == eSTATE_ALE_SOUND_SCAN) {
            send_log_msg("[MIL-STD-188-141B ALE]: Call requested, deferred sounding.");
            sounding_active = true;
            send_sound_complete_event_msg();
            sound_timer.start(clamp_ms(get_random_timeout()));
            go_idle();
        } else if (!admits(s)) {
            // The request stays at the head and holds back those behind it.
            // Behind a hang-up it may wait a while: the operator is told why.
            if (s == eSTATE_ALE_HANGUP && !told_waiting) {
                told_waiting = true;
                send_user_status_msg("Call waits for the hang-up to end...");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        std::string bytes;
        // The control thread may have emptied the queue on an abort meanwhile.
        if (!q.fetch(bytes)) return;
        encoder_msg_handler(bytes);
    }
}

// ---- Orders to the modem ------------------------------------------------------

void linkcontroller::encodermsg_set_tune_preamble(EncoderMsg& msg, bool tune) {
    const int32_t tune_ms = tx_tune_preamble;
    if (tune || (tune_ms != 0 && msg.tune_preamble() == 0 && !tune_preamble_sent)) {
        msg.set_tune_preamble(tune_ms != 0 ? tune_ms : 5000);
        msg.set_vox_preamble(0);
        if (tune_ms != 0) msg.set_silence_preamble(tx_tune_gap);
        tune_preamble_sent = true;
    } else {
        msg.set_vox_preamble(vox_preamble);
    }
    if (msg.silence_preamble() == 0) msg.set_silence_preamble(silence_preamble);
}

void linkcontroller::deliver_encodermsg(EncoderMsg& msg) {
    encodermsg_set_tune_preamble(msg, msg.subtype() == EncoderMsg::TUNE);
    std::string bytes;
    msg.SerializeToString(&bytes);
    mailbox::encodermsg().deliver(bytes);
}

void linkcontroller::send_order(EncoderMsg& order) {
    tx_watchdog_timer.start(clamp_ms(tx_watchdog_timeout_ms));
    deliver_encodermsg(order);
    const Channel c = get_call_channel();
    const Network n = get_call_network();
    send_call_status_msg(order, c.frequency, c.name, n.name);
}

int32_t linkcontroller::turnaround_of(const EncoderMsg& order) {
    const bool ale =
        order.type() == ENC_MIL_STD_188_141A_ALE || order.type() == ENC_MIL_STD_188_141A_AQC;
    return ale ? ale_turnaround_ms : ccir_turnaround_ms;
}

void linkcontroller::set_turnaround(EncoderMsg& order, int64_t since_end_ms) {
    const int64_t since = std::max<int64_t>(0, since_end_ms);
    const int64_t delay = std::max<int64_t>(0, turnaround_of(order) - since);
    order.set_key_delay(static_cast<int32_t>(delay));
    // A slot's tune tone and silence are timed from the end of the
    // reception: the time already gone and the delay come out of the
    // silence first, then out of the tone, so the slot keeps its place.
    if (order.tune_preamble() > 0) {
        const int64_t left = std::max<int64_t>(
            0, int64_t(order.tune_preamble()) + order.silence_preamble() - since - delay);
        const int64_t tone = std::min<int64_t>(order.tune_preamble(), left);
        order.set_tune_preamble(static_cast<int32_t>(tone));
        order.set_silence_preamble(static_cast<int32_t>(left - tone));
    }
}

void linkcontroller::key_answer(EncoderMsg& order, int64_t ended_ms) {
    set_turnaround(order, clock::now_ms() - ended_ms);
    deliver_encodermsg(order);
}

void linkcontroller::deliver_answer(EncoderMsg& order) {
    const int64_t ended = reception_ms != 0 ? reception_ms : clock::now_ms();
    {
        std::lock_guard<std::mutex> lk(answer_mutex);
        if (answer_tune_busy) {
            held_answer h;
            h.order = std::make_shared<EncoderMsg>(order);
            h.ended_ms = ended;
            h.give_up_ms = ended + 2 * int64_t(turnaround_of(order));
            h.state = state;
            held_answers.push_back(std::move(h));
            return;
        }
    }
    key_answer(order, ended);
}

void linkcontroller::send_answer(EncoderMsg& order) {
    tx_watchdog_timer.start(clamp_ms(tx_watchdog_timeout_ms));
    deliver_answer(order);
    const Channel c = get_call_channel();
    send_call_status_msg(order, c.frequency, c.name, get_call_network().name);
}

EncoderMsg linkcontroller::leave_link_order() {
    EncoderMsg order;
    order.set_type(ENC_MIL_STD_188_141A_ALE);
    order.set_subtype(EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    std::string to = group_call_kind != 0 ? std::string("?@?") : get_in_link_with();
    if (allcall_outbound.exchange(false))
        to = "@?@";
    else if (anycall_outbound.exchange(false))
        to = "@@?";
    else if (netcall_outbound.exchange(false))
        to = read_text(group_call_name);
    order.add_to_address(to);
    order.set_from_address(read_text(own_address_in_use));
    order.set_from_address_type(3);
    order.set_preamble_length(0);
    return order;
}

bool linkcontroller::receiving() const {
    const int64_t heard = rx_heard_ms, ended = rx_ended_ms;
    return heard > ended && clock::now_ms() - heard < rx_quiet_ms;
}

void linkcontroller::hangup_listen(int64_t window_ms) {
    const int64_t now = clock::now_ms();
    const int64_t window = std::max<int64_t>(0, window_ms);
    hangup_listen_from = now;
    hangup_listen_until = now + window;
    hangup_give_up_at = now + std::max<int64_t>(window, tx_watchdog_timeout_ms);
}

void linkcontroller::end_hangup_here() {
    go_idle();
    send_left_link_msg();
    // Asked of the radio once hangup_mutex is released.
    scan_resume_owed = true;
}

void linkcontroller::resume_scan_if_owed() {
    if (scan_resume_owed.exchange(false)) catctrl_scan_resume(0);
}

void linkcontroller::leave_link_when_clear() {
    // An order of this station's own still going out: its end (or its
    // watchdog) comes first. So does the abort's unkey, still unanswered.
    if (!hangup_when_clear || !tx_watchdog_timer.stopped() || unkey_owed) return;
    const int64_t now = clock::now_ms();
    const bool overdue = now >= hangup_give_up_at;
    // Words heard lately and no whole reception since: a transmission goes
    // on, whatever a decoder gave up on inside it.
    const int64_t heard = rx_heard_ms, whole = rx_whole_ms;
    const bool busy = heard > whole && now - heard < rx_quiet_ms;
    // The partner's answer may still be to come: it is the link's tail. Once
    // words of it have been heard, its time runs from the last of them (a
    // slow channel spreads them apart), until it has been heard whole.
    int64_t until = hangup_listen_until;
    if (heard > hangup_listen_from)
        until = std::max<int64_t>(until, heard + call_response_timeout_ms);
    if (!overdue && (busy || (now < until && whole <= hangup_listen_from))) return;
    // What END CALL cut short must be over for the partner before the
    // leave-link starts, or it is not heard.
    if (!overdue && !hangup_silent && tx_cut && now - tx_cut_at_ms < rx_quiet_ms) return;
    // Decided under state_mutex: a go_idle on another thread (an audio
    // fault, the transmit watchdog) ends the hang-up and clears the partner
    // under the same lock, so the leave-link is built whole or not at all.
    bool silent = false;
    EncoderMsg order;
    {
        std::lock_guard<std::mutex> lk(state_mutex);
        if (state != eSTATE_ALE_HANGUP || !hangup_when_clear.exchange(false)) return;
        silent = hangup_silent.exchange(false);
        if (!silent && !(overdue && busy)) {
            order = leave_link_order();
            order.set_message(read_text(hangup_text));
        }
    }
    if (silent) {
        // An aborted call that never linked: nothing to tell anyone.
        send_log_msg(overdue ? "[MIL-STD-188-141B ALE]: Channel still busy; aborted call over."
                             : "[MIL-STD-188-141B ALE]: Aborted call over, channel clear.");
        go_idle();
        scan_resume_owed = true;
        return;
    }
    if (overdue && busy) {
        // Words still come long past any answer: keying over them would reach
        // no one (the partner is sending, or a neighbour would be trampled),
        // so the link ends here and the partner's own link time-out ends its
        // side.
        send_log_msg(
            "[MIL-STD-188-141B ALE]: Channel still busy; link ended here without the "
            "leave-link.");
        send_user_status_msg("Channel busy: unlinked without the leave-link.");
        end_hangup_here();
        return;
    }
    if (order.to_address_size() == 0 || order.to_address(0).empty()) {
        // A leave-link that names nobody reaches nobody: never keyed.
        TAVREL_LOG(ERROR, "leave-link owed to no partner: link ended here");
        end_hangup_here();
        return;
    }
    call_retries_left = 0;
    call_preamble_length = 0;
    set_turnaround(order, clock::now_ms() - rx_ended_ms);
    send_log_msg("[MIL-STD-188-141B ALE]: Leaving the link.");
    send_user_status_msg("Hang up...");
    send_order(order);
}

// ---- Channel choice ----------------------------------------------------------

void linkcontroller::lqa_channel_choice(const LinkControllerTxMsg& req,
                                        const std::string& first_to) {
    const std::deque<Network> nets = copy_networks();
    std::lock_guard<std::mutex> lk(channel_list_mutex);
    sound_channels.clear();
    if (req.qsy_traffic() && !qsy_traffic_next_state_setup()) {
        TAVREL_LOG(DEBUG, "*** FAILED STATE CHANGE!");
        qsy_traffic_next_state_idle();
    }
    const std::string network_name = req.network();
    for (const Network& net : nets) {
        if (net.name != network_name) continue;
        if (first_to.empty()) break;
        LqaDbCtrlMsg q;
        q.set_type(LQA_GET_SORTED);
        for (const std::string& cname : net.channel_names)
            for (const Channel& c : channels) {
                if (c.name != cname || c.traffic) continue;
                bool no_response = false;
                if (use_call_channels)
                    for (const Channel& nr : call_channels)
                        if (nr.frequency == c.frequency) no_response = true;
                if (no_response) {
                    TAVREL_LOG(DEBUG,
                               "NOT adding " + default_form(c.frequency) + " NO RESP ON POLL");
                    continue;
                }
                q.add_frequencies(c.frequency);
            }
        q.set_name(first_to);
        // The table ranks by the station in `address`.
        q.set_address(first_to);
        if (use_call_channels) {
            q.set_days(1);
            q.set_window_hours(1);
            call_channels.clear();
        } else {
            q.set_days(lqa_decay);
            q.set_window_hours(lqa_window);
        }
        q.set_sorted(true);
        q.set_offset_hours(0);
        lqadb_ctrl(q);
        if (q.type() == OK) {
            for (const Lqa& row : q.lqa()) {
                // The network's own channel of that frequency: another one
                // may share it (a voice channel beside the ALE one).
                const Channel* held = nullptr;
                for (const Channel& c : channels) {
                    if (c.frequency != row.frequency()) continue;
                    if (std::find(net.channel_names.begin(), net.channel_names.end(), c.name) !=
                        net.channel_names.end()) {
                        held = &c;
                        break;
                    }
                    if (!held) held = &c;
                }
                Channel c;
                // A channel never measured toward the station comes back
                // without a name: it keeps the configured one.
                c.name = row.name().empty() && held ? held->name : row.name();
                c.frequency = row.frequency();
                c.lqa_ber = row.ber();
                c.lqa_sinad = row.sinad();
                c.tries_left = call_retry_count;
                c.tx = held && held->tx;
                c.band_rx = held && held->band_rx;
                c.band_tx = held && held->band_tx;
                sound_channels.emplace_back(net, c);
            }
        } else {
            TAVREL_LOG(ERROR, " unexpected response: " + std::to_string(q.type()));
        }
        if (!sound_channels.empty()) break;
    }
}

void linkcontroller::named_channel_choice(const std::string& channel_name,
                                          const std::string& network_name) {
    const std::deque<Network> nets = copy_networks();
    std::lock_guard<std::mutex> lk(channel_list_mutex);
    sound_channels.clear();
    const Channel* held = nullptr;
    for (const Channel& c : channels)
        if (c.name == channel_name) {
            held = &c;
            break;
        }
    if (!held) return;
    Channel c = tavrel::call_channel(held->name, held->frequency, held, call_retry_count, nullptr);
    c.mode = held->mode;
    const Network* net = find_network(nets, network_name);
    if (net) sound_channels.emplace_back(*net, c);
}

bool linkcontroller::take_tx_channel(int32_t fixed_preamble) {
    channel_pair p = selectnextbestchan();
    const bool taken = std::get<1>(p).frequency > 0;
    if (taken) {
        tx_channel = std::get<1>(p);
        tx_network = std::get<0>(p);
        set_call_channel(tx_channel);
        set_call_network(tx_network);
    } else {
        tx_channel.frequency = frequency;
        tx_network.preamble = fixed_preamble;
    }
    // The channel being tried: the listening states build their order from it.
    std::lock_guard<std::mutex> lk(call_channel_mutex);
    current_channel = tx_channel;
    current_network = tx_network;
    return taken;
}

// ---- The handler's frame ----------------------------------------------------------

void linkcontroller::encoder_msg_handler(const std::string& bytes) {
    LinkControllerTxMsg req;
    if (!req.ParseFromString(bytes)) {
        TAVREL_LOG(ERROR, "transmit request does not parse, dropped");
        return;
    }
    // A station whose own addresses were cleared does not transmit; the
    // requester learns why.
    const std::string missing = missing_own_settings();
    if (!missing.empty()) {
        TAVREL_LOG(ERROR, "transmit request refused, own address not set: " + missing);
        send_link_failed_msg(own_settings_refusal(missing));
        return;
    }
    EncoderMsg order;
    order.set_preamble_length(req.preamble_length());
    if (ale_linked && group_call_kind != 0)
        order.add_to_address("?@?");
    else if (ale_linked)
        order.add_to_address(get_in_link_with());
    else
        order.add_to_address(req.to_address());
    TAVREL_LOG(DEBUG, "NEW LC TX MESSAGE: " + std::to_string(req.type()));
    order.set_from_address(req.from_address());

    bool scanning_now = false;
    if (catctrl_scan_status(scanning_now)) {
        TAVREL_LOG(ERROR, "querying the scan status");
        return;
    }
    if (scanning_now && catctrl_scan_pause(0) != 0) {
        TAVREL_LOG(ERROR, "failed to pause scanning!");
        return;
    }

    const std::string network_name = req.network();
    const bool in_exchange = selcall_call_active || ale_linked || aqc_linked || selcall_msg_active;
    if (req.channels_size() > 0) {
        const std::string c = req.channels(0).name();
        if (c == "AUTO" && in_exchange)
            TAVREL_LOG(INFO, "launching call on current channel");
        else if (c == "AUTO")
            lqa_channel_choice(req, order.to_address(0));
        else
            named_channel_choice(c, network_name);
    } else {
        TAVREL_LOG(DEBUG, "no channels will use current");
        const int t = req.type();
        if (!in_exchange && t != LCTX_CW && t != LCTX_CW_HUP && t != LCTX_NOCW_HUP &&
            req.subtype() != LinkControllerTxMsg::MIL_STD_188_141A_HUP) {
            TAVREL_LOG(ERROR,
                       "no channel specified when tx msg type " + std::to_string(t) + " received!");
            send_link_failed_msg("No channel given for the call: not sent.");
            return;
        }
    }

    call_listen_timer.stop();
    tx_ignore_lbt = req.ignore_lbt();

    switch (req.type()) {
        case LCTX_CCIR_493_4_CODAN:
        case LCTX_CCIR_493_4_ICOM:
        case LCTX_CCIR_493_4_VERTEX:
        case LCTX_CCIR_493_4_OPEN:
        case LCTX_CCIR_493_4_ONDRIX:
            selcall_tx_request(req, order);
            break;
        case LCTX_MIL_STD_188_141A_AQC:
            aqc_tx_request(req, order);
            break;
        case LCTX_MIL_STD_188_141A_ALE:
            ale_tx_request(req, order);
            break;
        case LCTX_CW:
        case LCTX_CW_HUP:
        case LCTX_NOCW_HUP:
            cw_tx_request(req, order);
            break;
        default:
            TAVREL_LOG(WARNING, "unknown type received: " + std::to_string(req.type()));
            break;
    }
}

// ---- ALE requests ------------------------------------------------------------------

void linkcontroller::ale_tx_request(const LinkControllerTxMsg& req, EncoderMsg& order) {
    order.set_type(ENC_MIL_STD_188_141A_ALE);
    switch (req.subtype()) {
        case LinkControllerTxMsg::MIL_STD_188_141A_CALL: {
            if (take_tx_channel(ale_call_cycle_time)) {
                send_log_msg("[MIL-STD-188-141B ALE]: Selected call channel frequency: " +
                             fixed_hz(tx_channel.frequency));
                catctrl_set_channel(tx_channel);
            } else {
                // No channel of the network: the current frequency, and
                // whatever channel the radio holds on it.
                catctrl_set_frequency(tx_channel.frequency, 0);
            }
            const bool linked_now = state == eSTATE_ALE_LINKED;
            if (linked_now) {
                tx_network.preamble = 0;
            } else {
                const std::string own = get_transaction_address(tx_network);
                write_text(own_address_in_use, own);
                if (own.empty()) {
                    go_idle();
                    return;
                }
                if (req.lqa_polling()) {
                    lqa_polling = true;
                    if (req.lqa_polling_link()) lqa_polling_link = true;
                    std::lock_guard<std::mutex> lk(channel_list_mutex);
                    call_channels.clear();
                }
            }
            const std::string own = read_text(own_address_in_use);
            order.set_preamble_length(tx_network.preamble);
            write_text(call_message, req.message());
            write_text(call_to_address, req.to_address());
            call_type = 6;
            write_text(call_from_address, own);
            call_preamble_length = tx_network.preamble;
            if (!linked_now) put_linking_with(order.to_address(0));
            call_retries_left = static_cast<int32_t>(call_retry_count);
            call_has_message = !req.message().empty();
            order.set_lqa_ber(lqa_none);
            order.set_lqa_sinad(lqa_none);
            order.set_lqa_report(true);

            const std::string& to = req.to_address();
            if (ale_linked && order.to_address(0) == "?@?") {
                inlink_tx = true;
            } else if (is_addressed_to_net_outbound(to)) {
                group_call_kind = 10;
                write_text(group_call_name, to);
                netcall_outbound = true;
            } else if (to.size() == 3 && to[0] == '@') {
                if (to[2] == '@') {
                    allcall_outbound = true;
                    group_call_kind = 8;
                    write_text(group_call_name, "ALLCALL");
                } else {
                    anycall_outbound = true;
                    write_text(group_call_name, "ANYCALL");
                    group_call_kind = 9;
                }
            }
            call_from_address_type = req.nolink() ? 3 : 5;

            if (!enable_lbt || req.ignore_lbt() || linked_now) {
                if (!next_state(eSTATE_ALE_CALL)) return;
                if (!lqa_polling && qsy_traffic_next_state_ready()) {
                    order.set_respond_and_wait(true);
                    order.set_respond_and_wait_time(46);
                }
                order.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
                if (!lqa_polling) order.set_message(req.message());
                order.set_from_address(own);
                // A message that is not to link ends its exchange (TWAS); the
                // same call sent after listening carries the same type.
                order.set_from_address_type(call_from_address_type);
                use_call_channels = false;
                send_user_status_msg("Calling...");
                send_order(order);
            } else {
                lbt_detected = false;
                lbt_timer.start(clamp_ms(lbt_timeout_ms));
                if (next_state(eSTATE_ALE_CALL_LBT)) {
                    send_log_msg("[MIL-STD-188-141B ALE]: Listening for call channel activity...");
                    send_user_status_msg("Listening for channel activity...");
                }
            }
            return;
        }
        case LinkControllerTxMsg::MIL_STD_188_141A_HUP: {
            const int32_t s = state;
            const bool in_link = s == eSTATE_ALE_LINKED || s == eSTATE_AQC_LINKED;
            if (in_link && ale_linked) {
                if (allcall_inbound) {
                    allcall_inbound = false;
                    go_idle();
                    send_left_link_msg();
                    catctrl_scan_resume(0);
                    return;
                }
                // The leave-link waits for a clear channel, as the abort's
                // does: keyed over another station's words it would reach
                // nobody, and the partner would stay linked. Nothing of the
                // partner's is awaited: only words on the air hold it.
                {
                    std::lock_guard<std::mutex> hk(hangup_mutex);
                    if (!next_state(eSTATE_ALE_HANGUP)) return;
                    call_retries_left = 0;
                    call_preamble_length = 0;
                    write_text(hangup_text, req.message());
                    hangup_listen(0);
                    hangup_when_clear = true;
                    leave_link_when_clear();
                }
                resume_scan_if_owed();
                return;
            } else if (in_link) {
                order.set_type(ENC_MIL_STD_188_141A_AQC);
                if (!next_state(eSTATE_AQC_HANGUP)) return;
            } else {
                TAVREL_LOG(ERROR, "leaving link abruptly");
                go_idle();
                send_left_link_msg();
                catctrl_scan_resume(0);
                return;
            }
            call_retries_left = 0;
            order.set_subtype(EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
            order.set_from_address(read_text(own_address_in_use));
            order.set_from_address_type(3);
            order.set_preamble_length(0);
            call_preamble_length = 0;
            send_user_status_msg("Hang up...");
            send_order(order);
            return;
        }
        case LinkControllerTxMsg::MIL_STD_188_141A_SOUND: {
            if (state != eSTATE_IDLE) {
                TAVREL_LOG(ERROR, "cannot sound if not idle");
                return;
            }
            if (checknextsoundchan()) {
                ale_sound_lbt();
                return;
            }
            const std::deque<Network> nets = copy_networks();
            const Network* net = find_network(nets, req.network());
            if (!net) return;
            {
                std::lock_guard<std::mutex> lk(channel_list_mutex);
                for (const std::string& cname : net->channel_names)
                    for (const Channel& c : channels)
                        if (c.name == cname) sound_channels.emplace_back(*net, c);
            }
            ale_sound_lbt();
            return;
        }
        default:
            TAVREL_LOG(ERROR, "unknown subtype received!");
            return;
    }
}

}  // namespace tavrel

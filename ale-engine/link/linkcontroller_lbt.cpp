// Listen before transmit and the sounding cycle: one step of a sounding
// (next channel, listen or sound at once, retry the busy ones, end the cycle),
// and what to try next when a listening window heard activity, for calls and
// soundings and for a candidate traffic channel. Runs on the timer,
// audio-sink, radio-event and transmit-request threads; no lock is held
// across a call of another operation.
#include <iomanip>
#include <sstream>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "link/log_numbers.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

// Only network type 5 sounds as AQC; any other value falls back to plain ALE.
int32_t linkcontroller::sounding_order_type(const Network& net) {
    return net.type == 5 ? ENC_MIL_STD_188_141A_AQC : ENC_MIL_STD_188_141A_ALE;
}

namespace {

using link_text::default_form;
using link_text::fixed_hz;

}  // namespace

// Does one step and returns without waiting for the listening window or the transmission. The
// result is 0 when listening or sounding has started and also when the cycle has ended; -1 means
// the step could not be carried out.
int linkcontroller::ale_sound_lbt() {
    auto find_sounding_network = [&](const Network& net) {
        bool found = false;
        {
            // The lock covers only the lookup and is released before the sounding network is set.
            // A network missing from the list is logged and clears the sounding network, but the
            // step goes on.
            std::lock_guard<std::mutex> lk(network_list_mutex);
            found = find_network(networks, net.name) != nullptr;
        }
        if (found) {
            set_sounding_network(net.name);
        } else {
            TAVREL_LOG(ERROR, "failed to find associated network in networkList!");
            clear_sounding_network();
        }
    };
    auto take = [&](const Network& net, const Channel& ch) {
        // The radio request waits for a reply, so call_channel_mutex is taken only after it. The
        // copy in current_channel is what the busy handling later reads to learn which channel was
        // heard.
        set_call_channel(ch);
        set_call_network(net);
        catctrl_set_channel(ch);
        std::lock_guard<std::mutex> lk(call_channel_mutex);
        current_channel = ch;
        current_network = net;
    };
    auto own_address = [&](const Network& net) {
        const std::string own = get_transaction_address(net);
        write_text(own_address_in_use, own);
        return own;
    };

    // A frequency of 0 or less means that no fresh channel is left in this cycle, and the busy
    // ones get their turn. The references below point into this local pair and stay valid until
    // the function returns.
    channel_pair p = selectnextsoundchan();
    const Network& net = std::get<0>(p);
    const Channel& ch = std::get<1>(p);
    if (ch.frequency > 0) {
        find_sounding_network(net);
        take(net, ch);
        send_log_msg("[MIL-STD-188-141B ALE]: Selected next frequency: " + fixed_hz(ch.frequency));
        const std::string own = own_address(net);
        if (own.empty()) {
            go_idle();
            return -1;
        }
        if (enable_lbt) {
            // Cleared before the window opens, so that activity noted on an earlier channel does
            // not count against this one.
            lbt_detected = false;
            if (!next_state(eSTATE_ALE_SOUND_LBT)) {
                go_idle();
                return -1;
            }
            // Started after the tune request has returned, so the time spent waiting for the radio
            // does not shorten the listening window.
            lbt_timer.start(clamp_ms(lbt_timeout_ms));
            send_log_msg("[MIL-STD-188-141B ALE]: Listening for channel activity...");
            send_user_status_msg("Listening for channel activity...");
            return 0;
        }
        if (!next_state(eSTATE_ALE_SOUND)) return -1;
        send_log_msg("[MIL-STD-188-141B ALE]: Sounding...");
        send_sound_event_msg();
        // The watchdog runs before the order is handed over, so it covers the transmission from
        // its beginning.
        tx_watchdog_timer.start(clamp_ms(tx_watchdog_timeout_ms));
        EncoderMsg order;
        order.set_type(static_cast<MessageType>(sounding_order_type(net)));
        order.set_subtype(EncoderMsg::MIL_STD_188_141A_SOUND);
        order.set_from_address(own);
        order.set_from_address_type(3);
        order.set_preamble_length(net.preamble);
        deliver_encodermsg(order);
        send_call_status_msg(order, ch.frequency, ch.name, net.name);
        return 0;
    }

    // Reached only when the fresh channels are used up. An empty result here ends the cycle.
    const channel_pair busy = pop_busy_channel();
    if (std::get<1>(busy).frequency <= 0) {
        send_log_msg("[MIL-STD-188-141B ALE]: Sounding complete.");
        send_sound_complete_event_msg();
        ale_sounding_network_sounding_timer_restart();
        // Going idle has to come before the resume: catctrl_scan_resume refuses in any state but
        // idle and the sounding scan.
        go_idle();
        catctrl_scan_resume(0);
        return 0;
    }
    const Network& bnet = std::get<0>(busy);
    const Channel& bch = std::get<1>(busy);
    find_sounding_network(bnet);
    take(bnet, bch);
    send_log_msg("[MIL-STD-188-141B ALE]: Retrying Sounding on " + fixed_hz(bch.frequency));
    if (own_address(bnet).empty()) {
        go_idle();
        return -1;
    }
    // A busy channel is always listened to first.
    if (!next_state(eSTATE_ALE_SOUND_LBT)) {
        go_idle();
        return -1;
    }
    lbt_timer.start(clamp_ms(lbt_timeout_ms));
    return 0;
}

// Handles activity heard in a window, for calls and soundings alike. The heard channel is reported
// and perhaps queued, then the next one is chosen: a fresh channel first, then a busy one, and
// when neither is left the attempt ends.
void linkcontroller::ale_lbt_handle_detect() {
    lbt_detected = false;
    // One copy of the state serves both the log tag and the choice of ending, so both follow the
    // state this pass began with.
    const int32_t s = state;
    const std::string tag =
        std::string("[MIL-STD-188-141B ") + (s == eSTATE_AQC_CALL_LBT ? "AQC" : "ALE") + "]: ";

    channel_pair next = selectnextsoundchan();
    Channel heard;
    Network heard_net;
    {
        std::lock_guard<std::mutex> lk(call_channel_mutex);
        heard = current_channel;
        heard_net = current_network;
    }
    send_lbt_detect_msg(heard.name, heard.frequency);
    // Each detection costs one try. A channel with 2 left is queued with 1; heard busy again, it
    // reaches 0 and is not queued any more. This is what keeps a permanently busy channel from
    // being retried for ever.
    heard.tries_left -= 1;
    {
        std::lock_guard<std::mutex> lk(call_channel_mutex);
        // The decrement above was made on a copy, so the count is written back to the shared
        // channel.
        current_channel.tries_left = heard.tries_left;
    }
    if (heard.tries_left <= 0) {
        send_log_msg(tag + "Channel " + default_form(heard.frequency) + " still busy.");
    } else {
        {
            std::lock_guard<std::mutex> lk(channel_list_mutex);
            busy_channels.emplace_back(heard_net, heard);
        }
        send_log_msg(tag + "Channel " + default_form(heard.frequency) + " busy, will retry.");
    }

    // Listening starts again on another channel; the state stays.
    auto listen_on = [&](const Network& net, const Channel& ch) {
        {
            std::lock_guard<std::mutex> lk(call_channel_mutex);
            current_channel = ch;
            current_network = net;
        }
        set_call_channel(ch);
        set_call_network(net);
        catctrl_set_channel(ch);
        // Comes last, because the tune request waits for the radio and the window should open on
        // the new channel.
        lbt_timer.start(clamp_ms(lbt_timeout_ms));
    };

    if (std::get<1>(next).frequency > 0) {
        listen_on(std::get<0>(next), std::get<1>(next));
        send_log_msg(tag +
                     "Selected next channel frequency: " + fixed_hz(std::get<1>(next).frequency));
        return;
    }
    // This may return the very channel just queued, when it is the only one with tries left; it is
    // then listened to again at once.
    const channel_pair busy = pop_busy_channel();
    if (std::get<1>(busy).frequency > 0) {
        listen_on(std::get<0>(busy), std::get<1>(busy));
        send_log_msg(tag + "Retrying busy channel: " + fixed_hz(std::get<1>(busy).frequency));
        return;
    }

    send_log_msg(tag + "No clear channels left to try.");
    // With poll results in hand, running out of channels is not a failure: the poll turns into the
    // call it was made for.
    if (lqa_polling_link && lqa_poll_result_count != 0) {
        // Polling state is cleared before the request goes out, so another pass does not launch
        // the same call again.
        lqa_polling = false;
        lqa_polling_link = false;
        lqa_poll_result_count = 0;
        TAVREL_LOG(INFO, "Launching call using poll results.");
        LinkControllerTxMsg req;
        req.set_type(LCTX_MIL_STD_188_141A_ALE);
        req.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
        req.set_to_address(read_text(call_to_address));
        // The operator's message goes with the call the poll launches.
        req.set_message(read_text(call_message));
        req.set_network(get_call_network().name);
        req.set_ignore_lbt(false);
        req.set_qsy_traffic(false);
        req.set_lqa_polling(false);
        req.set_lqa_polling_link(false);
        req.add_channels()->set_name("AUTO");
        // The request is filled from the current call first, then the controller goes idle, and
        // only then is the request delivered, so the new call does not meet the old state.
        go_idle();
        std::string bytes;
        req.SerializeToString(&bytes);
        mailbox::selcallcontroller_txmsg().deliver(bytes);
    } else {
        {
            std::lock_guard<std::mutex> lk(channel_list_mutex);
            busy_channels.clear();
        }
        // A sounding that ends on busy channels still counts as complete and restarts its timer. A
        // call is reported as failed instead, with an abort event naming the last channel heard.
        if (s == eSTATE_ALE_SOUND_LBT) {
            send_sound_complete_event_msg();
            ale_sounding_network_sounding_timer_restart();
        } else {
            send_link_failed_msg("Some channels busy, try again later.");
            send_lbt_abort_msg(heard.name, heard.frequency);
        }
        go_idle();
    }
    catctrl_scan_resume(0);
}

// The counterpart for traffic channels. It returns 0 when listening has started on another
// candidate and -1 when none is left; in that case it leaves the state alone, and what follows is
// up to the caller.
int linkcontroller::ale_lbt_handle_tc_detect() {
    lbt_detected = false;
    channel_pair next = selectnextbesttrafficchan();
    Channel checked;
    {
        std::lock_guard<std::mutex> lk(call_channel_mutex);
        // Copied before the candidate is replaced below, so the event names the channel that was
        // heard and not the next one.
        checked = traffic_check_channel;
    }
    send_lbt_detect_msg(checked.name, checked.frequency);
    const Network& net = std::get<0>(next);
    const Channel& ch = std::get<1>(next);
    if (ch.frequency <= 0) return -1;  // busy traffic channels are not retried
    {
        std::lock_guard<std::mutex> lk(call_channel_mutex);
        traffic_check_channel = ch;
        traffic_check_network = net;
    }
    set_traffic_channel(ch);
    set_traffic_network(net);
    catctrl_set_channel(ch);
    lbt_timer.start(clamp_ms(lbt_timeout_ms));
    send_log_msg("[MIL-STD-188-141B ALE]: Selected next traffic channel frequency: " +
                 fixed_hz(ch.frequency));
    return 0;
}

// Finds the network by name on each call, because the list can be reloaded and a kept pointer
// would then dangle. The result is -1 when no sounding network is set.
int linkcontroller::ale_sounding_network_sounding_timer_stop() {
    std::lock_guard<std::mutex> lk(network_list_mutex);
    if (sounding_network_name.empty()) return -1;
    for (Network& n : networks)
        if (n.name == sounding_network_name) {
            n.sounding_timer.stop();
            return 0;
        }
    return -1;  // gone from the reloaded list: no sounding network
}

}  // namespace tavrel

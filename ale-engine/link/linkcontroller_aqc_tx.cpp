// Transmit requests of AQC-ALE: the call, the data text message inside a link
// or carried by a call, the hang-up of an AQC link and the AQC sounding. The
// transmit-request handler has run its common frame before: the order holds
// the request's preamble, first to-address and from-address.
#include <iomanip>
#include <sstream>

#include "bus/log.h"
#include "encodermsg.pb.h"
#include "link/dtm_text.h"
#include "link/linkcontroller.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

namespace {

// Turns a transmit request into a state change and an encoder order. For a call, the channel is
// chosen first, because it decides the network and with it the own address and preamble. These
// values are also stored in members, since the reception side needs them when the response
// arrives. The order is then sent at once, or, with listen-before-transmit, only the timer is
// started and no order leaves here. Inside a link, the message is cut into blocks under
// dtm_tx_mutex and the first one is sent. A state change refused by next_state ends the request
// without sending.
std::string fixed0(double hz) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(0) << hz;
    return s.str();
}

}  // namespace

// Returns tx_network whether or not a channel was taken, so the caller can always look up an own
// address and a preamble. The radio is tuned only after a successful take.
Network linkcontroller::aqc_take_call_channel() {
    // Without a candidate the call goes out on the current frequency and the
    // radio is left where it is.
    if (take_tx_channel(ale_call_cycle_time)) {
        catctrl_set_channel(tx_channel);
        // Fixed notation keeps the frequency readable: 14109000.0 is logged as 14109000, where a
        // stream's default format would give 1.4109e+07.
        send_log_msg("[MIL-STD-188-141B AQC]: Selected channel frequency: " +
                     fixed0(tx_channel.frequency));
    }
    return tx_network;
}

void linkcontroller::aqc_tx_request(const LinkControllerTxMsg& req, EncoderMsg& order) {
    order.set_type(ENC_MIL_STD_188_141A_AQC);
    const std::string to = order.to_address_size() > 0 ? order.to_address(0) : std::string();

    switch (req.subtype()) {
        case LinkControllerTxMsg::MIL_STD_188_141A_CALL: {
            // Only an existing AQC link is refused here; whether a call may start from another
            // state is left to next_state further down.
            if (state == eSTATE_AQC_LINKED) {
                TAVREL_LOG(ERROR, "Already linked!");
                return;
            }
            const Network net = aqc_take_call_channel();
            const std::string from = get_transaction_address(net);
            // An empty address means the network has no primary own address.
            // get_transaction_address has already told the user, so only the state needs
            // resetting.
            if (from.empty()) {
                go_idle();
                return;
            }
            write_text(own_address_in_use, from);
            // A plain call carries no text, so what an earlier message call stored is wiped.
            write_text(call_message, "");
            write_text(call_to_address, req.to_address());
            call_type = 5;
            write_text(call_from_address, from);
            order.set_preamble_length(net.preamble);
            call_preamble_length = net.preamble;
            // Must be set before the call goes out: the response is accepted as the answer to this
            // call only if its sender matches.
            put_linking_with(to);
            call_retries_left = int32_t(call_retry_count);
            call_resource_type = req.resource_type();
            order.set_resource_type(req.resource_type());
            // Listening is skipped when it is disabled or when tx_ignore_lbt overrides it.
            if (!enable_lbt || tx_ignore_lbt) {
                if (!next_state(eSTATE_AQC_CALL)) return;
                order.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
                order.set_from_address(from);
                order.set_from_address_type(5);
                use_call_channels = false;
                send_user_status_msg("Calling...");
                send_order(order);
            } else {
                // Cleared before the timer starts, so that activity noticed during an earlier wait
                // does not count against this call.
                lbt_detected = false;
                if (!next_state(eSTATE_AQC_CALL_LBT)) return;
                lbt_timer.start(clamp_ms(lbt_timeout_ms));
                send_log_msg("[MIL-STD-188-141B AQC]: Listening for channel activity...");
                send_user_status_msg("Listening for channel activity...");
            }
            return;
        }

        case LinkControllerTxMsg::MIL_STD_188_141A_DTM:
            if (state != eSTATE_IDLE) {
                // Inside the link: the first block now, the others as the peer
                // acknowledges them.
                if (req.message().empty()) {
                    // Nothing to cut into blocks, so nothing to send first.
                    TAVREL_LOG(WARNING, "empty DTM message refused");
                    return;
                }
                // Taken before the state change, so the block list, the block in flight and the
                // retry counters change together, as on the reception side.
                std::lock_guard<std::mutex> lk(dtm_tx_mutex);
                if (!next_state(eSTATE_AQC_DTM)) return;
                // Cuts the message and leaves its first block in dtm_block_in_flight, from which
                // the order is filled below; the count must therefore be taken first.
                const int32_t count = dtm_take_blocks_locked(req.message());
                call_retries_left = int32_t(call_retry_count);
                arq_retries_left = int32_t(arq_retry_count);
                // The link keeps the own address it was set up with, so none is looked up again.
                const std::string from = read_text(own_address_in_use);
                order.set_subtype(EncoderMsg::MIL_STD_188_141A_DTM);
                order.set_block_number(count);
                order.set_message(dtm_block_in_flight.text);
                order.set_from_address(from);
                order.set_from_address_type(5);
                write_text(call_to_address, req.to_address());
                call_type = 6;
                write_text(call_from_address, from);
                // The partner is already on the channel, so no preamble is needed to reach it.
                order.set_preamble_length(0);
                call_preamble_length = 0;
                send_order(order);
                return;
            } else {
                // A call that carries the message once the link stands.
                dtm_call_pending = true;
                const Network net = aqc_take_call_channel();
                const std::string from = get_transaction_address(net);
                if (from.empty()) {
                    go_idle();
                    return;
                }
                write_text(own_address_in_use, from);
                call_retries_left = int32_t(call_retry_count);
                order.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
                order.set_from_address(from);
                order.set_from_address_type(5);
                write_text(call_to_address, req.to_address());
                call_type = 5;
                write_text(call_from_address, from);
                // The call order itself does not contain the text. It is kept here and read back
                // when the response arrives, where its length decides between one order and
                // blocks.
                write_text(call_message, req.message());
                order.set_preamble_length(net.preamble);
                call_preamble_length = net.preamble;
                put_linking_with(to);
                if (!enable_lbt || tx_ignore_lbt) {
                    if (next_state(eSTATE_AQC_CALL)) send_order(order);
                } else {
                    lbt_detected = false;
                    if (!next_state(eSTATE_AQC_CALL_LBT)) return;
                    lbt_timer.start(clamp_ms(lbt_timeout_ms));
                    send_log_msg("[MIL-STD-188-141B AQC]: Listening for channel activity...");
                    send_user_status_msg("Listening for channel activity...");
                }
                return;
            }

        case LinkControllerTxMsg::MIL_STD_188_141A_HUP:
            if (!next_state(eSTATE_AQC_HANGUP)) return;
            // The partner is taken from the link record, not from the request.
            order.add_to_address(get_in_link_with());
            // With no retries left, the hang-up is not repeated.
            call_retries_left = 0;
            order.set_subtype(EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
            order.set_message(req.message());
            order.set_from_address(read_text(own_address_in_use));
            order.set_from_address_type(3);
            order.set_preamble_length(0);
            call_preamble_length = 0;
            send_user_status_msg("Hang up...");
            send_order(order);
            return;

        case LinkControllerTxMsg::MIL_STD_188_141A_SOUND: {
            if (state != eSTATE_IDLE) {
                TAVREL_LOG(ERROR, "cannot sound if not idle");
                return;
            }
            bool have_candidates;
            {
                // Only the test runs under the lock. The channel selection methods take this same
                // non-recursive mutex, so holding it while the sounding starts could deadlock.
                std::lock_guard<std::mutex> lk(channel_list_mutex);
                have_candidates = !sound_channels.empty();
            }
            if (have_candidates) {
                ale_sound_lbt();
                return;
            }
            {
                // Without candidates, the sounding is left to the timers of the networks that
                // qualify: a sounding interval, a dwell and a type above 4. They start with 100 in
                // place of the network's full interval.
                std::lock_guard<std::mutex> lk(network_list_mutex);
                for (Network& n : networks)
                    if (n.sound > 0 && n.type > 4 && n.dwell > 0) n.sounding_timer.start(100);
            }
            if (sounding_active) {
                std::lock_guard<std::mutex> lk(channel_list_mutex);
                sound_channels.clear();
                sounding_active = false;
            }
            return;
        }

        default:
            TAVREL_LOG(WARNING, "unknown subtype received!");
            return;
    }
}

}  // namespace tavrel

// Transmit requests of the selective-call family: CCIR 493-4 calls in the
// Codan, Icom, Vertex, standard (open) and ondrix formats, CW identification
// and tune carriers, and the hang-ups of a selective call with and without CW.
// They run after the handler's common frame, on the transmit-request thread.
#include <iomanip>
#include <sstream>

#include "bus/log.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

namespace {

using tx = LinkControllerTxMsg;

// Pairs the encoder order type with the preamble that goes to take_tx_channel, so both are chosen
// from the request type in one place.
struct selcall_kind {
    MessageType order_type;
    int32_t current_frequency_preamble;  // ms, when no candidate channel is left
};

// Anything not named here falls to ondrix, so the caller must pass only requests of the CCIR 493-4
// family; a wrong type would go out as an ondrix order instead of being refused. The open format
// is the one with the shorter 2000 ms value.
selcall_kind kind_of(int32_t request_type) {
    switch (request_type) {
        case LCTX_CCIR_493_4_CODAN:
            return {ENC_CCIR_493_4_CODAN, 6000};
        case LCTX_CCIR_493_4_ICOM:
            return {ENC_CCIR_493_4_ICOM, 6000};
        case LCTX_CCIR_493_4_VERTEX:
            return {ENC_CCIR_493_4_VERTEX, 6000};
        case LCTX_CCIR_493_4_OPEN:
            return {ENC_CCIR_493_4_OPEN, 2000};
        default:
            return {ENC_CCIR_493_4_ONDRIX, 6000};
    }
}

}  // namespace

// Picks the channel, sets the order type, then branches by format: Codan, Icom and Vertex share
// one branch, open has its own, and ondrix is what remains at the end. The order is filled in
// place and reaches the encoder only through send_order, so a path that returns earlier transmits
// nothing.
void linkcontroller::selcall_tx_request(const LinkControllerTxMsg& req, EncoderMsg& order) {
    const selcall_kind kind = kind_of(req.type());
    // A false result skips the channel change and its log line but does not stop the request; the
    // call goes on without a retune from here.
    if (take_tx_channel(kind.current_frequency_preamble)) {
        catctrl_set_channel(tx_channel);
        std::ostringstream hz;
        // Fixed notation with no decimals keeps the log readable: 7100000.0 prints as 7100000,
        // where the default stream format would give 7.1e+06.
        hz << std::fixed << std::setprecision(0) << tx_channel.frequency;
        send_log_msg("[CCIR 493-4 SELCALL]: Selected channel frequency: " + hz.str());
    }
    order.set_type(kind.order_type);

    // Fills the order and also copies the call into members. The members outlive this request,
    // which matters when listening comes first, because the order filled here is then not sent.
    auto prepare = [&](EncoderMsg::EncoderSubtype subtype) {
        order.set_subtype(subtype);
        order.set_preamble_length(tx_network.preamble);
        selcall_encoder_type = order.type();
        write_text(call_to_address, req.to_address());
        call_type = 4;
        write_text(call_from_address, req.from_address());
        call_preamble_length = tx_network.preamble;
    };
    // Evaluated once, before any state change below. A request arriving in the middle of a call
    // finds a state other than eSTATE_IDLE and therefore transmits without listening, even with
    // enable_lbt set.
    const bool listening = enable_lbt && !req.ignore_lbt() && state == eSTATE_IDLE;
    // Nothing goes out now: the end of the listening window sends the call.
    auto listen = [&](int32_t lbt_state) {
        // Cleared before the state is entered, so activity noted in an earlier window cannot count
        // against this one. If the state change is refused, the timer is not started.
        lbt_detected = false;
        if (!next_state(lbt_state)) return;
        lbt_timer.start(clamp_ms(lbt_timeout_ms));
        send_log_msg("[CCIR 493-4 SELCALL]: Listening for channel activity...");
        send_user_status_msg("Listening for channel activity...");
    };
    auto call_timer = [&] { selcall_call_timer.start(clamp_ms(selcall_call_timeout_ms)); };
    // Selective call for every format except ondrix. The placed flag makes a second request a
    // logged no-op, and it is tested before prepare so that the stored addresses of the running
    // call are not overwritten.
    auto selective = [&] {
        if (selcall_call_placed) {
            TAVREL_LOG(WARNING, "call already in progress!");
            return;
        }
        prepare(EncoderMsg::CCIR_493_4_SELECTIVE);
        // Set ahead of the branch so that the flags hold during the listening window as well as
        // during a direct call.
        selcall_call_active = true;
        selcall_call_placed = true;
        if (listening) return listen(eSTATE_SELCALL_CALL_LBT);
        if (!next_state(eSTATE_SELCALL_CALL)) return;
        call_timer();
        send_user_status_msg("Calling...");
        send_order(order);
    };
    // Unlike a selective call, a test has no in-progress flag and starts no call timer. The status
    // text differs by format and is shown only when the test goes out directly.
    auto test = [&](const char* status) {
        prepare(EncoderMsg::CCIR_493_4_TEST);
        if (listening) return listen(eSTATE_SELCALL_TEST_LBT);
        if (!next_state(eSTATE_SELCALL_TEST)) return;
        send_user_status_msg(status);
        send_order(order);
    };

    const int32_t sub = req.subtype();
    // Every path in this block returns, so the code below sees only open and ondrix requests.
    if (req.type() == LCTX_CCIR_493_4_CODAN || req.type() == LCTX_CCIR_493_4_ICOM ||
        req.type() == LCTX_CCIR_493_4_VERTEX) {
        if (sub == tx::CCIR_493_4_SELECTIVE)
            selective();
        else if (sub == tx::CCIR_493_4_TEST)
            test("Sending test...");
        else
            TAVREL_LOG(ERROR,
                       "unsupported subtype for CODAN/ICOM received: " + std::to_string(sub));
        return;
    }

    if (req.type() == LCTX_CCIR_493_4_OPEN) {
        auto gps = [&] {
            order.set_gps_status(req.gps_status());
            order.set_gps_lat(req.gps_lat());
            order.set_gps_lon(req.gps_lon());
        };
        // Single-shot open-format messages: no listening, no in-progress check and no copy into
        // the call members. The state change comes first, so a refusal starts no timer and sends
        // nothing.
        auto exchange = [&](int32_t next, EncoderMsg::EncoderSubtype subtype, bool with_gps) {
            if (!next_state(next)) return;
            call_timer();
            order.set_subtype(subtype);
            if (with_gps) gps();
            send_order(order);
        };
        switch (sub) {
            case tx::CCIR_493_4_SELECTIVE:
                selective();
                return;
            case tx::CCIR_493_4_TEST:
                test("Testing channel...");
                return;
            case tx::CCIR_493_4_PAGE: {
                if (selcall_msg_placed) {
                    TAVREL_LOG(WARNING, "msg already in progress!");
                    return;
                }
                // Read before next_state changes it, since the choice of preamble below depends on
                // the state in which the page arrived.
                const int32_t s = state;
                order.set_subtype(EncoderMsg::CCIR_493_4_PAGE);
                order.set_message(req.message());
                selcall_encoder_type = ENC_CCIR_493_4_OPEN;
                write_text(call_to_address, req.to_address());
                call_type = 4;
                write_text(call_from_address, req.from_address());
                call_preamble_length = tx_network.preamble;
                write_text(call_message, req.message());
                // Within a running call the request's own preamble is used, otherwise the
                // network's. With 500 in the request and 6000 in the network, a page sent during
                // eSTATE_SELCALL_CALL carries 500 and one sent from idle carries 6000;
                // call_preamble_length holds 6000 in both cases.
                order.set_preamble_length(s == eSTATE_SELCALL_MSG_CALL || s == eSTATE_SELCALL_CALL
                                              ? req.preamble_length()
                                              : tx_network.preamble);
                // The page takes over from an active selective call. Dropping both flags lets
                // selective() accept a new call later; the page is guarded by its own pair.
                if (selcall_call_active) {
                    selcall_call_active = false;
                    selcall_call_placed = false;
                }
                selcall_msg_active = true;
                selcall_msg_placed = true;
                if (listening) return listen(eSTATE_SELCALL_MSG_LBT);
                if (!next_state(eSTATE_SELCALL_MSG_CALL)) return;
                call_timer();
                send_order(order);
                return;
            }
            case tx::CCIR_493_4_LOCATION_REQUEST:
                return exchange(eSTATE_SELCALL_MSG_CALL, EncoderMsg::CCIR_493_4_LOCATION_REQUEST,
                                false);
            case tx::CCIR_493_4_LOCATION_RESPONSE:
                return exchange(eSTATE_SELCALL_MSG_CALL, EncoderMsg::CCIR_493_4_LOCATION_RESPONSE,
                                true);
            case tx::CCIR_493_4_EMERGENCY:
                return exchange(eSTATE_SELCALL_CALL, EncoderMsg::CCIR_493_4_EMERGENCY, false);
            case tx::CCIR_493_4_EMERGENCY_LOCATION:
                return exchange(eSTATE_SELCALL_CALL, EncoderMsg::CCIR_493_4_EMERGENCY_LOCATION,
                                true);
            default:
                TAVREL_LOG(ERROR, "unsupported subtype for OPEN received: " + std::to_string(sub));
                return;
        }
    }

    // Ondrix: no listening and no in-progress checks; the order keeps the
    // request's preamble.
    switch (sub) {
        case tx::CCIR_493_4_SELECTIVE:
            if (!next_state(eSTATE_SELCALL_CALL)) return;
            call_timer();
            order.set_subtype(EncoderMsg::CCIR_493_4_SELECTIVE);
            break;
        case tx::CCIR_493_4_TEST:
            if (!next_state(eSTATE_SELCALL_TEST)) return;
            order.set_subtype(EncoderMsg::CCIR_493_4_TEST);
            break;
        case tx::CCIR_493_4_PAGE:
            if (!next_state(eSTATE_ONDRIX_PAGE)) return;
            // Both counters are reloaded for each page, but only after the state change succeeds,
            // so a refused page leaves the counts of a running one alone.
            ondrix_msg_retries_left = static_cast<int32_t>(ondrix_msg_retry_count);
            ondrix_arq_retries_left = static_cast<int32_t>(ondrix_arq_retry_count);
            order.set_subtype(EncoderMsg::CCIR_493_4_PAGE);
            order.set_message(req.message());
            write_text(call_message, req.message());
            write_text(call_to_address, req.to_address());
            call_type = 4;
            write_text(call_from_address, req.from_address());
            // Taken from the request here, whereas the open-format page stores the network's
            // preamble.
            call_preamble_length = req.preamble_length();
            break;
        case tx::CCIR_493_4_PAGE_ACK:
            if (!next_state(eSTATE_SELCALL_MSG_CALL)) return;
            call_timer();
            order.set_subtype(EncoderMsg::CCIR_493_4_PAGE_ACK);
            break;
        default:
            TAVREL_LOG(ERROR, "unsupported subtype for OPEN received: " + std::to_string(sub));
            return;
    }
    // Reached only by the cases that break, meaning the state was entered and the subtype set;
    // refusals and unknown subtypes have already returned.
    send_user_status_msg("Calling...");
    send_order(order);
}

// Handles identification or tune, the hang-up with CW and the hang-up without it. Only the first
// two can send an order; the last just resets the link and reports it.
void linkcontroller::cw_tx_request(const LinkControllerTxMsg& req, EncoderMsg& order) {
    // Shared by LCTX_CW and LCTX_CW_HUP. The speed is set only for keyed text, as a tune carrier
    // has none.
    auto morse_or_tune = [&] {
        order.set_type(ENC_CW);
        if (req.subtype() == tx::TUNE)
            order.set_subtype(EncoderMsg::TUNE);
        else
            order.set_cw_wpm(req.cw_wpm());
    };
    switch (req.type()) {
        case LCTX_CW: {
            const std::deque<Network> nets = copy_networks();
            const Network* found = find_network(nets, req.network());
            // find_network may return null; a default-constructed Network then stands in, and its
            // type decides the identity below.
            const Network net = found ? *found : Network();
            std::string identity;
            // Types above 4 need a transaction address, the others use my_call. A network of type
            // 5 without an address ends in idle with nothing sent, before eSTATE_CW is entered.
            if (net.type > 4) {
                identity = get_transaction_address(net);
                if (identity.empty()) {
                    go_idle();
                    return;
                }
            } else {
                identity = read_text(my_call);
            }
            if (!next_state(eSTATE_CW)) return;
            morse_or_tune();
            order.set_from_address(identity);
            send_user_status_msg(req.subtype() == tx::TUNE ? "Sending TUNE..." : "Sending CW...");
            send_order(order);
            return;
        }
        case LCTX_CW_HUP: {
            // One snapshot serves both tests and the error text, so they agree even if the state
            // changes meanwhile.
            const int32_t s = state;
            // Still listening, so no call has gone out and no CW is needed to end it. The link
            // goes idle at once and the sent and left-link messages are still issued, as they are
            // for a hang-up without CW.
            if (s == eSTATE_SELCALL_CALL_LBT || s == eSTATE_SELCALL_MSG_LBT) {
                TAVREL_LOG(DEBUG, "GOT HUP before TX, going idle...");
                go_idle();
                send_cw_sent_msg();
                send_left_link_msg();
            } else if (s == eSTATE_SELCALL_CALL || s == eSTATE_SELCALL_MSG_CALL) {
                if (!next_state(eSTATE_CW_HANGUP)) return;
                morse_or_tune();
                send_user_status_msg("Hangup with CW...");
                send_order(order);
            } else {
                TAVREL_LOG(ERROR, "received CW_HUP command while not in a SELCALL call state! (" +
                                      std::to_string(s) + ")");
            }
            return;
        }
        // Works from any state, with no check of a running call. Idle is entered before the
        // reports go out and scanning is resumed.
        default:  // LCTX_NOCW_HUP
            TAVREL_LOG(DEBUG, "GOING IDLE ON NOCW_HUP");
            go_idle();
            send_cw_sent_msg();
            send_left_link_msg();
            catctrl_scan_resume(0);
            send_user_status_msg("Hang up...");
            return;
    }
}

}  // namespace tavrel

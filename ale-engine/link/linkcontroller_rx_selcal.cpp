// SELCAL and CCIR 493-4 selective-call receptions. A SELCAL code that is the
// station's own links at once (a ground station called; nothing is sent
// back). A CCIR 493-4 call to the station or one of its groups is answered
// after its kind: a revertive, a test revertive, a position, a page
// acknowledgement; the station's own pending page closes on the partner's
// acknowledgement and goes again on a negative one.
#include <algorithm>
#include <iostream>

#include "bus/log.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "link/linkcontroller_rx.h"
#include "linkcontrollerrxmsg.pb.h"

namespace tavrel {

// Three receivers for selective calling share the report passed to them. rx_selcal compares one
// code and may link. rx_ccir turns the message type into a report type, sorts the call into own,
// group or foreign, and acts on it through a few local helpers that take the channel, store the
// addresses and send. rx_revertive closes the loop when the answer to an own call is heard. A
// report is delivered only at the end of a path, so an early return after a refused state change
// leaves it undelivered.
void linkcontroller::rx_selcal(const DecoderMsg& d, LinkControllerRxMsg& report, rx_frame& frame) {
    report.set_call_type(d.selcall_type());
    const std::string& code = frame.to.front();
    std::string own;
    // Type 7 selects the SELCAL16 code; any other type is compared with the SELCAL32 code.
    if (d.selcall_type() == 7) {
        TAVREL_LOG(INFO, "SELCAL16 TO: " + code);
        own = read_text(my_selcal16);
    } else {
        TAVREL_LOG(INFO, "SELCAL32 TO: " + code);
        own = read_text(my_selcal32);
    }
    // An unset own code is empty and must not match, or a reception with an empty code would link
    // the station.
    if (!own.empty() && code == own) {
        TAVREL_LOGS(DEBUG) << "setting inbound for me" << std::endl;
        report.set_inbound(true);
        call_listen_timer.stop();
        write_text(call_to_address, code);
        selcall_call_active = true;
        selcall_call_placed = false;
        set_call_channel(frame.channel);
        set_call_network(frame.network());
        // The radio is set to the call's channel before the linked event goes out, so the link is
        // not announced ahead of that.
        catctrl_set_channel(get_call_channel());
        LinkControllerRxMsg ev;
        ev.set_type(LCEVT_CALL_LINKED);
        ev.set_from_address("GROUND");
        ev.set_to_address(report.to_address());
        ev.set_call_type(d.selcall_type());
        ev.set_frequency(frame.channel.frequency);
        ev.set_channel_name(frame.channel.name);
        ev.set_network_name(frame.network().name);
        send_call_linked_msg(ev);
        selcal_call_timer.start(clamp_ms(selcal_call_timeout_ms));
        if (!next_state(eSTATE_SELCAL_CALL)) return;  // the linked event has gone out
        catctrl_set_vfo_split(false);
    }
    // Codes for other stations arrive here too and are reported, without the inbound mark.
    report.set_type(LCRX_SELCAL_SELECTIVE);
    report.set_message_type(d.message_type());
    // BER, SINAD, category and ARQ are fixed values here, not taken from the decoder message.
    report.set_ber(30);
    report.set_sinad(30);
    report.set_catagory(100);
    report.set_arq(0);
    deliver_rxmsg(report);
}

namespace {

// Maps the message type number to the report type that steers rx_ccir. An unknown number gives
// EMPTY, which no case there handles, so such a call is reported but neither answered nor linked.
MessageType ccir_report_type(int32_t message_type) {
    switch (message_type) {
        case 120:
            return LCRX_CCIR_493_4_SELECTIVE;
        case 124:
            return LCRX_CCIR_493_4_ONDRIX_SELECTIVE;
        case 116:
            return LCRX_CCIR_493_4_PAGE;
        case 102:
            return LCRX_CCIR_493_4_ONDRIX_PAGE;
        case 126:
            return LCRX_CCIR_493_4_PAGE_ACK;
        case 226:
            return LCRX_CCIR_493_4_PAGE_NAK;
        case 125:
            return LCRX_CCIR_493_4_LOCATION_REQUEST;
        case 121:
            return LCRX_CCIR_493_4_LOCATION_RESPONSE;
        case 123:
            return LCRX_CCIR_493_4_TEST;
        case 127:
            return LCRX_CCIR_493_4_ONDRIX_TEST;
        case 122:
            return LCRX_CCIR_493_4_EMERGENCY_LOCATION;
        default:
            return EMPTY;
    }
}

EncoderMsg ccir_order(MessageType type, EncoderMsg::EncoderSubtype subtype) {
    EncoderMsg m;
    m.set_type(type);
    m.set_subtype(subtype);
    return m;
}

}  // namespace

// The report is filled first, whoever was called. An own address is then preferred over a group
// match, because the own branch returns before the group switch is reached. The local helpers keep
// one order for the answers: store the channel, change the state, store the addresses, then tune
// and send. Cases that break out of a switch deliver the report at the end; those that return do
// not.
void linkcontroller::rx_ccir(const DecoderMsg& d, LinkControllerRxMsg& report, rx_frame& frame) {
    const MessageType type = ccir_report_type(d.message_type());
    report.set_type(type);
    report.set_message_type(d.message_type());
    report.set_call_type(4);
    report.set_ber(d.ber());
    report.set_sinad(d.sinad());
    report.set_catagory(d.catagory());
    report.set_arq(d.arq());
    // Only pages carry text into the report; the text of other kinds is not copied.
    if (type == LCRX_CCIR_493_4_PAGE || type == LCRX_CCIR_493_4_ONDRIX_PAGE)
        report.set_message(d.message());
    // Position fields are copied only for the two kinds that bring a position, so other reports do
    // not carry coordinates from this call.
    if (type == LCRX_CCIR_493_4_LOCATION_RESPONSE || type == LCRX_CCIR_493_4_EMERGENCY_LOCATION) {
        report.set_gps_status(d.gps_status());
        report.set_gps_lat(d.gps_lat());
        report.set_gps_lon(d.gps_lon());
    }
    const std::string& called = frame.to.front();
    const std::string& caller = d.from_address();
    TAVREL_LOG(INFO, "SELCALL TO: " + called);

    const bool group =
        is_group4_match(called) || is_group6_match(called) || is_group_other_match(called);
    const bool own = called == read_text(my_address) || called == read_text(my_address6) ||
                     called == read_text(my_call) || called == read_text(relay_address);
    // A call for someone else is only reported. It is not marked inbound, and the listen timer and
    // the state stay as they are.
    if (!own && !group) {
        deliver_rxmsg(report);
        return;
    }
    report.set_inbound(true);
    call_listen_timer.stop();

    const Channel ch = frame.channel;
    const std::string net_name = frame.network().name;
    // The radio takes the call's channel before an answer or the link: the
    // radio may sit on another channel of the frequency. A link without an
    // answer is reported once the radio is there; an answer keeps its time
    // (deliver_answer).
    auto take_call = [&](bool answering) {
        // Stored even when answering, since later steps read the call channel and network; only
        // the tuning is left to the sending step.
        set_call_channel(ch);
        set_call_network(frame.network());
        if (!answering) catctrl_set_channel(ch);
    };
    auto call_addresses = [&] {
        write_text(call_to_address, called);
        write_text(call_from_address, caller);
    };
    // Every answer waits until the caller has let its transmitter go.
    auto send = [&](EncoderMsg order, bool status) {
        // The tuning comes first and the watchdog starts just before the hand-over, so the
        // watchdog does not count the time spent tuning.
        tune_for_answer(ch);
        tx_watchdog_timer.start(clamp_ms(tx_watchdog_timeout_ms));
        deliver_answer(order);
        if (status) send_call_status_msg(order, ch.frequency, ch.name, net_name);
    };
    // Built once and passed by value to the sending helper, so each case can send it without
    // altering this one.
    const EncoderMsg revertive =
        ccir_order(ENC_CCIR_493_4_OPEN, EncoderMsg::CCIR_493_4_SELECTIVE_REVERTIVE);
    // The revertive of a selective call, an emergency, a location response
    // or a page: the exchange's channel and addresses, state 8.
    auto answer_revertive = [&](bool status) {
        take_call(true);
        // On a refusal nothing is sent and the addresses are not stored, though the call channel
        // has already been taken. The callers return on false.
        if (!next_state(eSTATE_SELCALL_REVERTIVE)) return false;
        call_type = 4;  // the link it makes is reported as a selective call
        call_addresses();
        send(revertive, status);
        return true;
    };

    if (own) {
        switch (type) {
            case LCRX_CCIR_493_4_SELECTIVE:
            case LCRX_CCIR_493_4_EMERGENCY_LOCATION:
                // The exchange was begun by the other side, so it is marked active but not placed
                // by this station.
                selcall_call_placed = false;
                selcall_call_active = true;
                if (!answer_revertive(false)) return;
                break;
            case LCRX_CCIR_493_4_ONDRIX_SELECTIVE:
                if (!next_state(eSTATE_SELCALL_REVERTIVE)) return;
                // The sending helper tunes to the call's channel itself, so this answer and the
                // test revertive go out without storing the channel for a link.
                send(revertive, false);
                break;
            case LCRX_CCIR_493_4_TEST:
            case LCRX_CCIR_493_4_ONDRIX_TEST:
                if (!next_state(eSTATE_SELCALL_TEST_REVERTIVE)) return;
                send(ccir_order(ENC_CCIR_493_4_OPEN, EncoderMsg::CCIR_493_4_TEST_REVERTIVE), false);
                break;
            case LCRX_CCIR_493_4_LOCATION_REQUEST:
                if (!next_state(eSTATE_SELCALL_MSG_CALL)) return;
                selcall_call_timer.start(clamp_ms(selcall_call_timeout_ms));
                // Both settings must be on for a position to be sent. With either off, the state
                // has changed and the call timer runs, but nothing is transmitted; the request is
                // still reported.
                if (gps_response_enabled && gps_automatic_reports) {
                    EncoderMsg pos =
                        ccir_order(ENC_CCIR_493_4_OPEN, EncoderMsg::CCIR_493_4_LOCATION_RESPONSE);
                    // The roles swap for the answer: the caller becomes the addressee, and the
                    // address that was called becomes the sender. It may be any of the station's
                    // own addresses.
                    pos.add_to_address(caller);
                    pos.set_from_address(called);
                    pos.set_gps_lat(gps_lat);
                    pos.set_gps_lon(gps_lon);
                    pos.set_gps_status(gps_status);
                    pos.set_preamble_length(response_preamble_length);
                    send(pos, true);
                    send_user_status_msg("Calling...");
                }
                break;
            case LCRX_CCIR_493_4_LOCATION_RESPONSE:
                selcall_msg_active = true;
                selcall_call_placed = false;
                if (!answer_revertive(false)) return;
                break;
            case LCRX_CCIR_493_4_PAGE:
                selcall_msg_active = true;
                selcall_call_placed = false;
                selcall_msg_placed = false;
                if (!answer_revertive(false)) return;
                break;
            case LCRX_CCIR_493_4_ONDRIX_PAGE: {
                if (!next_state(eSTATE_SELCALL_MSG_CALL)) return;
                selcall_call_timer.start(clamp_ms(selcall_call_timeout_ms));
                tx_watchdog_timer.start(clamp_ms(tx_watchdog_timeout_ms));
                const std::string& text = d.message();
                // A single character 26 in the text marks the page as damaged and turns the answer
                // into a negative one. A text without it, even an empty one, is acknowledged.
                const bool damaged = std::count(text.begin(), text.end(), char(26)) > 0;
                EncoderMsg ack =
                    ccir_order(ENC_CCIR_493_4_ONDRIX, damaged ? EncoderMsg::CCIR_493_4_PAGE_NAK
                                                              : EncoderMsg::CCIR_493_4_PAGE_ACK);
                ack.add_to_address(caller);
                ack.set_from_address(called);
                ack.set_preamble_length(response_preamble_length);
                tune_for_answer(ch);
                deliver_answer(ack);
                send_user_status_msg("Calling...");
                send_call_status_msg(ack, ch.frequency, ch.name, net_name);
                break;
            }
            case LCRX_CCIR_493_4_PAGE_ACK:
                // The timer stops before the station goes idle, so the wait for this page cannot
                // run out after it has been acknowledged.
                ondrix_arq_response_timer.stop();
                TAVREL_LOG(DEBUG, "GOT ONDRIX ACK, sending MSG_ACK to user");
                send_ack_msg();
                go_idle();
                break;
            case LCRX_CCIR_493_4_PAGE_NAK: {
                // Must be read before the stop, because a stopped timer no longer counts as
                // expired and the page would be sent again without end.
                const bool ran_out = ondrix_arq_response_timer.expired();
                ondrix_arq_response_timer.stop();
                TAVREL_LOG(DEBUG,
                           "GOT ONDRIX NAK, resending the message if arq retries not expired");
                // The time for retries is used up: the call is aborted, the state is not changed
                // here, and the negative acknowledgement is not reported.
                if (ran_out) {
                    send_call_abort_msg();
                    return;
                }
                // The page goes again as it went first (state 3): its end of
                // transmission brings the station back to the acknowledgement
                // wait with the ARQ timer running. The acknowledgement wait
                // cannot move to state 2, and a resend left there would await
                // no answer.
                if (!next_state(state == eSTATE_ONDRIX_PAGE_ACK_WAIT ? eSTATE_ONDRIX_PAGE
                                                                     : eSTATE_SELCALL_MSG_CALL))
                    return;
                selcall_call_timer.start(clamp_ms(selcall_call_timeout_ms));
                EncoderMsg page = ccir_order(ENC_CCIR_493_4_ONDRIX, EncoderMsg::CCIR_493_4_PAGE);
                // The text comes from call_message, not from the reception, so that member must
                // keep the page until it is acknowledged or given up.
                page.set_message(read_text(call_message));
                send(page, false);
                send_user_status_msg("Calling...");
                send_call_status_msg(page, ch.frequency, ch.name, net_name);
                // The user sees a resend in place of the negative acknowledgement, because the
                // report type set at the top is replaced before delivery.
                report.set_type(LCEVT_MSG_RESEND);
                break;
            }
            default:
                break;
        }
        deliver_rxmsg(report);
        return;
    }

    // A call to one of the station's groups.
    switch (type) {
        // A selective call to a group links without a revertive. The radio is tuned first, then
        // the linked event goes out, and only then is the state changed; a refusal therefore holds
        // back the reception report but not the event.
        case LCRX_CCIR_493_4_SELECTIVE: {
            selcall_call_active = true;
            selcall_call_placed = false;
            take_call(false);
            LinkControllerRxMsg ev;
            ev.set_type(LCEVT_CALL_LINKED);
            ev.set_from_address(report.from_address());
            ev.set_to_address(report.to_address());
            ev.set_call_type(4);
            ev.set_message_type(120);
            ev.set_ber(report.ber());
            ev.set_sinad(report.sinad());
            ev.set_frequency(ch.frequency);
            ev.set_channel_name(ch.name);
            ev.set_network_name(net_name);
            // The message is not copied from the decoder for this kind, so the event passes on
            // only what the report already held.
            ev.set_message(report.message());
            send_call_linked_msg(ev);
            if (!next_state(eSTATE_SELCALL_CALL)) return;
            selcall_call_timer.start(clamp_ms(selcall_call_timeout_ms));
            catctrl_set_vfo_split(false);
            break;
        }
        // Unlike the selective call above, this one is answered even for a group, and the status
        // message is sent as well.
        case LCRX_CCIR_493_4_EMERGENCY_LOCATION:
            selcall_call_placed = false;
            selcall_call_active = true;
            if (!answer_revertive(true)) return;
            break;
        case LCRX_CCIR_493_4_PAGE:
            selcall_msg_active = true;
            selcall_call_placed = false;
            selcall_msg_placed = false;
            // A page to "0000" is answered, so tuning is left to the sending helper. For any other
            // group nothing is sent, and the radio must be tuned here.
            take_call(called == "0000");
            if (!next_state(eSTATE_SELCALL_MSG_CALL)) return;
            selcall_call_timer.start(clamp_ms(selcall_call_timeout_ms));
            if (called == "0000") {
                // The page passes through two states, first the message call and then the
                // revertive. If the second is refused, the call timer is already running but no
                // answer goes out.
                if (!next_state(eSTATE_SELCALL_REVERTIVE)) return;
                call_addresses();
                send(revertive, true);
            } else {
                catctrl_set_vfo_split(false);
            }
            break;
        // Tests, position requests and acknowledgements sent to a group are reported without an
        // answer.
        default:
            break;
    }
    deliver_rxmsg(report);
}

// Accepts a revertive only while an own call or message call is in progress and one is awaited.
// The decoder message and the frame are not used: the report is built from the stored call
// addresses.
void linkcontroller::rx_revertive(const DecoderMsg& d, LinkControllerRxMsg& report,
                                  rx_frame& frame) {
    (void)d;
    (void)frame;
    const int32_t s = state;
    // The state is tested first, so a revertive heard in another state does not use up the flag.
    // In the right state the exchange clears it, and a second revertive for the same call is
    // ignored.
    if ((s != eSTATE_SELCALL_CALL && s != eSTATE_SELCALL_MSG_CALL) ||
        !revertive_awaited.exchange(false))
        return;
    report.set_type(LCRX_CCIR_493_4_SELECTIVE_REVERTIVE);
    report.set_call_type(4);
    // The addresses are swapped because the called station is the one answering: after a call from
    // 1234 to 5678, the report reads from 5678 to 1234.
    report.set_from_address(read_text(call_to_address));
    report.set_to_address(read_text(call_from_address));
    report.set_inbound(true);
    send_log_msg("[CCIR 493-4 SELCALL]: Revertive heard.");
    send_user_status_msg("Call answered.");
    deliver_rxmsg(report);
}

}  // namespace tavrel

// ALE receptions while a link stands: traffic to "?@?" keeps the link alive,
// the last partner's TWAS ends it, an ALLCALL is joined as a link, a new call
// from a partner is answered (in a slot for AnyCalls and NetCalls, possibly
// directing a move to a traffic channel), and stations outside the link are
// ignored.
#include "bus/log.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "link/linkcontroller_rx.h"
#include "linkcontrollerrxmsg.pb.h"

namespace tavrel {

// Receptions are sorted by early returns, so each block relies on the ones above it: outsiders go
// first, then traffic to the standing link, then ALLCALL, and what remains must match a self
// address, ANYCALL or a net to be answered. A TWAS that ends the link goes through rx_end_link. A
// new call puts the controller back into the response state, settles any move to a traffic
// channel, and builds a response that rx_answer_group_slot may complete with slot timing before it
// is delivered. The flags of earlier group calls, ale_linked and the QSY state steer these
// choices.
void linkcontroller::rx_ale_linked(const DecoderMsg& d, LinkControllerRxMsg& report,
                                   rx_frame& frame) {
    const std::string& from = d.from_address();
    const bool twas = d.from_address_type() == "TWAS";
    const bool has_msg = !d.message().empty();
    const bool inlink = is_addressed_to_inlink(frame.to);

    // A station outside the link still gets through when it addresses the link itself; only one
    // that fails both tests is dropped.
    if (!in_link_with(from) && !inlink) {
        // The partner's own address heard cut short is no other station.
        const std::string partner = partner_cut_to(from);
        if (!partner.empty())
            TAVREL_LOG(DEBUG, "ignoring a reception whose sender " + from + " is the address of " +
                                  partner + " cut short");
        else
            TAVREL_LOG(WARNING, "already linked with " + get_in_link_with() +
                                    "... ignoring message from " + from);
        frame.abandoned = true;
        return;
    }

    if (ale_linked && inlink) {
        set_call_channel(frame.channel);
        report.set_network_name(get_call_network().name);
        // Only the last partner's TWAS ends the link. With two stations in the link, the TWAS of
        // one falls through and is handled as ordinary link traffic, which restarts the link
        // timer.
        if (twas && in_link_with(from) && get_in_link_with_count() == 1) {
            TAVREL_LOG(INFO, "Received TWS INLINK from: " + from);
            if (has_msg) report.set_msg_inbound(true);
            TAVREL_LOG(INFO, "other tcvr " + from + " left link, quietly unlinking");
            rx_end_link(d, frame);
            return;
        }
        // The kind and name stored when the group call was made or received are repeated in the
        // report, so link traffic stays tied to that call.
        report.set_group_call(group_call_kind);
        report.set_group_name(read_text(group_call_name));
        if (has_msg) report.set_msg_inbound(true);
        lqa_ber_inbound = d.ber();
        lqa_sinad_inbound = d.sinad();
        send_lqa_msg();
        link_timer.start(clamp_ms(link_timeout_ms));
        TAVREL_LOG(INFO, "Received INLINK, linked");
        return;
    }

    // Traffic addressed to the link before ale_linked is up is treated like an ALLCALL, and so
    // completes the link instead of being dropped.
    if (is_addressed_to_all(frame.to, frame.network()) || (inlink && !ale_linked)) {
        set_call_channel(frame.channel);
        report.set_network_name(get_call_network().name);
        // The number of partners is not asked here: a TWAS to ALLCALL ends the link even with
        // several stations in it.
        if (twas) {
            TAVREL_LOG(INFO, "Received TWS ALLCALL from: " + from);
            if (has_msg) report.set_msg_inbound(true);
            TAVREL_LOG(INFO, "other tcvr " + from + " left link, quietly unlinking");
            rx_end_link(d, frame);
            return;
        }
        report.set_link_activity(true);
        allcall_inbound = true;
        group_call_kind = 8;
        write_text(group_call_name, "ALLCALL");
        report.set_group_call(8);
        report.set_group_name("ALLCALL");
        // Tested before ale_linked goes up below, so only the reception that makes the link is
        // marked inbound and not one that renews it.
        if (!ale_linked) report.set_inbound(true);
        if (has_msg) report.set_msg_inbound(true);
        lqa_ber_inbound = d.ber();
        lqa_sinad_inbound = d.sinad();
        lqa_ber_outbound = lqa_none;
        lqa_sinad_outbound = lqa_none;
        send_lqa_msg();
        LinkControllerRxMsg ev = rx_linked_event(report, get_call_channel(), get_call_network());
        rx_post_linked(d, report);
        send_call_linked_msg(ev);
        ale_linked = true;
        lqa_polling = false;
        lqa_polling_link = false;
        lqa_poll_result_count = 0;
        put_in_link_with(from);
        link_timer.start(clamp_ms(link_timeout_ms));
        return;
    }

    const bool own = is_addressed_to_own(frame.to, frame.candidates);
    // Each test excludes the ones before it, so at most one of the three is true.
    const bool any = !own && is_addressed_to_any(frame.to, frame.network());
    const bool net = !own && !any && is_addressed_to_net(frame.to, frame.candidates);
    if (!own && !any && !net) {
        // A TWAS that names no called address can still end the link, but only when no group call
        // is recorded; otherwise it passes without effect.
        if (twas && d.to_address_size() == 0 && group_call_kind == 0) {
            TAVREL_LOG(INFO, " other tcvr " + from + " left link, unlinking");
            rx_end_link(d, frame);
        }
        return;
    }

    set_call_channel(frame.channel);
    report.set_network_name(get_call_network().name);
    report.set_link_activity(true);
    if (twas) {
        // After the station's own ANYCALL, one station signing off does not take the link down;
        // its TWAS is only reported.
        if (!anycall_outbound) {
            TAVREL_LOG(INFO, " other tcvr " + from + " left link, quietly unlinking");
            rx_end_link(d, frame);
            send_log_msg(" Other transceiver unlinked.");
        }
        if (has_msg) report.set_msg_inbound(true);
        return;
    }

    if (!next_state(eSTATE_ALE_RESPONSE)) {
        frame.abandoned = true;
        return;
    }
    if (has_msg) report.set_msg_inbound(true);
    put_linking_with(from);
    // The link timer rests during the new handshake, so the link cannot time out while the answer
    // is under way.
    link_timer.stop();
    call_response_timer.start(clamp_ms(call_response_timeout_ms));
    // A provisional start: the direct answer starts it again below, and the slot routine replaces
    // it with a longer time that covers the wait.
    tx_watchdog_timer.start(clamp_ms(tx_watchdog_timeout_ms));

    EncoderMsg response;
    response.set_type(ENC_MIL_STD_188_141A_ALE);
    response.set_subtype(EncoderMsg::MIL_STD_188_141A_RESPONSE);
    response.add_to_address(from);
    response.set_from_address(read_text(own_address_in_use));
    response.set_from_address_type(5);
    response.set_preamble_length(0);
    response.set_lqa_ber(d.ber());
    response.set_lqa_sinad(d.sinad());
    lqa_ber_inbound = d.ber();
    lqa_sinad_inbound = d.sinad();
    if (d.lqa_report()) {
        TAVREL_LOG(INFO, "got LQA report: " + std::to_string(d.lqa_ber()));
        lqa_ber_outbound = d.lqa_ber();
        lqa_sinad_outbound = d.lqa_sinad();
    } else {
        lqa_ber_outbound = lqa_none;
        lqa_sinad_outbound = lqa_none;
    }
    // Three cases: a designated frequency moves the QSY to ready, or back to idle if that is
    // refused; no frequency while a QSY is being set up means the caller dropped it; otherwise the
    // QSY state stays as it is.
    if (d.freq_select()) {
        TAVREL_LOG(INFO, "Caller directed QSY to " + std::to_string(d.freq_designator()));
        if (!qsy_traffic_next_state_ready()) {
            TAVREL_LOG(DEBUG, "**************** FAILED STATE CHANGE!");
            qsy_traffic_next_state_idle();
        }
        qsy_frequency = static_cast<double>(d.freq_designator());
    } else if (qsy_traffic_state_setup()) {
        qsy_traffic_next_state_idle();
        TAVREL_LOG(INFO, "Caller aborted QSY traffic and linking on calling channel");
        // With the flag down, the link on the calling channel counts as a new one when it is
        // completed.
        ale_linked = false;
    }
    // The flags tell of earlier calls, since a group call received now is marked only in the slot
    // routine. A first NetCall therefore sets the report flag here and has it cleared there.
    if (!allcall_inbound && !allcall_outbound && !anycall_inbound && !anycall_outbound &&
        !netcall_inbound && !netcall_outbound && !qsy_traffic_state_complete() &&
        !qsy_traffic_state_ready())
        response.set_lqa_report(true);

    // The group tests are asked again before the direct case, so a self address in the same call
    // does not keep the answer out of its slot.
    if (is_addressed_to_any(frame.to, frame.network()))
        rx_answer_group_slot(d, report, frame, response, true, false);
    else if (is_addressed_to_net(frame.to, frame.candidates))
        rx_answer_group_slot(d, report, frame, response, false, false);
    else {
        tx_watchdog_timer.start(clamp_ms(tx_watchdog_timeout_ms));
        response.set_lqa_report(true);
    }

    tune_call_channel();
    deliver_answer(response);
    const Channel ch = get_call_channel();
    send_call_status_msg(response, ch.frequency, ch.name, get_call_network().name);
    send_user_status_msg("Sending ALE Response...");
    TAVREL_LOG(INFO, "sending ALE response");
}

}  // namespace tavrel

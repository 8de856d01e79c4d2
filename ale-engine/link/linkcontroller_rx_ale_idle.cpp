// The called station's side of an ALE handshake while idle: a TWAS that
// concerns the station is only reported, an ALLCALL links at once without an
// answer, and a call to a self address, to ANYCALL or to one of the
// station's nets is answered with a response (in a time slot for AnyCalls
// and NetCalls), after which the station waits for the acknowledgement.
#include <sstream>

#include "bus/log.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "link/linkcontroller_rx.h"
#include "linkcontrollerrxmsg.pb.h"

namespace tavrel {

// Each reception meets three gates in a fixed order, TWAS, ALLCALL, then self address, ANYCALL or
// net, and the first that takes it ends the method. A reception that no gate takes leaves the
// report untouched, while a refused state change marks the frame abandoned. The answering path
// fills one EncoderMsg step by step, lets rx_answer_group_slot add the slot timing for group
// calls, and only then tunes the radio and hands the response over. That slot routine also serves
// calls heard while a link stands, so a change to it affects both states.
void linkcontroller::rx_ale_idle(const DecoderMsg& d, LinkControllerRxMsg& report,
                                 rx_frame& frame) {
    const std::string& from = d.from_address();
    const bool has_msg = !d.message().empty();

    if (d.from_address_type() == "TWAS") {
        // An ALLCALL passes here as well as a self address. A TWAS sent to ANYCALL or to a net
        // matches neither test and ends without a report.
        if (!is_addressed_to_own(frame.to, frame.candidates) &&
            !is_addressed_to_all(frame.to, frame.network()))
            return;
        set_call_channel(frame.channel);
        report.set_network_name(get_call_network().name);
        report.set_link_activity(true);
        if (is_addressed_to_all(frame.to, frame.network())) {
            report.set_group_call(1);
            report.set_group_name("ALLCALL");
        }
        if (has_msg) report.set_msg_inbound(true);
        return;
    }

    if (is_addressed_to_all(frame.to, frame.network())) {
        set_call_channel(frame.channel);
        report.set_network_name(get_call_network().name);
        call_listen_timer.stop();
        report.set_link_activity(true);
        // The flag goes up before the state change and comes down again if that is refused, so no
        // inbound ALLCALL stays marked for a link that was never made.
        allcall_inbound = true;
        group_call_kind = 8;
        write_text(group_call_name, "ALLCALL");
        report.set_group_call(8);
        report.set_group_name("ALLCALL");
        if (!next_state(eSTATE_ALE_LINKED)) {
            allcall_inbound = false;
            frame.abandoned = true;
            return;
        }
        // No answer to time: the link is reported once the radio is there.
        catctrl_set_channel(get_call_channel());
        // ale_linked must still hold its old value here. It goes up further down; raised earlier,
        // it would keep the report from being marked inbound.
        if (!ale_linked) report.set_inbound(true);
        if (has_msg) report.set_msg_inbound(true);
        lqa_ber_inbound = d.ber();
        lqa_sinad_inbound = d.sinad();
        // This branch takes no report of the station's own signal from the caller, so the outbound
        // pair is cleared rather than left with the values of an earlier call.
        lqa_ber_outbound = lqa_none;
        lqa_sinad_outbound = lqa_none;
        send_lqa_msg();
        TAVREL_LOG(INFO, "Received ALLCALL, linked");
        LinkControllerRxMsg ev = rx_linked_event(report, get_call_channel(), get_call_network());
        rx_post_linked(d, report);
        send_call_linked_msg(ev);
        ale_linked = true;
        lqa_polling = false;
        lqa_polling_link = false;
        lqa_poll_result_count = 0;
        put_in_link_with(from);
        link_timer.start(clamp_ms(link_timeout_ms));
        catctrl_set_vfo_split(false);
        return;
    }

    if (!is_addressed_to_own(frame.to, frame.candidates) &&
        !is_addressed_to_any(frame.to, frame.network()) &&
        !is_addressed_to_net(frame.to, frame.candidates))
        return;
    set_call_channel(frame.channel);
    report.set_network_name(get_call_network().name);
    report.set_link_activity(true);
    // The state change comes before the timers and the linking partner, so a refusal leaves both
    // as they were and no response is built.
    if (!next_state(eSTATE_ALE_RESPONSE)) {
        frame.abandoned = true;
        return;
    }
    call_listen_timer.stop();
    put_linking_with(from);
    if (has_msg) report.set_msg_inbound(true);
    call_response_timer.start(clamp_ms(call_response_timeout_ms));

    EncoderMsg response;
    response.set_type(ENC_MIL_STD_188_141A_ALE);
    response.set_subtype(EncoderMsg::MIL_STD_188_141A_RESPONSE);
    response.add_to_address(from);
    response.set_from_address(read_text(own_address_in_use));
    response.set_from_address_type(5);
    response.set_preamble_length(0);
    // The quality measured on the caller is kept as the inbound pair and also sent back to it.
    // Whether the response flags it as a report is settled later: yes for a direct answer, no for
    // a net, and for ANYCALL when the call carries lqa_ka1.
    lqa_ber_inbound = d.ber();
    lqa_sinad_inbound = d.sinad();
    response.set_lqa_ber(d.ber());
    response.set_lqa_sinad(d.sinad());
    // The caller's report tells how it hears this station, hence the outbound side.
    if (d.lqa_report()) {
        lqa_ber_outbound = d.lqa_ber();
        lqa_sinad_outbound = d.lqa_sinad();
    } else {
        lqa_ber_outbound = lqa_none;
        lqa_sinad_outbound = lqa_none;
    }
    // The parts are appended from the highest bit down, each closed by a semicolon: version_comps
    // 6 gives "NA;" and then the user agent, while 5 gives "NA;NA;". With version_comps 0 no
    // version string is set.
    if (d.version_requested() && (d.version_formats() & 1)) {
        std::string v;
        if (d.version_comps() & 4) v += "NA;";
        if (d.version_comps() & 2) v += std::string(user_agent) + ";";
        if (d.version_comps() & 1) v += "NA;";
        if (d.version_comps() != 0) response.set_version_str(v);
    }
    if (!lqa_polling && d.caps_requested()) {
        TAVREL_LOG(INFO, "Capabilities requested");
        *response.mutable_caps() = own_capabilities();
        response.set_caps_response(true);
    }
    if (d.respond_and_wait())
        set_respond_and_wait(d.respond_and_wait_time(), "*** FAILED STATE CHANGE!");

    // The group tests come before the direct case, so a call that matches both a self address and
    // a net is answered in a slot.
    if (is_addressed_to_any(frame.to, frame.network()))
        rx_answer_group_slot(d, report, frame, response, true, true);
    else if (is_addressed_to_net(frame.to, frame.candidates))
        rx_answer_group_slot(d, report, frame, response, false, true);
    else {
        // Only the direct answer starts the watchdog here; the slot routine starts it with the
        // waiting time added.
        tx_watchdog_timer.start(clamp_ms(tx_watchdog_timeout_ms));
        response.set_lqa_report(true);
    }

    tune_call_channel();
    deliver_answer(response);
    const Channel ch = get_call_channel();
    send_call_status_msg(response, ch.frequency, ch.name, get_call_network().name);
    send_user_status_msg("Sending ALE Response...");
}

// Completes the response with slot timing but does not send it; the caller tunes and delivers
// afterwards. It also records the kind and name of the group call and starts the watchdog and
// acknowledgement timers. The from_idle flag decides only which log lines appear.
void linkcontroller::rx_answer_group_slot(const DecoderMsg& d, LinkControllerRxMsg& report,
                                          rx_frame& frame, EncoderMsg& response, bool anycall,
                                          bool from_idle) {
    set_call_channel(frame.channel);
    report.set_network_name(get_call_network().name);
    int32_t slot = 0, wait = 0, slot0 = 0, ack = 0;
    // Read once into 64 bits, so the logged and the started time-out agree and the sums below are
    // formed before clamping.
    const int64_t ack_timeout = call_ack_timeout_ms;
    if (anycall) {
        anycall_inbound = true;
        write_text(group_call_name, "ANYCALL");
        group_call_kind = 9;
        report.set_group_call(9);
        report.set_group_name("ANYCALL");
        // The remainder plus one gives slots 1 to 15: a random value of 37 leaves 7 and picks slot
        // 8.
        slot = static_cast<int32_t>(opts.random() % 15) + 1;
        if (d.lqa_ka1()) response.set_lqa_report(true);
        anycall_wait_for_timeslot_time(slot, d.lqa_ka1(), wait, slot0);
        if (!from_idle) TAVREL_LOG(INFO, "ANYCALL T_slot_0_ms = " + std::to_string(slot0));
        response.set_tune_preamble(slot0);
        // The tune preamble and the silence together fill the whole wait. With wait 5000 and slot0
        // 1200, the silence is 3800.
        response.set_silence_preamble(wait - slot0);
        // The transmission includes the wait for the slot, so a watchdog without that share could
        // run out before the answer is finished.
        tx_watchdog_timer.start(clamp_ms(tx_watchdog_timeout_ms + wait));
        TAVREL_LOG(INFO, "ANYCALL random slot number: " + std::to_string(slot));
        TAVREL_LOG(INFO, "ANYCALL slot0 time: " + std::to_string(slot0));
        TAVREL_LOG(INFO, "ANYCALL response slot wait time: " + std::to_string(wait));
        anycall_wait_for_ack_time(d.lqa_ka1(), ack);
        TAVREL_LOG(INFO, "ANYCALL wait for ACK time: " + std::to_string(ack_timeout + ack));
        call_ack_timer.start(clamp_ms(ack + ack_timeout));
        send_anycall_linking_message();
    } else {
        // The net the call matched, which need not be its first address.
        std::string net = first_net_address(frame.to);
        if (net.empty()) net = frame.to.front();
        if (from_idle) TAVREL_LOG(INFO, "Received NETCALL");
        netcall_inbound = true;
        group_call_kind = 10;
        write_text(group_call_name, net);
        report.set_group_call(10);
        report.set_group_name(net);
        // This clears a report flag that rx_ale_linked may have set before the call was known here
        // as a net call.
        response.set_lqa_report(false);
        netcall_wait_for_timeslot_time(net, d.from_address(), slot, wait, slot0);
        TAVREL_LOG(INFO, "NETCALL T_slot_0_ms = " + std::to_string(slot0));
        response.set_tune_preamble(slot0);
        response.set_silence_preamble(wait - slot0);
        tx_watchdog_timer.start(clamp_ms(tx_watchdog_timeout_ms + wait));
        TAVREL_LOG(INFO, "NETCALL slot number: " + std::to_string(slot));
        TAVREL_LOG(INFO, "NETCALL slot0 time: " + std::to_string(slot0));
        netcall_wait_for_ack_time(net, ack);
        TAVREL_LOG(INFO, "NETCALL wait for ACK time: " + std::to_string(ack_timeout + ack));
        call_ack_timer.start(clamp_ms(ack + ack_timeout));
        send_netcall_linking_message();
    }
}

}  // namespace tavrel

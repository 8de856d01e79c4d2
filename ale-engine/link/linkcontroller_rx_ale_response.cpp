// The caller's side of the ALE handshake while it waits for the response:
// the awaited response is acknowledged with the link quality measured and
// reported, capabilities that came with it are logged and may rule out a
// move to a traffic channel, and after the station's own AnyCall or NetCall
// the stations answering in their slots are collected without an answer.
#include "bus/log.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "link/linkcontroller_rx.h"
#include "linkcontrollerrxmsg.pb.h"

namespace tavrel {

// After the address check the method splits three ways: a stranger is ignored, a station answering
// the own AnyCall or NetCall is added to the link and waited past, and the awaited partner gets an
// acknowledgement. The first two mark the frame abandoned, as does a refused state change. For the
// partner, the order is fixed: state change, timers, LQA values, capabilities, then the QSY
// choices that depend on them, and last the delivery.
void linkcontroller::rx_ale_response_wait(const DecoderMsg& d, LinkControllerRxMsg& report,
                                          rx_frame& frame) {
    const std::string& from = d.from_address();
    if (!is_addressed_to_net(frame.to, frame.candidates) &&
        !is_addressed_to_own(frame.to, frame.candidates))
        return;
    set_call_channel(frame.channel);
    report.set_network_name(get_call_network().name);

    // A group call has no single awaited partner, so with either outbound flag set any station may
    // answer.
    if (!in_linking_with(from) && !in_link_with(from) && !anycall_outbound && !netcall_outbound) {
        TAVREL_LOG(WARNING, "got call from station " + from + " while waiting for " +
                                get_linking_with() + "...");
        if (d.from_address_type() == "TWAS") TAVREL_LOG(INFO, "heard TWS: " + from);
        frame.abandoned = true;
        return;
    }

    // The state and the timers stay untouched, so the wait goes on for stations in later slots.
    if (anycall_outbound || netcall_outbound) {
        put_in_link_with(from);
        send_log_msg(std::string(anycall_outbound
                                     ? "[MIL-STD-188-141B ALE]: AnyCall linkup with "
                                     : "[MIL-STD-188-141B ALE]: NetCall linkup with ") +
                     from);
        send_user_status_msg("Heard " + from + ", still waiting...");
        lqa_ber_outbound = lqa_none;
        lqa_sinad_outbound = lqa_none;
        send_lqa_msg();
        // The exchange reads and clears the flag in one step, so with several answering stations
        // the user is told only once that the message arrived.
        if (call_has_message.exchange(false)) send_ack_msg();
        frame.abandoned = true;
        return;
    }

    const bool poll = lqa_polling;
    int32_t from_type = 5;
    // A poll or a QSY that is ready adds no partner and sends its acknowledgement with address
    // type 3 instead of 5.
    if (!poll && !qsy_traffic_state_ready()) {
        if (!ale_linked) report.set_link_activity(true);
        put_in_link_with(from);
    } else {
        from_type = 3;
        if (poll) ++lqa_poll_result_count;
    }
    if (!next_state(eSTATE_ALE_ACK)) {
        frame.abandoned = true;
        return;
    }
    if (d.version_response()) TAVREL_LOG(INFO, "Got version string in AMD");
    if (!d.message().empty()) report.set_msg_inbound(true);
    if (call_has_message.exchange(false)) send_ack_msg();
    // The response timer stops only after the state change has succeeded; a refused one leaves it
    // running.
    call_response_timer.stop();
    call_ack_timer.start(clamp_ms(call_ack_timeout_ms));
    tx_watchdog_timer.start(clamp_ms(tx_watchdog_timeout_ms));

    EncoderMsg ack;
    ack.set_type(ENC_MIL_STD_188_141A_ALE);
    ack.set_subtype(EncoderMsg::MIL_STD_188_141A_ACK);
    ack.add_to_address(from);
    ack.set_from_address(read_text(own_address_in_use));
    ack.set_from_address_type(from_type);
    ack.set_preamble_length(0);
    if (qsy_traffic_state_idle()) {
        ack.set_lqa_ber(d.ber());
        ack.set_lqa_sinad(d.sinad());
    }
    lqa_ber_inbound = d.ber();
    lqa_sinad_inbound = d.sinad();
    if (d.lqa_report()) {
        TAVREL_LOG(INFO, "got LQA report: " + std::to_string(d.lqa_ber()));
        lqa_ber_outbound = d.lqa_ber();
        lqa_sinad_outbound = d.lqa_sinad();
    } else {
        TAVREL_LOG(INFO, "set LQA report: " + std::to_string(lqa_ber_outbound.load()));
        lqa_ber_outbound = lqa_none;
        lqa_sinad_outbound = lqa_none;
    }
    send_lqa_msg();

    if (d.caps_response()) {
        log_capabilities(d.caps(), "Received capabilities report:");
        // Both capability bits are needed, and a QSY must be in setup. An orderwire of 0x80 with a
        // sched of 0x1FF fails, because 0x1FF & 0x200 is 0, and the QSY goes back to idle.
        const bool can_move = qsy_traffic_state_setup() && (d.caps().orderwire() & 0x80) != 0 &&
                              (d.caps().sched() & 0x200) != 0;
        if (!can_move) {
            TAVREL_LOG(INFO, "Other station does not support QSY to traffic channels");
            qsy_traffic_next_state_idle();
        }
    }
    // The state is asked again because the capabilities may just have ended the setup. A response
    // without capabilities leaves the setup standing.
    if (qsy_traffic_state_setup()) rx_select_traffic_candidates();
    if (!poll && qsy_traffic_state_setup()) {
        ack.set_respond_and_wait(true);
        ack.set_respond_and_wait_time(46);
    }
    if (!poll && d.caps_requested()) {
        TAVREL_LOG(INFO, "Capabilities requested");
        *ack.mutable_caps() = own_capabilities();
        ack.set_caps_response(true);
    }
    // Any group call flag, inbound or outbound, keeps the acknowledgement from being marked as an
    // LQA report.
    if (!allcall_inbound && !allcall_outbound && !anycall_inbound && !anycall_outbound &&
        !netcall_inbound && !netcall_outbound)
        ack.set_lqa_report(true);

    TAVREL_LOG(INFO, "Sending ALE ack to " + ack.to_address(0));
    // The turnaround is written into the message, so it must be set before the delivery.
    set_turnaround(ack);
    deliver_encodermsg(ack);
    const Channel ch = get_call_channel();
    send_call_status_msg(ack, ch.frequency, ch.name, get_call_network().name);
    send_user_status_msg("Sending ALE ACK...");
    TAVREL_LOG(INFO, "sending ALE ack");
}

}  // namespace tavrel

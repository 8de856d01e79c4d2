// The called station waiting for the caller's acknowledgement: the
// acknowledgement makes the link (or, when a move to a traffic channel was
// asked for, holds it for the respond-and-wait time), a TWAS from the caller
// ends the handshake and may send the station to the traffic channel, and
// everything else is reported and left alone.
#include <sstream>

#include "bus/log.h"
#include "decodermsg.pb.h"
#include "link/linkcontroller.h"
#include "link/linkcontroller_rx.h"
#include "linkcontrollerrxmsg.pb.h"

namespace tavrel {

// Filters the reception by address, then by sender, and only then touches the handshake. A
// reception for another station returns with the frame not abandoned, so handle_reception still
// delivers its report; an unknown sender, a TWAS or a refused state change sets abandoned and
// suppresses it. An accepted acknowledgement moves the state first, then takes in any
// respond-and-wait request, because that decides whether the link is announced now and how long
// link_timer runs.
void linkcontroller::rx_ale_ack_wait(const DecoderMsg& d, LinkControllerRxMsg& report,
                                     rx_frame& frame) {
    const std::string& from = d.from_address();
    if (!is_addressed_to_own(frame.to, frame.candidates) &&
        !is_addressed_to_net(frame.to, frame.candidates))
        return;
    set_call_channel(frame.channel);
    report.set_network_name(get_call_network().name);
    if (!in_linking_with(from)) {
        TAVREL_LOG(WARNING, "ignoring response from unknown station " + from + " expecting " +
                                get_linking_with() + "...");
        frame.abandoned = true;
        return;
    }
    report.set_link_activity(true);
    if (d.version_response()) TAVREL_LOG(INFO, "Got version string in AMD");
    if (!d.message().empty()) report.set_msg_inbound(true);
    if (d.caps_response()) log_capabilities(d.caps(), "Got capabilities report:");

    if (d.from_address_type() == "TWAS") {
        TAVREL_LOG(INFO, "Caller terminated call channel linkup: " + from);
        send_left_link_msg();
        // Only the traffic-channel branch leaves the scan unresumed, since the radio has to stay
        // on the frequency set here; without a move ready, scanning resumes at once.
        if (qsy_traffic_state_ready()) {
            call_listen_timer.start(clamp_ms(call_response_timeout_ms));
            go_idle();
            const double qsy = qsy_frequency;
            std::ostringstream hz;
            hz << qsy;
            TAVREL_LOG(INFO, "Will now QSY to " + hz.str());
            catctrl_set_frequency(qsy, 0);
            if (!qsy_traffic_next_state_complete()) {
                TAVREL_LOG(DEBUG, "**************** FAILED STATE CHANGE! CURRENT=" +
                                      std::to_string(qsy_traffic_state.load()));
                qsy_traffic_next_state_idle();
            }
        } else {
            go_idle();
            catctrl_scan_resume(0);
        }
        frame.abandoned = true;
        return;
    }

    // Tried before call_ack_timer is stopped, so a refused change leaves that timer as it was.
    if (!next_state(eSTATE_ALE_LINKED)) {
        frame.abandoned = true;
        return;
    }
    call_ack_timer.stop();
    if (d.respond_and_wait())
        set_respond_and_wait(d.respond_and_wait_time(), "**************** FAILED STATE CHANGE!");

    // A request accepted just above leaves the traffic state in setup, which skips the linked
    // event and the outside report.
    if (qsy_traffic_state_idle() || qsy_traffic_state_complete()) {
        qsy_traffic_next_state_idle();
        send_ale_handshake_complete_msg();
        if (anycall_inbound || netcall_inbound) {
            report.set_group_call(group_call_kind);
            report.set_group_name(read_text(group_call_name));
            TAVREL_LOG(INFO, anycall_inbound ? "linked up in ANYCALL" : "linked up in NETCALL");
        }
        // Must run before ale_linked is set below: this test and rx_post_linked both use the old
        // value to tell a new link from a standing one.
        if (!ale_linked) report.set_inbound(true);
        lqa_ber_inbound = d.ber();
        lqa_sinad_inbound = d.sinad();
        if (d.lqa_report()) {
            TAVREL_LOG(INFO, "got LQA report: " + std::to_string(d.lqa_ber()));
            lqa_ber_outbound = d.lqa_ber();
            lqa_sinad_outbound = d.lqa_sinad();
        } else {
            // Overwrites figures left from an earlier exchange when this one brings no report.
            lqa_ber_outbound = lqa_none;
            lqa_sinad_outbound = lqa_none;
        }
        send_lqa_msg();
        LinkControllerRxMsg ev = rx_linked_event(report, get_call_channel(), get_call_network());
        rx_post_linked(d, report);
        send_call_linked_msg(ev);
    }

    ale_linked = true;
    lqa_polling = false;
    lqa_polling_link = false;
    lqa_poll_result_count = 0;
    // Takes in all stations of the handshake, not just the sender of this acknowledgement.
    for (const std::string& a : get_all_linking_with()) put_in_link_with(a);
    // In setup the link lasts the requested wait: a time field of 69 gives 2 x 5 x 1040 = 10400 ms
    // before clamping.
    link_timer.start(
        clamp_ms(qsy_traffic_state_setup() ? int64_t(respond_wait_ms) : int64_t(link_timeout_ms)));
}

}  // namespace tavrel

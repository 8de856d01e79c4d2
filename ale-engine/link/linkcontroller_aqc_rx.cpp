// AQC-ALE receptions that name a to-address: the three-way handshake on the
// called side (idle: answer; waiting for the acknowledgement: link) and on the
// calling side (the response is acknowledged, or answered with the first DTM
// block when the call carries one), a new call or a TWAS inside a link. An
// AQC reception without any to-address is an in-link transmission
// (linkcontroller_dtm.cpp).
#include "bus/log.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "link/linkcontroller_rx.h"
#include "linkcontrollerrxmsg.pb.h"

namespace tavrel {

namespace {

// Drives the AQC link handshake from received frames: aqc_reception passes a decoded frame to
// aqc_rx, which fills the report and then acts by the controller's state. The peer is remembered
// as the linking partner while the handshake runs and as the in-link partner from there on, and
// later frames are checked against those two records. Each answer needs next_state to accept the
// new state first, and a refused change ends the reception with false. A false result makes
// aqc_reception mark the frame abandoned. Link starts and ends also go to the network's reporting
// service through aqc_report_link.
bool is_twas(const DecoderMsg& d) { return d.from_address_type() == "TWAS"; }

}  // namespace

// Posts a link or unlink to the one service that the call network names in report_sys; with
// another value, or with reporting off, nothing is posted. Network and frequency are read from the
// call records at this moment, so the caller must have set the call channel before. The HFLINK
// posts carry this station's id and the network name, the SHARES posts the two addresses.
void linkcontroller::aqc_report_link(bool linked, const DecoderMsg& d,
                                     const std::string& first_to) {
    if (!reporting) return;
    const Network n = get_call_network();
    const double hz = get_call_channel().frequency;
    // The replacement affects only the name sent to HFLINK; the SHARES posts carry no network
    // name.
    const std::string net = n.name == "HFN" ? "H2F2N2" : n.name;
    if (n.report_sys == "HFLINK") {
        if (linked)
            opts.reports->hflink_post_linked(user_agent, read_text(station_id), net, hz,
                                             d.timestamp());
        else
            opts.reports->hflink_post_unlinked(user_agent, read_text(station_id), net, hz,
                                               d.timestamp());
    } else if (n.report_sys == "SHARES") {
        if (linked)
            opts.reports->shares_post_linked(user_agent, read_text(shares_url),
                                             read_text(shares_key), first_to, d.from_address(), hz,
                                             d.timestamp());
        else
            opts.reports->shares_post_unlinked(user_agent, read_text(shares_url),
                                               read_text(shares_key), first_to, d.from_address(),
                                               hz, d.timestamp());
    }
}

// Returns false when the frame is to be abandoned: a station leaving, an unexpected sender or a
// refused state change. True covers handled frames and also those that merely pass by, such as a
// call for another station. Parts of the report are filled before the outcome is known, so a false
// result can come with link activity already set.
bool linkcontroller::aqc_rx(const DecoderMsg& d, LinkControllerRxMsg& r,
                            const std::vector<std::string>& to,
                            const std::vector<Network>& candidates, const Channel& rx_channel) {
    r.set_type(LCRX_MIL_STD_188_141A_AQC);
    r.set_message_type(d.message_type());
    r.set_ber(d.ber());
    r.set_sinad(d.sinad());
    r.set_from_address_type(d.from_address_type());
    r.set_call_type(5);

    // A frame for another station leaves here with true and none of the steps below runs. One that
    // names no to-address takes its result from dtm_reception.
    if (!is_addressed_to_own(to, candidates)) {
        if (d.to_address_size() == 0) return dtm_reception(d, r);
        return true;
    }
    // Must precede the switch: the answers, the linked event and the service reports below read
    // the call channel and network from these records.
    set_call_channel(rx_channel);
    r.set_network_name(get_call_network().name);

    const std::string from = d.from_address();
    // The answer order: response or acknowledgement to the sender.
    auto answer = [&](EncoderMsg::EncoderSubtype subtype) {
        EncoderMsg order;
        order.set_type(ENC_MIL_STD_188_141A_AQC);
        order.set_subtype(subtype);
        order.add_to_address(from);
        order.set_from_address(read_text(own_address_in_use));
        order.set_from_address_type(5);
        // The sender is already waiting on this channel, so the answer needs no preamble to catch
        // a scanning receiver.
        order.set_preamble_length(0);
        return order;
    };
    // Tunes to the call channel before the order goes out. Callers first enter eSTATE_AQC_RESPONSE
    // and record the partner.
    auto send_response = [&] {
        EncoderMsg order = answer(EncoderMsg::MIL_STD_188_141A_RESPONSE);
        tune_call_channel();
        send_answer(order);
        send_user_status_msg("Sending AQC Response...");
        TAVREL_LOG(INFO, "sending AQC response");
    };

    switch (int32_t(state)) {
        case eSTATE_IDLE:
            // With no link there is nothing to end, so the frame is dropped before a timer or the
            // state is touched.
            if (is_twas(d)) {
                TAVREL_LOG(INFO, "heard TWS: " + from);
                return false;
            }
            r.set_link_activity(true);
            call_listen_timer.stop();
            if (!next_state(eSTATE_AQC_RESPONSE)) return false;
            call_resource_type = d.resource_type();
            TAVREL_LOG(DEBUG, "RESOURCE TYPE IS: " + std::to_string(d.resource_type()));
            // Recorded before the response is sent, because eSTATE_AQC_ACK_WAIT accepts the
            // acknowledgement only from this station.
            put_linking_with(from);
            send_response();
            return true;

        case eSTATE_AQC_LINKED:
            if (!in_link_with(from)) {
                TAVREL_LOG(ERROR, "already linked with " + get_in_link_with() +
                                      " ignoring message from " + from);
                return false;
            }
            r.set_link_activity(true);
            // The partner has left: the station goes idle and resumes scanning without
            // transmitting an answer. False then marks the frame abandoned although it was acted
            // on.
            if (is_twas(d)) {
                TAVREL_LOG(INFO, " other tcvr " + from + " left link, quietly unlinking");
                set_call_channel(rx_channel);
                r.set_network_name(get_call_network().name);
                go_idle();
                send_left_link_msg();
                catctrl_scan_resume(0);
                send_user_status_msg("Other transceiver unlinked.");
                aqc_report_link(false, d, to.empty() ? std::string() : to.front());
                return false;
            }
            // A new call from the partner runs the handshake again inside the link. The partner
            // moves back from in-link to linking and the link timer gives way to the response
            // timer. This branch leaves aqc_linked alone, which lets the acknowledgement tell a
            // renewed link from a new one.
            if (!next_state(eSTATE_AQC_RESPONSE)) return false;
            put_linking_with(from);
            clear_in_link_with();
            link_timer.stop();
            call_response_timer.start(clamp_ms(call_response_timeout_ms));
            send_response();
            return true;

        case eSTATE_AQC_CALL_RESPONSE_WAIT:
            if (in_linking_with(from)) {
                r.set_link_activity(true);
                // The caller counts the partner as in link as soon as the response arrives, before
                // its own third leg is sent.
                put_in_link_with(from);
                call_response_timer.stop();
                call_ack_timer.start(clamp_ms(call_ack_timeout_ms));
                EncoderMsg order;
                if (dtm_call_pending) {
                    // Held until the order is filled, since the retry counters and the block in
                    // flight must belong to the same transfer; the in-link DTM request takes the
                    // same mutex for them.
                    std::lock_guard<std::mutex> lk(dtm_tx_mutex);
                    if (!next_state(eSTATE_AQC_DTM)) return false;
                    call_retries_left = int32_t(call_retry_count);
                    arq_retries_left = int32_t(arq_retry_count);
                    // A message one order carries goes whole: no blocks of an
                    // earlier transfer may follow it or shape its repeats. A
                    // longer one goes in blocks, as inside a link.
                    const std::string text = read_text(call_message);
                    // A text of exactly dtm_max_order_chars still goes whole, one character more
                    // is cut into blocks. Only the cut case puts a block number in the order.
                    if (text.size() > dtm_max_order_chars) {
                        order.set_block_number(dtm_take_blocks_locked(text));
                    } else {
                        dtm_blocks.clear();
                        dtm_block_total = 0;
                        dtm_block_in_flight = dtm_block_desc_t{text, 0, false};
                    }
                    order.set_type(ENC_MIL_STD_188_141A_AQC);
                    order.set_subtype(EncoderMsg::MIL_STD_188_141A_DTM);
                    order.set_message(dtm_block_in_flight.text);
                    // Addresses and preamble come from what the call request stored, not from the
                    // received frame, so the message goes out under the same addresses as the
                    // call.
                    order.add_to_address(read_text(call_to_address));
                    order.set_from_address(read_text(call_from_address));
                    order.set_from_address_type(5);
                    order.set_preamble_length(call_preamble_length);
                    TAVREL_LOG(INFO, "sending AQC DTM on third leg");
                } else {
                    if (!next_state(eSTATE_AQC_ACK)) return false;
                    order = answer(EncoderMsg::MIL_STD_188_141A_ACK);
                    TAVREL_LOG(INFO, "sending AQC ack");
                }
                send_answer(order);
                send_user_status_msg("Sending AQC Response...");
                return true;
            }
            TAVREL_LOG(INFO, "got call from station " + from + " while waiting for " +
                                 get_linking_with() + "...");
            // Another station's leaving does not disturb the call in progress: state, partner and
            // response timer stay as they are.
            if (is_twas(d)) {
                TAVREL_LOG(INFO, "heard TWS: " + from);
                return false;
            }
            {
                // The station gives up its own call and answers this one.
                send_link_failed_msg("Channel busy, try again later.");
                Channel tx;
                {
                    // The channel is copied inside the lock and the message sent outside it.
                    std::lock_guard<std::mutex> lk(call_channel_mutex);
                    tx = current_channel;
                }
                send_lbt_abort_msg(tx.name, tx.frequency);
                // The own call is ended first, so that the response state is entered from idle as
                // for an ordinary incoming call. The old response timer is stopped here and
                // started afresh below for the new partner.
                go_idle();
                call_response_timer.stop();
                r.set_link_activity(true);
                if (!next_state(eSTATE_AQC_RESPONSE)) return false;
                call_listen_timer.stop();
                put_linking_with(from);
                if (!d.message().empty()) r.set_msg_inbound(true);
                call_response_timer.start(clamp_ms(call_response_timeout_ms));
                send_response();
                return true;
            }
            return false;

        case eSTATE_AQC_ACK_WAIT: {
            if (!in_linking_with(from)) {
                TAVREL_LOG(WARNING, "ignoring response from unknown station " + from +
                                        " expecting " + get_linking_with() + "...");
                return false;
            }
            if (!next_state(eSTATE_AQC_LINKED)) return false;
            // Read before aqc_linked is set below. On a first handshake it is false, so the link
            // is marked inbound and reported to the service; after a repeated call inside a link
            // it is still true and both are skipped, while the linked event is sent in either
            // case.
            const bool new_link = !aqc_linked;
            if (new_link) r.set_inbound(true);
            call_ack_timer.stop();
            const Channel c = get_call_channel();
            LinkControllerRxMsg linked;
            linked.set_type(LCEVT_CALL_LINKED);
            linked.set_from_address(from);
            linked.set_to_address("?@?");
            linked.set_call_type(5);
            linked.set_message_type(120);
            linked.set_ber(d.ber());
            linked.set_sinad(d.sinad());
            linked.set_frequency(frequency);
            linked.set_channel_name(c.name);
            linked.set_network_name(get_call_network().name);
            linked.set_message(d.message());
            linked.set_aqc(true);
            if (new_link) aqc_report_link(true, d, to.empty() ? std::string() : to.front());
            send_call_linked_msg(linked);
            aqc_linked = true;
            put_in_link_with(from);
            link_timer.start(clamp_ms(link_timeout_ms));
            return true;
        }

        default: {
            // In the hang-up it is the tail of the call being ended: expected.
            const int32_t s = state;
            if (s == eSTATE_ALE_HANGUP)
                TAVREL_LOG(DEBUG, "got AQC message in state " + std::to_string(s));
            else
                TAVREL_LOG(WARNING, "got AQC message in state " + std::to_string(s));
            return true;
        }
    }
}

// Hands the frame's addresses, candidate networks and channel to aqc_rx and turns a false result
// into the abandoned mark; a true result leaves that mark unchanged.
void linkcontroller::aqc_reception(const DecoderMsg& d, LinkControllerRxMsg& report,
                                   rx_frame& frame) {
    if (!aqc_rx(d, report, frame.to, frame.candidates, frame.channel)) frame.abandoned = true;
}

}  // namespace tavrel

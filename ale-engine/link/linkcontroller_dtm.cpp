// Data text messages inside an AQC link: in-link transmissions (no
// to-address) that complete the link at the called side, DTM blocks answered
// with ACK or NAK and put back together, routed messages stored for relay,
// the ACK and NAK answers to the blocks this station sends, the re-send of an
// unanswered block, and the other station leaving the link.
//
// Sending blocks: the transmit-request thread sends the first, the decoder
// thread the next one or a repeat when the peer answers, the timer thread a
// repeat when the peer stays silent. Each holds dtm_tx_mutex while it tests
// the ARQ wait and leaves it, so one wait is acted on once.
#include "bus/log.h"
#include "bus/mailboxes.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "link/dtm_text.h"
#include "link/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

// This and the next two functions each lock for one step only. An empty text has a meaning of its
// own in dtm_reception: no message is being put together, and the next block starts one.
void linkcontroller::dtm_aggregate_message_append(const std::string& text) {
    std::lock_guard<std::mutex> lk(dtm_aggregate_mutex);
    dtm_aggregate_message += text;
}

size_t linkcontroller::dtm_aggregate_message_size() {
    std::lock_guard<std::mutex> lk(dtm_aggregate_mutex);
    return dtm_aggregate_message.size();
}

std::string linkcontroller::dtm_aggregate_message_get() {
    std::lock_guard<std::mutex> lk(dtm_aggregate_mutex);
    return dtm_aggregate_message;
}

namespace {

void log_flags(const DecoderMsg& d) {
    if (d.aqc_ack()) TAVREL_LOG(INFO, "SC: got AQC INLINK ACK");
    if (d.aqc_nak()) TAVREL_LOG(INFO, "SC: got AQC INLINK NAK");
    if (d.aqc_im_inlink()) TAVREL_LOG(INFO, "SC: got AQC INLINK im_inlink");
    if (d.aqc_link_terminate()) TAVREL_LOG(INFO, "SC: got AQC INLINK directed TERMINATE");
    if (d.aqc_should_ack()) TAVREL_LOG(INFO, "SC: got AQC INLINK should ack");
    if (d.aqc_should_nak()) TAVREL_LOG(INFO, "SC: got AQC INLINK should nak");
}

// A text for the log: routed messages are another station's mail and only
// their length is written.
std::string loggable(const std::string& text, bool routed) {
    return routed ? "(" + std::to_string(text.size()) + " characters of routed mail)" : text;
}

}  // namespace

// The link flag and timer are cleared before the station goes idle, so no link time-out is left
// running for a link that is gone. Scanning is resumed in either case; the argument only places
// that request before or after the operator's message and the link report.
void linkcontroller::aqc_leave_link(const DecoderMsg& d, bool resume_scan_first) {
    TAVREL_LOG(INFO, "other transceiver left link, quietly hanging up.");
    aqc_linked = false;
    link_timer.stop();
    go_idle();
    send_left_link_msg();
    if (resume_scan_first) catctrl_scan_resume(0);
    send_user_status_msg("Other transceiver unlinked.");
    aqc_report_link(false, d, std::string());
    if (!resume_scan_first) catctrl_scan_resume(0);
}

// Returns true at once, with r untouched, in a state that has nothing to do with DTM. False means
// the sender is not the expected partner, a state change was refused or the partner left the link;
// a block refused with NAK still returns true.
bool linkcontroller::dtm_reception(const DecoderMsg& d, LinkControllerRxMsg& r) {
    // Read once, so the whole reception is judged by one state even if another thread changes it
    // meanwhile. The ARQ path reads it again under its lock before it acts.
    const int32_t st = state;
    if (st != eSTATE_AQC_ACK_WAIT && st != eSTATE_AQC_DTM_ARQ_WAIT && st != eSTATE_AQC_LINKED) {
        return true;
    }
    const std::string from = d.from_address();
    // Until its acknowledgement arrives the caller is only a station being linked with; it joins
    // the linked stations further down, once the link is complete.
    const bool known = st == eSTATE_AQC_ACK_WAIT ? in_linking_with(from) : in_link_with(from);
    if (!known) {
        TAVREL_LOG(WARNING, "ignoring response from unknown station " + from + " expecting " +
                                get_linking_with() + "...");
        return false;
    }
    if (st != eSTATE_AQC_ACK_WAIT) r.set_link_activity(true);
    log_flags(d);
    if (d.aqc_should_nak()) r.set_arq(-1);

    if (st == eSTATE_AQC_DTM_ARQ_WAIT) {
        return dtm_arq_answer(d, r);
    }

    // The answer to a received block: ACK when it came intact, else NAK.
    auto answer_block = [&](bool with_status) {
        // Whatever lacks aqc_should_ack is answered with NAK, so both callers first make sure that
        // one of the two flags is set. If both are, ACK wins.
        EncoderMsg order;
        order.set_type(ENC_MIL_STD_188_141A_AQC);
        order.set_subtype(d.aqc_should_ack() ? EncoderMsg::MIL_STD_188_141A_INLINK_ACK
                                             : EncoderMsg::MIL_STD_188_141A_INLINK_NAK);
        order.add_to_address(from);
        order.set_from_address(read_text(own_address_in_use));
        order.set_from_address_type(5);
        order.set_preamble_length(0);
        TAVREL_LOG(INFO, d.aqc_should_ack() ? "sending AQC DTM ACK" : "sending AQC DTM NAK");
        send_answer(order);
        if (with_status) send_user_status_msg("Sending INLINK Message...");
    };

    if (st == eSTATE_AQC_ACK_WAIT) {
        // The caller's acknowledgement completes the link.
        if (call_resource_type == 11) {
            TAVREL_LOG(INFO, "linking for HF Email, not alerting station operator");
        } else {
            r.set_link_activity(true);
            // Only a link that was not up before counts as inbound. This test and the one before
            // aqc_report_link rely on aqc_linked being set after them; set earlier, a new link
            // would be neither marked nor reported.
            if (!aqc_linked) r.set_inbound(true);
        }
        // Stopped before the state changes, so the wait for the acknowledgement cannot run out on
        // a handshake that has just been completed.
        call_ack_timer.stop();
        if (!next_state(eSTATE_AQC_LINKED)) return false;
        const Channel c = get_call_channel();
        LinkControllerRxMsg linked;
        linked.set_type(LCEVT_CALL_LINKED);
        linked.set_from_address(from);
        linked.set_to_address("?@?");
        linked.set_call_type(5);
        linked.set_message_type(120);
        linked.set_ber(d.ber());
        linked.set_sinad(d.sinad());
        linked.set_frequency(c.frequency);
        linked.set_channel_name(c.name);
        linked.set_network_name(get_call_network().name);
        linked.set_message(d.message());
        linked.set_aqc(true);
        if (!aqc_linked) aqc_report_link(true, d, std::string());
        send_call_linked_msg(linked);
        aqc_linked = true;
        put_in_link_with(from);
        link_timer.start(clamp_ms(link_timeout_ms));
        if (d.from_address_type() == "INLINK") {
            // The acknowledgement may itself carry a block that wants an answer. The link is
            // entered first and the answering state after it, so the ACK or NAK goes out as
            // traffic of a link already set up.
            if (d.aqc_should_ack() || d.aqc_should_nak()) {
                if (!next_state(eSTATE_AQC_ACK)) return false;
                answer_block(true);
            }
            if (!d.message().empty()) {
                TAVREL_LOG(INFO, "===> DTM message: " + d.message());
                r.set_message(d.message());
            }
        }
        return true;
    }

    // State 18: a transmission inside the link.
    if (!d.aqc_should_ack() && !d.aqc_should_nak()) {
        // Nothing to answer here: the transmission only tells whether the partner stays. It stays
        // if it says it is in the link and does not terminate; with the terminate flag, or without
        // either flag, the link ends.
        if (d.aqc_im_inlink() && !d.aqc_link_terminate()) {
            return true;
        }
        aqc_leave_link(d, false);
        return false;
    }
    // The answer is ordered before the block is looked at, so a repetition is acknowledged too:
    // the sender repeats when our ACK was lost, and would go on repeating without one. If the
    // state change is refused, nothing is answered or stored.
    if (!next_state(eSTATE_AQC_ACK)) return false;
    answer_block(false);
    if (!d.aqc_should_ack()) {
        // Refused: the sender repeats it.
        return true;
    }

    const std::string block = d.message();
    const int64_t block_size = dtm_block_size;
    if (d.dtm_null()) {
        // The closing block: the message is complete.
        const std::string full = dtm::strip_sub(dtm_aggregate_message_get());
        // Routed mail is for another station: it goes to the mail store and r gets no text, so it
        // is not passed on as a message to this one. A text that parse_routed rejects is not
        // stored.
        const bool routed = dtm::is_routed(full);
        TAVREL_LOG(INFO, "===> full DTM message: " + loggable(full, routed));
        dtm_block_timer.stop();
        if (routed) {
            TAVREL_LOG(DEBUG, "found routing header!");
            std::string user, body;
            const bool storable = dtm::parse_routed(full, user, body);
            TAVREL_LOG(DEBUG, "done with address copy got " + user);
            if (storable) {
                TAVREL_LOG(DEBUG,
                           "writing to database user=" + user + " content=" + loggable(body, true));
                if (maildb_open) database_send(&mail_store, user.c_str(), body.c_str());
            }
        } else {
            r.set_message(full);
        }
        // Emptying the text is what lets the next block start a new message. The last kd2 value
        // can stay, since it is not compared while the text is empty.
        dtm_aggregate_message_clear();
        dtm_block_total = 0;
    } else if (dtm_aggregate_message_size() == 0 && int64_t(block.size()) < block_size) {
        // A message of one block.
        if (!block.empty()) {
            dtm_block_timer.stop();
            TAVREL_LOG(INFO, "===> DTM MESSAGE: " + block);
            r.set_message(block);
        }
    } else {
        const std::string so_far = dtm_aggregate_message_get();
        const int64_t kd2 = d.dtm_kd2() ? 1 : 0;
        // The sender flips kd2 from block to block, so the value last stored marks a repeat.
        // Blocks with kd2 0, 1, 1, 0 leave the count at 1, 2, 2, 3: the third is acknowledged but
        // not appended. The first block of a message is taken whatever its kd2.
        if (!so_far.empty() && kd2 == dtm_last_kd2) {
            TAVREL_LOG(INFO, "not aggregating: this is a repetition");
        } else {
            if (so_far.empty())
                TAVREL_LOG(INFO, "===> DTM aggregation starting...");
            else
                TAVREL_LOG(INFO, "===> aggregating: " + loggable(block, dtm::is_routed(so_far)));
            dtm_aggregate_message_append(block);
            ++dtm_block_total;
            dtm_last_kd2 = kd2;
        }
        // Restarted by each block, a repetition included, so it measures the silence since the
        // last one and not the length of the message. The time leaves room for the sender's tries:
        // 3 retries of 5000 ms give 3 * 5000 + 2000 = 17000 ms.
        dtm_block_timer.start(clamp_ms(dtm_block_timeout_ms));
        send_dtm_transfer_status_msg("Received block " + std::to_string(dtm_block_total.load()),
                                     true);
    }
    return true;
}

// Call with dtm_tx_mutex held and a message that cuts into at least one block, as the first is
// taken without a test. It sends nothing: of three blocks, one becomes the block in flight, two
// stay queued, and 3 is returned.
int32_t linkcontroller::dtm_take_blocks_locked(const std::string& message) {
    dtm_blocks = dtm::cut_blocks(message, size_t(dtm_block_size.load()));
    const int32_t count = int32_t(dtm_blocks.size());
    dtm_block_total = count;
    if (count > 1)
        send_dtm_transfer_status_msg("Sending Block 1 of " + std::to_string(count) + "...", false);
    dtm_block_in_flight = dtm_blocks.front();
    dtm_blocks.pop_front();
    write_text(call_message, dtm_block_in_flight.text);
    return count;
}

// Sends the block in flight, first time or repeat: the text comes from call_message and the
// closing mark from dtm_block_in_flight, so the two must be set together. The caller holds
// dtm_tx_mutex and has already moved the state to eSTATE_AQC_DTM.
void linkcontroller::dtm_send_block_locked(int32_t block_number) {
    EncoderMsg order;
    order.set_type(ENC_MIL_STD_188_141A_AQC);
    order.set_subtype(EncoderMsg::MIL_STD_188_141A_DTM);
    order.set_block_number(block_number);
    order.set_message(read_text(call_message));
    order.set_dtm_null(dtm_block_in_flight.null_block);
    order.add_to_address(read_text(call_to_address));
    order.set_from_address(read_text(call_from_address));
    order.set_from_address_type(5);
    order.set_preamble_length(call_preamble_length);
    // Mostly the answer to the other station's acknowledgement of the block before.
    send_answer(order);
}

// Called when a relay got through and also when it failed for good, so the stored message is
// removed either way. For an ordinary message nothing is pending and the call does nothing. The
// text passed in must end in a space, as the id is joined to it.
void linkcontroller::relay_remove(const std::string& why) {
    if (!relay_pending) return;
    if (maildb_open) {
        const int32_t id = relay_message_id;
        TAVREL_LOG(INFO, why + std::to_string(id) + " from database");
        database_delete(&mail_store, id);
    }
    relay_pending = false;
}

bool linkcontroller::dtm_arq_answer(const DecoderMsg& d, LinkControllerRxMsg& r) {
    std::unique_lock<std::mutex> lk(dtm_tx_mutex);
    if (state != eSTATE_AQC_DTM_ARQ_WAIT) {
        // The timer thread re-sent the block first: this answer is late.
        return true;
    }
    const int64_t count = dtm_block_total;
    // Position counted from 1 for the operator, from the blocks still queued: of 3 blocks, with 2
    // queued, block 1 is in flight. When the next block is sent it must be evaluated after the
    // pop, or it would name the block before.
    auto position = [&] { return std::to_string(count - int64_t(dtm_blocks.size())); };

    // Tested before the ACK, so a reception with both flags counts as a refusal and the block is
    // sent again.
    if (d.aqc_nak()) {
        // With a retry count of 3, three NAKs of one block each bring a repeat and the fourth
        // gives the message up. The link itself stays and its timer starts afresh.
        if (arq_retries_left <= 0) {
            if (count > 1) {
                send_dtm_transfer_status_msg("Failed sending block " + position() + " of " +
                                                 std::to_string(count) + ", aborted.",
                                             false);
                dtm_block_total = 0;
            }
            TAVREL_LOG(WARNING, "aqc_arq_retries exceeded, going back idle");
            send_dtm_message_abort_msg();
            link_timer.start(clamp_ms(link_timeout_ms));
            next_state(eSTATE_AQC_LINKED);
            relay_remove("Removing failed (arq retry exceeded) relay message ");
            return true;
        }
        if (!next_state(eSTATE_AQC_DTM)) return false;
        if (count > 1)
            send_dtm_transfer_status_msg(
                "Re-Sending block " + position() + " of " + std::to_string(count) + "...", false);
        // A NAK shows that the partner is there, so the tries kept for silence are restored in
        // full and only the NAK budget shrinks. A time-out does the reverse.
        call_retries_left = int32_t(call_retry_count);
        --arq_retries_left;
        // The block in flight has left the queue, so adding 1 gives back the number it was first
        // sent with. Numbers run down: three blocks go out as 3, 2, 1, and a repeat of the second,
        // with one still queued, is 1 + 1 = 2.
        dtm_send_block_locked(int32_t(dtm_blocks.size()) + 1);
        TAVREL_LOG(INFO, "re-sending AQC DTM");
        r.set_type(LCEVT_MSG_RESEND);
        return true;
    }

    if (d.aqc_ack()) {
        // An empty queue means that the block just acknowledged was the last one.
        if (dtm_blocks.empty()) {
            // The whole message is through.
            link_timer.start(clamp_ms(link_timeout_ms));
            send_ack_msg();
            next_state(eSTATE_AQC_LINKED);
            if (count > 1) {
                send_dtm_transfer_status_msg("All " + std::to_string(count) + " blocks sent.",
                                             false);
                dtm_block_total = 0;
            }
            send_dtm_message_sent_msg();
            // The link was made for the relay, so it is ended with it. The hang-up is queued as a
            // transmit request and not carried out here under dtm_tx_mutex; an operator's abort
            // empties that mailbox.
            if (relay_pending) {
                relay_remove("Removing relayed message ");
                LinkControllerTxMsg hup;
                hup.set_type(LCTX_MIL_STD_188_141A_ALE);
                hup.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_HUP);
                hup.set_to_address(read_text(call_to_address));
                std::string bytes;
                hup.SerializeToString(&bytes);
                mailbox::selcallcontroller_txmsg().deliver(bytes);
                send_log_msg("[MIL-STD-188-141B ALE]: Message relay complete, terminating link.");
            }
            return true;
        }
        if (!next_state(eSTATE_AQC_DTM)) return false;
        call_retries_left = int32_t(call_retry_count);
        arq_retries_left = int32_t(arq_retry_count);
        dtm_block_in_flight = dtm_blocks.front();
        // Taken before the pop, so it still counts this block: with two left the number is 2, the
        // same that a repeat later works out as size plus 1.
        const int32_t number = int32_t(dtm_blocks.size());
        write_text(call_message, dtm_block_in_flight.text);
        dtm_blocks.pop_front();
        if (count > 1)
            send_dtm_transfer_status_msg(
                "Sending block " + position() + " of " + std::to_string(count) + "...", false);
        dtm_send_block_locked(number);
        TAVREL_LOG(INFO, "sending AQC DTM next block");
        return true;
    }

    // Neither ACK nor NAK. The lock is released first because leaving the link asks the radio to
    // scan, and the timer thread should not wait behind that. A partner that is still in the link
    // changes nothing: the wait for its answer goes on.
    lk.unlock();
    if (d.aqc_im_inlink() && !d.aqc_link_terminate()) {
        return true;
    }
    aqc_leave_link(d, true);
    return false;
}

// The timer thread's side of the ARQ wait. Returns true only if the block went out again; false
// covers an answer that came first, a refused state change and a message given up.
bool linkcontroller::aqc_dtm_block_timeout() {
    std::lock_guard<std::mutex> lk(dtm_tx_mutex);
    if (state != eSTATE_AQC_DTM_ARQ_WAIT) return false;  // answered meanwhile
    arq_response_timer.stop();
    // The link stays up while the block is tried again.
    link_timer.start(clamp_ms(link_timeout_ms));
    // With 2 tries left, two silences in a row each repeat the block and the third gives up. Each
    // repeat gets a full NAK budget again.
    if (call_retries_left > 0) {
        if (!next_state(eSTATE_AQC_DTM)) return false;
        --call_retries_left;
        arq_retries_left = int32_t(arq_retry_count);
        dtm_send_block_locked(int32_t(dtm_blocks.size()) + 1);
        return true;
    }
    send_log_msg("[MIL-STD-188-141B AQC]: DTM message not acknowledged.");
    send_call_abort_msg();
    send_dtm_message_abort_msg();
    // Giving up ends the message, not the link: the station returns to the linked state with the
    // link timer restarted above.
    next_state(eSTATE_AQC_LINKED);
    // Nothing more of this message will be sent; the count is shared with
    // the blocks this station receives.
    dtm_block_total = 0;
    relay_remove("Removing failed (DTM message never ACKED) relay message ");
    return false;
}

}  // namespace tavrel

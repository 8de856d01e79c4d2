// Everything the link controller tells the operator: status events on the
// selcallcontroller_rxmsg stream, and the station's own activity lines (with
// the current frequency) on the log.
#include <chrono>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"

namespace tavrel {

namespace {

// Wall-clock seconds since the Unix epoch, with the fraction cut off: 1999 ms gives 1. The system
// clock can be set back or forward, so the value suits event timestamps, not measuring intervals.
int64_t now_s() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Starts an event with its type alone. Fields a sender does not set afterwards stay unset and read
// as their protobuf defaults.
LinkControllerRxMsg event(MessageType type) {
    LinkControllerRxMsg m;
    m.set_type(type);
    return m;
}

}  // namespace

// Every event in these senders leaves through here, after its fields are complete: the message is
// serialized at this point, so a later change to it does not reach the stream.
void linkcontroller::deliver_rxmsg(const LinkControllerRxMsg& msg) {
    std::string bytes;
    msg.SerializeToString(&bytes);
    mailbox::selcallcontroller_rxmsg().deliver(bytes);
}

// Builds one line such as "[12:34:56][FRQ 7100000]text". The time is UTC, whatever zone the
// station is in.
void linkcontroller::send_log_msg(const std::string& text) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // gmtime_r fills the local tm, so threads logging at the same time do not share the static
    // buffer that gmtime uses.
    gmtime_r(&t, &tm);
    char clock_text[16];
    // %T gives eight characters, as in 12:34:56, and with the terminating null that takes nine of
    // the sixteen bytes.
    std::strftime(clock_text, sizeof clock_text, "%T", &tm);
    std::ostringstream line;
    line << "[" << clock_text << "]";
    // No radio has told a frequency yet: no field rather than a false 0.
    const double f = frequency.load();
    // Fixed notation with no decimals prints 7100000 in full; the stream's default form would give
    // 7.1e+06. The value was loaded once above, so the one tested is the one printed.
    if (f > 0) line << "[FRQ " << std::fixed << std::setprecision(0) << f << "]";
    line << strip_control(text);
    mailbox::log().deliver(line.str());
}

// Defines a sender for an event that carries nothing but its type. The function still has to be
// declared in the class, and its result is 0 in every case.
#define TAVREL_PLAIN_EVENT(fn, type) \
    int linkcontroller::fn() {       \
        deliver_rxmsg(event(type));  \
        return 0;                    \
    }

TAVREL_PLAIN_EVENT(send_call_detect_msg, LCEVT_CALL_DETECT_EVENT)
TAVREL_PLAIN_EVENT(send_ack_msg, LCEVT_MSG_ACK)
TAVREL_PLAIN_EVENT(send_cw_sent_msg, LCEVT_CW_SENT)
TAVREL_PLAIN_EVENT(send_call_abort_msg, LCEVT_CALL_ABORTED)
TAVREL_PLAIN_EVENT(send_chan_detect_msg, LCEVT_CHAN_DETECT_EVENT)
TAVREL_PLAIN_EVENT(send_sound_event_msg, LCEVT_SOUND_EVENT)
TAVREL_PLAIN_EVENT(send_sound_complete_event_msg, LCEVT_SOUND_COMPLETE_EVENT)
TAVREL_PLAIN_EVENT(send_dtm_message_sent_msg, LCEVT_DTM_MESSAGE_SENT)
TAVREL_PLAIN_EVENT(send_dtm_message_abort_msg, LCEVT_DTM_MESSAGE_ABORT)
TAVREL_PLAIN_EVENT(send_ale_handshake_complete_msg, LCEVT_ALE_HANDSHAKE_COMPLETE)

#undef TAVREL_PLAIN_EVENT

int linkcontroller::send_link_failed_msg(const std::string& text) {
    LinkControllerRxMsg m = event(LCEVT_LINK_FAILED);
    m.set_message(text);
    deliver_rxmsg(m);
    return 0;
}

// Reports the frequency held when the call is made, so it has to come before any retune that
// follows the end of the link; otherwise the event would name the new frequency.
int linkcontroller::send_left_link_msg() {
    LinkControllerRxMsg m = event(LCEVT_CALL_HUNGUP);
    m.set_frequency(frequency);
    deliver_rxmsg(m);
    return 0;
}

// Channel and frequency come from the caller and not from the current tuning, because a listening
// pass may already have moved on from the channel it reports.
int linkcontroller::send_lbt_abort_msg(const std::string& channel_name, double hz) {
    LinkControllerRxMsg m = event(LCEVT_LBT_ABORT);
    m.set_channel_name(channel_name);
    m.set_frequency(hz);
    deliver_rxmsg(m);
    return 0;
}

int linkcontroller::send_lbt_detect_msg(const std::string& channel_name, double hz) {
    LinkControllerRxMsg m = event(LCEVT_LBT_DETECT);
    m.set_channel_name(channel_name);
    m.set_frequency(hz);
    deliver_rxmsg(m);
    return 0;
}

// Differs from the status and link-failed senders only in the event type; the text goes into the
// same message field.
int linkcontroller::send_user_event_msg(const std::string& text) {
    LinkControllerRxMsg m = event(LCEVT_USER_EVENT_MESSAGE);
    m.set_message(text);
    deliver_rxmsg(m);
    return 0;
}

int linkcontroller::send_lqa_msg() {
    LinkControllerRxMsg m = event(LCEVT_LQA);
    m.set_lqa_ber_inbound(lqa_ber_inbound);
    m.set_lqa_ber_outbound(lqa_ber_outbound);
    m.set_lqa_sinad_inbound(lqa_sinad_inbound);
    m.set_lqa_sinad_outbound(lqa_sinad_outbound);
    deliver_rxmsg(m);
    return 0;
}

int linkcontroller::send_user_status_msg(const std::string& text) {
    LinkControllerRxMsg m = event(LCEVT_USER_STATUS_MESSAGE);
    m.set_message(text);
    deliver_rxmsg(m);
    return 0;
}

int linkcontroller::send_dtm_transfer_status_msg(const std::string& text, bool inbound) {
    LinkControllerRxMsg m = event(LCEVT_DTM_TRANSFER_STATUS);
    m.set_message(text);
    m.set_inbound(inbound);
    deliver_rxmsg(m);
    return 0;
}

// Describes an outgoing order to the operator. The channel, frequency and network come as
// arguments because they are not taken from the order itself.
int linkcontroller::send_call_status_msg(const EncoderMsg& order, double hz,
                                         const std::string& channel_name,
                                         const std::string& network_name) {
    LinkControllerRxMsg m = event(LCEVT_CALL_STATUS);
    // Only the first address is reported: an order to three stations shows the first one. A
    // sounding order has no to-address, and the field then stays unset.
    if (order.to_address_size() > 0) m.set_to_address(order.to_address(0));
    m.set_from_address(order.from_address());
    m.set_message(order.message());
    const bool test = order.subtype() == EncoderMsg::CCIR_493_4_TEST;
    // The order type picks the call type. The four CCIR 493-4 variants give 1 to 4 and set a
    // message type only for a test call. AQC gives 5 and everything else 6, both with message type
    // 120. So a sounding on a network of type 5 is reported as 5, and one on another network as 6.
    switch (order.type()) {
        case ENC_CCIR_493_4_CODAN:
            m.set_call_type(1);
            if (test) m.set_message_type(123);
            break;
        case ENC_CCIR_493_4_ICOM:
            m.set_call_type(2);
            if (test) m.set_message_type(123);
            break;
        case ENC_CCIR_493_4_VERTEX:
            m.set_call_type(3);
            if (test) m.set_message_type(123);
            break;
        case ENC_CCIR_493_4_OPEN:
            m.set_call_type(4);
            if (test) m.set_message_type(123);
            break;
        case ENC_MIL_STD_188_141A_AQC:
            m.set_call_type(5);
            m.set_message_type(120);
            break;
        default:
            m.set_call_type(6);
            m.set_message_type(120);
            break;
    }
    // The category, BER and SINAD here are constants, not measurements of a received signal.
    m.set_catagory(100);
    m.set_ber(0);
    m.set_sinad(30);
    m.set_frequency(hz);
    m.set_channel_name(channel_name);
    m.set_network_name(network_name);
    m.set_timestamp(now_s());
    deliver_rxmsg(m);
    return 0;
}

// Completes an event the caller has already filled. The radio requests come first and each waits
// for its reply, so the event goes out only after them.
int linkcontroller::send_call_linked_msg(LinkControllerRxMsg& ev) {
    // The radio's answers do not hold the event back: a refusal is logged by
    // the request itself.
    if (data_mode_behavior == 2) catctrl_set_mode_voice();
    // When the radio accepts this request, the scanning flag is cleared as well.
    catctrl_change_squelch("O");
    // Stamped after the radio requests, so the time is that of the report and not of the moment
    // before the waits. It is written into the caller's own object.
    ev.set_timestamp(now_s());
    deliver_rxmsg(ev);
    return 0;
}

// Unlike the other linked event, this one is built here and asks for no voice mode, whatever
// data_mode_behavior says.
int linkcontroller::send_aqc_call_linked_msg() {
    catctrl_change_squelch("O");
    LinkControllerRxMsg m = event(LCEVT_CALL_LINKED);
    m.set_frequency(frequency);
    m.set_aqc(true);
    deliver_rxmsg(m);
    return 0;
}

int linkcontroller::send_dtm_message_recvd_msg(const std::string& text) {
    LinkControllerRxMsg m = event(LCEVT_DTM_MESSAGE_RECVD);
    m.set_message(text);
    deliver_rxmsg(m);
    return 0;
}

// Puts the same text on the log and in three separate events, so a listener that follows only one
// of those event types still learns of the failure.
void linkcontroller::report_tx_failed(const std::string& status) {
    send_log_msg(status);
    send_user_status_msg(status);
    send_link_failed_msg(status);
    send_user_event_msg(status);
}

}  // namespace tavrel

// What the transmit-request handler, the audio-sink handling and the timer
// pass will do is theirs to add; until then the thread bodies hand their
// messages here. Nothing is acted on: audio-sink events are consumed and
// dropped, transmit requests stay queued, and a timer pass tests nothing.
// AQC-ALE receptions are reported by the frame and not yet acted on.
//
// The order delivery and the AnyCall/NetCall slot timing below are the
// transmit side's; the receive path answers calls with them until that side
// brings its own.
#include <cmath>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "controlmsg.pb.h"
#include "encodermsg.pb.h"
#include "link/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"

namespace tavrel {

void linkcontroller::encoder_poll() {}

void linkcontroller::sink_event_handler(const AudioControlMsg& msg) { (void)msg; }

void linkcontroller::timer_pass() {}

int linkcontroller::ale_sound_lbt() { return -1; }

void linkcontroller::aqc_reception(const DecoderMsg& d, LinkControllerRxMsg& report,
                                   rx_frame& frame) {
    (void)d, (void)report, (void)frame;
}

void linkcontroller::encodermsg_set_tune_preamble(EncoderMsg& m, bool tune) {
    const int32_t tx_tune = tx_tune_preamble;
    if (tune || (tx_tune != 0 && m.tune_preamble() == 0 && !tune_preamble_sent)) {
        m.set_tune_preamble(tx_tune != 0 ? tx_tune : 5000);
        m.set_vox_preamble(0);
        if (tx_tune != 0) m.set_silence_preamble(tx_tune_gap);
        tune_preamble_sent = true;
    } else {
        m.set_vox_preamble(vox_preamble);
    }
    if (m.silence_preamble() == 0) m.set_silence_preamble(silence_preamble);
}

void linkcontroller::deliver_encodermsg(EncoderMsg& order) {
    encodermsg_set_tune_preamble(order, order.subtype() == EncoderMsg::TUNE);
    std::string bytes;
    order.SerializeToString(&bytes);
    mailbox::encodermsg().deliver(bytes);
}

namespace {

constexpr double word_ms = 130.66666666666666;  // one ALE word: 392/3 ms

int32_t rnd(double ms) { return static_cast<int32_t>(std::lround(ms)); }

}  // namespace

int32_t linkcontroller::roundUp(int32_t a, int32_t b) {
    if (b == 0) return a;
    const int32_t r = a % b;
    return r == 0 ? a : a + b - r;
}

void linkcontroller::anycall_wait_for_timeslot_time(int32_t slot, bool lqa, int32_t& slot_wait,
                                                    int32_t& slot0) {
    const int32_t w = lqa ? 23 : 20;
    if (lqa) TAVREL_LOG(INFO, "ANYCALL response slots will accomodate LQA");
    slot0 = rnd(w * word_ms);
    TAVREL_LOG(INFO, "ANYCALL T_slot_0_ms = " + std::to_string(slot0));
    slot_wait = rnd(static_cast<int32_t>(slot * w) * word_ms);
}

void linkcontroller::anycall_wait_for_ack_time(bool lqa, int32_t& out) {
    const int32_t w = lqa ? 23 : 20;
    out = rnd(17 * w * word_ms) + 784;
}

void linkcontroller::netcall_wait_for_timeslot_time(const std::string& net_address,
                                                    const std::string& caller, int32_t& slot,
                                                    int32_t& slot_wait, int32_t& slot0) {
    const std::string me = read_text(own_address_in_use);
    int32_t number = 0, sum = 0;
    bool found = false;
    for (const AleNet& n : copy_ale_nets()) {
        if (n.address != net_address) continue;
        int32_t counter = 0;
        for (const std::string& m : n.members) {
            ++counter;
            if (m.empty() || m == empty_member) continue;
            if (m == me) {
                number = counter;
                found = true;
                break;
            }
            sum += roundUp(static_cast<int32_t>(m.size()), 3);
        }
        break;
    }
    if (!found) {
        TAVREL_LOG(ERROR, "NET config problem, didn't find my call in member list for this net!");
        number = 1;
        sum = 0;
    }
    const int32_t ta = roundUp(static_cast<int32_t>(caller.size()), 3);
    TAVREL_LOG(INFO, "NETCALL: Ta_caller = " + std::to_string(ta));
    slot = number;
    slot_wait = rnd((number * (2 * ta + 5) + ta + sum) * word_ms);
    slot0 = rnd((3 * ta + 5) * word_ms);
    TAVREL_LOG(INFO, "NETCALL Slot: " + std::to_string(slot));
    TAVREL_LOG(INFO, "NETCALL Slot 0 time: " + std::to_string(slot0));
    TAVREL_LOG(INFO, "NETCALL Slot Wait time: " + std::to_string(slot_wait));
}

void linkcontroller::netcall_wait_for_response_time(const std::string& net_address, int32_t& out) {
    int32_t n = 1, sum = 0;
    for (const AleNet& net : copy_ale_nets()) {
        if (net.address != net_address) continue;
        for (const std::string& m : net.members) {
            if (m.empty() || m == empty_member) break;
            sum += roundUp(static_cast<int32_t>(m.size()), 3);
            ++n;
        }
        break;
    }
    const int32_t ta = roundUp(static_cast<int32_t>(read_text(own_address_in_use).size()), 3);
    out = rnd(((n + 1) * (2 * ta + 5) + ta + sum) * word_ms);
    TAVREL_LOG(INFO, "NETCALL Reponse Wait time: " + std::to_string(out));
}

void linkcontroller::netcall_wait_for_ack_time(const std::string& net_address, int32_t& out) {
    netcall_wait_for_response_time(net_address, out);
    out += 784;
    TAVREL_LOG(INFO, "NETCALL Wait for ACK time: " + std::to_string(out));
}

int linkcontroller::send_anycall_linking_message() {
    LinkControllerRxMsg m;
    m.set_type(LCEVT_ANYCALL_LINKING);
    deliver_rxmsg(m);
    return 0;
}

int linkcontroller::send_netcall_linking_message() {
    LinkControllerRxMsg m;
    m.set_type(LCEVT_NETCALL_LINKING);
    deliver_rxmsg(m);
    return 0;
}

}  // namespace tavrel

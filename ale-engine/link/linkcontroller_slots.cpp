// AnyCall and NetCall slot timing: several stations answer one group call,
// each in its own slot after the call, and the caller waits for every slot.
// Word counts times the word time (392/3 ms), rounded half away from zero.
#include <cmath>

#include "bus/log.h"
#include "link/linkcontroller.h"
#include "linkcontrollerrxmsg.pb.h"

namespace tavrel {

namespace {

constexpr double word_ms = 130.66666666666666;

int32_t rnd(double words) { return static_cast<int32_t>(std::lround(words * word_ms)); }

int32_t up3(size_t length) { return linkcontroller::roundUp(static_cast<int32_t>(length), 3); }

bool empty_slot(const std::string& member) { return member.empty() || member == empty_member; }

}  // namespace

// The remainder decides: 4 and 3 leave 1, giving 4 + 3 - 1 = 6, while an exact multiple comes back
// unchanged. A zero b returns a, since the modulo would otherwise divide by zero.
int32_t linkcontroller::roundUp(int32_t a, int32_t b) {
    if (b == 0) return a;
    const int32_t r = a % b;
    if (r == 0) return a;
    return a + b - r;
}

void linkcontroller::anycall_wait_for_timeslot_time(int32_t slot, bool lqa, int32_t& slot_wait,
                                                    int32_t& slot0_time) {
    const int32_t w = lqa ? 23 : 20;
    if (lqa) TAVREL_LOG(INFO, "ANYCALL response slots will accomodate LQA");
    slot0_time = rnd(w);
    TAVREL_LOG(INFO, "ANYCALL T_slot_0_ms = " + std::to_string(slot0_time));
    // The product is rounded once, not slot by slot: slot 3 without LQA is 60 words or 7840 ms,
    // where three rounded slots of 2613 ms would give 7839.
    slot_wait = rnd(static_cast<int32_t>(slot * w));
}

void linkcontroller::anycall_wait_for_ack_time(bool lqa, int32_t& out) {
    // Without LQA, 17 slots are 340 words, so 44427 + 784 = 45211 ms; with it, 391 words give
    // 51091 + 784 = 51875 ms.
    out = rnd(17 * (lqa ? 23 : 20)) + 784;
}

void linkcontroller::netcall_wait_for_timeslot_time(const std::string& net_address,
                                                    const std::string& caller, int32_t& slot,
                                                    int32_t& slot_wait, int32_t& slot0_time) {
    const std::string own = read_text(own_address_in_use);
    int32_t found_slot = 0, chars = 0;
    for (const AleNet& net : copy_ale_nets()) {
        if (net.address != net_address) continue;
        int32_t counter = 0;
        for (const std::string& m : net.members) {
            // Counting comes before the empty test, so an empty entry keeps its slot number but
            // adds no address length.
            ++counter;
            if (empty_slot(m)) continue;
            if (m == own) {
                found_slot = counter;
                break;
            }
            chars += up3(m.size());
        }
        break;
    }
    // Reached when the net is unknown or its list lacks this station's address. The lengths summed
    // on the way are dropped, so the station answers as if it were listed first.
    if (found_slot == 0) {
        TAVREL_LOG(ERROR, "NET config problem, didn't find my call in member list for this net!");
        found_slot = 1;
        chars = 0;
    }
    slot = found_slot;
    const int32_t ta_caller = up3(caller.size());
    TAVREL_LOG(INFO, "NETCALL: Ta_caller = " + std::to_string(ta_caller));
    // With a 3-character caller, this station second and a 5-character member before it, the sum
    // is 2 * 11 + 3 + 6 = 31, or 4051 ms; slot 0 takes 3 * 3 + 5 = 14, or 1829 ms.
    slot_wait = rnd(slot * (2 * ta_caller + 5) + ta_caller + chars);
    slot0_time = rnd(3 * ta_caller + 5);
    TAVREL_LOG(INFO, "NETCALL Slot: " + std::to_string(slot));
    TAVREL_LOG(INFO, "NETCALL Slot 0 time: " + std::to_string(slot0_time));
    TAVREL_LOG(INFO, "NETCALL Slot Wait time: " + std::to_string(slot_wait));
}

void linkcontroller::netcall_wait_for_response_time(const std::string& net_address, int32_t& out) {
    int32_t n = 1, chars = 0;
    for (const AleNet& net : copy_ale_nets()) {
        if (net.address != net_address) continue;
        for (const std::string& m : net.members) {
            if (empty_slot(m)) break;
            chars += up3(m.size());
            ++n;
        }
        break;
    }
    const int32_t ta = up3(read_text(own_address_in_use).size());
    // Two members of 3 characters make n 3 and chars 6; with an own address of 3 the sum is 4 * 11
    // + 3 + 6 = 53, or 6925 ms. An unknown net leaves n at 1 and chars at 0.
    out = rnd((n + 1) * (2 * ta + 5) + ta + chars);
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

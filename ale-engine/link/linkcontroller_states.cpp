// Moves of the link state: the whitelisted next_state, go_idle (back to idle
// with the call context cleared) and force_next_state. Each runs whole under
// state_mutex, so no other transition slips in between its test and its store.
#include "link/linkcontroller_states.h"

#include "bus/log.h"
#include "link/linkcontroller.h"

namespace tavrel {

bool linkcontroller::next_state(int32_t requested) {
    std::lock_guard<std::mutex> lk(state_mutex);
    const int32_t current = state;
    if (current < 0 || current >= state_count) return false;  // corrupt: refuse, silently
    const link_states::row& r = link_states::whitelist[current];
    bool ok = false;
    if (requested >= 0 && requested < state_count) {
        const uint64_t bit = uint64_t(1) << requested;
        if (r.accepted & bit) {
            ok = true;
        } else if (r.gated & bit) {
            switch (r.opens) {
                case link_states::gate::allcall_inbound:
                    ok = allcall_inbound;
                    break;
                case link_states::gate::allcall_outbound_or_inlink_tx:
                    ok = allcall_outbound || inlink_tx;
                    break;
                case link_states::gate::none:
                    break;
            }
        }
    }
    if (ok) {
        state = requested;
        return true;
    }
    switch (r.on_refusal) {
        case link_states::refusal::logged:
            TAVREL_LOG(ERROR, "bad next state " + std::to_string(requested));
            break;
        case link_states::refusal::to_idle:
            TAVREL_LOG(ERROR, "error invalid next state " + std::to_string(requested) + ":" +
                                  " going idle");
            state = eSTATE_IDLE;
            break;
        case link_states::refusal::silent:
            break;
    }
    return false;
}

void linkcontroller::go_idle() {
    std::unique_lock<std::mutex> lk(state_mutex);
    // A DTM still being received is given up here: the front end hears of
    // it as it would from the block time-out, which can no longer fire.
    const bool dtm_cut = !dtm_block_timer.stopped();
    state = eSTATE_IDLE;
    hangup_when_clear = false;
    hangup_silent = false;
    qsy_traffic_state = eQSY_TRAFFIC_IDLE;
    lqa_polling = false;
    lqa_polling_link = false;
    lqa_poll_result_count = 0;
    ale_linked = false;
    aqc_linked = false;
    inlink_tx = false;
    clear_linking_with();
    clear_in_link_with();
    call_has_message = false;
    dtm_call_pending = false;
    lbt_detected = false;
    selcall_call_active = false;
    selcall_call_placed = false;
    selcall_msg_active = false;
    selcall_msg_placed = false;
    revertive_awaited = false;
    call_resource_type = 0;
    {
        std::lock_guard<std::mutex> tl(text_mutex);
        call_message.clear();
        call_to_address.clear();
        call_from_address.clear();
        group_call_name.clear();
    }
    call_from_address_type = 5;
    call_preamble_length = 0;
    allcall_inbound = false;
    allcall_outbound = false;
    anycall_inbound = false;
    anycall_outbound = false;
    netcall_inbound = false;
    netcall_outbound = false;
    link_timer.stop();
    selcall_call_timer.stop();
    dtm_block_timer.stop();
    tx_watchdog_timer.stop();
    group_call_kind = 0;
    dtm_aggregate_message_clear();
    mail_relay_timer.start(clamp_ms(mail_relay_interval_ms));
    lk.unlock();
    if (dtm_cut) {
        TAVREL_LOG(INFO, "DTM reception ended with the exchange, buffer cleared...");
        dtm_block_total = 0;
        send_dtm_message_abort_msg();
    }
}

bool linkcontroller::force_next_state(int32_t requested) {
    std::lock_guard<std::mutex> lk(state_mutex);
    // Only an abort forces a move, and an abort is the operator's own.
    TAVREL_LOG(DEBUG, "forcing state to " + std::to_string(requested));
    state = requested;
    return true;
}

void linkcontroller::dtm_aggregate_message_clear() {
    std::lock_guard<std::mutex> lk(dtm_aggregate_mutex);
    dtm_aggregate_message.clear();
}

bool linkcontroller::qsy_traffic_next_state(int32_t requested) {
    std::lock_guard<std::mutex> lk(state_mutex);
    const int32_t current = qsy_traffic_state;
    if (requested < 0 || requested > 3 || current < 0 || current > 3) return false;
    if (!(link_states::qsy_from[requested] & (1u << current))) return false;
    qsy_traffic_state = requested;
    return true;
}

}  // namespace tavrel

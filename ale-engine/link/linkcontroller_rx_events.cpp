// What the decoders report short of a call: a decoder that gave up (abort),
// energy that looks like a call starting (call detect), activity on the
// channel (channel detect) and a sounding sample. They hold the radio on a
// busy channel, stretch the time-outs of an exchange while the other side is
// still sending, make listen-before-transmit give way, and release the
// channel again. None produces a reception report.
#include "bus/log.h"
#include "decodermsg.pb.h"
#include "link/linkcontroller.h"
#include "link/linkcontroller_rx.h"
#include "linkcontrollerrxmsg.pb.h"

namespace tavrel {

// Each event is weighed against the controller's state, read once on entry. Much of the work is
// done through call_listen_timer: starting it holds the channel, and a sounding sample in idle
// stops it and lets the scan go on. Call detection also restarts the response timers of a running
// exchange, and makes a pending sounding or call give way. Channel detection is weaker evidence,
// so an ALE or AQC call only notes it, where a selective call gives up. The detect message to the
// user goes out last, after any change of state.
void linkcontroller::rx_decoder_event(const DecoderMsg& d, rx_frame& frame) {
    (void)frame;
    const int64_t long_hold = listen_hold_ms + call_listen_time_ms;
    // Group calls run on timers that already include the slots. rx_answer_group_slot, for one,
    // starts the acknowledgement timer with the slot time added; a restart with the plain time-out
    // would cut that short.
    const bool slot_timed =
        anycall_inbound || anycall_outbound || netcall_outbound || netcall_inbound;
    // A single reading keeps the decision on one state, even though some cases below go idle.
    const int32_t s = state;
    switch (d.type()) {
        case DEC_CCIR_DECODER_ABORT_EVENT:
        case DEC_ALE_DECODER_ABORT_EVENT: {
            LinkControllerRxMsg m;
            m.set_type(d.type() == DEC_CCIR_DECODER_ABORT_EVENT ? LCEVT_CCIR_DECODER_ABORT_EVENT
                                                                : LCEVT_ALE_DECODER_ABORT_EVENT);
            deliver_rxmsg(m);
            call_listen_timer.start(clamp_ms(long_hold));
            return;
        }
        case DEC_DECODER_CALL_DETECT_EVENT: {
            // Only a timer already in use is pushed back; a stopped one is not started by a
            // detected call.
            if (!dtm_block_timer.stopped()) dtm_block_timer.start(clamp_ms(dtm_block_timeout_ms));
            // Gives up a call that is still listening before it transmits: the station goes idle,
            // the channel lists are emptied under their lock, and the user hears of the failure
            // with the channel concerned.
            auto lbt_abort = [&](const char* text) {
                go_idle();
                send_log_msg(text);
                {
                    std::lock_guard<std::mutex> lk(channel_list_mutex);
                    busy_channels.clear();
                    sound_channels.clear();
                }
                send_link_failed_msg("Some channels busy, try again later.");
                Channel tx;
                {
                    // The channel is copied under the lock and used after it is released, so the
                    // mutex is not held while the message is sent.
                    std::lock_guard<std::mutex> lk(call_channel_mutex);
                    tx = current_channel;
                }
                send_lbt_abort_msg(tx.name, tx.frequency);
            };
            switch (s) {
                case eSTATE_IDLE: {
                    // Must be read before the restart below, which overwrites the value the timer
                    // was started with.
                    const bool was_long = call_listen_timer.started_with() == clamp_ms(long_hold);
                    const bool running = !call_listen_timer.stopped();
                    // The start of a call earns the long hold. With a hold of 2000 and a listen
                    // time of 3000, the timer restarts at 5000 and the squelch is changed. A
                    // listen time below 1 leaves this to the next branch.
                    if ((d.call_type() == "SYNC" || d.call_type() == "TO") &&
                        call_listen_time_ms >= 1 && running) {
                        call_listen_timer.start(clamp_ms(long_hold));
                        catctrl_change_squelch("O");
                    } else if (running) {
                        // Other detections renew the hold at the length it had: in the same
                        // example a timer started with 5000 gets 5000 again, any other gets 2000.
                        call_listen_timer.start(
                            clamp_ms(was_long ? long_hold : listen_hold_ms.load()));
                    }
                    break;
                }
                case eSTATE_ONDRIX_PAGE_ACK_WAIT:
                    ondrix_arq_response_timer.start(clamp_ms(ondrix_arq_response_timeout_ms));
                    break;
                case eSTATE_ALE_CALL_RESPONSE_WAIT:
                case eSTATE_AQC_CALL_RESPONSE_WAIT:
                    if (!slot_timed) call_response_timer.start(clamp_ms(call_response_timeout_ms));
                    break;
                case eSTATE_ALE_ACK_WAIT:
                case eSTATE_AQC_ACK_WAIT:
                    if (!slot_timed) call_ack_timer.start(clamp_ms(call_ack_timeout_ms));
                    break;
                case eSTATE_AQC_DTM_ARQ_WAIT:
                    arq_response_timer.start(clamp_ms(arq_response_timeout_ms));
                    break;
                case eSTATE_ALE_SOUND_LBT:
                case eSTATE_ALE_SOUND_SCAN:
                    send_log_msg("[MIL-STD-188-141B ALE]: Call heard, deferred sounding.");
                    sounding_active = true;
                    send_sound_complete_event_msg();
                    // The put-off sounding is timed anew with a random delay, so stations that
                    // gave way to the same call do not all sound at the same moment.
                    sound_timer.start(clamp_ms(get_random_timeout()));
                    go_idle();
                    break;
                case eSTATE_ALE_CALL_LBT:
                case eSTATE_AQC_CALL_LBT:
                    lbt_abort("[MIL-STD-188-141B ALE]: Another call heard, abort.");
                    break;
                case eSTATE_SELCALL_TEST_LBT:
                case eSTATE_SELCALL_CALL_LBT:
                case eSTATE_SELCALL_MSG_LBT:
                    lbt_abort("[CCIR 493-4 SELCALL]: Another call heard, abort.");
                    break;
                default:
                    break;
            }
            send_call_detect_msg();
            return;
        }
        case DEC_DECODER_CHAN_DETECT_EVENT: {
            switch (s) {
                case eSTATE_SELCALL_TEST_LBT:
                case eSTATE_SELCALL_CALL_LBT:
                case eSTATE_SELCALL_MSG_LBT: {
                    // Unlike the ALE cases below, a selective call is given up on mere channel
                    // activity, and the hold starts whether or not one is already in place.
                    call_listen_timer.start(clamp_ms(listen_after_detect_ms));
                    send_log_msg("[CCIR 492-4 SELCALL]: Channel activity detected.");
                    send_link_failed_msg("Channel busy, try another channel.");
                    Channel tx;
                    {
                        std::lock_guard<std::mutex> lk(call_channel_mutex);
                        tx = current_channel;
                    }
                    send_lbt_abort_msg(tx.name, tx.frequency);
                    go_idle();
                    break;
                }
                case eSTATE_ALE_SOUND_LBT:
                case eSTATE_ALE_CALL_LBT:
                case eSTATE_ALE_TRAFFIC_LBT:
                case eSTATE_AQC_CALL_LBT:
                    // Only the first detection starts the hold, writes the log line and sets
                    // lbt_detected; until the timer is stopped, further ones change nothing here.
                    if (call_listen_timer.stopped()) {
                        call_listen_timer.start(clamp_ms(listen_after_detect_ms));
                        send_log_msg(std::string("[MIL-STD-188-141B ") +
                                     (s == eSTATE_AQC_CALL_LBT ? "AQC" : "ALE") +
                                     "]: Channel activity detected.");
                        lbt_detected = true;
                    }
                    break;
                case eSTATE_IDLE:
                case eSTATE_ALE_SOUND_SCAN:
                    // An existing hold is not extended, so steady activity cannot keep the scan
                    // paused through repeated detections alone.
                    if (call_listen_timer.stopped()) {
                        const uint32_t lch = static_cast<uint32_t>(d.logical_channel());
                        catctrl_scan_pause(lch);
                        call_listen_timer.start(clamp_ms(listen_after_detect_ms));
                        // Without a logical channel the radio is set by frequency, and only if
                        // that is new. With both stored values at 7102000 and a detection on
                        // 10145500, the radio is retuned and rx_frequency becomes 10145500, so a
                        // repeat on that frequency no longer retunes it.
                        if (lch == 0 && d.frequency() != frequency &&
                            d.frequency() != rx_frequency) {
                            catctrl_set_frequency(d.frequency(), 0);
                            rx_frequency = d.frequency();
                        }
                    }
                    break;
                default:
                    break;
            }
            send_chan_detect_msg();
            return;
        }
        // Applies to idle only. The hold ends early and scanning resumes; one that has already run
        // out is left alone here.
        case DEC_DECODER_SOUNDING_SAMPLE:
            // A running timer that has not run out, or a stopped one.
            if (!call_listen_timer.expired() && s == eSTATE_IDLE) {
                call_listen_timer.stop();
                catctrl_scan_resume(0);
            }
            return;
        default:
            return;
    }
}

}  // namespace tavrel

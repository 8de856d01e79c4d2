// Radio events: every change other services must know, published as one
// JSON line to the four consumers; and the driver's reports of what it reads
// from the radio.
#include <iostream>

#include "bus/clock.h"
#include "bus/log.h"
#include "bus/request.h"
#include "messagetype.pb.h"
#include "radiocontroller.h"

namespace tavrel {

void RadioController::deliver_cat_event(const RadioEventMsgB& event) {
    std::string json;
    try {
        event.serialize_json(json);
    } catch (const std::exception& e) {
        TAVREL_LOGS(ERROR) << "failed to serialize the RadioEventMsgB: " << e.what() << std::endl;
        TAVREL_LOG(ERROR, std::string("failed to serialize the RadioEventMsgB: ") + e.what());
        return;
    }
    mailbox::deliver_radio_event(json);
}

void RadioController::channel_event(const std::string& name, const std::string& net,
                                    const std::string& mode, double frequency, bool voice) {
    RadioEventMsgB e;
    e.set_type(CHANNEL);
    e.set_timestamp(RadioEventMsgB::now_timestamp());
    e.set_name(name);
    e.set_net(net);
    e.set_mode(mode);
    e.set_frequency(frequency);
    e.set_voice(voice);
    deliver_cat_event(e);
}

namespace {
RadioEventMsgB typed(int type) {
    RadioEventMsgB e;
    e.set_type(type);
    return e;
}
}  // namespace

void RadioController::cat_ptt_event(bool ptt) {
    RadioEventMsgB e = typed(PTT);
    e.set_ptt(ptt);
    deliver_cat_event(e);
}

void RadioController::scanning_event(bool on) {
    RadioEventMsgB e = typed(SCANNING);
    e.set_scanning(on);
    deliver_cat_event(e);
}

void RadioController::driverStatus(const std::string& status) {
    RadioEventMsgB e = typed(STATUS);
    e.set_status(status);
    deliver_cat_event(e);
}

void RadioController::user_scanning_mode(bool on) {
    RadioEventMsgB e = typed(USER_SCAN_MODE);
    e.set_scanning(on);
    deliver_cat_event(e);
}

void RadioController::cycle_complete_event() { deliver_cat_event(typed(CYCLE_COMPLETE)); }

void RadioController::cat_voice_mode_change_event(bool voice) {
    RadioEventMsgB e = typed(VOICE_MODE);
    e.set_voice(voice);
    deliver_cat_event(e);
}

void RadioController::cat_squelch_change_event(const std::string& squelch) {
    RadioEventMsgB e = typed(SQUELCH_CHANGED);
    e.set_squelch(squelch);
    deliver_cat_event(e);
}

void RadioController::cycle_abort_event() { deliver_cat_event(typed(CYCLE_ABORT)); }

void RadioController::cat_ptt_error_event(const std::string& status) {
    // A radio that has gone fails every order at once: one report of a kind
    // a second reaches the other services, the rest are counted.
    {
        std::lock_guard<std::mutex> lk(pttErrorMutex);
        const int64_t now = clock::now_ms();
        if (pttErrorReported && status == lastPttError && now - lastPttErrorMs < 1000) {
            ++suppressedPttErrors;
            return;
        }
        if (suppressedPttErrors > 0)
            TAVREL_LOG(WARNING, std::to_string(suppressedPttErrors) +
                                    " PTT errors within a second were not reported");
        pttErrorReported = true;
        lastPttError = status;
        lastPttErrorMs = now;
        suppressedPttErrors = 0;
    }
    RadioEventMsgB e = typed(PTT_ERROR);
    e.set_status(status);
    deliver_cat_event(e);
}

void RadioController::error_event(const std::string& status) {
    RadioEventMsgB e = typed(ERR);
    e.set_status(status);
    deliver_cat_event(e);
}

void RadioController::callDetectEvent() {
    RadioEventMsgB e = typed(HW_CALL_DETECT);
    e.set_timestamp(RadioEventMsgB::now_timestamp());
    deliver_cat_event(e);
}

void RadioController::frequencyEvent(double hz) {
    // The dial moved (or the radio confirms): the next tuning compares
    // with this, not with what we last sent. No lock of ours is taken for
    // it, so a reader never waits for a thread that waits for its reply.
    reportedFrequency.store(hz);
    frequencyReported.store(true);
    std::lock_guard<std::mutex> lk(channelMutex);
    if (channels.empty()) {
        TAVREL_LOG(DEBUG, "channel list is empty, nothing to do!");
        return;
    }
    const size_t i = channel_at_frequency_locked(hz, false);
    if (i == channels.size()) return;
    currentChannel = i;
    const Channel& c = channels[i];
    if (c.net != no_network) channel_event(c.name, c.net, c.mode, c.frequency, c.voice);
}

void RadioController::scanEvent(bool) {
    // The controller tracks the scan state itself.
}

void RadioController::channelEvent(const std::string& name) {
    std::lock_guard<std::mutex> lk(channelMutex);
    if (channels.empty()) {
        TAVREL_LOG(DEBUG, "channel list is empty, nothing to do!");
        return;
    }
    for (size_t i = 0; i < channels.size(); ++i) {
        const Channel& c = channels[i];
        if (c.name != name) continue;
        currentChannel = i;
        TAVREL_LOG(DEBUG, "FOUND CHANNEL: " + name);
        if (c.net != no_network) channel_event(c.name, c.net, c.mode, c.frequency, c.voice);
        return;
    }
}

void RadioController::channel_set_event(const std::string& name) {
    // Under channelMutex: the list may be reloaded on another thread.
    std::lock_guard<std::mutex> lk(channelMutex);
    for (size_t i = 0; i < channels.size(); ++i) {
        const Channel& c = channels[i];
        if (c.name != name) continue;
        if (c.frequency > -1) {
            currentChannel = i;
            RadioEventMsgB e = typed(CHANNEL);
            e.set_name(name);
            e.set_mode(c.mode);
            e.set_frequency(c.frequency);
            deliver_cat_event(e);
        }
        return;
    }
    TAVREL_LOG(ERROR, ": channel not found: " + name);
}

}  // namespace tavrel

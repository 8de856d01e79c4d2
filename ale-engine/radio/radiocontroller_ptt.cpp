// Keying and releasing the transmitter, with the transmit permissions, the
// CAT port's line levels, the auxiliary PTT port and its recovery.
#include <algorithm>
#include <sstream>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "radio/ptt_control.h"
#include "radiocontroller.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace tavrel {

int RadioController::setPttOn() {
    if (pttOn.load()) return 0;
    if (!running.load() || !has_driver()) return -1;
    std::lock_guard<std::mutex> cl(channelMutex);
    if (scanning.load()) {
        TAVREL_LOG(ERROR, "Attempted to transmit while scanning!");
        return -1;
    }
    if (channels.empty()) {
        TAVREL_LOG(ERROR, "No channels loaded!");
        cat_ptt_error_event("no channels loaded");
        return -1;
    }
    if (currentChannel >= channels.size()) currentChannel = 0;
    const Channel c = channels[currentChannel];
    if (!(c.tx && c.net_tx && txEnabled.load() && c.band_tx)) {
        std::ostringstream text;
        if (!c.tx)
            text << "Channel TX disabled for  ";
        else if (!c.net_tx)
            text << "Network TX disabled on network for ";
        else if (!txEnabled.load())
            text << "Global TX disabled for ";
        else
            text << "Band TX disabled for ";
        text << c.frequency;
        cat_ptt_error_event(text.str());
        TAVREL_LOG(ERROR, "Attempted PTT on Transmit-Disabled channel: " + text.str());
        return -1;
    }
    std::lock_guard<std::mutex> lk(driverMutex);
    // A stop that released every PTT is not undone by a request still
    // waiting for the lock.
    if (!driver || !running.load()) return -1;
    if (vfoSplit.load()) {
        driver->setVfoSplit(false, 0);
        vfoSplit.store(false);
    }
    // Sent before every keying, whatever was sent before: the dial may have
    // been turned since, and nothing is keyed until the radio has it.
    if (driver->setTxFrequency(c.frequency, 0) < 0) {
        forget_frequency_cache_locked();
        cat_ptt_error_event("Failed to set transmit frequency!");
        TAVREL_LOG(ERROR, "Failed to set transmit frequency!");
        return -1;
    }
    txFrequency = c.frequency;
    const int type = pttType.load();
    keyedType.store(type);
    const char* failure = nullptr;
    switch (type) {
        case VOX:
            TAVREL_LOG(INFO, "not setting ptt on because it's VOX");
            break;
        case RTS:
        case DTR:
        case CAT:
            if (driver->setPttOn(static_cast<PttControlType>(type), 0) < 0)
                failure = "PTT ON command failed!";
            break;
        case AuxRTS:
        case AuxDTR:
            // Without a port the radio would be reported keyed while
            // nothing keys it: refused like a port that is not open.
            TAVREL_LOG(DEBUG, "using Aux PTT DTR/RTS...");
            if (!pttControl) TAVREL_LOG(ERROR, "PTT serial device is not opened");
            if (!pttControl || pttControl->onSetPttOn() < 0)
                failure = "Failed to set PTT ON via DTR/RTS";
            break;
        default:
            failure = "No valid PTT control type set!";
            TAVREL_LOG(ERROR, failure);
    }
    if (failure) {
        // The order may have keyed the radio although its answer was lost:
        // a failed PTT ON is always followed by an attempt to release (its
        // own failure is logged: the PTT ON failure is reported), before
        // anyone hears of the failure.
        release_all_locked("after a failed PTT ON", false);
        cat_ptt_error_event(failure);
        return -1;
    }
    pttOn.store(true);
    pttUncertain.store(false);
    return 0;
}

int RadioController::setPttOff() {
    std::lock_guard<std::mutex> lk(driverMutex);
    return release_all_locked("");
}

int RadioController::release_all_locked(const char* why, bool report) {
    bool driver_failed = false, line_failed = false;
    // A driver not yet open has keyed nothing.
    if (driver && catOpen.load()) {
        // The configured type, and the type that keyed if it has changed
        // since: each path is released whatever the cached state says.
        const int types[2] = {pttType.load(), keyedType.load()};
        for (int i = 0; i < 2; ++i) {
            const int t = types[i];
            if (i == 1 && t == types[0]) break;
            if (t != RTS && t != DTR && t != CAT) continue;
            if (driver->setPttOff(static_cast<PttControlType>(t), 0) < 0) driver_failed = true;
        }
    }
    if (pttControl && pttControl->release() < 0) line_failed = true;
    pttOn.store(false);
    pttUncertain.store(driver_failed || line_failed);
    if (!driver_failed && !line_failed) return 0;
    const std::string suffix = *why ? std::string(" (") + why + ")" : std::string();
    if (driver_failed) {
        TAVREL_LOG(ERROR, "PTT OFF command failed" + suffix);
        if (report) cat_ptt_error_event("PTT OFF command failed!");
    }
    if (line_failed) {
        TAVREL_LOG(ERROR, "PTT OFF via DTR/RTS failed" + suffix);
        if (report) cat_ptt_error_event("Failed to set PTT OFF via DTR/RTS");
    }
    return -1;
}

void RadioController::release_if_keyed_locked(const char* why) {
    if (pttOn.load() || pttUncertain.load()) release_all_locked(why);
}

void RadioController::release_ptt() {
    std::lock_guard<std::mutex> lk(driverMutex);
    release_all_locked("release");
}

int RadioController::setPullRtsHigh(bool high) {
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    return driver->setPullRtsHigh(high) < 0 ? -1 : 0;
}

int RadioController::setPullDtrHigh(bool high) {
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    return driver->setPullDtrHigh(high) < 0 ? -1 : 0;
}

int RadioController::changePttSerialDevice(const std::string& name) {
    std::lock_guard<std::mutex> lk(driverMutex);
    // The old port's line is lowered before it closes, and the radio's PTT
    // released with it: a device change never leaves a path keyed. (The
    // recovery replaces a port that failed: its failure is not news.)
    release_all_locked("PTT device change", false);
    pttControl.reset();
    pttControl = std::make_unique<PttControl>(
        options.ptt_line(),
        [this](ErrorType type, const std::string& text) { driverError(type, text); });
    return pttControl->changePttSerialDevice(name, static_cast<PttControlType>(pttType.load()));
}

// Runs on the recovery thread with no lock held (never inside a call into
// the port that failed).
void RadioController::ptt_recovery() {
    RadioEventMsgB event;
    event.set_type(ERR);
    std::string device;
    {
        std::lock_guard<std::mutex> lk(settingsMutex);
        device = pttSerialDevice;
    }
    const std::vector<std::string> ports = getSerialDevices();
    if (std::find(ports.begin(), ports.end(), device) != ports.end()) {
        if (changePttSerialDevice(device) != 0) {
            event.set_status(
                "PTT serial device has stopped working.Failed to reinitialize driver.");
        } else {
            pttRecoveryAttempts.store(0);
            event.set_status(
                "PTT serial device stopped working but was successfully reopened. Check your "
                "cables and configuration.");
        }
    } else {
        // The request thread rebuilds the port on "None"; no reply.
        RadioControllerCtrlMsg msg;
        msg.set_type(CHANGE_PTT_DEVICE);
        msg.add_devices()->set_name("None");
        msg.set_boolean(true);
        std::string bytes;
        msg.SerializeToString(&bytes);
        mailbox::cat_ctrl_req().deliver(bytes);
        pttRecoveryAttempts.store(0);
        event.set_status(std::string("Configured PTT serial device\n") + device +
                         "\nhas been removed by the OS. Please check cables, " +
                         "and configuration.");
    }
    deliver_cat_event(event);
}

}  // namespace tavrel

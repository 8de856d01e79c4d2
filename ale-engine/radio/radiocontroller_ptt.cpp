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
    if (!has_driver()) return -1;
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
    if (!driver) return -1;
    if (vfoSplit.load()) {
        driver->setVfoSplit(false, 0);
        vfoSplit.store(false);
    }
    if (txFrequency != c.frequency) {
        if (driver->setTxFrequency(c.frequency, 0) < 0) {
            cat_ptt_error_event("Failed to set transmit frequency!");
            TAVREL_LOG(ERROR, "Failed to set transmit frequency!");
            return -1;
        }
        txFrequency = c.frequency;
    }
    const int type = pttType.load();
    switch (type) {
        case VOX:
            TAVREL_LOG(INFO, "not setting ptt on because it's VOX");
            break;
        case RTS:
        case DTR:
        case CAT:
            if (driver->setPttOn(static_cast<PttControlType>(type), 0) < 0) {
                cat_ptt_error_event("PTT ON command failed!");
                return -1;
            }
            break;
        case AuxRTS:
        case AuxDTR:
            // Without a port the radio would be reported keyed while
            // nothing keys it: refused like a port that is not open.
            TAVREL_LOG(DEBUG, "using Aux PTT DTR/RTS...");
            if (!pttControl) TAVREL_LOG(ERROR, "PTT serial device is not opened");
            if (!pttControl || pttControl->onSetPttOn() < 0) {
                cat_ptt_error_event("Failed to set PTT ON via DTR/RTS");
                return -1;
            }
            break;
        default:
            cat_ptt_error_event("No valid PTT control type set!");
            TAVREL_LOG(ERROR, "No valid PTT control type set!");
    }
    pttOn.store(true);
    return 0;
}

int RadioController::setPttOff() {
    if (!pttOn.load()) return 0;
    std::lock_guard<std::mutex> lk(driverMutex);
    if (!driver) return -1;
    const int type = pttType.load();
    switch (type) {
        case VOX:
            break;
        case RTS:
        case DTR:
        case CAT:
            if (driver->setPttOff(static_cast<PttControlType>(type), 0) < 0) {
                cat_ptt_error_event("PTT OFF command failed!");
                return -1;
            }
            break;
        case AuxRTS:
        case AuxDTR:
            TAVREL_LOG(DEBUG, "using Aux PTT DTR/RTS...");
            if (pttControl && pttControl->onSetPttOff() < 0) {
                cat_ptt_error_event("Failed to set PTT OFF via DTR/RTS");
                return -1;
            }
            break;
        default:
            cat_ptt_error_event("No valid PTT control type set!");
            TAVREL_LOG(ERROR, "No valid PTT control type set!");
    }
    pttOn.store(false);
    return 0;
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

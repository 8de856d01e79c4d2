// Keying and releasing the transmitter, with the transmit permissions, the
// CAT port's line levels and the auxiliary PTT port's name.
#include <sstream>

#include "bus/log.h"
#include "radiocontroller.h"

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
            // Keyed by the auxiliary port's line controller, when one is
            // built; without one nothing is keyed.
            TAVREL_LOG(DEBUG, "using Aux PTT DTR/RTS...");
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
    const int type = pttType.load();
    if (name.empty() && (type == RTS || type == DTR)) {
        TAVREL_LOG(ERROR, "Device string is empty!");
        return -1;
    }
    if (name == "None" || type == VOX || type == CAT) return 0;
    TAVREL_LOG(DEBUG, "User selected new serial port: " + strip_control(name) + ", " +
                          std::to_string(type));
    // The port's line controller is built on a terminal device only.
    if (!is_terminal_device(name)) {
        TAVREL_LOG(ERROR, "ERROR: FAILED TO OPEN SERIAL DEVICE!");
        return -1;
    }
    return 0;
}

}  // namespace tavrel

// Settings and database requests: the settings rows that choose and open the
// radio, and the blocking requests to the settings, channel and network
// services (reply tag "127.0.0.1:5001").
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "bus/log.h"
#include "bus/request.h"
#include "channeldbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "radiocontroller.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace {

// The match is exact and case-sensitive, so "TRUE", "yes" and an empty value all read as false,
// without an error.
bool flag(const std::string& v) { return v == "true" || v == "1"; }

}  // namespace

// The message is request and reply in one: callers fill it in, and after the call they read the
// outcome from the same object's type and value fields.
void RadioController::settingsdb_ctrl(SettingsDbCtrlMsg& msg) {
    mailbox::request(mailbox::settingsdb_pair(), msg, mailbox::identity::radio);
}

void RadioController::channeldb_ctrl(ChannelDbCtrlMsg& msg) {
    mailbox::request(mailbox::channeldb_pair(), msg, mailbox::identity::radio);
}

void RadioController::networkdb_ctrl(NetworkDbCtrlMsg& msg) {
    mailbox::request(mailbox::networkdb_pair(), msg, mailbox::identity::radio);
}

// Success is the sole normal return, always 0. A reply of another type throws and leaves value
// untouched, so callers need a try block rather than a check of the result. mod_setting differs:
// it reports the same condition as -1.
int RadioController::get_setting(const std::string& key, std::string& value) {
    SettingsDbCtrlMsg msg;
    msg.set_type(GET_SETTING);
    msg.set_config_name(key);
    settingsdb_ctrl(msg);
    if (msg.type() == OK) {
        value = msg.config_value();
        return 0;
    }
    TAVREL_LOG(ERROR, "RadioController: unexpected response: " + std::to_string(msg.type()));
    throw std::runtime_error("unexpected response");
}

int RadioController::mod_setting(std::string key, std::string value) {
    SettingsDbCtrlMsg msg;
    msg.set_type(MOD_SETTING);
    msg.set_config_name(key);
    msg.set_config_value(value);
    settingsdb_ctrl(msg);
    if (msg.type() == OK) return 0;
    TAVREL_LOG(ERROR, "RadioController: unexpected response: " + std::to_string(msg.type()));
    return -1;
}

// VOX comes back both for the text "VOX" and for text that matches nothing, so the caller needs
// known to tell a chosen VOX from a fallback. The comparison is case-sensitive: "rts" gives VOX
// with known false.
PttControlType ptt_type_from_text(const std::string& text, bool& known) {
    known = true;
    if (text == "VOX") return VOX;
    if (text == "RTS") return RTS;
    if (text == "DTR") return DTR;
    if (text == "AuxRTS") return AuxRTS;
    if (text == "AuxDTR") return AuxDTR;
    if (text == "CAT") return CAT;
    known = false;
    return VOX;
}

// Reads the rows one at a time and applies each before asking for the next. A false return does
// not roll back: what earlier steps stored or opened stays in effect, and the settings after the
// failed one keep the values they had.
bool RadioController::load_settings() {
    std::string v;
    // Steps 1 to 13: a lookup, conversion or application that throws fails
    // the load with the step's message; later keys stay unread.
    auto step = [&](const char* key, const std::string& failure, bool with_reason,
                    const std::function<void()>& apply) {
        try {
            // The text lands in the shared v, which the apply functions capture by reference. Each
            // apply must therefore use v before the next lookup overwrites it.
            get_setting(key, v);
            apply();
            return true;
        } catch (const std::exception& e) {
            TAVREL_LOG(ERROR, with_reason ? failure + e.what() : failure);
            return false;
        }
    };
    if (!step("radioType", "Failed setting radio driver: ", true, [&] {
            {
                // The inner block releases settingsMutex before changeCatControl runs. The new
                // radioType is already stored by then and remains if that call throws.
                std::lock_guard<std::mutex> lk(settingsMutex);
                radioType = v;
            }
            changeCatControl(v);
        }))
        return false;
    try {
        get_setting("pttMethod", v);
        bool known = false;
        const PttControlType t = ptt_type_from_text(v, known);
        // An unknown method still keys by VOX, but not silently.
        if (!known)
            TAVREL_LOG(WARNING, "unknown pttMethod \"" + strip_control(v) + "\", using VOX");
        pttType.store(t);
        TAVREL_LOG(DEBUG, "setting ptt type: " + strip_control(v) + " " + std::to_string(t));
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("Failed setting PTT type: ") + e.what() + " using VOX");
        return false;
    }
    if (!step("pttSerialDevice", "Failed setting PTT serial device: ", true, [&] {
            // A nonzero result is not an exception, so the load carries on; the remembered device
            // name just keeps its old value.
            if (changePttSerialDevice(v) == 0) {
                std::lock_guard<std::mutex> lk(settingsMutex);
                pttSerialDevice = v;
            }
        }))
        return false;
    // The line parameters are collected first because changeCatSerialDevice takes them all in one
    // call, which is why the device name is read last. std::stoi throws on an empty or non-numeric
    // row, which fails that step, but it accepts trailing text: "9600x" gives 9600.
    int baud = 0, bits = 0, parity = 0, stopbits = 0;
    bool rtscts = false;
    if (!step("catSerialDeviceBaud", "failed to get serial baud: ", true,
              [&] { baud = std::stoi(v); }))
        return false;
    if (!step("catSerialDeviceBits", "failed to get serial number of bits: ", true,
              [&] { bits = std::stoi(v); }))
        return false;
    if (!step("catSerialDeviceParity", "failed to get serial parity: ", true,
              [&] { parity = std::stoi(v); }))
        return false;
    if (!step("catSerialDeviceStopBits", "failed to get serial stop bits: ", true,
              [&] { stopbits = std::stoi(v); }))
        return false;
    if (!step("catSerialDeviceRtsCts", "failed to set crtscts: ", true, [&] { rtscts = flag(v); }))
        return false;
    // A refused device shows as a nonzero result, which step does not see as a failure. This flag
    // carries it out of the lambda so that the load can still stop below.
    bool configured = true;
    if (!step("catSerialDevice", "failed to set up serial device: ", true, [&] {
            configured = changeCatSerialDevice(v, baud, bits, parity, stopbits, rtscts) == 0;
        }))
        return false;
    if (!configured) {
        TAVREL_LOG(ERROR, "Failed to configure the serial device");
        return false;
    }
    if (!step("pullRTSHigh", "failed to set pullRTSHigh", false, [&] {
            pullRtsHigh.store(flag(v));
            setPullRtsHigh(flag(v));
        }))
        return false;
    if (!step("pullDTRHigh", "Failed to get pullDTRHigh", false, [&] {
            pullDtrHigh.store(flag(v));
            setPullDtrHigh(flag(v));
        }))
        return false;
    if (!step("volume", "Failed to get volume setting", false, [&] {
            // The conversion comes before the lock and the assignment, so text that is not a
            // number throws with volume unchanged.
            const float f = std::stof(v);
            std::lock_guard<std::mutex> lk(driverMutex);
            volume = f;
        }))
        return false;
    if (!step("radioAGC", "Failed to get radio AGC setting", false, [&] {
            std::lock_guard<std::mutex> lk(driverMutex);
            agcLevel = v;
        }))
        return false;
    // Step 14: a failed lookup fails the load without a message of its own.
    try {
        get_setting("dataModeBehavior", v);
    } catch (const std::exception&) {
        return false;
    }
    TAVREL_LOGS(DEBUG) << "RC: GOT dataModeBehavior = " << v << std::endl;
    try {
        // Two kinds of bad value part ways here: "7" is a number outside 0 to 2, so it is logged
        // and the old behaviour kept while the load goes on; "abc" makes std::stoi throw, and the
        // load fails.
        const int d = std::stoi(v);
        if (d >= 0 && d <= 2)
            dataModeBehavior.store(d);
        else
            TAVREL_LOG(ERROR, "invalid DataModeBehavior in settings DB, ignoring");
        TAVREL_LOGS(DEBUG) << "RC: set dataModeBehavior = " << dataModeBehavior.load() << std::endl;
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("stoi() failed: ") + e.what());
        return false;
    }
    // Steps 15 to 17 are optional: a failed lookup keeps the value.
    try {
        // The lookup throws before the lock is taken and before the member is assigned, which is
        // how a failed read keeps the old channel.
        get_setting("lastUserChannel", v);
        std::lock_guard<std::mutex> lk(settingsMutex);
        lastUserChannel = v;
        if (!v.empty())
            TAVREL_LOGS(DEBUG) << "Loaded last user channel is: " << v << std::endl;
        else
            TAVREL_LOGS(DEBUG) << "Last use channel is not set" << std::endl;
    } catch (const std::exception&) {
    }
    try {
        get_setting("auxRxNetworkList", v);
        std::lock_guard<std::mutex> lk(settingsMutex);
        // The stored marker "NOT-SET" becomes an empty list, so readers of the member need not
        // know the marker.
        auxRxNetworkList = v == "NOT-SET" ? std::string() : v;
        TAVREL_LOGS(DEBUG) << "loaded AUX RX Network List " << auxRxNetworkList << std::endl;
    } catch (const std::exception&) {
        TAVREL_LOG(WARNING, "failed to load aux network list");
    }
    try {
        get_setting("auxRxChannelList", v);
        std::lock_guard<std::mutex> lk(settingsMutex);
        auxRxChannelList = v;
        TAVREL_LOGS(DEBUG) << "loaded AUX RX Channel List " << auxRxChannelList << std::endl;
    } catch (const std::exception&) {
    }
    return true;
}

}  // namespace tavrel

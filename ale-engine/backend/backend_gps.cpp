// The GPS glue: the receiver's port follows the gpsDeviceEnable setting, and
// the reader loop keeps polling it. A fix is only logged for now.
#include <chrono>
#include <stdexcept>

#include "backend/backend.h"
#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/parse.h"
#include "bus/request.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

// The one message object carries the question out and the answer back, so its type is tested after
// the exchange: anything but OK returns -1 and leaves `value` as it was.
int backend::get_setting(const std::string& name, std::string& value) {
    SettingsDbCtrlMsg msg;
    msg.set_type(GET_SETTING);
    msg.set_config_name(name);
    mailbox::request(mailbox::settingsdb_pair(), msg, nullptr, &running);
    if (msg.type() != OK) {
        TAVREL_LOG(ERROR, "RadioController: unexpected response: " + std::to_string(msg.type()));
        return -1;
    }
    value = msg.config_value();
    return 0;
}

namespace {

// Decimal from the start of the text, as std::stoi reads it; a value out of
// range is refused like one that is not a number.
bool read_int(const std::string& name, const std::string& value, int& out) {
    TAVREL_LOG(DEBUG, "config_value = " + value);
    try {
        // Trailing text is ignored, so "8N1" gives 8, while an empty string throws and lands in
        // the catch below with `out` unchanged.
        out = std::stoi(value);
        return true;
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, name + ": Invalid config value: " + e.what());
        return false;
    }
}

}  // namespace

// Called by the constructor and again by settingsdb_events() when the device is enabled. Every
// setting is read anew and converted before the port is touched, so a missing or malformed one
// returns -1 without calling openDriver(). A return of 0 does not prove an open port: a disabled
// device and the name "None" give it too.
int backend::openGps() {
    std::string enable, port, v;
    int baud = 0, bits = 0, parity = 0, stopbits = 0;
    if (get_setting("gpsDeviceEnable", enable) != 0) {
        TAVREL_LOG(ERROR, "Failed to get gpsDeviceEnable");
        return -1;
    }
    if (enable != "1") {
        TAVREL_LOG(INFO, "GPS device not enabled");
        return 0;
    }
    if (get_setting("gpsSerialDevice", port) != 0) {
        TAVREL_LOG(ERROR, "Failed to get gpsSerialDevice");
        return -1;
    }
    if (port == "None") {
        TAVREL_LOG(WARNING, "No device configured");
        return 0;
    }
    const std::pair<const char*, int*> numbers[] = {{"gpsSerialDeviceBaud", &baud},
                                                    {"gpsSerialDeviceBits", &bits},
                                                    {"gpsSerialDeviceParity", &parity},
                                                    {"gpsSerialDeviceStopBits", &stopbits}};
    for (const auto& n : numbers) {
        if (get_setting(n.first, v) != 0) {
            TAVREL_LOG(ERROR, std::string("Failed to get ") + n.first);
            return -1;
        }
        if (!read_int(n.first, v, *n.second)) return -1;
    }
    if (get_setting("gpsSerialDeviceRtsCts", v) != 0) {
        TAVREL_LOG(ERROR, "Failed to get gpsSerialDeviceRtsCts");
        return -1;
    }
    // Only these two exact spellings turn flow control on; "True" or "yes" counts as off.
    const bool rtscts = v == "true" || v == "1";
    TAVREL_LOG(DEBUG, std::string("LOADED SETTING GPS RTSCTS = ") + (rtscts ? "1" : "0"));
    if (gps->openDriver(port, baud, bits, parity, stopbits, rtscts) != 0) {
        TAVREL_LOG(WARNING, "GPS device open failed");
        return -1;
    }
    return 0;
}

// The loop has no sleep of its own: serialWork() sets the pace by blocking. Negative results are
// passed over and the port is polled again.
void backend::gps_loop() {
    while (running.load()) {
        int r = gps->serialWork();
        if (r == 1)
            TAVREL_LOG(DEBUG, "IMPLEMENT ME: SEND GPS FIX TO UI AND BACKEND");
        else if (r == 0)
            TAVREL_LOG(DEBUG, "IMPLEMENT ME: SEND GPS NO FIX");
    }
}

void backend::settingsdb_events() {
    mailbox::mailbox& box = mailbox::settingsdb_events_be();
    std::string bytes;
    while (running.load()) {
        box.wait();
        // stop() clears `running` before it wakes the mailboxes, so a wake-up for the stop ends
        // the thread here, before another event is handled.
        if (!running.load()) return;
        // Takes all that is queued before waiting again, since several events may have arrived by
        // one wake-up.
        while (box.fetch(bytes)) {
            SettingsDbCtrlMsg ev;
            if (!parse_message(ev, bytes, box.get_name(), "settings event dropped")) continue;
            // A change to another GPS setting, such as the baud rate, does not reopen the port; it
            // is picked up at the next enable event.
            if (ev.config_value().empty() || ev.config_name() != "gpsDeviceEnable") continue;
            if (ev.config_value() == "1") {
                TAVREL_LOG(INFO, "opening the gps driver -- enabled");
                // The GPS thread may be inside serialWork() meanwhile, which gps_port allows. The
                // result is not needed: openGps() has logged any failure.
                openGps();
            } else {
                TAVREL_LOG(INFO, "closed the GPS driver -- not enabled");
                gps->closeDriver();
            }
        }
    }
    TAVREL_LOG(DEBUG, "exiting settingsdb events (backend)");
}

}  // namespace tavrel

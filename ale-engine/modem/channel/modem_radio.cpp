// The modem's radio side: mode and PTT requests to the radio controller, the
// release of PTT when the audio channel has played a transmission out, and
// the radio events (frequency, PTT, scanning).
#include <rapidjson/document.h>

#include <iostream>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/request.h"
#include "controlmsg.pb.h"
#include "modem.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace tavrel {

int modem::cat_ctrl(int type) {
    RadioControllerCtrlMsg msg;
    msg.set_type(static_cast<MessageType>(type));
    // Stopping while the radio controller has not answered gives up with
    // the reply type ERR: the caller sees a failure.
    mailbox::request(mailbox::cat_pair(), msg, mailbox::identity::link, &running);
    return msg.type();
}

int modem::cat_request(int type, const char* failure) {
    std::lock_guard<std::mutex> lk(cat_mutex);
    int r = cat_ctrl(type);
    if (r == OK) return 0;
    TAVREL_LOG(ERROR, failure + std::to_string(r));
    return -1;
}

int modem::catctrl_set_mode_voice() { return cat_request(SET_MODE_VOICE, "unexpected response: "); }

int modem::catctrl_set_mode_data() { return cat_request(SET_MODE_DATA, "unexpected response: "); }

int modem::catctrl_ptt_on() {
    // The mode request's result does not stop the keying.
    if (data_mode_behavior.load() == 1)
        catctrl_set_mode_voice();
    else
        catctrl_set_mode_data();
    return cat_request(PTT_ON, "PTT ON FAILED: unexpected response: ");
}

int modem::catctrl_ptt_off() {
    return cat_request(PTT_OFF, "PTT OFF FAILED: unexpected response: ");
}

void modem::on_tx_complete() {
    std::lock_guard<std::mutex> lk(tx_mutex);
    // Audio queued after the end that completed belongs to a transmission
    // that is still to play; its own completion releases PTT.
    if (audio->tx_queued()) {
        TAVREL_LOGS(DEBUG) << "TX_COMPLETE with audio still queued: PTT stays on" << std::endl;
        return;
    }
    if (catctrl_ptt_off() != 0) {
        TAVREL_LOG(ERROR, "FATAL: PTT OFF FAILED!");
        // Whether the radio is keyed is unknown now; the next transmission
        // asks for PTT again instead of playing on a state nobody confirmed.
    }
    ptt_keyed.store(false);
}

void modem::sink_events_work() {
    auto& box = mailbox::sink_event_modem();
    while (running.load()) {
        box.wait();
        if (!running.load()) break;
        std::string raw;
        while (running.load() && box.fetch(raw)) {
            AudioControlMsg msg;
            if (!msg.ParseFromString(raw)) {
                TAVREL_LOG(ERROR, "audio event does not parse");
                continue;
            }
            if (msg.type() == TX_COMPLETE) on_tx_complete();
        }
    }
}

void modem::on_radio_event(const std::string& json) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("type") ||
        !doc["type"].IsNumber()) {
        TAVREL_LOG(ERROR, "radio event does not parse: " + strip_control(json));
        return;
    }
    auto member_bool = [&](const char* k) {
        return doc.HasMember(k) && doc[k].IsBool() && doc[k].GetBool();
    };
    auto member_double = [&](const char* k) {
        return doc.HasMember(k) && doc[k].IsNumber() ? doc[k].GetDouble() : 0.0;
    };
    const int type = doc["type"].GetInt();
    switch (type) {
        case ERR:
        case OK:
        case PTT:
            // The CCIR 493-4 call detection hears our own transmitter: off while keyed.
            ccir_call_detect.store(!member_bool("ptt"));
            break;
        case CHANNEL:
            frequency.store(member_double("frequency"));
            event_timestamp.store(member_double("timestamp"));
            break;
        case SCANNING:
            scanning.store(member_bool("scanning"));
            break;
        case STATUS:
        case USER_SCAN_MODE:
        case CYCLE_COMPLETE:
        case VOICE_MODE:
        case SQUELCH_CHANGED:
        case HW_CALL_DETECT:
            break;
        default:
            TAVREL_LOGS(WARNING) << "modem: unhandled cat event " << type << std::endl;
    }
}

void modem::cat_events() {
    auto& box = mailbox::cat_events_modem();
    while (running.load()) {
        box.wait();
        if (!running.load()) break;
        std::string raw;
        while (running.load() && box.fetch(raw)) on_radio_event(raw);
    }
}

}  // namespace tavrel

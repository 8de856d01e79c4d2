// Radio events: the controller's view of the radio (frequency, scan mode), the
// automatic return to scanning, and the scan cycle between soundings. Events
// arrive as the radio controller's JSON text; one that lacks a key its type
// needs, or holds it with another kind of value, is logged and left alone.
#include <rapidjson/document.h>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "link/linkcontroller.h"
#include "messagetype.pb.h"

namespace tavrel {

// Feeds radio events from a mailbox into the controller's state. The loop in cat_events checks
// running again after each wait and before each fetch, so a stop leaves queued events unhandled.
// handle_cat_event parses one event and branches on its integer type, checking a needed key before
// any state changes. Tuning and mode events keep the known radio channel and the automatic return
// to scanning up to date, while the cycle events count only in eSTATE_ALE_SOUND_SCAN.
void linkcontroller::cat_events() {
    mailbox::mailbox& in = mailbox::cat_events_sc();
    while (running) {
        in.wait();
        if (!running) return;
        std::string json;
        while (running && in.fetch(json)) handle_cat_event(json);
    }
}

void linkcontroller::handle_cat_event(const std::string& json) {
    rapidjson::Document d;
    d.Parse(json.c_str(), json.size());
    // The order of the tests matters: members may be looked up only once the text has parsed to an
    // object, and a value read as an integer only once its kind is known.
    if (d.HasParseError() || !d.IsObject() || !d.HasMember("type") || !d["type"].IsInt()) {
        TAVREL_LOG(ERROR, "unhandled cat event: not a radio event: " + json.substr(0, 80));
        return;
    }
    const int type = d["type"].GetInt();
    // Returns true when the event must be given up, after logging the key. The caller's condition
    // tests presence before kind, because indexing a missing key is an error in rapidjson.
    auto lacks = [&](const char* key, bool ok) {
        if (ok) return false;
        TAVREL_LOG(ERROR, "unhandled cat event " + std::to_string(type) + ": \"" + key +
                              "\" missing or of the wrong kind");
        return true;
    };
    auto has = [&](const char* key) { return d.HasMember(key); };
    // Extends a wait that is already running; a stopped timer stays stopped, so an event here
    // never begins an automatic return by itself.
    auto restart_auto_scan = [&] {
        if (!auto_scan_timer.stopped()) auto_scan_timer.start(clamp_ms(auto_scan_timeout_ms));
    };

    switch (type) {
        case CHANNEL:
            if (lacks("frequency", has("frequency") && d["frequency"].IsNumber())) return;
            restart_auto_scan();
            set_frequency(d["frequency"].GetDouble());
            {
                // Moved off the channel last tuned: an answer retunes.
                std::lock_guard<std::mutex> lk(answer_mutex);
                // An event repeating the tuned frequency keeps the channel known, and an answer
                // need not retune; any other value drops it.
                if (radio_channel.frequency != d["frequency"].GetDouble())
                    radio_channel_known = false;
            }
            break;
        case PTT:
            if (lacks("ptt", has("ptt") && d["ptt"].IsBool())) return;
            // Only pressing the key matters. Each press restarts the link timer in full, so an ALE
            // or AQC link in use does not time out from its start; the release changes nothing.
            if (d["ptt"].GetBool()) {
                auto_scan_timer.stop();
                if (ale_linked || aqc_linked) link_timer.start(clamp_ms(link_timeout_ms));
            }
            break;
        case SCANNING:
            forget_radio_channel();
            auto_scan_timer.stop();
            break;
        case STATUS:
            break;
        case USER_SCAN_MODE:
            if (lacks("scanning", has("scanning") && d["scanning"].IsBool())) return;
            radio_scanning = d["scanning"].GetBool();
            // Once the radio scans, its last channel no longer holds and there is nothing to
            // return to. A false value only updates the flag.
            if (radio_scanning) {
                forget_radio_channel();
                auto_scan_timer.stop();
            }
            break;
        case CYCLE_COMPLETE:
            if (state != eSTATE_ALE_SOUND_SCAN) break;
            call_listen_timer.stop();
            // Sounding needs the radio to stand still, so a failed pause ends in idle instead of a
            // sounding.
            if (catctrl_scan_pause(0) != 0) {
                TAVREL_LOG(ERROR, "failed to pause scanning!!");
                go_idle();
            } else {
                ale_sound_lbt();
            }
            break;
        case VOICE_MODE:
            forget_radio_channel();  // the mode changed at the radio
            restart_auto_scan();
            break;
        case SQUELCH_CHANGED:
            restart_auto_scan();
            break;
        case CYCLE_ABORT:
            if (state != eSTATE_ALE_SOUND_SCAN) break;
            call_listen_timer.stop();
            send_log_msg("[MIL-STD-188-141B ALE]: Scan cycle aborted, deferred sounding.");
            sounding_active = true;
            send_sound_complete_event_msg();
            // The sounding is put off by a random time, and the state returns to idle until then.
            sound_timer.start(clamp_ms(get_random_timeout()));
            go_idle();
            break;
        case HW_CALL_DETECT:
            call_listen_timer.start(clamp_ms(listen_hold_ms));
            break;
        case PTT_ERROR: {
            if (lacks("status", has("status") && d["status"].IsString())) return;
            const std::string status = d["status"].GetString();
            TAVREL_LOG(ERROR, "PTT CONTROL ERROR: " + status);
            report_tx_failed(status);
            go_idle();
            auto_scan_timer.stop();
            break;
        }
        default:
            TAVREL_LOG(ERROR, "unhandled cat event " + std::to_string(type));
            break;
    }
}

}  // namespace tavrel

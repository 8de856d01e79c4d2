// The settings the link controller works with: the load when the control
// thread starts (a settings table that does not answer ends the process; an
// empty text is never a reason to stop: the settings pages can clear any of
// them; any other missing or malformed value keeps its initial value), and the
// settings it follows while running through the settings events.
#include <iostream>
#include <stdexcept>

#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/parse.h"
#include "bus/request.h"
#include "link/linkcontroller.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace {

// Base-10 integers as the standard conversion reads them: leading blanks,
// a sign, digits, anything after them ignored; no digits or a value outside
// 32 bits throws.
int32_t to_int(const std::string& text) { return std::stoi(text); }
double to_double(const std::string& text) { return std::stod(text); }

}  // namespace

int linkcontroller::get_setting(const std::string& name, std::string& value) {
    SettingsDbCtrlMsg msg;
    msg.set_type(GET_SETTING);
    msg.set_config_name(name);
    settingsdb_ctrl(msg);
    if (msg.type() == OK) {
        value = msg.config_value();
        return 0;
    }
    TAVREL_LOG(ERROR,
               "unexpected response: " + std::to_string(msg.type()) + ", failed to load " + name);
    return -1;
}

bool linkcontroller::load_settings() {
    bool valid = true;

    // Texts: a table that does not answer makes the configuration invalid,
    // but every other setting is still read so the log names everything that
    // is wrong. An empty value (the table answers a name it does not hold the
    // same way) is taken as it stands: the reporting key and URL and the
    // SELCAL codes turn their feature off, and an own address left empty
    // holds transmissions back (missing_own_settings).
    auto text = [&](const char* name, std::string& member) {
        std::string value;
        if (get_setting(name, value) != 0) {
            valid = false;
            return false;
        }
        write_text(member, value);
        return !value.empty();
    };
    // Every other setting: missing keeps the initial value; a value that does
    // not parse is logged and keeps it too.
    auto number = [&](const char* name, const char* failure, auto&& store) {
        std::string value;
        if (get_setting(name, value) != 0) return false;
        try {
            store(value);
        } catch (const std::exception& e) {
            TAVREL_LOG(ERROR, std::string(failure) + e.what());
            return false;
        }
        return true;
    };
    auto seconds = [&](const char* name, const char* failure, std::atomic<int64_t>& member) {
        return number(name, failure,
                      [&](const std::string& s) { member = int64_t(to_int(s)) * 1000; });
    };
    auto integer = [&](const char* name, const char* failure, std::atomic<int32_t>& member) {
        return number(name, failure, [&](const std::string& s) { member = to_int(s); });
    };
    auto millis = [&](const char* name, const char* failure, std::atomic<int64_t>& member) {
        return number(name, failure, [&](const std::string& s) { member = to_int(s); });
    };
    auto flag = [&](const char* name, const char* failure, std::atomic<bool>& member) {
        return number(name, failure, [&](const std::string& s) { member = to_int(s) != 0; });
    };

    if (text("sharesReportingKey", shares_key))
        TAVREL_LOG(INFO, "Loaded sharesReportingKey = ********");  // the key itself never
    if (text("sharesReportingUrl", shares_url))
        TAVREL_LOG(INFO, "Loaded sharesReportingUrl = " + url_for_log(read_text(shares_url)));
    if (seconds("AutoScanTimeout", "Failed setting AutoScanTimeout: ", auto_scan_timeout_ms)) {
        if (auto_scan_timeout_ms > 0) {
            TAVREL_LOGS(DEBUG) << "STARTING AUTO SCAN TIMER : " << auto_scan_timeout_ms
                               << std::endl;
            auto_scan_timer.start(clamp_ms(auto_scan_timeout_ms));
        } else {
            TAVREL_LOGS(DEBUG) << "AUTO SCAN TIMER DISABLED" << std::endl;
            auto_scan_timer.stop();
        }
    }
    integer("LQADecay", "failed to set: ", lqa_decay);
    integer("LQAWindow", "failed to set:", lqa_window);
    flag("AleLqaExchange", "failed to set:", ale_lqa_exchange);
    seconds("CallListenTime", "failed to set: ", call_listen_time_ms);
    flag("EnableSounding", "failed to set: ", enable_sounding);
    flag("EnableLbt", "failed to set: ", enable_lbt);
    flag("EnableAnycall", "failed to set: ", enable_anycall);
    flag("EnableAllcall", "failed to set: ", enable_allcall);
    seconds("LbtTimeout", "failed to set: ", lbt_timeout_ms);
    integer("HangupSoundLength", "failed to set: ", hangup_sound_length);
    flag("UseHangupSound", "failed to set: ", use_hangup_sound);
    flag("reporting", "failed to set: ", reporting);
    if (number("GpsLocationLat",
               "failed to set: ", [&](const std::string& s) { gps_lat = to_double(s); }))
        TAVREL_LOG(DEBUG, "Loaded GPS LAT: = " + std::to_string(gps_lat.load()));
    if (number("GpsLocationLon",
               "failed to set: ", [&](const std::string& s) { gps_lon = to_double(s); }))
        TAVREL_LOG(DEBUG, "Loaded GPS LON: = " + std::to_string(gps_lon.load()));
    integer("GpsStatus", "failed to set: ", gps_status);
    flag("gpsResponseEnabled", "failed to set: ", gps_response_enabled);
    flag("gpsAutomaticReports", "failed to set gpsAutomaticReports: ", gps_automatic_reports);
    if (reporting) {
        opts.reports->post_online(user_agent, read_text(shares_url), read_text(shares_key),
                                  static_cast<int32_t>(heartbeat_interval_ms / 1000), gps_lat,
                                  gps_lon, gps_response_enabled);
        heartbeat_timer.start(clamp_ms(heartbeat_interval_ms));
    }
    seconds("LinkTimeout", "failed to set: ", link_timeout_ms);
    millis("CallResponseTimeout", "failed to set: ", call_response_timeout_ms);
    millis("CallAckTimeout", "failed to set: ", call_ack_timeout_ms);
    millis("ArqResponseTimeout", "failed to set: ", arq_response_timeout_ms);
    integer("CallRetryCount", "failed to set: ", call_retry_count);
    integer("ArqRetryCount", "failed to set: ", arq_retry_count);
    seconds("CallTimeout", "failed to set: ", selcall_call_timeout_ms);
    seconds("selCalCallTimeout", "failed to set: ", selcal_call_timeout_ms);
    integer("TxTunePreamble", "failed to set: ", tx_tune_preamble);
    integer("TxTuneGap", "failed to set: ", tx_tune_gap);
    integer("VoxPreamble", "failed to set: ", vox_preamble);
    integer("SilencePreamble", "failed to set silence_preamble: ", silence_preamble);
    text("myAddr", my_address);
    text("myAddr6", my_address6);
    if (text("myCall", my_call)) write_text(station_id, read_text(my_call));
    text("myAddrSelCal16", my_selcal16);
    text("myAddrSelCal32", my_selcal32);
    const std::string missing = missing_own_settings();
    if (valid && !missing.empty()) {
        TAVREL_LOG(ERROR, "own address not set: " + missing);
        send_user_status_msg(own_settings_refusal(missing));
    }
    return valid;
}

std::string linkcontroller::missing_own_settings() {
    std::string out;
    const std::pair<const char*, const std::string*> own[] = {
        {"myAddr", &my_address}, {"myAddr6", &my_address6}, {"myCall", &my_call}};
    for (const auto& [name, member] : own)
        if (read_text(*member).empty()) out += std::string(out.empty() ? "" : ", ") + name;
    return out;
}

std::string linkcontroller::own_settings_refusal(const std::string& missing) {
    return "Transmitting is off until the station's own addresses are set: " + missing + ".";
}

void linkcontroller::settingsdb_events_work() {
    bool valid = true;
    std::string value;
    if (get_setting("dataModeBehavior", value) != 0) {
        valid = false;
    } else {
        TAVREL_LOGS(DEBUG) << "****************GOT dataModeBehavior = " << value << std::endl;
        try {
            int32_t v = to_int(value);
            if (v >= 0 && v <= 2)
                data_mode_behavior = v;
            else
                TAVREL_LOG(ERROR, "invalid DataModeBehavior in settings DB, ignoring");
        } catch (const std::exception& e) {
            TAVREL_LOG(ERROR, std::string("stoi() failed: ") + e.what());
            valid = false;
        }
    }
    if (!valid && running) {
        TAVREL_LOGS(ERROR) << "LC: FATAL ERROR, INVALID CONFIGATION" << std::endl;
        opts.exit_process(-1);
        return;
    }

    mailbox::mailbox& in = mailbox::settingsdb_events_lc();
    while (running) {
        in.wait();
        if (!running) break;
        std::string bytes;
        while (running && in.fetch(bytes)) {
            SettingsDbCtrlMsg msg;
            if (!parse_message(msg, bytes, in.get_name())) continue;
            const std::string& name = msg.config_name();
            const std::string& v = msg.config_value();
            // An emptied SELCAL code turns SELCAL answering off and an emptied
            // own address holds transmissions back; other settings keep their
            // value when their row goes.
            const bool text_setting = name == "myAddrSelCal16" || name == "myAddrSelCal32" ||
                                      name == "myAddr" || name == "myAddr6" || name == "myCall";
            if (v.empty() && !text_setting) continue;
            try {
                if (name == "dataModeBehavior") {
                    int32_t n = to_int(v);
                    if (n >= 0 && n <= 2)
                        data_mode_behavior = n;
                    else
                        TAVREL_LOG(ERROR, "invalid DataModeBehavior in settings DB, ignoring");
                } else if (name == "selCalCallTimeout") {
                    int32_t n = to_int(v);
                    TAVREL_LOGS(DEBUG) << "updating SELCAL call timeout: " << n << std::endl;
                    selcal_call_timeout_ms = int64_t(n) * 1000;
                } else if (name == "myAddrSelCal16") {
                    write_text(my_selcal16, v);
                    TAVREL_LOGS(DEBUG)
                        << "updating my SELCAL 16 address: " << strip_control(v) << std::endl;
                } else if (name == "myAddrSelCal32") {
                    write_text(my_selcal32, v);
                    TAVREL_LOGS(DEBUG)
                        << "updating my SELCAL 32 address: " << strip_control(v) << std::endl;
                } else if (name == "myAddr") {
                    write_text(my_address, v);
                } else if (name == "myAddr6") {
                    write_text(my_address6, v);
                } else if (name == "myCall") {
                    write_text(my_call, v);
                }
            } catch (const std::exception& e) {
                TAVREL_LOG(ERROR, std::string("stoi() failed: ") + e.what());
            }
        }
    }
    TAVREL_LOGS(DEBUG) << "exiting settingsdb events" << std::endl;
}

}  // namespace tavrel

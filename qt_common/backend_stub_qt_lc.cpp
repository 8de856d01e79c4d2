// The link controller's running settings and commands: one
// LinkControllerCtrlMsg per slot (three slots follow it with a message to the
// radio controller). Values are passed through unchanged, in the link
// controller's units; the pages store the settings for the next start
// themselves.
#include "linkcontrollerctrlmsg.pb.h"
#include "qt_common/backend_stub_qt.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace tavrel {

namespace {
const char* const requester = "127.0.0.1:5000";
std::string utf8(const QString& s) { return s.toStdString(); }
}  // namespace

// fill runs before this returns, which is what lets callers capture their arguments by reference.
// An empty fill, as made from nullptr, is skipped, because calling an empty std::function throws.
// The 0 says only that the message was handed to send(), not that the link controller accepted it.
int backend_stub_qt::lc_send(MessageType type,
                             const std::function<void(::LinkControllerCtrlMsg&)>& fill) {
    LinkControllerCtrlMsg m;
    m.set_reply_to(requester);
    m.set_type(type);
    if (fill) fill(m);
    send(type, m.SerializeAsString());
    return 0;
}

// A member rather than a file-local helper, since setPullRtsHigh(), setPullDtrHigh() and
// setUseDataMode() call it from the radio file.
int backend_stub_qt::rc_send_bool(MessageType type, bool value) {
    RadioControllerCtrlMsg m;
    m.set_reply_to(requester);
    m.set_type(type);
    m.set_boolean(value);
    send(type, m.SerializeAsString());
    return 0;
}

// Defines a whole member function, so the slot must be declared in the class with an int
// parameter. With the pair set_tune_gap and LC_SET_TUNE_GAP, set_tune_gap(200) sends that type
// with time 200.
#define TAVREL_LC_TIME(slot, type)                                                 \
    int backend_stub_qt::slot(int msec) {                                          \
        return lc_send(type, [&](LinkControllerCtrlMsg& m) { m.set_time(msec); }); \
    }
// Differs from the time macro only in the field filled. Both take an int, so the compiler does not
// notice a slot listed under the wrong one.
#define TAVREL_LC_COUNT(slot, type)                                                  \
    int backend_stub_qt::slot(int count) {                                           \
        return lc_send(type, [&](LinkControllerCtrlMsg& m) { m.set_count(count); }); \
    }
#define TAVREL_LC_BOOL(slot, type)                                                     \
    int backend_stub_qt::slot(bool value) {                                            \
        return lc_send(type, [&](LinkControllerCtrlMsg& m) { m.set_boolean(value); }); \
    }

// The type cannot be derived from the slot's name: set_auto_scan_timeout sends
// SET_AUTO_SCAN_TIMEOUT, without the LC_ in front.
TAVREL_LC_TIME(set_ale_link_timeout, LC_SET_ALE_LINK_TIMEOUT)
TAVREL_LC_TIME(set_ale_call_response_timeout, LC_SET_ALE_CALL_RESPONSE_TIMEOUT)
TAVREL_LC_TIME(set_ale_call_ack_timeout, LC_SET_ALE_CALL_ACK_TIMEOUT)
TAVREL_LC_COUNT(set_ale_call_retry_count, LC_SET_ALE_CALL_RETRY_COUNT)
TAVREL_LC_COUNT(set_ale_msg_retry_count, LC_SET_ALE_MSG_RETRY_COUNT)
TAVREL_LC_TIME(set_aqc_arq_response_timeout, LC_SET_AQC_ARQ_RESPONSE_TIMEOUT)
TAVREL_LC_COUNT(set_aqc_arq_retry_count, LC_SET_AQC_ARQ_RETRY_COUNT)
TAVREL_LC_TIME(set_selcall_call_timeout, LC_SET_SELCALL_CALL_TIMEOUT)
TAVREL_LC_TIME(set_call_listen_timeout, LC_SET_CALL_LISTEN_TIMEOUT)
TAVREL_LC_TIME(set_auto_scan_timeout, SET_AUTO_SCAN_TIMEOUT)
TAVREL_LC_TIME(set_lbt_timeout, LC_SET_LBT_TIMEOUT)
TAVREL_LC_TIME(set_sounding_timeout, LC_SET_SOUNDING_TIMEOUT)
TAVREL_LC_TIME(set_response_preamble_length, LC_SET_RESPONSE_PREAMBLE_LENGTH)
TAVREL_LC_TIME(set_ale_call_cycle_time, LC_SET_ALE_CALL_CYCLE_TIME)
TAVREL_LC_TIME(set_tune_preamble, LC_SET_TUNE_PREAMBLE)
TAVREL_LC_TIME(set_tune_gap, LC_SET_TUNE_GAP)
TAVREL_LC_TIME(set_vox_preamble, LC_SET_VOX_PREAMBLE)
TAVREL_LC_TIME(set_silence_preamble, LC_SET_SILENCE_PREAMBLE)

TAVREL_LC_BOOL(set_lbt_enable, LC_SET_LBT_ENABLE)
TAVREL_LC_BOOL(set_anycall_enable, LC_SET_ANYCALL_ENABLE)
TAVREL_LC_BOOL(set_allcall_enable, LC_SET_ALLCALL_ENABLE)
TAVREL_LC_BOOL(set_sounding_enable, LC_SET_SOUNDING_ENABLE)
TAVREL_LC_BOOL(set_ale_lqa_exchange_enable, LC_SET_ALE_LQA_EXCHANGE_ENABLE)
TAVREL_LC_BOOL(set_aqc_use_allcall_preamble, LC_SET_AQC_USE_ALLCALL_PREAMBLE)
TAVREL_LC_BOOL(set_scan_resume_on_hangup, LC_SET_SCAN_ON_HANGUP)
TAVREL_LC_BOOL(set_reporting, LC_SET_REPORTING)
TAVREL_LC_BOOL(filterShortAddrs, LC_FILTER_SHORT_ADDRS)

#undef TAVREL_LC_TIME
#undef TAVREL_LC_COUNT
#undef TAVREL_LC_BOOL

int backend_stub_qt::set_use_hangup_sound(bool checked, int msec) {
    // Flag and time share one message, so a new flag is not paired with an old time. The time is
    // set even when checked is false.
    return lc_send(LC_SET_USE_HANGUP_SOUND, [&](LinkControllerCtrlMsg& m) {
        m.set_boolean(checked);
        m.set_time(msec);
    });
}

int backend_stub_qt::set_address(QString address, QString address6, QString callsign,
                                 QString relayaddress) {
    // All four values are set on each call, empty ones included, so a caller changing one has to
    // pass the other three again.
    return lc_send(LC_SET_ADDRESS, [&](LinkControllerCtrlMsg& m) {
        m.set_address(utf8(address));
        m.set_address6(utf8(address6));
        m.set_callsign(utf8(callsign));
        m.set_relayaddress(utf8(relayaddress));
    });
}

int backend_stub_qt::lc_set_id(QString callsign) {
    // Fills the same callsign field as set_address(); only the type tells the two requests apart.
    return lc_send(LC_SET_ID, [&](LinkControllerCtrlMsg& m) { m.set_callsign(utf8(callsign)); });
}

int backend_stub_qt::set_shares_report_url(QString url) {
    return lc_send(LC_SET_SHARES_REPORT_URL,
                   [&](LinkControllerCtrlMsg& m) { m.set_url(utf8(url)); });
}

int backend_stub_qt::set_shares_report_key(QString key) {
    return lc_send(LC_SET_SHARES_REPORT_KEY,
                   [&](LinkControllerCtrlMsg& m) { m.set_key(utf8(key)); });
}

int backend_stub_qt::set_gps_location(float lat, float lon) {
    // One message for both coordinates, so that a new latitude cannot be combined with an old
    // longitude.
    return lc_send(LC_SET_GPS_LOCATION, [&](LinkControllerCtrlMsg& m) {
        m.set_gps_lat(lat);
        m.set_gps_lon(lon);
    });
}

int backend_stub_qt::set_gps_status(int status) {
    return lc_send(LC_SET_GPS_STATUS, [&](LinkControllerCtrlMsg& m) { m.set_gps_status(status); });
}

int backend_stub_qt::set_gps_enable(bool enabled) {
    // Fills its own gps_enable field, not the general boolean that the TAVREL_LC_BOOL slots use.
    return lc_send(LC_SET_GPS_ENABLE, [&](LinkControllerCtrlMsg& m) { m.set_gps_enable(enabled); });
}

int backend_stub_qt::set_gps_automatic(bool enabled) {
    return lc_send(LC_SET_GPS_AUTOMATIC,
                   [&](LinkControllerCtrlMsg& m) { m.set_gps_automatic(enabled); });
}

// The GPS receiver is switched through the gpsDeviceEnable setting.
int backend_stub_qt::set_gps_device_enable(bool) { return 0; }

// The type alone is the command. Holds are not counted here: two holds and one resume are just
// three messages.
int backend_stub_qt::hold_ale_link_timeout() { return lc_send(LC_HOLD_ALE_LINK_TIMEOUT, nullptr); }

int backend_stub_qt::resume_ale_link_timeout() {
    return lc_send(LC_RESUME_ALE_LINK_TIMEOUT, nullptr);
}

// The link controller first, so that it knows before the radio controller
// lets go of (or reopens) the radio.
int backend_stub_qt::releaseAssets() {
    lc_send(LC_SET_RELEASE, [](LinkControllerCtrlMsg& m) { m.set_boolean(true); });
    return rc_send_bool(SET_RELEASE, true);
}

int backend_stub_qt::acquireAssets() {
    lc_send(LC_SET_RELEASE, [](LinkControllerCtrlMsg& m) { m.set_boolean(false); });
    return rc_send_bool(SET_RELEASE, false);
}

int backend_stub_qt::setGlobalTxEnable(bool val) {
    // The result can be dropped because lc_send() returns 0 in all cases.
    lc_send(LC_GLOBAL_TX_ENABLE, [&](LinkControllerCtrlMsg& m) { m.set_boolean(val); });
    return rc_send_bool(GLOBAL_TX_ENABLE, val);
}

}  // namespace tavrel

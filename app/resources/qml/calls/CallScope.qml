// The root's timers, list models, windows and dialogs by name, for the call
// pages' `scope`: they are ids and context objects of the root document,
// found here through the documents this object is declared in.
import QtQuick 2.15

QtObject {
    function names() {
        return {
            "callTimer": typeof callTimer !== "undefined" ? callTimer : null,
            "selcall_flash_timer": typeof selcall_flash_timer !== "undefined" ? selcall_flash_timer : null,
            "selcall_flash_period_timer": typeof selcall_flash_period_timer !== "undefined" ? selcall_flash_period_timer : null,
            "cw_flash_timer": typeof cw_flash_timer !== "undefined" ? cw_flash_timer : null,
            "data_show_timer": typeof data_show_timer !== "undefined" ? data_show_timer : null,
            "soundingFlashTimer": typeof soundingFlashTimer !== "undefined" ? soundingFlashTimer : null,
            "call_alert_selective_itimer": typeof call_alert_selective_itimer !== "undefined" ? call_alert_selective_itimer : null,
            "call_alert_emergency_itimer": typeof call_alert_emergency_itimer !== "undefined" ? call_alert_emergency_itimer : null,
            "msg_alert_selective_itimer": typeof msg_alert_selective_itimer !== "undefined" ? msg_alert_selective_itimer : null,
            "msg_alert_emergency_itimer": typeof msg_alert_emergency_itimer !== "undefined" ? msg_alert_emergency_itimer : null,
            "inbound_call_missed_alert_itimer": typeof inbound_call_missed_alert_itimer !== "undefined" ? inbound_call_missed_alert_itimer : null,
            "inbound_call_missed_alert_timeout_timer": typeof inbound_call_missed_alert_timeout_timer !== "undefined" ? inbound_call_missed_alert_timeout_timer : null,
            "message_answer_timeout": typeof message_answer_timeout !== "undefined" ? message_answer_timeout : null,
            "message_received_timeout": typeof message_received_timeout !== "undefined" ? message_received_timeout : null,
            "networkListModel": typeof networkListModel !== "undefined" ? networkListModel : null,
            "networkAddressModel": typeof networkAddressModel !== "undefined" ? networkAddressModel : null,
            "channelSelectModel": typeof channelSelectModel !== "undefined" ? channelSelectModel : null,
            "allActivityModel": typeof allActivityModel !== "undefined" ? allActivityModel : null,
            "newStationsModel": typeof newStationsModel !== "undefined" ? newStationsModel : null,
            "myCallsModel": typeof myCallsModel !== "undefined" ? myCallsModel : null,
            "contactModel": typeof contactModel !== "undefined" ? contactModel : null,
            "convModel": typeof convModel !== "undefined" ? convModel : null,
            "convModelIndex": typeof convModelIndex !== "undefined" ? convModelIndex : null,
            "user_event_dialog": typeof user_event_dialog !== "undefined" ? user_event_dialog : null,
            "main_window": typeof main_window !== "undefined" ? main_window : null,
            "callWindow": typeof callWindow !== "undefined" ? callWindow : null,
            "conversationDrawer": typeof conversationDrawer !== "undefined" ? conversationDrawer : null,
            "conversationPageDrawer": typeof conversationPageDrawer !== "undefined" ? conversationPageDrawer : null,
            "selectiveCallPageDrawer": typeof selectiveCallView !== "undefined" ? selectiveCallView : null
        }
    }
}

// The strip at the top of the call window: transmit/receive meter, call
// indicator, frequency (or scanning/sounding), and the controls that act on
// the radio during a call.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "callrules.js" as Rules

RowLayout {
    id: strip
    property var root: null
    // Timers, models, windows and dialogs of the root (names resolved by
    // CallScope in the program); the root itself where it holds them.
    property var scope: root
    property var bridge: null
    property bool showHangup: false
    spacing: 4

    function dialogs() {
        return scope.main_window ? scope.main_window : root
    }
    function play(src) {
        Rules.play(root, bridge, src)
    }

    Label {
        objectName: "meterText"
        text: strip.root ? strip.root.signal_meter_text : ""
        color: strip.root && strip.root.signal_meter_tx ? strip.root.signal_meter_color : palette.windowText
        font.bold: true
    }
    ProgressBar {
        Layout.preferredWidth: 40
        value: strip.root ? strip.root.signal_meter_value : 0
    }
    Rectangle {
        width: 12
        height: 12
        radius: 6
        color: "#4CAF50"
        opacity: strip.root ? strip.root.selcall_indicator_opacity : 0
    }
    Label {
        objectName: "radioState"
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        elide: Text.ElideRight
        textFormat: Text.PlainText
        opacity: strip.root && strip.root.sounding && !strip.root.sounding_flash ? 0.3 : 1.0
        text: {
            if (!strip.root)
                return ""
            if (strip.root.sounding)
                return "Sounding"
            if (strip.root.scanning)
                return "Scanning"
            return strip.root.currentFreq > 0 ? (strip.root.currentFreq / 1000) + " kHz" : ""
        }
    }
    Button {
        flat: true
        font.pixelSize: 11
        padding: 4
        // As wide as its word (the style gives a button at least 100 pixels:
        // the strip grew wider than the call window once "Hangup" showed).
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        text: "Hangup"
        visible: strip.showHangup
        ToolTip.text: "Hangup call"
        ToolTip.visible: hovered
        onClicked: strip.dialogs().hangup_dialog.open()
    }
    Button {
        flat: true
        font.pixelSize: 11
        padding: 4
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        text: strip.root && strip.root.user_scan_mode ? "STOP SCAN" : "SCAN"
        visible: strip.root ? !strip.root.isLinked : false
        ToolTip.text: "Start or stop channel scanning"
        ToolTip.visible: hovered
        onClicked: {
            var r = strip.root
            if (r.sounding) {
                strip.play(":/touch_tone_500hz.wav")
                strip.bridge.tx_abort()
                r.sounding = false
                if (r.user_scan_mode) {
                    r.user_scan_mode = false
                    strip.bridge.setScan(false)
                }
            } else {
                r.user_scan_mode = !r.user_scan_mode
                strip.bridge.setScan(r.user_scan_mode)
            }
        }
    }
    Button {
        flat: true
        font.pixelSize: 11
        padding: 4
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        objectName: "modeToggle"
        text: strip.root && strip.root.callModeVoice ? "VOICE" : "DATA"
        ToolTip.text: "Toggle radio between VOICE or DATA modes"
        ToolTip.visible: hovered
        onClicked: strip.root.callModeVoice ? strip.bridge.setModeData() : strip.bridge.setModeVoice()
    }
    Rectangle {
        width: 12
        height: 12
        radius: 2
        color: "#2196F3"
        opacity: strip.root ? strip.root.location_indicator_icon_opacity : 0
    }
    Button {
        flat: true
        font.pixelSize: 11
        padding: 4
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        text: "CW"
        ToolTip.text: "Send CW ID"
        ToolTip.visible: hovered
        onClicked: {
            var r = strip.root
            if (r.transmit_enabled && !r.user_scan_mode)
                strip.dialogs().cw_dialog.open()
        }
    }
    Label {
        objectName: "callTime"
        visible: strip.root ? strip.root.isLinked : false
        text: strip.root ? strip.root.calltime : ""
    }
}

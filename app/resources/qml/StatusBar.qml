// The strip across the top of the main window: receive/transmit state,
// signal, call and link indicators and the frequency on the left; audio
// source, hang-up, scan, voice/data, location, CW identification, call time
// and the UTC clock on the right.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import "rootfunctions.js" as Root

Rectangle {
    id: bar
    color: main.panelColor

    function freq_display_string() {
        return Root.freqText(main.currentFreq, main.scanning, main.sounding, main.sounding_flash);
    }

    component Icon: Image {
        width: 16
        height: 16
        sourceSize.width: 16
        sourceSize.height: 16
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        fillMode: Image.PreserveAspectFit
    }

    component IconButton: Q.AbstractButton {
        id: ib
        property string icon_source: ""
        property string tip: ""
        width: 18
        height: 18
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        Q.ToolTip.visible: hovered && tip.length > 0
        Q.ToolTip.text: tip
        Q.ToolTip.delay: 1000
        Q.ToolTip.timeout: 5000
        background: Rectangle { color: ib.hovered || ib.pressed ? main.highlightColor : "transparent" }
        contentItem: Image {
            source: ib.icon_source
            sourceSize.width: 16
            sourceSize.height: 16
            fillMode: Image.PreserveAspectFit
        }
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height
        spacing: 6

        Q.Label {
            objectName: "rxTxLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: main.signal_meter_text
            // Receiving, the theme's own colour (the stored one is the
            // theme's of the moment the transmission ended).
            color: main.signal_meter_tx ? main.signal_meter_color : main.foregroundColor
            font.family: b612mono_bold.name
            font.pixelSize: 12
        }
        Item {
            width: 30
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            clip: true
            Image {
                width: 30 * Math.max(0, Math.min(1, main.signal_meter_value))
                height: 14
                clip: true
                fillMode: Image.TileHorizontally
                horizontalAlignment: Image.AlignLeft
                source: main.signal_meter_tx ? "qrc:/icons/gauge_tx.svg" : "qrc:/icons/gauge.svg"
                sourceSize.width: 30
                sourceSize.height: 14
            }
        }
        Icon {
            source: main.signal_meter_tx ? "qrc:/icons/call_tx.svg" : "qrc:/icons/call.svg"
            opacity: main.selcall_indicator_opacity
        }
        IconButton {
            objectName: "linkIndicator"
            icon_source: "qrc:/icons/link.svg"
            opacity: main.aqc_link_indicator_opacity
            enabled: opacity > 0
            tip: "Link status, click to hangup"
            onClicked: main_window.hangup_dialog.open()
        }
        Q.Label {
            objectName: "frequencyText"
            anchors.verticalCenter: parent.verticalCenter
            text: bar.freq_display_string()
            color: main.foregroundColor
            font.family: b612mono_regular.name
            font.pixelSize: 12
        }
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height
        spacing: 6

        Icon {
            source: main.channelAudio ? main_window.headsetIcon : main_window.microphoneIcon
            Q.ToolTip.text: "Operator Audio Source"
            Q.ToolTip.delay: 1000
            Q.ToolTip.timeout: 5000
            Q.ToolTip.visible: sourceHover.hovered
            HoverHandler { id: sourceHover }
        }
        IconButton {
            objectName: "hangupButton"
            visible: main.isLinked
            enabled: main.isLinked
            icon_source: "qrc:/icons/hangup.svg"
            tip: "Hangup call"
            onClicked: main_window.hangup_dialog.open()
        }
        IconButton {
            objectName: "scanButton"
            visible: !main.isLinked
            icon_source: main.user_scan_mode ? "qrc:/icons/scan_stop.svg" : "qrc:/icons/scan_start.svg"
            tip: "Start or stop channel scanning"
            onClicked: main_window.stationActions.scanOrStop()
        }
        Q.AbstractButton {
            id: voiceData
            objectName: "voiceDataButton"
            anchors.verticalCenter: parent.verticalCenter
            height: 18
            width: voiceDataLabel.implicitWidth + 6
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            Q.ToolTip.visible: hovered
            Q.ToolTip.text: "Toggle radio between VOICE or DATA modes"
            Q.ToolTip.delay: 1000
            Q.ToolTip.timeout: 5000
            background: Rectangle {
                color: voiceData.hovered || voiceData.pressed ? main.highlightColor : "transparent"
            }
            contentItem: Q.Label {
                id: voiceDataLabel
                text: main.callModeVoice ? "VOICE" : "DATA"
                color: main.foregroundColor
                font.family: b612mono_bold.name
                font.pixelSize: 11
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: main.callModeVoice ? main.bridge("setModeData") : main.bridge("setModeVoice")
        }
        Icon {
            source: "qrc:/icons/location.svg"
            opacity: main.location_indicator_icon_opacity
        }
        IconButton {
            objectName: "cwButton"
            icon_source: "qrc:/icons/cw.svg"
            tip: "Send CW ID"
            opacity: main.user_scan_mode && !main.isLinked ? 0 : main.cw_indicator_icon_opacity
            onClicked: main_window.stationActions.cwId()
        }
        Q.Label {
            objectName: "callTime"
            anchors.verticalCenter: parent.verticalCenter
            visible: main.isLinked
            text: main.calltime
            color: main.foregroundColor
            font.family: b612mono_regular.name
            font.pixelSize: 12
        }
        Q.Label {
            objectName: "utcClock"
            anchors.verticalCenter: parent.verticalCenter
            text: main.dateString
            color: main.foregroundColor
            font.family: b612mono_regular.name
            font.pixelSize: 12
        }
    }
}

// The radio's front panel: mode, FM squelch, AGC, selective squelch and the
// radio connection; the channel and a frequency readout whose digits step
// with the wheel or the UP and DOWN buttons; channel, network, sounding, CW
// identification, tuner, audio source, transmit enable, volume and mute;
// quick call, scan or stop, and push-to-talk.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "radiopage.js" as Radio

Item {
    id: panel
    width: 540
    implicitHeight: column.implicitHeight

    property int selectedDigit: -1  // 0 = 100 GHz ... 10 = 10 Hz; -1 none
    property bool catUp: false
    property alias volumeMute: volumeMute
    property alias fmSqlPopup: fmSqlPopup
    property alias atuTimer: atuTimer
    property alias stepTimer: stepTimer

    // For the inline components, which do not see this file's imports.
    function digitName(i) { return Radio.digitNames[i]; }
    function digitShown(i, freq) { return Radio.digitShown(i, freq); }

    function digits() {
        var d = [];
        for (var i = 0; i < Radio.digitNames.length; ++i)
            d.push(main[Radio.digitNames[i]]);
        return d;
    }

    // One step of digit `i`; the frequency goes to the radio after each
    // digit on the way, the highest first.
    function stepDigit(i, dir) {
        var d = digits();
        Radio.stepDigit(d, i, dir, function (f) {
            main.vfo_mode = true;
            main.bridge("setFrequency", f);
        });
        for (var k = 0; k < d.length; ++k)
            main[Radio.digitNames[k]] = d[k];
    }

    // UP or DOWN: the selected digit, or the radio's channel.
    function step(dir) {
        if (selectedDigit >= 0)
            stepDigit(selectedDigit, dir);
        else if (dir > 0)
            main.bridge("channelUp");
        else
            main.bridge("channelDown");
    }

    function selectChannel() {
        selectedDigit = -1;
        main.bridge("setMemMode");
        main.vfo_mode = false;
    }

    Connections {
        target: backend_stub
        function onCatConnected() { panel.catUp = true; blink.restart(); }
        function onCatDisconnected() { panel.catUp = false; blink.restart(); }
    }

    Timer {
        id: blink
        interval: 2000
        onRunningChanged: connectionIcon.opacity = 1
    }
    Timer {
        interval: 200
        repeat: true
        running: blink.running
        onTriggered: connectionIcon.opacity = connectionIcon.opacity > 0 ? 0 : 1
    }

    // UP and DOWN repeat every 250 ms while held.
    Timer {
        id: stepTimer
        property int dir: 0
        interval: 250
        repeat: true
        onTriggered: panel.step(dir)
    }
    // The tuner's tune transmission needs a deliberate hold.
    Timer {
        id: atuTimer
        interval: 1000
        onTriggered: {
            console.log("send tune command");
            main.bridge("send_tune", main.currentChannel, 5000);
        }
    }
    Timer {
        id: fmSqlTimer
        interval: 100
        onTriggered: {
            main.fmSqlLevel = String(Math.round(fmSqlSlider.value));
            backend_stub.modSetting("fmSqlLevel", main.fmSqlLevel);
        }
    }

    component Indicator: Q.AbstractButton {
        id: ind
        property string value: ""
        property string label: ""
        property string tip: ""
        implicitWidth: 100
        implicitHeight: 44
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        Q.ToolTip.visible: hovered && tip !== ""
        Q.ToolTip.text: tip
        Q.ToolTip.delay: 1000
        Q.ToolTip.timeout: 5000
        background: Rectangle { color: ind.pressed ? main.highlightColor : "transparent" }
        contentItem: Column {
            Q.Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: ind.value
                textFormat: Text.PlainText
                color: main.foregroundColor
                font.family: b612mono_bold.name
                font.pixelSize: 14
            }
            Q.Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: ind.label
                color: main.accentColor
                font.pixelSize: 9
            }
        }
    }

    component PanelButton: Q.Button {
        id: pb
        Layout.fillWidth: true
        Layout.preferredHeight: 44
        focusPolicy: Qt.NoFocus
        palette.button: pressed ? main.accentColor : main.panelColor
        palette.buttonText: main.foregroundColor
        font.family: b612_bold.name
        font.pixelSize: 11
    }

    component Digit: Text {
        id: dg
        property int index: 0
        text: String(main[panel.digitName(index)])
        opacity: panel.digitShown(index, main.currentFreq) ? 1 : 0
        color: main.foregroundColor
        font.family: b612mono_regular.name
        font.pixelSize: 34
        Rectangle {
            objectName: "digitMarker"
            anchors.top: parent.bottom
            width: parent.width
            height: 3
            color: main.accentColor
            visible: panel.selectedDigit === dg.index
        }
        MouseArea {
            anchors.fill: parent
            onClicked: panel.selectedDigit = dg.index
            onWheel: {
                if (wheel.angleDelta.y < -main.wheelDisplacement)
                    panel.stepDigit(dg.index, 1);
                else if (wheel.angleDelta.y > main.wheelDisplacement)
                    panel.stepDigit(dg.index, -1);
            }
        }
    }
    component Sep: Text {
        color: main.foregroundColor
        font.family: b612mono_regular.name
        font.pixelSize: 34
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Indicator {
                objectName: "modeIndicator"
                value: main.mode
                label: "MODE"
                tip: "Mode: click to toggle"
                onClicked: main.toggleMode()
            }
            Indicator {
                id: fmSql
                objectName: "fmSqlIndicator"
                visible: main.mode === "FM" && main.radioFmSqlSupported
                value: main.fmSqlLevel + "dB"
                label: "FM SQUELCH"
                tip: "FM Squelch Level"
                onClicked: fmSqlPopup.open()
                Q.Popup {
                    id: fmSqlPopup
                    y: fmSql.height
                    closePolicy: Q.Popup.CloseOnEscape | Q.Popup.CloseOnPressOutside
                    Q.Slider {
                        id: fmSqlSlider
                        objectName: "fmSqlSlider"
                        orientation: Qt.Vertical
                        from: -99
                        to: 9
                        stepSize: 1
                        value: -60
                        onMoved: fmSqlTimer.restart()
                    }
                }
            }
            Indicator {
                objectName: "agcIndicator"
                value: Radio.agcText(main.agc)
                label: "AGC RESP"
                tip: "AGC: click to toggle"
                onClicked: main.toggleAgc()
            }
            Indicator {
                objectName: "sqlIndicator"
                value: Radio.sqlText(main.sql)
                label: "SEL CALL SQL"
                tip: "Selective Call Squelch: click to toggle"
                onClicked: main.toggleSql()
            }
            Q.AbstractButton {
                id: connection
                objectName: "connectionIndicator"
                implicitWidth: 70
                implicitHeight: 44
                enabled: !main.scanning
                hoverEnabled: true
                focusPolicy: Qt.NoFocus
                Q.ToolTip.visible: hovered
                Q.ToolTip.text: "Click to disconnect radio assets"
                Q.ToolTip.delay: 1000
                Q.ToolTip.timeout: 5000
                contentItem: Column {
                    Text {
                        id: connectionIcon
                        objectName: "connectionIcon"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: panel.catUp ? "\u25CF" : "\u2716"
                        color: panel.catUp ? (main.app_dark_mode ? "#00C853" : "#1B7F3B")
                                           : (main.app_dark_mode ? "#FF5252" : "#D50000")
                        font.pixelSize: 16
                    }
                    Q.Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "RADIO"
                        color: main.accentColor
                        font.pixelSize: 9
                    }
                    Q.Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "ASSETS"
                        color: main.accentColor
                        font.pixelSize: 9
                    }
                }
                onClicked: main_window.stationActions.releaseAssets()
            }
        }

        Q.Label {
            objectName: "channelName"
            Layout.alignment: Qt.AlignHCenter
            text: main.currentChannel
            textFormat: Text.PlainText
            color: main.foregroundColor
            font.family: b612_bold.name
            font.pixelSize: 18
            MouseArea {
                anchors.fill: parent
                onClicked: panel.selectChannel()
            }
        }

        Row {
            id: readout
            objectName: "frequencyReadout"
            Layout.alignment: Qt.AlignHCenter
            visible: Radio.readoutShown(main.currentFreq)
            Digit { index: 0 }
            Digit { index: 1 }
            Digit { index: 2 }
            Digit { index: 3 }
            Digit { index: 4 }
            Digit { index: 5 }
            Sep { objectName: "frequencySeparator"; text: Radio.separator(main.currentFreq) }
            Digit { index: 6 }
            Digit { index: 7 }
            Digit { index: 8 }
            Sep { text: "." }
            Digit { index: 9 }
            Digit { index: 10 }
            Sep {
                objectName: "frequencyUnit"
                text: " " + Radio.unit(main.currentFreq)
                font.pixelSize: 18
                anchors.bottom: parent.bottom
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 4
            columnSpacing: 6
            rowSpacing: 6

            PanelButton {
                objectName: "channelsButton"
                text: "CHANNELS"
                onClicked: if (!main.scanning) quickNetworkSelectDrawer.open()
            }
            PanelButton {
                objectName: "downButton"
                text: "DOWN"
                onPressed: {
                    main.playTouchTone();
                    panel.step(-1);
                    stepTimer.dir = -1;
                    stepTimer.restart();
                }
                onReleased: stepTimer.stop()
                onCanceled: stepTimer.stop()
            }
            PanelButton {
                objectName: "upButton"
                text: "UP"
                onPressed: {
                    main.playTouchTone();
                    panel.step(1);
                    stepTimer.dir = 1;
                    stepTimer.restart();
                }
                onReleased: stepTimer.stop()
                onCanceled: stepTimer.stop()
            }
            PanelButton {
                objectName: "assetsButton"
                text: "ASSETS"
                onPressed: main_window.stationActions.releaseAssets()
            }
            PanelButton {
                objectName: "propagationButton"
                text: "PROPAGATION"
                onClicked: main_window.cliBoxMain.open("checkprop")
            }
            PanelButton {
                objectName: "soundingButton"
                text: main.sound_enabled ? "AUTO" : "MANUAL"
                onPressed: main.playTouchTone()
                onClicked: soundNetworkSelectDrawer.open()
                onPressAndHold: {
                    main.sound_enabled = !main.sound_enabled;
                    main.bridge("set_sounding_enable", main.sound_enabled);
                }
            }
            PanelButton {
                objectName: "cwIdButton"
                text: "CW ID"
                onClicked: main_window.stationActions.cwId()
            }
            PanelButton {
                objectName: "atuButton"
                text: "ATU"
                onPressed: {
                    if (main.scanning)
                        return;
                    main.playTouchTone();
                    atuTimer.restart();
                }
                onReleased: atuTimer.stop()
                onCanceled: atuTimer.stop()
            }
            PanelButton {
                objectName: "audioSourceButton"
                text: main.channelAudio ? "AUDIO COMP" : "AUDIO RADIO"
                icon.source: main.channelAudio ? main_window.headsetIcon : main_window.microphoneIcon
                onPressed: main.playTouchTone()
                onClicked: volumeMute.switchSource()
            }
            Item { Layout.fillWidth: true }
            Item { Layout.fillWidth: true }
            PanelButton {
                objectName: "txEnableButton"
                text: main.transmit_enabled ? "ENABLED" : "DISABLED"
                onPressed: main.playTouchTone()
                onClicked: {
                    main.transmit_enabled = !main.transmit_enabled;
                    main.bridge("setGlobalTxEnable", main.transmit_enabled);
                }
            }
            VolumeMute {
                id: volumeMute
                Layout.columnSpan: 4
                Layout.fillWidth: true
                caps: true
                showLevel: true
                Component.onCompleted: showLevelNow()
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 4
            columnSpacing: 6
            rowSpacing: 6
            PanelButton {
                objectName: "quickCallButton"
                Layout.columnSpan: 2
                text: "QUICK CALL"
                onClicked: main_window.cliBoxMain.open("call")
            }
            PanelButton {
                objectName: "scanStopButton"
                Layout.columnSpan: 2
                text: main.signal_meter_tx || main.user_scan_mode || main.sounding ? "STOP" : "SCAN"
                onPressed: main.playTouchTone()
                onClicked: main_window.stationActions.scanOrStop()
            }
            PttButton {
                Layout.columnSpan: 4
                Layout.fillWidth: true
                Layout.preferredHeight: 50
            }
        }
    }
}

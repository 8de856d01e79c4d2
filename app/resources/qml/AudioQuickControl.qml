// The operator's audio panel: where the radio's received audio is heard
// (the radio's loudspeaker or the headset), its volume, mute and squelch,
// digital voice, and push-to-talk from the headset microphone.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15

Rectangle {
    id: panel
    color: main.backgroundColor
    visible: false

    property alias volumeSlider: volumeMute.slider
    property alias pttButton: ptt
    property alias muteButton: volumeMute.muteButton
    property alias setTimer: volumeMute.setTimer
    property alias settingsTimer: volumeMute.settingsTimer
    property alias pttPressTimer: ptt.pressTimer
    property alias pttReleaseTimer: ptt.releaseTimer

    function open() {
        volumeMute.showLevelNow();
        forceActiveFocus();
        visible = true;
    }

    function close() {
        main.bridge("initCliCmds");
        visible = false;
        main_window.contactStack.forceActiveFocus();
    }

    function toHeadset() { volumeMute.toHeadset(); }
    function toRadio() { volumeMute.toRadio(); }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 10
        columns: 4
        columnSpacing: 8
        rowSpacing: 8

        Q.Button {
            objectName: "operatorAudioButton"
            Layout.columnSpan: 2
            Layout.fillWidth: true
            text: "Operator Audio"
            icon.source: main_window.headsetIcon
            highlighted: main.channelAudio
            onClicked: panel.toHeadset()
        }
        Q.Button {
            objectName: "radioAudioButton"
            Layout.columnSpan: 2
            Layout.fillWidth: true
            text: "Radio Audio"
            icon.source: main_window.microphoneIcon
            highlighted: !main.channelAudio
            onClicked: panel.toRadio()
        }
        Q.Switch {
            id: dv
            objectName: "dvSwitch"
            Layout.columnSpan: 2
            visible: main.dv_support_enabled
            enabled: main.channelAudio
            text: "Digital Voice"
            checked: main.channelAudioDV
            onClicked: {
                main.channelAudioDV = checked;
                volumeMute.settingsTimer.restart();
                console.log(checked ? "Set DV ON" : "Set DV OFF");
                main.bridge("setChannelAudioDV", checked);
            }
        }
        Q.Switch {
            id: crypto
            objectName: "cryptoSwitch"
            Layout.columnSpan: 2
            visible: main.dv_support_enabled
            enabled: false
            text: "Encryption"
            checked: main.channelAudioDVCrypto
        }
        VolumeMute {
            id: volumeMute
            Layout.columnSpan: 4
            Layout.fillWidth: true
        }
        PttButton {
            id: ptt
            Layout.columnSpan: 4
            Layout.fillWidth: true
        }
    }
}

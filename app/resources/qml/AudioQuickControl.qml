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

    property alias volumeSlider: volume
    property alias pttButton: ptt
    property alias muteButton: mute
    property alias setTimer: setTimer
    property alias settingsTimer: settingsTimer
    property alias pttPressTimer: pttPressTimer
    property alias pttReleaseTimer: pttReleaseTimer

    function open() {
        volume.value = main.channelAudio ? main.channelAudioVolume : main.currentVolume;
        forceActiveFocus();
        visible = true;
    }

    function close() {
        main.bridge("initCliCmds");
        visible = false;
        main_window.contactStack.forceActiveFocus();
    }

    function toHeadset() {
        main.bridge("volumeSet", 0);
        main.volumeMuted = true;
        main.playTouchTone();
        main.channelAudio = true;
        main.bridge("stop_operator_audio");
        main.bridge("reinitialize_audio");
        if (main.soundEffects)
            main.bridge("start_operator_audio");
        else
            main.bridge("stop_operator_audio");
        main.bridge("stream_open_device");
        main.bridge("setChannelAudio", true);
        main.bridge("set_operator_channel_mute", false);
        main.volumeMuted = false;
        volume.value = main.channelAudioVolume;
        main.configWrite("ChannelAudio", 1);
    }

    function toRadio() {
        main.bridge("set_operator_channel_mute", true);
        main.playTouchTone();
        main.bridge("setChannelAudio", false);
        main.channelAudio = false;
        main.bridge("volumeSet", main.currentVolume / 100);
        main.volumeMuted = false;
        volume.value = main.currentVolume;
        main.configWrite("ChannelAudio", 0);
    }

    function saveSettings() {
        if (main.channelAudio) {
            main.configWrite("UIAudioOutputLevel", main.channelAudioVolume);
            main.configWrite("UIAudioDV", dv.checked ? 1 : 0);
            main.configWrite("UIAudioDVCrypto", crypto.checked ? 1 : 0);
        }
        main.configWrite("UIAudioMuteDisabled", main.userMuteDisabled ? 1 : 0);
    }

    function disableMute() {
        main.userMuteDisabled = true;
        main.bridge("setMuteDisabled", true);
        main.sql = "O";
        main.bridge("changeSql", "O");
        if (main.channelAudio)
            main.bridge("set_operator_channel_mute", false);
        else
            main.bridge("volumeSet", main.currentVolume / 100);
        main.volumeMuted = false;
        settingsTimer.restart();
    }

    function toggleMute() {
        if (main.userMuteDisabled) {
            main.userMuteDisabled = false;
            main.bridge("setMuteDisabled", false);
            settingsTimer.restart();
        }
        main.playTouchTone();
        if (!main.volumeMuted) {
            main.sql = "S";
            main.bridge("changeSql", "S");
            if (main.channelAudio)
                main.bridge("set_operator_channel_mute", true);
            main.volumeMuted = true;
        } else {
            main.sql = "O";
            main.bridge("changeSql", "O");
            if (main.channelAudio)
                main.bridge("set_operator_channel_mute", false);
            main.volumeMuted = false;
        }
    }

    Timer {
        id: setTimer
        interval: 100
        onTriggered: {
            if (main.channelAudio)
                main.bridge("set_operator_channel_level", main.channelAudioVolume / 100);
            else
                main.bridge("volumeSet", main.currentVolume / 100);
        }
    }
    Timer { id: settingsTimer; interval: 1000; onTriggered: panel.saveSettings() }
    Timer { id: pttPressTimer; interval: 100; onTriggered: main.bridge("operatorPtt", true) }
    Timer { id: pttReleaseTimer; interval: 250; onTriggered: main.bridge("operatorPtt", false) }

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
                settingsTimer.restart();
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
        Q.Slider {
            id: volume
            objectName: "volumeSlider"
            Layout.columnSpan: 3
            Layout.fillWidth: true
            from: 0
            to: 100
            stepSize: 1
            Q.ToolTip.text: "Volume"
            onMoved: {
                if (main.channelAudio)
                    main.channelAudioVolume = value;
                else
                    main.currentVolume = value;
                if (!setTimer.running)
                    setTimer.start();
                settingsTimer.restart();
            }
        }
        Q.Button {
            id: mute
            objectName: "muteButton"
            Layout.fillWidth: true
            text: main.userMuteDisabled ? "Mute Disabled" : (main.volumeMuted ? "Mute On" : "Mute Off")
            onPressAndHold: if (!main.userMuteDisabled) panel.disableMute()
            onClicked: panel.toggleMute()
        }
        Q.Button {
            id: ptt
            objectName: "pttButton"
            Layout.columnSpan: 4
            Layout.fillWidth: true
            text: "PTT"
            enabled: main.channelAudio && !main.scanning
            palette.button: pressed ? "#FF3D00" : main.panelColor
            palette.buttonText: pressed ? "white" : main.foregroundColor
            onPressed: {
                pttReleaseTimer.stop();
                pttPressTimer.start();
            }
            onReleased: {
                pttPressTimer.stop();
                pttReleaseTimer.start();
            }
            onCanceled: {
                pttPressTimer.stop();
                pttReleaseTimer.start();
            }
        }
    }
}

// The operator's volume slider and mute button, shared by the audio panel
// and the radio page, with the audio-source switch that moves the slider
// between the headset's level and the radio's.
//
// The slider sets the headset's level while the channel audio goes to the
// headset, else the radio's volume: at most one level every 100 ms while it
// is dragged (setTimer), and the panel's keys stored 1000 ms after the last
// change (settingsTimer). The mute button mutes by selective squelch (and
// the headset's channel, when it is in use); held, it disables muting and
// opens the squelch.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15

RowLayout {
    id: control
    property bool caps: false        // upper-case texts (the radio page)
    property bool showLevel: false   // "VOLUME n%" beside the slider
    property alias slider: volume
    property alias muteButton: mute
    property alias setTimer: setTimer
    property alias settingsTimer: settingsTimer
    spacing: 8

    function text(t) {
        return caps ? t.toUpperCase() : t;
    }

    // The slider at the level of the current audio path.
    function showLevelNow() {
        volume.value = main.channelAudio ? main.channelAudioVolume : main.currentVolume;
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

    function switchSource() {
        if (main.channelAudio)
            toRadio();
        else
            toHeadset();
    }

    function saveSettings() {
        if (main.channelAudio) {
            main.configWrite("UIAudioOutputLevel", main.channelAudioVolume);
            main.configWrite("UIAudioDV", main.channelAudioDV ? 1 : 0);
            main.configWrite("UIAudioDVCrypto", main.channelAudioDVCrypto ? 1 : 0);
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
    Timer { id: settingsTimer; interval: 1000; onTriggered: control.saveSettings() }

    Q.Label {
        objectName: "volumeLevel"
        visible: control.showLevel
        text: "VOLUME " + Math.round(volume.value) + "%"
        color: main.foregroundColor
        Layout.preferredWidth: 90
    }
    Q.Slider {
        id: volume
        objectName: "volumeSlider"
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
    TextMetrics {
        id: muteWidth
        font: mute.font
        text: control.text("Mute Disabled")
    }
    Q.Button {
        id: mute
        objectName: "muteButton"
        // Sized by its texts: a width from the row's own width made the row
        // rearrange itself while it was being laid out.
        Layout.preferredWidth: Math.max(implicitWidth, muteWidth.width + 24)
        text: control.text(main.userMuteDisabled ? "Mute Disabled"
                                                 : (main.volumeMuted ? "Mute On" : "Mute Off"))
        highlighted: main.volumeMuted
        onPressAndHold: if (!main.userMuteDisabled) control.disableMute()
        onClicked: control.toggleMute()
    }
}

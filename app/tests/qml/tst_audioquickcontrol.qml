// The operator audio panel with the root's state around it; the bridge's
// operations and the configuration store's writes are recorded in order.
import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import "../../resources/qml"

Item {
    id: top
    width: 500
    height: 278

    Item {
        id: main
        property var calls: []
        property var stored: ({})
        property bool channelAudio: false
        property int channelAudioVolume: 40
        property int currentVolume: 25
        property bool volumeMuted: false
        property bool userMuteDisabled: false
        property string sql: "S"
        property bool scanning: false
        property bool soundEffects: true
        property bool channelAudioDV: false
        property bool channelAudioDVCrypto: false
        property bool dv_support_enabled: true
        property color backgroundColor: "white"
        property color foregroundColor: "black"
        property color panelColor: "#eeeeee"
        function bridge(name) {
            var args = Array.prototype.slice.call(arguments, 1);
            calls.push(name + "(" + args.join(",") + ")");
        }
        function playTouchTone() {
            calls.push("tone");
        }
        function configWrite(key, value) {
            calls.push("store " + key + "=" + value);
        }
    }
    Item {
        id: main_window
        property string headsetIcon: ""
        property string microphoneIcon: ""
        property Item contactStack: Item {}
    }
    Item { id: audioQuickControlWindow; function close() { main.calls.push("window closed"); } }
    FontLoader { id: b612_regular }

    AudioQuickControl {
        id: panel
        anchors.fill: parent
    }

    TestCase {
        name: "audio_quick_control"
        when: windowShown

        function init() {
            main.channelAudio = false;
            main.userMuteDisabled = false;
            main.volumeMuted = false;
            main.scanning = false;
            main.channelAudioVolume = 40;
            main.currentVolume = 25;
            panel.setTimer.stop();
            panel.settingsTimer.stop();
            panel.pttPressTimer.stop();
            panel.pttReleaseTimer.stop();
            panel.open();
            main.calls = [];
        }

        function callsNamed(prefix) {
            return main.calls.filter(function (c) { return c.indexOf(prefix) === 0; });
        }

        function test_ptt_enabled_only_on_the_headset_path_and_not_while_scanning() {
            compare(panel.pttButton.enabled, false);
            main.channelAudio = true;
            compare(panel.pttButton.enabled, true);
            main.scanning = true;
            compare(panel.pttButton.enabled, false);
        }

        function test_a_quick_tap_never_keys_the_transmitter() {
            main.channelAudio = true;
            mousePress(panel.pttButton);
            mouseRelease(panel.pttButton);
            tryCompare(panel.pttReleaseTimer, "running", false, 2000);
            compare(callsNamed("operatorPtt"), ["operatorPtt(false)"]);
        }

        function test_a_held_press_keys_then_unkeys_after_the_release_delay() {
            main.channelAudio = true;
            mousePress(panel.pttButton);
            tryCompare(panel.pttPressTimer, "running", false, 2000);
            compare(callsNamed("operatorPtt"), ["operatorPtt(true)"]);
            mouseRelease(panel.pttButton);
            compare(callsNamed("operatorPtt"), ["operatorPtt(true)"]);
            tryCompare(panel.pttReleaseTimer, "running", false, 2000);
            compare(callsNamed("operatorPtt"), ["operatorPtt(true)", "operatorPtt(false)"]);
        }

        function test_a_drag_applies_once_per_burst_and_stores_once() {
            main.channelAudio = true;
            panel.open();
            main.calls = [];
            for (var v = 41; v <= 60; ++v) {
                panel.volumeSlider.value = v;
                panel.volumeSlider.moved();
            }
            compare(main.channelAudioVolume, 60);
            tryCompare(panel.setTimer, "running", false, 2000);
            compare(callsNamed("set_operator_channel_level"), ["set_operator_channel_level(0.6)"]);
            tryCompare(panel.settingsTimer, "running", false, 3000);
            compare(callsNamed("store UIAudioOutputLevel"), ["store UIAudioOutputLevel=60"]);
            compare(callsNamed("store UIAudioMuteDisabled"), ["store UIAudioMuteDisabled=0"]);
        }

        function test_radio_path_volume_goes_to_the_radio() {
            panel.volumeSlider.value = 70;
            panel.volumeSlider.moved();
            compare(main.currentVolume, 70);
            tryCompare(panel.setTimer, "running", false, 2000);
            compare(callsNamed("volumeSet"), ["volumeSet(0.7)"]);
            tryCompare(panel.settingsTimer, "running", false, 3000);
            compare(callsNamed("store UIAudioOutputLevel"), []);
        }

        function test_press_and_hold_disables_mute_and_the_next_click_clears_it_and_toggles() {
            mousePress(panel.muteButton);
            tryCompare(main, "userMuteDisabled", true, 3000);
            mouseRelease(panel.muteButton);
            compare(panel.muteButton.text, "Mute Disabled");
            compare(main.sql, "O");
            compare(callsNamed("setMuteDisabled"), ["setMuteDisabled(true)"]);
            compare(callsNamed("tone"), []);  // the hold is no click

            mouseClick(panel.muteButton);
            compare(main.userMuteDisabled, false);
            compare(main.volumeMuted, true);
            compare(main.sql, "S");
            compare(panel.muteButton.text, "Mute On");
            compare(callsNamed("setMuteDisabled"), ["setMuteDisabled(true)", "setMuteDisabled(false)"]);
            mouseClick(panel.muteButton);
            compare(panel.muteButton.text, "Mute Off");
            compare(main.sql, "O");
        }

        function test_headset_and_radio_paths() {
            main.soundEffects = false;
            panel.toHeadset();
            compare(main.calls, ["volumeSet(0)", "tone", "stop_operator_audio()",
                                 "reinitialize_audio()", "stop_operator_audio()",
                                 "stream_open_device()", "setChannelAudio(true)",
                                 "set_operator_channel_mute(false)", "store ChannelAudio=1"]);
            compare(main.channelAudio, true);
            compare(panel.volumeSlider.value, 40);
            main.calls = [];
            panel.toRadio();
            compare(main.calls, ["set_operator_channel_mute(true)", "tone", "setChannelAudio(false)",
                                 "volumeSet(0.25)", "store ChannelAudio=0"]);
            compare(panel.volumeSlider.value, 25);
            main.soundEffects = true;
        }
    }
}

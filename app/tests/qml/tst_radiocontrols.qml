// The radio page's panel with the root's state around it; the bridge's
// operations, the touch tones and the dialogs it opens are recorded in
// order.
import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import "../../resources/qml"

Item {
    id: top
    width: 560
    height: 640

    Item {
        id: main
        property var calls: []
        property bool channelAudio: false
        property int channelAudioVolume: 40
        property int currentVolume: 25
        property bool volumeMuted: false
        property bool userMuteDisabled: false
        property string sql: "O"
        property bool scanning: false
        property bool soundEffects: true
        property bool channelAudioDV: false
        property bool channelAudioDVCrypto: false
        property string mode: "USB"
        property string agc: "AGC-F"
        property string fmSqlLevel: "-60"
        property bool radioFmSqlSupported: true
        property string currentChannel: "CH1"
        property real currentFreq: 7074900
        property int wheelDisplacement: 1
        property int currentGhz100: 0
        property int currentGhz10: 0
        property int currentGhz1: 0
        property int currentMhz100: 0
        property int currentMhz10: 0
        property int currentMhz1: 7
        property int currentKhz100: 0
        property int currentKhz10: 7
        property int currentKhz1: 4
        property int currentKhz01: 9
        property int currentKhz001: 0
        property bool vfo_mode: false
        property bool sound_enabled: false
        property bool transmit_enabled: true
        property bool user_scan_mode: false
        property bool sounding: false
        property bool signal_meter_tx: false
        property bool isLinked: false
        property bool isAqcLinked: false
        property bool acquiredAssets: true
        property bool use_fullscreen: false
        property color backgroundColor: "white"
        property color foregroundColor: "black"
        property color panelColor: "#eeeeee"
        property color accentColor: "#546e7a"
        property color highlightColor: "#cccccc"
        function bridge(name) {
            var args = Array.prototype.slice.call(arguments, 1);
            calls.push(name + "(" + args.join(",") + ")");
        }
        function playTouchTone() { calls.push("tone"); }
        function configWrite(key, value) { calls.push("store " + key + "=" + value); }
        function toggleMode() { calls.push("toggleMode"); }
        function toggleAgc() { calls.push("toggleAgc"); }
        function toggleSql() { calls.push("toggleSql"); }
        function primaryOnCurrentNetwork() { return "K1ABC"; }
    }
    QtObject {
        id: backend_stub
        signal catConnected()
        signal catDisconnected()
        function modSetting(name, value) { main.calls.push("modSetting(" + name + "," + value + ")"); }
    }
    component Opens: QtObject {
        property string name: ""
        property string text: ""
        function open(arg) { main.calls.push("open " + name + (arg !== undefined ? " " + arg : "")); }
    }
    Item {
        id: main_window
        property string headsetIcon: ""
        property string microphoneIcon: ""
        property var stationActions: StationActions {}
        property var hangup_dialog: Opens { name: "hangup" }
        property var cw_dialog: Opens { name: "cw" }
        property var cw_error_dialog: Opens { name: "cw error" }
        property var assets_released_dialog: Opens { name: "assets released" }
        property var cliBoxMain: Opens { name: "command box" }
    }
    Opens { id: scanNetworkSelectDrawer; name: "scan drawer" }
    Opens { id: quickNetworkSelectDrawer; name: "channels drawer" }
    Opens { id: soundNetworkSelectDrawer; name: "sounding drawer" }
    FontLoader { id: b612_regular }
    FontLoader { id: b612_bold }
    FontLoader { id: b612mono_regular }
    FontLoader { id: b612mono_bold }

    RadioControlsPhosphor {
        id: panel
    }

    TestCase {
        name: "radio_controls"
        when: windowShown

        function button(name) {
            var b = findChild(panel, name);
            verify(b !== null, name);
            return b;
        }
        function init() {
            panel.stepTimer.stop();
            panel.atuTimer.stop();
            panel.volumeMute.settingsTimer.stop();
            panel.volumeMute.setTimer.stop();
            panel.selectedDigit = -1;
            main.scanning = false;
            main.user_scan_mode = false;
            main.isLinked = false;
            main.channelAudio = false;
            main.volumeMuted = false;
            main.userMuteDisabled = false;
            main.sql = "O";
            main.calls = [];
        }

        function test_up_and_down_step_the_channel_or_the_selected_digit() {
            mouseClick(button("upButton"));
            mouseClick(button("downButton"));
            compare(main.calls, ["tone", "channelUp()", "tone", "channelDown()"]);
            main.calls = [];
            panel.selectedDigit = 8;
            mouseClick(button("upButton"));
            compare(main.calls, ["tone", "setFrequency(7075900)"]);
            verify(main.vfo_mode);
            compare(main.currentKhz1, 5);
            // The channel name gives UP back to the channel.
            panel.selectChannel();
            compare(panel.selectedDigit, -1);
            verify(!main.vfo_mode);
        }

        function test_holding_down_repeats_every_250_ms() {
            var b = button("downButton");
            mousePress(b);
            compare(main.calls, ["tone", "channelDown()"]);
            tryVerify(function () { return main.calls.length >= 4; }, 2000);
            mouseRelease(b);
            var n = main.calls.length;
            wait(400);
            compare(main.calls.length, n);
            compare(main.calls[2], "channelDown()");
        }

        function test_the_tuner_needs_a_hold_of_one_second() {
            var b = button("atuButton");
            mousePress(b);
            wait(100);
            mouseRelease(b);
            wait(1100);
            compare(main.calls, ["tone"]);
            mousePress(b);
            tryVerify(function () { return main.calls.indexOf("send_tune(CH1,5000)") >= 0; }, 3000);
            mouseRelease(b);
        }

        function test_scanning_locks_the_radio_buttons() {
            main.scanning = true;
            mouseClick(button("channelsButton"));
            mouseClick(button("assetsButton"));
            mouseClick(button("cwIdButton"));
            mouseClick(button("atuButton"));
            mouseClick(button("connectionIndicator"));
            wait(1100);
            compare(main.calls, []);
            verify(!button("pttButton").enabled);
            main.scanning = false;
            mouseClick(button("channelsButton"));
            mouseClick(button("cwIdButton"));
            compare(main.calls, ["open channels drawer", "tone", "open cw"]);
        }

        function test_fm_squelch_shows_in_fm_only() {
            verify(!button("fmSqlIndicator").visible);
            main.mode = "FM";
            verify(button("fmSqlIndicator").visible);
            main.mode = "USB";
        }

        function test_the_volume_slider_keeps_its_place() {
            var slider = findChild(panel.volumeMute, "volumeSlider");
            compare(slider.value, 25);
            main.currentVolume = 80;
            compare(slider.value, 25);
            main.currentVolume = 25;
        }

        function test_mute_in_radio_mode_uses_the_squelch() {
            var mute = findChild(panel.volumeMute, "muteButton");
            compare(mute.text, "MUTE OFF");
            mouseClick(mute);
            compare(main.calls, ["tone", "changeSql(S)"]);
            compare(mute.text, "MUTE ON");
            main.calls = [];
            mousePress(mute);
            tryCompare(mute, "text", "MUTE DISABLED", 3000);
            mouseRelease(mute);
            compare(main.calls.slice(0, 3), ["setMuteDisabled(true)", "changeSql(O)", "volumeSet(0.25)"]);
            verify(!main.volumeMuted);
        }

        function test_scan_or_stop() {
            var b = button("scanStopButton");
            compare(b.text, "SCAN");
            mouseClick(b);
            compare(main.calls, ["tone", "tx_abort()", "open scan drawer"]);
            main.calls = [];
            main.user_scan_mode = true;
            compare(b.text, "STOP");
            mouseClick(b);
            compare(main.calls, ["tone", "tx_abort()", "changeSql(O)", "setScan(false)"]);
            verify(!main.user_scan_mode);
            main.calls = [];
            main.isLinked = true;
            mouseClick(b);
            compare(main.calls, ["tone", "open hangup"]);
        }

        function test_quick_call_propagation_and_transmit_enable() {
            mouseClick(button("quickCallButton"));
            mouseClick(button("propagationButton"));
            compare(main.calls, ["open command box call", "open command box checkprop"]);
            main.calls = [];
            var tx = button("txEnableButton");
            mouseClick(tx);
            compare(tx.text, "DISABLED");
            compare(main.calls, ["tone", "setGlobalTxEnable(false)"]);
            mouseClick(tx);
            verify(main.transmit_enabled);
        }

        function test_sounding_click_and_hold() {
            var b = button("soundingButton");
            compare(b.text, "MANUAL");
            mouseClick(b);
            compare(main.calls, ["tone", "open sounding drawer"]);
            main.calls = [];
            mousePress(b);
            tryCompare(b, "text", "AUTO", 3000);
            mouseRelease(b);
            compare(main.calls, ["tone", "set_sounding_enable(true)"]);
            main.sound_enabled = false;
        }

        function test_the_connection_indicator_follows_the_radio_link() {
            var icon = findChild(panel, "connectionIcon");
            compare(icon.text, "\u2716");
            backend_stub.catConnected();
            compare(icon.text, "\u25CF");
            tryVerify(function () { return icon.opacity === 0; }, 1000);
            tryVerify(function () { return icon.opacity === 1; }, 3000);
            wait(2100);
            compare(icon.opacity, 1);
            backend_stub.catDisconnected();
            compare(icon.text, "\u2716");
        }

        function test_fm_squelch_level_is_written_after_the_slider_rests() {
            main.mode = "FM";
            var slider = findChild(panel, "fmSqlSlider");
            slider.value = -20;
            slider.moved();
            slider.value = -21;
            slider.moved();
            tryCompare(main, "fmSqlLevel", "-21", 2000);
            compare(main.calls, ["modSetting(fmSqlLevel,-21)"]);
            main.mode = "USB";
            main.fmSqlLevel = "-60";
        }

        function test_releasing_the_radio() {
            mouseClick(button("assetsButton"));
            compare(main.calls, ["releaseAssets()", "stream_close_device()", "open assets released"]);
            verify(!main.acquiredAssets);
            main.acquiredAssets = true;
        }
    }
}

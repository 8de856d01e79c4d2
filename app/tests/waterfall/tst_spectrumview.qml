// The waterfall window's page around the real waterfall item, with the
// root's state and configuration store stood in for: what it stores and
// when, the pointer frequency, the signal meter, the panel and the markers.
import QtQuick 2.15
import QtTest 1.15
import "../../resources/qml"

Item {
    id: top
    width: 800
    height: 400

    Item {
        id: main
        property var calls: []
        property var stored: ({})
        property real signal_meter_value: -1
        property bool use_fullscreen: false
        function configWrite(key, value) {
            calls.push("store " + key + "=" + value);
            stored[key] = value;
        }
        function configSeedAndRead(key, value) {
            if (stored[key] === undefined) {
                calls.push("seed " + key + "=" + value);
                stored[key] = value;
            }
            return stored[key];
        }
    }
    Timer { id: data_show_timer; interval: 30000 }
    Item {
        id: spectrumWindow
        property int closed: 0
        function close() { closed += 1; }
    }

    Component {
        id: pageComponent
        SpectrumView { width: 800; height: 400; isEnabled: true }
    }

    TestCase {
        name: "spectrum_view"
        when: windowShown

        property var page: null

        function make(stored) {
            main.stored = stored;
            main.calls = [];
            page = createTemporaryObject(pageComponent, top);
            verify(page !== null);
            return page;
        }

        function callsNamed(prefix) {
            return main.calls.filter(function (c) { return c.indexOf(prefix) === 0; });
        }

        function test_missing_keys_are_seeded_and_read() {
            make({});
            compare(main.stored["waterfallColor"], 1);
            compare(main.stored["waterfallSensitivity"], "0.3");
            compare(main.stored["waterfallAnnotate"], 1);
            compare(main.stored["cPanelHidden"], 1);
            compare(page.waterfall.paletteColor, true);
            compare(page.waterfall.annotate, true);
            fuzzyCompare(page.waterfall.sensitivity, 0.3, 1e-6);
            fuzzyCompare(page.sensitivitySlider.value, 0.3, 1e-6);
            compare(page.panel.width, 0);
            compare(page.waterfall.objectName, "waterfallPlot");
            compare(page.waterfall.isEnabled, true);
            compare(page.waterfall.maxFrequency, 4000);
        }

        function test_stored_values_set_the_waterfall_and_the_controls() {
            var cases = [
                {stored: {waterfallColor: 0, waterfallSensitivity: "0.45", waterfallAnnotate: 0,
                          cPanelHidden: 1},
                 colour: false, sensitivity: 0.45, annotate: false, hidden: true},
                {stored: {waterfallColor: 7, waterfallSensitivity: 0.8, waterfallAnnotate: "1",
                          cPanelHidden: "0"},
                 colour: true, sensitivity: 0.8, annotate: true, hidden: false},
                // What does not read as a number leaves the defaults.
                {stored: {waterfallColor: "x", waterfallSensitivity: "loud", waterfallAnnotate: "",
                          cPanelHidden: "?"},
                 colour: true, sensitivity: 0.3, annotate: true, hidden: true}
            ];
            for (var i = 0; i < cases.length; ++i) {
                var c = cases[i];
                make(c.stored);
                compare(page.waterfall.paletteColor, c.colour, "colour " + i);
                compare(page.colorSwitch.checked, c.colour, "switch " + i);
                compare(page.waterfall.annotate, c.annotate, "annotate " + i);
                compare(page.annotateSwitch.checked, c.annotate, "annotate switch " + i);
                fuzzyCompare(page.waterfall.sensitivity, c.sensitivity, 1e-6);
                fuzzyCompare(page.sensitivitySlider.value, c.sensitivity, 1e-6);
                compare(page.panel.width, c.hidden ? 0 : 150, "panel " + i);
                compare(callsNamed("seed").length, 0);
                page.destroy();
            }
        }

        function test_pointer_frequency() {
            make({});
            // The first move enters the area; the next ones move in it.
            mouseMove(page, 300, 200);
            mouseMove(page, 400, 200);
            tryCompare(page, "hoverFreq", 2000);
            compare(page.cursorText.text, "Cursor:\n2000 Hz");
            mouseMove(page, 0, 200);
            compare(page.hoverFreq, 0);
            mouseMove(page, 101, 200);
            compare(page.hoverFreq, 505);
        }

        function test_level_to_signal_meter() {
            make({});
            var cases = [[-121, 0.2], [-73, 1], [-50, 1], [-133, 0], [-200, 0], [-97, 0.6],
                         [-Infinity, 0], [NaN, 0], [Infinity, 1]];
            for (var i = 0; i < cases.length; ++i) {
                page.waterfall.rxdBuVUpdate(cases[i][0]);
                fuzzyCompare(main.signal_meter_value, cases[i][1], 1e-9);
            }
        }

        function test_sensitivity_moves_store_once_a_second_after_the_last() {
            make({cPanelHidden: 0});  // the panel open
            var slider = page.sensitivitySlider;
            var y = slider.height / 2;
            mouseClick(slider, slider.width * 0.2, y);
            wait(300);
            mouseClick(slider, slider.width * 0.5, y);
            wait(300);
            mouseClick(slider, slider.width * 0.8, y);
            verify(page.saveTimer.running);
            compare(callsNamed("store waterfallSensitivity").length, 0);
            fuzzyCompare(page.waterfall.sensitivity, slider.value, 1e-6);
            verify(slider.value > 0.6);
            tryVerify(function () { return !page.saveTimer.running; }, 3000);
            compare(callsNamed("store waterfallSensitivity").length, 1);
            fuzzyCompare(main.stored["waterfallSensitivity"], slider.value, 1e-6);
            compare(main.stored["waterfallColor"], 1);
        }

        function test_colour_switch_saves_with_the_timer() {
            make({cPanelHidden: 0});  // the panel open
            mouseClick(page.colorSwitch);
            compare(page.waterfall.paletteColor, false);
            verify(page.saveTimer.running);
            compare(callsNamed("store waterfallColor").length, 0);
            tryVerify(function () { return callsNamed("store waterfallColor").length === 1; }, 3000);
            compare(main.stored["waterfallColor"], 0);
        }

        function test_annotation_switch_stores_at_once() {
            make({cPanelHidden: 0});  // the panel open
            mouseClick(page.annotateSwitch);
            compare(page.waterfall.annotate, false);
            compare(main.stored["waterfallAnnotate"], 0);
            verify(!page.saveTimer.running);
            mouseClick(page.annotateSwitch);
            compare(page.waterfall.annotate, true);
            compare(main.stored["waterfallAnnotate"], 1);
        }

        function test_panel_handle_opens_and_hides_and_is_remembered() {
            make({});
            compare(page.panel.width, 0);
            mouseClick(page.panelHandle);
            compare(page.panel.width, 150);
            compare(main.stored["cPanelHidden"], 0);
            // The next start shows it open.
            var stored = main.stored;
            page.destroy();
            make(stored);
            compare(page.panel.width, 150);
            mouseClick(page.panelHandle);
            compare(page.panel.width, 0);
            compare(main.stored["cPanelHidden"], 1);
        }

        function test_markers_hide_while_a_detected_call_shows() {
            make({});
            compare(page.markers.opacity, 1);
            data_show_timer.start();
            tryVerify(function () { return page.markers.opacity < 0.5; }, 4000);
            data_show_timer.stop();
            tryVerify(function () { return page.markers.opacity > 0.5; }, 4000);
        }

        function test_waterfall_follows_the_page() {
            make({});
            page.isEnabled = false;
            compare(page.waterfall.isEnabled, false);
            page.isEnabled = true;
            compare(page.waterfall.isEnabled, true);
        }

        function test_back_button_only_in_full_screen() {
            make({});
            var back = findChild(page, "waterfallBack");
            compare(back.visible, false);
            main.use_fullscreen = true;
            compare(back.visible, true);
            var before = spectrumWindow.closed;
            mouseClick(back);
            compare(spectrumWindow.closed, before + 1);
            main.use_fullscreen = false;
        }
    }
}

// The radio page's frequency readout and stepping, and the propagation
// chart's cells.
import QtQuick 2.15
import QtTest 1.15
import "../../resources/qml/radiopage.js" as Radio
import "../../resources/qml/propagation.js" as Prop

TestCase {
    name: "radio_page_rules"

    function digitsOf(freq) {
        var d = [];
        for (var k = 11; k >= 1; --k)
            d.push(Math.floor(freq / Math.pow(10, k)) % 10);
        return d;
    }

    // Digit 8 is 1 kHz, 7 is 10 kHz, 0 is 100 GHz, 10 is 10 Hz.
    function test_step_data() {
        return [
            { tag: "1 kHz up", freq: 7074900, digit: 8, dir: 1, sent: [7075900] },
            { tag: "carry into 10 kHz", freq: 7079000, digit: 8, dir: 1, sent: [7080000, 7080000] },
            { tag: "borrow from 10 kHz", freq: 7080000, digit: 8, dir: -1, sent: [7079000, 7079000] },
            { tag: "the 1 Hz place is dropped", freq: 7074005, digit: 10, dir: 1, sent: [7074010] },
            { tag: "carry through six digits", freq: 9999990, digit: 10, dir: 1,
              sent: [10000000, 10000000, 10000000, 10000000, 10000000, 10000000, 10000000] },
            { tag: "100 GHz wraps without carry", freq: 900000000000, digit: 0, dir: 1, sent: [0] },
            { tag: "0 Hz down wraps every digit to 9", freq: 0, digit: 10, dir: -1,
              sent: [999999999990, 999999999990, 999999999990, 999999999990, 999999999990,
                     999999999990, 999999999990, 999999999990, 999999999990, 999999999990,
                     999999999990] }
        ];
    }
    function test_step(data) {
        var d = digitsOf(data.freq);
        var sent = [];
        Radio.stepDigit(d, data.digit, data.dir, function (f) { sent.push(f); });
        compare(sent, data.sent);
        compare(Radio.frequencyOf(d), data.sent[data.sent.length - 1]);
    }

    function test_readout_data() {
        return [
            { tag: "HF", freq: 7074000, sep: ",", unit: "kHz", first: 5, shown: true },
            { tag: "VHF", freq: 145500000, sep: ".", unit: "MHz", first: 3, shown: true },
            { tag: "30 MHz switches", freq: 30000000, sep: ".", unit: "MHz", first: 4, shown: true },
            { tag: "below 1 MHz", freq: 475000, sep: ",", unit: "kHz", first: 6, shown: true },
            { tag: "nothing at 0", freq: 0, sep: ",", unit: "kHz", first: 6, shown: false },
            { tag: "nothing beyond the digits", freq: 1e12, sep: ".", unit: "MHz", first: 0,
              shown: false }
        ];
    }
    function test_readout(data) {
        compare(Radio.separator(data.freq), data.sep);
        compare(Radio.unit(data.freq), data.unit);
        compare(Radio.readoutShown(data.freq), data.shown);
        for (var i = 0; i < 11; ++i)
            compare(Radio.digitShown(i, data.freq), i >= data.first, "digit " + i);
    }

    function test_indicator_texts() {
        compare(Radio.agcText("AGC-F"), "FAST");
        compare(Radio.agcText("AGC-M"), "MEDIUM");
        compare(Radio.agcText("OFF"), "OFF");
        compare(Radio.sqlText("O"), "OPEN");
        compare(Radio.sqlText("S"), "SELECTIVE");
        compare(Radio.sqlText(""), "");
    }

    function test_chart_colours_data() {
        return [
            { tag: "0", v: 0, c: "#00F2FF" },
            { tag: "15", v: 15, c: "#4DFF00" },
            { tag: "29", v: 29, c: "#FF5600" },
            { tag: "30", v: 30, c: "#FF0000" },
            { tag: "31 is no data", v: 31, c: null },
            { tag: "above 31", v: 200, c: null },
            { tag: "negative", v: -3, c: null },
            { tag: "not a number", v: "x", c: null }
        ];
    }
    function test_chart_colours(data) {
        compare(Prop.colorOf(data.v), data.c);
    }

    function test_chart_rows() {
        var lqas = [];
        for (var i = 0; i < 48; ++i)
            lqas.push(31);
        lqas[3] = 15;       // 7 MHz at 03 UTC
        lqas[24 + 5] = 30;  // 14 MHz at 05 UTC
        var rows = Prop.chart([7102000, 14109500], lqas, 5, false);
        compare(rows.length, 3);
        compare(rows[0].length, 25);
        compare(rows[0][1].name, "0");
        compare(rows[0][24].name, "23");
        compare(rows[1][0].name, "7");
        compare(rows[2][0].name, "14");
        compare(rows[1][4].color, "#4DFF00");
        compare(rows[2][6].color, "#FF0000");
        compare(rows[1][1].color, "#ffffff");
        // The current hour's column is marked; without data a shade darker.
        compare(rows[1][6].current_hour, true);
        compare(rows[1][6].color, Prop.markedBackground(false));
        compare(rows[1][5].current_hour, false);
        // A short reply leaves the rest without data.
        var brief = Prop.chart([7102000], [12], 0, true);
        compare(brief[1][1].color, "#00FF08");
        compare(brief[1][2].color, "#222222");
    }

    function test_network_frequencies() {
        var names = ["ALE1", "EMPTY"];
        var channels = ["CH1,TRAFFIC,,CH2,GONE", " "];
        var chNames = ["CH2", "CH1", "TRAFFIC"];
        var chFreqs = [14109500, 7102000, 3600000];
        var chTraffic = [false, false, true];
        compare(Prop.networkFrequencies("ALE1", names, channels, chNames, chFreqs, chTraffic),
                [7102000, 14109500]);
        compare(Prop.networkFrequencies("EMPTY", names, channels, chNames, chFreqs, chTraffic), []);
        compare(Prop.networkFrequencies("NONE", names, channels, chNames, chFreqs, chTraffic), []);
    }
}

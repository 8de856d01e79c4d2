import QtQuick 2.15
import QtTest 1.15
import "../../resources/qml/rootfunctions.js" as Root
import "../../resources/qml/maidenhead2latlon.js" as Grid

TestCase {
    name: "root_functions"

    function test_grid_square_data() {
        return [
            { tag: "FN20", id: "FN20", v: [40, -76, 1, 2] },
            { tag: "lower case", id: "fn20", v: [40, -76, 1, 2] },
            { tag: "subsquare FN20ww", id: "FN20ww",
              v: [40 + 22 / 24, -76 + 22 / 12, 1 / 24, 1 / 12] },
            { tag: "JJ00 at the origin", id: "JJ00", v: [0, 0, 1, 2] },
            { tag: "extended FN20ww55", id: "FN20ww55",
              v: [40 + 22 / 24 + 5 / 240, -76 + 22 / 12 + 5 / 120, 1 / 240, 1 / 120] }
        ];
    }
    function test_grid_square(data) {
        var r = Grid.get_grid_square(data.id);
        for (var i = 0; i < 4; ++i)
            fuzzyCompare(r[i], data.v[i], 1e-9, data.tag + " item " + i);
    }
    function test_grid_square_odd_length() {
        compare(Grid.get_grid_square("FN2"), [null, null, null, null]);
        compare(Grid.get_grid_square("F"), [null, null, null, null]);
    }

    function test_padding() {
        compare(Root.pad4(7), "0007");
        compare(Root.pad4("12345"), "12345");
        compare(Root.pad6(42), "000042");
        compare(Root.pad4("0000"), "0000");
    }

    function test_config_database_name() {
        compare(Root.configDatabaseName("field"), "fieldPelloxMessengerDB");
        compare(Root.configDatabaseName(""), "PelloxMessengerDB");
    }

    function test_link_quality_texts() {
        compare(Root.lqaFormat(31, 31), "NONE");
        compare(Root.lqaFormat(0, 0), "NONE");
        compare(Root.lqaFormat(30, 25), "LQA 100%");
        compare(Root.lqaFormat(15, 31), "LQA 25%");
        compare(Root.sinadFormat(31), "SINAD NA");
        compare(Root.sinadFormat(12), "SINAD 12 dB");
    }

    function test_meter_icons() {
        compare(Root.meterLight(30, 31), "qrc:/smeter0_light.svg");
        compare(Root.meterLight(30, 25), "qrc:/smeter5_light.svg");
        compare(Root.meterLight(0, 0), "qrc:/smeter0_light.svg");
        compare(Root.meterLight(15, 0), "qrc:/smeter2_light.svg");  // score 25
        compare(Root.meterLight(24, 0), "qrc:/smeter2_light.svg");  // score 40: not above 40
        compare(Root.meterDark(31, 10, "qrc:/green/"), "qrc:/smeter0_dark.svg");
        compare(Root.meterDark(30, 25, "qrc:/green/"), "qrc:/green/smeter5_dark.svg");
    }

    function test_groups() {
        var nets = ["NET1"];
        compare(Root.isGroup("1230", nets, "1234"), true);
        compare(Root.isGroup("1200", nets, "1234"), true);
        compare(Root.isGroup("1000", nets, "1234"), true);
        compare(Root.isGroup("1234", nets, "1234"), false);
        compare(Root.isGroup("NET1", nets, "1234"), true);
        compare(Root.isGroup("ALLCALL", nets, "1234"), true);
        compare(Root.isGroup("ANYCALLX", nets, "1234"), true);
        compare(Root.isGroup("K1ABC", nets, "1234"), false);
    }

    function test_primary_address() {
        var names = ["HFN", "SEL"];
        var types = [6, 4];
        var addrs = ["A1", "B2", "C3"];
        var nets = ["HFN", "HFN", "OTHER"];
        var prims = [0, 1, 1];
        compare(Root.primaryOn("HFN", names, types, addrs, nets, prims, "K1ABC"), "B2");
        compare(Root.primaryOn("SEL", names, types, addrs, nets, prims, "K1ABC"), "K1ABC");
        // A network that is not known counts as ALE; no primary there: none.
        compare(Root.primaryOn("NOWHERE", names, types, addrs, nets, prims, "K1ABC"), "");
        compare(Root.primaryOn("OTHER", names, types, addrs, nets, prims, "K1ABC"), "C3");
        compare(Root.canCallOn("HFN", nets, prims), true);
        compare(Root.canCallOn("SEL", nets, prims), false);
    }

    function test_missed_call_beep_duration() {
        compare(Root.beepDurationSeconds("5 min"), 300);
        compare(Root.beepDurationSeconds("2 hrs"), 7200);
        compare(Root.beepDurationSeconds("1 day"), 86400);
    }

    function test_frequency_text() {
        compare(Root.freqText(0, false, false, false), "");
        compare(Root.freqText(7074000, false, false, false), "7074 kHz");
        compare(Root.freqText(30000000, false, false, false), "30 MHz");
        compare(Root.freqText(29999500, false, false, false), "29999.5 kHz");
        compare(Root.freqText(7074000, true, false, false), "SCANNING");
        compare(Root.freqText(7074000, true, true, true), "SOUNDING");
        compare(Root.freqText(7074000, false, true, false), "7074 kHz");
    }

    function test_web_links() {
        compare(Root.isWebLink("https://maps.example.org/?q=40.1,-76.2"), true);
        compare(Root.isWebLink("HTTP://example.org"), true);
        compare(Root.isWebLink("file:///etc/passwd"), false);
        compare(Root.isWebLink("javascript:alert(1)"), false);
        compare(Root.isWebLink("https://"), false);
        compare(Root.isWebLink("https://a b"), false);
    }

    function test_format_time() {
        // 2021-03-05 14:03:07 UTC
        compare(Root.formatTime(1614952987, Qt.locale("C")), "5 Mar 14:03:07");
    }

    ListModel { id: sortModel }

    function test_list_model_sort_data() {
        return [
            { tag: "mixed", v: [3, 1, 2, 5, 4] },
            { tag: "sorted", v: [1, 2, 3] },
            { tag: "front in place", v: [1, 2, 5, 4, 3] },
            { tag: "reversed", v: [4, 3, 2, 1] },
            { tag: "empty", v: [] }
        ];
    }
    function test_list_model_sort(data) {
        sortModel.clear();
        for (var i = 0; i < data.v.length; ++i)
            sortModel.append({ n: data.v[i], label: "row" + data.v[i] });
        Root.listModelSort(sortModel, function (a, b) { return a.n - b.n; });
        compare(sortModel.count, data.v.length);
        for (var k = 0; k < sortModel.count; ++k) {
            compare(sortModel.get(k).n, k + 1);
            compare(sortModel.get(k).label, "row" + (k + 1));
        }
    }
}

import QtQuick 2.15
import QtTest 1.15
import "../../resources/qml/stationlists.js" as Lists

TestCase {
    name: "station_lists"

    function test_khz_to_hz_data() {
        return [
            { tag: "7102.5", text: "7102.5", hz: 7102500 },
            { tag: "whole", text: "14109", hz: 14109000 },
            { tag: "three decimals", text: "7102.123", hz: 7102123 },
            { tag: "spaces", text: " 3596 ", hz: 3596000 },
            { tag: "leading point", text: ".5", hz: 500 },
            { tag: "two points", text: "1.2.3", hz: -1 },
            { tag: "empty", text: "", hz: -1 },
            { tag: "point alone", text: ".", hz: -1 },
            { tag: "zero", text: "0", hz: -1 },
            { tag: "letters", text: "7e3", hz: -1 },
            { tag: "negative", text: "-7000", hz: -1 },
            { tag: "beyond a double's hertz", text: "99999999999999999999", hz: -1 }
        ];
    }
    function test_khz_to_hz(data) {
        compare(Lists.khzToHz(data.text), data.hz);
    }

    function test_hz_shown_in_khz() {
        compare(Lists.hzToKhz(7102500) + " kHz", "7102.5 kHz");
        compare(Lists.hzToKhz(14109000), "14109");
    }

    function test_channel_removed_by_exact_name_data() {
        return [
            { tag: "first of three", list: "CH1,CH10,CH2", out: "CH10,CH2", hit: true },
            { tag: "last entry", list: "CH2,CH1", out: "CH2", hit: true },
            { tag: "only entry", list: "CH1", out: "", hit: true },
            { tag: "a longer name only", list: "CH10,CH11", out: "CH10,CH11", hit: false },
            { tag: "empty list", list: "", out: "", hit: false }
        ];
    }
    function test_channel_removed_by_exact_name(data) {
        compare(Lists.listWithout(data.list, "CH1"), data.out);
        compare(Lists.listHas(data.list, "CH1"), data.hit);
    }

    function test_networks_losing_a_channel() {
        var r = Lists.networksLosingChannel(["CH1,CH10,CH2", "CH10", "CH2,CH1"], "CH1");
        compare(r.length, 2);
        compare(r[0].index, 0);
        compare(r[0].channels, "CH10,CH2");
        compare(r[1].index, 2);
        compare(r[1].channels, "CH2");
    }

    function test_channel_values() {
        var v = Lists.channelValues("CH1", "7102.5", "USB", true, true, true);
        compare(v.frequency, 7102500);
        compare(v.scan, false, "a traffic channel never scans");
        compare(v.traffic, true);
        compare(Lists.channelValues("CH1", "7102.5", "LSB", true, false, false).scan, true);
        compare(Lists.channelValues("", "7100", "USB", true, true, false).error,
                "Invalid or empty name\nor frequency");
        compare(Lists.channelValues("CH1", "1.2.3", "USB", true, true, false).error,
                "Invalid or empty name\nor frequency");
        // A new name that would split the lists it stands in; a channel
        // stored so before can still be edited.
        compare(Lists.channelValues("A,B", "7100", "USB", true, true, false, true).error,
                "Invalid or empty name\nor frequency");
        compare(Lists.channelValues("A;B", "7100", "USB", true, true, false, true).error,
                "Invalid or empty name\nor frequency");
        compare(Lists.channelValues("A,B", "7100", "USB", true, true, false).frequency, 7100000);
        compare(Lists.channelValues("CH1", "71o2.5", "USB", true, true, false).error,
                "Invalid or empty name\nor frequency");
    }

    // A new name is taken without white space at its ends; an edited one is
    // the stored name as it is, never trimmed into another.
    function test_edits_keep_stored_names() {
        compare(Lists.channelValues(" CH3 ", "7100", "USB", true, true, false, true).name, "CH3");
        compare(Lists.channelValues("AUTO ", "7100", "USB", true, true, false).name, "AUTO ");
        compare(Lists.channelValues("\u00a0CH2", "7100", "USB", true, true, false).name,
                "\u00a0CH2");
        compare(Lists.networkValues(form({ name: "HFN\u00a0" }), false, ["HFN"]).values[0],
                "HFN\u00a0");
        compare(Lists.netValues("NET1 ", "N1", "HFN", "K9ME", false, [], ["K9ME"]).values[0],
                "NET1 ");
    }

    function form(over) {
        var f = { name: "NET1", protocolIndex: 0, sounding: true, interval: 60, scanning: true,
                  dwell: 300, preamble: 10, report: "None", voice: false, tx: true,
                  filter: true, channels: ["CH1", "CH2"] };
        for (var k in over)
            f[k] = over[k];
        return f;
    }
    function test_network_values() {
        compare(Lists.networkValues(form({}), true, []).values,
                ["NET1", 300, 6, 60, 10, "None", false, true, true, "CH1,CH2"]);
        var v = Lists.networkValues(form({ scanning: false, sounding: false, protocolIndex: 3 }),
                                    false, ["NET1"]).values;
        compare(v[1], -300, "the dwell's sign carries the scan flag");
        compare(v[2], 7);
        compare(v[3], 0, "no sounding: interval 0 whatever the spin box shows");
    }
    function test_network_refusals_data() {
        return [
            { tag: "no channels", f: { channels: [] }, isNew: false,
              error: "Network must have channels!" },
            { tag: "empty name", f: { name: " " }, isNew: true, error: "Invalid or empty name." },
            { tag: "comma", f: { name: "A,B" }, isNew: true, error: "Invalid or empty name." },
            { tag: "semicolon", f: { name: "A;B" }, isNew: true, error: "Invalid or empty name." },
            { tag: "duplicate", f: {}, isNew: true, error: "Network already exists!" }
        ];
    }
    function test_network_refusals(data) {
        var r = Lists.networkValues(form(data.f), data.isNew, ["NET1"]);
        compare(r.error, data.error);
        compare(r.values, undefined);
    }

    function test_protocols() {
        compare(Lists.typeName(2), "Selcall");
        compare(Lists.typeName(7), "SELCAL");
        compare(Lists.typeName(9), "Unknown");
        compare(Lists.protocolIndex(3), 2);
        compare(Lists.protocolIndex(5), 1);
        compare(Lists.dwellText(-300), "OFF");
        compare(Lists.soundText(0), "OFF");
        compare(Lists.aleNetworks(["A", "S", "Q", "L"], [6, 4, 5, 7]), ["A", "Q", "L"]);
    }

    function test_net_values() {
        var self = ["K9ME"];
        compare(Lists.netValues("NET1", "n1", "HFN", "K1ABC,k9me", true, [], self).values,
                ["NET1", "N1", "HFN", 1, 1, "K1ABC,k9me"]);
        compare(Lists.netValues("NET1", "N1", "HFN", "K1ABC", true, [], self).error,
                Lists.selfAddressMissing);
        compare(Lists.netValues("NET1", "N1", "HFN", "K9ME", true, ["NET1"], self).error,
                "ALE Net already exists!");
        compare(Lists.netValues("", "N1", "HFN", "K9ME", true, [], self).error,
                "Invalid or empty name/address.");
        compare(Lists.netValues("A,B", "N1", "HFN", "K9ME", true, [], self).error,
                "Invalid or empty name/address.");
        compare(Lists.netValues("NET1", "N1", "", "K9ME", true, [], self).error,
                "Choose the network of the net.");
        compare(Lists.netStatus("K1ABC,K9ME"),
                "VALID NET:\n\tSLOT\t\tADDRESS\n\t1\t\tK1ABC\n\t2\t\tK9ME\n");
    }
}

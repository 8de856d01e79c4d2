import QtQuick 2.15
import QtTest 1.15
import "../../resources/qml/settingsfunctions.js" as S

// What the settings pages make of typed and stored text.
TestCase {
    name: "settings_functions"

    function test_padded_addresses_data() {
        return [
            { tag: "empty", text: "", width: 4, v: "0000" },
            { tag: "7", text: "7", width: 4, v: "0007" },
            { tag: "33999 to 6", text: "33999", width: 6, v: "033999" },
            { tag: "longer kept", text: "12345", width: 4, v: "12345" },
            { tag: "letters refused", text: "12a4", width: 4, v: null },
            { tag: "sign refused", text: "-1", width: 4, v: null }
        ];
    }
    function test_padded_addresses(data) {
        compare(S.padDigits(data.text, data.width), data.v);
    }

    function test_locators_data() {
        return [
            { tag: "FN31", grid: "FN31", v: [41, -74] },
            { tag: "lower case", grid: "fn31", v: [41, -74] },
            { tag: "subsquare", grid: "FN31pr", v: [41 + 17 / 24, -74 + 15 / 12] },
            { tag: "odd length", grid: "FN3", v: null },
            { tag: "field beyond R", grid: "ZZ00", v: null },
            { tag: "letters for digits", grid: "FNAB", v: null },
            { tag: "none", grid: "--", v: null },
            { tag: "empty", grid: "", v: null }
        ];
    }
    function test_locators(data) {
        var r = S.gridLocation(data.grid);
        if (data.v === null) {
            compare(r, null);
            return;
        }
        fuzzyCompare(r[0], data.v[0], 1e-9);
        fuzzyCompare(r[1], data.v[1], 1e-9);
    }

    function test_radio_types_data() {
        return [
            { tag: "Icom with CI-V", v: "Icom IC7300@94", name: "Icom IC7300", civ: "94", host: "" },
            { tag: "default address", v: "Icom IC7300@FF", name: "Icom IC7300", civ: "", host: "" },
            { tag: "no suffix", v: "Yaesu FT891", name: "Yaesu FT891", civ: "", host: "" },
            { tag: "FlRig server", v: "FlRig@10.0.0.2:12345", name: "FlRig", civ: "",
              host: "10.0.0.2", port: "12345" },
            { tag: "FlRig default", v: "FlRig@FF", name: "FlRig", civ: "", host: "" }
        ];
    }
    function test_radio_types(data) {
        var r = S.parseRadioType(data.v);
        compare(r.name, data.name);
        compare(r.civ, data.civ);
        compare(r.host, data.host);
        if (data.port !== undefined)
            compare(r.port, data.port);
    }

    function test_radio_kinds() {
        compare(S.radioKind("None"), S.RADIO_NONE);
        compare(S.radioKind("PlutoSDR"), S.RADIO_SDR);
        compare(S.radioKind("SDRExample"), S.RADIO_SDR);
        compare(S.radioKind("Kolvane"), S.RADIO_SDR);
        compare(S.radioKind("FlRig"), S.RADIO_FLRIG);
        compare(S.radioKind("Icom IC7300"), S.RADIO_ICOM);
        compare(S.radioKind("Yaesu FT891"), S.RADIO_SERIAL);
    }

    function test_civ_and_flrig_suffixes() {
        compare(S.civSuffix("94"), "94");
        compare(S.civSuffix("5e"), "5E");
        compare(S.civSuffix("ZZ"), "FF");
        compare(S.civSuffix("9"), "FF");
        compare(S.civSuffix("@1"), "FF");
        compare(S.flrigSuffix("", ""), "127.0.0.1:12345");
        compare(S.flrigSuffix("radio.lan", "4532"), "radio.lan:4532");
        compare(S.flrigSuffix("a@b", "1"), null);
        compare(S.flrigSuffix("host", "70000"), null);
        compare(S.flrigSuffix("host", "12x"), null);
    }

    function test_reporting_urls_data() {
        return [
            { tag: "https", url: "https://reports.example.org/in", ok: true },
            { tag: "http with port", url: "http://10.1.2.3:8080", ok: true },
            { tag: "IPv6", url: "http://[::1]:80/x", ok: true },
            { tag: "None", url: "None", ok: true },
            { tag: "httpx", url: "httpx://reports.example.org", ok: false },
            { tag: "http alone", url: "http", ok: false },
            { tag: "no host", url: "http://", ok: false },
            { tag: "no host, path", url: "https:///x", ok: false },
            { tag: "ftp", url: "ftp://reports.example.org", ok: false },
            { tag: "NotSet", url: "NotSet", ok: false },
            { tag: "space in host", url: "http://a b", ok: false },
            { tag: "NEL in the path", url: "https://h/r\u0085x", ok: false },
            { tag: "direction mark in the path", url: "https://h/\u202Er", ok: false },
            { tag: "line separator in the path", url: "https://h/r\u2028x", ok: false }
        ];
    }
    function test_reporting_urls(data) {
        compare(S.reportingUrlValid(data.url), data.ok);
    }

    function test_texts() {
        compare(S.selcalCode("ab", "cd"), "AB-CD");
        compare(S.selcalCode("ab", ""), null);
        compare(S.selcalCode("a", "cd"), null);
        compare(S.callSign("n0call"), "N0CALL");
        compare(S.callSign("n0@x"), null);
        compare(S.callSign(""), null);
        compare(S.deviceIndex(["hw:0", "pulse "], "pulse"), 1);
        compare(S.deviceIndex(["hw:0", "pulse "], "pulse "), 1);
        compare(S.deviceIndex(["hw:0"], "pulse"), -1);
    }

    // Plain decimals only: a letter, a base or an exponent makes no number.
    function test_numbers_data() {
        return [
            { tag: "negative", text: " -74.5 ", v: -74.5 },
            { tag: "plus sign", text: "+5", v: 5 },
            { tag: "leading point", text: ".5", v: 0.5 },
            { tag: "trailing point", text: "12.", v: 12 },
            { tag: "letter inside", text: "4l.5", v: NaN },
            { tag: "trailing letters", text: "12abc", v: NaN },
            { tag: "hexadecimal", text: "0x1A", v: NaN },
            { tag: "exponent", text: "1e1", v: NaN },
            { tag: "infinity", text: "Infinity", v: NaN },
            { tag: "two points", text: "1.2.3", v: NaN },
            { tag: "sign alone", text: "-", v: NaN },
            { tag: "empty", text: "", v: NaN }
        ];
    }
    function test_numbers(data) {
        var v = S.number(data.text);
        if (isNaN(data.v))
            verify(isNaN(v), data.text + " gave " + v);
        else
            compare(v, data.v);
    }

    // Line breaks go; any other control or format character refuses the
    // key; letters of any script stay.
    function test_reporting_keys_data() {
        return [
            { tag: "line breaks", text: "ABC\r\n", key: "ABC" },
            { tag: "inner line break", text: "AB\nCD", key: "ABCD" },
            { tag: "non-ASCII letters", text: "K\u00C9Y\u4E00", key: "K\u00C9Y\u4E00" },
            { tag: "NUL", text: "AB\u0000CD", key: null },
            { tag: "tab", text: "AB\tCD", key: null },
            { tag: "DEL", text: "AB\u007F", key: null },
            { tag: "next line (C1)", text: "AB\u0085CD", key: null },
            { tag: "line separator", text: "AB\u2028CD", key: null },
            { tag: "paragraph separator", text: "AB\u2029CD", key: null },
            { tag: "zero-width space", text: "AB\u200BCD", key: null },
            { tag: "direction override", text: "AB\u202ECD", key: null },
            { tag: "byte-order mark", text: "AB\uFEFFCD", key: null },
            { tag: "tag character", text: "AB\uDB40\uDC41", key: null }
        ];
    }
    function test_reporting_keys(data) {
        compare(S.reportingKey(data.text), data.key);
    }

    function test_grid_squares_data() {
        return [
            { tag: "four", text: "FN31", v: "FN31" },
            { tag: "six, lower case", text: " fn31pr ", v: "fn31pr" },
            { tag: "empty", text: "", v: "" },
            { tag: "markup", text: "<b>ZZ</b>", v: null },
            { tag: "direction override", text: "FN31\u202E", v: null },
            { tag: "odd length", text: "FN3", v: null },
            { tag: "field beyond R", text: "ZZ00", v: null }
        ];
    }
    function test_grid_squares(data) {
        compare(S.gridSquare(data.text), data.v);
    }
}

// Pure helpers of the settings pages: parsing and formatting of what they
// store, with no state of their own, so the test runner can call them.
.pragma library
.import "maidenhead2latlon.js" as Grid

// A selective-call address of `width` digits with its leading zeros ("7" ->
// "0007"); empty text is all zeros, longer text is kept. Null for text that
// is not all digits, which the pages refuse.
function padDigits(text, width) {
    var s = String(text).trim();
    if (!/^[0-9]*$/.test(s))
        return null;
    while (s.length < width)
        s = "0" + s;
    return s;
}

// A number typed or stored as text: a plain decimal with an optional sign
// ("-0.5", "12", ".5"); NaN for anything else, so "12abc", "0x1A" and
// "1e1" are no numbers rather than 12, 26 and 10.
function number(text) {
    var s = String(text).trim();
    return /^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(s) ? Number(s) : NaN;
}

// The south-west corner of a Maidenhead locator as [lat, lon], or null
// when the locator does not give a position (odd length, letters out of
// their range).
function gridLocation(grid) {
    var id = String(grid).trim().toUpperCase();
    if (id.length < 2 || id === "--")
        return null;
    for (var i = 0; i < id.length; i += 2) {
        var pair = id.substr(i, 2);
        var ok = (i / 2) % 2 === 1 ? /^[0-9]{2}$/.test(pair)
                                   : (i === 0 ? /^[A-R]{2}$/ : /^[A-X]{2}$/).test(pair);
        if (!ok)
            return null;
    }
    var r = Grid.get_grid_square(id);
    if (r[0] === null || !isFinite(r[0]) || !isFinite(r[1]))
        return null;
    return [r[0], r[1]];
}

// Kinds of radio, by the name the radio controller lists.
var RADIO_NONE = 0, RADIO_SDR = 1, RADIO_FLRIG = 2, RADIO_ICOM = 3, RADIO_SERIAL = 4;

function radioKind(name) {
    var n = String(name);
    if (n === "None" || n === "")
        return RADIO_NONE;
    if (n === "Kolvane" || n === "PlutoSDR" || n === "SDRExample" || n.indexOf("SDR") === 0
            || n.indexOf("Pluto") === 0)
        return RADIO_SDR;
    if (n.indexOf("FlRig") === 0)
        return RADIO_FLRIG;
    if (n.indexOf("Icom") === 0)
        return RADIO_ICOM;
    return RADIO_SERIAL;
}

// Whether the radio brings its own audio channel, opened with the radio
// itself. Only the example SDR does: every other radio, the SDR-named ones
// included, goes through the modem's sound card.
function ownAudioChannel(name) {
    return String(name) === "SDRExample";
}

// `radioType` as stored ("name@suffix") into {name, suffix, civ, host, port}:
// `civ` the CI-V address when the suffix is one ("" for "FF"), `host` and
// `port` the FlRig server when the suffix is "host:port".
function parseRadioType(value) {
    var s = String(value);
    var at = s.lastIndexOf("@");
    var r = { name: at < 0 ? s : s.substring(0, at), suffix: at < 0 ? "FF" : s.substring(at + 1),
              civ: "", host: "", port: "" };
    if (r.suffix === "")
        r.suffix = "FF";
    if (r.suffix !== "FF") {
        var colon = r.suffix.lastIndexOf(":");
        if (radioKind(r.name) === RADIO_FLRIG && colon > 0) {
            r.host = r.suffix.substring(0, colon);
            r.port = r.suffix.substring(colon + 1);
        } else if (radioKind(r.name) !== RADIO_FLRIG) {
            r.civ = r.suffix;
        }
    }
    return r;
}

// A CI-V address as the engine takes it: two hexadecimal digits in capitals,
// or "FF" (the radio's default) for anything else.
function civSuffix(text) {
    var s = String(text).trim().toUpperCase();
    return /^[0-9A-F]{2}$/.test(s) ? s : "FF";
}

// The FlRig server as a `radioType` suffix, with the defaults for empty
// fields; null when the port is not a port number.
function flrigSuffix(host, port) {
    var h = String(host).trim();
    var p = String(port).trim();
    if (h === "")
        h = "127.0.0.1";
    if (p === "")
        p = "12345";
    if (!/^[0-9]{1,5}$/.test(p) || Number(p) < 1 || Number(p) > 65535 || /[@:\s]/.test(h))
        return null;
    return h + ":" + p;
}

// A reporting URL the engine may use: http or https, with a host. "None"
// switches reporting to no server. A control or format character (NEL,
// which the pattern's white space does not cover, among them) is no part
// of a URL, and a code plug could not carry it.
function reportingUrlValid(text) {
    var s = String(text).trim();
    if (s === "None")
        return true;
    if (invisibleChars.test(s))
        return false;
    var m = /^(https?):\/\/([^\/?#\s@]+@)?(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?([\/?#][^\s]*)?$/
            .exec(s);
    if (!m)
        return false;
    var host = m[3];
    return host.length > 0 && host !== "." && !/^[.-]/.test(host);
}

// Control characters (C0, DEL, C1), the line and paragraph separators and
// the format characters (soft hyphen, zero-width and joiner marks,
// direction marks and overrides, the byte-order mark, interlinear
// annotation, the tag characters): none of them belongs in a key, and
// they hide in a field that echoes dots.
var invisibleChars = new RegExp("[\\u0000-\\u001F\\u007F-\\u009F\\u00AD\\u0600-\\u0605\\u061C"
        + "\\u06DD\\u070F\\u08E2\\u180E\\u200B-\\u200F\\u2028-\\u202E\\u2060-\\u2064\\u2066-\\u206F"
        + "\\uFEFF\\uFFF9-\\uFFFB]|\\uD804[\\uDCBD\\uDCCD]|\\uD80D[\\uDC30-\\uDC38]"
        + "|\\uD82F[\\uDCA0-\\uDCA3]|\\uD834[\\uDD73-\\uDD7A]|\\uDB40[\\uDC01\\uDC20-\\uDC7F]");

// A reporting key as the engine takes it: every line break (CR, LF)
// removed. Null when it still holds a control or format character, which
// the pages refuse.
function reportingKey(text) {
    var key = String(text).replace(/[\r\n]+/g, "").trim();
    return invisibleChars.test(key) ? null : key;
}

// A locator as stored: empty, or one that gives a position.
function gridSquare(text) {
    var s = String(text).trim();
    return s === "" || gridLocation(s) !== null ? s : null;
}

// The index of `name` in `list`, or of `name` with one space appended
// (some device lists end their names with a space); -1 when neither is.
function deviceIndex(list, name) {
    if (!list)
        return -1;
    for (var pass = 0; pass < 2; ++pass) {
        var want = pass === 0 ? String(name) : String(name) + " ";
        for (var i = 0; i < list.length; ++i)
            if (String(list[i]) === want)
                return i;
    }
    return -1;
}

// A SELCAL code from its two halves, in capitals; null unless both hold
// two characters.
function selcalCode(first, second) {
    var a = String(first).toUpperCase();
    var b = String(second).toUpperCase();
    if (a.length !== 2 || b.length !== 2)
        return null;
    return a + "-" + b;
}

// A call sign as stored: letters and digits in capitals, or null.
function callSign(text) {
    var s = String(text).trim().toUpperCase();
    return /^[A-Z0-9]{1,12}$/.test(s) ? s : null;
}

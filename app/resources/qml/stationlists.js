// The rules of the channel, network, ALE-net and self-address pages that do
// not depend on a control: what the operator typed turned into the values
// the engine stores, and the checks made before anything is sent.
.pragma library
.import "settingsfunctions.js" as Settings

// The largest frequency a channel can hold (hertz); beyond it a double no
// longer carries every hertz.
var maxHz = 1e12;

// Kilohertz as typed ("7102.5") to whole hertz (7102500), or -1 when the
// text is not one plain decimal number above zero ("1.2.3", "", ".").
function khzToHz(text) {
    var t = String(text === undefined || text === null ? "" : text).trim();
    if (!/^(\d+(\.\d*)?|\.\d+)$/.test(t))
        return -1;
    var hz = Math.round(parseFloat(t) * 1000);
    if (!isFinite(hz) || hz <= 0 || hz > maxHz)
        return -1;
    return hz;
}

// Hertz as the pages show them: kilohertz without trailing zeros.
function hzToKhz(hz) {
    return String(Number(hz) / 1000);
}

// Whether a name can stand in the stations' lists: a network's channels,
// a net's members and a contact's networks and addresses are kept joined
// with "," and ";", so a name holding either would split into two.
function listableName(name) {
    return !/[,;]/.test(String(name));
}

// What the name fields take as the operator types or pastes: letters,
// digits, spaces, backslash, full stop, comma, question mark. A space is a
// plain space: a tab or a line break in a name would be stored with it.
var nameChars = /[A-Za-z0-9 \\.,?]{0,30}/;

// Whether a new name can be stored: listable, and without control or
// format characters (which the name fields refuse, and which would make
// the name unreadable in lists and plugs).
function nameAllowed(name) {
    return listableName(name) && !Settings.invisibleChars.test(String(name));
}

// What an edit form's field stands for: the stored text while the field
// holds it as it was opened, which a field shows cut to its limit
// (`maxLength`) when the stored text is longer (a database of an older
// version may hold one); otherwise the text as typed. A stored name is
// the key of its entry: sent cut, it would name another one.
function storedOrTyped(typed, stored, maxLength) {
    var s = String(stored);
    return String(typed) === s.substring(0, maxLength) ? s : String(typed);
}

// "AUTO" in the command box and in the engine's channel requests means the
// channel chosen by link quality: no channel can be named so.
function reservedChannelName(name) {
    return String(name).trim().toUpperCase() === "AUTO";
}

// An empty map keyed by names: a channel, network or contact network may be
// called "__proto__", "constructor", "toString" or "hasOwnProperty", which a
// plain object answers from its prototype (and "__proto__" would replace
// that prototype). Test a key with `in`.
function nameMap() {
    return Object.create(null);
}

function names(list) {
    var s = String(list === undefined || list === null ? "" : list);
    return s === "" ? [] : s.split(",");
}

// Whether a comma-separated list holds `name` as one of its entries.
function listHas(list, name) {
    return names(list).indexOf(String(name)) >= 0;
}

// The list without the entries equal to `name` (never a part of another
// name: removing CH1 keeps CH10), and without empty entries.
function listWithout(list, name) {
    return names(list).filter(function (n) {
        return n !== "" && n !== String(name);
    }).join(",");
}

// The networks whose channel lists name the channel, each with its list
// once the channel is gone: [{index, channels}].
function networksLosingChannel(networkChannels, name) {
    var out = [];
    for (var i = 0; i < networkChannels.length; ++i) {
        if (listHas(networkChannels[i], name))
            out.push({ "index": i, "channels": listWithout(networkChannels[i], name) });
    }
    return out;
}

// A channel as stored: a traffic channel is never scanned. A new channel's
// name must be allowed and not "AUTO" (an old one keeps its name when
// edited, exactly as stored: trimmed, "AUTO " or "CH2 " would name another
// channel). Returns the arguments of newChannel/modChannel, or {error} for
// the error dialog.
function channelValues(name, khzText, mode, scan, tx, traffic, isNew) {
    var n = isNew ? String(name).trim() : String(name);
    var hz = khzToHz(khzText);
    if (isNew && reservedChannelName(n))
        return { "error": "AUTO is the automatic channel choice:\nchoose another name" };
    if (n === "" || (isNew && !nameAllowed(n)) || hz < 0)
        return { "error": "Invalid or empty name\nor frequency" };
    return {
        "name": n, "frequency": hz, "mode": mode, "scan": !!scan && !traffic, "tx": !!tx,
        "traffic": !!traffic
    };
}

// Protocol names of the network pages and their types.
var protocolNames = ["ALE", "AQC", "Selcall", "SELCAL"];
var protocolTypes = [6, 5, 4, 7];

function protocolIndex(type) {
    var t = Number(type);
    if (t >= 1 && t <= 3)
        t = 4;
    return protocolTypes.indexOf(t);
}

function typeName(type) {
    var t = Number(type);
    if (t >= 1 && t <= 4)
        return "Selcall";
    switch (t) {
    case 5: return "AQC";
    case 6: return "ALE";
    case 7: return "SELCAL";
    default: return "Unknown";
    }
}

// What the network list shows for a dwell and a sounding interval.
function dwellText(dwell) {
    return Number(dwell) > 0 ? String(dwell) : "OFF";
}

function soundText(sound) {
    return Number(sound) === 0 ? "OFF" : String(sound);
}

// A network form's values as the engine stores them: the dwell's sign
// carries the scan flag, a network without sounding has interval 0. `f`
// holds name, protocolIndex, sounding, interval, scanning, dwell, preamble,
// report, voice, tx, filter and channels (an array of names). Returns the
// ten values of newNetwork/modNetwork in order, or {error}.
function networkValues(f, isNew, existingNames) {
    if (!f.channels || f.channels.length === 0)
        return { "error": "Network must have channels!" };
    // An edited network keeps its stored name as it is.
    var name = isNew ? String(f.name).trim() : String(f.name);
    if (isNew) {
        if (name === "" || !nameAllowed(name))
            return { "error": "Invalid or empty name." };
        if (existingNames.indexOf(name) >= 0)
            return { "error": "Network already exists!" };
    }
    var dwell = Math.abs(Number(f.dwell));
    return {
        "values": [name, f.scanning ? dwell : -dwell, protocolTypes[f.protocolIndex],
                   f.sounding ? Number(f.interval) : 0, Number(f.preamble), String(f.report),
                   !!f.voice, !!f.tx, !!f.filter, f.channels.join(",")]
    };
}

// The ten values of a network of the root state's lists (for a rewrite
// that changes its channels only).
function rootNetworkValues(root, i, channels) {
    return [root.networkNames[i], Number(root.networkDwells[i]), Number(root.networkTypes[i]),
            Number(root.networkSounds[i]), Number(root.networkPreambles[i]),
            String(root.networkReports[i]), !!root.networkVoices[i], !!root.networkTxs[i],
            !!root.networkFilterShortAddrs[i], channels];
}

// The networks that ALE nets and self addresses can use (AQC, ALE, SELCAL).
function aleNetworks(networkNames, networkTypes) {
    var out = [];
    for (var i = 0; i < networkNames.length; ++i) {
        if (Number(networkTypes[i]) > 4)
            out.push(String(networkNames[i]));
    }
    return out;
}

// Whether a member list (comma-separated) holds one of the self addresses.
function membersHoldSelf(members, selfAddrs) {
    var m = names(members);
    for (var i = 0; i < m.length; ++i) {
        for (var j = 0; j < selfAddrs.length; ++j) {
            if (m[i] !== "" && m[i].toUpperCase() === String(selfAddrs[j]).toUpperCase())
                return true;
        }
    }
    return false;
}

var selfAddressMissing = "Your self address must be assigned a slot! If it is, then check "
        + "Settings->ALE Self Addresses to ensure you have a primary self address for this network.";

// The status text of a stored net: its members by slot.
function netStatus(members) {
    var m = names(members);
    var s = "VALID NET:\n\tSLOT\t\tADDRESS\n";
    for (var i = 0; i < m.length; ++i)
        s += "\t" + (i + 1) + "\t\t" + m[i] + "\n";
    return s;
}

// A new or edited ALE net checked before it is sent: returns {error} or
// {values} (the six values of newNet/modNet). `storedAddress`, for an
// edited net, is its address as stored, sent as it is when unchanged.
function netValues(name, address, network, members, isNew, existingNames, selfAddrs,
                   storedAddress) {
    // An edited net keeps its stored name as it is.
    var n = isNew ? String(name).trim() : String(name);
    var a = !isNew && storedAddress !== undefined && String(address) === String(storedAddress)
            ? String(address) : String(address).trim().toUpperCase();
    if (isNew && (n === "" || a === "" || !nameAllowed(n)))
        return { "error": "Invalid or empty name/address." };
    if (!isNew && a === "")
        return { "error": "Invalid or empty name/address." };
    if (isNew && existingNames.indexOf(n) >= 0)
        return { "error": "ALE Net already exists!" };
    if (String(network) === "")
        return { "error": "Choose the network of the net." };
    if (!membersHoldSelf(members, selfAddrs))
        return { "error": selfAddressMissing };
    return { "values": [n, a, String(network), 1, 1, String(members)] };
}

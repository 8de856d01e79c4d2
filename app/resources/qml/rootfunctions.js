// Pure helpers behind the root item's shared functions: no state of their
// own, so the test runner can call them without a station around them.
.pragma library

function padTo(val, width) {
    var s = String(val);
    while (s.length < width)
        s = "0" + s;
    return s;
}

function pad4(val) {
    return padTo(val, 4);
}

function pad6(val) {
    return padTo(val, 6);
}

// The configuration database of a profile: its name in front of the fixed
// name ("" for the station without a profile).
function configDatabaseName(profile) {
    return String(profile === undefined || profile === null ? "" : profile) + "PelloxMessengerDB";
}

// 31 marks a quantity that was not measured.
function lqaFormat(lqa, sinad) {
    var l = lqa === 31 ? 0 : lqa;
    var s = sinad === 31 ? 0 : sinad;
    if (l === 0 && s === 0)
        return "NONE";
    return "LQA " + Math.round(((l / 60) + (s / 50)) * 100) + "%";
}

function sinadFormat(sinad) {
    return sinad === 31 ? "SINAD NA" : "SINAD " + sinad + " dB";
}

// 0 to 5 bars for a link quality; either figure unmeasured gives 0.
function meterLevel(ber, sinad) {
    if (ber === 31 || sinad === 31)
        return 0;
    var score = ((ber / 60) + (sinad / 50)) * 100;
    if (score > 80)
        return 5;
    if (score > 60)
        return 4;
    if (score > 40)
        return 3;
    if (score > 20)
        return 2;
    if (score > 0)
        return 1;
    return 0;
}

function meterLight(ber, sinad) {
    return "qrc:/smeter" + meterLevel(ber, sinad) + "_light.svg";
}

function meterDark(ber, sinad, iconThemePath) {
    if (ber === 31 || sinad === 31)
        return "qrc:/smeter0_dark.svg";
    return iconThemePath + "smeter" + meterLevel(ber, sinad) + "_dark.svg";
}

// Net addresses, the ALE broadcast addresses and the selective-call groups
// of the own address.
function isGroup(address, netAddresses, myAddr) {
    var a = String(address);
    if (netAddresses) {
        for (var i = 0; i < netAddresses.length; ++i)
            if (String(netAddresses[i]) === a)
                return true;
    }
    if (a.indexOf("ANYCALL") === 0 || a.indexOf("ALLCALL") === 0)
        return true;
    var m = String(myAddr);
    return a === m.substring(0, 3) + "0" || a === m.substring(0, 2) + "00" ||
           a === m.substring(0, 1) + "000";
}

// The own address to call from on a network: the call sign on selective-call
// networks, else the first own ALE address marked primary there ("" for none).
function primaryOn(network, networkNames, networkTypes, selfAddrs, selfNetworks, selfPrimaries,
                   myCall) {
    var type = 6;
    for (var i = 0; i < networkNames.length; ++i) {
        if (String(networkNames[i]) === network) {
            type = Number(networkTypes[i]);
            break;
        }
    }
    if (type < 5 || type > 6)
        return myCall;
    for (var j = 0; j < selfAddrs.length; ++j) {
        if (String(selfNetworks[j]) === network && isPrimary(selfPrimaries[j]))
            return String(selfAddrs[j]);
    }
    return "";
}

function isPrimary(v) {
    return v === true || v === 1 || v === "1" || v === "true";
}

function canCallOn(network, selfNetworks, selfPrimaries) {
    for (var j = 0; j < selfNetworks.length; ++j)
        if (String(selfNetworks[j]) === network && isPrimary(selfPrimaries[j]))
            return true;
    return false;
}

// "5 min", "2 hrs", "1 day" in seconds.
function beepDurationSeconds(text) {
    var s = String(text);
    var blank = s.indexOf(" ");
    var number = parseInt(blank < 0 ? s : s.substring(0, blank));
    var unit = blank < 0 ? "" : s.substring(blank + 1);
    if (unit === "min")
        return number * 60;
    if (unit === "hrs")
        return number * 3600;
    return number * 86400;
}

// The status bar's frequency text.
function freqText(freqHz, scanning, sounding, soundingFlash) {
    if (sounding && soundingFlash)
        return "SOUNDING";
    if (scanning)
        return "SCANNING";
    if (freqHz > 0)
        return freqHz < 30000000 ? (freqHz / 1000) + " kHz" : (freqHz / 1000000) + " MHz";
    return "";
}

function two(n) {
    return n < 10 ? "0" + n : String(n);
}

// Seconds since the epoch as "5 Mar 14:03:07", in UTC; the month's name
// from the given locale.
function formatTime(timestamp, locale) {
    var d = new Date(timestamp * 1000);
    var month = locale ? locale.monthName(d.getUTCMonth(), 1) : "";
    if (!month)
        month = ["January", "February", "March", "April", "May", "June", "July", "August",
                 "September", "October", "November", "December"][d.getUTCMonth()];
    return d.getUTCDate() + " " + month.substring(0, 3) + " " + two(d.getUTCHours()) + ":" +
           two(d.getUTCMinutes()) + ":" + two(d.getUTCSeconds());
}

// Reorders a list model in place so that views keep their delegates: rows
// already in place at the front stay; every other row moves, in order, to
// the end while an empty row holds its place; then the placeholders go.
function listModelSort(listModel, compareFunction) {
    var n = listModel.count;
    var indexes = [];
    for (var i = 0; i < n; ++i)
        indexes.push(i);
    indexes.sort(function (a, b) {
        return compareFunction(listModel.get(a), listModel.get(b));
    });
    var first = 0;
    while (first < n && indexes[first] === first)
        ++first;
    if (first === n)
        return;
    for (var k = first; k < n; ++k) {
        var from = indexes[k];
        listModel.move(from, listModel.count - 1, 1);
        listModel.insert(from, {});
    }
    listModel.remove(first, n - first);
}

// Whether a link may go to the desktop's web browser: web addresses only,
// never files or other programs' schemes.
function isWebLink(url) {
    return /^https?:\/\/[^\s]+$/i.test(String(url));
}

// The directory's, the messaging window's and the recents pages' rules as
// plain functions (no QML state), so the pages stay thin and the rules are
// tested one by one.
.pragma library
.import "../stationlists.js" as Lists

// A stored empty field.
var none = "--"

// A text field as stored: empty becomes "--".
function stored(text) {
    var t = String(text === undefined || text === null ? "" : text).trim()
    return t === "" ? none : t
}

// A stored field as the editor shows it: "--" becomes empty.
function editable(value) {
    var t = value === undefined || value === null ? "" : String(value)
    return t === none ? "" : t
}

// The editor's address entries [{name, address}] folded into the two
// stored texts: the distinct networks in the order of their first entry,
// and per network its addresses joined by ";", the networks' items joined
// by ",".
function foldAddresses(entries) {
    var names = []
    var byName = Lists.nameMap()
    for (var i = 0; i < entries.length; ++i) {
        var n = String(entries[i].name)
        if (!(n in byName)) {
            byName[n] = []
            names.push(n)
        }
        byName[n].push(String(entries[i].address))
    }
    var items = []
    for (var j = 0; j < names.length; ++j)
        items.push(byName[names[j]].join(";"))
    return {
        "networks": names.join(","),
        "addresses": items.join(",")
    }
}

// Every address of a folded addresses text, one per entry.
function allAddresses(addresses) {
    var out = []
    var items = String(addresses).split(",")
    for (var i = 0; i < items.length; ++i) {
        var parts = items[i].split(";")
        for (var j = 0; j < parts.length; ++j)
            if (parts[j] !== "")
                out.push(parts[j])
    }
    return out
}

// The entries of a contact's stored addresses (`addresses` and `networks`
// as stored, paired by their place as the call pages pair them) on the
// networks not in `shownNames`, one entry per address: an editor that
// shows only some networks keeps the others as they were.
function hiddenEntries(shownNames, networks, addresses) {
    var shown = Lists.nameMap()
    for (var i = 0; i < shownNames.length; ++i)
        shown[String(shownNames[i])] = true
    var nets = String(networks).split(",")
    var items = String(addresses).split(",")
    var out = []
    for (var j = 0; j < nets.length && j < items.length; ++j) {
        if (nets[j] === "" || nets[j] === none || nets[j] in shown)
            continue
        var parts = items[j].split(";")
        for (var k = 0; k < parts.length; ++k)
            if (parts[k] !== "")
                out.push({
                             "name": nets[j],
                             "address": parts[k]
                         })
    }
    return out
}

// The entries of a contact's reachable networks ({name, address} with the
// addresses of one network joined by ";"), one entry per address.
function splitMethods(methods) {
    var out = []
    for (var i = 0; i < methods.length; ++i) {
        var parts = String(methods[i].address).split(";")
        for (var j = 0; j < parts.length; ++j)
            if (parts[j] !== "")
                out.push({
                             "name": String(methods[i].name),
                             "address": parts[j]
                         })
    }
    return out
}

// Entries ordered by network name; entries of one network keep their order.
function sortEntries(entries) {
    var indexed = entries.map(function (e, i) {
        return {
            "e": e,
            "i": i
        }
    })
    indexed.sort(function (a, b) {
        var x = String(a.e.name), y = String(b.e.name)
        return x < y ? -1 : x > y ? 1 : a.i - b.i
    })
    return indexed.map(function (p) {
        return p.e
    })
}

function startsBroadcast(address) {
    var u = String(address).toUpperCase()
    return u.indexOf("ALLCALL") === 0 || u.indexOf("ANYCALL") === 0
}

// The editor's picture while none was chosen: the group picture when any
// address is a broadcast or ALE-net address.
function defaultAvatar(entries, aleNetAddresses) {
    for (var i = 0; i < entries.length; ++i) {
        var a = String(entries[i].address)
        if (startsBroadcast(a) || (aleNetAddresses && aleNetAddresses.indexOf(a) >= 0))
            return "qrc:/Net_Icon_Gray_1.svg"
    }
    return "qrc:/contacts_grey.svg"
}

// A picture source as shown: files on this machine and the program's own
// resources only. Anything else (web addresses, other schemes, "--") gives
// `fallback`, so showing a contact never fetches anything.
function avatarSource(url, fallback) {
    var s = String(url === undefined || url === null ? "" : url)
    if (/^file:\/\//i.test(s) || /^qrc:\//i.test(s))
        return s
    return fallback
}

// Characters the "New Address" field of a new contact accepts.
function newAddressText(text) {
    return String(text).toUpperCase().replace(/[^A-Z0-9 .?\\]/g, "").substring(0, 30)
}

// The edit page's "New Address" field: digits on selective networks,
// letters and digits otherwise.
function editAddressText(text, selective) {
    var up = String(text).toUpperCase()
    return (selective ? up.replace(/[^0-9]/g, "") : up.replace(/[^A-Z0-9]/g, "")).substring(0, 30)
}

// A field limited to `max` characters: a longer text keeps the previous
// one (typing beyond the limit is refused).
function limited(text, previous, max) {
    return String(text).length > max ? String(previous) : String(text)
}

// Characters that never belong in a stored field: "," and ";" separate
// stored lists, control characters and direction overrides garble what is
// shown.
function fieldText(text) {
    return String(text).replace(/[,;\u0000-\u001f\u007f\u202a-\u202e\u2066-\u2069]/g, "")
}

// Compose-field rule of a call type: its longest message, whether it is
// upper-cased, and the characters it takes.
var selectiveChars = "A-Za-z0-9 '\":;\\-+=\\[\\]()!@#$%^&*.,/?\\\\"
var aqcChars = selectiveChars + "<>_|{}~"
function composeRule(type) {
    var t = Number(type)
    if (t < 5)
        return {
            "max": 32,
            "upper": true,
            "chars": selectiveChars
        }
    if (t === 5)
        return {
            "max": 2000,
            "upper": false,
            "chars": aqcChars
        }
    if (t === 6)
        return {
            "max": 90,
            "upper": true,
            "chars": selectiveChars
        }
    return {
        "max": 90,
        "upper": false,
        "chars": aqcChars
    }
}

// The compose field after an edit: refused characters dropped, upper-cased
// where the type wants it, and cut at the type's length.
function composeText(text, type) {
    var r = composeRule(type)
    var s = String(text)
    if (r.upper)
        s = s.toUpperCase()
    s = s.replace(new RegExp("[^" + r.chars + "]", "g"), "")
    return s.substring(0, r.max)
}

// " (CCIR-493-4)", " (AQC)", " (ALE)" or " (ONDRIX)".
function typeSuffix(type) {
    var t = Number(type)
    if (t < 5)
        return " (CCIR-493-4)"
    if (t === 5)
        return " (AQC)"
    if (t === 6)
        return " (ALE)"
    return " (ONDRIX)"
}

// The conversation's title line.
function conversationTitle(titleText, name, network, type) {
    var t = String(titleText)
    if (t === "" || t === "None")
        return ""
    if (name !== undefined && name !== null && String(name) !== "" && String(name) !== none)
        return String(name) + ", " + network + ", " + t + " " + typeSuffix(type)
    return t + " " + typeSuffix(type)
}

// The kind and title of a conversation partner.
function conversationKind(address, type, aleNetAddresses) {
    var a = String(address)
    var k = {
        "title": a,
        "isEmergency": false,
        "isEmcomm": false,
        "isCq": false,
        "isQst": false,
        "isGroup": false,
        "isAllCall": false,
        "isAnyCall": false,
        "isNetCall": false
    }
    if (Number(type) < 5) {
        if (a === "0000") {
            k.isEmergency = true
            k.title = "EMERGENCY"
        } else if (a === "9990") {
            k.isEmcomm = true
            k.title = "EMCOMM"
        } else if (a === "9970") {
            k.isCq = true
            k.title = "CQ"
        } else if (a === "9980") {
            k.isQst = true
            k.title = "QST"
        } else if (a.length > 0 && a.charAt(a.length - 1) === "0") {
            k.isGroup = true
            k.title = "GROUP " + a
        }
        return k
    }
    k.isAllCall = a.indexOf("ALLCALL") === 0
    k.isAnyCall = a.indexOf("ANYCALL") === 0
    k.isNetCall = !!aleNetAddresses && aleNetAddresses.indexOf(a) >= 0
    k.isGroup = k.isAllCall || k.isAnyCall || k.isNetCall
    return k
}

// The delivery status of a message, as stored: 0 sent and not yet
// confirmed, 1 delivered or acknowledged, 2 being resent, -1 failed (it did
// not leave whole), and sentNotAcked: it left whole but no acknowledgement
// was heard (the call was ended, or the answer's time ran out). Earlier
// versions never stored sentNotAcked; they show such a row as unconfirmed.
var sentNotAcked = 3

// A sent message's delivery icon.
function statusIcon(status) {
    var s = Number(status)
    if (s === 1)
        return "qrc:/check-circle.svg"
    if (s === 2)
        return "qrc:/redo-circle.svg"
    if (s === sentNotAcked)
        return "qrc:/sent-circle.svg"
    if (s < 0)
        return "qrc:/times-circle.svg"
    return "qrc:/question-circle.svg"
}

// The words beside a sent message's time, where its icon alone could be
// taken for another status.
function statusText(status) {
    return Number(status) === sentNotAcked ? "Sent, not acknowledged" : ""
}

// The first letter of each blank-separated word of `name`.
function initials(name) {
    return String(name).split(/\s+/).filter(function (w) {
        return w !== ""
    }).map(function (w) {
        return w.charAt(0)
    }).join("")
}

// ---- Recents ----

function present(v) {
    return v !== undefined && v !== null && String(v) !== "" && String(v) !== none
}

// The selective groups of the own address: 1230, 1200 and 1000 for 1234.
function selectiveGroups(myAddr) {
    var m = String(myAddr)
    return [m.substring(0, 3) + "0", m.substring(0, 2) + "00", m.substring(0, 1) + "000"]
}

// A recents row's destination and sender: the ALE addresses where there
// are, else the selective ones.
function destination(row) {
    return present(row.dest_callsign) ? String(row.dest_callsign) : String(row.dest_selcall)
}
function sender(row) {
    return present(row.callsign) ? String(row.callsign) : String(row.selcall)
}

// "DEST FROM SENDER", or the sender alone when there is no destination.
function activityText(row) {
    var to = destination(row)
    return present(to) ? to + " FROM " + sender(row) : sender(row)
}

// Whether an All Activity row's destination is a group (`ctx` holds
// aleNetAddresses and myAddr).
function destinationIsGroup(row, ctx) {
    if (present(row.dest_callsign)) {
        var d = String(row.dest_callsign)
        return startsBroadcast(d) || (ctx.aleNetAddresses || []).indexOf(d) >= 0
    }
    return selectiveGroups(ctx.myAddr).indexOf(String(row.dest_selcall)) >= 0
}

// "inbound", "outbound" or "heard" (`ctx` holds myAddr, aleSelfAddrs,
// myAddrSelCal16 and myAddrSelCal32).
function direction(row, ctx) {
    var to = destination(row)
    var mine = [String(ctx.myAddr), String(ctx.myAddrSelCal16), String(ctx.myAddrSelCal32)]
    var selves = (ctx.aleSelfAddrs || []).map(String)
    if (mine.indexOf(to) >= 0 || selves.indexOf(to) >= 0 || selectiveGroups(ctx.myAddr).indexOf(to) >= 0)
        return "inbound"
    var from = sender(row)
    if (from === String(ctx.myAddr) || selves.indexOf(from) >= 0)
        return "outbound"
    return "heard"
}

function isCallType(t) {
    return t === 120 || t === 124 || t === 5 || t === 6 || t === 7
}

// An All Activity row's icon: a file under the theme's icon folder, or the
// emergency picture.
function activityIcon(row, ctx) {
    var t = Number(row.message_type)
    if (String(row.dest_selcall) === String(ctx.emergencyAddr))
        return "qrc:/Emergency_Button_Icon_Red_1.svg"
    var dir = direction(row, ctx)
    var group = destinationIsGroup(row, ctx)
    var f
    if (dir === "inbound") {
        f = isCallType(t) ? (group ? "Net_Icon_Gray_1.svg" : "inbound-phone-new.svg") : t === 123 || t === 127
                            ? "test_in2.svg" : t === 116 || t === 102 ? "inbound-message.svg" : "question-circle-regular.svg"
    } else if (dir === "outbound") {
        f = isCallType(t) ? (group ? "Net_Icon_Gray_1.svg" : "outbound-phone-new.svg") : t === 123 || t === 127
                            ? "test_out2.svg" : t === 116 || t === 102 ? "outbound-message.svg" : group
                                                                         ? "Net_Icon_Gray_1.svg" : "question-circle-regular.svg"
    } else if (!present(row.dest_callsign) && (t === 120 || t === 5 || t === 6 || t === 7)) {
        f = "test-heard.svg"
    } else if (t === 120 || t === 124 || t === 5 || t === 6) {
        f = "phone-dark-new.svg"
    } else if (t === 123 || t === 127 || t === 7) {
        f = "test-heard.svg"
    } else if (t === 116 || t === 102) {
        f = "comment-regular.svg"
    } else if (/0$/.test(String(row.dest_selcall))) {
        f = "Net_Icon_Gray_1.svg"
    } else {
        f = "question-circle-regular.svg"
    }
    return String(ctx.iconPath) + f
}

// A My Calls row's icon (`isGroup` the root's group test).
function myCallsIcon(row, emergencyAddr, isGroup) {
    var t = Number(row.message_type)
    var inbound = Number(row.inbound) === 1 || row.inbound === true
    var a = String(row.address)
    if (a === String(emergencyAddr))
        return "qrc:/Emergency_Button_Icon_Red_1.svg"
    if (t === 120 || t === 124 || t === 5 || t === 6)
        return isGroup(a) ? "qrc:/Net_Icon_Gray_1.svg" : inbound ? "qrc:/inbound-phone-new.svg"
                                                                 : "qrc:/outbound-phone-new.svg"
    if (t === 123 || t === 127)
        return inbound ? "qrc:/test_in2.svg" : "qrc:/test_out2.svg"
    if (t === 116 || t === 102)
        return inbound ? "qrc:/inbound-message.svg" : "qrc:/outbound-message.svg"
    if (!inbound && isGroup(a))
        return "qrc:/Net_Icon_Gray_1.svg"
    return "qrc:/question-circle-regular.svg"
}

// A missed inbound call, shown in bold until opened.
function isMissed(row) {
    return (Number(row.inbound) === 1 || row.inbound === true) && Number(row.status) === 0
}

// Whether a row's signal meter is shown: call types above 4 but 7 and 8,
// or every type above 4 for new stations.
function showsMeter(selcallType, newStations) {
    var t = Number(selcallType)
    return newStations ? t > 4 : t > 4 && t !== 7 && t !== 8
}

// The row's message after "| ", or "" when there is none.
function messageTail(message) {
    return present(message) ? "| " + String(message) : ""
}

// The address an All Activity entry opens: the destination of an outbound
// entry, the sender of any other.
function entryAddress(row) {
    var out = Number(row.outbound) === 1 || row.outbound === true
    return out ? destination(row) : sender(row)
}

// The nine "--" of a station page row after its address.
function stationRow(address, avatar, network, time) {
    var r = [String(address)]
    for (var i = 0; i < 9; ++i)
        r.push(none)
    r.push(avatar, String(network), time)
    return r
}

// A contact page row (address list, name, title, state, country, grid, rig,
// power, antenna, notes, avatar, networks) from a model's contact (the 14
// texts of a lookup).
function contactRow(c) {
    return [c[0], c[1], c[2], c[3], c[4], c[5], c[7], c[8], c[9], c[10], c[11], c[13]]
}

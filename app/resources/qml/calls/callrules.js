// The rules of the call pages, windows and event handlers that depend on
// nothing but their arguments: kinds of addresses and calls, alert choices,
// address limits, the filing of received messages and how received text is
// shown. The pages keep their state in the root item; these functions only
// decide.
.pragma library

// Call types: 1-4 the selective-call variants, 5 AQC-ALE, 6 ALE, 7 SELCAL.
function isSelective(type) {
    return type < 5
}
function isAleFamily(type) {
    return type > 4
}

// The link controller's word that a call asked for waits behind the hang-up
// of the link before it, and the words of that link's end meanwhile: they
// belong to the old link, never to the call that waits.
var hangupWaitText = "Call waits for the hang-up to end..."
// The engine's word when END CALL cuts what goes out; on a link that stood
// the link ends by its leave-link, and that is what the window says.
var cutOnLinkText = "Call aborted."
function endsEarlierLink(status) {
    return status === "Hang up..." || status === "Other transceiver unlinked."
            || status === "Channel busy: unlinked without the leave-link."
}

// The word that names the kind of an inbound call or message.
function kindWord(groupSize) {
    switch (groupSize) {
    case 1:
    case 2:
    case 3:
        return "GROUP"
    case 4:
        return "EMERGENCY"
    case 5:
        return "CQ"
    case 6:
        return "QST"
    case 7:
        return "EMCOMM"
    case 8:
        return "ALLCALL"
    case 9:
        return "ANYCALL"
    case 10:
        return "NETCALL"
    }
    return ""
}

// The kind word and one blank, or nothing: "Inbound " + kindPrefix + "call".
function kindPrefix(groupSize) {
    var w = kindWord(groupSize)
    return w === "" ? "" : w + " "
}

// Kind of a selective-call destination or caller address.
function addressKind(addr) {
    var a = String(addr)
    return {
        "emergency": a === "0000",
        "emcomm": a === "9990",
        "cq": a === "9970",
        "qst": a === "9980",
        "group": a.length > 0 && a.charAt(a.length - 1) === "0"
    }
}

// The picture for a station that is not in the directory, by its address.
function kindAvatar(addr, aleNetAddresses) {
    var k = addressKind(addr)
    var upper = String(addr).toUpperCase()
    if (k.emergency)
        return "qrc:/Emergency_Button_Icon_Red_1.svg"
    if (k.emcomm)
        return "qrc:/EMCOMM_Net_Icon_Gray.svg"
    if (k.cq || k.qst || k.group || upper.indexOf("ALLCALL") === 0 || upper.indexOf("ANYCALL") === 0
            || (aleNetAddresses && aleNetAddresses.indexOf(String(addr)) >= 0))
        return "qrc:/Net_Icon_Gray_1.svg"
    return "qrc:/contacts_grey.svg"
}

// How an inbound call rings: the flash colour (before darkening), the flash
// period, which alert plays and whether it repeats until answered.
function inboundAlertPlan(groupSize) {
    switch (groupSize) {
    case 0:
        return {
            "colour": "#ff9500",
            "interval": 700,
            "alert": "selective",
            "repeat": true
        }
    case 4:
        return {
            "colour": "#F44336",
            "interval": 700,
            "alert": "emergency",
            "repeat": true
        }
    case 5:
        return {
            "colour": "#4CAF50",
            "interval": 2000,
            "alert": "cq",
            "repeat": false
        }
    case 6:
        return {
            "colour": "#4CAF50",
            "interval": 700,
            "alert": "qst",
            "repeat": false
        }
    case 7:
        return {
            "colour": "#ff9500",
            "interval": 700,
            "alert": "emcomm",
            "repeat": false
        }
    }
    return {
        "colour": "#4CAF50",
        "interval": 700,
        "alert": "group",
        "repeat": false
    }
}

// Title and picture of the missed-call dialog.
function missedCallLook(groupSize) {
    var net = "qrc:/Net_Icon_Gray_1.svg"
    switch (groupSize) {
    case 0:
        return {
            "title": "Missed Call",
            "avatar": "qrc:/inbound-phone-new.svg"
        }
    case 4:
        return {
            "title": "Missed EMERGENCY Call",
            "avatar": "qrc:/exclamation-triangle.svg"
        }
    case 5:
        return {
            "title": "Missed CQ Call",
            "avatar": net
        }
    case 6:
        return {
            "title": "Missed QST Call",
            "avatar": net
        }
    case 7:
        return {
            "title": "Missed EMCOMM Call",
            "avatar": "qrc:/EMCOMM_Net_Icon_Gray.svg"
        }
    case 8:
        return {
            "title": "Missed ALE ALLCALL",
            "avatar": net
        }
    case 9:
        return {
            "title": "Missed ALE ANYCALL",
            "avatar": net
        }
    case 10:
        return {
            "title": "Missed ALE NETCALL",
            "avatar": net
        }
    }
    return {
        "title": "Missed Group Call",
        "avatar": net
    }
}

function pad(s, n) {
    var t = String(s)
    while (t.length < n)
        t = "0" + t
    return t
}

// The own address a selective call goes out with: the six-digit one to a
// six-digit address, the four-digit one otherwise.
function selfAddressForCall(callWith, myAddr, myAddr6) {
    return String(callWith).length === 6 ? myAddr6 : myAddr
}

// The own address of a retry or a channel test: by the called address's
// length, zero-padded.
function selfAddressPadded(callWith, myAddr, myAddr6) {
    return String(callWith).length > 4 ? pad(myAddr6, 6) : pad(myAddr, 4)
}

// Longest address the keypad accepts for a call type.
function keypadMaxLength(type) {
    if (type === 3)
        return 4
    if (type === 6)
        return 15
    return 6
}

// The keypad field after `text` is typed into `field`: refused input
// leaves the field as it was.
function keypadAppend(field, text, type) {
    var next = (String(field) + String(text)).toUpperCase()
    if (next.length > keypadMaxLength(type))
        return field
    var pattern = isSelective(type) ? /^[0-9]+$/ : /^[0-9A-Z]+$/
    return pattern.test(next) ? next : field
}

// Index of `name` in `list`, or -1.
function indexOf(list, name) {
    if (!list)
        return -1
    for (var i = 0; i < list.length; ++i)
        if (list[i] === name)
            return i
    return -1
}

// The channel a call window names: the call's own channel (the channel the
// engine tied the call to, or the one the operator chose) while the radio is
// on its frequency, else the radio's current channel. Two channels may share
// a frequency (a voice channel beside the network's), and the radio may sit
// on the other one.
function callChannelName(root) {
    var c = indexOf(root.channelNames, root.selectedCallChannel)
    if (c >= 0 && root.channelFrequencies && Number(root.channelFrequencies[c]) === Number(root.currentFreq))
        return root.selectedCallChannel
    return root.currentChannel
}

// The index in the station's channel list of the channel of network
// `network` on `freq`: the network's own channel, not merely the first one
// of that frequency; else the first one of that frequency; -1 when none.
function networkChannelIndex(root, network, freq) {
    var at = indexOf(root.networkNames, network)
    var names = at >= 0 ? String(root.networkChannels[at]).split(",") : []
    for (var i = 0; i < names.length; ++i) {
        var c = indexOf(root.channelNames, names[i])
        if (c >= 0 && Number(root.channelFrequencies[c]) === Number(freq))
            return c
    }
    for (var j = 0; root.channelFrequencies && j < root.channelFrequencies.length; ++j)
        if (Number(root.channelFrequencies[j]) === Number(freq))
            return j
    return -1
}

// The networks on which a call or message to a station can go: one entry
// per network of the contact row that the engine lists. `skipUncallable`
// leaves out ALE-family networks without a primary self address (call
// page); `allNeedSelf` leaves out every network without one (call
// information).
function contactMethods(addresses, networks, networkNames, networkTypes, canCall, skipUncallable,
                        allNeedSelf) {
    var out = []
    var addrs = String(addresses).split(",")
    var nets = String(networks).split(",")
    for (var i = 0; i < nets.length; ++i) {
        var at = indexOf(networkNames, nets[i])
        if (at < 0)
            continue
        var type = Number(networkTypes[at])
        var callable = canCall(nets[i])
        if (allNeedSelf && !callable)
            continue
        if (skipUncallable && type > 4 && !callable)
            continue
        out.push({
                     "name": nets[i],
                     "address": i < addrs.length ? addrs[i] : "--",
                     "type": type
                 })
    }
    return out
}

// The drawer that follows the choice of an address for a call.
function nextCallDrawer(address, type, aleNetAddresses) {
    if (indexOf(aleNetAddresses, address) >= 0 || address === "ALLCALL" || address === "ANYCALL")
        return "manual"
    return type > 4 ? "auto" : "manual"
}

// Rows of the network drawer for a keypad call: networks of the ALE nets
// whose address is the called one, else every network; of the call's type
// or, for selective calls, of any selective type.
function networkRows(address, type, networkNames, networkTypes, aleNetAddresses, aleNetNetworks,
                     canCall) {
    var nets = []
    for (var i = 0; aleNetAddresses && i < aleNetAddresses.length; ++i)
        if (aleNetAddresses[i] === address)
            nets.push(aleNetNetworks[i])
    var aleNet = nets.length > 0
    var rows = []
    for (var n = 0; n < networkNames.length; ++n) {
        if (aleNet && nets.indexOf(networkNames[n]) < 0)
            continue
        var t = Number(networkTypes[n])
        if (!(t === type || (t < 5 && type < 5)))
            continue
        rows.push({
                      "name": networkNames[n],
                      "type": t,
                      "callable": !(t > 4 && !canCall(networkNames[n]))
                  })
    }
    return {
        "rows": rows,
        "isAleNetCall": aleNet
    }
}

// Whether a reception or link came from this station.
function isOwnAddress(addr, selfAddrs, myAddr, myAddr6) {
    return indexOf(selfAddrs, addr) >= 0 || addr === myAddr || addr === myAddr6
}

// Kinds of a message destination (its selective-call address).
function messageKind(destSelcall, groupSize) {
    var d = String(destSelcall)
    var k = addressKind(d)
    if (k.emergency)
        return {
            "kind": "emergency",
            "title": "EMERGENCY MESSAGE",
            "icon": "qrc:/exclamation-triangle.svg",
            "alert": "emergency",
            "repeat": true,
            "tray": "EMERGENCY"
        }
    if (k.emcomm)
        return {
            "kind": "emcomm",
            "title": "EMCOMM MESSAGE",
            "icon": "qrc:/envelope.svg",
            "alert": "emcomm",
            "repeat": false,
            "tray": "EMCOMM"
        }
    if (k.cq)
        return {
            "kind": "cq",
            "title": "CQ Message",
            "icon": "qrc:/envelope.svg",
            "alert": "cq",
            "repeat": false,
            "tray": "CQ"
        }
    if (k.qst)
        return {
            "kind": "qst",
            "title": "QST Message",
            "icon": "qrc:/envelope.svg",
            "alert": "qst",
            "repeat": false,
            "tray": "QST"
        }
    if (k.group)
        return {
            "kind": "group",
            "title": "Group Message",
            "icon": "qrc:/envelope.svg",
            "alert": "group",
            "repeat": false,
            "tray": "GROUP"
        }
    var calls = {
        "8": "ALLCALL",
        "9": "ANYCALL",
        "10": "NETCALL"
    }
    if (calls[groupSize] !== undefined)
        return {
            "kind": "group",
            "title": calls[groupSize] + " Message",
            "icon": "qrc:/envelope.svg",
            "alert": "group",
            "repeat": false,
            "tray": calls[groupSize]
        }
    if (d.indexOf("98") === 0)
        return {
            "kind": "relay",
            "title": "Received Message",
            "icon": "qrc:/envelope.svg",
            "alert": "selective",
            "repeat": true,
            "tray": "Relay"
        }
    return {
        "kind": "selective",
        "title": "Received Message",
        "icon": "qrc:/envelope.svg",
        "alert": "selective",
        "repeat": true,
        "tray": "Selective"
    }
}

// The text and status under which a received message is filed. The text
// stays as it came over the air (markup is not interpreted anywhere it is
// shown); the open selective type is filed upper-cased and delivered.
function filedMessage(type, text, arq) {
    if (type === 4)
        return {
            "text": String(text).toUpperCase(),
            "status": 1
        }
    return {
        "text": String(text),
        "status": arq
    }
}

function escapeHtml(s) {
    return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(
                /"/g, "&quot;").replace(/'/g, "&#39;")
}

// Received text for a rich-text view: everything escaped, line breaks kept,
// and only http and https addresses made into links (their target is the
// escaped address itself). Other schemes stay plain text.
function messageHtml(text) {
    var s = String(text)
    var out = ""
    var re = /https?:\/\/[^\s<>"']+/gi
    var last = 0
    var m
    while ((m = re.exec(s)) !== null) {
        out += escapeHtml(s.substring(last, m.index))
        var url = escapeHtml(m[0])
        out += "<a href=\"" + url + "\">" + url + "</a>"
        last = m.index + m[0].length
    }
    out += escapeHtml(s.substring(last))
    return out.replace(/\r?\n/g, "<br>")
}

// Whether a link from received text may be offered to the operator to open.
function isWebLink(link) {
    return /^https?:\/\/[^\s<>"']+$/i.test(String(link))
}

// The map search for a reported position, built from the two numbers
// alone; "" when either is not a finite number.
function mapsUrl(host, lat, lon) {
    var la = Number(lat), lo = Number(lon)
    if (!isFinite(la) || !isFinite(lo) || Math.abs(la) > 90 || Math.abs(lo) > 180)
        return ""
    return "https://" + host + "/maps/search/?api=1&query=" + la + "," + lo
}

// "33.500S 151.250E"
function positionText(lat, lon) {
    var la = Number(lat), lo = Number(lon)
    return Math.abs(la).toFixed(3) + (la < 0 ? "S" : "N") + " " + Math.abs(lo).toFixed(3) + (lo < 0 ? "W" : "E")
}

// The current date as a UTC string, "GMT" named "UTC".
function utcNow() {
    return new Date().toUTCString().replace("GMT", "UTC")
}

// The eleven frequency digits, from the hundreds of GHz to the tens of Hz.
function frequencyDigits(frequency) {
    var out = []
    for (var k = 11; k >= 1; --k)
        out.push(Math.floor(frequency / Math.pow(10, k)) % 10)
    return out
}

// "7102 kHz", or MHz above 30 MHz.
function frequencyText(frequency) {
    if (frequency > 30000000)
        return (frequency / 1000000) + " MHz"
    return (frequency / 1000) + " kHz"
}

// Text for a log line: control characters become blanks.
// A name or title as shown: without the directional embeddings, overrides
// and isolates that would reverse or reorder the text after them.
function shown(text) {
    return String(text).replace(/[\u202a-\u202e\u2066-\u2069]/g, "")
}

function loggable(text) {
    return String(text).replace(/[\x00-\x1f\x7f]/g, " ")
}

// Plays a prompt on the operator's headset: through the root's player
// where it has one, else straight through the bridge.
function play(root, bridge, src) {
    if (root && typeof root.play === "function")
        root.play(src)
    else if (bridge && typeof bridge.operator_play === "function")
        bridge.operator_play(src)
}

// An operation of the operator's audio through the root's guarded caller,
// which logs and skips one the bridge does not offer.
function operate(root, bridge, name, value) {
    if (root && typeof root.bridge === "function")
        root.bridge(name, value)
    else if (bridge && typeof bridge[name] === "function")
        bridge[name](value)
}

// The rules the call pages decide by: address kinds, keypad limits, own
// address choice, message filing and how received text and positions are
// shown.
import QtQuick 2.15
import QtTest 1.2
import "../../resources/qml/calls/callrules.js" as Rules

TestCase {
    name: "CallRules"

    function test_keypad_limits_data() {
        return [{
                    "tag": "Vertex refuses a fifth digit",
                    "type": 3,
                    "field": "1234",
                    "key": "5",
                    "want": "1234"
                }, {
                    "tag": "Codan takes a sixth digit",
                    "type": 1,
                    "field": "12345",
                    "key": "6",
                    "want": "123456"
                }, {
                    "tag": "Codan refuses a seventh digit",
                    "type": 1,
                    "field": "123456",
                    "key": "7",
                    "want": "123456"
                }, {
                    "tag": "selective refuses letters",
                    "type": 4,
                    "field": "12",
                    "key": "A",
                    "want": "12"
                }, {
                    "tag": "ALE takes 15 characters, upper-cased",
                    "type": 6,
                    "field": "ABCDEFGHIJKLMN",
                    "key": "o",
                    "want": "ABCDEFGHIJKLMNO"
                }, {
                    "tag": "ALE refuses a sixteenth",
                    "type": 6,
                    "field": "ABCDEFGHIJKLMNO",
                    "key": "P",
                    "want": "ABCDEFGHIJKLMNO"
                }, {
                    "tag": "AQC stops at 6",
                    "type": 5,
                    "field": "ABC123",
                    "key": "4",
                    "want": "ABC123"
                }, {
                    "tag": "ALE refuses punctuation",
                    "type": 6,
                    "field": "AB",
                    "key": "@",
                    "want": "AB"
                }]
    }
    function test_keypad_limits(d) {
        compare(Rules.keypadAppend(d.field, d.key, d.type), d.want)
    }

    function test_shown_text_drops_direction_overrides() {
        compare(Rules.shown("abc\u202edef"), "abcdef")
        compare(Rules.shown("\u2067x\u2069 \u202ay\u202c"), "x y")
        compare(Rules.shown("Łódź 📡"), "Łódź 📡")
    }

    function test_own_address() {
        compare(Rules.selfAddressForCall("123456", "1234", "654321"), "654321")
        compare(Rules.selfAddressForCall("1234", "1234", "654321"), "1234")
        compare(Rules.selfAddressForCall("12345", "1234", "654321"), "1234")
        // A retry or test to a five-character address: six digits, padded.
        compare(Rules.selfAddressPadded("12345", "12", "4321"), "004321")
        compare(Rules.selfAddressPadded("1234", "12", "4321"), "0012")
    }

    function test_message_kinds_data() {
        return [{
                    "tag": "emergency",
                    "dest": "0000",
                    "size": 4,
                    "title": "EMERGENCY MESSAGE",
                    "alert": "emergency",
                    "repeat": true
                }, {
                    "tag": "EMCOMM",
                    "dest": "9990",
                    "size": 7,
                    "title": "EMCOMM MESSAGE",
                    "alert": "emcomm",
                    "repeat": false
                }, {
                    "tag": "CQ",
                    "dest": "9970",
                    "size": 5,
                    "title": "CQ Message",
                    "alert": "cq",
                    "repeat": false
                }, {
                    "tag": "QST",
                    "dest": "9980",
                    "size": 6,
                    "title": "QST Message",
                    "alert": "qst",
                    "repeat": false
                }, {
                    "tag": "group",
                    "dest": "1200",
                    "size": 2,
                    "title": "Group Message",
                    "alert": "group",
                    "repeat": false
                }, {
                    "tag": "ALE ALLCALL",
                    "dest": "",
                    "size": 8,
                    "title": "ALLCALL Message",
                    "alert": "group",
                    "repeat": false
                }, {
                    "tag": "ALE NETCALL",
                    "dest": "",
                    "size": 10,
                    "title": "NETCALL Message",
                    "alert": "group",
                    "repeat": false
                }, {
                    "tag": "relay",
                    "dest": "9812",
                    "size": 0,
                    "title": "Received Message",
                    "alert": "selective",
                    "repeat": true
                }, {
                    "tag": "selective",
                    "dest": "1234",
                    "size": 0,
                    "title": "Received Message",
                    "alert": "selective",
                    "repeat": true
                }]
    }
    function test_message_kinds(d) {
        var k = Rules.messageKind(d.dest, d.size)
        compare(k.title, d.title)
        compare(k.alert, d.alert)
        compare(k.repeat, d.repeat)
    }

    function test_received_text_is_filed_raw() {
        var t = "<b>x</b> file:///etc/passwd http://a.example/"
        compare(Rules.filedMessage(6, t, 1).text, t)
        compare(Rules.filedMessage(6, t, 2).status, 2)
        compare(Rules.filedMessage(4, "hello", 0).text, "HELLO")
        compare(Rules.filedMessage(4, "hello", 0).status, 1)
    }

    function test_received_text_shown_data() {
        return [{
                    "tag": "markup and file link stay text",
                    "text": "<b>x</b> file:///etc/passwd",
                    "want": "&lt;b&gt;x&lt;/b&gt; file:///etc/passwd"
                }, {
                    "tag": "ftp is not a link",
                    "text": "ftp://h/x",
                    "want": "ftp://h/x"
                }, {
                    "tag": "https becomes a link",
                    "text": "see https://a.example/p?q=1&r=2 now",
                    "want": "see <a href=\"https://a.example/p?q=1&amp;r=2\">https://a.example/p?q=1&amp;r=2</a> now"
                }, {
                    "tag": "a link cannot break out of its attribute",
                    "text": "http://a.example/\"onclick=x",
                    "want": "<a href=\"http://a.example/\">http://a.example/</a>&quot;onclick=x"
                }, {
                    "tag": "javascript is no link",
                    "text": "javascript:alert(1)",
                    "want": "javascript:alert(1)"
                }, {
                    "tag": "line breaks kept",
                    "text": "a\nb",
                    "want": "a<br>b"
                }]
    }
    function test_received_text_shown(d) {
        compare(Rules.messageHtml(d.text), d.want)
    }

    function test_web_links_only() {
        verify(Rules.isWebLink("https://a.example/x"))
        verify(Rules.isWebLink("HTTP://a.example"))
        verify(!Rules.isWebLink("file:///etc/passwd"))
        verify(!Rules.isWebLink("ftp://a.example/"))
        verify(!Rules.isWebLink("javascript:alert(1)"))
    }

    function test_positions() {
        compare(Rules.positionText(-33.5, 151.25), "33.500S 151.250E")
        compare(Rules.positionText(51.4778, -0.0014), "51.478N 0.001W")
        compare(Rules.mapsUrl("maps.example", -33.5, 151.25), "https://maps.example/maps/search/?api=1&query=-33.5,151.25")
        // Only numbers reach the address.
        compare(Rules.mapsUrl("maps.example", "1&x=<y>", 2), "")
        compare(Rules.mapsUrl("maps.example", NaN, 2), "")
        compare(Rules.mapsUrl("maps.example", 91, 2), "")
    }

    function test_inbound_plans() {
        var cq = Rules.inboundAlertPlan(5)
        compare(cq.interval, 2000)
        compare(cq.alert, "cq")
        compare(cq.repeat, false)
        var sel = Rules.inboundAlertPlan(0)
        compare(sel.interval, 700)
        compare(sel.colour, "#ff9500")
        compare(sel.repeat, true)
        compare(Rules.inboundAlertPlan(4).alert, "emergency")
        compare(Rules.inboundAlertPlan(9).alert, "group")
        compare(Rules.missedCallLook(0).title, "Missed Call")
        compare(Rules.missedCallLook(4).title, "Missed EMERGENCY Call")
        compare(Rules.missedCallLook(2).title, "Missed Group Call")
        compare(Rules.missedCallLook(9).title, "Missed ALE ANYCALL")
        compare("Inbound " + Rules.kindPrefix(0) + "call", "Inbound call")
        compare("Inbound " + Rules.kindPrefix(4) + "call", "Inbound EMERGENCY call")
    }

    function test_network_rows() {
        var names = ["SEL", "ICOM", "AQC", "ALE", "ALE2"]
        var types = [4, 2, 5, 6, 6]
        var canCall = function (n) {
            return n !== "ALE2"
        }
        // Selective variants form one family; ALE is offered only ALE.
        var r = Rules.networkRows("1234", 2, names, types, [], [], canCall)
        compare(r.rows.map(function (x) {
            return x.name
        }), ["SEL", "ICOM"])
        r = Rules.networkRows("K1ABC", 6, names, types, [], [], canCall)
        compare(r.rows.map(function (x) {
            return x.name + ":" + x.callable
        }), ["ALE:true", "ALE2:false"])
        compare(r.isAleNetCall, false)
        // An ALE-net address: only the net's networks.
        r = Rules.networkRows("NET1", 6, names, types, ["NET1"], ["ALE2"], canCall)
        compare(r.rows.length, 1)
        compare(r.rows[0].name, "ALE2")
        verify(r.isAleNetCall)
    }

    function test_contact_methods() {
        var canCall = function (n) {
            return n === "ALE"
        }
        var names = ["SEL", "ALE", "ALE2"]
        var types = [4, 6, 6]
        var m = Rules.contactMethods("1234;5678,K1ABC,K1ABC,X", "SEL,ALE,ALE2,GONE", names, types, canCall, true,
                                     false)
        compare(m.length, 2)
        compare(m[0].address, "1234;5678")
        compare(m[1].name, "ALE")
        // The call-information page needs an own address on every network.
        m = Rules.contactMethods("1234,K1ABC", "SEL,ALE", names, types, canCall, false, true)
        compare(m.length, 1)
        compare(m[0].name, "ALE")
        compare(Rules.nextCallDrawer("ANYCALL", 6, []), "manual")
        compare(Rules.nextCallDrawer("K1ABC", 6, []), "auto")
        compare(Rules.nextCallDrawer("NET1", 6, ["NET1"]), "manual")
        compare(Rules.nextCallDrawer("1234", 4, []), "manual")
    }
}

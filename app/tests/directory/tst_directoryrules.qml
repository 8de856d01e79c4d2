// The rules of the directory, messaging and recents pages: how addresses
// are folded for storage, what the compose field and the editors accept,
// which pictures may be shown, and how recents rows read.
import QtQuick 2.15
import QtTest 1.2
import "../../resources/qml/directory/directoryrules.js" as Dir

TestCase {
    name: "DirectoryRules"

    function test_addresses_fold_per_network_and_unfold() {
        var f = Dir.foldAddresses([{
                                       "name": "A",
                                       "address": "1234"
                                   }, {
                                       "name": "B",
                                       "address": "ABC"
                                   }, {
                                       "name": "A",
                                       "address": "5678"
                                   }])
        compare(f.networks, "A,B")
        compare(f.addresses, "1234;5678,ABC")
        compare(Dir.allAddresses(f.addresses), ["1234", "5678", "ABC"])
        compare(Dir.splitMethods([{
                                      "name": "A",
                                      "address": "1234;5678"
                                  }]).map(function (e) {
                                      return e.name + ":" + e.address
                                  }), ["A:1234", "A:5678"])
        // Sorted by network, each network's addresses in their order.
        compare(Dir.sortEntries([{
                                     "name": "B",
                                     "address": "1"
                                 }, {
                                     "name": "A",
                                     "address": "2"
                                 }, {
                                     "name": "B",
                                     "address": "0"
                                 }]).map(function (e) {
                                     return e.name + e.address
                                 }), ["A2", "B1", "B0"])
    }

    // Names a plain object answers from its prototype are names like any
    // other: two entries on one are folded together, and an address on a
    // network the editor does not show is kept, whatever the network's name.
    function test_names_objects_inherit_fold_and_stay_data() {
        return ["toString", "constructor", "valueOf", "hasOwnProperty", "__proto__"].map(function (n) {
            return {
                "tag": n,
                "net": n
            }
        })
    }

    function test_names_objects_inherit_fold_and_stay(d) {
        var f = Dir.foldAddresses([{
                                       "name": d.net,
                                       "address": "K1"
                                   }, {
                                       "name": "A",
                                       "address": "1234"
                                   }, {
                                       "name": d.net,
                                       "address": "K2"
                                   }])
        compare(f.networks, d.net + ",A")
        compare(f.addresses, "K1;K2,1234")
        // Stored as "K1;K2,1234" on "NET,A"; the editor shows A only.
        var hidden = Dir.hiddenEntries(["A"], d.net + ",A", "K1;K2,1234")
        compare(hidden.map(function (e) {
            return e.name + ":" + e.address
        }), [d.net + ":K1", d.net + ":K2"])
        // Shown, it is the editor's to keep or drop.
        compare(Dir.hiddenEntries(["A", d.net], d.net + ",A", "K1;K2,1234"), [])
        // A shown network of that name does not hide another one.
        compare(Dir.hiddenEntries([d.net], "B", "9").length, 1)
    }

    // Hidden addresses pair with their networks by place, as the call pages
    // show them; "--" stands for no network.
    function test_hidden_entries_pair_by_place() {
        var pairs = function (list) {
            return list.map(function (e) {
                return e.name + ":" + e.address
            })
        }
        compare(pairs(Dir.hiddenEntries([], "A,C", "1234;5678,XYZ")), ["A:1234", "A:5678", "C:XYZ"])
        compare(pairs(Dir.hiddenEntries(["C"], "A,C,D", "1234;;5678,XYZ")), ["A:1234", "A:5678"])
        compare(pairs(Dir.hiddenEntries([], "--", "--")), [])
        compare(pairs(Dir.hiddenEntries([], "A,B", "1")), ["A:1"])
    }

    function test_compose_field_data() {
        var s32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"
        var mixed = ""
        for (var i = 0; i < 200; ++i)
            mixed += "Hello <x>_"
        return [{
                    "tag": "selective takes 32, refuses the 33rd",
                    "type": 4,
                    "text": s32 + "6",
                    "want": s32
                }, {
                    "tag": "selective upper-cases and drops < > _ { }",
                    "type": 1,
                    "text": "hi <b>_{x}",
                    "want": "HI BX"
                }, {
                    "tag": "AQC keeps 2000 in mixed case with < > _",
                    "type": 5,
                    "text": mixed + "!",
                    "want": mixed
                }, {
                    "tag": "ALE stops at 90, upper case",
                    "type": 6,
                    "text": new Array(100).join("a"),
                    "want": new Array(91).join("A")
                }, {
                    "tag": "direction overrides and control characters are dropped",
                    "type": 5,
                    "text": "a\u202eb\u0007c\u2066d",
                    "want": "abcd"
                }, {
                    "tag": "the punctuation of the selective alphabet stays",
                    "type": 4,
                    "text": "'\":;-+=[]()!@#$%^&*.,/?\\",
                    "want": "'\":;-+=[]()!@#$%^&*.,/?\\"
                }]
    }
    function test_compose_field(d) {
        compare(Dir.composeText(d.text, d.type), d.want)
        verify(Dir.composeText(d.text, d.type).length <= Dir.composeRule(d.type).max)
    }

    function test_pictures_come_from_files_and_resources_only_data() {
        return [{
                    "tag": "file",
                    "url": "file:///home/op/me.png",
                    "want": "file:///home/op/me.png"
                }, {
                    "tag": "resource",
                    "url": "qrc:/contacts_grey.svg",
                    "want": "qrc:/contacts_grey.svg"
                }, {
                    "tag": "web",
                    "url": "http://example.org/a.png",
                    "want": "fallback"
                }, {
                    "tag": "secure web",
                    "url": "https://example.org/a.png",
                    "want": "fallback"
                }, {
                    "tag": "other scheme",
                    "url": "ftp://x/a.png",
                    "want": "fallback"
                }, {
                    "tag": "stored none",
                    "url": "--",
                    "want": "fallback"
                }, {
                    "tag": "a file word inside a web address",
                    "url": "http://x/file:///a.png",
                    "want": "fallback"
                }]
    }
    function test_pictures_come_from_files_and_resources_only(d) {
        compare(Dir.avatarSource(d.url, "fallback"), d.want)
    }

    function test_editor_fields() {
        // Stored lists are split at "," and ";": those never enter a field.
        compare(Dir.fieldText("K1,AB;C\u202eD"), "K1ABCD")
        compare(Dir.newAddressText("ab,c;d.?\\e!"), "ABCD.?\\E")
        compare(Dir.newAddressText(new Array(40).join("A")).length, 30)
        compare(Dir.editAddressText("12ab", true), "12")
        compare(Dir.editAddressText("12ab.", false), "12AB")
        var n120 = new Array(121).join("x")
        compare(Dir.limited(n120 + "y", n120, 120), n120)
        compare(Dir.limited("short", "", 120), "short")
        compare(Dir.stored("  "), "--")
        compare(Dir.editable("--"), "")
        compare(Dir.defaultAvatar([{
                                       "address": "allcall1"
                                   }], []), "qrc:/Net_Icon_Gray_1.svg")
        compare(Dir.defaultAvatar([{
                                       "address": "NETA"
                                   }], ["NETA"]), "qrc:/Net_Icon_Gray_1.svg")
        compare(Dir.defaultAvatar([{
                                       "address": "K1ABC"
                                   }], ["NETA"]), "qrc:/contacts_grey.svg")
        compare(Dir.initials("John  Q Public"), "JQP")
        compare(Dir.initials(""), "")
    }

    function test_conversation_title_and_kind() {
        compare(Dir.conversationKind("0000", 4, []).title, "EMERGENCY")
        compare(Dir.conversationKind("1230", 4, []).title, "GROUP 1230")
        verify(Dir.conversationKind("1230", 4, []).isGroup)
        verify(!Dir.conversationKind("1234", 4, []).isGroup)
        verify(Dir.conversationKind("ALLCALL", 6, []).isAllCall)
        verify(Dir.conversationKind("NETX", 6, ["NETX"]).isNetCall)
        // ALE addresses ending in 0 are no groups.
        verify(!Dir.conversationKind("K10", 6, []).isGroup)
        compare(Dir.conversationTitle("K1ABC", "Ann", "NET1", 6), "Ann, NET1, K1ABC  (ALE)")
        compare(Dir.conversationTitle("1234", "--", "SEL", 4), "1234  (CCIR-493-4)")
        compare(Dir.conversationTitle("None", "Ann", "NET1", 6), "")
        compare(Dir.statusIcon(-1), "qrc:/times-circle.svg")
        compare(Dir.statusIcon(0), "qrc:/question-circle.svg")
        // Sent whole without an acknowledgement: a mark and words of its
        // own; the stored values before it keep theirs, and have no words.
        compare(Dir.statusIcon(Dir.sentNotAcked), "qrc:/sent-circle.svg")
        compare(Dir.statusText(3), "Sent, not acknowledged")
        var before = [[-1, "qrc:/times-circle.svg"], [0, "qrc:/question-circle.svg"],
                      [1, "qrc:/check-circle.svg"], [2, "qrc:/redo-circle.svg"]]
        for (var i = 0; i < before.length; ++i) {
            compare(Dir.statusIcon(before[i][0]), before[i][1])
            compare(Dir.statusText(before[i][0]), "")
        }
    }

    // One row as the All Activity model gives it; `over` replaces fields.
    function row(over) {
        var r = {
            "callsign": "--",
            "selcall": "--",
            "dest_callsign": "--",
            "dest_selcall": "--",
            "message_type": 120,
            "outbound": 0,
            "message": "--"
        }
        for (var k in over)
            r[k] = over[k]
        return r
    }
    readonly property var ctx: ({
                                    "myAddr": "1234",
                                    "myAddrSelCal16": "AB-CD",
                                    "myAddrSelCal32": "AT-1Z",
                                    "aleSelfAddrs": ["ALPHA"],
                                    "aleNetAddresses": ["NETX"],
                                    "emergencyAddr": "0000",
                                    "iconPath": "qrc:/"
                                })

    function test_all_activity_rows_data() {
        return [{
                    "tag": "a call to one of the own selective groups",
                    "row": row({
                                   "selcall": "5678",
                                   "dest_selcall": "1230",
                                   "message_type": 120
                               }),
                    "dir": "inbound",
                    "icon": "qrc:/Net_Icon_Gray_1.svg",
                    "text": "1230 FROM 5678"
                }, {
                    "tag": "heard to another group",
                    "row": row({
                                   "selcall": "5678",
                                   "dest_selcall": "4560",
                                   "message_type": 999
                               }),
                    "dir": "heard",
                    "icon": "qrc:/Net_Icon_Gray_1.svg",
                    "text": "4560 FROM 5678"
                }, {
                    "tag": "no destination: the sender alone",
                    "row": row({
                                   "callsign": "BRAVO",
                                   "message_type": 6
                               }),
                    "dir": "heard",
                    "icon": "qrc:/test-heard.svg",
                    "text": "BRAVO"
                }, {
                    "tag": "empty destination fields count as none",
                    "row": row({
                                   "callsign": "BRAVO",
                                   "dest_callsign": "",
                                   "dest_selcall": "",
                                   "message_type": 116
                               }),
                    "dir": "heard",
                    "icon": "qrc:/comment-regular.svg",
                    "text": "BRAVO"
                }, {
                    "tag": "inbound ALE call",
                    "row": row({
                                   "callsign": "BRAVO",
                                   "dest_callsign": "ALPHA",
                                   "message_type": 6
                               }),
                    "dir": "inbound",
                    "icon": "qrc:/inbound-phone-new.svg",
                    "text": "ALPHA FROM BRAVO"
                }, {
                    "tag": "outbound message",
                    "row": row({
                                   "callsign": "ALPHA",
                                   "dest_callsign": "BRAVO",
                                   "message_type": 116,
                                   "outbound": 1
                               }),
                    "dir": "outbound",
                    "icon": "qrc:/outbound-message.svg",
                    "text": "BRAVO FROM ALPHA"
                }, {
                    "tag": "outbound call to an ALE net",
                    "row": row({
                                   "callsign": "ALPHA",
                                   "dest_callsign": "NETX",
                                   "message_type": 6,
                                   "outbound": 1
                               }),
                    "dir": "outbound",
                    "icon": "qrc:/Net_Icon_Gray_1.svg",
                    "text": "NETX FROM ALPHA"
                }, {
                    "tag": "emergency first",
                    "row": row({
                                   "selcall": "5678",
                                   "dest_selcall": "0000",
                                   "message_type": 120
                               }),
                    "dir": "heard",
                    "icon": "qrc:/Emergency_Button_Icon_Red_1.svg",
                    "text": "0000 FROM 5678"
                }]
    }
    function test_all_activity_rows(d) {
        compare(Dir.direction(d.row, ctx), d.dir)
        compare(Dir.activityIcon(d.row, ctx), d.icon)
        compare(Dir.activityText(d.row), d.text)
    }

    function test_own_calls_and_opening() {
        var isGroup = function (a) {
            return a.indexOf("ALLCALL") === 0
        }
        compare(Dir.myCallsIcon({
                                    "address": "BRAVO",
                                    "message_type": 6,
                                    "inbound": 1
                                }, "0000", isGroup), "qrc:/inbound-phone-new.svg")
        compare(Dir.myCallsIcon({
                                    "address": "ALLCALL",
                                    "message_type": 999,
                                    "inbound": 0
                                }, "0000", isGroup), "qrc:/Net_Icon_Gray_1.svg")
        verify(Dir.isMissed({
                                "inbound": 1,
                                "status": 0
                            }))
        verify(!Dir.isMissed({
                                 "inbound": 0,
                                 "status": 0
                             }))
        verify(!Dir.isMissed({
                                 "inbound": 1,
                                 "status": 1
                             }))
        // An outbound entry opens its destination, an inbound one its sender.
        compare(Dir.entryAddress(row({
                                         "callsign": "ALPHA",
                                         "dest_selcall": "5678",
                                         "outbound": 1
                                     })), "5678")
        compare(Dir.entryAddress(row({
                                         "callsign": "BRAVO",
                                         "dest_callsign": "ALPHA"
                                     })), "BRAVO")
        compare(Dir.messageTail("--"), "")
        compare(Dir.messageTail("hi"), "| hi")
        verify(Dir.showsMeter(6, false) && !Dir.showsMeter(7, false) && Dir.showsMeter(7, true))
        verify(!Dir.showsMeter(4, true))
        compare(Dir.stationRow("K1", "a.svg", "NET", "t").length, 13)
        compare(Dir.contactRow(["ad", "n", "t", "s", "c", "g", "gps", "r", "p", "an", "no", "av", "ty", "ne"]),
                ["ad", "n", "t", "s", "c", "g", "r", "p", "an", "no", "av", "ne"])
    }
}

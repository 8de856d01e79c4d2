// Receptions: an inbound call rings (or is ignored), is answered, declined
// or missed; inbound messages are filed and alert by kind; positions and
// decoded calls are recorded.
import QtQuick 2.15
import QtTest 1.2
import "../../resources/qml/calls"

Item {
    id: top
    width: 480
    height: 640

    FakeRoot {
        id: root
    }
    FakeBridge {
        id: bridge
    }
    // Stands in for the call window: shown and closed.
    QtObject {
        id: callWindow
        property bool visible: false
        property int closes: 0
        function show() {
            visible = true
            content.opened()
        }
        function showFullScreen() { show() }
        function raise() {}
        function close() {
            visible = false
            closes++
            content.closing()
        }
    }
    CallWindowContent {
        id: content
        anchors.fill: parent
        root: root
        bridge: bridge
        window: callWindow
    }
    readonly property var inbound: content.inboundPage
    readonly property var selective: content.selectivePage
    InboundHandler {
        id: handler
        root: root
        bridge: bridge
        inboundPage: inbound
        callWindow: callWindow
        mapHost: "maps.example"
    }

    // A reception record: callsign, selcall, dest callsign, dest selcall,
    // type, category, time, ber, sinad, arq, frequency, message type,
    // message, channel, network.
    function reception(o) {
        return [o.callsign || "", o.selcall || "", o.destCallsign || "", o.destSelcall || "", o.type || 6, 0, 1700000000,
                10, 20, o.arq || 0, 7102000, o.msgType || 0, o.message === undefined ? "" : o.message, "CH1",
                o.network || "NET1"]
    }

    TestCase {
        name: "Inbound"
        when: windowShown

        function init() {
            bridge.clear()
            root.done.clear()
            root.allActivityModel.clear()
            root.newStationsModel.clear()
            root.convModel.clear()
            root.myCallsModel.clear()
            root.contactModel.contacts = {}
            root.callInProgress = false
            root.inComingCall = false
            root.sendingCall = false
            root.isInboundCall = false
            root.isLinked = false
            root.hangupInProgress = false
            root.inMessageView = false
            root.inConversationWith = ""
            root.inConversationType = 10
            root.message_received_timeout.stop()
            root.stop_alerts()
            root.networkNames = ["NET1", "SHORT"]
            root.networkFilterShortAddrs = [false, true]
            root.currentFreq = 7102000
            callWindow.visible = false
            callWindow.closes = 0
            inbound.otherTerminated = false
            inbound.flashTimer.stop()
            inbound.declineTimer.stop()
            root.msg_dialog.visible = false
        }

        function ring(groupSize, type, from) {
            var v = reception({
                                  "callsign": from,
                                  "selcall": from,
                                  "destCallsign": "ME",
                                  "destSelcall": "1234",
                                  "type": type
                              })
            // As the bridge sends it: the protocol in the record, 120 (a
            // call) as the signal's type.
            bridge.inboundCall(v, groupSize, "", 120)
        }

        function test_selective_call_rings_until_answered() {
            ring(0, 4, "5678")
            verify(callWindow.visible)
            verify(root.isInboundCall)
            compare(root.selectedCallAddress, "5678")
            compare(root.selectedCallName, "--")
            compare(inbound.modelData.length, 13)
            compare(inbound.statusText, "Inbound call")
            verify(root.inComingCall)
            verify(root.call_alert_selective_itimer.running)
            compare(inbound.flashTimer.interval, 700)
            compare(String(inbound.flashColour), "#ff9500")
            compare(bridge.named("showMessage")[0].args[0], "Received Call")
            // The main window stays on the operator's view.
            compare(root.done.named("selectContactPage").length, 0)

            bridge.clear()
            inbound.operatorPressed("A")
            verify(!root.isInboundCall)
            verify(root.callInProgress)
            verify(!root.inComingCall)
            verify(!root.call_alert_selective_itimer.running)
            compare(selective.callStatusText, "Call answered.")
            // Answering transmits nothing.
            compare(bridge.names().filter(function (n) {
                return n.indexOf("send_") === 0 || n === "tx_abort"
            }), [])
        }

        function test_answered_ale_call_is_ended_by_leaving_the_link() {
            ring(0, 6, "K1ABC")
            compare(root.dest_selcall_type, 6)
            inbound.operatorPressed("A")
            compare(selective.selcall_type, 6)
            root.isLinked = true
            bridge.clear()
            selective.hangupByButton()
            compare(bridge.named("send_hangup").length, 1)
            compare(bridge.named("send_cw_hup").length, 0)
            compare(bridge.named("send_nocw_hup").length, 0)
            verify(selective.callStatusText !== "Sending CW ID...")
        }

        // The radio sits on a voice channel in no network (VOICE1) beside
        // the network's channel (CH1) on the call's frequency: the window
        // names the channel the call came on, ringing and answered alike; a
        // call's channel on another frequency is not named.
        function test_the_window_names_the_calls_channel_not_the_one_beside_it() {
            root.channelNames = ["VOICE1", "CH1", "CH2"]
            root.channelFrequencies = [7102000, 7102000, 10145000]
            root.currentChannel = "VOICE1"
            ring(0, 6, "K1ABC")
            var line = findChild(inbound, "inboundChannelLine")
            verify(line)
            compare(line.text.split("  ")[0], "CH1")
            inbound.operatorPressed("A")
            compare(root.selectedCallChannel, "CH1")
            var callLine = findChild(selective, "callChannelLine")
            verify(callLine)
            compare(callLine.text.split("  ")[0], "CH1")
            root.selectedCallChannel = "CH2"
            compare(callLine.text.split("  ")[0], "VOICE1")
            root.channelNames = []
            root.channelFrequencies = []
            root.currentChannel = ""
        }

        function test_cq_call_flashes_slowly_and_alerts_once() {
            ring(5, 4, "5678")
            compare(inbound.flashTimer.interval, 2000)
            verify(!root.call_alert_selective_itimer.running)
            compare(bridge.named("operator_play")[0].args[0], ":/cq.wav")
            compare(inbound.statusText, "Inbound CQ call")
        }

        function test_second_call_while_ringing_is_ignored() {
            ring(0, 4, "5678")
            ring(0, 4, "9999")
            compare(root.selectedCallName, "--")
            compare(inbound.modelData[0], "5678")
        }

        function test_ale_call_soon_after_a_message_is_not_rung() {
            root.message_received_timeout.start()
            ring(0, 6, "K1ABC")
            verify(!callWindow.visible)
            // A selective call still rings.
            ring(0, 4, "5678")
            verify(callWindow.visible)
        }

        function test_caller_ends_first_leaves_a_missed_call() {
            root.myCallsModel.missed = 3
            ring(0, 4, "5678")
            bridge.notInLink(7102000)
            compare(root.myCallsModel.named("updateStatus")[0].args, [0])
            compare(root.missedCallsCount, 3)
            verify(inbound.statusText.indexOf("Missed call at ") === 0)
            verify(root.inbound_call_missed_alert_itimer.running)
            verify(!root.call_alert_selective_itimer.running)
            var d = root.done.named("open_missed_call_dialog")
            compare(d.length, 1)
            compare(d[0].args[0], "Missed Call")
            compare(d[0].args[1], "qrc:/inbound-phone-new.svg")
            compare(d[0].args[9], "NET1 7102 kHz")
            verify(!callWindow.visible)
            // The caller ended it: no hang-up of ours.
            compare(bridge.named("send_nocw_hup").length, 0)
        }

        function test_missed_emergency_keeps_sounding() {
            ring(4, 4, "5678")
            verify(root.call_alert_emergency_itimer.running)
            bridge.notInLink(7102000)
            compare(root.done.named("open_missed_call_dialog")[0].args[0], "Missed EMERGENCY Call")
            verify(root.call_alert_emergency_itimer.running)
        }

        function test_decline_then_close() {
            ring(0, 4, "5678")
            inbound.operatorPressed("D")
            compare(inbound.statusText, "Call declined...")
            verify(!root.inComingCall)
            verify(!root.call_alert_selective_itimer.running)
            tryVerify(function () {
                return !callWindow.visible
            }, 3000)
            // The window's close refuses the call with one hang-up, no CW.
            compare(bridge.named("send_nocw_hup").length, 1)
            compare(bridge.named("send_cw_hup").length, 0)
        }

        function test_closing_ringing_linked_ale_call_hangs_up() {
            ring(0, 6, "K1ABC")
            root.isLinked = true
            callWindow.close()
            compare(bridge.named("send_hangup").length, 1)
            compare(bridge.named("send_nocw_hup").length, 0)
        }

        function test_decoded_calls_are_logged() {
            root.contactModel.contacts = {
                "FRIEND": ["FRIEND", "Friend"]
            }
            // A SELCAL tone call is logged from "GROUND".
            bridge.messageReceived(reception({
                                                 "callsign": "AB-CD",
                                                 "destCallsign": "CD-EF",
                                                 "type": 7
                                             }))
            compare(root.allActivityModel.named("newEvent")[0].args[0], "GROUND")
            compare(root.allActivityModel.named("newEvent")[0].args[11], 7)
            // A contact is never a new station.
            bridge.messageReceived(reception({
                                                 "callsign": "FRIEND",
                                                 "destCallsign": "ME"
                                             }))
            compare(root.allActivityModel.named("newEvent").length, 2)
            compare(root.newStationsModel.named("newEvent").length, 1)
            // A short sender on a filtering network: activity only.
            bridge.messageReceived(reception({
                                                 "callsign": "AB",
                                                 "destCallsign": "ME",
                                                 "network": "SHORT"
                                             }))
            compare(root.allActivityModel.named("newEvent").length, 3)
            compare(root.newStationsModel.named("newEvent").length, 1)
            // An empty destination is logged as "--".
            bridge.messageReceived(reception({
                                                 "callsign": "K9XYZ"
                                             }))
            compare(root.allActivityModel.named("newEvent").length, 4)
            compare(root.allActivityModel.named("newEvent")[3].args[2], "--")
            compare(root.newStationsModel.named("newEvent")[1].args[0], "K9XYZ")
        }

        function test_messages_filed_and_alerted_data() {
            return [{
                        "tag": "selective",
                        "size": 0,
                        "dest": "1234",
                        "title": "Received Message",
                        "recipient": "Me",
                        "group": false,
                        "repeating": "msg_alert_selective_itimer"
                    }, {
                        "tag": "CQ",
                        "size": 5,
                        "dest": "9970",
                        "title": "CQ Message",
                        "recipient": "9970",
                        "group": true,
                        "sound": ":/msg_cq.wav"
                    }, {
                        "tag": "emergency",
                        "size": 4,
                        "dest": "0000",
                        "title": "EMERGENCY MESSAGE",
                        "recipient": "0000",
                        "group": true,
                        "repeating": "msg_alert_emergency_itimer"
                    }, {
                        "tag": "group",
                        "size": 2,
                        "dest": "1200",
                        "title": "Group Message",
                        "recipient": "1200",
                        "group": true,
                        "sound": ":/msg_group.wav"
                    }]
        }
        function test_messages_filed_and_alerted(d) {
            var text = "<b>x</b> file:///etc/passwd"
            bridge.inboundMsg(reception({
                                            "selcall": "5678",
                                            "destSelcall": d.dest,
                                            "type": 1,
                                            "arq": 1,
                                            "message": text
                                        }), d.size, d.dest)
            var m = root.convModel.named("newMessage")
            compare(m.length, 1)
            compare(m[0].args.slice(0, 4), ["5678", d.recipient, text, 1])
            compare(root.convModel.named(d.group ? "setRecipientGroup" : "setRecipient")[0].args, [d.recipient])
            compare(root.convModelIndex.named("setFilterMatch")[0].args, [""])
            verify(root.msg_dialog.visible)
            compare(root.msg_dialog.title, d.title)
            compare(root.msg_dialog.msg_dialog_info_line1, "5678 on 7102 kHz")
            compare(root.msg_dialog.msg_dialog_info_line2, text)
            if (d.repeating)
                verify(root[d.repeating].running)
            else
                compare(bridge.named("operator_play")[0].args[0], d.sound)
            verify(root.message_received_timeout.running)
        }

        function test_open_type_is_filed_upper_case() {
            bridge.inboundMsg(reception({
                                            "selcall": "5678",
                                            "destSelcall": "1234",
                                            "type": 4,
                                            "arq": 0,
                                            "message": "hello"
                                        }), 0, "")
            compare(root.convModel.named("newMessage")[0].args.slice(2, 4), ["HELLO", 1])
        }

        function test_message_of_the_open_conversation_only_beeps() {
            root.inMessageView = true
            root.inConversationWith = "K1ABC"
            root.inConversationType = 6
            bridge.inboundMsg(reception({
                                            "callsign": "K1ABC",
                                            "destCallsign": "ME",
                                            "type": 6,
                                            "message": "hi"
                                        }), 0, "")
            verify(!root.msg_dialog.visible)
            compare(bridge.named("operator_play")[0].args[0], ":/msg_selective.wav")
            verify(root.isInConversation)
            verify(!root.handshakeComplete)
            // Filed without moving the conversation store away.
            compare(root.convModel.named("setRecipient").length, 0)
            compare(root.convModel.named("newMessage").length, 1)
        }

        function test_positions() {
            bridge.locationMessage("1234", "5678", -33.5, 151.25)
            var d = root.location_event_dialog
            verify(d.visible)
            compare(d.location_event_line2, "33.500S 151.250E")
            compare(d.url, "https://maps.example/maps/search/?api=1&query=-33.5,151.25")
            verify(!d.isEmergency)
            compare(root.from_location_selcall, "5678")
            bridge.locationMessage("0000", "5678", 1, 2)
            verify(d.isEmergency)
            compare(d.avatar, "qrc:/exclamation-triangle.svg")
            verify(root.msg_alert_emergency_itimer.running)
            bridge.locationMessageError("0000", "5678", "no fix")
            compare(root.location_error_dialog.location_error_line2, "no fix")
            compare(d.location_event_line2, "location error")
            compare(d.url, "")
        }
    }
}

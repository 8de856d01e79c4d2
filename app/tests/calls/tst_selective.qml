// The outgoing call page: what it sends when the window opens, on its
// buttons and when the window closes, and how the link controller's events
// move it.
import QtQuick 2.15
import QtTest 1.2
import "../../resources/qml/calls"

Item {
    width: 480
    height: 640

    FakeRoot {
        id: root
    }
    FakeBridge {
        id: bridge
    }
    QtObject {
        id: callWindow
        property bool visible: false
        function close() {
            visible = false
            page.cleanup()
        }
    }
    SelectiveCallPageDrawer {
        id: page
        anchors.fill: parent
        root: root
        bridge: bridge
        window: callWindow
    }

    TestCase {
        name: "SelectiveCall"
        when: windowShown

        function open(type, address) {
            root.selectedCallAddress = address
            root.selectedCallType = type
            root.selectedCallNetwork = "NET1"
            root.selectedCallChannel = "AUTO"
            page.selcall_type = type
            page.network = "NET1"
            page.isInboundCall = false
            callWindow.visible = true
            page.init()
        }

        function init() {
            bridge.clear()
            root.isLinked = false
            root.callInProgress = false
            root.sendingCall = false
            root.endingCall = false
            root.hangupInProgress = false
            root.callBehindHangup = false
            root.linkHangingUp = false
            root.isInConversation = false
            root.cwIdOnHangup = true
            page.endedTimer.stop()
            page.endedTimer.interval = 3000
            page.otherTerminated = false
        }

        function test_ale_call_then_link() {
            open(6, "K1ABC")
            var c = bridge.named("send_ale_call")
            compare(c.length, 1)
            compare(c[0].args, ["K1ABC", "NET1", ["AUTO"], false, true, false, false])
            verify(root.sendingCall)
            verify(root.callInProgress)
            compare(page.callStatusText, "Calling...")
            bridge.linked(["K1ABC", "1234", "", 6, 120, 0, 0, 0, 7102000, "CH1", "NET1", 0])
            compare(page.callStatusText, "Call Linked.")
            verify(!root.sendingCall)
        }

        function test_long_names_elide_and_end_call_stays_reachable() {
            page.operatorName = new Array(10001).join("W")
            page.operatorTitle = new Array(43).join("T")
            open(6, new Array(200).join("A"))
            root.isLinked = true
            wait(50)
            var end = findChild(page, "inCall_C")
            verify(end.visible)
            var at = end.mapToItem(page, 0, 0)
            verify(at.x >= 0 && at.x + end.width <= page.width, "END CALL is off the page at x " + at.x)
            verify(at.y >= 0 && at.y + end.height <= page.height, "END CALL is off the page at y " + at.y)
            var line = findChild(page, "callAddressLine")
            verify(line.width <= page.width)
            page.operatorName = "--"
            page.operatorTitle = "--"
        }

        function test_aqc_call() {
            open(5, "ABC")
            compare(bridge.named("send_aqc_call")[0].args, ["ABC", "NET1", ["AUTO"], false, false])
        }

        function test_ale_call_while_linked_sends_nothing() {
            root.isLinked = true
            open(6, "K1ABC")
            compare(bridge.calls.length, 0)
            compare(page.callStatusText, "Call linked.")
            compare(root.inConversationWith, "K1ABC")
            compare(root.inConversationType, 6)
        }

        function test_selective_own_address_by_length_data() {
            return [{
                        "tag": "six digits",
                        "to": "123456",
                        "from": "123456"
                    }, {
                        "tag": "four digits",
                        "to": "5678",
                        "from": "1234"
                    }]
        }
        function test_selective_own_address_by_length(d) {
            open(1, d.to)
            compare(bridge.named("send_selective")[0].args, [1, 10000, d.to, d.from, "NET1", ["AUTO"]])
        }

        function test_retry_pads_own_address() {
            root.myAddr6 = "4321"
            root.currentChannel = "CH1"
            open(1, "12345")
            bridge.clear()
            page.operatorPressed("R")
            compare(bridge.named("send_selective")[0].args, [1, 10000, "12345", "004321", "NET1", ["CH1"]])
            compare(page.callStatusText, "Retrying call...")
            root.myAddr6 = "123456"
        }

        function test_end_call_data() {
            return [{
                        "tag": "selective with CW",
                        "type": 1,
                        "to": "5678",
                        "sent": "send_cw_hup",
                        "status": "Sending CW ID..."
                    }, {
                        "tag": "SELCAL without CW",
                        "type": 7,
                        "to": "AB-CD",
                        "sent": "send_nocw_hup",
                        "status": "Call sent."
                    }, {
                        "tag": "ALE leaves the link",
                        "type": 6,
                        "to": "K1ABC",
                        "sent": "send_hangup",
                        "status": "Hang up call..."
                    }]
        }
        function test_end_call(d) {
            open(d.type, d.to)
            bridge.callSent()
            if (d.type !== 6)
                page.callStatusText = "Call sent."
            root.isLinked = true
            bridge.clear()
            page.operatorPressed("C")
            compare(bridge.named(d.sent).length, 1)
            compare(bridge.names().filter(function (n) {
                return n.indexOf("hup") >= 0 || n === "send_hangup"
            }).length, 1)
            compare(page.callStatusText, d.status)
            // An ALE link's window stays on its hang-up, and the call is over
            // for the keypad and the command box.
            if (d.type === 6) {
                verify(page.showsHangup)
                verify(!root.callActivity)
            } else {
                verify(root.endingCall)
            }
            // A second press sends nothing more.
            bridge.clear()
            page.operatorPressed("C")
            compare(bridge.names(), ["operator_play"])
        }

        // The called station's revertive answers a selective call: the
        // window says so, and "Call sent." no longer comes over it. An ALE
        // call's window takes no revertive.
        function test_a_selective_call_answered_by_its_revertive() {
            open(4, "5678")
            bridge.callSent()
            compare(page.callStatusText, "Listen for revertive...")
            verify(page.callSentTimer.running)
            bridge.revertiveHeard()
            compare(page.callStatusText, "Call answered.")
            verify(!page.callSentTimer.running)

            open(6, "K1ABC")
            bridge.revertiveHeard()
            compare(page.callStatusText, "Calling...")
        }

        function test_close_while_sending_aborts() {
            open(6, "K1ABC")
            bridge.clear()
            callWindow.close()
            compare(bridge.named("tx_abort").length, 1)
            compare(bridge.named("send_hangup").length, 0)
            compare(page.callStatusText, "Call aborted.")
            verify(!root.callInProgress)
        }

        // END CALL while the call goes out aborts it; the engine's report of
        // the call's end that follows still says aborted, never hung up.
        function test_end_call_while_calling_says_aborted_to_the_end() {
            open(6, "K1ABC")
            bridge.clear()
            page.operatorPressed("C")
            compare(bridge.named("tx_abort").length, 1)
            compare(page.callStatusText, "Call aborted.")
            bridge.notInLink(7102000)
            compare(page.callStatusText, "Call aborted.")
            bridge.userStatusMessage("Call aborted.")
            compare(page.callStatusText, "Call aborted.")
            verify(!root.callInProgress)
            verify(page.endedTimer.running)
            // The next call's window starts afresh.
            open(6, "K1ABC")
            bridge.linked(["K1ABC", "1234", "", 6, 120, 0, 0, 0, 7102000, "CH1", "NET1", 0])
            bridge.notInLink(7102000)
            compare(page.callStatusText, "Call Hungup.")
        }

        function test_close_after_message_keeps_call() {
            open(6, "K1ABC")
            bridge.linked(["K1ABC", "1234", "", 6, 120, 0, 0, 0, 7102000, "CH1", "NET1", 0])
            page.operatorPressed("M")
            verify(root.isInConversation)
            verify(root.conversationDrawer.visible)
            compare(root.conversationDrawer.page.address, "K1ABC")
            compare(root.conversationDrawer.page.inits, 1)
            bridge.clear()
            callWindow.close()
            compare(bridge.calls.length, 0)
        }

        function test_link_failure_closes_after_ended_timer() {
            open(6, "K1ABC")
            bridge.linkFailed("No answer from K1ABC")
            compare(page.callStatusText, "No answer from K1ABC")
            verify(!root.callInProgress)
            verify(page.endedTimer.running)
            tryVerify(function () {
                return !callWindow.visible
            }, 5000)
        }

        function test_other_station_hangs_up() {
            open(6, "K1ABC")
            bridge.linked(["K1ABC", "1234", "", 6, 120, 0, 0, 0, 7102000, "CH1", "NET1", 0])
            verify(page.callLinkedTimer.running)
            bridge.notInLink(7102000)
            compare(page.callStatusText, "Call Hungup.")
            verify(page.otherTerminated)
            verify(root.endingCall)
            // The link's status timer does not bring "Call linked." back.
            verify(!page.callLinkedTimer.running)
        }

        // A call asked for while the last link hangs up waits for it: the
        // old link's hang-up and end are not this call's, and the call goes
        // on from its own progress, to its own end.
        function test_a_call_behind_a_hang_up_follows_itself() {
            open(6, "K1ABC")
            bridge.userStatusMessage("Call waits for the hang-up to end...")
            verify(root.callBehindHangup)
            bridge.userStatusMessage("Hang up...")
            bridge.notInLink(7102000)
            compare(page.callStatusText, "Call waits for the hang-up to end...")
            verify(root.callInProgress)
            verify(!page.endedTimer.running)
            bridge.userStatusMessage("Calling...")
            verify(!root.callBehindHangup)
            compare(page.callStatusText, "Calling...")
            bridge.linked(["K1ABC", "1234", "", 6, 120, 0, 0, 0, 7102000, "CH1", "NET1", 0])
            compare(page.callStatusText, "Call Linked.")
            bridge.notInLink(7102000)
            compare(page.callStatusText, "Call Hungup.")
            verify(page.endedTimer.running)
        }

        // END CALL on a standing ALE link: the window stays through the
        // leave-link's wait for a clear channel. A call asked for meanwhile,
        // to another station or to the partner, turns the shown window to
        // itself, goes to the engine and waits there (never "Call linked."
        // for a link that is ending), and the old link's end is not its own.
        function test_a_call_during_the_hang_up_of_a_link_goes_out_data() {
            return [{
                        "tag": "another station",
                        "to": "CHARLIE",
                        "answered": false
                    }, {
                        "tag": "the partner again",
                        "to": "K1ABC",
                        "answered": false
                    }, {
                        "tag": "after a call this station answered",
                        "to": "CHARLIE",
                        "answered": true
                    }]
        }
        function test_a_call_during_the_hang_up_of_a_link_goes_out(d) {
            open(6, "K1ABC")
            page.isInboundCall = d.answered
            bridge.linked(["K1ABC", "1234", "", 6, 120, 0, 0, 0, 7102000, "CH1", "NET1", 0])
            root.isLinked = true
            root.sendingCall = false
            page.operatorPressed("C")
            compare(bridge.named("send_hangup").length, 1)
            compare(page.callStatusText, "Hang up call...")
            verify(root.linkHangingUp)
            verify(!page.endedTimer.running)
            verify(!findChild(page, "inCall_M").visible)
            // The keypad and the command box may ask for the next call.
            verify(!root.callActivity)
            wait(1500)
            verify(callWindow.visible)

            bridge.clear()
            root.selectedCallAddress = d.to
            page.callAskedWhileShown()
            compare(bridge.named("send_ale_call").length, 1)
            compare(bridge.named("send_ale_call")[0].args[0], d.to)
            compare(page.callStatusText, "Calling...")
            verify(root.callBehindHangup)
            // Asked again meanwhile, nothing more goes out.
            bridge.clear()
            page.callAskedWhileShown()
            compare(bridge.calls.length, 0)
            // The old link's end may come before the engine's word that the
            // call waits.
            bridge.notInLink(7102000)
            root.isLinked = false
            verify(!root.linkHangingUp)
            compare(page.callStatusText, "Calling...")
            verify(!page.endedTimer.running)
            bridge.userStatusMessage("Call waits for the hang-up to end...")
            compare(page.callStatusText, "Call waits for the hang-up to end...")
            bridge.userStatusMessage("Calling...")
            verify(!root.callBehindHangup)
            bridge.linked([d.to, "1234", "", 6, 120, 0, 0, 0, 7102000, "CH1", "NET1", 0])
            compare(page.callStatusText, "Call Linked.")
            // A window that still shows a call up takes no other call.
            bridge.clear()
            page.callAskedWhileShown()
            compare(bridge.calls.length, 0)
        }

        // The window of the hang-up ends on the link's end; a call opened
        // while a link stands says linked without a call of its own.
        function test_the_hang_up_window_ends_on_the_links_end() {
            open(6, "K1ABC")
            root.isLinked = true
            page.operatorPressed("C")
            bridge.userStatusMessage("Hang up...")
            compare(page.callStatusText, "Hang up...")
            bridge.notInLink(7102000)
            compare(page.callStatusText, "Call Hungup.")
            verify(page.endedTimer.running)
            verify(!root.linkHangingUp)
        }

        // END CALL while a message goes out on a link, whole or cut: the
        // link stood, so its end is a hang-up. The engine's word of the cut
        // and its drop of the link do not make it an aborted call, nor close
        // the window before the leave-link has gone.
        function test_end_call_on_a_message_of_a_link_hangs_the_link_up() {
            open(6, "K1ABC")
            bridge.linked(["K1ABC", "1234", "", 6, 120, 0, 0, 0, 7102000, "CH1", "NET1", 0])
            root.isLinked = true
            root.sendingCall = true  // a message of the conversation window
            bridge.clear()
            page.operatorPressed("C")
            compare(bridge.named("tx_abort").length, 1)
            compare(bridge.named("send_hangup").length, 0)
            compare(page.callStatusText, "Hang up call...")
            verify(!page.aborted)
            verify(!root.callActivity)
            bridge.linkFailed("")
            bridge.userStatusMessage("Call aborted.")
            compare(page.callStatusText, "Hang up call...")
            verify(!page.endedTimer.running)
            bridge.userStatusMessage("Hang up...")
            bridge.notInLink(7102000)
            compare(page.callStatusText, "Call Hungup.")
            verify(page.endedTimer.running)
        }

        // The word comes while no call of this window waits (a message of
        // the conversation window queued behind the hang-up): the window
        // takes the link's end as ever.
        function test_a_wait_not_of_this_call_changes_nothing() {
            open(6, "K1ABC")
            bridge.linked(["K1ABC", "1234", "", 6, 120, 0, 0, 0, 7102000, "CH1", "NET1", 0])
            bridge.userStatusMessage("Call waits for the hang-up to end...")
            verify(!root.callBehindHangup)
            bridge.notInLink(7102000)
            compare(page.callStatusText, "Call Hungup.")
        }

        // A new call stops what the last call left running: its window is
        // not closed by the last call's end.
        function test_a_new_call_stops_the_last_calls_close() {
            open(6, "K1ABC")
            page.operatorPressed("C")
            verify(page.endedTimer.running)
            open(6, "K1ABC")
            verify(!page.endedTimer.running)
            verify(callWindow.visible)
        }

        function test_short_ptt_click_sends_only_release() {
            root.channelAudio = true
            root.isLinked = true
            var bar = findChild(page, "pttBar")
            verify(bar.visible)
            tryVerify(function () {
                return bar.height > 0 && bar.y > 0
            }, 2000)
            bridge.clear()
            mousePress(bar, 10, 10)
            mouseRelease(bar, 10, 10)
            tryVerify(function () {
                return bridge.named("operatorPtt").length > 0
            }, 2000)
            compare(bridge.named("operatorPtt").map(function (c) {
                return c.args[0]
            }), [false])
            root.channelAudio = false
        }
    }
}

// The main window's shared dialogs with the root's state around them; the
// bridge's operations are recorded in order.
import QtQuick 2.15
import QtTest 1.15
import "../../resources/qml"

Item {
    id: top
    width: 640
    height: 580

    Item {
        id: main
        property var calls: []
        property bool isLinked: false
        property bool isAqcLinked: false
        property bool hangupInProgress: false
        property int dest_selcall_type: 6
        property int selectedCallType: 6
        property int inCallGroupSize: 0
        property int missedCallsCount: 0
        property bool isInConversation: false
        property bool acquiredAssets: false
        property string selectedCallNetwork: "None"
        property string selectedCallAddress: "None"
        property string selectedCallName: "None"
        property string selectedCallChannel: "None"
        property string currentChannel: "CH1"
        property string myCall: "K1ABC"
        property int cwWpm: 20
        property string currentNetwork: "HFN"
        property color foregroundColor: "black"
        function bridge(name) {
            calls.push(name + "(" + Array.prototype.slice.call(arguments, 1).join(",") + ")");
        }
        function playTouchTone() { calls.push("tone"); }
        function stop_alerts() { calls.push("stop_alerts"); }
        function isGroupFun(address) { return address === "1230"; }
    }
    QtObject {
        id: backend_stub
        function acquireAssets() { main.calls.push("acquireAssets()"); }
    }
    Item {
        id: main_window
        function openMessageWindow() { main.calls.push("message window"); }
        property Item contactStack: Item {}
    }
    Timer { id: message_answer_timeout; interval: 15000 }
    Item { id: callWindow; function close() { main.calls.push("call window closed"); } }
    Item {
        id: conversationDrawer
        property QtObject page: QtObject {
            property int selcall_type: 0
            property string operatorAvatar: ""
            property string operatorName: ""
            property string operatorTitle: ""
            property string network: ""
            property string address: ""
            function init() { main.calls.push("page init " + address); }
        }
    }
    Item { id: networkAddressSelectDrawer; property bool forMessageView: true
        function close() { main.calls.push("address drawer closed"); } }
    FontLoader { id: b612_regular }
    FontLoader { id: b612_bold }

    SharedDialogs { id: dialogs }

    TestCase {
        name: "shared_dialogs"
        when: windowShown

        function init() {
            main.calls = [];
            main.isLinked = false;
            main.isAqcLinked = false;
            main.hangupInProgress = false;
            main.dest_selcall_type = 6;
            main.selectedCallType = 6;
            main.isInConversation = false;
            message_answer_timeout.stop();
            networkAddressSelectDrawer.forMessageView = true;
        }

        function fillMessage(callsign, selcall) {
            var d = dialogs.msg_dialog;
            d.callsign = callsign;
            d.selcall = selcall;
            d.network = "HFN";
            d.groupSize = 2;
            d.msg_dialog_info_line2 = "<b>not bold</b>";
            d.open();
        }

        function test_closing_a_message_ends_an_ale_link() {
            main.isLinked = true;
            fillMessage("K2XYZ", "--");
            dialogs.msg_dialog.reject();
            compare(main.calls, ["tone", "send_hangup()", "stop_alerts"]);
        }

        function test_closing_a_message_without_a_link_only_stops_alerts_and_the_timeout() {
            message_answer_timeout.start();
            fillMessage("K2XYZ", "--");
            dialogs.msg_dialog.reject();
            compare(main.calls, ["tone", "stop_alerts"]);
            compare(message_answer_timeout.running, false);
        }

        function test_closing_a_selective_message_hangs_up_once() {
            main.isLinked = true;
            main.dest_selcall_type = 4;
            fillMessage("--", "1234");
            dialogs.msg_dialog.reject();
            compare(main.calls, ["tone", "send_nocw_hup()", "stop_alerts"]);
            compare(main.hangupInProgress, true);
            main.calls = [];
            fillMessage("--", "1234");
            dialogs.msg_dialog.reject();
            compare(main.calls, ["tone", "stop_alerts"]);
        }

        function test_a_message_opened_on_the_link_prefers_the_selective_address() {
            main.dest_selcall_type = 4;
            message_answer_timeout.start();
            fillMessage("K2XYZ", "1234");
            dialogs.msg_dialog.accept();
            compare(main.selectedCallAddress, "1234");
            compare(main.selectedCallChannel, "CH1");
            compare(main.selectedCallType, 4);
            compare(main.isInConversation, true);
            compare(main.inCallGroupSize, 2);
            compare(message_answer_timeout.running, false);
            compare(networkAddressSelectDrawer.forMessageView, false);
            compare(conversationDrawer.page.address, "1234");
            compare(conversationDrawer.page.operatorName, "--");
            verify(main.calls.indexOf("call window closed") >= 0);
            compare(main.calls.slice(-2), ["page init 1234", "message window"]);
        }

        function test_a_message_opened_later_starts_a_new_conversation() {
            main.selectedCallType = 6;
            fillMessage("K2XYZ", "1230");
            dialogs.msg_dialog.accept();
            compare(main.selectedCallAddress, "K2XYZ");
            compare(main.selectedCallChannel, "None");
            compare(main.isInConversation, false);
            compare(conversationDrawer.page.selcall_type, 6);
            compare(conversationDrawer.page.operatorAvatar, "qrc:/contacts_grey.svg");
            compare(main.calls.slice(-2), ["page init K2XYZ", "message window"]);
            // A group address takes the group icon.
            fillMessage("--", "1230");
            dialogs.msg_dialog.accept();
            compare(conversationDrawer.page.operatorAvatar, "qrc:/Net_Icon_Gray_1.svg");
        }

        function test_message_text_is_shown_plain() {
            fillMessage("K2XYZ", "--");
            var label = findChild(dialogs.msg_dialog.contentItem, "msgLine2");
            verify(label !== null);
            compare(label.text, "<b>not bold</b>");
            compare(label.textFormat, Text.PlainText);
            dialogs.msg_dialog.title = "<i>From K2XYZ</i>";
            compare(dialogs.msg_dialog.header.text, "<i>From K2XYZ</i>");
            compare(dialogs.msg_dialog.header.textFormat, Text.PlainText);
            dialogs.msg_dialog.reject();
        }

        function test_assets_dialog_only_closes_by_ok() {
            compare(dialogs.assets_released_dialog.closePolicy, 0);
            dialogs.assets_released_dialog.open();
            dialogs.assets_released_dialog.accept();
            compare(main.calls, ["tone", "stream_open_device()", "acquireAssets()"]);
            compare(main.acquiredAssets, true);
        }

        function test_cw_dialog_sends_the_identification() {
            dialogs.cw_dialog.open();
            dialogs.cw_dialog.accept();
            compare(main.calls, ["tone", "send_cw(K1ABC,HFN,20)"]);
        }
    }
}

// The dialogs of the main window that pages and controls share: ending a
// link, CW identification, reacquiring the radio, a received message, a
// reported location and a missed call. The opener fills the fields; the
// buttons act here. Texts that came from the air are shown as plain text.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import "rootfunctions.js" as Root

Item {
    id: shared
    anchors.fill: parent

    property alias hangup_dialog: hangup_dialog
    property alias cw_dialog: cw_dialog
    property alias cw_error_dialog: cw_error_dialog
    property alias assets_released_dialog: assets_released_dialog
    property alias msg_dialog: msg_dialog
    property alias location_event_dialog: location_event_dialog
    property alias location_error_dialog: location_error_dialog
    property alias missed_call_dialog: missed_call_dialog

    readonly property string groupIcon: "qrc:/Net_Icon_Gray_1.svg"
    readonly property string contactIcon: "qrc:/contacts_grey.svg"

    component TextLine: Q.Label {
        width: parent ? parent.width : implicitWidth
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: main.foregroundColor
        font.family: b612_regular.name
    }

    // A modal dialog centred on the main window whose title, often set from
    // what was received, is shown as plain text.
    component PlainDialog: Q.Dialog {
        id: pd
        // A fixed width: sized by its text, a dialog with buttons measures
        // itself in a loop.
        width: Math.min(420, shared.width - 40)
        x: (shared.width - width) / 2
        y: (shared.height - height) / 2
        modal: true
        header: Q.Label {
            text: pd.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            padding: 12
            font.bold: true
            font.family: b612_bold.name
            color: main.foregroundColor
        }
    }

    // A dialog whose overlay flashes red while an emergency is shown.
    component AlertDialog: PlainDialog {
        id: ad
        property bool isEmergency: false
        property bool flashing: false
        property bool redPhase: false
        property color overlayColor: redPhase ? "#7FF44336" : "#7F000000"
        Q.Overlay.modal: Rectangle {
            color: ad.overlayColor
            Behavior on color { ColorAnimation { duration: 300 } }
        }
        function flashStep() {
            redPhase = isEmergency && !redPhase;
        }
        onFlashingChanged: if (!flashing) redPhase = false
    }

    function contactLookup(address) {
        var found = typeof contactModel !== "undefined" ? contactModel.findContact(address) : [];
        if (found && found.length > 11)
            return { name: found[1], title: found[2], avatar: found[11] ? found[11] : "--",
                     row: found };
        return { name: "--", title: "--",
                 avatar: main.isGroupFun(address) ? groupIcon : contactIcon, row: null };
    }

    function markAnswered() {
        if (typeof myCallsModel !== "undefined")
            myCallsModel.updateStatus(1);
    }

    function refreshMissed() {
        if (typeof myCallsModel !== "undefined")
            main.missedCallsCount = myCallsModel.getMissedCount();
    }

    PlainDialog {
        id: hangup_dialog
        objectName: "hangup_dialog"
        title: "Hangup Call"
        standardButtons: Q.Dialog.Ok | Q.Dialog.Cancel
        TextLine { text: "Hangup?" }
        onAccepted: main.hangupCall()
        onRejected: main.playTouchTone()
    }

    PlainDialog {
        id: cw_dialog
        objectName: "cw_dialog"
        title: "Identification"
        standardButtons: Q.Dialog.Ok | Q.Dialog.Cancel
        TextLine { text: "Send CW ID?" }
        onAccepted: {
            main.playTouchTone();
            main.bridge("send_cw", main.myCall, main.currentNetwork, main.cwWpm);
        }
        onRejected: main.playTouchTone()
    }

    PlainDialog {
        id: cw_error_dialog
        objectName: "cw_error_dialog"
        property alias text: cw_error_dialog_info_line1.text
        title: "Error"
        standardButtons: Q.Dialog.Ok
        TextLine { id: cw_error_dialog_info_line1 }
    }

    PlainDialog {
        id: assets_released_dialog
        objectName: "assets_released_dialog"
        title: "Assets Released"
        closePolicy: Q.Popup.NoAutoClose
        standardButtons: Q.Dialog.Ok
        TextLine { text: "Click OK to Reacquire" }
        onAccepted: {
            main.playTouchTone();
            main.bridge("stream_open_device");
            backend_stub.acquireAssets();
            main.acquiredAssets = true;
        }
    }

    AlertDialog {
        id: msg_dialog
        objectName: "msg_dialog"
        property string callsign: "--"
        property string selcall: "--"
        property string network: "--"
        property int groupSize: 0
        property alias icon: msgIcon.source
        property alias msg_dialog_info_line1: line1.text
        property alias msg_dialog_info_line2: line2.text
        property alias msg_dialog_info_line3: line3.text
        property alias msg_dialog_flash_timer: msgFlash
        title: "amd dialog text"
        width: 360
        flashing: msgFlash.running
        footer: Q.DialogButtonBox {
            Q.Button { text: "Close"; Q.DialogButtonBox.buttonRole: Q.DialogButtonBox.RejectRole }
            Q.Button { text: "Open"; Q.DialogButtonBox.buttonRole: Q.DialogButtonBox.AcceptRole }
        }
        Timer { id: msgFlash; interval: 600; repeat: true; onTriggered: msg_dialog.flashStep() }
        Column {
            width: parent.width
            spacing: 4
            Image { id: msgIcon; width: 32; height: 32; sourceSize.width: 32; sourceSize.height: 32 }
            TextLine { id: line1 }
            TextLine { id: line2; objectName: "msgLine2"; maximumLineCount: 3; elide: Text.ElideRight }
            TextLine { id: line3 }
        }
        onAccepted: shared.openMessage()
        onRejected: {
            main.playTouchTone();
            shared.markAnswered();
            message_answer_timeout.stop();
            if (main.isLinked || main.isAqcLinked) {
                if (main.dest_selcall_type > 4) {
                    main.bridge("send_hangup");
                } else if (!main.hangupInProgress) {
                    main.bridge("send_nocw_hup");
                    main.hangupInProgress = true;
                }
            }
            msgFlash.stop();
            main.stop_alerts();
        }
    }

    // Open of a received message: answered on the link that is still up,
    // or as a new call.
    function openMessage() {
        main.stop_alerts();
        markAnswered();
        main.playTouchTone();
        main.inCallGroupSize = msg_dialog.groupSize;
        markAnswered();
        refreshMissed();
        var onLink = message_answer_timeout.running || main.isLinked;
        var address;
        if (onLink) {
            message_answer_timeout.stop();
            msgFlash.stop();
            main.isInConversation = true;
            // The call window holds END CALL and HOLD LINK: it stays as long
            // as the link does.
            if (!main.isLinked && !main.isAqcLinked)
                callWindow.close();
            main.selectedCallNetwork = msg_dialog.network;
            address = msg_dialog.selcall === "--" ? msg_dialog.callsign : msg_dialog.selcall;
            main.selectedCallAddress = address;
            main.selectedCallType = main.dest_selcall_type;
        } else {
            address = msg_dialog.callsign === "--" ? msg_dialog.selcall : msg_dialog.callsign;
            main.selectedCallAddress = address;
            main.selectedCallNetwork = msg_dialog.network;
        }
        var who = contactLookup(address);
        main.selectedCallName = who.name;
        var page = conversationDrawer.page;
        if (page) {
            page.selcall_type = main.selectedCallType;
            page.operatorAvatar = who.avatar;
            page.operatorName = who.name;
            page.operatorTitle = who.title;
            page.network = msg_dialog.network;
            page.address = address;
        }
        main.selectedCallChannel = onLink ? main.currentChannel : "None";
        if (onLink && networkAddressSelectDrawer.forMessageView !== undefined) {
            networkAddressSelectDrawer.forMessageView = false;
            networkAddressSelectDrawer.close();
        }
        if (page && page.init)
            page.init();
        main_window.openMessageWindow();
    }

    AlertDialog {
        id: location_event_dialog
        objectName: "location_event_dialog"
        property string avatar: ""
        property string url: ""
        property alias location_event_line1: locLine1.text
        property alias location_event_line2: locLine2.text
        property alias location_dialog_flash_timer: locFlash
        title: isEmergency ? "Emergency At Location" : "Location Message"
        width: 360
        flashing: locFlash.running
        footer: Q.DialogButtonBox {
            Q.Button { text: "Close"; Q.DialogButtonBox.buttonRole: Q.DialogButtonBox.RejectRole }
            Q.Button { text: "Open"; Q.DialogButtonBox.buttonRole: Q.DialogButtonBox.AcceptRole }
        }
        Timer { id: locFlash; interval: 600; repeat: true
            onTriggered: location_event_dialog.flashStep() }
        Column {
            width: parent.width
            spacing: 4
            Image { source: location_event_dialog.avatar; width: 32; height: 32
                sourceSize.width: 32; sourceSize.height: 32 }
            TextLine { id: locLine1 }
            Marquee { id: locLine2; width: parent.width; fontSize: 12; run: location_event_dialog.visible }
        }
        onAccepted: {
            main.playTouchTone();
            if (Root.isWebLink(url))
                Qt.openUrlExternally(url);
            else
                console.warn("not a web address, not opened: " + url);
            main.stop_alerts();
            locFlash.stop();
        }
        onRejected: {
            main.playTouchTone();
            main.stop_alerts();
            locFlash.stop();
        }
    }

    PlainDialog {
        id: location_error_dialog
        objectName: "location_error_dialog"
        property alias location_error_line1: errLine1.text
        property alias location_error_line2: errLine2.text
        title: "Location Message"
        width: 360
        standardButtons: Q.Dialog.Ok
        Column {
            width: parent.width
            spacing: 4
            Image { source: "qrc:/icons/envelope.svg"; width: 32; height: 32
                sourceSize.width: 32; sourceSize.height: 32 }
            TextLine { id: errLine1 }
            Marquee { id: errLine2; width: parent.width; fontSize: 12; run: location_error_dialog.visible }
        }
        onAccepted: main.playTouchTone()
    }

    PlainDialog {
        id: missed_call_dialog
        objectName: "missed_call_dialog"
        property string avatar: ""
        property int call_type: 0
        property bool isContact: false
        property string network: "--"
        property string contact_name: "--"
        property string selcall: "--"
        property string callsign: "--"
        property bool isEmergency: false
        property real callTime: 0
        property alias line1: missedLine1.text
        property alias line3: missedLine3.text
        title: "Missed Call"
        width: 360
        footer: Q.DialogButtonBox {
            Q.Button { text: "Close"; Q.DialogButtonBox.buttonRole: Q.DialogButtonBox.RejectRole }
            Q.Button { text: "Open"; Q.DialogButtonBox.buttonRole: Q.DialogButtonBox.AcceptRole }
        }
        Column {
            width: parent.width
            spacing: 4
            Image { source: missed_call_dialog.avatar; width: 32; height: 32
                sourceSize.width: 32; sourceSize.height: 32 }
            TextLine { id: missedLine1 }
            TextLine { id: missedLine3 }
        }
        onAccepted: {
            main.stop_alerts();
            main.playTouchTone();
            shared.markAnswered();
            shared.refreshMissed();
            var address = callsign === "--" ? selcall : callsign;
            var who = shared.contactLookup(address);
            if (!who.row) {
                var data = [address];
                for (var i = 0; i < 9; ++i)
                    data.push("--");
                data.push(who.avatar, network, callTime);
                main_window.contactStack.push("qrc:/qml/calls/CallInfoPage.qml",
                                              { isContact: false, modelData: data });
            } else {
                var r = who.row;
                var picks = [0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13];
                var row = [];
                for (var k = 0; k < picks.length; ++k)
                    row.push(r[picks[k]]);
                main_window.contactStack.push("qrc:/qml/calls/CallPage.qml",
                                              { isContact: true, modelData: row });
            }
        }
        onRejected: {
            main.playTouchTone();
            main.stop_alerts();
        }
    }

    function open_missed_call_dialog(title, avatar, call_type, isContact, network, contact_name,
                                     selcall, callsign, line1, line3, isEmergency, callTime) {
        missed_call_dialog.title = title;
        missed_call_dialog.avatar = avatar;
        missed_call_dialog.call_type = call_type;
        missed_call_dialog.isContact = isContact;
        missed_call_dialog.network = network;
        missed_call_dialog.contact_name = contact_name;
        missed_call_dialog.selcall = selcall;
        missed_call_dialog.callsign = callsign;
        missed_call_dialog.line1 = line1;
        missed_call_dialog.line3 = line3;
        missed_call_dialog.isEmergency = isEmergency;
        missed_call_dialog.callTime = callTime;
        missed_call_dialog.open();
    }
}

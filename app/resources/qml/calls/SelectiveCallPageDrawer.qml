// The call window's page of an outgoing (or answered) call of any type:
// places the call when the window opens, follows it through the link
// controller's events, and ends or aborts it on END CALL or when the window
// closes. The call window calls init() when it shows and cleanup() when it
// closes.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "callrules.js" as Rules

Page {
    id: page
    objectName: "selectiveCallPage"
    property string pageName: "selectiveCallPage"

    // The root item and the bridge; set by the window that holds the page.
    property var root: null
    // Timers, models, windows and dialogs of the root (names resolved by
    // CallScope in the program); the root itself where it holds them.
    property var scope: root
    property var bridge: (typeof backend_stub !== "undefined") ? backend_stub : null
    // The window this page fills (closed when the call ends).
    property var window: null

    property int selcall_type: 6
    property string network: ""
    property string parentName: ""
    property string operatorAvatar: "--"
    property string operatorName: "--"
    property string operatorTitle: "--"
    property bool isInboundCall: false
    property string callWith: ""
    property string callStatusText: "Calling..."
    property bool otherTerminated: false
    // The operator aborted this call: its end is said as an abort.
    property bool aborted: false
    // The window shows the end of a link being hung up: the operator's call
    // is over, and a call asked for meanwhile turns the window to itself.
    property bool showsHangup: false
    property bool isEmergency: false
    property bool isEmcomm: false
    property bool isCq: false
    property bool isQst: false
    property bool isGroup: false

    // Set when the window closes; the ended timer closes it only while shown.
    readonly property bool windowVisible: window ? window.visible : false
    property alias endedTimer: ended_timer
    property alias callLinkedTimer: call_linked_timer
    property alias callSentTimer: call_sent_timer

    signal closeRequested

    // The channel the window names, and its frequency.
    readonly property string channelText: root ? Rules.callChannelName(root) + "  " + Rules.frequencyText(root.currentFreq) : ""

    onCallStatusTextChanged: console.log("call window: " + Rules.loggable(callStatusText) + " [" + Rules.loggable(channelText)
                                          + "]")

    function play(src) {
        Rules.play(root, bridge, src)
    }
    function closeWindow() {
        if (window)
            window.close()
        closeRequested()
    }
    function selfAddressPadded() {
        return Rules.selfAddressPadded(root.selectedCallAddress, root.myAddr, root.myAddr6)
    }
    function stopCallIndicator() {
        root.selcall_indicator_flash_done()
    }

    // A link that stands: up, and not being hung up.
    function linkStands() {
        return root.isLinked && !root.linkHangingUp
    }

    function init() {
        aborted = false
        otherTerminated = false
        showsHangup = false
        root.stop_alerts()
        // A call of its own: the last call's pending ends do not reach it.
        ended_timer.stop()
        call_linked_timer.stop()
        call_sent_timer.stop()
        // Asked while the last link hangs up, the call waits for that
        // hang-up in the engine, and the end of that link is not its own
        // (even when the end comes before the engine says the call waits).
        root.callBehindHangup = !isInboundCall && root.linkHangingUp
        callWith = root.selectedCallAddress
        root.inCallWith = callWith
        if (isInboundCall) {
            scope.selcall_flash_period_timer.restart()
            callStatusText = "Call answered."
        } else if (selcall_type === 5 || selcall_type === 6) {
            if (linkStands()) {
                callStatusText = "Call linked."
                call_linked_timer.start()
                root.sendingCall = false
                root.inConversationWith = root.selectedCallAddress
                root.inConversationType = selcall_type
                endingCall(false)
                root.callInProgress = true
                return
            }
            callStatusText = "Calling..."
            if (selcall_type === 5)
                bridge.send_aqc_call(callWith, network, [root.selectedCallChannel], false,
                                     root.selectedUseTrafficChannel)
            else
                bridge.send_ale_call(callWith, network, [root.selectedCallChannel], root.selectedCallLqaPoll,
                                     true, false, root.selectedUseTrafficChannel)
        } else {
            var k = Rules.addressKind(root.selectedCallAddress)
            isEmergency = k.emergency
            isEmcomm = k.emcomm
            isCq = k.cq
            isQst = k.qst
            isGroup = k.group
            callStatusText = "Calling..."
            bridge.send_selective(root.selectedCallType, root.preamble_long, callWith,
                                  Rules.selfAddressForCall(callWith, root.myAddr, root.myAddr6), network,
                                  [root.selectedCallChannel])
        }
        if (!isInboundCall)
            root.sendingCall = true
        endingCall(false)
        scope.selcall_flash_timer.start()
        root.callInProgress = true
    }
    function endingCall(v) {
        root.endingCall = v
    }

    // END CALL on a call that is up: ALE and AQC leave the link; the
    // selective types end with a hang-up, with CW identification when the
    // operator wants it (never on a SELCAL call).
    // The window of an ALE or AQC-ALE link stays until the engine reports
    // the link's end: the leave-link may wait a while for a clear channel.
    function hangupByButton() {
        if (selcall_type === 5 || selcall_type === 6) {
            bridge.send_hangup()
            callStatusText = "Hang up call..."
            showHangup()
            return
        }
        if (root.hangupInProgress)
            return
        if (root.cwIdOnHangup && selcall_type !== 7) {
            bridge.send_cw_hup(root.myCall, root.cwWpm)
            scope.cw_flash_timer.start()
            callStatusText = "Sending CW ID..."
        } else {
            bridge.send_nocw_hup()
        }
        root.hangupInProgress = true
    }

    // The window closed on a call that is up.
    function hangupOnClose() {
        if (selcall_type === 5 || selcall_type === 6) {
            root.linkHangingUp = true
            bridge.send_hangup()
            callStatusText = "Hang up ALE call..."
            return
        }
        if (root.hangupInProgress)
            return
        if (root.cwIdOnHangup)
            bridge.send_cw_hup(root.myCall, root.cwWpm)
        else if (!otherTerminated)
            bridge.send_nocw_hup()
        scope.cw_flash_timer.start()
        callStatusText = "Sending CW ID..."
        root.hangupInProgress = true
    }

    // END CALL while a message goes out on an ALE link: what goes out is
    // cut, and the link, which stood, ends with the leave-link once the
    // channel is clear. Its end is a hang-up, not an aborted call.
    function abortOnLink() {
        root.callBehindHangup = false
        bridge.tx_abort()
        callStatusText = "Hang up call..."
        showHangup()
    }
    // The window stays on the link's hang-up until the engine reports the
    // link's end; the call's own flags go now, so the keypad and the command
    // box can ask for the next call meanwhile.
    function showHangup() {
        showsHangup = true
        root.linkHangingUp = true
        root.callInProgress = false
        root.sendingCall = false
    }
    // Cuts what this window's call sends: a call that has not linked is
    // aborted, a message on a standing link ends the link.
    function abortOrLeave() {
        if (selcall_type === 6 && linkStands())
            abortOnLink()
        else
            abortSending()
    }

    function abortSending() {
        root.callBehindHangup = false
        aborted = true
        bridge.tx_abort()
        callStatusText = "Call aborted."
        ended_timer.interval = 1000
        ended_timer.restart()
    }

    function cleanup() {
        root.selectedCallLqaPoll = false
        if (root.callInProgress && !root.isInConversation) {
            play(":/beep_500hz_500ms.wav")
            if (root.sendingCall && !root.endingCall)
                abortOrLeave()
            else if (!root.endingCall)
                hangupOnClose()
            scope.callTimer.stop()
            stopCallIndicator()
            call_sent_timer.stop()
            root.callInProgress = false
        }
        isInboundCall = false
        root.sendingCall = false
        root.callBehindHangup = false
        endingCall(false)
        otherTerminated = false
        stopCallIndicator()
    }
    // A call asked for while this window still shows the last call's end
    // (its hang-up under way, or its last words before the window closes):
    // the window, already shown, turns to the new call.
    function callAskedWhileShown() {
        if (!window || !window.visible)
            return
        if (ended_timer.running || root.endingCall || showsHangup) {
            // (The last call may have been one this station answered.)
            isInboundCall = false
            init()
        }
    }

    // What the engine says of this call's progress: the call that waited
    // is under way, and what follows is its own.
    function callUnderWay() {
        root.callBehindHangup = false
    }

    // The conversation window for this call; the call window stays open.
    function openConversation() {
        var win = scope.conversationDrawer
        var conv = scope.conversationPageDrawer || (win ? win.page : null)
        if (conv) {
            conv.selcall_type = root.selectedCallType
            conv.operatorAvatar = avatar.source.toString()
            conv.operatorName = operatorName
            conv.operatorTitle = operatorTitle
            conv.network = root.selectedCallNetwork
            conv.address = root.selectedCallAddress
            if (conv.init)
                conv.init()
        }
        if (!win)
            return
        if (root.use_fullscreen)
            win.showFullScreen()
        else
            win.show()
        win.raise()
    }

    function operatorPressed(code) {
        switch (code) {
        case "C":
            play(":/beep_500hz_500ms.wav")
            if (!root.callInProgress)
                return
            if (root.sendingCall && !root.endingCall)
                abortOrLeave()
            else if (!root.endingCall)
                hangupByButton()
            endingCall(!showsHangup)
            scope.callTimer.stop()
            stopCallIndicator()
            call_sent_timer.stop()
            return
        case "R":
            if (ended_timer.running)
                return
            callStatusText = "Retrying call..."
            bridge.send_selective(selcall_type, root.preamble_long, root.selectedCallAddress, selfAddressPadded(),
                                  network, [root.currentChannel])
            root.sendingCall = true
            root.callInProgress = true
            scope.selcall_flash_timer.start()
            return
        case "M":
            root.inCallGroupSize = 0
            root.selectedCallName = operatorName
            root.isInConversation = true
            root.selectedCallChannel = root.currentChannel
            openConversation()
            return
        case "P":
            if (scope.callTimer.running) {
                callStatusText = "Holding Link Timer"
                scope.callTimer.stop()
                bridge.hold_ale_link_timeout()
            } else {
                scope.callTimer.start()
                bridge.resume_ale_link_timeout()
                callStatusText = "Resumed Link Timer"
            }
            return
        case "Q":
            bridge.releaseAssets()
            bridge.stream_close_device()
            root.acquiredAssets = false
            var shared = scope.main_window ? scope.main_window.assets_released_dialog : undefined
            if (shared)
                shared.open()
            else
                assets_dialog.open()
            return
        case "I":
            if (ended_timer.running)
                return
            bridge.send_cw(root.myCall, root.currentNetwork, root.cwWpm)
            scope.cw_flash_timer.start()
            callStatusText = "Sending CW ID..."
            return
        }
    }

    Connections {
        target: page.bridge
        ignoreUnknownSignals: true
        function onCwIdSent() {
            page.callStatusText = "Last ID at " + page.root.calltime
            page.root.cw_flash_done()
            if (page.root.endingCall) {
                page.root.callInProgress = false
                page.stopCallIndicator()
                page.root.inConversationWith = ""
                page.root.inConversationType = 10
                page.closeWindow()
            }
        }
        function onCallSent() {
            page.callUnderWay()
            page.callStatusText = "Listen for revertive..."
            call_sent_timer.start()
            page.root.sendingCall = false
        }
        // The called station's answer-back: the call is answered.
        function onRevertiveHeard() {
            if (page.isInboundCall || page.selcall_type > 4)
                return
            call_sent_timer.stop()
            page.callStatusText = "Call answered."
            page.stopCallIndicator()
        }
        function onLinked(status) {
            page.callUnderWay()
            if (page.selcall_type <= 4)
                return
            page.callStatusText = (page.selcall_type === 7 || page.selcall_type === 8) ? "Call Answered." : "Call Linked."
            call_linked_timer.start()
            page.root.sendingCall = false
        }
        function onNotInLink(frequency) {
            page.root.linkHangingUp = false
            page.showsHangup = false
            // The end of the link whose hang-up this call waits for.
            if (page.root.callBehindHangup === true)
                return
            // The link's own status must not come back over the end.
            call_linked_timer.stop()
            call_sent_timer.stop()
            // A call the operator aborted ended by the abort, whether or not
            // it had linked.
            page.callStatusText = page.aborted ? "Call aborted." : "Call Hungup."
            page.root.callInProgress = false
            page.stopCallIndicator()
            ended_timer.restart()
            page.endingCall(true)
            page.scope.callTimer.stop()
            page.otherTerminated = true
        }
        function onLinkFailed(failmsg) {
            // The engine drops the link at once when END CALL cuts a message
            // on it; the window waits for the leave-link's end all the same.
            if (page.root.linkHangingUp)
                return
            page.callUnderWay()
            call_linked_timer.stop()
            call_sent_timer.stop()
            page.callStatusText = failmsg
            ended_timer.restart()
            page.endingCall(true)
            page.scope.callTimer.stop()
            page.stopCallIndicator()
            page.root.callInProgress = false
        }
        function onUserStatusMessage(message) {
            var r = page.root
            if (message === Rules.hangupWaitText) {
                // Only a call asked for here and not yet answered waits.
                if (r.callInProgress && r.sendingCall)
                    r.callBehindHangup = true
            } else if (r.callBehindHangup === true) {
                if (Rules.endsEarlierLink(message) || message === Rules.cutOnLinkText)
                    return
                page.callUnderWay()
            } else if (r.linkHangingUp && message === Rules.cutOnLinkText) {
                // What END CALL cut on a standing link: the link ends by
                // its leave-link, and the window says so.
                return
            }
            // On a link up, what goes out is a message, not a new call.
            page.callStatusText = page.linkStands() && message === "Calling..." ? "Sending message..." : message
        }
    }

    Timer {
        id: call_sent_timer
        interval: 5000
        onTriggered: {
            page.callStatusText = "Call sent."
            page.stopCallIndicator()
        }
    }
    Timer {
        id: call_linked_timer
        interval: 5000
        onTriggered: {
            page.callStatusText = "Call linked."
            page.stopCallIndicator()
        }
    }
    Timer {
        id: ended_timer
        interval: 3000
        onTriggered: {
            page.root.callInProgress = false
            page.root.sendingCall = false
            if (page.windowVisible) {
                page.root.inConversationWith = ""
                page.root.inConversationType = 10
                page.closeWindow()
            }
        }
    }
    Timer {
        id: ptt_on_timer
        interval: 100
        onTriggered: Rules.operate(page.root, page.bridge, "operatorPtt", true)
    }
    Timer {
        id: ptt_off_timer
        interval: 250
        onTriggered: Rules.operate(page.root, page.bridge, "operatorPtt", false)
    }

    Shortcut {
        sequence: "Eject"
        onActivated: page.closeWindow()
    }

    Dialog {
        id: assets_dialog
        objectName: "assetsDialog"
        title: "Assets Released"
        modal: true
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        standardButtons: Dialog.Ok
        Label {
            text: "Click OK to Reacquire"
        }
        onAccepted: {
            page.play(":/touch_tone_500hz.wav")
            page.bridge.stream_open_device()
            page.bridge.acquireAssets()
            page.root.acquiredAssets = true
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        CallStatusStrip {
            Layout.fillWidth: true
            root: page.root
            scope: page.scope
            bridge: page.bridge
            showHangup: page.root ? (page.linkStands() && page.root.inMessageView === true) : false
        }

        Image {
            id: avatar
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 96
            Layout.preferredHeight: 96
            fillMode: Image.PreserveAspectFit
            source: page.operatorAvatar !== "--" && page.operatorAvatar !== "" ? page.operatorAvatar : (page.root
                                                                                                      && page.root.aleNetAddresses ? Rules.kindAvatar(page.root.selectedCallAddress, page.root.aleNetAddresses) : "")
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Rules.shown(page.operatorName)
            visible: page.operatorName !== "--"
            font.pixelSize: 22
            textFormat: Text.PlainText
            Layout.maximumWidth: parent.width
            elide: Text.ElideRight
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Rules.shown(page.operatorTitle)
            visible: page.operatorTitle !== "--"
            textFormat: Text.PlainText
            Layout.maximumWidth: parent.width
            elide: Text.ElideRight
        }
        Label {
            objectName: "callAddressLine"
            Layout.alignment: Qt.AlignHCenter
            text: page.root ? page.root.selectedCallAddress + " / " + page.root.selectedCallNetwork : ""
            textFormat: Text.PlainText
            Layout.maximumWidth: parent.width
            elide: Text.ElideRight
        }
        Label {
            objectName: "callStatusLine"
            Layout.alignment: Qt.AlignHCenter
            text: page.root && page.root.sounding ? "Sounding, please wait..." : page.callStatusText
            font.pixelSize: 20
            textFormat: Text.PlainText
            Layout.maximumWidth: parent.width
            elide: Text.ElideRight
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            objectName: "callChannelLine"
            text: page.channelText
            textFormat: Text.PlainText
            Layout.maximumWidth: parent.width
            elide: Text.ElideRight
        }
        Item {
            Layout.fillHeight: true
        }
        InCallButtons {
            Layout.alignment: Qt.AlignHCenter
            myparent: page
            selcall_type: page.selcall_type
            linked: page.root ? page.linkStands() : false
        }
        Rectangle {
            id: ptt_bar
            objectName: "pttBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            visible: page.root ? (page.root.channelAudio && page.linkStands()) : false
            color: ptt_area.pressed ? "#FF3D00" : "#607D8B"
            radius: 6
            Label {
                anchors.centerIn: parent
                text: "PTT"
                color: "white"
            }
            MouseArea {
                id: ptt_area
                anchors.fill: parent
                onPressed: {
                    ptt_off_timer.stop()
                    ptt_on_timer.start()
                }
                onReleased: {
                    ptt_on_timer.stop()
                    ptt_off_timer.start()
                }
            }
        }
    }
}

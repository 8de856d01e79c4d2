// The call window's page of a call that another station placed to this
// station or one of its groups: rings, and lets the operator answer or
// decline; a caller who ends first leaves a missed call. Answering sends
// nothing: the window switches to the selective call page.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "callrules.js" as Rules

Page {
    id: page
    objectName: "inboundCallPage"
    property string pageName: "inboundCallPage"

    property var root: null

    // Timers, models, windows and dialogs of the root (names resolved by

    // CallScope in the program); the root itself where it holds them.

    property var scope: root
    property var bridge: (typeof backend_stub !== "undefined") ? backend_stub : null
    property var window: null
    // The selective call page that continues an answered call.
    property var selectivePage: null
    // The directory stack, popped to its first page on answer.
    property var contactStack: null

    property int selcall_type: 4
    property var modelData: []
    property bool isContact: false
    property int groupSize: 0
    property string groupAddr: ""
    property string callTime: ""
    property real callFrequency: 0
    property string callNetwork: ""
    property bool otherTerminated: false
    property bool isEmergency: false
    property bool isEmcomm: false
    property bool isCq: false
    property bool isQst: false
    property string statusText: ""

    property color flashColour: "#ff9500"
    property bool flashOn: false
    property alias flashTimer: flash_timer
    property alias declineTimer: decline_timer
    property alias hangupTimer: hangup_timer

    signal closeRequested

    // The channel the window names, and its frequency.
    readonly property string channelText: root ? Rules.callChannelName(root) + "  " + Rules.frequencyText(root.currentFreq) : ""

    onStatusTextChanged: console.log("inbound call window: " + Rules.loggable(statusText))

    function play(src) {
        Rules.play(root, bridge, src)
    }
    function closeWindow() {
        if (window)
            window.close()
        closeRequested()
    }
    function element(i) {
        return modelData && modelData.length > i ? String(modelData[i]) : "--"
    }
    function kind() {
        return Rules.kindPrefix(groupSize)
    }
    function darken(c) {
        return root && root.app_dark_mode ? Qt.darker(c, 1.6) : (groupSize === 0 ? c : Qt.darker(c, 1.2))
    }
    function ringing() {
        return root.inComingCall && !root.callInProgress
    }
    function dialogs() {
        return scope.main_window ? scope.main_window : root
    }

    function init() {
        callTime = new Date().toUTCString()
        root.stop_alerts()
        statusText = "Inbound " + kind() + "call"
        console.log("inbound call window rings [" + Rules.loggable(channelText) + "]")
        var k = Rules.addressKind(root.selectedCallAddress)
        isEmergency = k.emergency
        isEmcomm = k.emcomm
        isCq = k.cq
        isQst = k.qst
        var plan = Rules.inboundAlertPlan(groupSize)
        flashColour = darken(plan.colour)
        flash_timer.interval = plan.interval
        if (plan.alert === "selective")
            scope.call_alert_selective_itimer.start()
        else if (plan.alert === "emergency") {
            scope.call_alert_emergency_itimer.start()
            isEmergency = true
        } else
            play(root["call_alert_" + plan.alert + "_source"])
        flash_timer.start()
        root.inComingCall = true
        callFrequency = root.currentFreq
        callNetwork = root.selectedCallNetwork
    }

    function answer() {
        root.selcall_indicator_flash_done()
        root.callInProgress = true
        root.sendingCall = false
        root.inComingCall = false
        play(":/touch_tone_500hz.wav")
        root.stop_alerts()
        root.inConversationType = selcall_type
        if (contactStack)
            contactStack.pop(null)
        cleanup()
        root.isInboundCall = false
        if (selectivePage) {
            selectivePage.isInboundCall = true
            selectivePage.selcall_type = root.selectedCallType
            selectivePage.parentName = "inboundCallPage"
            selectivePage.network = root.selectedCallNetwork
            selectivePage.operatorAvatar = element(11)
            selectivePage.operatorName = element(1)
            selectivePage.operatorTitle = element(2)
            root.selectedCallChannel = Rules.callChannelName(root)
            selectivePage.init()
        }
    }

    function operatorPressed(code) {
        if (code === "D") {
            if (ringing()) {
                statusText = "Call declined..."
                root.inComingCall = false
                root.selcall_indicator_flash_done()
                decline_timer.start()
                root.stop_alerts()
                play(":/beep_500hz_500ms.wav")
            } else {
                root.stop_alerts()
                play(":/touch_tone_500hz.wav")
            }
        } else if (code === "A") {
            if (ringing()) {
                answer()
            } else if (root.callInProgress) {
                statusText = kind() + "call ending..."
                root.inComingCall = false
                root.callInProgress = false
                hangup_timer.start()
                root.stop_alerts()
                play(":/beep_500hz_500ms.wav")
            } else {
                root.stop_alerts()
                play(":/touch_tone_500hz.wav")
            }
        }
    }

    function missedCall() {
        scope.myCallsModel.updateStatus(0)
        root.missedCallsCount = scope.myCallsModel.getMissedCount()
        statusText = "Missed " + kind() + "call at " + callTime
        root.selcall_indicator_flash_done()
        root.inComingCall = false
        root.callInProgress = false
        if (!isEmergency) {
            root.stop_alerts()
            scope.inbound_call_missed_alert_itimer.start()
            scope.inbound_call_missed_alert_timeout_timer.start()
        }
        flash_timer.stop()
        flashOn = false
        var look = Rules.missedCallLook(groupSize)
        var name = element(1)
        var address = element(0)
        dialogs().open_missed_call_dialog(look.title, look.avatar, selcall_type, isContact, callNetwork, name,
                                          address, address, isContact ? name : address,
                                          callNetwork + " " + (callFrequency / 1000) + " kHz", Rules.utcNow(),
                                          isEmergency, Math.floor(Date.now() / 1000))
    }

    function cleanup() {
        if (!root.callInProgress && !otherTerminated) {
            statusText = "Call declined..."
            if (selcall_type > 4 && root.isLinked) {
                bridge.send_hangup()
            } else if (!root.hangupInProgress) {
                bridge.send_nocw_hup()
                root.hangupInProgress = true
            }
            decline_timer.stop()
            if (root.inComingCall) {
                root.stop_alerts()
                flash_timer.stop()
                flashOn = false
            }
        }
        root.selcall_indicator_flash_done()
        root.sendingCall = false
        root.callInProgress = false
        root.inComingCall = false
        otherTerminated = false
    }

    Connections {
        target: page.bridge
        ignoreUnknownSignals: true
        function onNotInLink(frequency) {
            if (!page.root.isInboundCall)
                return
            var wasRinging = page.ringing()
            if (page.root.callInProgress || page.root.inComingCall)
                page.otherTerminated = true
            if (wasRinging)
                page.missedCall()
            page.closeWindow()
        }
    }

    Timer {
        id: decline_timer
        interval: 1000
        onTriggered: page.closeWindow()
    }
    Timer {
        id: hangup_timer
        interval: 1000
        onTriggered: {
            var r = page.root
            r.callInProgress = false
            if (!r.hangupInProgress) {
                if (r.cwIdOnHangup)
                    page.bridge.send_cw_hup(r.myCall, r.cwWpm)
                else
                    page.bridge.send_nocw_hup()
                r.hangupInProgress = true
            }
            page.closeWindow()
        }
    }
    Timer {
        id: flash_timer
        interval: 700
        repeat: true
        onTriggered: page.flashOn = !page.flashOn
    }
    Shortcut {
        sequence: "Eject"
        onActivated: page.closeWindow()
    }

    background: Rectangle {
        color: page.flashOn && !(page.root && page.root.callInProgress) ? page.flashColour : page.palette.window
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
        }
        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 96
            Layout.preferredHeight: 96
            fillMode: Image.PreserveAspectFit
            source: page.element(11) !== "--" ? page.element(11) : (page.root ? Rules.kindAvatar(
                                                                                    page.root.selectedCallAddress,
                                                                                    page.root.aleNetAddresses) : "")
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Rules.shown(page.element(1))
            visible: text !== "--"
            font.pixelSize: 22
            textFormat: Text.PlainText
            Layout.maximumWidth: parent.width
            elide: Text.ElideRight
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Rules.shown(page.element(2))
            visible: text !== "--"
            textFormat: Text.PlainText
            Layout.maximumWidth: parent.width
            elide: Text.ElideRight
        }
        Label {
            objectName: "inboundAddressLine"
            Layout.alignment: Qt.AlignHCenter
            text: page.root ? page.root.selectedCallAddress + " / " + page.callNetwork : ""
            textFormat: Text.PlainText
            Layout.maximumWidth: parent.width
            elide: Text.ElideRight
        }
        Label {
            objectName: "inboundStatusLine"
            Layout.alignment: Qt.AlignHCenter
            text: page.statusText
            font.pixelSize: 20
            textFormat: Text.PlainText
            Layout.maximumWidth: parent.width
            elide: Text.ElideRight
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            objectName: "inboundChannelLine"
            text: page.channelText
            textFormat: Text.PlainText
            Layout.maximumWidth: parent.width
            elide: Text.ElideRight
        }
        Item {
            Layout.fillHeight: true
        }
        InboundCallButtons {
            Layout.alignment: Qt.AlignHCenter
            myparent: page
            callInProgress: page.root ? page.root.callInProgress : false
        }
    }
}

// The messaging window's content: the conversations on the left, the open
// one on the right with its messages and the compose row, and the
// delivery of what is sent. Openers set `address` (and `selcall_type`,
// `network`, the operator fields) and call init(); `address` "None" opens
// the newest conversation.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "directoryrules.js" as Dir
import "../calls/callrules.js" as Rules
import "../calls"
import ".." as Shell

Page {
    id: page
    objectName: "conversationPage"
    property string pageName: "conversation"
    // Sized by its window; nothing inside decides its size.
    implicitWidth: 640
    implicitHeight: 480
    property var root: null
    property var scope: root
    property var bridge: (typeof backend_stub !== "undefined") ? backend_stub : null
    property var window: null

    property string address: "None"
    property string network: ""
    property int selcall_type: 4
    property string operatorAvatar: "qrc:/contacts_grey.svg"
    property string operatorName: Dir.none
    property string operatorTitle: Dir.none
    property string titleText: ""
    property bool isEmergency: false
    property bool isEmcomm: false
    property bool isCq: false
    property bool isQst: false
    property bool isGroup: false
    property bool isAllCall: false
    property bool isAnyCall: false
    property bool isNetCall: false
    property bool linkOption: true
    property bool initialized: false
    // The message waiting for its acknowledgement has left whole (the engine
    // said so): an exchange that ends without the acknowledgement leaves it
    // sent without one, not failed.
    property bool sentWhole: false
    // The stored row of the message being sent (the model's id for it): its
    // delivery reports change that row, whatever else is newest.
    property var sentMessageId: null

    // The compose row's state: "Send" or "Abort", and the field's hint.
    property string buttonText: "Send"
    property bool buttonEnabled: false
    property string placeholder: "COMPOSE MESSAGE"
    property alias composeField: compose
    property alias indexList: indexView
    property alias messageList: messageView
    property alias resendDialog: resendDialog

    readonly property var convModel: scope ? scope.convModel : null
    readonly property var convModelIndex: scope ? scope.convModelIndex : null

    background: Rectangle {
        color: root ? root.backgroundColor : "white"
    }

    function play() {
        Rules.play(root, bridge, ":/touch_tone_500hz.wav")
    }
    function log(text) {
        console.log("conversation window: " + Rules.loggable(text))
    }

    function networkTypeOf(name) {
        var at = Rules.indexOf(root.networkNames, name)
        return at >= 0 ? Number(root.networkTypes[at]) : -1
    }

    function idle(placeholderText) {
        buttonText = "Send"
        buttonEnabled = compose.text !== ""
        compose.enabled = true
        placeholder = placeholderText === undefined ? "COMPOSE MESSAGE" : placeholderText
    }
    function busy(placeholderText) {
        sentWhole = false
        sentMessageId = null
        compose.text = ""
        compose.enabled = false
        placeholder = placeholderText
        buttonText = "Abort"
        buttonEnabled = true
    }

    function init() {
        if (!initialized) {
            convModelIndex.setDistinct(true)
            convModelIndex.setFilterMatch("")
            initialized = true
        }
        if (indexView.currentIndex < 0 && indexView.count > 0)
            indexView.currentIndex = 0
        if (address === "None") {
            if (indexView.currentIndex < 0)
                return
            var item = indexView.currentItem
            var partner = String(item.partner)
            var net = String(item.partnerNetwork)
            var type = networkTypeOf(net)
            if (type < 0) {
                console.log("ERROR: invalid network name: " + Rules.loggable(net))
                return
            }
            address = partner
            root.selectedCallAddress = partner
            network = net
            root.selectedCallNetwork = net
            selcall_type = type
            root.selectedCallType = type
            var c = scope.contactModel.findContact(partner)
            if (c && c.length > 0) {
                operatorName = String(c[1])
                operatorTitle = String(c[2])
                operatorAvatar = c[11] === undefined || String(c[11]) === "" ? Dir.none : String(c[11])
            } else {
                operatorAvatar = root.isGroupFun && root.isGroupFun(partner) ? "qrc:/Net_Icon_Gray_1.svg"
                                                                             : "qrc:/contacts_grey.svg"
                operatorName = Dir.none
                operatorTitle = Dir.none
            }
        } else {
            indexView.currentIndex = -1
        }
        root.dest_selcall_type = selcall_type
        root.inConversationWith = address
        root.isInConversation = true
        root.inConversationType = selcall_type
        if (root.stop_alerts)
            root.stop_alerts()
        var k = Dir.conversationKind(address, selcall_type, root.aleNetAddresses)
        titleText = k.title
        isEmergency = k.isEmergency
        isEmcomm = k.isEmcomm
        isCq = k.isCq
        isQst = k.isQst
        isGroup = k.isGroup
        isAllCall = k.isAllCall
        isAnyCall = k.isAnyCall
        isNetCall = k.isNetCall
        if (isGroup)
            convModel.setRecipientGroup(address)
        else
            convModel.setRecipient(address)
        compose.text = ""
        idle()
        buttonEnabled = false
        focusTimer.restart()
        log("conversation with " + address)
    }

    // The three ways a message leaves: on the link, on the channel already
    // chosen for this partner, or through a channel drawer of this window.
    function send() {
        if (scope.message_answer_timeout)
            scope.message_answer_timeout.stop()
        var text = selcall_type === 5 ? compose.text : compose.text.toUpperCase()
        if (text === "")
            return
        var channel = root.isLinked ? root.currentChannel : root.selectedCallChannel !== "None"
                                      ? root.selectedCallChannel : ""
        if (channel !== "") {
            if (selcall_type === 5)
                bridge.send_aqc_call(address, text, network, [channel], false, root.selectedUseTrafficChannel)
            else if (selcall_type > 5)
                bridge.send_ale_call(address, text, network, [channel], root.selectedCallLqaPoll, true, false,
                                     root.selectedUseTrafficChannel, root.isLinked ? true : linkOption)
            else
                bridge.send_page(selcall_type, root.preamble_short, address,
                                 address.length > 4 ? root.myAddr6 : root.myAddr, text, network, [channel])
            busy("SENDING MESSAGE....")
            root.sendingCall = true
            if (scope.selcall_flash_timer)
                scope.selcall_flash_timer.start()
            sentMessageId = convModel.newMessage("Me", address, text, 0, operatorName, network)
            convModel.deleteEventsOlderThan(root.messageHistoryCount)
            convModelIndex.setFilterMatch("")
            log("sent to " + address)
            return
        }
        root.selectedCallMessage = text
        root.selectedCallAddress = address
        root.selectedCallType = selcall_type
        root.selectedCallName = operatorName
        busy("PLEASE WAIT...")
        var net = Rules.indexOf(root.aleNetAddresses, address)
        if (net >= 0) {
            root.selectedCallNetwork = root.aleNetNetworks[net]
            network = root.aleNetNetworks[net]
            manualDrawer.open()
        } else if (address === "ALLCALL" || address === "ANYCALL") {
            root.selectedCallNetwork = network
            manualDrawer.linkOption = linkOption
            manualDrawer.open()
        } else {
            root.selectedCallNetwork = network
            autoDrawer.open()
        }
        log("choosing a channel for " + address)
    }
    function abort() {
        bridge.tx_abort()
        buttonText = "Send"
        buttonEnabled = false
        compose.enabled = true
        placeholder = "COMPOSE MESSAGE"
        root.sendingCall = false
    }
    function sendOrAbort() {
        if (buttonText === "Send")
            send()
        else
            abort()
    }
    function openIndexRow(i) {
        indexView.currentIndex = i
        address = "None"
        init()
    }
    function search(text) {
        convModelIndex.setFilterMatch(text)
        if (indexView.currentIndex >= 0 && indexView.currentItem) {
            address = String(indexView.currentItem.partner)
            init()
        }
    }
    function offerResend(author, text) {
        play()
        resendDialog.author = author === "Me" ? "Me" : author
        resendDialog.text = text
        resendDialog.open()
    }
    function setStatus(s) {
        if (typeof sentMessageId === "number" && sentMessageId >= 0)
            convModel.updateStatus(s, sentMessageId)
        log("message to " + address + ": status " + s + (Dir.statusText(s) !== "" ? " (" + Dir.statusText(s) + ")" : ""))
    }
    function stopIndicators() {
        if (scope.selcall_flash_timer)
            scope.selcall_flash_timer.stop()
        if (root.selcall_indicator_flash_done)
            root.selcall_indicator_flash_done()
    }

    Timer {
        id: focusTimer
        interval: 1000
        onTriggered: compose.forceActiveFocus()
    }

    // Delivery reports change the message being sent and the link state
    // only while this window waits for one (it sent, or its drawer did): a
    // call's link failing elsewhere is the call window's, and a report that
    // arrives after the window was closed still lands.
    Connections {
        target: page.bridge
        function onMessageSent() {
            if (!page.waiting())
                return
            if (page.selcall_type < 5) {
                page.setStatus(1)
                page.root.isInConversation = true
            } else if (!page.linkOption) {
                page.setStatus(1)
                page.idle()
                page.buttonEnabled = false
                if (page.root.aqc_link_indicator_flash_cont_off)
                    page.root.aqc_link_indicator_flash_cont_off()
                page.root.isInConversation = false
            } else {
                // Sent whole; its acknowledgement is still to come, so the
                // send goes on (END CALL still aborts it).
                page.sentWhole = true
                page.setStatus(Dir.sentNotAcked)
                return
            }
            page.root.sendingCall = false
            page.stopIndicators()
        }
        function onMessageAcked() {
            if (!page.waiting())
                return
            page.setStatus(1)
            page.idle()
            page.buttonEnabled = false
            page.root.isInConversation = true
            page.root.handshakeComplete = page.selcall_type !== 6
            page.root.sendingCall = false
            page.stopIndicators()
        }
        function onMessageResending() {
            if (!page.waiting())
                return
            page.buttonText = "Abort"
            page.buttonEnabled = true
            // The partner asked for it again: it did not arrive whole.
            page.sentWhole = false
            page.setStatus(2)
            page.root.sendingCall = true
        }
        function onMessageAbort() {
            if (!page.waiting())
                return
            page.failed()
        }
        // Blocks refused until the retries ran out (when no answer came at
        // all, the abort before this one has settled the message).
        function onDtmMessageAbort() {
            if (!page.waiting())
                return
            page.sentWhole = false
            page.failed()
        }
        function onLinkFailed(failmsg) {
            if (!page.waiting())
                return
            page.root.isLinked = false
            page.root.isAqcLinked = false
            page.failed()
        }
        // Links and channels of calls made elsewhere are the call window's.
        function onLinked(status) {
            page.linkOption = true
            if (page.window && page.window.visible && page.scope.selcall_flash_period_timer)
                page.scope.selcall_flash_period_timer.restart()
        }
        function onNotInLink(frequency) {
            if (page.window && page.window.visible)
                page.root.selectedCallChannel = "None"
        }
    }
    function waiting() {
        return buttonText === "Abort"
    }
    function failed() {
        setStatus(sentWhole ? Dir.sentNotAcked : -1)
        idle()
        buttonEnabled = false
        root.sendingCall = false
        stopIndicators()
        if (root.aqc_link_indicator_flash_cont_off)
            root.aqc_link_indicator_flash_cont_off()
    }

    Keys.onPressed: {
        if (event.key === Qt.Key_Eject && window) {
            window.close()
            event.accepted = true
        }
    }

    header: ToolBar {
        visible: page.root ? page.root.use_fullscreen : false
        height: visible ? implicitHeight : 0
        RowLayout {
            anchors.fill: parent
            ToolButton {
                text: "Back"
                ToolTip.text: "Go back"
                ToolTip.visible: hovered
                onClicked: if (page.window)
                               page.window.close()
            }
            Label {
                text: "Messages"
                font.bold: true
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        ColumnLayout {
            Layout.preferredWidth: Math.min(260, page.width * 0.4)
            Layout.fillHeight: true
            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: "Conversations"
                    font.bold: true
                    Layout.fillWidth: true
                    leftPadding: 6
                }
                ToolButton {
                    objectName: "newMessageButton"
                    text: "New message"
                    // Straight into the message dialogue: whom to write to.
                    onClicked: convCliBox.open("message")
                }
            }
            TextField {
                id: indexSearch
                objectName: "conversationSearch"
                Layout.fillWidth: true
                placeholderText: "Search"
                onTextEdited: page.search(text)
            }
            ListView {
                id: indexView
                objectName: "conversationIndex"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                currentIndex: -1
                model: page.convModelIndex
                highlight: Rectangle {
                    color: "#3d007aff"
                }
                // Index mode's roles carry, by position: partner, time,
                // name, network and the newest text.
                delegate: ItemDelegate {
                    id: indexRow
                    width: indexView.width
                    height: 54
                    readonly property string partner: model.author
                    readonly property string partnerNetwork: model.message
                    onPressed: page.play()
                    onClicked: openTimer.restart()
                    Timer {
                        id: openTimer
                        interval: 50
                        onTriggered: page.openIndexRow(index)
                    }
                    contentItem: RowLayout {
                        Image {
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                            sourceSize.width: 64
                            sourceSize.height: 64
                            asynchronous: true
                            source: Dir.avatarSource(page.scope.contactModel.findAvatarLoc(model.author),
                                                     "qrc:/contacts_grey.svg")
                            onStatusChanged: if (status === Image.Error)
                                                 source = "qrc:/contacts_grey.svg"
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                text: Qt.formatDateTime(new Date(String(model.recipient)), "d MMM hh:mm")
                                font.pixelSize: 10
                            }
                            Label {
                                text: Rules.shown(model.author)
                                textFormat: Text.PlainText
                                font.bold: true
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                text: Rules.shown(model.status)
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }
        Rectangle {
            Layout.fillHeight: true
            width: 1
            color: "#9e9e9e"
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Label {
                objectName: "conversationTitle"
                Layout.fillWidth: true
                padding: 6
                font.bold: true
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: Rules.shown(Dir.conversationTitle(page.titleText, page.operatorName, page.network,
                                                        page.selcall_type))
            }
            ListView {
                id: messageView
                objectName: "messageList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                verticalLayoutDirection: ListView.BottomToTop
                spacing: 8
                model: page.convModel
                delegate: Column {
                    id: bubbleRow
                    objectName: "bubble"
                    readonly property bool mine: model.author === "Me"
                    readonly property string text: model.message
                    readonly property string statusWords: mine ? Dir.statusText(model.status) : ""
                    width: messageView.width
                    spacing: 2
                    Row {
                        spacing: 6
                        anchors.right: bubbleRow.mine ? parent.right : undefined
                        anchors.rightMargin: 6
                        x: 6
                        Image {
                            visible: !bubbleRow.mine
                            width: 28
                            height: 28
                            sourceSize.width: 56
                            sourceSize.height: 56
                            asynchronous: true
                            source: bubbleRow.mine ? "" : Dir.avatarSource(page.scope.contactModel.findAvatarLoc(
                                                                               model.author), "qrc:/contacts_grey.svg")
                            onStatusChanged: if (status === Image.Error)
                                                 source = "qrc:/contacts_grey.svg"
                        }
                        Rectangle {
                            width: Math.min(messageView.width * 0.7, bubbleText.implicitWidth + 24 + (
                                                bubbleRow.mine ? 22 : 0))
                            height: bubbleText.implicitHeight + 12
                            radius: 6
                            color: bubbleRow.mine ? "#007aff" : (page.root ? page.root.receivedBubbleColor
                                                                          : "#e0e0e0")
                            ReceivedText {
                                id: bubbleText
                                objectName: "bubbleText"
                                x: 12
                                y: 6
                                width: Math.min(implicitWidth, messageView.width * 0.7 - 24 - (
                                                    bubbleRow.mine ? 22 : 0))
                                received: model.message
                                color: bubbleRow.mine ? "white" : (page.root ? page.root.foregroundColor : "black")
                            }
                            Image {
                                objectName: "statusMark"
                                visible: bubbleRow.mine
                                anchors.right: parent.right
                                anchors.rightMargin: 4
                                anchors.verticalCenter: parent.verticalCenter
                                width: 16
                                height: 16
                                sourceSize.width: 32
                                sourceSize.height: 32
                                source: Dir.statusIcon(model.status)
                            }
                            MouseArea {
                                anchors.fill: parent
                                pressAndHoldInterval: 500
                                acceptedButtons: Qt.LeftButton
                                onPressAndHold: page.offerResend(model.author, model.message)
                                propagateComposedEvents: true
                                onClicked: mouse.accepted = false
                            }
                        }
                    }
                    Label {
                        objectName: "bubbleCaption"
                        anchors.right: bubbleRow.mine ? parent.right : undefined
                        anchors.rightMargin: 6
                        x: 40
                        font.pixelSize: 10
                        textFormat: Text.PlainText
                        text: Rules.shown(model.author) + "  " + Qt.formatDateTime(new Date(String(model.timestamp)),
                                                                                    "d MMM hh:mm") + (
                                  bubbleRow.statusWords !== "" ? "  " + bubbleRow.statusWords : "")
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 6
                ToolButton {
                    objectName: "linkOptionButton"
                    visible: page.root ? !page.root.isLinked && page.isAllCall : false
                    icon.source: page.linkOption ? "qrc:/link-on.svg" : "qrc:/link-off.svg"
                    ToolTip.text: page.linkOption ? "Will link after message sent" : "Will not link after message sent"
                    ToolTip.visible: hovered
                    onClicked: page.linkOption = !page.linkOption
                }
                TextField {
                    id: compose
                    objectName: "composeField"
                    Layout.fillWidth: true
                    placeholderText: page.placeholder
                    readOnly: page.root ? page.root.selectedCallAddress === ""
                                          || page.root.selectedCallAddress === "None" : true
                    maximumLength: Dir.composeRule(page.selcall_type).max
                    onTextEdited: {
                        var next = Dir.composeText(text, page.selcall_type)
                        if (next !== text) {
                            var at = Math.min(cursorPosition, next.length)
                            text = next
                            cursorPosition = at
                        }
                    }
                    onTextChanged: if (page.buttonText === "Send")
                                       page.buttonEnabled = text !== ""
                    Keys.onReturnPressed: if (page.buttonText === "Send" && page.buttonEnabled)
                                              page.send()
                    Keys.onEnterPressed: if (page.buttonText === "Send" && page.buttonEnabled)
                                             page.send()
                    Keys.onPressed: {
                        if ((event.modifiers & Qt.ControlModifier) && event.key === Qt.Key_K) {
                            convCliBox.open("")
                            event.accepted = true
                        } else if (!convCliBox.visible && (event.key === Qt.Key_Up || event.key === Qt.Key_Down)) {
                            var next = indexView.currentIndex + (event.key === Qt.Key_Up ? -1 : 1)
                            if (next >= 0 && next < indexView.count)
                                page.openIndexRow(next)
                            event.accepted = true
                        }
                    }
                }
                Button {
                    objectName: "sendButton"
                    text: page.buttonText
                    enabled: page.buttonEnabled
                    onClicked: page.sendOrAbort()
                }
            }
        }
    }

    Dialog {
        id: resendDialog
        objectName: "resendDialog"
        title: "Resend message?"
        modal: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(400, page.width - 40)
        standardButtons: Dialog.Ok | Dialog.Cancel
        property string author: ""
        property string text: ""
        ColumnLayout {
            width: resendDialog.availableWidth
            Label {
                text: Rules.shown(resendDialog.author)
                textFormat: Text.PlainText
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                text: resendDialog.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
        onAccepted: {
            page.play()
            compose.text = Dir.composeText(text, page.selcall_type)
            page.buttonEnabled = compose.text !== ""
        }
        onRejected: page.play()
    }

    // The window's own command box, asking whom to write to.
    Shell.CliBox {
        id: convCliBox
        objectName: "conversationCliBox"
        placeholderText: "Send message to?"
    }

    // The window's own channel drawers: they send and file the message,
    // and their cancel aborts it.
    ChannelSelectDrawer {
        id: autoDrawer
        objectName: "convCallSelectDrawer"
        root: page.root
        scope: page.scope
        isForMessage: true
        manselid: manualDrawer
        onMessageFiled: function (id) {
            page.sentMessageId = id
        }
        propagationViewer: height > 490 ? convPropagation : null
        cancel: function () {
            page.abort()
        }
    }
    Shell.PropagationViewer {
        id: convPropagation
        objectName: "convPropagationViewer"
        parent: autoDrawer.propagationArea
        anchors.fill: parent
    }
    ManualChannelSelectDrawer {
        id: manualDrawer
        objectName: "convManualSelectDrawer"
        root: page.root
        scope: page.scope
        isForMessage: true
        onMessageFiled: function (id) {
            page.sentMessageId = id
        }
        cancel: function () {
            page.abort()
        }
    }
}

// How the channel of a call or message is chosen: automatically, by
// polling, by hand, or not at all.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

SelectionDrawer {
    id: drawer
    objectName: "callSelectDrawer"
    property var manselid: null
    property bool isForMessage: false
    // Replaced by the conversation window with its own abort.
    property var cancel: function () {}
    // Shows the link-quality history of the station when there is room.
    property var propagationViewer: null
    // Where that viewer sits.
    property alias propagationArea: propagationArea

    readonly property bool aleFamily: root ? root.selectedCallType > 4 : false
    readonly property var buttons: [auto_button, poll_button, manual_button, cancel_button]

    Component.onCompleted: seedConfig("ChannelSelectDefault", 0)
    onOpened: {
        root.selectedCallLqaPoll = false
        seedConfig("ChannelSelectDefault", 0)
        var b = Number(readConfig("ChannelSelectDefault"))
        if (!(b >= 0 && b <= 3) || (b === 1 && !aleFamily))
            b = 0
        buttons[b].forceActiveFocus()
        console.log("channel drawer opened, focus on " + buttons[b].text)
        if (propagationViewer) {
            var card = stationCard()
            propagationViewer.init(card.name, card.avatar, root.selectedCallNetwork, root.selectedCallAddress)
        }
    }
    onClosed: if (propagationViewer)
                  propagationViewer.cleanup()

    function autoSelect() {
        writeConfig("ChannelSelectDefault", 0)
        root.selectedUseTrafficChannel = false
        root.selectedCallChannel = "AUTO"
        if (isForMessage)
            sendMessage(["AUTO"], root.selectedUseTrafficChannel, false, true)
        else
            openCallWindow("AUTO")
    }
    function pollForBest() {
        if (root.selectedCallType <= 5)
            return
        writeConfig("ChannelSelectDefault", 1)
        root.selectedUseTrafficChannel = false
        if (isForMessage) {
            bridge.send_ale_call(root.selectedCallAddress, root.selectedCallMessage, root.selectedCallNetwork,
                                 ["AUTO"], true, true, false, root.selectedUseTrafficChannel, true)
            messageSent()
        } else {
            root.selectedCallLqaPoll = true
            openCallWindow("AUTO")
        }
    }
    function manualSelect() {
        writeConfig("ChannelSelectDefault", 2)
        root.selectedUseTrafficChannel = false
        close()
        if (manselid)
            manselid.open()
    }
    function cancelSelect() {
        writeConfig("ChannelSelectDefault", 3)
        close()
        cancel()
    }

    component GridButton: Button {
        Layout.fillWidth: true
        Layout.preferredHeight: 60
        onPressed: drawer.play(":touch_tone_500hz.wav")
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
    }

    ColumnLayout {
        anchors.fill: parent
        Label {
            text: "Channel Selection"
            font.pixelSize: 20
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 50
        }
        Item {
            id: propagationArea
            objectName: "propagationArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: drawer.height > 490
        }
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            GridButton {
                id: auto_button
                objectName: "autoSelectBest"
                text: "Auto Select Best"
                highlighted: activeFocus
                KeyNavigation.right: poll_button
                KeyNavigation.down: manual_button
                onClicked: drawer.autoSelect()
            }
            GridButton {
                id: poll_button
                objectName: "pollForBest"
                text: "Poll For Best"
                visible: drawer.aleFamily
                highlighted: activeFocus
                KeyNavigation.left: auto_button
                KeyNavigation.down: cancel_button
                onClicked: drawer.pollForBest()
            }
            GridButton {
                id: manual_button
                objectName: "manualSelect"
                text: "Manual Select"
                highlighted: activeFocus
                KeyNavigation.right: cancel_button
                KeyNavigation.up: auto_button
                onClicked: drawer.manualSelect()
            }
            GridButton {
                id: cancel_button
                objectName: "cancelSelect"
                text: "Cancel"
                highlighted: activeFocus
                KeyNavigation.left: manual_button
                KeyNavigation.up: poll_button
                onClicked: drawer.cancelSelect()
            }
        }
    }
}

// The keypad: the operator types any address, picks the call type and
// starts a call or a message; the network drawer takes it from there.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "callrules.js" as Rules

Page {
    id: page
    objectName: "keyPadPage"
    property string pageName: "keyPadPage"

    property var root: null
    property var bridge: (typeof backend_stub !== "undefined") ? backend_stub : null
    // The main window, whose launcher view the Back button returns to.
    property var mainWindow: null
    // The drawer that continues a call or message.
    property var networkSelectDrawer: null

    property int selcall_type: 6
    property alias selcallAddrField: address_field
    readonly property bool selective: selcall_type < 5

    signal backRequested

    // The address field takes the keyboard whenever the page shows.
    onVisibleChanged: if (visible)
                          address_field.forceActiveFocus()

    function play(src) {
        Rules.play(root, bridge, src)
    }
    function operatorPressed(text) {
        if (text === "B") {
            play(":/touch_tone_500hz.wav")
            address_field.text = address_field.text.slice(0, -1)
        } else if (text === "*" || text === "#") {
            return
        } else {
            play(":/touch_tone_500hz.wav")
            address_field.text = Rules.keypadAppend(address_field.text, text, selcall_type)
        }
    }
    function startCall(forMessage) {
        root.selectedCallAddress = address_field.text
        root.selectedCallType = selcall_type
        if (!networkSelectDrawer)
            return
        if (forMessage)
            networkSelectDrawer.forMessageView = true
        networkSelectDrawer.open()
    }

    header: ToolBar {
        visible: page.root ? page.root.use_fullscreen === true : false
        ToolButton {
            text: "Back"
            onClicked: {
                var w = page.mainWindow
                if (w && w.selectLauncherView)
                    w.selectLauncherView()
                page.backRequested()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: address_field
                objectName: "selcallAddrField"
                Layout.fillWidth: true
                horizontalAlignment: TextInput.AlignHCenter
                font.pixelSize: 28
                placeholderText: page.selcall_type === 3 ? "----" : "------"
                maximumLength: Rules.keypadMaxLength(page.selcall_type)
                validator: RegularExpressionValidator {
                    regularExpression: page.selective ? /[0-9]*/ : /[0-9A-Za-z]*/
                }
                inputMethodHints: page.selective ? Qt.ImhDigitsOnly : Qt.ImhUppercaseOnly
                onTextChanged: {
                    var up = text.toUpperCase()
                    if (up !== text)
                        text = up
                }
            }
            Button {
                objectName: "backspaceButton"
                text: "\u232B"
                onClicked: page.operatorPressed("B")
            }
        }
        Label {
            objectName: "keypadStatus"
            Layout.alignment: Qt.AlignHCenter
            text: page.selective ? "Enter 4 or 6-digit SELCALL Number" : "Click above and enter address"
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 24
            Button {
                objectName: "keypadCallButton"
                text: "call"
                enabled: address_field.text !== "" && !(page.root && page.root.callActivity)
                palette.button: "#4CAF50"
                // Dark on the green in every theme (light text reads 2.3:1).
                palette.buttonText: "#202124"
                onClicked: page.startCall(false)
            }
            Button {
                objectName: "keypadMessageButton"
                text: "message"
                visible: page.selcall_type > 3
                enabled: address_field.text !== "" && !(page.root && page.root.callActivity)
                onClicked: page.startCall(true)
            }
        }
        GridLayout {
            objectName: "numberPad"
            Layout.alignment: Qt.AlignHCenter
            columns: 3
            Repeater {
                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"]
                delegate: Button {
                    objectName: "key_" + modelData
                    text: modelData
                    Layout.preferredWidth: 72
                    Layout.preferredHeight: 56
                    font.pixelSize: 22
                    onClicked: page.operatorPressed(modelData)
                }
            }
        }
        Item {
            Layout.fillHeight: true
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Label {
                text: "Call Type: "
            }
            ComboBox {
                id: type_box
                objectName: "callTypeBox"
                model: ["Codan", "Icom", "Vertex", "Open", "AQC", "ALE"]
                currentIndex: 5
                onActivated: {
                    page.selcall_type = index + 1
                    address_field.text = ""
                }
            }
        }
    }
}

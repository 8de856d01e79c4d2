// The error dialog of the channel, network, ALE-net and self-address
// pages: a title, an error icon and one line; accepting it plays the touch
// tone.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q

Q.Dialog {
    id: dlg
    property alias text: line.text
    property bool cancelButton: false
    anchors.centerIn: Q.Overlay.overlay
    modal: true
    width: 420
    standardButtons: cancelButton ? Q.Dialog.Ok | Q.Dialog.Cancel : Q.Dialog.Ok
    onAccepted: main.playTouchTone()

    function show(message) {
        line.text = message;
        open();
    }

    Row {
        spacing: 12
        Image {
            source: "qrc:/exclamation-triangle.svg"
            sourceSize.width: 32
            sourceSize.height: 32
        }
        Q.Label {
            id: line
            objectName: "errorText"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: 360
            font.family: b612_regular.name
        }
    }
}

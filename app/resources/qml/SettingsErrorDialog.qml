// The settings pages' refusal of a choice: "Settings Problem" with the
// reason beside an error icon and a single OK, modal over the window.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15

Q.Dialog {
    id: dialog
    property alias text: message.text
    title: "Settings Problem"
    modal: true
    standardButtons: Q.Dialog.Ok
    parent: Q.Overlay.overlay
    anchors.centerIn: parent
    RowLayout {
        spacing: 12
        Image {
            source: "qrc:/exclamation-triangle.svg"
            sourceSize.width: 32
            sourceSize.height: 32
        }
        Q.Label {
            id: message
            objectName: "settingsErrorText"
            textFormat: Text.PlainText
            font.family: b612_regular.name
        }
    }
}

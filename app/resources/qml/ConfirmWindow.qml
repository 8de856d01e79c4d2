// A small dialog window centred on the screen: a line of text, Ok and
// (unless switched off) Cancel. Escape and Ctrl+W count as Cancel.
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15 as Q

// An application window so that its controls take the theme's palette.
Q.ApplicationWindow {
    id: dlg
    property alias text: label.text
    property bool cancelButton: true
    signal accepted
    signal rejected

    width: 350
    height: 200
    visible: false
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    color: main.backgroundColor
    palette: main_window.palette
    x: (Screen.desktopAvailableWidth - width) / 2
    y: (Screen.desktopAvailableHeight - height) / 2

    function accept() {
        close();
        accepted();
    }
    function reject() {
        close();
        rejected();
    }

    Shortcut {
        sequences: ["Escape", "Ctrl+W"]
        onActivated: dlg.reject()
    }

    Q.Label {
        id: label
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: main.foregroundColor
        font.family: b612_regular.name
    }
    Row {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 8
        Q.Button {
            text: "Cancel"
            visible: dlg.cancelButton
            onClicked: dlg.reject()
        }
        Q.Button {
            objectName: "ok"
            text: "Ok"
            onClicked: dlg.accept()
        }
    }
}

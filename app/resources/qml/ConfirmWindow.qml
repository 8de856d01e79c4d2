// A small dialog window centred on the screen: a line of text, Ok and
// (unless switched off) Cancel. Escape and Ctrl+W count as Cancel.
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15

// An application window so that its controls take the theme's palette.
Q.ApplicationWindow {
    id: dlg
    property alias text: label.text
    property bool cancelButton: true
    signal accepted
    signal rejected

    width: 350
    height: Math.max(120, content.implicitHeight + 32)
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

    // The text centred above the buttons, the window as high as they need.
    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16
        Q.Label {
            id: label
            objectName: "confirmText"
            Layout.fillWidth: true
            Layout.fillHeight: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: main.foregroundColor
            font.family: b612_regular.name
        }
        Row {
            Layout.alignment: Qt.AlignRight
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
}

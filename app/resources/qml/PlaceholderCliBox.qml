// Stands in for the command box that is still to come: a text line over
// the window that closes on Escape.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q

Rectangle {
    id: box
    property alias placeholderText: field.placeholderText
    visible: false
    z: 10
    x: (main_window.width - width) / 2
    y: 40
    width: 400
    height: field.height + 16
    color: main.panelColor
    function open(command) {
        field.text = command ? command : "";
        visible = true;
        field.forceActiveFocus();
    }
    Q.TextField {
        id: field
        anchors.centerIn: parent
        width: parent.width - 16
        horizontalAlignment: TextInput.AlignHCenter
        Keys.onEscapePressed: box.visible = false
    }
}

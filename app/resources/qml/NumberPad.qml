// Twelve keypad buttons in three columns, each reporting its text to
// operatorPressed() of myparent.
import QtQuick 2.15

Grid {
    id: pad
    property var myparent: parent
    property real callButtonRotation: 0
    property bool isEnabled: true
    columns: 3
    columnSpacing: 32
    rowSpacing: 16

    Repeater {
        model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"]
        Button {
            text: modelData
            operatorParent: pad.myparent
            textcolor: pad.isEnabled ? main.foregroundColor : "#aaaaaa"
        }
    }
}

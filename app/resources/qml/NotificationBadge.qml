// A count on its parent's top right corner; invisible at "0".
import QtQuick 2.15

Rectangle {
    id: badge
    property alias text: label.text
    anchors.right: parent.right
    anchors.top: parent.top
    anchors.rightMargin: -2
    anchors.topMargin: -2
    height: 18
    width: label.text.length <= 2 ? 18 : label.implicitWidth + 10
    radius: 9
    color: "#F44336"
    opacity: label.text === "0" ? 0 : 1
    Behavior on opacity { NumberAnimation { duration: 200 } }
    Text {
        id: label
        anchors.centerIn: parent
        text: "0"
        color: "white"
        font.pixelSize: 11
        font.bold: true
    }
}

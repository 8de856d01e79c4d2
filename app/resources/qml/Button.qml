// A keypad button: 60 x 60 with rounded corners, a text or an image, that
// reports its text to operatorPressed() of its operator parent.
import QtQuick 2.15

Item {
    id: button
    property string text: ""
    property bool disabled: false
    property string img: ""
    property real rotate: 0
    property bool showtext: true
    property int imgsize: 30
    property int imgwidth: -1
    property color buttoncolor: main.panelColor
    property color textcolor: main.foregroundColor
    property color transcolor: "transparent"
    property var operatorParent: parent
    width: 60
    height: 60

    Rectangle {
        anchors.fill: parent
        radius: 10
        visible: !button.disabled
        color: area.pressed ? Qt.darker(button.buttoncolor, 1.3) : button.buttoncolor
    }
    Image {
        anchors.centerIn: parent
        visible: !button.disabled && button.img.length > 0
        source: button.img
        rotation: button.rotate
        width: button.imgwidth > 0 ? button.imgwidth : button.imgsize
        height: button.imgsize
        sourceSize.width: width
        sourceSize.height: height
        fillMode: Image.PreserveAspectFit
    }
    Text {
        anchors.centerIn: parent
        visible: button.showtext
        text: button.text
        color: button.textcolor
        font.pixelSize: 40
        font.family: b612_regular.name
    }
    MouseArea {
        id: area
        anchors.fill: parent
        anchors.margins: -5
        onClicked: if (button.operatorParent && button.operatorParent.operatorPressed)
                       button.operatorParent.operatorPressed(button.text)
    }
}

// Stands in for a view that is still to come: its name, centred.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q

Rectangle {
    property alias text: label.text
    color: main.backgroundColor
    Q.Label {
        id: label
        anchors.centerIn: parent
        color: main.foregroundColor
        font.family: b612_bold.name
        font.pixelSize: 20
    }
}

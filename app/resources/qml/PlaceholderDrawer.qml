// Stands in for a channel or network selection drawer that is still to
// come: opens from the right and closes again.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q

Q.Drawer {
    id: drawer
    property string name: ""
    edge: Qt.RightEdge
    interactive: false
    Q.Label {
        anchors.centerIn: parent
        text: drawer.name
        font.family: b612_regular.name
    }
}

// Stands in for a root page of the main window that is still to come. In
// full-screen mode it offers the way back to the launcher, as every root
// page does.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q

Q.Page {
    id: page
    property alias text: label.text
    background: Rectangle { color: main.backgroundColor }
    header: Q.ToolBar {
        visible: main.use_fullscreen
        Q.ToolButton {
            text: "Back"
            onClicked: main_window.selectLauncherView()
        }
    }
    Q.Label {
        id: label
        anchors.centerIn: parent
        color: main.foregroundColor
        font.family: b612_bold.name
        font.pixelSize: 20
    }
}

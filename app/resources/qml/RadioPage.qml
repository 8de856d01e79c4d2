// The radio stack's root page: the radio's front panel, centred, with a
// "Back" header to the launcher in full-screen mode.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q

Q.Page {
    id: page
    property alias controls: controls
    background: Rectangle { color: main.backgroundColor }
    header: Q.ToolBar {
        visible: main.use_fullscreen
        height: visible ? implicitHeight : 0
        Q.ToolButton {
            objectName: "radioBackButton"
            text: "Back"
            Q.ToolTip.visible: hovered
            Q.ToolTip.text: "Go back"
            onClicked: main_window.selectLauncherView()
        }
    }
    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: controls.implicitHeight + 20
        clip: true
        RadioControlsPhosphor {
            id: controls
            objectName: "radioControls"
            x: Math.max(0, (parent.width - width) / 2)
            y: 10
        }
    }
}

// The root of the front end until the station's pages arrive: a window with
// Quit in its menu and on Ctrl+Q (desktops without a system tray offer no
// other way out), and the engine link opened once the window stands.
import QtQuick 2.15
import QtQuick.Controls 2.15

ApplicationWindow {
    id: main
    objectName: "main"
    visible: true
    width: 480
    height: 320
    title: "TAVREL"

    menuBar: MenuBar {
        Menu {
            title: qsTr("&File")
            Action {
                text: qsTr("&Quit")
                shortcut: StandardKey.Quit
                onTriggered: Qt.quit()
            }
        }
    }

    Timer {
        interval: 10
        running: true
        onTriggered: backend_stub.openCtrlConnection()
    }

    Label {
        anchors.centerIn: parent
        text: "TAVREL " + backend_stub.getVersion()
    }
}

// Stands in for the full-screen launcher that is still to come: the five
// views by name.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q

Rectangle {
    color: main.backgroundColor
    Keys.onPressed: main_window.handleKeys(event)
    Grid {
        anchors.centerIn: parent
        columns: 3
        spacing: 12
        Q.Button { text: "RADIO"; onClicked: main_window.selectRadioPage() }
        Q.Button { text: "RECENTS"; onClicked: main_window.selectActivityPage() }
        Q.Button { text: "DIRECTORY"; onClicked: main_window.selectContactPage() }
        Q.Button { text: "KEYPAD"; onClicked: main_window.selectKeyPadPage() }
        Q.Button { text: "SETTINGS"; onClicked: main_window.selectSettingsPage() }
    }
}

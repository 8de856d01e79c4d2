// The home screen of full-screen mode: a tile for each main view and for
// the messages and waterfall windows.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q

Rectangle {
    id: launcher
    color: main.backgroundColor
    Keys.onPressed: main_window.handleKeys(event)

    component Tile: Q.AbstractButton {
        id: tile
        property string icon_source: ""
        property string tip: ""
        property alias badge: badgeItem
        width: 90
        height: 70 + 24
        hoverEnabled: true
        focusPolicy: Qt.NoFocus
        Q.ToolTip.visible: hovered
        Q.ToolTip.text: tip
        Q.ToolTip.delay: 1000
        Q.ToolTip.timeout: 5000
        contentItem: Item {
            Rectangle {
                id: frame
                anchors.horizontalCenter: parent.horizontalCenter
                width: 70
                height: 70
                radius: 8
                color: tile.pressed || tile.hovered ? main.highlightColor : main.panelColor
                border.color: main.accentColor
                Image {
                    anchors.centerIn: parent
                    width: 40
                    height: 40
                    sourceSize.width: 40
                    sourceSize.height: 40
                    source: tile.icon_source
                }
                NotificationBadge {
                    id: badgeItem
                    visible: false
                }
            }
            Q.Label {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: frame.bottom
                anchors.topMargin: 4
                visible: main.enableTabButtonText
                text: tile.text
                color: main.foregroundColor
                font.family: b612_bold.name
                font.pixelSize: 11
            }
        }
    }

    Grid {
        anchors.centerIn: parent
        columns: 4
        spacing: 24

        Tile {
            objectName: "launchRadio"
            text: "Radio"
            tip: "Radio controls"
            icon_source: "qrc:/icons/radio.svg"
            onClicked: main_window.selectRadioPage()
        }
        Tile {
            objectName: "launchRecents"
            text: "Recents"
            tip: "Recent calls and network activity"
            icon_source: "qrc:/icons/recents.svg"
            badge.visible: true
            badge.text: String(main.recentsBadgeCount)
            onClicked: main_window.selectActivityPage()
        }
        Tile {
            objectName: "launchDirectory"
            text: "Directory"
            tip: "Directory of contacts"
            icon_source: "qrc:/icons/directory.svg"
            onClicked: main_window.selectContactPage()
        }
        Tile {
            objectName: "launchKeypad"
            text: "Keypad"
            tip: "Keypad"
            icon_source: "qrc:/icons/keypad.svg"
            onClicked: main_window.selectKeyPadPage()
        }
        Tile {
            objectName: "launchSettings"
            text: "Settings"
            tip: "Settings"
            icon_source: "qrc:/icons/settings.svg"
            onClicked: main_window.selectSettingsPage()
        }
        Tile {
            objectName: "launchMessages"
            text: "Messages"
            tip: "Open messages window"
            icon_source: "qrc:/icons/messages.svg"
            onClicked: main_window.openNewConversation()
        }
        Tile {
            objectName: "launchWaterfall"
            text: "Waterfall"
            tip: "Open Waterfall window"
            icon_source: "qrc:/icons/waterfall.svg"
            onClicked: main_window.openSpectrumWindow()
        }
    }
}

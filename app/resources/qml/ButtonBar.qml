// The main window's eight view and window buttons, along the bottom or,
// with texts hidden, down the left side.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q

Rectangle {
    id: bar
    property bool vertical: false
    color: main.panelColor

    component TabButton: Q.AbstractButton {
        id: tb
        property int tabIndex: -1
        property string icon_source: ""
        property string tip: ""
        property alias badge: badgeItem
        width: bar.vertical ? bar.width : bar.width / 8
        height: bar.vertical ? 52 : bar.height
        hoverEnabled: true
        // The page stacks keep the keyboard focus.
        focusPolicy: Qt.NoFocus
        Q.ToolTip.visible: hovered
        Q.ToolTip.text: tip
        Q.ToolTip.delay: 1000
        Q.ToolTip.timeout: 5000
        background: Rectangle { color: tb.hovered || tb.pressed ? main.highlightColor : "transparent" }
        contentItem: Item {
            Rectangle {
                id: currentMark
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.topMargin: 4
                width: 40
                height: 2
                color: tb.tabIndex >= 0 && main.currentTabIndex === tb.tabIndex ? main.foregroundColor
                                                                                : "transparent"
            }
            Image {
                id: img
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: currentMark.bottom
                anchors.topMargin: 2
                width: 30
                height: 30
                sourceSize.width: 30
                sourceSize.height: 30
                source: tb.icon_source
                visible: main.enableTabButtonIcon
                NotificationBadge {
                    id: badgeItem
                    visible: false
                }
            }
            Q.Label {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: img.bottom
                visible: main.enableTabButtonText
                text: tb.text
                color: main.foregroundColor
                font.family: b612_bold.name
                font.pixelSize: 9
            }
        }
    }

    Grid {
        anchors.fill: parent
        columns: bar.vertical ? 1 : 8
        rowSpacing: bar.vertical ? 20 : 0

        TabButton {
            objectName: "radioButton"
            text: "RADIO"
            tip: "Radio controls"
            tabIndex: 0
            icon_source: "qrc:/icons/radio.svg"
            onClicked: main_window.selectRadioPage()
        }
        TabButton {
            objectName: "recentsButton"
            text: "RECENTS"
            tip: "Recent calls and network activity"
            tabIndex: 1
            icon_source: "qrc:/icons/recents.svg"
            badge.visible: true
            badge.text: String(main.recentsBadgeCount)
            onClicked: main_window.selectActivityPage()
        }
        TabButton {
            objectName: "directoryButton"
            text: "DIRECTORY"
            tip: "Directory of contacts"
            tabIndex: 2
            icon_source: "qrc:/icons/directory.svg"
            onClicked: main_window.selectContactPage()
        }
        TabButton {
            objectName: "keypadButton"
            text: "KEYPAD"
            tip: "Keypad direct calling"
            tabIndex: 3
            icon_source: "qrc:/icons/keypad.svg"
            onClicked: main_window.selectKeyPadPage()
        }
        TabButton {
            objectName: "settingsButton"
            text: "SETTINGS"
            tip: "Settings view"
            tabIndex: 4
            icon_source: "qrc:/icons/settings.svg"
            onClicked: main_window.selectSettingsPage()
        }
        TabButton {
            objectName: "messagesButton"
            text: "MESSAGES"
            tip: "Open messages window"
            icon_source: "qrc:/icons/messages.svg"
            onClicked: main_window.openNewConversation()
        }
        TabButton {
            objectName: "waterfallButton"
            text: "WATERFALL"
            tip: "Open Waterfall window"
            icon_source: "qrc:/icons/waterfall.svg"
            onClicked: main_window.openSpectrumWindow()
        }
        TabButton {
            objectName: "logEntriesButton"
            text: "LOG ENTRIES"
            tip: "Open Operator Log window"
            icon_source: "qrc:/icons/log.svg"
            onClicked: main_window.openLogComposer()
        }
    }
}

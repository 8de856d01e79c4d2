// "Recents": new stations, own calls and all activity in three tabs, with
// their search, opening, deleting and clearing, the log window and the
// activity-log export.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "directoryrules.js" as Dir
import "../calls/callrules.js" as Rules
import "../calls"

Page {
    id: page
    objectName: "activityPage"
    property string pageName: "activity"
    property var root: null
    property var scope: root
    property var bridge: (typeof backend_stub !== "undefined") ? backend_stub : null
    property var mainWindow: null
    property var logWindowItem: null
    property alias exportDialog: exportDialog
    property alias logSaver: logSaver
    property var networkAddressSelectDrawer: null
    property var callSelectDrawer: null
    property var manualSelectDrawer: null
    property bool deleteMode: false
    // This station's ALE self addresses: the root's list, which the load
    // at every connection fills from the engine's reply.
    readonly property var aleSelfAddrs: root ? root.aleSelfAddrs : []
    property alias clearDialog: clearDialog
    readonly property var lists: [newStations, myCalls, allActivity]
    readonly property var currentList: lists[tabBar.currentIndex]

    background: Rectangle {
        color: root ? root.backgroundColor : "white"
    }

    function play() {
        Rules.play(root, bridge, ":/touch_tone_500hz.wav")
    }
    function isGroup(address) {
        var a = String(address)
        return Dir.startsBroadcast(a) || Rules.indexOf(root.aleNetAddresses, a) >= 0
    }
    function context() {
        return {
            "myAddr": root.myAddr,
            "myAddrSelCal16": root.myAddrSelCal16,
            "myAddrSelCal32": root.myAddrSelCal32,
            "aleSelfAddrs": aleSelfAddrs,
            "aleNetAddresses": root.aleNetAddresses,
            "emergencyAddr": root.emergencyAddr,
            "iconPath": root.icon_theme_path
        }
    }
    function clearAll() {
        var i = tabBar.currentIndex
        if (i === 0) {
            scope.newStationsModel.clearAll()
            root.newStationsCount = 0
        } else if (i === 1) {
            scope.myCallsModel.clearAll()
            root.missedCallsCount = 0
        } else {
            scope.allActivityModel.clearAll()
        }
        deleteMode = false
    }

    // A station page for a row: the call page of a contact, else the
    // call-information page.
    function openStation(address, avatar, network, time, timestamp) {
        var c = scope.contactModel.findContact(address)
        if (c && c.length > 0) {
            StackView.view.push(callPageComponent, {
                                    "modelData": Dir.contactRow(c),
                                    "isContact": true
                                })
        } else {
            StackView.view.push(callInfoComponent, {
                                    "modelData": Dir.stationRow(address, avatar, network, time),
                                    "isContact": false,
                                    "timestamp": timestamp
                                })
        }
    }
    function openAll(row) {
        var address = Dir.entryAddress(row)
        var avatar = root.isGroupFun && root.isGroupFun(address) ? "qrc:/Net_Icon_Gray_1.svg" : "qrc:/contacts_grey.svg"
        openStation(address, avatar, row.network_name, root.formatTime(row.timestamp), 0)
        scope.allActivityModel.updateStatus(1, Number(row.timestamp))
        root.missedCallsCount = scope.myCallsModel.getMissedCount()
    }
    function openMyCall(row) {
        var avatar = isGroup(row.address) ? "qrc:/Net_Icon_Gray_1.svg" : "qrc:/contacts_grey.svg"
        StackView.view.push(callInfoComponent, {
                                "modelData": Dir.stationRow(row.address, avatar, row.network_name, Dir.none),
                                "isContact": false,
                                "timestamp": Number(row.timestamp)
                            })
    }
    function openNewStation(row) {
        var avatar = isGroup(row.address) ? root.icon_theme_path + "Net_Icon_Gray_1.svg" : "qrc:/contacts_grey.svg"
        StackView.view.push(callInfoComponent, {
                                "modelData": Dir.stationRow(row.address, avatar, row.network_name, Dir.none),
                                "isContact": false,
                                "timestamp": Number(row.timestamp)
                            })
    }

    Component {
        id: callPageComponent
        CallPage {
            root: page.root
            scope: page.scope
            networkAddressSelectDrawer: page.networkAddressSelectDrawer
            callSelectDrawer: page.callSelectDrawer
            manualSelectDrawer: page.manualSelectDrawer
            convNetworkAddressSelectDrawer: page.networkAddressSelectDrawer
            contactInfoPage: contactInfoComponent
        }
    }
    Component {
        id: callInfoComponent
        CallInfoPage {
            root: page.root
            scope: page.scope
            networkAddressSelectDrawer: page.networkAddressSelectDrawer
            callSelectDrawer: page.callSelectDrawer
            manualSelectDrawer: page.manualSelectDrawer
            contactInfoPage: contactInfoComponent
        }
    }
    Component {
        id: contactInfoComponent
        ContactInfoPage {
            root: page.root
            scope: page.scope
            callPage: callPageComponent
        }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                text: "Back"
                visible: page.root ? page.root.use_fullscreen : false
                onClicked: page.mainWindow.selectLauncherView()
            }
            Label {
                text: "Recents"
                font.bold: true
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
            }
            ToolButton {
                objectName: "exportActivityButton"
                text: "Export"
                visible: page.tabBar.currentIndex === 2 && !page.deleteMode
                ToolTip.text: "Export activity log to a file"
                ToolTip.visible: hovered
                onClicked: exportDialog.open()
            }
            ToolButton {
                objectName: "clearAllButton"
                text: "Clear All"
                visible: page.deleteMode
                ToolTip.text: "Clear all entries from list"
                ToolTip.visible: hovered
                onClicked: clearDialog.open()
            }
            ToolButton {
                objectName: "deleteActivityButton"
                text: page.deleteMode ? "Done" : "Delete"
                ToolTip.text: "Select and delete entries from list"
                ToolTip.visible: hovered
                onClicked: page.deleteMode = !page.deleteMode
            }
        }
    }
    property alias tabBar: tabBar
    footer: ToolBar {
        RowLayout {
            anchors.fill: parent
            TabBar {
                id: tabBar
                objectName: "activityTabs"
                Layout.fillWidth: true
                currentIndex: 2
                onCurrentIndexChanged: page.deleteMode = false
                TabButton {
                    text: page.root && page.root.newStationsCount > 0 ? "New Stations (" + page.root.newStationsCount
                                                                        + ")" : "New Stations"
                }
                TabButton {
                    text: page.root && page.root.missedCallsCount > 0 ? "My Calls (" + page.root.missedCallsCount + ")"
                                                                      : "My Calls"
                }
                TabButton {
                    text: "All Activity"
                }
            }
            ToolButton {
                objectName: "openLogButton"
                text: "Open Log"
                ToolTip.text: "Open text log window"
                ToolTip.visible: hovered
                onClicked: if (page.mainWindow && page.logWindowItem)
                               page.mainWindow.showAndRaise(page.logWindowItem, page.root.use_fullscreen)
            }
        }
    }

    StackLayout {
        anchors.fill: parent
        anchors.margins: 4
        currentIndex: tabBar.currentIndex
        ActivityList {
            id: newStations
            kind: "new"
            page: page
            model: page.scope ? page.scope.newStationsModel : null
            deleteMode: page.deleteMode && page.tabBar.currentIndex === 0
            onOpen: page.openNewStation(row)
        }
        ActivityList {
            id: myCalls
            kind: "mycalls"
            page: page
            model: page.scope ? page.scope.myCallsModel : null
            deleteMode: page.deleteMode && page.tabBar.currentIndex === 1
            onOpen: page.openMyCall(row)
        }
        ActivityList {
            id: allActivity
            kind: "all"
            page: page
            model: page.scope ? page.scope.allActivityModel : null
            deleteMode: page.deleteMode && page.tabBar.currentIndex === 2
            onOpen: page.openAll(row)
        }
    }

    Dialog {
        id: clearDialog
        objectName: "clearAllDialog"
        title: "Clear All?"
        modal: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 300
        standardButtons: Dialog.Ok | Dialog.Cancel
        Label {
            text: "Are you sure?"
        }
        onAccepted: page.clearAll()
    }

    // The activity-log export: the format, then the file.
    Dialog {
        id: exportDialog
        objectName: "exportActivityDialog"
        title: "Export Activity Log?"
        modal: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 300
        standardButtons: Dialog.Ok | Dialog.Cancel
        RadioButton {
            text: "UDXF Formatted"
            checked: true
        }
        onAccepted: {
            page.play()
            logSaver.format = "udxf"
            logSaver.open()
        }
        onRejected: page.play()
    }
    ActivityLogSaver {
        id: logSaver
        root: page.root
        model: page.scope ? page.scope.allActivityModel : null
    }
}

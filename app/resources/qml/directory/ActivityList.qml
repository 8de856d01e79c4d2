// One list of the recents page (all activity, own calls or new stations):
// the search, the rows with their icon, text, frequency, meter, time,
// network and message, opening a row, and deleting rows.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "directoryrules.js" as Dir
import "../calls/callrules.js" as Rules

Item {
    id: list
    // "all", "mycalls" or "new".
    property string kind: "all"
    property var page: null
    property var model: null
    property bool deleteMode: false
    property alias view: view
    // Emitted when a row is opened, with the row's roles.
    signal open(var row)

    function play() {
        page.play()
    }
    function search(text) {
        model.setFilterMatch(text)
    }
    function deleteRow(timestamp) {
        var last = view.count === 1
        model.deleteEvent(timestamp)
        if (last)
            page.deleteMode = false
    }
    function icon(row) {
        if (kind === "new")
            return page.root.icon_theme_path + "test-heard.svg"
        if (kind === "mycalls")
            return Dir.myCallsIcon(row, page.root.emergencyAddr, page.isGroup)
        return Dir.activityIcon(row, page.context())
    }
    function mainText(row) {
        return kind === "all" ? Dir.activityText(row) : String(row.address)
    }

    ColumnLayout {
        anchors.fill: parent
        TextField {
            objectName: "activitySearch_" + list.kind
            Layout.fillWidth: true
            placeholderText: "Search"
            onTextChanged: list.search(text)
        }
        ListView {
            id: view
            objectName: "activityList_" + list.kind
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: list.model
            delegate: ItemDelegate {
                id: rowItem
                width: view.width
                height: 52
                // The roles as one plain object for the rules.
                readonly property var row: ({
                                                "callsign": model.callsign,
                                                "selcall": model.selcall,
                                                "dest_callsign": model.dest_callsign,
                                                "dest_selcall": model.dest_selcall,
                                                "address": model.address,
                                                "selcall_type": model.selcall_type,
                                                "ber": model.ber,
                                                "sinad": model.sinad,
                                                "frequency": model.frequency,
                                                "network_name": model.network_name,
                                                "message_type": model.message_type,
                                                "status": model.status,
                                                "message": model.message,
                                                "timestamp": model.timestamp,
                                                "outbound": model.outbound,
                                                "inbound": model.inbound
                                            })
                highlighted: pressTimer.running
                onPressed: {
                    list.play()
                    pressTimer.restart()
                }
                onClicked: openTimer.restart()
                Timer {
                    id: pressTimer
                    interval: 1000
                }
                Timer {
                    id: openTimer
                    interval: 100
                    onTriggered: list.open(rowItem.row)
                }
                contentItem: RowLayout {
                    spacing: 6
                    Image {
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 28
                        sourceSize.width: 56
                        sourceSize.height: 56
                        source: list.icon(rowItem.row)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                objectName: "activityMainText"
                                text: Rules.shown(list.mainText(rowItem.row))
                                textFormat: Text.PlainText
                                font.bold: list.kind === "mycalls" && Dir.isMissed(rowItem.row)
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                text: (Number(rowItem.row.frequency) / 1000) + " kHz"
                            }
                            Image {
                                visible: Dir.showsMeter(rowItem.row.selcall_type, list.kind === "new")
                                Layout.preferredWidth: 20
                                Layout.preferredHeight: 20
                                sourceSize.width: 40
                                sourceSize.height: 40
                                source: visible ? (page.root.app_dark_mode ? page.root.select_meter_dark(
                                                                                 30 - rowItem.row.ber, rowItem.row.sinad)
                                                                           : page.root.select_meter_light(
                                                                                 30 - rowItem.row.ber, rowItem.row.sinad))
                                                : ""
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            text: page.root.formatTime(rowItem.row.timestamp) + "  " + Rules.shown(
                                      Dir.present(rowItem.row.network_name) ? rowItem.row.network_name : "") + "  "
                                  + Rules.shown(Dir.messageTail(rowItem.row.message))
                        }
                    }
                    Button {
                        objectName: "deleteActivity"
                        text: "Delete"
                        visible: list.deleteMode
                        onClicked: list.deleteRow(rowItem.row.timestamp)
                    }
                }
            }
        }
    }
}

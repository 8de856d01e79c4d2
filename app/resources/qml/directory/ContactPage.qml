// The station directory: the contacts with a search, adding and deleting
// them, and a contact's call page on a click.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "directoryrules.js" as Dir
import "../calls/callrules.js" as Rules
import "../calls"

Page {
    id: page
    objectName: "contactPage"
    property string pageName: "contacts"
    property var root: null
    property var scope: root
    property var bridge: (typeof backend_stub !== "undefined") ? backend_stub : null
    property var mainWindow: null
    property var networkAddressSelectDrawer: null
    property var callSelectDrawer: null
    property var manualSelectDrawer: null
    property bool deleteMode: false
    readonly property var model: scope ? scope.contactModel : null

    background: Rectangle {
        color: root ? root.backgroundColor : "white"
    }

    function play() {
        Rules.play(root, bridge, ":/touch_tone_500hz.wav")
    }
    function search(text) {
        model.setFilterMatch(text)
    }
    function addContact() {
        StackView.view.push(addContactComponent, {
                                "parentName": "Contacts"
                            })
    }
    // Contacts are deleted by name; deleting the last one ends delete mode.
    function deleteContact(name) {
        var last = model.getCount() === 1
        model.deleteContact(name)
        if (last)
            deleteMode = false
    }
    function openContact(row) {
        StackView.view.push(callPageComponent, {
                                "modelData": row,
                                "isContact": true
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
        id: addContactComponent
        AddContactPage {
            root: page.root
            scope: page.scope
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
                text: "Directory"
                font.bold: true
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
            }
            ToolButton {
                objectName: "addContactButton"
                text: "Add"
                ToolTip.text: "Add new contact to directory"
                ToolTip.visible: hovered
                onClicked: page.addContact()
            }
            ToolButton {
                objectName: "deleteContactsButton"
                text: page.deleteMode ? "Done" : "Delete"
                ToolTip.text: "Select and delete contacts"
                ToolTip.visible: hovered
                onClicked: page.deleteMode = !page.deleteMode
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 6
        TextField {
            id: searchField
            objectName: "contactSearch"
            Layout.fillWidth: true
            placeholderText: "Search"
            onTextChanged: page.search(text)
            Keys.onPressed: {
                if ((event.modifiers & Qt.ControlModifier) && event.key === Qt.Key_K && page.mainWindow) {
                    page.mainWindow.cliBoxMain.open("")
                    event.accepted = true
                }
            }
        }
        ListView {
            id: list
            objectName: "contactList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: page.model
            delegate: ItemDelegate {
                id: row
                width: list.width
                height: 56
                highlighted: pressTimer.running
                onPressed: {
                    page.play()
                    pressTimer.restart()
                }
                onClicked: openTimer.restart()
                readonly property var contactRow: [model.addresses, model.name, model.title, model.state,
                    model.country, model.grid, model.rig, model.power, model.antenna, model.notes,
                    model.avatar, model.networks]
                Timer {
                    id: pressTimer
                    interval: 1000
                }
                Timer {
                    id: openTimer
                    interval: 200
                    onTriggered: page.openContact(row.contactRow)
                }
                contentItem: RowLayout {
                    spacing: 8
                    Image {
                        Layout.preferredWidth: 40
                        Layout.preferredHeight: 40
                        sourceSize.width: 80
                        sourceSize.height: 80
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                        source: Dir.avatarSource(model.avatar, "qrc:/contacts_grey.svg")
                        onStatusChanged: if (status === Image.Error)
                                             source = "qrc:/contacts_grey.svg"
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            text: Rules.shown(model.name)
                            textFormat: Text.PlainText
                            font.bold: true
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            text: Rules.shown(model.title)
                            textFormat: Text.PlainText
                            visible: model.title !== Dir.none
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                        Label {
                            text: (model.grid !== Dir.none ? Rules.shown(model.grid) + "  " : "") + Rules.shown(
                                      model.networks)
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                        }
                    }
                    Button {
                        objectName: "deleteContact"
                        text: "Delete"
                        visible: page.deleteMode
                        onClicked: page.deleteContact(model.name)
                    }
                }
            }
        }
    }

    Component.onCompleted: if (model)
                               model.setFilterMatch("")
}

// The page of one station (a contact page row): its picture and name, a
// call or message on each network on which it can be reached. CallPage and
// CallInfoPage differ in which networks they offer and where an address
// leads.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "callrules.js" as Rules

Page {
    id: page
    property var root: null
    // Timers, models, windows and dialogs of the root (names resolved by
    // CallScope in the program); the root itself where it holds them.
    property var scope: root
    property var bridge: (typeof backend_stub !== "undefined") ? backend_stub : null
    // The drawers and the contact-information page the buttons open.
    property var networkAddressSelectDrawer: null
    property var callSelectDrawer: null
    property var manualSelectDrawer: null
    property Component contactInfoPage: null

    property var modelData: ["--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--", "--"]
    property bool isContact: false
    readonly property var networkList: String(modelData[11]).split(",")
    readonly property string operatorName: String(modelData[1])
    property ListModel contactMethodsList: ListModel {}
    // Text in place of the network lines when there are none.
    property string noMethodsText: ""
    property bool buttonsNeedMethods: false

    function play(src) {
        Rules.play(root, bridge, src)
    }
    function element(i) {
        return modelData && modelData.length > i ? String(modelData[i]) : "--"
    }
    function fillMethods(allNeedSelf) {
        contactMethodsList.clear()
        var m = Rules.contactMethods(element(0), element(11), root.networkNames, root.networkTypes, function (n) {
            return root.canCallOnThisNetwork ? root.canCallOnThisNetwork(n) : false
        }, !allNeedSelf, allNeedSelf)
        for (var i = 0; i < m.length; ++i)
            contactMethodsList.append(m[i])
    }
    function canMessage() {
        for (var i = 0; i < networkList.length; ++i) {
            var at = Rules.indexOf(root.networkNames, networkList[i])
            if (at >= 0 && Number(root.networkTypes[at]) > 3)
                return true
        }
        return false
    }
    function backText() {
        var view = StackView.view
        if (!view)
            return ""
        var below = view.get(StackView.index - 1)
        var name = below ? below.pageName : ""
        if (name === "callInfoPage")
            return "Call Info"
        if (name === "contacts")
            return "Contacts"
        return "Back"
    }
    function setLists() {
        root.selectedCallAddressList = element(0).split(",")
        root.selectedCallNetworkList = element(11).split(",")
    }
    function callOn(network, address, type) {
        root.selectedCallAddress = address
        root.selectedCallNetwork = network
        root.selectedCallName = element(1)
        root.selectedCallType = type
        addressChosen(network, address, type)
    }
    // Where the chosen address leads; CallPage and CallInfoPage differ.
    function addressChosen(network, address, type) {}
    function messageOn(network, address, type) {
        root.selectedCallAddress = address
        root.selectedCallNetwork = network
        root.selectedCallType = type
        var c = scope.contactModel.findContact(address)
        var name = "--", title = "--", avatar
        if (c && c.length > 0) {
            name = String(c[1])
            title = String(c[2])
            avatar = c[11] === undefined || String(c[11]) === "" ? "--" : String(c[11])
        } else {
            avatar = (root.isGroupFun ? root.isGroupFun(address) : Rules.addressKind(address).group)
                    ? "qrc:/Net_Icon_Gray_1.svg" : "qrc:/contacts_grey.svg"
        }
        root.selectedCallName = name
        messageChannel()
        var conv = scope.conversationPageDrawer
        if (!conv)
            return
        conv.selcall_type = type
        conv.operatorAvatar = avatar
        conv.operatorName = name
        conv.operatorTitle = title
        conv.network = network
        conv.address = address
        conv.init()
        if (root.use_fullscreen)
            scope.conversationDrawer.showFullScreen()
        else
            scope.conversationDrawer.show()
        scope.conversationDrawer.raise()
    }
    function messageChannel() {}
    function messagePressed() {}

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                text: page.backText()
                visible: text !== ""
                onClicked: page.StackView.view.pop()
            }
            Item {
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "editContact"
                text: page.isContact ? "Edit" : "Create Contact"
                ToolTip.text: "Create or edit contact"
                ToolTip.visible: hovered
                onClicked: if (page.contactInfoPage && page.StackView.view)
                               page.StackView.view.push(page.contactInfoPage, {
                                                            "model": page.scope.contactModel,
                                                            "modelData": page.modelData,
                                                            "contactMethodsList": page.contactMethodsList
                                                        })
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 20
        clip: true
        ColumnLayout {
            id: column
            width: parent.width
            spacing: 8
            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 96
                Layout.preferredHeight: 96
                fillMode: Image.PreserveAspectFit
                source: page.element(10) !== "--" ? page.element(10) : "qrc:/contacts_grey.svg"
            }
            // A long name is elided: measured by its text it would widen
            // the column and push the avatar and the buttons off the page.
            Label {
                objectName: "stationName"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: column.width - 24
                elide: Text.ElideRight
                font.pixelSize: 22
                textFormat: Text.PlainText
                text: page.element(1) === "--" || page.element(1) === "" ? page.element(0) : page.element(1)
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: column.width - 24
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: page.element(2) === "--" ? "" : page.element(2)
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 20
                Button {
                    objectName: "callButton"
                    text: "CALL"
                    ToolTip.text: "Place a call"
                    ToolTip.visible: hovered
                    enabled: !(page.root && page.root.callActivity)
                             && !(page.buttonsNeedMethods && page.contactMethodsList.count === 0)
                    onClicked: {
                        page.setLists()
                        page.networkAddressSelectDrawer.open()
                    }
                }
                Button {
                    objectName: "messageButton"
                    text: "MESSAGE"
                    ToolTip.text: "Send a message"
                    ToolTip.visible: hovered
                    visible: page.root ? page.canMessage() : false
                    enabled: !(page.root && page.root.callActivity)
                             && !(page.buttonsNeedMethods && page.contactMethodsList.count === 0)
                    onClicked: page.messagePressed()
                }
            }
            Label {
                objectName: "noMethods"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                visible: page.noMethodsText !== "" && page.contactMethodsList.count === 0
                text: page.noMethodsText
            }
            Repeater {
                model: page.contactMethodsList
                delegate: ColumnLayout {
                    Layout.fillWidth: true
                    property var entry: model
                    Label {
                        text: "Call on " + model.name
                        textFormat: Text.PlainText
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 6
                        Repeater {
                            model: String(entry.address).split(";")
                            delegate: Button {
                                objectName: "callOn_" + entry.name + "_" + modelData
                                text: modelData
                                enabled: !(page.root && page.root.callActivity)
                                onPressed: page.play(":/touch_tone_500hz.wav")
                                onClicked: page.callOn(entry.name, modelData, entry.type)
                            }
                        }
                    }
                    Label {
                        text: "Send Message on " + model.name
                        textFormat: Text.PlainText
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 6
                        Repeater {
                            model: String(entry.address).split(";")
                            delegate: Button {
                                objectName: "messageOn_" + entry.name + "_" + modelData
                                text: modelData
                                enabled: !(page.root && page.root.callActivity)
                                onPressed: page.play(":/touch_tone_500hz.wav")
                                onClicked: page.messageOn(entry.name, modelData, entry.type)
                            }
                        }
                    }
                }
            }
        }
    }
}

// The network and address pairs of a directory station.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "callrules.js" as Rules

SelectionDrawer {
    id: drawer
    objectName: "networkAddressSelectDrawer"
    property bool forMessageView: false
    property var callSelectDrawer: null
    property var manualSelectDrawer: null
    readonly property var listModel: root ? scope.networkAddressModel : null

    onOpened: fill()
    onClosed: forMessageView = false

    function fill() {
        var m = scope.networkAddressModel
        m.clear()
        var nets = root.selectedCallNetworkList
        for (var i = 0; i < nets.length; ++i) {
            var at = Rules.indexOf(root.networkNames, nets[i])
            if (at < 0)
                continue
            var type = Number(root.networkTypes[at])
            var addrs = String(root.selectedCallAddressList[i]).split(";")
            for (var a = 0; a < addrs.length; ++a)
                m.append({
                             "name": nets[i],
                             "address": addrs[a],
                             "type": type,
                             "callable": !(type > 4 && !canCall(nets[i]))
                         })
        }
    }

    function choose(name, address, type, callable) {
        if (!callable)
            return
        root.selectedCallNetwork = name
        root.selectedCallAddress = address
        root.selectedCallType = type
        if (forMessageView) {
            forMessageView = false
            root.selectedCallChannel = "None"
            openConversationWindow()
            return
        }
        close()
        if (Rules.nextCallDrawer(address, type, root.aleNetAddresses) === "auto")
            callSelectDrawer.open()
        else
            manualSelectDrawer.open()
    }

    ColumnLayout {
        anchors.fill: parent
        Label {
            text: "Network Selection"
            font.pixelSize: 20
            Layout.alignment: Qt.AlignHCenter
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: drawer.listModel
            delegate: DrawerRow {
                owner: drawer
                text: model.name + "  " + model.address + (model.callable ? "" : "   No self-address!")
                onChosen: drawer.choose(model.name, model.address, model.type, model.callable)
            }
        }
        Button {
            text: "Cancel"
            Layout.fillWidth: true
            onPressed: drawer.play(":/touch_tone_500hz.wav")
            onClicked: {
                drawer.scope.networkAddressModel.clear()
                drawer.forMessageView = false
                drawer.close()
            }
        }
    }
}

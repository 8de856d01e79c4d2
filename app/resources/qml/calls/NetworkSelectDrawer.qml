// The networks on which a keypad address can be called or messaged.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "callrules.js" as Rules

SelectionDrawer {
    id: drawer
    objectName: "networkSelectDrawer"
    property bool forMessageView: false
    property bool isAleNetCall: false
    property var callSelectDrawer: null
    property var manualSelectDrawer: null
    // Root's shared models.
    readonly property var listModel: root ? scope.networkListModel : null

    onOpened: fill()
    onClosed: forMessageView = false

    function fill() {
        var m = scope.networkListModel
        m.clear()
        var r = Rules.networkRows(root.selectedCallAddress, root.selectedCallType, root.networkNames,
                                  root.networkTypes, root.aleNetAddresses, root.aleNetNetworks, canCall)
        isAleNetCall = r.isAleNetCall
        var names = []
        for (var i = 0; i < r.rows.length; ++i) {
            m.append(r.rows[i])
            names.push(r.rows[i].name)
        }
        console.log("network drawer: " + Rules.loggable(names.join(", ")))
    }

    function choose(name, type, callable) {
        if (!callable)
            return
        root.selectedCallNetwork = name
        if (forMessageView) {
            forMessageView = false
            openConversationWindow()
            return
        }
        close()
        var a = root.selectedCallAddress
        if (root.selectedCallType > 4 && !(a === "ALLCALL" || a === "ANYCALL" || isAleNetCall))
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
            objectName: "networkList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: drawer.listModel
            delegate: DrawerRow {
                objectName: "network_" + model.name
                owner: drawer
                text: model.name + (model.callable ? "" : "   No self-address!")
                onChosen: drawer.choose(model.name, model.type, model.callable)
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

// The engine's networks as a list; its header button opens the new-network
// page, a row the edit page. Leaving the list reloads the networks and has
// the main window check them for a channel frequency that two networks of
// one protocol share.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "stationlists.js" as Lists

SettingsFrame {
    id: networkSettingsPage
    objectName: "networkSettingsPage"
    title: "Networks"
    handlesKeys: false
    stopsAlerts: false
    stopsScan: true

    property alias netModel: netModel

    ListModel { id: netModel }

    Q.ToolButton {
        objectName: "addNetworkButton"
        parent: networkSettingsPage.header
        anchors.right: parent ? parent.right : undefined
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        text: "+"
        hoverEnabled: true
        Q.ToolTip.text: "Add new channel"
        Q.ToolTip.visible: hovered
        onClicked: networkSettingsPage.openNew()
    }

    function openNew() {
        return stackView().push("qrc:/qml/NewNetworkPage.qml", { "listModel": netModel });
    }
    function openEdit(index) {
        return stackView().push("qrc:/qml/EditNetworkPage.qml",
                                { "listModel": netModel, "row": index });
    }

    // Ten values per network, as the engine lists them.
    function fill(networks) {
        netModel.clear();
        for (var i = 0; i + 9 < networks.length; i += 10) {
            netModel.append({
                "name": String(networks[i]), "scan": Number(networks[i + 1]),
                "type": Number(networks[i + 2]), "sound": Number(networks[i + 3]),
                "preamble": Number(networks[i + 4]), "report_sys": String(networks[i + 5]),
                "voice": !!networks[i + 6], "transmit": !!networks[i + 7],
                "filter_short_addrs": !!networks[i + 8], "channels": String(networks[i + 9])
            });
        }
    }

    Connections {
        target: backend_stub
        function onNetworkDbGetNetworks(networks) {
            networkSettingsPage.fill(networks);
        }
    }

    Component.onCompleted: {
        var flat = [];
        for (var i = 0; i < main.networkNames.length; ++i) {
            flat.push(main.networkNames[i], main.networkDwells[i], main.networkTypes[i],
                      main.networkSounds[i], main.networkPreambles[i], main.networkReports[i],
                      main.networkVoices[i], main.networkTxs[i], main.networkFilterShortAddrs[i],
                      main.networkChannels[i]);
        }
        fill(flat);
        main.enableNetworkConflictChecking = true;
    }
    Component.onDestruction: backend_stub.getNetworks()

    RowLayout {
        objectName: "listHeader"
        Layout.fillWidth: true
        Repeater {
            model: ["Name", "Scan/Dwell", "Type", "Sound Interval", "Preamble"]
            Q.Label {
                text: modelData
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.preferredWidth: index === 0 ? 3 : 2
                font.family: b612_bold.name
            }
        }
    }
    ListView {
        id: list
        objectName: "networkList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(200, networkSettingsPage.flickable.height - 50)
        clip: true
        model: netModel
        Q.ScrollBar.vertical: Q.ScrollBar {}
        delegate: Rectangle {
            width: list.width
            height: 32
            color: pressedTimer.running ? "grey" : "transparent"
            Timer { id: pressedTimer; interval: 1000 }
            Timer { id: openTimer; interval: 200; onTriggered: networkSettingsPage.openEdit(index) }
            RowLayout {
                objectName: "listRow"
                anchors.fill: parent
                Repeater {
                    model: [name, Lists.dwellText(scan), Lists.typeName(type), Lists.soundText(sound),
                            String(preamble)]
                    Q.Label {
                        text: modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        Layout.preferredWidth: index === 0 ? 3 : 2
                    }
                }
            }
            MouseArea {
                anchors.fill: parent
                onPressed: {
                    pressedTimer.restart();
                    main.playTouchTone();
                }
                onClicked: openTimer.start()
            }
        }
    }
}

// Tuning the radio to a channel: first its network.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

SelectionDrawer {
    id: drawer
    objectName: "quickNetworkSelectDrawer"
    property var quickChannelSelectDrawer: null

    onOpened: {
        quick_model.clear()
        for (var i = 0; i < root.networkNames.length; ++i)
            quick_model.append({
                                   "name": root.networkNames[i],
                                   "type": Number(root.networkTypes[i])
                               })
    }

    ListModel {
        id: quick_model
    }
    ColumnLayout {
        anchors.fill: parent
        Label {
            text: "Channels: Select Network"
            font.pixelSize: 18
            Layout.alignment: Qt.AlignHCenter
        }
        ListView {
            objectName: "quickNetworkList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: quick_model
            delegate: DrawerRow {
                owner: drawer
                text: model.name
                onChosen: {
                    drawer.root.selectedCallNetwork = model.name
                    drawer.close()
                    drawer.quickChannelSelectDrawer.open()
                }
            }
        }
        Button {
            text: "Cancel"
            Layout.fillWidth: true
            onPressed: drawer.play(":/touch_tone_500hz.wav")
            onClicked: {
                drawer.scope.networkAddressModel.clear()
                drawer.close()
            }
        }
    }
}

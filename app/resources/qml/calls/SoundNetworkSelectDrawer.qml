// The ALE and AQC networks on which this station can sound.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

SelectionDrawer {
    id: drawer
    objectName: "soundNetworkSelectDrawer"
    property var soundChannelSelectDrawer: null
    readonly property var listModel: root ? scope.networkListModel : null

    onOpened: {
        var m = scope.networkListModel
        m.clear()
        for (var i = 0; i < root.networkNames.length; ++i)
            if (Number(root.networkTypes[i]) > 4 && canCall(root.networkNames[i]))
                m.append({
                             "name": root.networkNames[i],
                             "type": Number(root.networkTypes[i])
                         })
    }

    ColumnLayout {
        anchors.fill: parent
        Label {
            objectName: "soundNetworkHeader"
            text: drawer.listModel && drawer.listModel.count > 0 ? "Select Sounding Network" : "No primary self addresses are configured!"
            font.pixelSize: 18
            // Wrapped within the drawer: at its own width the long notice
            // widened the column and pushed Cancel out of the drawer.
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: drawer.listModel
            delegate: DrawerRow {
                owner: drawer
                text: model.name
                onChosen: {
                    drawer.root.selectedCallNetwork = model.name
                    drawer.close()
                    drawer.soundChannelSelectDrawer.open()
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

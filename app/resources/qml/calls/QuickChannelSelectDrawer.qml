// Tuning the radio to a channel of the chosen network.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "callrules.js" as Rules

SelectionDrawer {
    id: drawer
    objectName: "quickChannelSelectDrawer"

    onOpened: {
        quick_model.clear()
        var at = Rules.indexOf(root.networkNames, root.selectedCallNetwork)
        if (at < 0)
            return
        var names = String(root.networkChannels[at]).split(",")
        for (var i = 0; i < names.length; ++i) {
            var c = Rules.indexOf(root.channelNames, names[i])
            var t = c >= 0 ? root.channelTraffics[c] : true
            if (c < 0 || t === true || t === 1 || t === "1")
                continue
            quick_model.append({
                                   "name": names[i],
                                   "frequency": Number(root.channelFrequencies[c])
                               })
        }
    }

    ListModel {
        id: quick_model
    }
    ColumnLayout {
        anchors.fill: parent
        Label {
            text: "Channels: Select channel"
            font.pixelSize: 18
            Layout.alignment: Qt.AlignHCenter
        }
        ListView {
            objectName: "quickChannelList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: quick_model
            delegate: DrawerRow {
                owner: drawer
                enabled: !drawer.root.testInProgress
                text: model.name + "   " + (model.frequency / 1000) + " kHz"
                // By its name: another channel may share its frequency in
                // another mode.
                onChosen: {
                    drawer.bridge.tuneChannel(model.name, model.frequency)
                    drawer.close()
                }
            }
        }
        Button {
            text: "Cancel"
            Layout.fillWidth: true
            onPressed: drawer.play(":/touch_tone_500hz.wav")
            onClicked: {
                quick_model.clear()
                drawer.close()
            }
        }
    }
}

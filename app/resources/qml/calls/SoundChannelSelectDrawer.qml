// The channels of the sounding network: sound on one, on each in turn, or
// on all.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "callrules.js" as Rules

SelectionDrawer {
    id: drawer
    objectName: "soundChannelSelectDrawer"
    property bool soundEntries: false
    property int spinnerFrame: 9
    // The main window's sounding_start().
    property var mainEvents: null
    readonly property var model: root ? scope.channelSelectModel : null

    onOpened: {
        model.clear()
        var at = Rules.indexOf(root.networkNames, root.selectedCallNetwork)
        if (at < 0)
            return
        var names = String(root.networkChannels[at]).split(",")
        for (var i = 0; i < names.length; ++i) {
            var c = Rules.indexOf(root.channelNames, names[i])
            if (c < 0 || isOn(root.channelTraffics[c]))
                continue
            model.append({
                             "name": names[i],
                             "frequency": Number(root.channelFrequencies[c]),
                             "ber": 31,
                             "sinad": 31,
                             "mode": String(root.channelModes[c]),
                             "state": "listen",
                             "type": "(h)"
                         })
        }
    }
    function isOn(v) {
        return v === true || v === 1 || v === "1" || v === "true"
    }
    function soundingStart() {
        if (mainEvents)
            mainEvents.sounding_start()
    }
    function resetChanSelectStates() {
        for (var i = 0; i < model.count; ++i)
            model.setProperty(i, "state", "listen")
        spinner.stop()
    }
    function abortSoundInProgress() {
        for (var i = 0; i < model.count; ++i) {
            if (model.get(i).state !== "abort")
                continue
            if (root.sounding)
                bridge.tx_abort()
            spinner.stop()
        }
    }
    function rowAction(i) {
        var row = model.get(i)
        if (row.state === "listen") {
            if (root.user_scan_mode && !root.sounding) {
                root.user_scan_mode = false
                bridge.setScan(false)
            }
            if (!root.sounding) {
                bridge.setFrequency(row.frequency)
                bridge.changeSql("O")
                for (var r = 0; r < model.count; ++r)
                    model.setProperty(r, "state", "listen")
            }
            model.setProperty(i, "state", "sound")
        } else if (row.state === "sound") {
            model.setProperty(i, "state", "abort")
            soundingStart()
            bridge.send_ale_sounding(root.selectedCallNetwork, [row.name])
            spinner.start()
        } else {
            abortSoundInProgress()
            model.setProperty(i, "state", "listen")
        }
    }
    function finish() {
        model.clear()
        soundEntries = false
        spinner.stop()
    }

    Timer {
        id: spinner
        interval: 100
        repeat: true
        onTriggered: drawer.spinnerFrame = drawer.spinnerFrame === 0 ? 9 : drawer.spinnerFrame - 1
    }

    ColumnLayout {
        anchors.fill: parent
        RowLayout {
            Layout.fillWidth: true
            Label {
                text: drawer.root ? drawer.root.signal_meter_text : ""
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                text: "Sounding Options"
                onClicked: drawer.soundEntries = !drawer.soundEntries
            }
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: drawer.model
            delegate: DrawerRow {
                owner: drawer
                enabled: !drawer.root.testInProgress
                contentItem: RowLayout {
                    Label {
                        text: model.name
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                    Label {
                        text: (model.frequency / 1000) + " kHz"
                    }
                    Button {
                        visible: drawer.soundEntries
                        text: model.state === "listen" ? "Listen" : (model.state === "sound" ? "Sound" : "Abort")
                        palette.button: model.state === "listen" ? "#34c759" : (model.state === "sound" ? "#ff9500" : "#ff3b30")
                        onClicked: drawer.rowAction(index)
                    }
                    Label {
                        visible: model.state === "abort"
                        text: "\u25CC" + drawer.spinnerFrame
                    }
                }
                onChosen: {
                    drawer.soundingStart()
                    drawer.bridge.send_ale_sounding(drawer.root.selectedCallNetwork, [model.name])
                    drawer.close()
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                text: "Sound All"
                Layout.fillWidth: true
                onPressed: drawer.play(":/touch_tone_500hz.wav")
                onClicked: {
                    drawer.abortSoundInProgress()
                    drawer.finish()
                    drawer.soundingStart()
                    drawer.bridge.send_ale_sounding(drawer.root.selectedCallNetwork, ["AUTO"])
                    drawer.close()
                }
            }
            Button {
                text: "Cancel"
                Layout.fillWidth: true
                onPressed: drawer.play(":/touch_tone_500hz.wav")
                onClicked: {
                    drawer.abortSoundInProgress()
                    drawer.finish()
                    drawer.close()
                }
            }
        }
    }
}

// The engine's channel table: list, search, add, edit and delete. Deleting
// a channel also takes it out of every network that names it.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "stationlists.js" as Lists

SettingsFrame {
    id: channelSettingsPage
    objectName: "channelSettingsPage"
    title: "Channels Setup"
    handlesKeys: false
    stopsAlerts: false
    stopsScan: true

    property alias chanModel: chanModel
    property alias searchText: search.text
    // Whether the list shows a search's result rather than every channel.
    property bool filtered: false

    ListModel { id: chanModel }

    Q.ToolButton {
        objectName: "addChannelButton"
        parent: channelSettingsPage.header
        anchors.right: parent ? parent.right : undefined
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        text: "+"
        hoverEnabled: true
        Q.ToolTip.text: "Add new channel"
        Q.ToolTip.visible: hovered
        onClicked: channelSettingsPage.openNewChannel()
    }

    function openNewChannel() {
        newName.text = "";
        newFrequency.text = "";
        newMode.currentIndex = 0;
        newTraffic.checked = false;
        newScan.checked = true;
        newTx.checked = true;
        newChannelDialog.open();
    }

    function acceptNewChannel() {
        var v = Lists.channelValues(newName.text, newFrequency.text, newMode.currentText,
                                    newScan.checked, newTx.checked, newTraffic.checked, true);
        if (v.error) {
            errorDialog.show(v.error);
            return;
        }
        if (main.channelNames.indexOf(v.name) >= 0) {
            errorDialog.show("Channel already exists!");
            return;
        }
        main.playTouchTone();
        backend_stub.newChannel(v.name, v.frequency, v.mode, v.scan, v.tx, true, true, v.traffic);
        reload();
    }

    function openEdit(index) {
        var row = chanModel.get(index);
        editName.text = row.name;
        editFrequency.text = Lists.hzToKhz(row.frequency);
        var m = ["USB", "LSB", "FM"].indexOf(String(row.mode));
        editMode.currentIndex = m >= 0 ? m : 3;
        editTraffic.checked = row.traffic;
        editScan.checked = row.scan && !row.traffic;
        editTx.checked = row.tx;
        editChannelDialog.open();
    }

    function acceptEdit() {
        var v = Lists.channelValues(editName.text, editFrequency.text, editMode.currentText,
                                    editScan.checked, editTx.checked, editTraffic.checked);
        if (v.error) {
            errorDialog.show(v.error);
            return;
        }
        main.playTouchTone();
        backend_stub.modChannel(v.name, v.frequency, v.mode, v.scan, v.tx, true, true, v.traffic);
        reload();
    }

    // The channel goes, and with it every mention in a network's list (by
    // exact name: deleting CH1 keeps CH10).
    function deleteEdited() {
        var name = editName.text;
        main.playTouchTone();
        backend_stub.deleteChannel(name);
        var losing = Lists.networksLosingChannel(main.networkChannels, name);
        for (var i = 0; i < losing.length; ++i) {
            var v = Lists.rootNetworkValues(main, losing[i].index, losing[i].channels);
            backend_stub.modNetwork(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
        }
        editChannelDialog.close();
        reload();
        backend_stub.getNetworks();
    }

    function reload() {
        if (search.text === "") {
            filtered = false;
            backend_stub.getChannels();
        } else {
            filtered = true;
            backend_stub.getChannelsFiltered(search.text);
        }
    }

    Connections {
        target: backend_stub
        function onChannelDbGetChannels(names, frequencies, modes, scans, txs, rxs, txes, traffics) {
            var rows = [];
            for (var i = 0; i < names.length; ++i) {
                rows.push({
                    "name": String(names[i]), "frequency": Number(frequencies[i]),
                    "mode": String(modes[i]), "scan": !!scans[i], "tx": !!txs[i],
                    "traffic": !!traffics[i]
                });
            }
            rows.sort(function (a, b) { return a.name.localeCompare(b.name); });
            chanModel.clear();
            for (var j = 0; j < rows.length; ++j)
                chanModel.append(rows[j]);
        }
        function onChannelDbNewChannelOk() {
            channelSettingsPage.reload();
        }
        function onChannelDbError(errorstr) {
            errorDialog.show(String(errorstr));
        }
    }

    Component.onCompleted: backend_stub.getChannels()
    // A search's reply also replaced the window's list of every channel:
    // the whole list comes back when the page goes.
    Component.onDestruction: {
        if (filtered)
            backend_stub.getChannels();
    }

    ColumnLayout {
        Layout.fillWidth: true
        Q.TextField {
            id: search
            objectName: "channelSearch"
            placeholderText: "Search"
            Layout.fillWidth: true
            onTextChanged: channelSettingsPage.reload()
        }
        RowLayout {
            objectName: "listHeader"
            Layout.fillWidth: true
            Repeater {
                id: headerTitles
                model: ["Name", "Frequency", "Mode", "Scan", "TX", "Traffic"]
                // A title is never broken or elided: its column (here and in
                // the rows) is at least as wide as it. The preferred widths
                // exceed the page's, so the columns share what is left over
                // their titles 3:2, the name's the widest.
                Q.Label {
                    text: modelData
                    Layout.minimumWidth: implicitWidth
                    Layout.fillWidth: true
                    Layout.preferredWidth: index === 0 ? 300 : 200
                    font.family: b612_bold.name
                }
            }
        }
        ListView {
            id: list
            objectName: "channelList"
            Layout.fillWidth: true
            // The page's height, not the list's: a long list scrolls in
            // itself and makes only the rows in view.
            Layout.preferredHeight: Math.max(200, channelSettingsPage.flickable.height - 90)
            clip: true
            model: chanModel
            Q.ScrollBar.vertical: Q.ScrollBar {}
            delegate: Rectangle {
                width: list.width
                height: 32
                color: pressedTimer.running ? "grey" : "transparent"
                Timer { id: pressedTimer; interval: 1000 }
                Timer { id: openTimer; interval: 200; onTriggered: channelSettingsPage.openEdit(index) }
                RowLayout {
                    objectName: "listRow"
                    anchors.fill: parent
                    Repeater {
                        model: [name, Lists.hzToKhz(frequency) + " kHz", mode, scan ? "yes" : "no",
                                tx ? "yes" : "no", traffic ? "yes" : "no"]
                        Q.Label {
                            text: modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                            Layout.minimumWidth: headerTitles.itemAt(index) ? headerTitles.itemAt(index).implicitWidth
                                                                            : 0
                            Layout.preferredWidth: index === 0 ? 300 : 200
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

    // The names' shared check (a name with a comma is refused on OK). The
    // frequency field keeps whatever is typed: a stray letter is refused on
    // OK rather than dropped from the number as it is typed.
    readonly property var nameValidator: NameValidator {}

    Q.Dialog {
        id: newChannelDialog
        objectName: "newChannelDialog"
        title: "New Channel"
        modal: true
        width: 380
        anchors.centerIn: Q.Overlay.overlay
        standardButtons: Q.Dialog.Ok | Q.Dialog.Cancel
        onAccepted: channelSettingsPage.acceptNewChannel()
        ColumnLayout {
            width: parent.width
            Q.TextField {
                id: newName
                objectName: "newChannelName"
                Layout.fillWidth: true
                placeholderText: "CHANNEL NAME"
                maximumLength: 30
                validator: channelSettingsPage.nameValidator
                rightPadding: nameLimit.width + 12
                // Typing stops at the limit: the field says so as it fills.
                Q.Label {
                    id: nameLimit
                    objectName: "newChannelNameLimit"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: newName.length + "/" + newName.maximumLength
                    font.pixelSize: 11
                }
            }
            Q.TextField {
                id: newFrequency
                objectName: "newChannelFrequency"
                Layout.fillWidth: true
                placeholderText: "FREQUENCY (KHZ)"
                maximumLength: 30
            }
            RowLayout {
                Q.Label { text: "Mode: " }
                Q.ComboBox { id: newMode; objectName: "newChannelMode"; model: ["USB", "LSB", "FM", "AM"] }
            }
            Q.CheckBox {
                id: newScan
                objectName: "newChannelScan"
                text: "Enable Scanning"
                checked: true
                enabled: !newTraffic.checked
            }
            Q.CheckBox { id: newTx; objectName: "newChannelTx"; text: "Enable Transmit"; checked: true }
            Q.CheckBox {
                id: newTraffic
                objectName: "newChannelTraffic"
                text: "Traffic Channel"
                onCheckedChanged: if (checked) newScan.checked = false
            }
        }
    }

    Q.Dialog {
        id: editChannelDialog
        objectName: "editChannelDialog"
        title: "Edit Channel"
        modal: true
        width: 380
        anchors.centerIn: Q.Overlay.overlay
        standardButtons: Q.Dialog.Ok | Q.Dialog.Cancel
        onAccepted: channelSettingsPage.acceptEdit()
        // The header keeps its button inside the dialog's edges.
        header: Item {
            implicitHeight: editHeader.implicitHeight + 12
            RowLayout {
                id: editHeader
                anchors.fill: parent
                anchors.margins: 6
                Q.Label {
                    text: "Edit Channel"
                    Layout.fillWidth: true
                    leftPadding: 6
                    font.family: b612_bold.name
                }
                Q.Button {
                    objectName: "deleteChannelButton"
                    text: "Delete"
                    onClicked: channelSettingsPage.deleteEdited()
                }
            }
        }
        ColumnLayout {
            width: parent.width
            Q.TextField {
                id: editName
                objectName: "editChannelName"
                Layout.fillWidth: true
                readOnly: true
            }
            Q.TextField {
                id: editFrequency
                objectName: "editChannelFrequency"
                Layout.fillWidth: true
                placeholderText: "FREQUENCY (KHZ)"
                maximumLength: 30
            }
            RowLayout {
                Q.Label { text: "Mode: " }
                Q.ComboBox { id: editMode; objectName: "editChannelMode"; model: ["USB", "LSB", "FM", "AM"] }
            }
            Q.CheckBox {
                id: editScan
                objectName: "editChannelScan"
                text: "Enable Scanning"
                enabled: !editTraffic.checked
            }
            Q.CheckBox { id: editTx; objectName: "editChannelTx"; text: "Enable Transmit" }
            Q.CheckBox {
                id: editTraffic
                objectName: "editChannelTraffic"
                text: "Traffic Channel"
                onCheckedChanged: if (checked) editScan.checked = false
            }
        }
    }

    ListErrorDialog {
        id: errorDialog
        objectName: "channelErrorDialog"
        title: "New Channel Error"
        cancelButton: true
    }
}

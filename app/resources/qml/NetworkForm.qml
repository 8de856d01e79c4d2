// The form of the new-network and edit-network pages. Saving sends the
// network and goes back to the list; leaving with unsaved changes asks
// first. Only the operator's own changes count as unsaved, not the values
// filled in when the page opens.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "stationlists.js" as Lists

SettingsFrame {
    id: form
    backText: "Networks"
    handlesKeys: false
    stopsAlerts: false
    backAction: leave

    property bool isNew: true
    // The list page's model, and the row being edited.
    property var listModel: null
    property int row: -1
    // The edited network's name as stored, its key: the name field may
    // show it cut to its limit.
    property string storedName: ""
    property bool unsavedChanges: false
    property bool deleting: false
    property alias chanModel: chanModel
    readonly property bool selcall: protocolBox.currentIndex === 3
    readonly property bool soundable: protocolBox.currentIndex <= 1

    function changed() {
        unsavedChanges = true;
    }

    ListModel { id: chanModel }

    // Appends a channel of the root state's list (by name) unless listed.
    function addChannel(name) {
        for (var i = 0; i < chanModel.count; ++i) {
            if (chanModel.get(i).name === name)
                return false;
        }
        var at = main.channelNames.indexOf(name);
        chanModel.append({
            "name": String(name), "frequency": at >= 0 ? Number(main.channelFrequencies[at]) : 0,
            "mode": at >= 0 ? String(main.channelModes[at]) : ""
        });
        main.listModelSort(chanModel, function (a, b) { return a.name.localeCompare(b.name); });
        return true;
    }
    function removeChannel(index) {
        chanModel.remove(index);
        changed();
        if (chanModel.count === 0)
            deleting = false;
    }

    function values() {
        var names = [];
        for (var i = 0; i < chanModel.count; ++i)
            names.push(chanModel.get(i).name);
        return Lists.networkValues({
            "name": isNew ? nameField.text : storedName, "protocolIndex": protocolBox.currentIndex,
            "sounding": soundingBox.checked, "interval": intervalSpin.value,
            "scanning": scanBox.checked, "dwell": dwellSpin.value, "preamble": preambleSpin.value,
            "report": reportBox.currentText, "voice": voiceBox.checked, "tx": txBox.checked,
            "filter": filterBox.checked, "channels": names
        }, isNew, main.networkNames);
    }

    // Sends the network and goes back; false (the page stays, with its
    // edits) when the form is refused.
    function save() {
        if (chanModel.count > 0 && isNew)
            main.playTouchTone();
        var r = values();
        if (r.error) {
            errorDialog.show(r.error);
            return false;
        }
        var v = r.values;
        var rowValues = {
            "name": v[0], "scan": v[1], "type": v[2], "sound": v[3], "preamble": v[4],
            "report_sys": v[5], "voice": v[6], "transmit": v[7], "filter_short_addrs": v[8],
            "channels": v[9]
        };
        if (isNew) {
            backend_stub.newNetwork(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
            if (listModel)
                listModel.append(rowValues);
        } else {
            backend_stub.modNetwork(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
            if (listModel && row >= 0 && row < listModel.count)
                listModel.set(row, rowValues);
        }
        unsavedChanges = false;
        // The reload after a save is checked for frequencies shared by two
        // networks of one protocol.
        main.enableNetworkConflictChecking = true;
        backend_stub.getNetworks();
        pop();
        return true;
    }

    function pop() {
        var view = stackView();
        if (view)
            view.pop();
    }

    function leave() {
        if (unsavedChanges) {
            unsavedDialog.open();
            return;
        }
        backend_stub.getNetworks();
        pop();
    }

    function deleteNetwork() {
        main.playTouchTone();
        // A network not yet saved is only dropped: its name may be one
        // that another, stored network has.
        if (!isNew)
            backend_stub.deleteNetwork(storedName);
        unsavedChanges = false;
        backend_stub.getNetworks();
        pop();
    }

    function fillFromRow() {
        var r = listModel.get(row);
        storedName = r.name;
        nameField.text = r.name;
        var p = Lists.protocolIndex(r.type);
        protocolBox.currentIndex = p >= 0 ? p : 0;
        scanBox.checked = Number(r.scan) > 0;
        dwellSpin.value = Math.abs(Number(r.scan));
        soundingBox.checked = Number(r.sound) > 0;
        intervalSpin.value = Number(r.sound);
        preambleSpin.value = Number(r.preamble);
        reportBox.currentIndex = reportBox.find(String(r.report_sys));
        voiceBox.checked = !!r.voice;
        txBox.checked = !!r.transmit;
        filterBox.checked = !!r.filter_short_addrs;
        var names = Lists.names(r.channels);
        for (var i = 0; i < names.length; ++i) {
            if (names[i] !== "" && names[i] !== "undefined")
                addChannel(names[i]);
        }
    }

    Component.onCompleted: {
        if (!isNew && listModel && row >= 0 && row < listModel.count)
            fillFromRow();
        unsavedChanges = false;
    }

    footer: Q.ToolBar {
        RowLayout {
            anchors.fill: parent
            Q.Button {
                objectName: "saveNetworkButton"
                text: "Save"
                Layout.fillWidth: true
                onClicked: form.save()
            }
            Q.Button {
                objectName: "deleteNetworkButton"
                text: "Delete"
                Layout.fillWidth: true
                onClicked: form.deleteNetwork()
            }
        }
    }

    SettingsGroup {
        title: "Network"
        Q.TextField {
            id: nameField
            objectName: "networkName"
            placeholderText: "NETWORK NAME"
            maximumLength: 30
            readOnly: !form.isNew
            validator: NameValidator {}
            Layout.fillWidth: true
            onTextEdited: form.changed()
        }
        Q.ComboBox {
            id: protocolBox
            objectName: "networkProtocol"
            model: Lists.protocolNames
            onActivated: form.changed()
        }
        Q.CheckBox {
            id: soundingBox
            objectName: "networkSounding"
            text: "Enable Sounding"
            checked: true
            enabled: form.soundable
            onToggled: {
                intervalSpin.value = checked ? 60 : intervalSpin.from;
                form.changed();
            }
        }
        RowLayout {
            Q.Label { text: "Sound Interval (minutes)" }
            Q.SpinBox {
                id: intervalSpin
                objectName: "networkInterval"
                from: 1
                to: 300
                value: 60
                editable: true
                enabled: soundingBox.checked && soundingBox.enabled
                onValueModified: form.changed()
            }
        }
        Q.CheckBox {
            id: scanBox
            objectName: "networkScan"
            text: "Enable Scanning"
            checked: true
            enabled: !form.selcall
            onToggled: form.changed()
        }
        RowLayout {
            Q.Label { text: "Dwell time (msecs)" }
            Q.SpinBox {
                id: dwellSpin
                objectName: "networkDwell"
                from: 100
                to: 1500
                stepSize: 10
                value: 200
                editable: true
                enabled: scanBox.checked && scanBox.enabled
                onValueModified: form.changed()
            }
        }
        RowLayout {
            Q.Label { text: "Calling Cycle Length (secs)" }
            Q.SpinBox {
                id: preambleSpin
                objectName: "networkPreamble"
                from: 0
                to: 20
                value: 10
                editable: true
                enabled: !form.isNew || !form.selcall
                onValueModified: form.changed()
            }
        }
        Q.CheckBox {
            id: voiceBox
            objectName: "networkVoice"
            text: "Voice Permitted"
            onToggled: form.changed()
        }
        Q.CheckBox {
            id: txBox
            objectName: "networkTx"
            text: "Enable Transmit"
            checked: true
            onToggled: form.changed()
        }
        RowLayout {
            Q.Label { text: "Activity Reporting" }
            Q.ComboBox {
                id: reportBox
                objectName: "networkReport"
                model: ["None", "HFLINK", "SHARES"]
                enabled: scanBox.checked && scanBox.enabled
                onActivated: form.changed()
            }
        }
        Q.CheckBox {
            id: filterBox
            objectName: "networkFilter"
            text: "Filter addresses < 4"
            checked: true
            enabled: !form.isNew || !form.selcall
            onToggled: form.changed()
        }
    }

    SettingsGroup {
        title: "Channels"
        RowLayout {
            Q.Button {
                objectName: "addNetworkChannel"
                text: "Add"
                onClicked: chooser.open()
            }
            Q.Button {
                objectName: "deleteNetworkChannels"
                text: form.deleting ? "Done" : "Delete"
                onClicked: form.deleting = !form.deleting
            }
        }
        Repeater {
            model: chanModel
            RowLayout {
                Layout.fillWidth: true
                Q.Label { text: name || ""; textFormat: Text.PlainText; Layout.fillWidth: true }
                Q.Label { text: Lists.hzToKhz(frequency) + " kHz"; Layout.fillWidth: true }
                Q.Label { text: mode || ""; textFormat: Text.PlainText; Layout.fillWidth: true }
                Q.Button {
                    text: "Delete"
                    visible: form.deleting
                    onClicked: form.removeChannel(index)
                }
            }
        }
    }

    Q.Dialog {
        id: chooser
        objectName: "channelChooser"
        title: "Select Channel"
        modal: true
        width: 360
        anchors.centerIn: Q.Overlay.overlay
        standardButtons: Q.Dialog.Cancel
        ListView {
            id: chooserList
            implicitHeight: 300
            width: 320
            clip: true
            model: main.channelNames
            delegate: Q.ItemDelegate {
                width: chooserList.width
                text: modelData
                onClicked: {
                    if (form.addChannel(modelData)) {
                        form.changed();
                        chooser.close();
                    }
                }
            }
        }
    }

    Q.Dialog {
        id: unsavedDialog
        objectName: "unsavedDialog"
        title: "Unsaved Changes"
        modal: true
        width: 360
        anchors.centerIn: Q.Overlay.overlay
        standardButtons: Q.Dialog.Yes | Q.Dialog.No
        Row {
            spacing: 12
            Image {
                source: "qrc:/exclamation-triangle.svg"
                sourceSize.width: 32
                sourceSize.height: 32
            }
            Q.Label { text: "Do you want to save \nyour changes?" }
        }
        onAccepted: {
            main.playTouchTone();
            form.save();
        }
        onRejected: {
            form.unsavedChanges = false;
            backend_stub.getNetworks();
            form.pop();
        }
    }

    ListErrorDialog {
        id: errorDialog
        objectName: "networkErrorDialog"
        title: form.isNew ? "New Network Error" : "Edit Network Error"
    }
}

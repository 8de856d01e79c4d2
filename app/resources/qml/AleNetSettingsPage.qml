// The ALE nets: a net address on one network with its members in slot
// order, loaded from a CSV file that the ALE-net reader validates. A net is
// only saved when one of its members is a self address of this station.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "stationlists.js" as Lists

SettingsFrame {
    id: page
    objectName: "aleNetSettingsPage"
    title: "ALE Nets"
    handlesKeys: false
    stopsAlerts: false
    stopsScan: true

    property alias netModel: netModel
    property var networks: []
    // The window's net: new or edited, and the member list loaded for it.
    property bool editing: false
    property int editRow: -1
    // The edited net's name and address as stored: the name is its key.
    property string oldName: ""
    property string oldAddress: ""
    property bool loadedValid: false
    property string loadedMembers: ""
    property string statusText: "Not configured"

    ListModel { id: netModel }

    Q.ToolButton {
        objectName: "addNetButton"
        parent: page.header
        anchors.right: parent ? parent.right : undefined
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        text: "+"
        hoverEnabled: true
        Q.ToolTip.text: "Add new net"
        Q.ToolTip.visible: hovered
        onClicked: page.openNew()
    }

    function openNew() {
        editing = false;
        editRow = -1;
        nameField.text = "";
        addressField.text = "";
        networkBox.currentIndex = networks.length > 0 ? 0 : -1;
        netWindow.open();
    }

    function openEdit(index) {
        var r = netModel.get(index);
        editing = true;
        editRow = index;
        oldName = r.name;
        oldAddress = r.address;
        nameField.text = r.name;
        addressField.text = r.address;
        networkBox.currentIndex = networks.indexOf(r.network);
        loadedMembers = r.members;
        loadedValid = true;
        statusText = Lists.netStatus(r.members);
        netWindow.open();
    }

    // `url`: the file chooser's URL of a CSV file.
    function loadCsv(url) {
        backend_stub.loadAleNetCsv(String(url));
    }

    function clearLoaded() {
        loadedMembers = "";
        loadedValid = false;
        statusText = "Not configured.";
    }

    function save() {
        main.playTouchTone();
        // An edited net is sent under its stored name (the field may show
        // it cut), with its stored address unless the operator changed it.
        var name = editing ? oldName : nameField.text;
        var address = editing ? Lists.storedOrTyped(addressField.text, oldAddress,
                                                    addressField.maximumLength)
                              : addressField.text;
        var r = Lists.netValues(name, address, networkBox.currentText, loadedMembers, !editing,
                                main.aleNetNames, main.aleSelfAddrs, editing ? oldAddress : undefined);
        netWindow.close();
        if (r.error) {
            clearLoaded();
            errorDialog.show(r.error);
            return false;
        }
        var v = r.values;
        var row = { "name": v[0], "address": v[1], "network": v[2], "members": v[5] };
        if (editing) {
            backend_stub.modNet(v[0], v[1], v[2], v[3], v[4], v[5]);
            netModel.set(editRow, row);
        } else {
            backend_stub.newNet(v[0], v[1], v[2], v[3], v[4], v[5]);
            netModel.append(row);
        }
        clearLoaded();
        backend_stub.getNets();
        return true;
    }

    function deleteNet() {
        main.playTouchTone();
        backend_stub.deleteNet(oldName);
        netModel.remove(editRow);
        netWindow.close();
        clearLoaded();
        backend_stub.getNets();
    }

    Connections {
        target: backend_stub
        function onLoadAleNetCsvResult(valid, out, result) {
            page.loadedValid = valid;
            page.loadedMembers = valid ? String(out) : "";
            page.statusText = String(result);
        }
    }

    Component.onCompleted: {
        networks = Lists.aleNetworks(main.networkNames, main.networkTypes);
        for (var i = 0; i < main.aleNetNames.length; ++i) {
            netModel.append({
                "name": String(main.aleNetNames[i]), "address": String(main.aleNetAddresses[i]),
                "network": String(main.aleNetNetworks[i]), "members": String(main.aleNetMembers[i])
            });
        }
    }
    Component.onDestruction: backend_stub.getNets()

    // Columns of equal width, the same in the header and every row.
    RowLayout {
        objectName: "listHeader"
        Layout.fillWidth: true
        Repeater {
            model: ["Name", "Net Address", "Network"]
            Q.Label {
                text: modelData
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                font.family: b612_bold.name
            }
        }
    }
    ListView {
        id: list
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(200, page.flickable.height - 50)
        clip: true
        model: netModel
        Q.ScrollBar.vertical: Q.ScrollBar {}
        delegate: Rectangle {
            width: list.width
            height: 32
            color: pressedTimer.running ? "grey" : "transparent"
            Timer { id: pressedTimer; interval: 1000 }
            Timer { id: openTimer; interval: 200; onTriggered: page.openEdit(index) }
            RowLayout {
                objectName: "listRow"
                anchors.fill: parent
                Repeater {
                    model: [name, address, network]
                    Q.Label {
                        text: modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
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

    Q.Dialog {
        id: netWindow
        objectName: "netWindow"
        title: page.editing ? "Edit Net" : "New Net"
        modal: true
        width: 460
        anchors.centerIn: Q.Overlay.overlay
        onClosed: page.clearLoaded()
        ColumnLayout {
            width: parent.width
            RowLayout {
                Q.Button { text: "Load CSV"; onClicked: csvChooser.open() }
                Q.Button { text: "Cancel"; onClicked: netWindow.close() }
                Q.Button {
                    objectName: "saveNetButton"
                    text: "Save"
                    enabled: page.loadedValid
                    onClicked: page.save()
                }
                Q.Button {
                    text: "Delete"
                    visible: page.editing
                    onClicked: page.deleteNet()
                }
            }
            RowLayout {
                Q.Label { text: "Name: " }
                Q.TextField {
                    id: nameField
                    placeholderText: "NET NAME"
                    maximumLength: 30
                    readOnly: page.editing
                    validator: NameValidator {}
                    Layout.fillWidth: true
                }
            }
            RowLayout {
                Q.Label { text: "Address: " }
                Q.TextField {
                    id: addressField
                    placeholderText: "NET ADDRESS"
                    maximumLength: 12
                    font.capitalization: Font.AllUppercase
                    validator: RegularExpressionValidator { regularExpression: /[A-Za-z0-9]{0,12}/ }
                    Layout.fillWidth: true
                }
            }
            RowLayout {
                Q.Label { text: "Network: " }
                Q.ComboBox { id: networkBox; model: page.networks; Layout.fillWidth: true }
            }
            Q.GroupBox {
                title: "ALE Net Configuration"
                Layout.fillWidth: true
                Q.Label {
                    objectName: "netStatus"
                    // A reader's refusal is long: wrapped within the dialog.
                    width: parent.width
                    text: page.statusText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    LazyFileDialog {
        id: csvChooser
        title: "Please choose a file"
        nameFilters: ["ALE Net CSV files (*.csv *.CSV)", "All files (*)"]
        onChosen: page.loadCsv(fileUrl)
    }

    ListErrorDialog {
        id: errorDialog
        title: "ALE Net Error"
    }
}

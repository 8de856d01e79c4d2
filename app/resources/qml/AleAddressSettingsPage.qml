// The station's own ALE addresses, each on one network; the engine keeps
// one primary address per network, and the list shows that at once.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "stationlists.js" as Lists

SettingsFrame {
    id: page
    objectName: "aleAddressSettingsPage"
    title: "ALE Self Addresses"
    handlesKeys: false
    stopsAlerts: false
    stopsScan: true

    property alias addrModel: addrModel
    property var networks: []
    property bool editing: false
    property int editRow: -1
    // The edited address as it was, the key of its row in the engine.
    property string oldAddress: ""
    property string oldNetwork: ""

    ListModel { id: addrModel }

    Q.ToolButton {
        objectName: "addAddressButton"
        parent: page.header
        anchors.right: parent ? parent.right : undefined
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        text: "+"
        hoverEnabled: true
        Q.ToolTip.text: "Add new address"
        Q.ToolTip.visible: hovered
        onClicked: page.openNew()
    }

    function openNew() {
        editing = false;
        addressField.text = "";
        networkBox.currentIndex = networks.length > 0 ? 0 : -1;
        primaryBox.checked = false;
        addressDialog.open();
    }

    function openEdit(index) {
        var r = addrModel.get(index);
        editing = true;
        editRow = index;
        oldAddress = r.address;
        oldNetwork = r.network;
        addressField.text = r.address;
        var n = networks.indexOf(r.network);
        networkBox.currentIndex = n >= 0 ? n : (networks.length > 0 ? 0 : -1);
        primaryBox.checked = r.primary;
        addressDialog.open();
    }

    function accept() {
        // A stored address left as it was is kept exactly as stored (trimmed,
        // in capitals or cut to the field's limit it could name another); a
        // typed one is taken in capitals without white space at its ends.
        var typed = editing ? Lists.storedOrTyped(addressField.text, oldAddress,
                                                  addressField.maximumLength)
                            : addressField.text;
        var address = editing && typed === oldAddress ? oldAddress : typed.trim().toUpperCase();
        var network = networkBox.currentText;
        // A stored address stays editable as it is; a new one must be allowed.
        var kept = editing && address === oldAddress;
        if (address === "" || network === "" || !Lists.listableName(address)
                || (!kept && !Lists.nameAllowed(address))) {
            errorDialog.title = editing ? "ALE Address Error" : "New ALE Address Error";
            errorDialog.show("Invalid or empty name/address.");
            return false;
        }
        main.playTouchTone();
        var primary = primaryBox.checked;
        if (editing) {
            // One request: the engine replaces the old row in one
            // transaction, so a refused new address leaves the old one.
            backend_stub.modAddress(oldAddress, oldNetwork, address, network, primary ? 1 : 0);
            if (primary) {
                for (var i = 0; i < addrModel.count; ++i) {
                    if (addrModel.get(i).network === network)
                        addrModel.setProperty(i, "primary", false);
                }
            }
            addrModel.set(editRow, { "address": address, "network": network, "primary": primary });
        } else {
            backend_stub.newAddress(address, network, primary ? 1 : 0);
            addrModel.append({ "address": address, "network": network, "primary": primary });
        }
        addressDialog.close();
        backend_stub.getAllAddresses();
        return true;
    }

    // Deletes the address the dialog was opened with.
    function deleteAddress() {
        main.playTouchTone();
        backend_stub.deleteAddress(oldAddress, oldNetwork);
        addrModel.remove(editRow);
        addressDialog.close();
        backend_stub.getAllAddresses();
    }

    Connections {
        target: backend_stub
        function onAddressDbGetAddresses(addresses, networks, primaries) {
            addrModel.clear();
            for (var i = 0; i < addresses.length; ++i) {
                addrModel.append({
                    "address": String(addresses[i]), "network": String(networks[i]),
                    "primary": !!primaries[i]
                });
            }
        }
        function onAddressDbError(errorstr) {
            backend_stub.getAllAddresses();
            errorDialog.title = "ALE Address Error";
            errorDialog.show(String(errorstr));
        }
    }

    Component.onCompleted: {
        networks = Lists.aleNetworks(main.networkNames, main.networkTypes);
        backend_stub.getAllAddresses();
    }

    // Columns of equal width, the same in the header and every row.
    RowLayout {
        objectName: "listHeader"
        Layout.fillWidth: true
        Repeater {
            model: ["Address", "Network", "Primary"]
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
        model: addrModel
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
                    model: [address, network, primary ? "PRIMARY" : ""]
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
        id: addressDialog
        objectName: "addressDialog"
        title: page.editing ? "Edit ALE Address" : "New ALE Address"
        modal: true
        width: 400
        anchors.centerIn: Q.Overlay.overlay
        standardButtons: Q.Dialog.Ok | Q.Dialog.Cancel
        // OK closes only when the address was taken.
        closePolicy: Q.Popup.CloseOnEscape
        onAccepted: page.accept()
        ColumnLayout {
            width: parent.width
            Q.Button {
                text: "Delete"
                visible: page.editing
                onClicked: page.deleteAddress()
            }
            Q.TextField {
                id: addressField
                placeholderText: "ADDRESS"
                maximumLength: 30
                font.capitalization: Font.AllUppercase
                validator: NameValidator {}
                Layout.fillWidth: true
            }
            RowLayout {
                Q.Label { text: "Network: " }
                Q.ComboBox { id: networkBox; model: page.networks; Layout.fillWidth: true }
            }
            Q.CheckBox { id: primaryBox; text: "Primary" }
        }
    }

    ListErrorDialog {
        id: errorDialog
        title: "New ALE Address Error"
        cancelButton: true
    }
}

// Which networks the radio scans, and the start of the scan.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

SelectionDrawer {
    id: drawer
    objectName: "scanNetworkSelectDrawer"
    property alias errorDialog: error_dialog

    onOpened: {
        scan_model.clear()
        for (var i = 0; i < root.networkNames.length; ++i)
            scan_model.append({
                                  "name": String(root.networkNames[i]),
                                  "type": Number(root.networkTypes[i]),
                                  "dwell": Number(root.networkDwells[i])
                              })
        if (root.listModelSort)
            root.listModelSort(scan_model, function (a, b) {
                return a.name.localeCompare(b.name)
            })
        start_button.forceActiveFocus()
    }

    function toggle(i) {
        var row = scan_model.get(i)
        var dwell = -row.dwell
        scan_model.setProperty(i, "dwell", dwell)
        var rc = bridge.modNetworkScan(row.name, dwell)
        if (rc !== 0) {
            showError("Network database error!")
            return
        }
        root.enableNetworkConflictChecking = true
        bridge.getNetworks()
    }
    function startScan() {
        var n = 0
        for (var i = 0; i < root.networkDwells.length; ++i)
            if (Number(root.networkDwells[i]) > 0)
                n++
        if (n === 0) {
            showError("Enable at least one network!")
            return
        }
        root.user_scan_mode = true
        bridge.setScan(true)
        root.sql = "S"
        bridge.changeSql("S")
        close()
    }
    function showError(text) {
        error_text.text = text
        error_dialog.open()
    }

    ListModel {
        id: scan_model
    }
    Dialog {
        id: error_dialog
        title: "Network Scan Error"
        modal: true
        anchors.centerIn: parent
        width: Math.min(420, drawer.width - 40)
        standardButtons: Dialog.Ok
        Label {
            id: error_text
            width: error_dialog.availableWidth
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        onAccepted: drawer.play(":/touch_tone_500hz.wav")
    }
    ColumnLayout {
        anchors.fill: parent
        Label {
            text: "Select Networks to Scan"
            visible: drawer.root ? drawer.root.radioCapNetworkSelect === true : false
            font.pixelSize: 18
            Layout.alignment: Qt.AlignHCenter
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            visible: drawer.root ? drawer.root.radioCapNetworkSelect === true : false
            model: scan_model
            delegate: DrawerRow {
                owner: drawer
                contentItem: RowLayout {
                    Label {
                        text: model.name
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                    CheckBox {
                        checked: model.dwell > 0
                        enabled: false
                    }
                }
                onChosen: drawer.toggle(index)
            }
        }
        Item {
            Layout.fillHeight: true
            visible: !(drawer.root && drawer.root.radioCapNetworkSelect === true)
        }
        Button {
            id: start_button
            objectName: "startScan"
            text: "Start Scan"
            Layout.fillWidth: true
            highlighted: activeFocus
            onPressed: drawer.play(":/touch_tone_500hz.wav")
            onClicked: drawer.startScan()
            Keys.onReturnPressed: drawer.startScan()
            Keys.onEnterPressed: drawer.startScan()
            KeyNavigation.down: scan_cancel
        }
        Button {
            id: scan_cancel
            text: "Cancel"
            Layout.fillWidth: true
            highlighted: activeFocus
            onClicked: drawer.close()
            Keys.onReturnPressed: drawer.close()
            Keys.onEnterPressed: drawer.close()
            KeyNavigation.up: start_button
        }
    }
}

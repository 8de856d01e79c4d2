// What the new-contact and the edit-contact pages share: the fields, the
// avatar, the address list with its "New Address" dialog, the folding of
// the addresses into the two stored texts, and the error dialog.
// AddContactPage and ContactInfoPage differ in how they fill, check and
// save.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "directoryrules.js" as Dir
import "../calls/callrules.js" as Rules

Page {
    id: editor
    property var root: null
    property var scope: root
    property var bridge: (typeof backend_stub !== "undefined") ? backend_stub : null
    property string headerTitle: ""
    property string backText: ""
    property string avatarCaption: "(Click image above to set avatar)"
    property string listToggleText: "Edit"
    // The image chosen in the dialog; "" while none was.
    property string chosenAvatar: ""
    // The avatar the page opened with ("--" for none).
    property string storedAvatar: Dir.none
    property bool addressDeleteMode: false
    // The edit page's typing rule for new addresses.
    property bool editRules: false
    property bool unsavedChanges: false
    property alias nameField: nameField
    property alias titleField: titleField
    property alias stateField: stateField
    property alias countryField: countryField
    property alias gridField: gridField
    property alias antennaField: antennaField
    property alias rigField: rigField
    property alias powerField: powerField
    property alias notesField: notesField
    property alias addressDialog: addressDialog
    property alias errorDialog: errorDialog
    property ListModel entries: ListModel {}

    readonly property string avatarUrl: chosenAvatar !== "" ? chosenAvatar : storedAvatar !== Dir.none
                                                              && storedAvatar !== "" ? storedAvatar
                                                                                    : Dir.defaultAvatar(
                                                                                          entryList(), root
                                                                                          ? root.aleNetAddresses
                                                                                          : [])
    readonly property bool canSave: nameField.text.trim() !== "" && entries.count > 0

    background: Rectangle {
        color: root ? root.backgroundColor : "white"
    }

    // Overridden by the pages.
    function save() {}
    function goBack() {
        StackView.view.pop()
    }

    function play() {
        Rules.play(root, bridge, ":/touch_tone_500hz.wav")
    }
    function entryList() {
        var out = []
        for (var i = 0; i < entries.count; ++i)
            out.push({
                         "name": entries.get(i).name,
                         "address": entries.get(i).address
                     })
        return out
    }
    function setEntries(list) {
        var sorted = Dir.sortEntries(list)
        entries.clear()
        for (var i = 0; i < sorted.length; ++i)
            entries.append({
                               "name": sorted[i].name,
                               "address": sorted[i].address
                           })
    }
    function addEntry(network, address) {
        var list = entryList()
        list.push({
                      "name": String(network),
                      "address": String(address).toUpperCase()
                  })
        setEntries(list)
    }
    function removeEntry(i) {
        var list = entryList()
        list.splice(i, 1)
        setEntries(list)
        if (entries.count === 0)
            addressDeleteMode = false
    }
    function setAvatar(url) {
        chosenAvatar = Dir.avatarSource(url, "")
    }
    // The descriptive fields in the order the model takes them.
    function fieldValues() {
        return {
            "name": Dir.stored(nameField.text),
            "title": Dir.stored(titleField.text),
            "state": Dir.stored(stateField.text),
            "country": Dir.stored(countryField.text),
            "grid": Dir.stored(gridField.text),
            "rig": Dir.stored(rigField.text),
            "power": Dir.stored(powerField.text),
            "antenna": Dir.stored(antennaField.text),
            "notes": Dir.stored(notesField.text)
        }
    }
    function networkType(name) {
        var at = Rules.indexOf(root.networkNames, name)
        return at >= 0 ? Number(root.networkTypes[at]) : -1
    }
    function showError(title, text) {
        errorDialog.title = title
        errorDialog.text = text
        errorDialog.open()
    }

    focus: true
    Keys.onPressed: {
        if (event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete) {
            editor.goBack()
            event.accepted = true
        }
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "editorBack"
                text: editor.backText
                ToolTip.text: "Go back"
                ToolTip.visible: hovered && editor.backText === "Contact"
                onClicked: editor.goBack()
            }
            Label {
                text: editor.headerTitle
                font.bold: true
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
            }
            Item {
                width: 60
            }
        }
    }
    footer: ToolBar {
        RowLayout {
            anchors.fill: parent
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "saveContact"
                text: "Save"
                enabled: editor.canSave
                onClicked: editor.save()
            }
        }
    }

    // Text that can never be stored: "," and ";" separate stored lists;
    // control characters and direction overrides garble what is shown.
    RegularExpressionValidator {
        id: fieldValidator
        regularExpression: new RegExp("[^,;\\x00-\\x1f\\x7f\u202a-\u202e\u2066-\u2069]*")
    }

    Flickable {
        anchors.fill: parent
        contentHeight: form.implicitHeight + 20
        clip: true
        ColumnLayout {
            id: form
            width: parent.width - 20
            x: 10
            y: 10
            Image {
                id: avatarImage
                objectName: "avatarImage"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 96
                Layout.preferredHeight: 96
                sourceSize.width: 192
                sourceSize.height: 192
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                source: Dir.avatarSource(editor.avatarUrl, "qrc:/contacts_grey.svg")
                MouseArea {
                    anchors.fill: parent
                    onClicked: avatarDialog.open()
                }
            }
            Label {
                text: editor.avatarCaption
                Layout.alignment: Qt.AlignHCenter
            }
            TextField {
                Layout.fillWidth: true
                validator: fieldValidator
                id: nameField
                objectName: "nameField"
                placeholderText: "Name"
            }
            TextField {
                Layout.fillWidth: true
                validator: fieldValidator
                id: titleField
                objectName: "titleField"
                placeholderText: "TITLE"
            }
            TextField {
                Layout.fillWidth: true
                validator: fieldValidator
                id: stateField
                placeholderText: "State"
                maximumLength: 10
            }
            TextField {
                Layout.fillWidth: true
                validator: fieldValidator
                id: countryField
                placeholderText: "Country"
            }
            TextField {
                Layout.fillWidth: true
                validator: fieldValidator
                id: gridField
                placeholderText: "Grid square"
                maximumLength: 8
            }
            TextField {
                Layout.fillWidth: true
                validator: fieldValidator
                id: antennaField
                placeholderText: "Antenna"
            }
            TextField {
                Layout.fillWidth: true
                validator: fieldValidator
                id: rigField
                placeholderText: "Radio"
                maximumLength: 10
            }
            TextField {
                id: powerField
                Layout.fillWidth: true
                placeholderText: "Power (Watts)"
                maximumLength: 4
                validator: IntValidator {
                    bottom: 0
                    top: 9999
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "addAddress"
                    text: "Add"
                    onClicked: addressDialog.begin()
                }
                Label {
                    text: "Addresses"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                }
                Button {
                    text: editor.addressDeleteMode ? "Done" : editor.listToggleText
                    enabled: editor.entries.count > 0 || editor.addressDeleteMode
                    onClicked: editor.addressDeleteMode = !editor.addressDeleteMode
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    text: "Network"
                    font.bold: true
                    Layout.preferredWidth: form.width / 2
                }
                Label {
                    text: "Address"
                    font.bold: true
                    Layout.fillWidth: true
                }
            }
            Repeater {
                model: editor.entries
                delegate: RowLayout {
                    Layout.fillWidth: true
                    Label {
                        text: Rules.shown(model.name)
                        textFormat: Text.PlainText
                        Layout.preferredWidth: form.width / 2
                    }
                    Label {
                        text: model.address
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                    }
                    Button {
                        text: "Delete"
                        visible: editor.addressDeleteMode
                        onClicked: editor.removeEntry(index)
                    }
                }
            }
            TextArea {
                id: notesField
                objectName: "notesField"
                Layout.fillWidth: true
                placeholderText: "Notes"
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                property string previous: ""
                // Typing beyond 120 characters keeps the text as it was.
                onTextChanged: {
                    var clean = Dir.fieldText(text.replace(/\n/g, " "))
                    var next = Dir.limited(clean, previous, 120)
                    if (next !== text) {
                        var at = Math.min(cursorPosition, next.length)
                        text = next
                        cursorPosition = at
                    }
                    previous = next
                }
            }
        }
    }

    AvatarFileDialog {
        id: avatarDialog
        onChosen: editor.setAvatar(url)
    }

    Dialog {
        id: addressDialog
        objectName: "newAddressDialog"
        title: "New Address"
        modal: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 300
        standardButtons: Dialog.Ok | Dialog.Cancel
        property alias network: networkBox.currentText
        property alias address: addressField.text
        property bool invalid: false
        function begin() {
            networkBox.currentIndex = -1
            addressField.text = ""
            invalid = false
            open()
        }
        function selective() {
            return editor.networkType(networkBox.currentText) >= 0 && editor.networkType(networkBox.currentText) < 5
        }
        function networkChosen() {
            var t = editor.networkType(networkBox.currentText)
            if (editor.editRules && t >= 0 && t < 5)
                addressField.text = ""
            if (t > 4 && Rules.indexOf(editor.root.aleSelfNetworks, networkBox.currentText) < 0) {
                warningDialog.open()
            }
        }
        // OK: an entry needs a network and an address; a refused OK keeps
        // the dialog open with the address marked.
        function confirm() {
            if (networkBox.currentText === "" || addressField.text === "") {
                invalid = true
                open()
                return false
            }
            editor.addEntry(networkBox.currentText, addressField.text)
            if (editor.editRules)
                editor.unsavedChanges = true
            close()
            return true
        }
        onAccepted: confirm()
        ColumnLayout {
            ComboBox {
                id: networkBox
                objectName: "networkBox"
                Layout.preferredWidth: 240
                model: editor.root ? editor.root.networkNames : []
                onActivated: addressDialog.networkChosen()
            }
            TextField {
                id: addressField
                objectName: "addressField"
                Layout.preferredWidth: 240
                placeholderText: "Address"
                maximumLength: 30
                background: Rectangle {
                    color: addressDialog.invalid ? "#ff8080" : "white"
                    border.color: "#9e9e9e"
                }
                onTextEdited: {
                    addressDialog.invalid = false
                    var next = editor.editRules ? Dir.editAddressText(text, addressDialog.selective())
                                                : Dir.newAddressText(text)
                    if (next !== text)
                        text = next
                }
            }
        }
    }

    Dialog {
        id: warningDialog
        objectName: "selfAddressWarning"
        title: "Warning"
        modal: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 340
        standardButtons: Dialog.Ok
        Label {
            text: "Goto Settings->ALE Self Addresses and\ncreate a self address for this network!"
        }
    }

    Dialog {
        id: errorDialog
        objectName: "contactErrorDialog"
        modal: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 320
        standardButtons: Dialog.Ok
        property alias text: errorText.text
        RowLayout {
            Image {
                source: "qrc:/times-circle.svg"
                sourceSize.width: 32
                sourceSize.height: 32
            }
            Label {
                id: errorText
                textFormat: Text.PlainText
            }
        }
    }
}

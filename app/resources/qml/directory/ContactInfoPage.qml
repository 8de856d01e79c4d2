// Edits a contact, or makes one of a station not yet in the directory
// ("Edit Contact"); pushed by the call page and the call-information page
// with the station's row and its reachable networks.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "directoryrules.js" as Dir

ContactEditor {
    id: page
    objectName: "contactInfoPage"
    property string pageName: "editContactPage"
    property var model: null
    property var modelData: []
    property var contactMethodsList: null
    // The call page pushed after a save.
    property Component callPage: null
    headerTitle: "Edit Contact"
    backText: "Contact"
    avatarCaption: "(Click image above to change avatar)"
    listToggleText: "Delete"
    editRules: true

    function element(i) {
        return modelData && modelData.length > i && modelData[i] !== undefined ? String(modelData[i]) : Dir.none
    }
    // Addresses on networks the page was not given (not reachable from
    // here) are kept as they were: the list cannot show them, so saving
    // must not drop them.
    function hiddenEntries() {
        var shown = []
        if (contactMethodsList)
            for (var i = 0; i < contactMethodsList.count; ++i)
                shown.push(contactMethodsList.get(i).name)
        return Dir.hiddenEntries(shown, element(11), element(0))
    }

    Component.onCompleted: {
        nameField.text = Dir.editable(element(1))
        titleField.text = Dir.editable(element(2))
        stateField.text = Dir.editable(element(3))
        countryField.text = Dir.editable(element(4))
        gridField.text = Dir.editable(element(5))
        rigField.text = Dir.editable(element(6))
        powerField.text = Dir.editable(element(7))
        antennaField.text = Dir.editable(element(8))
        notesField.text = Dir.editable(element(9))
        storedAvatar = element(10)
        var methods = []
        if (contactMethodsList)
            for (var i = 0; i < contactMethodsList.count; ++i)
                methods.push(contactMethodsList.get(i))
        setEntries(Dir.splitMethods(methods))
        unsavedChanges = false
        if (root && root.stop_alerts)
            root.stop_alerts()
    }

    function removeEntry(i) {
        var list = entryList()
        list.splice(i, 1)
        setEntries(list)
        unsavedChanges = true
        if (entries.count === 0)
            addressDeleteMode = false
    }

    // Back with unsaved address changes asks first.
    function goBack() {
        if (unsavedChanges) {
            unsavedDialog.open()
            return
        }
        StackView.view.pop()
    }

    function save() {
        var folded = Dir.foldAddresses(entryList().concat(hiddenEntries()))
        var f = fieldValues()
        var contacts = scope.contactModel
        var r = contacts.modContact(folded.addresses, folded.networks, "", 0, 0, 0, Math.floor(Date.now() / 1000),
                                    element(1), f.name, f.title, f.state, f.country, f.grid, Dir.none, f.rig,
                                    f.power, f.antenna, f.notes, avatarUrl, true, true)
        if (r === -1) {
            showError("Contact Error", "Contact already exists!")
            return r
        }
        unsavedChanges = false
        var all = Dir.allAddresses(folded.addresses)
        for (var i = 0; i < all.length; ++i)
            scope.newStationsModel.deleteEvent(all[i])
        if (root)
            root.newStationsCount = scope.newStationsModel.getCount()
        var c = contacts.findContactByName(f.name)
        var view = StackView.view
        var target = StackView.index >= 2 ? view.get(StackView.index - 2) : null
        if (target)
            view.pop(target)
        else
            view.pop(null)
        if (c && c.length > 0 && callPage)
            view.push(callPage, {
                          "modelData": Dir.contactRow(c),
                          "isContact": true
                      })
        return r
    }

    Dialog {
        id: unsavedDialog
        objectName: "unsavedChangesDialog"
        title: "Unsaved Changes"
        modal: true
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 300
        standardButtons: Dialog.Ok | Dialog.Cancel
        Label {
            text: "Do you want to save \nyour changes?"
        }
        onAccepted: {
            page.play()
            page.save()
        }
        onRejected: {
            page.unsavedChanges = false
            page.StackView.view.pop()
        }
    }
}

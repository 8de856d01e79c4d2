// A new contact ("New Contact"), pushed by the directory page.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "directoryrules.js" as Dir

ContactEditor {
    id: page
    objectName: "addContactPage"
    property string pageName: "addContactPage"
    property string parentName: "Contacts"
    headerTitle: "New Contact"
    backText: parentName

    Component.onCompleted: if (root && root.stop_alerts)
                               root.stop_alerts()

    // Stores the contact; its addresses leave the new-stations list. The
    // page stays open with its entries when the model refuses.
    function save() {
        var folded = Dir.foldAddresses(entryList())
        var f = fieldValues()
        var r = scope.contactModel.newContact(folded.addresses, folded.networks, "", 0, 0, 0,
                                              Math.floor(Date.now() / 1000), f.name, f.title, f.state,
                                              f.country, f.grid, Dir.none, f.rig, f.power, f.antenna,
                                              f.notes, avatarUrl)
        if (r === -1) {
            showError("New Contact Error", "Contact already exists!")
            return r
        }
        if (r === -2) {
            showError("New Contact Error", "Invalid callsign or address!")
            return r
        }
        var all = Dir.allAddresses(folded.addresses)
        for (var i = 0; i < all.length; ++i)
            scope.newStationsModel.deleteEvent(all[i])
        if (root)
            root.newStationsCount = scope.newStationsModel.getCount()
        StackView.view.pop()
        return r
    }
}

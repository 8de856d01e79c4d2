// The file dialog with which the contact editors pick an avatar image: a
// file on this machine, never an address on the web.
import QtQuick 2.15
import Qt.labs.platform 1.1 as P

P.FileDialog {
    id: dialog
    signal chosen(string url)
    title: "Select Avatar Image File"
    folder: P.StandardPaths.writableLocation(P.StandardPaths.HomeLocation)
    fileMode: P.FileDialog.OpenFile
    nameFilters: ["Image files (*.png *.jpg *.PNG *.JPG *.jpeg *.JPEG)"]
    onAccepted: if (files.length > 0)
                    chosen(String(files[0]))
}

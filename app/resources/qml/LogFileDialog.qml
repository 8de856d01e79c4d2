// The log composer's file dialog: the system's, through the program's
// widgets; made only when the operator first asks for it.
import QtQuick 2.15
import QtQuick.Dialogs 1.3 as D

D.FileDialog {
    title: "Save Log File As..."
    folder: shortcuts.home
    nameFilters: ["Log files (*.csv)", "All files (*)"]
    selectExisting: false
}

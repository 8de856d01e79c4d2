// The file dialog of the activity-log export: the shown activity goes to
// the chosen file in the chosen format, signed with the operator's
// initials.
import QtQuick 2.15
import Qt.labs.platform 1.1 as P
import "directoryrules.js" as Dir

P.FileDialog {
    id: saver
    property var root: null
    property var model: null
    property string format: "udxf"
    title: "Save To Log File"
    folder: P.StandardPaths.writableLocation(P.StandardPaths.HomeLocation)
    fileMode: P.FileDialog.SaveFile
    defaultSuffix: "txt"
    nameFilters: ["Activity log files (*.txt)", "All files (*)"]

    // True when the export was written.
    function exportTo(url) {
        if (format !== "udxf" || !model)
            return false
        return model.saveUdxf(Dir.initials(root ? root.operatorName : ""), String(url))
    }
    onAccepted: exportTo(file)
}

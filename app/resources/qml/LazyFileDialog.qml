// A file chooser made only when it is opened: the toolkit's file dialog
// needs a widget application or its fallback module, and pages that are
// merely shown should not depend on either. `chosen` carries the file URL.
import QtQuick 2.15

Item {
    id: chooser
    property string title: ""
    property var nameFilters: []
    property bool selectExisting: true
    property string defaultSuffix: ""
    signal chosen(url fileUrl)

    function open() {
        if (!loader.item)
            loader.source = "qrc:/qml/FileChooserDialog.qml";
        var d = loader.item;
        if (!d)
            return;
        d.title = title;
        d.nameFilters = nameFilters;
        d.selectExisting = selectExisting;
        d.defaultSuffix = defaultSuffix;
        d.open();
    }

    Loader { id: loader }
    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onAccepted() {
            chooser.chosen(loader.item.fileUrl);
        }
    }
}

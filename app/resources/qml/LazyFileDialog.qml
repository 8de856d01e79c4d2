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
        if (!loader.item) {
            loader.setSource("qrc:/qml/FileChooserDialog.qml", {
                "title": title, "nameFilters": nameFilters, "selectExisting": selectExisting,
                "defaultSuffix": defaultSuffix
            });
        }
        if (loader.item)
            loader.item.open();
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

// A file chooser made only when it is opened: the toolkit's file dialog
// needs a widget application or its fallback module, and pages that are
// merely shown should not depend on either. `chosen` carries the file URL,
// with the default suffix added when the name typed has none (the toolkit's
// own dialogs do not all add it). The dialog opens in `folder` when one is
// set, else where the last file was chosen, else in the home folder.
import QtQuick 2.15
import "filenames.js" as Files

Item {
    id: chooser
    property string title: ""
    property var nameFilters: []
    property bool selectExisting: true
    property string defaultSuffix: ""
    property string folder: ""
    property string lastFolder: ""
    signal chosen(url fileUrl)

    // The folder the dialog opens in; "" for the home folder.
    function startFolder() {
        return folder !== "" ? folder : lastFolder;
    }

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
        var start = startFolder();
        var folder = start !== "" ? start : d.shortcuts.home;
        d.folder = folder;
        d.open();
        // The toolkit's own dialog takes the folder only once it is open:
        // set before, it opens in the program's working folder (often "/").
        d.folder = folder;
    }

    // What the dialog hands over becomes the file chosen.
    function take(url) {
        var u = selectExisting ? String(url) : Files.withSuffix(url, defaultSuffix);
        lastFolder = Files.folderOf(u);
        chosen(u);
    }

    Loader { id: loader }
    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onAccepted() {
            chooser.take(loader.item.fileUrl);
        }
    }
}

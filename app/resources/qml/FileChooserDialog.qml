// The toolkit's file dialog in the home folder; LazyFileDialog loads it
// when the operator opens a chooser.
import QtQuick 2.15
import QtQuick.Dialogs 1.3 as D

D.FileDialog {
    folder: shortcuts.home
}

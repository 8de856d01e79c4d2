// A top-level window of the station besides the main one: created hidden,
// remembers its place and size under its own category, comes back on the
// screen when it was left beyond it, and closes on Escape or Ctrl+W (or
// does what `keyClose` does instead, where closing needs a question first).
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15 as Q
import Qt.labs.settings 1.0

// An application window so that its controls take the theme's palette.
Q.ApplicationWindow {
    id: win
    property string category: ""
    property var keyClose: null
    width: 640
    height: 480
    visible: false
    color: main.backgroundColor
    palette: main_window.palette

    function pullIntoScreen() {
        if (x > Screen.desktopAvailableWidth - 200 || y > Screen.desktopAvailableHeight - 200) {
            x = 100;
            y = 100;
            console.log("PULLING WINDOW TO XY=100");
        }
    }

    onVisibleChanged: if (visible) pullIntoScreen()

    Settings {
        category: win.category
        property alias x: win.x
        property alias y: win.y
        property alias width: win.width
        property alias height: win.height
    }

    Shortcut {
        sequences: ["Escape", "Ctrl+W"]
        onActivated: {
            if (win.keyClose)
                win.keyClose();
            else
                win.close();
        }
    }
}

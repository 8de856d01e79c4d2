// A propagation viewer in a window of its own; every check opens one, and
// it goes when closed.
import QtQuick 2.15

SecondaryWindow {
    id: win
    objectName: "propagationViewerWindow"
    width: 500
    height: 320
    title: main.product_name + " Propagation Viewer"
    category: "propagationViewerWindow"
    property alias viewer: viewer

    function init(name, avatar, network, address) {
        viewer.init(name, avatar, network, address);
    }

    onClosing: {
        viewer.cleanup();
        win.destroy();
    }

    PropagationViewer {
        id: viewer
        objectName: "propagationViewer"
        anchors.fill: parent
    }
}

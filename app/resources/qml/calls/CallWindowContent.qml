// The content of the call window: the inbound call page while the root's
// isInboundCall is set, else the outgoing call page. The window calls
// opened() when it shows and closing() when it closes.
import QtQuick 2.15

Item {
    id: content
    property var root: null
    property var scope: root
    property var bridge: (typeof backend_stub !== "undefined") ? backend_stub : null
    property var window: null
    property var contactStack: null
    property alias selectivePage: selective
    property alias inboundPage: inbound

    readonly property bool showsInbound: root ? root.isInboundCall : false

    function opened() {
        if (showsInbound)
            inbound.init()
        else
            selective.init()
    }
    function closing() {
        if (showsInbound)
            inbound.cleanup()
        else
            selective.cleanup()
        root.isInboundCall = false
    }

    SelectiveCallPageDrawer {
        id: selective
        anchors.fill: parent
        visible: !content.showsInbound
        root: content.root
        scope: content.scope
        bridge: content.bridge
        window: content.window
    }
    InboundCallPageDrawer {
        id: inbound
        anchors.fill: parent
        visible: content.showsInbound
        root: content.root
        scope: content.scope
        bridge: content.bridge
        window: content.window
        selectivePage: selective
        contactStack: content.contactStack
    }
}

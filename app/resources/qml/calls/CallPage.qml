// The page of a known station, pushed onto the directory's or the
// activity's stack with its contact page row.
import QtQuick 2.15
import "callrules.js" as Rules

StationPage {
    id: page
    objectName: "callPage"
    property string pageName: "callPage"
    // The conversation page's own network-and-address drawer.
    property var convNetworkAddressSelectDrawer: null

    Component.onCompleted: fillMethods(false)

    function addressChosen(network, address, type) {
        var net = Rules.indexOf(root.aleNetAddresses, address)
        if (net >= 0) {
            root.selectedCallNetwork = root.aleNetNetworks[net]
            manualSelectDrawer.open()
        } else if (Rules.nextCallDrawer(address, type, root.aleNetAddresses) === "auto") {
            callSelectDrawer.open()
        } else {
            manualSelectDrawer.open()
        }
    }
    function messageChannel() {
        root.selectedCallChannel = "None"
    }
    function messagePressed() {
        root.selectedCallName = element(1)
        setLists()
        var conv = scope.conversationPageDrawer
        if (conv) {
            conv.init()
            if (root.use_fullscreen)
                scope.conversationDrawer.showFullScreen()
            else
                scope.conversationDrawer.show()
            scope.conversationDrawer.raise()
        }
        if (convNetworkAddressSelectDrawer) {
            convNetworkAddressSelectDrawer.forMessageView = true
            convNetworkAddressSelectDrawer.open()
        }
    }
}

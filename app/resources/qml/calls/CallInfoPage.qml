// The page of a station that is not in the directory (a missed caller, a
// new station, an entry of the call log); opening it marks its call-log
// entry as seen.
import QtQuick 2.15

StationPage {
    id: page
    objectName: "callInfoPage"
    property string pageName: "callInfoPage"
    property real timestamp: 0

    buttonsNeedMethods: true
    noMethodsText: "Cannot call this station without self-address on " + element(11)

    Component.onCompleted: {
        fillMethods(true)
        scope.myCallsModel.updateStatus(1, timestamp)
        root.missedCallsCount = scope.myCallsModel.getMissedCount()
    }

    function addressChosen(network, address, type) {
        if (type > 4)
            callSelectDrawer.open()
        else
            manualSelectDrawer.open()
    }
    function messagePressed() {
        setLists()
        networkAddressSelectDrawer.forMessageView = true
        networkAddressSelectDrawer.open()
    }
}

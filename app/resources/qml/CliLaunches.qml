// What the main window does with the command box's results: opens the call
// window, the conversation window or a propagation viewer for the chosen
// station, and follows the scan switch.
import QtQuick 2.15

QtObject {
    id: launches

    // The chosen network's type, or -1 when the network is not (any more)
    // one of the station's networks.
    function networkType(network) {
        var i = main.networkNames.indexOf(network);
        return i < 0 ? -1 : Number(main.networkTypes[i]);
    }

    // Name, title and picture of a station by address.
    function card(address) {
        var c = contactModel.findContact(address);
        if (c && c.length > 0)
            return { "name": String(c[1]), "title": String(c[2]),
                     "avatar": String(c[11]) === "" ? "--" : String(c[11]) };
        return { "name": "--", "title": "--",
                 "avatar": main.isGroupFun(address) ? "qrc:/Net_Icon_Gray_1.svg"
                                                    : "qrc:/contacts_grey.svg" };
    }

    function launchCall(name, network, address, channel) {
        main.selectedCallAddress = address;
        main.selectedCallName = name;
        main.selectedCallNetwork = network;
        main.selectedCallChannel = channel;
        var type = networkType(network);
        if (type < 0) {
            console.log("ERROR: invalid network name!");
            return false;
        }
        main.selectedCallType = type;
        main.selectedCallLqaPoll = false;
        main.selectedUseTrafficChannel = false;
        var c = card(address);
        selectiveCallView.selcall_type = type;
        selectiveCallView.parentName = "";
        selectiveCallView.operatorAvatar = c.avatar;
        selectiveCallView.operatorName = c.name;
        selectiveCallView.operatorTitle = c.title;
        selectiveCallView.network = network;
        main.isInboundCall = false;
        var shown = callWindow.visible;
        main_window.showAndRaise(callWindow, main.use_fullscreen);
        // The window still shows the last call's end: it turns to this one.
        if (shown)
            selectiveCallView.callAskedWhileShown();
        return true;
    }

    function launchMessage(name, network, address, channel) {
        main.selectedCallName = name;
        main.selectedCallNetwork = network;
        main.selectedCallAddress = address;
        main.selectedCallChannel = channel;
        var c = card(address);
        var type = networkType(network);
        if (type < 0) {
            console.log("ERROR: invalid network name!");
            return false;
        }
        main.selectedCallType = type;
        main_window.openConversationWith(type, c.avatar, name, c.title, network, address);
        return true;
    }

    // Every check opens a viewer window of its own.
    function launchCheckProp(name, avatar, network, address) {
        var component = Qt.createComponent("qrc:/qml/PropagationViewerWindow.qml");
        if (component.status !== Component.Ready) {
            console.log("Error:" + component.errorString());
            return null;
        }
        var w = component.createObject(main);
        if (!w) {
            console.log("Error:" + component.errorString());
            return null;
        }
        w.init(name, avatar, network, address);
        w.show();
        w.raise();
        return w;
    }

    property Connections bridgeEvents: Connections {
        target: backend_stub
        function onGuiLaunchCall(name, network, address, channel) {
            launches.launchCall(name, network, address, channel);
        }
        function onGuiLaunchMessage(name, network, address, channel) {
            launches.launchMessage(name, network, address, channel);
        }
        function onGuiLaunchCheckProp(name, avatar, network, address) {
            launches.launchCheckProp(name, avatar, network, address);
        }
        function onCliSetScan(val) {
            main.user_scan_mode = val;
        }
    }
}

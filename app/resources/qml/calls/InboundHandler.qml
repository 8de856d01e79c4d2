// The link controller's reports of receptions: every decoded call and
// message is logged, an inbound call rings in the call window, an inbound
// message is filed in the conversation store and alerts the operator, and
// received positions open the location dialogs. Lives as long as the main
// window (the directory page holds it).
import QtQuick 2.15
import "callrules.js" as Rules

QtObject {
    id: handler

    property var root: null

    // Timers, models, windows and dialogs of the root (names resolved by

    // CallScope in the program); the root itself where it holds them.

    property var scope: root
    property var bridge: (typeof backend_stub !== "undefined") ? backend_stub : null
    // The inbound call page and the window it fills.
    property var inboundPage: null
    property var callWindow: scope ? scope.callWindow : null
    // Host of the web map service that shows received positions.
    property string mapHost: "www.google.com"

    function dialogs() {
        return scope.main_window ? scope.main_window : root
    }
    function from(v) {
        return Number(v[4]) > 4 ? String(v[0]) : String(v[1])
    }
    function to(v) {
        return Number(v[4]) > 4 ? String(v[2]) : String(v[3])
    }
    function isOwn(addr) {
        return Rules.isOwnAddress(addr, root.aleSelfAddrs, root.myAddr, root.myAddr6)
    }
    function contactRow(addr) {
        var c = scope.contactModel.findContact(addr)
        return c && c.length > 0 ? c : []
    }
    function khz(v) {
        return Number(v[10]) / 1000
    }

    function onMessageReceived(varlist) {
        var v = varlist.slice()
        root.selcall_indicator_flash_done()
        if (v[2] === undefined || v[2] === null || String(v[2]) === "")
            v[2] = "--"
        if (v[12] === undefined || v[12] === null)
            v[12] = "--"
        var f = from(v), t = to(v)
        var type = Number(v[4])
        var fromUs = isOwn(f) && t !== ""
        var sender = (type === 7 || type === 8) ? "GROUND" : String(v[0])
        var msgType = (type === 7 || type === 8) ? type : Number(v[11])
        if (f !== "" && t !== "") {
            scope.allActivityModel.newEvent(sender, v[1], v[2], v[3], type, v[7], v[8], v[10], v[13], v[14], v[5],
                                           msgType, 1, v[12], v[6], fromUs)
            scope.allActivityModel.deleteEventsOlderThan(root.callHistoryCount)
        }
        var net = Rules.indexOf(root.networkNames, String(v[14]))
        var filtered = net >= 0 && root.networkFilterShortAddrs && isTrue(root.networkFilterShortAddrs[net])
        if (filtered && f.length < 4)
            return
        if (contactRow(f).length === 0 && !isOwn(f)) {
            scope.newStationsModel.newEvent(sender, type, v[7], v[8], v[10], v[13], v[14], v[5], msgType, 1, v[12],
                                           v[6])
            scope.newStationsModel.deleteEventsOlderThan(root.callHistoryCount)
        }
    }
    function isTrue(x) {
        return x === true || x === 1 || x === "1" || x === "true"
    }

    // `signalType` is the same for every call (120, a call rather than a
    // message); the call's protocol, which decides how it is answered and
    // ended, is the record's type column.
    function onInboundCall(varlist, groupSize, groupName, signalType) {
        var v = varlist
        var type = Number(v[4])
        root.dest_selcall_type = type
        var f = from(v)
        var group = type > 4 ? groupName : String(v[3])
        root.selectedCallNetwork = String(v[14])
        root.selectedCallChannel = String(v[13])
        root.selectedCallAddress = f
        root.selectedCallType = type
        if (scope.message_received_timeout.running && type > 4)
            return
        if (root.callInProgress || root.inComingCall || root.sendingCall)
            return
        var row = contactRow(f)
        var contact = row.length > 0
        if (!contact) {
            row = [f]
            for (var i = 0; i < 11; ++i)
                row.push("--")
            row.push(type)
            root.selectedCallName = "--"
        } else {
            root.selectedCallName = row[1]
        }
        bridge.showMessage("Received Call", "From: " + f + " on " + khz(v) + " kHz" + "\n" + new Date().toUTCString()
                           + "\n")
        // The call rings in its own window; the main window stays on the
        // operator's view.
        inboundPage.selcall_type = type
        inboundPage.modelData = row
        inboundPage.groupSize = groupSize
        inboundPage.groupAddr = group
        inboundPage.isContact = contact
        root.isInboundCall = true
        showWindow()
    }
    function showWindow() {
        if (!callWindow)
            return
        if (root.use_fullscreen)
            callWindow.showFullScreen()
        else
            callWindow.show()
        callWindow.raise()
    }

    function inMessageView() {
        return root.inMessageView === true
    }

    function onInboundMsg(varlist, groupSize, groupName) {
        var v = varlist
        var type = Number(v[4])
        root.dest_selcall_type = type
        var f = from(v), t = to(v)
        var destSelcall = String(v[3])
        scope.message_answer_timeout.restart()
        scope.message_received_timeout.restart()
        root.selectedCallNetwork = String(v[14])
        root.selectedCallChannel = String(v[13])
        root.selectedCallAddress = f
        root.selectedCallType = type
        var row = contactRow(f)
        root.selectedCallName = row.length > 0 ? row[1] : "--"

        var kind = Rules.messageKind(destSelcall, groupSize)
        var groupDest = Rules.addressKind(destSelcall).group
        var recipient
        if (groupDest)
            recipient = destSelcall
        else if (t === "?@?" && root.inCallGroupSize > 0 && inMessageView())
            recipient = root.inConversationWith
        else if (groupSize > 0)
            recipient = groupName
        else
            recipient = "Me"

        if (inMessageView()) {
            if (type === 6)
                root.handshakeComplete = false
            root.isInConversation = true
        } else {
            if ((type === 4 && groupDest) || (type !== 4 && groupSize > 0))
                scope.convModel.setRecipientGroup(recipient)
            else
                scope.convModel.setRecipient(recipient)
        }
        var filed = Rules.filedMessage(type, v[12], Number(v[9]))
        scope.convModel.newMessage(f, recipient, filed.text, filed.status, root.selectedCallName,
                                  root.selectedCallNetwork)
        scope.convModel.deleteEventsOlderThan(root.messageHistoryCount)
        scope.convModelIndex.setFilterMatch("")

        var other
        if (groupDest)
            other = t !== root.inConversationWith && t !== "?@?"
        else
            other = f !== root.inConversationWith && t !== "?@?"
        other = other || type !== root.inConversationType
        if (!inMessageView() || other) {
            alert(kind)
            var d = dialogs().msg_dialog
            d.title = kind.title
            d.groupSize = groupSize
            d.selcall = groupDest ? destSelcall : String(v[1])
            d.callsign = groupSize > 0 ? groupName : String(v[0])
            d.network = String(v[14])
            d.msg_dialog_info_line1 = f + " on " + khz(v) + " kHz"
            d.msg_dialog_info_line2 = String(v[12])
            d.msg_dialog_info_line3 = Rules.utcNow()
            d.isEmergency = kind.kind === "emergency"
            if (d.icon !== undefined)
                d.icon = kind.icon
            d.visible = true
            if (scope.main_window && scope.main_window.raise)
                scope.main_window.raise()
            bridge.showMessage("Received " + kind.tray + " Message", "From: " + f + " on " + khz(v) + " kHz" + "\n"
                               + Rules.utcNow() + "\n" + String(v[12]))
        } else {
            Rules.play(root, bridge, root.msg_alert_selective_source)
        }
    }
    function alert(kind) {
        if (kind.alert === "emergency") {
            scope.msg_alert_emergency_itimer.start()
            var d = dialogs().msg_dialog
            if (d.msg_dialog_flash_timer)
                d.msg_dialog_flash_timer.start()
        } else if (kind.alert === "selective") {
            scope.msg_alert_selective_itimer.start()
        } else {
            Rules.play(root, bridge, root["msg_alert_" + kind.alert + "_source"])
        }
    }

    function recordSender(fromAddr, lat, lon) {
        root.from_location_lat = Number(lat)
        root.from_location_lon = Number(lon)
        var row = contactRow(fromAddr)
        root.from_location_callsign = row.length > 0 ? String(row[0]) : "--"
        root.from_location_selcall = fromAddr
    }
    function showLocation(fromAddr, line2, url, emergency) {
        var d = dialogs().location_event_dialog
        d.avatar = emergency ? "qrc:/exclamation-triangle.svg" : "qrc:/search-location.svg"
        d.location_event_line1 = fromAddr
        d.location_event_line2 = line2
        d.url = url
        d.isEmergency = emergency
        if (emergency) {
            scope.msg_alert_emergency_itimer.start()
            if (d.location_dialog_flash_timer)
                d.location_dialog_flash_timer.start()
        }
        d.visible = true
        root.loc_activity()
    }
    function onLocationMessage(toAddr, fromAddr, lat, lon) {
        recordSender(fromAddr, lat, lon)
        showLocation(fromAddr, Rules.positionText(lat, lon), Rules.mapsUrl(mapHost, lat, lon), toAddr === "0000")
    }
    function onEmergencyLocationMessage(toAddr, fromAddr, lat, lon) {
        recordSender(fromAddr, lat, lon)
        showLocation(fromAddr, Rules.positionText(lat, lon), Rules.mapsUrl(mapHost, lat, lon), true)
    }
    function onLocationMessageError(toAddr, fromAddr, errormsg) {
        var e = dialogs().location_error_dialog
        e.location_error_line1 = fromAddr
        e.location_error_line2 = errormsg
        e.visible = true
        if (toAddr === "0000") {
            var row = contactRow(fromAddr)
            root.from_location_callsign = row.length > 0 ? String(row[0]) : "--"
            root.from_location_selcall = fromAddr
            showLocation(fromAddr, "location error", "", true)
        } else {
            root.loc_activity()
        }
    }
    function onLocationRequest(fromAddr) {
        root.loc_activity_on()
    }

    property Connections connections: Connections {
        target: handler.bridge
        ignoreUnknownSignals: true
        function onMessageReceived(varlist) {
            handler.onMessageReceived(varlist)
        }
        function onInboundCall(varlist, groupSize, groupName, type) {
            handler.onInboundCall(varlist, groupSize, groupName, type)
        }
        function onInboundMsg(varlist, groupSize, groupName) {
            handler.onInboundMsg(varlist, groupSize, groupName)
        }
        function onLocationMessage(toAddr, fromAddr, lat, lon) {
            handler.onLocationMessage(toAddr, fromAddr, lat, lon)
        }
        function onEmergencyLocationMessage(toAddr, fromAddr, lat, lon) {
            handler.onEmergencyLocationMessage(toAddr, fromAddr, lat, lon)
        }
        function onLocationMessageError(toAddr, fromAddr, errormsg) {
            handler.onLocationMessageError(toAddr, fromAddr, errormsg)
        }
        function onLocationRequest(fromAddr) {
            handler.onLocationRequest(fromAddr)
        }
    }
}

// What the selection drawers share: a modal pop-up centred over the main
// window, the touch tone, the station card, and the ways a drawer hands
// over to the call window, the conversation window or the engine.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.LocalStorage 2.15 as Sql
import "callrules.js" as Rules

Popup {
    id: drawer
    property var root: null
    // Timers, models, windows and dialogs of the root (names resolved by
    // CallScope in the program); the root itself where it holds them.
    property var scope: root
    property var bridge: (typeof backend_stub !== "undefined") ? backend_stub : null
    property string headerText: ""

    modal: true
    focus: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(parent ? parent.width : 400, 420)
    height: Math.min(parent ? parent.height : 520, 560)
    closePolicy: Popup.CloseOnEscape

    function play(src) {
        Rules.play(root, bridge, src)
    }
    function canCall(network) {
        return root.canCallOnThisNetwork ? root.canCallOnThisNetwork(network) : false
    }
    function isGroup(address) {
        return root.isGroupFun ? root.isGroupFun(address) : Rules.addressKind(address).group
    }

    // Name, title and picture of the selected station.
    function stationCard() {
        var c = scope.contactModel.findContact(root.selectedCallAddress)
        if (c && c.length > 0)
            return {
                "name": String(c[1]),
                "title": String(c[2]),
                "avatar": c[11] === undefined || String(c[11]) === "" ? "--" : String(c[11])
            }
        return {
            "name": "--",
            "title": "--",
            "avatar": isGroup(root.selectedCallAddress) ? "qrc:/Net_Icon_Gray_1.svg" : "qrc:/contacts_grey.svg"
        }
    }

    function openCallWindow(channel) {
        var card = stationCard()
        var page = scope.selectiveCallPageDrawer
        page.selcall_type = root.selectedCallType
        page.parentName = ""
        page.operatorAvatar = card.avatar
        page.operatorName = card.name
        page.operatorTitle = card.title
        page.network = root.selectedCallNetwork
        root.selectedCallChannel = channel
        close()
        root.isInboundCall = false
        var shown = scope.callWindow.visible
        if (root.use_fullscreen)
            scope.callWindow.showFullScreen()
        else
            scope.callWindow.show()
        // The window still shows the last call's end: it turns to this one.
        if (shown)
            page.callAskedWhileShown()
    }

    function openConversationWindow() {
        var card = stationCard()
        root.selectedCallName = card.name
        var conv = scope.conversationPageDrawer
        close()
        if (!conv)
            return
        conv.selcall_type = root.selectedCallType
        conv.operatorAvatar = card.avatar
        conv.operatorName = card.name
        conv.operatorTitle = card.title
        conv.network = root.selectedCallNetwork
        conv.address = root.selectedCallAddress
        conv.init()
        if (root.use_fullscreen)
            scope.conversationDrawer.showFullScreen()
        else
            scope.conversationDrawer.show()
        scope.conversationDrawer.raise()
    }

    // Sends the selected message on the channels `chans`.
    function sendMessage(chans, q, lqa, link) {
        var t = root.selectedCallType
        if (t === 5)
            bridge.send_aqc_call(root.selectedCallAddress, root.selectedCallMessage, root.selectedCallNetwork, chans,
                                 false, q)
        else if (t === 6)
            bridge.send_ale_call(root.selectedCallAddress, root.selectedCallMessage, root.selectedCallNetwork, chans,
                                 lqa, lqa, false, q, link)
        else
            bridge.send_page(t, root.preamble_short, root.selectedCallAddress,
                             root.selectedCallAddress.length > 4 ? root.myAddr6 : root.myAddr,
                             root.selectedCallMessage, root.selectedCallNetwork, chans)
        messageSent()
    }
    // The message the drawer sent is stored: `id` is its row.
    signal messageFiled(var id)
    function messageSent() {
        root.sendingCall = true
        scope.selcall_flash_timer.start()
        messageFiled(scope.convModel.newMessage("Me", root.selectedCallAddress, root.selectedCallMessage, 0,
                                                root.selectedCallName, root.selectedCallNetwork))
        scope.convModel.deleteEventsOlderThan(root.messageHistoryCount)
        scope.convModelIndex.setFilterMatch("")
        close()
    }

    // A key of the operator's configuration store; kept in memory when the
    // root has no store (as in the page tests).
    property var memoryConfig: ({})
    function configDb() {
        if (!root || !root.getConfigDatabaseName)
            return null
        return Sql.LocalStorage.openDatabaseSync(root.getConfigDatabaseName(), "1.0",
                                                 "Config Database for Pellox Messenger", 1000000)
    }
    function seedConfig(name, value) {
        var db = configDb()
        if (!db) {
            if (memoryConfig[name] === undefined)
                memoryConfig[name] = value
            return
        }
        db.transaction(function (tx) {
            tx.executeSql("CREATE TABLE IF NOT EXISTS PelloxMessengerConfig(config_name TEXT UNIQUE, config_value INTEGER)")
            tx.executeSql("INSERT OR IGNORE INTO PelloxMessengerConfig VALUES(?, ?)", [name, value])
        })
    }
    function readConfig(name) {
        var db = configDb()
        if (!db)
            return memoryConfig[name]
        var v
        db.readTransaction(function (tx) {
            var rs = tx.executeSql("SELECT config_value FROM PelloxMessengerConfig WHERE config_name = ?", [name])
            if (rs.rows.length > 0)
                v = rs.rows.item(0).config_value
        })
        return v
    }
    // The remembered choice is a convenience: a store that refuses it
    // (full disk, read-only file) must not stop the send or the abort that
    // follows.
    function writeConfig(name, value) {
        var db = configDb()
        if (!db) {
            memoryConfig[name] = value
            return
        }
        try {
            db.transaction(function (tx) {
                tx.executeSql("CREATE TABLE IF NOT EXISTS PelloxMessengerConfig(config_name TEXT UNIQUE, config_value INTEGER)")
                tx.executeSql("REPLACE INTO PelloxMessengerConfig VALUES(?, ?)", [name, value])
            })
        } catch (e) {
            memoryConfig[name] = value
            console.log("drawer choice not stored: " + e)
        }
    }
}

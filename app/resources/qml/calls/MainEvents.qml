// The main window's reactions to the engine's events: keeps the root state
// in step with the station's lists and the radio, the transmit indicators,
// the link state and its timer, soundings and data transfers; records every
// call event in the activity and new-stations lists and every link in the
// own-calls list; shows the dialogs that belong to these events.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "callrules.js" as Rules

Item {
    id: events

    property var root: null

    // Timers, models, windows and dialogs of the root (names resolved by

    // CallScope in the program); the root itself where it holds them.

    property var scope: root
    property var bridge: (typeof backend_stub !== "undefined") ? backend_stub : null
    // The drawers whose rows the test and sounding events reset.
    property var manualSelectDrawer: null
    property var soundChannelSelectDrawer: null
    // Whether the radio settings page shows CAT errors itself.
    property bool inRadioSettingsPage: root ? root.inRadioSettingsPage === true : false

    property alias networkConflictDialog: network_conflict_dialog
    property alias catErrorDialog: cat_error_dialog
    property alias audioErrorDialog: audio_error_dialog
    readonly property string audioErrorText: "Audio device has stopped working! Trying to open it again..."
    readonly property string audioFatalText: "Audio device cannot be opened again: its sound server has gone. "
                                             + "Restart TAVREL to use it again."
    readonly property string audioNotOpenedText: "Audio device did not open...\nNOTE: check the devices in Audio Settings!"
    readonly property string audioBackText: "Audio device is working again."
    // An error was shown and the card has not been back since.
    property bool audioFailed: false
    property alias channelsBusyDialog: channels_busy_dialog
    property alias anycallDialog: anycall_dialog
    property alias netcallDialog: netcall_dialog
    property alias soundingDialog: sounding_dialog
    property alias soundingAbortedDialog: sounding_aborted_dialog
    property alias dtmTxDialog: dtm_tx_dialog
    property alias dtmRxDialog: dtm_rx_dialog
    property alias sendingFailedDialog: sending_failed_dialog

    function play(src) {
        Rules.play(root, bridge, src)
    }
    function isOwn(addr) {
        return Rules.isOwnAddress(addr, root.aleSelfAddrs, root.myAddr, root.myAddr6)
    }
    function resetManualRows() {
        if (manualSelectDrawer)
            manualSelectDrawer.resetChanSelectStates()
    }
    function meterRx() {
        root.signal_meter_text = "RX"
        root.signal_meter_tx = false
        root.signal_meter_color = root.foregroundColor !== undefined ? root.foregroundColor : "black"
    }
    function hideLinkingDialogs() {
        anycall_dialog.close()
        netcall_dialog.close()
    }
    function stopSoundingFlash() {
        root.sounding = false
        root.sounding_flash = false
        scope.soundingFlashTimer.stop()
    }
    function clearCallFlags() {
        root.callInProgress = false
        root.testInProgress = false
        root.sendingCall = false
        root.endingCall = false
        root.inComingCall = false
    }

    function setChannels(names, freqs, modes, scans, txs, rxen, txen, traffics) {
        root.channelNames = names
        root.channelFrequencies = freqs
        root.channelModes = modes
        root.channelScans = scans
        root.channelTxs = txs
        root.channelBandRxEnables = rxen
        root.channelBandTxEnables = txen
        root.channelTraffics = traffics
    }
    function sounding_start() {
        if (root.ale_sounding_dialog)
            sounding_dialog.open()
        root.sounding = true
        root.sounding_flash = true
        scope.soundingFlashTimer.start()
    }
    // The operator's Abort in the sounding dialog.
    function abortSounding() {
        var r = root
        bridge.tx_abort()
        r.sounding = false
        if (r.user_scan_mode) {
            r.sql = "O"
            bridge.changeSql("O")
            r.user_scan_mode = false
            bridge.setScan(false)
        }
        sounding_dialog.close()
        sounding_aborted_dialog.open()
    }
    function sounding_end() {
        sounding_dialog.close()
        root.sounding = false
        scope.soundingFlashTimer.stop()
        root.sounding_flash = false
        if (soundChannelSelectDrawer)
            soundChannelSelectDrawer.resetChanSelectStates()
    }

    function callLinked(to_address, from_address, frequency) {
        var wasLinked = root.isLinked
        // Each exchange on the link (a message) reports it linked again: the
        // call's time runs from the first.
        if (!wasLinked) {
            root.calltime_secs = 0
            scope.callTimer.restart()
        }
        root.aqc_link_indicator_flash_on()
        if (!wasLinked && root.dest_selcall_type > 4)
            play(":/beep2_2khz_100ms.wav")
        if (!wasLinked && root.currentFreqVoicePermitted && !root.channelAudio)
            bridge.setModeVoice()
        root.isLinked = true
        root.linkHangingUp = false
        hideLinkingDialogs()
        if (root.channelAudio) {
            Rules.operate(root, bridge, "set_operator_channel_mute", false)
        } else {
            root.sql = "O"
            bridge.changeSql("O")
        }
    }

    // The network lists, and the conflict check when a page asked for it.
    function networksReceived(networks) {
        var names = [], dwells = [], types = [], sounds = [], preambles = [], reports = [], voices = [], txs = [],
        filters = [], chans = []
        for (var i = 0; i + 9 < networks.length; i += 10) {
            names.push(networks[i])
            dwells.push(networks[i + 1])
            types.push(networks[i + 2])
            sounds.push(networks[i + 3])
            preambles.push(networks[i + 4])
            reports.push(networks[i + 5])
            voices.push(networks[i + 6])
            txs.push(networks[i + 7])
            filters.push(networks[i + 8])
            chans.push(networks[i + 9])
        }
        root.networkNames = names
        root.networkDwells = dwells
        root.networkTypes = types
        root.networkSounds = sounds
        root.networkPreambles = preambles
        root.networkReports = reports
        root.networkVoices = voices
        root.networkTxs = txs
        root.networkFilterShortAddrs = filters
        root.networkChannels = chans
        if (root.enableNetworkConflictChecking) {
            checkNetworkConflicts()
            root.enableNetworkConflictChecking = false
        }
    }
    function checkNetworkConflicts() {
        var seen = {
            "5": [],
            "6": []
        }
        for (var i = 0; i < root.networkNames.length; ++i) {
            var type = Number(root.networkTypes[i])
            if (Number(root.networkDwells[i]) <= 0 || (type !== 5 && type !== 6))
                continue
            var chans = String(root.networkChannels[i]).split(",")
            for (var c = 0; c < chans.length; ++c) {
                if (chans[c] === "")
                    continue
                var at = Rules.indexOf(root.channelNames, chans[c])
                if (at < 0)
                    continue
                var freq = root.channelFrequencies[at]
                if (seen[type].indexOf(Number(freq)) >= 0) {
                    console.log("found duplicate frequency, warn user!")
                    network_conflict_dialog.detail = "\nChannel frequency " + freq + " is assigned to more than one\n"
                            + (type === 5 ? "AQC network (including " : "ALE network\n(including ")
                            + root.networkNames[i] + ").\n\nThis may cause unexpected behavior if the controller cannot\n"
                            + "distinguish what network an inbound call is for."
                    network_conflict_dialog.open()
                }
                seen[type].push(Number(freq))
            }
        }
    }

    function sortedLqaReceived(freqs, bers, sinads) {
        var model = scope.channelSelectModel
        if (freqs.length === 0)
            return
        // One frequency is the update of a listed row after a channel test,
        // or the whole list of a network with one channel (the list is
        // emptied when the drawer asks for it).
        if (freqs.length === 1 && model.count > 0) {
            var at = Rules.networkChannelIndex(root, root.selectedCallNetwork, freqs[0])
            for (var r = 0; r < model.count; ++r) {
                if (Number(model.get(r).frequency) !== Number(freqs[0]))
                    continue
                model.set(r, {
                              "name": at >= 0 ? root.channelNames[at] : model.get(r).name,
                              "frequency": Number(freqs[0]),
                              "mode": at >= 0 ? root.channelModes[at] : model.get(r).mode,
                              "ber": Number(bers[0]),
                              "sinad": Number(sinads[0]),
                              "state": "listen",
                              "type": "(c)"
                          })
            }
            return
        }
        model.clear()
        for (var i = 0; i < freqs.length; ++i) {
            var c = Rules.networkChannelIndex(root, root.selectedCallNetwork, freqs[i])
            model.append({
                             "name": c >= 0 ? String(root.channelNames[c]) : "",
                             "frequency": Number(freqs[i]),
                             "ber": Number(bers[i]),
                             "sinad": Number(sinads[i]),
                             "mode": c >= 0 ? String(root.channelModes[c]) : "",
                             "state": "listen",
                             "type": "(h)"
                         })
        }
        var shown = []
        for (var r = 0; r < model.count; ++r)
            shown.push(model.get(r).name)
        console.log("channel list of " + Rules.loggable(root.selectedCallNetwork) + ": " + Rules.loggable(shown.join(", ")))
    }

    function callStatusReceived(s) {
        var to = String(s[0]), from = String(s[1])
        if (to === "" && from === "")
            return
        var selcallType = Number(s[4])
        var callsign = "--", selcall = "--", destCallsign = "--", destSelcall = "--"
        if (selcallType > 4) {
            callsign = from
            destCallsign = to
        } else {
            selcall = from
            destSelcall = to
        }
        var message = String(s[2])
        var msgType = message !== "" ? 116 : Number(s[3])
        var sent = isOwn(from) && to !== ""
        scope.allActivityModel.newEvent(callsign, selcall, destCallsign, destSelcall, selcallType, s[6], s[7], s[8],
                                       s[9], s[10], s[5], msgType, 1, message, s[11], sent)
        scope.allActivityModel.deleteEventsOlderThan(root.callHistoryCount)
        var contact = scope.contactModel.findContact(from)
        if ((!contact || contact.length === 0) && !isOwn(from)) {
            scope.newStationsModel.newEvent(from, selcallType, s[6], s[7], s[8], s[9], s[10], s[5], msgType, 1,
                                           message, s[11])
            scope.newStationsModel.deleteEventsOlderThan(root.callHistoryCount)
        }
    }

    function linkedReceived(s) {
        var callType = Number(s[3])
        console.log("Linked, call type:", callType)
        if (callType === 5)
            root.isAqcLinked = true
        callLinked(s[0], s[1], s[8])
        var message = String(s[2])
        var msgType = message !== "" ? 116 : 120
        var from = String(s[1])
        var inbound = !isOwn(from)
        var address = inbound ? from : String(s[0])
        scope.myCallsModel.newEvent(address, "--", callType, s[6], s[7], s[8], s[9], s[10], s[5], msgType, 1, message,
                                   s[11], inbound)
        scope.myCallsModel.deleteEventsOlderThan(root.callHistoryCount)
    }

    function notInLinkReceived() {
        scope.callTimer.stop()
        root.handshakeComplete = true
        root.isInConversation = false
        hideLinkingDialogs()
        root.isLinked = false
        root.isAqcLinked = false
        root.hangupInProgress = false
        root.linkHangingUp = false
        dtm_rx_dialog.close()
        // The link that carried a received message has ended: a call after
        // it is a call of its own, and rings.
        if (scope.message_received_timeout)
            scope.message_received_timeout.stop()
        // The end of the link before a call that waits for it: the call
        // goes on.
        if (root.callBehindHangup === true)
            return
        root.selectedCallLqaPoll = false
        root.selcall_indicator_flash_done()
        clearCallFlags()
    }

    function linkFailedReceived() {
        // The link cut by END CALL while its leave-link waits: a call asked
        // for meanwhile keeps its own flags.
        if (root.linkHangingUp && root.callBehindHangup === true) {
            root.isAqcLinked = false
            root.isLinked = false
            return
        }
        root.sendingCall = false
        if (root.testInProgress) {
            root.testInProgress = false
            resetManualRows()
            root.selcall_indicator_flash_done()
        }
        root.isAqcLinked = false
        root.isLinked = false
        root.handshakeComplete = true
        root.selcall_indicator_flash_done()
        hideLinkingDialogs()
        sounding_dialog.close()
        stopSoundingFlash()
        clearCallFlags()
    }

    Connections {
        target: events.bridge
        ignoreUnknownSignals: true

        function onAddressDbGetAddresses(addresses, networks, primaries) {
            root.aleSelfAddrs = addresses
            root.aleSelfNetworks = networks
            root.aleSelfPrimaries = primaries
        }
        function onChannelDbGetChannels(n, f, m, s, t, rx, tx, tr) {
            events.setChannels(n, f, m, s, t, rx, tx, tr)
        }
        function onChannelDbFindChannels(n, f, m, s, t, rx, tx, tr) {
            events.setChannels(n, f, m, s, t, rx, tx, tr)
        }
        function onChannelDbFindChannel(n, f, m, s, t, rx, tx, tr) {
            events.setChannels(n, f, m, s, t, rx, tx, tr)
        }
        function onNetworkDbGetNetworks(networks) {
            events.networksReceived(networks)
        }
        function onAleNetDbGetNets(names, addresses, networks, links, responses, members) {
            root.aleNetNames = names
            root.aleNetAddresses = addresses
            root.aleNetNetworks = networks
            root.aleNetLinks = links
            root.aleNetResponses = responses
            root.aleNetMembers = members
        }
        function onLqaDbGetSortedLqa(freqs, bers, sinads) {
            events.sortedLqaReceived(freqs, bers, sinads)
        }
        function onChannel(chname, netname, chmode, frequency, voice) {
            root.currentChannel = chname
            root.mode = chmode
            var at = Rules.indexOf(root.radioCapModes, chmode)
            if (at >= 0)
                root.modeIdx = at
            else
                console.log("mode not found in known cap modes!")
            root.currentNetwork = netname
            root.currentFreqVoicePermitted = voice
            root.currentFreq = frequency
            var d = Rules.frequencyDigits(frequency)
            var names = ["currentGhz100", "currentGhz10", "currentGhz1", "currentMhz100", "currentMhz10", "currentMhz1",
                         "currentKhz100", "currentKhz10", "currentKhz1", "currentKhz01", "currentKhz001"]
            for (var i = 0; i < names.length; ++i)
                root[names[i]] = d[i]
        }
        function onRadioCaps(caps) {
            root.radioCapModes = String(caps[0]).split(",")
            var agcs = String(caps[1]) === "" ? [] : String(caps[1]).split(",")
            root.radioCapAgcLevels = agcs
            root.radioCapVolumeCtrl = caps[2]
            root.radioCapNetworkSelect = caps[3]
            console.log("radio caps:", caps[0], caps[1], caps[2], caps[3])
            if (agcs.length > 0) {
                if (root.agc !== "" && root.agc !== "None") {
                    var at = agcs.indexOf(root.agc)
                    if (at >= 0)
                        root.agcIdx = at
                } else {
                    root.agc = agcs[0]
                    root.agcIdx = 0
                }
            } else {
                root.agc = ""
            }
        }
        function onScanning() {
            root.scanning = true
            root.sounding = false
            if (!root.userMuteDisabled) {
                root.volumeMuted = true
                Rules.operate(events.root, events.bridge, "set_operator_channel_mute", true)
            }
            events.clearCallFlags()
        }
        function onNotScanning() {
            root.scanning = false
        }
        function onUserScanMode(scan_mode) {
            root.user_scan_mode = scan_mode
        }
        function onVoiceModeChange(isVoice) {
            root.callModeVoice = isVoice
        }
        function onSquelchChanged(squelch) {
            root.sql = squelch
            if (squelch === "S") {
                if (!root.userMuteDisabled) {
                    root.volumeMuted = true
                    if (root.channelAudio)
                        Rules.operate(events.root, events.bridge, "set_operator_channel_mute", true)
                }
            } else {
                root.volumeMuted = false
                if (root.channelAudio)
                    Rules.operate(events.root, events.bridge, "set_operator_channel_mute", false)
            }
        }
        function onCatStatus(msg) {
            if (msg === "Opened") {
                events.bridge.getRadioCaps()
                events.bridge.getChannel()
            }
        }
        function onCatError(msg) {
            console.log("CAT ERROR: " + msg)
            if (!events.inRadioSettingsPage) {
                cat_error_dialog.text = msg
                cat_error_dialog.open()
            }
        }
        function onTxActive() {
            console.log("GOT TX ACTIVE")
            root.signal_meter_text = "TX"
            root.signal_meter_tx = true
            root.signal_meter_color = "#FF3D00"
            scope.selcall_flash_timer.start()
        }
        function onTxComplete() {
            console.log("GOT TX COMPLETE")
            root.selcall_indicator_flash_done()
            events.meterRx()
            root.loc_activity_off()
        }
        function onAudioInterfaceError() {
            console.log("Audio interface error!")
            events.audioFailed = true
            audio_error_dialog.text = events.audioErrorText
            audio_error_dialog.open()
        }
        // The modem gave up opening its sound card: a sound server that
        // went away under a stream cannot be reached again by this process,
        // so cables and settings will not bring it back; any other device
        // simply did not open (one that does not exist, or is taken).
        function onAudioInterfaceFatal(serverGone) {
            console.log("Audio interface failed!")
            events.audioFailed = true
            audio_error_dialog.text = serverGone ? events.audioFatalText : events.audioNotOpenedText
            audio_error_dialog.open()
        }
        // The card is back after an error: the window says so, in place of
        // the error, rather than leave it standing.
        function onAudioInterfaceOpen() {
            if (!events.audioFailed)
                return
            console.log("Audio interface back")
            events.audioFailed = false
            audio_error_dialog.text = events.audioBackText
            audio_error_dialog.open()
        }
        function onMessageAbort() {
            events.meterRx()
            events.stopSoundingFlash()
            root.handshakeComplete = true
            events.clearCallFlags()
        }
        function onCallDetect() {
            if (!scope.selcall_flash_timer.running)
                scope.selcall_flash_timer.start()
            scope.selcall_flash_period_timer.restart()
            scope.data_show_timer.restart()
        }
        function onTestSent() {
            root.sendingCall = false
            root.testInProgress = false
            events.resetManualRows()
        }
        function onAleTestSent(frequency, handshake) {
            var d = events.manualSelectDrawer
            if (!d || !d.visible)
                return
            root.selectedCallLqaPoll = false
            root.sendingCall = false
            root.testInProgress = false
            if (handshake)
                d.reloadSelectedLqaFreq(frequency)
            d.resetChanSelectStates()
        }
        function onCallStatus(status) {
            events.callStatusReceived(status)
        }
        function onLinked(status) {
            events.linkedReceived(status)
        }
        function onNotInLink(frequency) {
            events.notInLinkReceived()
        }
        function onLinkFailed(failmsg) {
            events.linkFailedReceived()
        }
        function onAnycallLinking() {
            anycall_dialog.open()
        }
        function onNetcallLinking() {
            netcall_dialog.open()
        }
        function onAleHandshakeComplete() {
            root.handshakeComplete = true
        }
        function onRevertiveSent() {
            if (root.currentFreqVoicePermitted && root.isLinked)
                events.bridge.setModeVoice()
        }
        function onCwIdSent() {
            root.cw_flash_done()
            root.hangupInProgress = false
        }
        function onLqaExchange(berInbound, sinadInbound, berOutbound, sinadOutbound) {
            console.log("Report Sent:", berInbound, sinadInbound)
            console.log("Report Recvd:", berOutbound, sinadOutbound)
        }
        function onSounding() {
            events.sounding_start()
        }
        function onSoundingComplete() {
            events.sounding_end()
        }
        function onUserEventMessage(message) {
            var d = scope.user_event_dialog
            if (d) {
                d.text = message
                d.show()
                d.raise()
            }
        }
        function onLbtAbort(name, freq) {
            channels_busy_dialog.open()
        }
        function onDtmTransferStatus(status, isRx) {
            var d = isRx ? dtm_rx_dialog : dtm_tx_dialog
            if (!d.visible)
                d.open()
            d.text = status
        }
        function onDtmMessageSent() {
            console.log("DTM message sent")
            root.selcall_indicator_flash_done()
            dtm_tx_dialog.close()
        }
        function onDtmMessageAbort() {
            console.log("DTM abort event")
            root.aqc_link_indicator_flash_cont_off()
            root.selcall_indicator_flash_done()
            if (dtm_tx_dialog.visible || dtm_rx_dialog.visible) {
                dtm_tx_dialog.close()
                dtm_rx_dialog.close()
                sending_failed_dialog.open()
            }
        }
    }

    Connections {
        target: events.root ? events.scope.newStationsModel : null
        ignoreUnknownSignals: true
        function onNewCount(count) {
            var added = count - events.root.newStationsCount
            events.root.newStationsCount = count
            if (events.root.noteRecents)
                events.root.noteRecents(added)
        }
    }
    Connections {
        target: events.root ? events.scope.myCallsModel : null
        ignoreUnknownSignals: true
        function onNewMissedCount(count) {
            var added = count - events.root.missedCallsCount
            events.root.missedCallsCount = count
            if (events.root.noteRecents)
                events.root.noteRecents(added)
        }
    }

    // A fixed width: sized by its own text, a dialog with buttons measures
    // itself in a loop.
    component TextDialog: Dialog {
        id: dlg
        property string text: ""
        anchors.centerIn: Overlay.overlay
        width: Math.min(420, (Overlay.overlay ? Overlay.overlay.width : 460) - 40)
        Label {
            width: dlg.availableWidth
            text: dlg.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }

    TextDialog {
        id: network_conflict_dialog
        property string detail: ""
        title: "WARNING"
        text: "Network configuration conflict found!" + detail
        modal: true
        standardButtons: Dialog.Ok
    }
    TextDialog {
        id: cat_error_dialog
        title: "Radio Control Error"
        standardButtons: Dialog.Ok
    }
    TextDialog {
        id: audio_error_dialog
        title: "Audio Device Error"
        text: events.audioErrorText
        standardButtons: Dialog.Ok
    }
    TextDialog {
        id: channels_busy_dialog
        title: "Channels Are Busy"
        text: "Try again later."
        modal: true
        standardButtons: Dialog.Ok
        onAccepted: events.play(":/touch_tone_500hz.wav")
    }
    TextDialog {
        id: anycall_dialog
        title: "AnyCall Linking"
        text: "Please wait..."
        modal: true
        standardButtons: Dialog.Cancel
        onRejected: {
            events.play(":/touch_tone_500hz.wav")
            events.bridge.tx_abort()
        }
    }
    TextDialog {
        id: netcall_dialog
        title: "NetCall Linking"
        text: "Please wait..."
        modal: true
        standardButtons: Dialog.Cancel
        onRejected: {
            events.play(":/touch_tone_500hz.wav")
            events.bridge.tx_abort()
        }
    }
    TextDialog {
        id: sounding_dialog
        title: "Sounding Active"
        text: "Sounding in progress...\n" + (events.root ? (events.root.scanning ? "Scanning" : events.root.currentNetwork) : "")
        modal: false
        footer: DialogButtonBox {
            Button {
                text: "Ignore"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "soundingAbort"
                text: "Abort"
                DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
                onClicked: events.abortSounding()
            }
        }
    }
    TextDialog {
        id: sounding_aborted_dialog
        title: "Sounding Aborted!"
        text: "Aborted and exited scan mode."
        modal: true
        standardButtons: Dialog.Ok
    }
    TextDialog {
        id: dtm_tx_dialog
        title: "DTM Transmission"
        text: "Sending block..."
        modal: true
        standardButtons: Dialog.Cancel
        onRejected: {
            events.play(":/touch_tone_500hz.wav")
            events.bridge.tx_abort()
        }
    }
    TextDialog {
        id: dtm_rx_dialog
        title: "Data Transfer"
        text: "--"
        modal: true
        closePolicy: Popup.NoAutoClose
    }
    TextDialog {
        id: sending_failed_dialog
        title: "Sending Form failed"
        text: "From transfer failed."
        modal: true
        standardButtons: Dialog.Ok
        onAccepted: events.play(":/touch_tone_500hz.wav")
    }
}

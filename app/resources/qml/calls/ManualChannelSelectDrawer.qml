// The channels of the selected network, best link quality first, with a
// test per channel; choosing one places the call or sends the message on it.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "callrules.js" as Rules

SelectionDrawer {
    id: drawer
    objectName: "manualSelectDrawer"
    property bool testEntries: false
    property bool isForMessage: false
    property bool linkOption: true
    property var cancel: function () {}
    property int spinnerFrame: 9
    readonly property var model: root ? scope.channelSelectModel : null
    readonly property bool aleFamily: root ? root.selectedCallType > 4 : false

    onOpened: reloadSelectedLqa()

    // Frequencies of the network's channels that may carry the call.
    function candidateFrequencies() {
        var at = Rules.indexOf(root.networkNames, root.selectedCallNetwork)
        if (at < 0)
            return []
        var names = String(root.networkChannels[at]).split(",")
        var freqs = []
        for (var i = 0; i < names.length; ++i) {
            if (names[i] === "")
                continue
            var c = Rules.indexOf(root.channelNames, names[i])
            if (c < 0)
                continue
            if (!isOn(root.channelBandRxEnables[c]) || !isOn(root.channelBandTxEnables[c])
                    || isOn(root.channelTraffics[c]))
                continue
            freqs.push(Number(root.channelFrequencies[c]))
        }
        return freqs
    }
    function isOn(v) {
        return v === true || v === 1 || v === "1" || v === "true"
    }
    function reloadSelectedLqa() {
        // The reply fills the list anew; rows of another network must not
        // stay meanwhile.
        if (model)
            model.clear()
        bridge.getSortedLqa(candidateFrequencies(), root.selectedCallAddress, root.lqa_decay, root.lqa_window, true,
                            0)
    }
    function reloadSelectedLqaFreq(frequency) {
        var known = false
        for (var i = 0; i < root.channelFrequencies.length; ++i)
            known = known || Number(root.channelFrequencies[i]) === Number(frequency)
        if (!known) {
            console.log("ERROR: unknown frequency for LQA result")
            return
        }
        bridge.getSortedLqa([frequency], root.selectedCallAddress, 1, root.lqa_window, true, 0)
    }
    function isChannelTestSupported() {
        var a = root.selectedCallAddress
        return root.selectedCallType !== 5 && a !== "ALLCALL" && a !== "ANYCALL"
                && Rules.indexOf(root.aleNetAddresses, a) < 0
    }
    function resetChanSelectStates() {
        for (var i = 0; i < model.count; ++i)
            model.setProperty(i, "state", "listen")
        spinner.stop()
    }
    function abortTestInProgress() {
        for (var i = 0; i < model.count; ++i) {
            if (model.get(i).state !== "abort")
                continue
            if (root.testInProgress) {
                bridge.tx_abort()
                root.testInProgress = false
                root.sendingCall = false
            }
            root.selcall_indicator_flash_done()
            spinner.stop()
        }
    }
    // The swipe action of row `i`: listen, test, abort in turn.
    function rowAction(i) {
        var row = model.get(i)
        if (row.state === "listen") {
            if (root.testInProgress)
                return
            if (root.user_scan_mode && !root.sounding) {
                root.user_scan_mode = false
                bridge.setScan(false)
            }
            if (!root.sounding) {
                bridge.setFrequency(row.frequency)
                bridge.changeSql("O")
                for (var r = 0; r < model.count; ++r)
                    model.setProperty(r, "state", "listen")
                model.setProperty(i, "state", "test")
            }
        } else if (row.state === "test") {
            model.setProperty(i, "state", "abort")
            if (root.selectedCallType > 4) {
                bridge.send_ale_test(root.selectedCallAddress, root.selectedCallNetwork, [row.name])
            } else {
                var six = root.selectedCallAddress.length > 4
                bridge.send_test(root.selectedCallType, root.preamble_long,
                                 six ? Rules.pad(root.selectedCallAddress, 6) : Rules.pad(root.selectedCallAddress, 4),
                                 six ? root.myAddr6 : root.myAddr, root.selectedCallNetwork, [row.name])
            }
            root.sendingCall = true
            scope.selcall_flash_timer.start()
            root.testInProgress = true
            spinner.start()
        } else {
            abortTestInProgress()
            model.setProperty(i, "state", "listen")
        }
    }
    function choose(i) {
        var name = model.get(i).name
        if (isForMessage) {
            sendMessage([name], false, false, linkOption)
            linkOption = true
            return
        }
        model.clear()
        openCallWindow(name)
    }
    function cancelSelect() {
        abortTestInProgress()
        model.clear()
        testEntries = false
        spinner.stop()
        close()
        cancel()
    }

    Timer {
        id: spinner
        interval: 100
        repeat: true
        onTriggered: drawer.spinnerFrame = drawer.spinnerFrame === 0 ? 9 : drawer.spinnerFrame - 1
    }

    ColumnLayout {
        anchors.fill: parent
        RowLayout {
            Layout.fillWidth: true
            Label {
                text: drawer.root ? drawer.root.signal_meter_text : ""
            }
            Label {
                text: "Historical (h) / Current (c)"
                visible: drawer.root ? drawer.root.selectedCallType > 5 : false
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "channelTest"
                text: "Channel Test"
                visible: drawer.root ? drawer.isChannelTestSupported() : false
                opacity: drawer.root && (drawer.root.callInProgress || drawer.root.testInProgress) ? 0.5 : 1.0
                onClicked: drawer.testEntries = !drawer.testEntries
            }
        }
        ListView {
            objectName: "channelList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: drawer.model
            delegate: DrawerRow {
                objectName: "channel_" + model.name
                owner: drawer
                enabled: !drawer.root.testInProgress || drawer.testEntries
                contentItem: RowLayout {
                    Label {
                        text: model.name
                        Layout.fillWidth: true
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                    Label {
                        text: (model.frequency / 1000) + " kHz"
                    }
                    Label {
                        visible: drawer.aleFamily && model.state !== "abort"
                        text: (drawer.root.lqaFormat ? drawer.root.lqaFormat(model.ber, model.sinad) : "") + " "
                              + model.type
                    }
                    Button {
                        visible: drawer.testEntries
                        text: model.state === "listen" ? "Listen" : (model.state === "test" ? "Test" : "Abort")
                        palette.button: model.state === "listen" ? "#34c759" : (model.state === "test" ? "#ff9500" : "#ff3b30")
                        onClicked: drawer.rowAction(index)
                    }
                    Label {
                        visible: model.state === "abort"
                        text: "\u25CC" + drawer.spinnerFrame
                    }
                }
                onChosen: drawer.choose(index)
            }
        }
        Button {
            text: "Cancel"
            Layout.fillWidth: true
            onPressed: drawer.play(":/touch_tone_500hz.wav")
            onClicked: drawer.cancelSelect()
        }
    }
}

// The main window's handling of the engine's events: lists, radio state,
// call records, the link and its end, and the dialogs that belong to them.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.2
import "../../resources/qml/calls"

Item {
    width: 640
    height: 480

    FakeRoot {
        id: root
    }
    FakeBridge {
        id: bridge
    }
    MainEvents {
        id: events
        anchors.fill: parent
        root: root
        bridge: bridge
    }

    // to, from, message, message or call type, call or message type,
    // category, ber, sinad, frequency, channel, network, time
    function status(to, from, message, t3, t4) {
        return [to, from, message, t3, t4, 0, 10, 20, 7102000, "CH1", "NET1", 1700000000]
    }

    TestCase {
        name: "MainEvents"
        when: windowShown

        function init() {
            bridge.clear()
            root.done.clear()
            root.allActivityModel.clear()
            root.newStationsModel.clear()
            root.myCallsModel.clear()
            root.contactModel.contacts = {}
            root.aleSelfAddrs = ["MYALE"]
            root.isLinked = false
            root.isAqcLinked = false
            root.channelAudio = false
            root.userMuteDisabled = false
            root.volumeMuted = false
            root.enableNetworkConflictChecking = false
            root.channelSelectModel.clear()
            events.networkConflictDialog.close()
            events.catErrorDialog.close()
            events.audioErrorDialog.close()
        }

        function test_call_status_records() {
            bridge.callStatus(status("", "", "", 0, 0))
            compare(root.allActivityModel.calls.length, 0)
            compare(root.newStationsModel.calls.length, 0)

            // Own address, nobody called: not sent by us, never a new station.
            bridge.callStatus(status("", "MYALE", "", 0, 6))
            var e = root.allActivityModel.named("newEvent")
            compare(e.length, 1)
            compare(e[0].args.slice(0, 4), ["MYALE", "--", "", "--"])
            compare(e[0].args[15], false)
            compare(root.newStationsModel.calls.length, 0)

            // A contact: activity only. A selective call: numbers.
            root.contactModel.contacts = {
                "5678": ["5678", "Friend"]
            }
            bridge.callStatus(status("1234", "5678", "hello", 0, 1))
            e = root.allActivityModel.named("newEvent")
            compare(e[1].args.slice(0, 4), ["--", "5678", "--", "1234"])
            compare(e[1].args[11], 116)
            compare(root.newStationsModel.calls.length, 0)

            // A stranger's call: also a new station; sent by us when from is ours.
            bridge.callStatus(status("MYALE", "K9XYZ", "", 3, 6))
            compare(root.newStationsModel.named("newEvent")[0].args[0], "K9XYZ")
            compare(root.allActivityModel.named("newEvent")[2].args[11], 3)
            bridge.callStatus(status("K9XYZ", "MYALE", "", 3, 6))
            compare(root.allActivityModel.named("newEvent")[3].args[15], true)
            compare(root.allActivityModel.named("deleteEventsOlderThan")[0].args, [100])
        }

        function test_link_up_and_down() {
            root.dest_selcall_type = 5
            bridge.linked(status("MYALE", "ABC", "", 5, 120))
            verify(root.isLinked)
            verify(root.isAqcLinked)
            verify(root.callTimer.running)
            compare(bridge.named("operator_play").length, 1)
            compare(bridge.named("changeSql")[0].args, ["O"])
            var c = root.myCallsModel.named("newEvent")
            compare(c[0].args[0], "ABC")
            compare(c[0].args[2], 5)
            compare(c[0].args[9], 120)
            compare(c[0].args[13], true)
            // A second link report (a message on the link) plays no beep
            // and the call's time runs on.
            root.calltime_secs = 42
            bridge.linked(status("ABC", "MYALE", "msg", 5, 120))
            compare(bridge.named("operator_play").length, 1)
            compare(root.calltime_secs, 42)
            verify(root.callTimer.running)
            c = root.myCallsModel.named("newEvent")
            compare(c[1].args[0], "ABC")
            compare(c[1].args[9], 116)
            compare(c[1].args[13], false)

            root.callInProgress = true
            root.hangupInProgress = true
            root.message_received_timeout.start()
            bridge.notInLink(7102000)
            verify(!root.isLinked)
            verify(!root.isAqcLinked)
            verify(!root.callTimer.running)
            verify(!root.callInProgress)
            verify(!root.hangupInProgress)
            // A call after the link that carried a message rings.
            verify(!root.message_received_timeout.running)
        }

        // The end of the link before a call that waits for its hang-up:
        // the link is down, the call that waits goes on.
        function test_link_end_before_a_waiting_call() {
            bridge.linked(status("MYALE", "ABC", "", 6, 120))
            root.callInProgress = true
            root.sendingCall = true
            root.callBehindHangup = true
            bridge.notInLink(7102000)
            verify(!root.isLinked)
            verify(!root.callTimer.running)
            verify(root.callInProgress)
            verify(root.sendingCall)
            root.callBehindHangup = false
            root.callInProgress = false
            root.sendingCall = false
        }

        function test_no_beep_for_selective_destination() {
            root.dest_selcall_type = 1
            bridge.linked(status("5678", "1234", "", 1, 120))
            compare(bridge.named("operator_play").length, 0)
            root.channelAudio = true
            bridge.notInLink(0)
            bridge.clear()
            bridge.linked(status("5678", "1234", "", 1, 120))
            compare(bridge.named("set_operator_channel_mute")[0].args, [false])
        }

        function test_link_failed_clears_call() {
            root.isLinked = true
            root.sendingCall = true
            root.sounding = true
            bridge.linkFailed("x")
            verify(!root.isLinked)
            verify(!root.sendingCall)
            verify(!root.sounding)
        }

        function test_sorted_lqa() {
            root.channelNames = ["A", "B"]
            root.channelFrequencies = [7000000, 8000000]
            root.channelModes = ["USB", "LSB"]
            bridge.lqaDbGetSortedLqa([8000000, 7000000], [1, 2], [30, 20])
            compare(root.channelSelectModel.count, 2)
            compare(root.channelSelectModel.get(0).name, "B")
            compare(root.channelSelectModel.get(0).type, "(h)")
            // One entry that matches no row changes nothing.
            bridge.lqaDbGetSortedLqa([9000000], [5], [5])
            compare(root.channelSelectModel.get(0).ber, 1)
            compare(root.channelSelectModel.get(1).ber, 2)
            // One that matches updates its row as a current figure.
            bridge.lqaDbGetSortedLqa([7000000], [7], [9])
            compare(root.channelSelectModel.count, 2)
            compare(root.channelSelectModel.get(1).ber, 7)
            compare(root.channelSelectModel.get(1).type, "(c)")
            bridge.lqaDbGetSortedLqa([], [], [])
            compare(root.channelSelectModel.count, 2)
            // The list of a network with one channel: its only row.
            root.channelSelectModel.clear()
            bridge.lqaDbGetSortedLqa([8000000], [3], [25])
            compare(root.channelSelectModel.count, 1)
            compare(root.channelSelectModel.get(0).name, "B")
            compare(root.channelSelectModel.get(0).type, "(h)")
        }

        // Two channels on one frequency, each in a network of its own: the
        // manual list of a network names that network's channel.
        function test_sorted_lqa_names_the_networks_own_channels() {
            root.channelNames = ["VOICE1", "CH1"]
            root.channelFrequencies = [7102000, 7102000]
            root.channelModes = ["LSB", "USB"]
            root.networkNames = ["SEL1", "NET1"]
            root.networkChannels = ["VOICE1", "CH1"]
            var cases = [["NET1", "CH1", "USB"], ["SEL1", "VOICE1", "LSB"]]
            for (var i = 0; i < cases.length; ++i) {
                root.selectedCallNetwork = cases[i][0]
                root.channelSelectModel.clear()
                bridge.lqaDbGetSortedLqa([7102000], [3], [25])
                compare(root.channelSelectModel.count, 1)
                compare(root.channelSelectModel.get(0).name, cases[i][1])
                compare(root.channelSelectModel.get(0).mode, cases[i][2])
                bridge.lqaDbGetSortedLqa([7102000], [4], [24])
                compare(root.channelSelectModel.get(0).name, cases[i][1])
            }
            root.networkNames = []
            root.networkChannels = []
            root.selectedCallNetwork = ""
        }

        function test_squelch() {
            root.userMuteDisabled = true
            bridge.squelchChanged("S")
            verify(!root.volumeMuted)
            root.userMuteDisabled = false
            bridge.squelchChanged("S")
            verify(root.volumeMuted)
            bridge.squelchChanged("O")
            verify(!root.volumeMuted)
            compare(root.sql, "O")
        }

        function test_radio_dialogs() {
            root.inRadioSettingsPage = true
            bridge.catError("port gone")
            verify(!events.catErrorDialog.opened && !events.catErrorDialog.visible)
            root.inRadioSettingsPage = false
            bridge.catError("port gone")
            verify(events.catErrorDialog.visible)
            compare(events.catErrorDialog.text, "port gone")
            // A lost device is tried again; a sound server that has gone
            // needs a restart, and the dialog says so; a device that did
            // not open is only said not to have opened; each later error
            // says its own.
            var stopped = "Audio device has stopped working! Trying to open it again..."
            bridge.audioInterfaceError()
            compare(events.audioErrorDialog.text, stopped)
            events.audioErrorDialog.close()
            bridge.audioInterfaceFatal(true)
            verify(events.audioErrorDialog.visible)
            compare(events.audioErrorDialog.text, "Audio device cannot be opened again: its sound server has gone. "
                    + "Restart TAVREL to use it again.")
            events.audioErrorDialog.close()
            bridge.audioInterfaceFatal(false)
            compare(events.audioErrorDialog.text, "Audio device did not open...\nNOTE: check the devices in Audio Settings!")
            events.audioErrorDialog.close()
            bridge.audioInterfaceError()
            verify(events.audioErrorDialog.visible)
            compare(events.audioErrorDialog.text, stopped)
            // The card back: the window says so in place of the error, also
            // when the operator had closed the error; an open with no error
            // before it says nothing.
            bridge.audioInterfaceOpen()
            verify(events.audioErrorDialog.visible)
            compare(events.audioErrorDialog.text, "Audio device is working again.")
            events.audioErrorDialog.close()
            bridge.audioInterfaceOpen()
            verify(!events.audioErrorDialog.visible)
        }

        function test_channel_and_transmit_indicator() {
            root.radioCapModes = ["USB", "LSB"]
            root.modeIdx = 0
            bridge.channel("CH9", "NET1", "LSB", 14109500, true)
            compare(root.modeIdx, 1)
            compare([root.currentMhz10, root.currentMhz1, root.currentKhz100, root.currentKhz10, root.currentKhz1,
                     root.currentKhz01, root.currentKhz001], [1, 4, 1, 0, 9, 5, 0])
            bridge.channel("CH9", "NET1", "FM", 14109500, true)
            compare(root.modeIdx, 1)
            bridge.txActive()
            compare(root.signal_meter_text, "TX")
            bridge.txComplete()
            compare(root.signal_meter_text, "RX")
            verify(!root.signal_meter_tx)
        }

        function test_network_conflicts_checked_only_when_asked() {
            root.channelNames = ["A", "B", "C"]
            root.channelFrequencies = [7000000, 7000000, 9000000]
            // net name, dwell, type, sound, preamble, report, voice, tx, filter, channels
            var nets = ["ALE1", 1, 6, 0, 0, 0, 0, 1, 0, "A", "ALE2", 1, 6, 0, 0, 0, 0, 1, 0, "B,C", "IDLE", 0, 6, 0, 0,
                        0, 0, 1, 0, "A"]
            bridge.networkDbGetNetworks(nets)
            compare(root.networkNames, ["ALE1", "ALE2", "IDLE"])
            compare(root.networkChannels[1], "B,C")
            verify(!events.networkConflictDialog.visible)
            root.enableNetworkConflictChecking = true
            bridge.networkDbGetNetworks(nets)
            verify(events.networkConflictDialog.visible)
            verify(events.networkConflictDialog.text.indexOf("ALE2") > 0)
            verify(!root.enableNetworkConflictChecking)
            events.networkConflictDialog.close()
            // A network that is not scanned never takes part.
            root.enableNetworkConflictChecking = true
            bridge.networkDbGetNetworks(["ALE1", 1, 6, 0, 0, 0, 0, 1, 0, "A", "IDLE", 0, 6, 0, 0, 0, 0, 1, 0, "B"])
            verify(!events.networkConflictDialog.visible)
        }
    }
}

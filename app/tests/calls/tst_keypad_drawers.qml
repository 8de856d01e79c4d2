// From the keypad or a station's page through the network and channel
// drawers to the call window, the manual channel list or a sent message.
import QtQuick 2.15
import QtTest 1.2
import "../../resources/qml/calls"

Item {
    id: top
    width: 480
    height: 640

    FakeRoot {
        id: root
    }
    FakeBridge {
        id: bridge
    }
    KeyPadPage {
        id: keypad
        anchors.fill: parent
        root: root
        bridge: bridge
        networkSelectDrawer: networkDrawer
    }
    NetworkSelectDrawer {
        id: networkDrawer
        parent: top
        root: root
        bridge: bridge
        callSelectDrawer: channelDrawer
        manualSelectDrawer: manualDrawer
    }
    NetworkAddressSelectDrawer {
        id: addressDrawer
        parent: top
        root: root
        bridge: bridge
        callSelectDrawer: channelDrawer
        manualSelectDrawer: manualDrawer
    }
    ChannelSelectDrawer {
        id: channelDrawer
        parent: top
        root: root
        bridge: bridge
        manselid: manualDrawer
    }
    ChannelSelectDrawer {
        id: messageChannelDrawer
        parent: top
        root: root
        bridge: bridge
        isForMessage: true
        manselid: manualDrawer
    }
    ManualChannelSelectDrawer {
        id: manualDrawer
        parent: top
        root: root
        bridge: bridge
    }
    Component {
        id: callPageComponent
        CallPage {
            networkAddressSelectDrawer: addressDrawer
            callSelectDrawer: channelDrawer
            manualSelectDrawer: manualDrawer
        }
    }

    TestCase {
        name: "KeypadAndDrawers"
        when: windowShown

        function initTestCase() {
            root.networkNames = ["ALE1", "ALE2", "AQC1", "SEL1", "ICOM1"]
            root.networkTypes = [6, 6, 5, 4, 2]
            root.networkChannels = ["CH1,CH2,TR", "CH1", "CH1", "CH1", "CH1"]
            root.primaryNetworks = ["ALE1", "AQC1"]
            root.channelNames = ["CH1", "CH2", "TR"]
            root.channelFrequencies = [7102000, 10145000, 3600000]
            root.channelModes = ["USB", "USB", "USB"]
            root.channelBandRxEnables = [1, 1, 1]
            root.channelBandTxEnables = [1, 1, 1]
            root.channelTraffics = [0, 0, 1]
        }
        function init() {
            bridge.clear()
            root.callWindow.visible = false
            root.callInProgress = false
            root.sendingCall = false
            for (var d of [networkDrawer, addressDrawer, channelDrawer, messageChannelDrawer, manualDrawer])
                d.close()
        }
        function opened(d) {
            tryVerify(function () {
                return d.opened
            }, 3000, d.objectName + " did not open")
        }
        function typeAddress(type, keys) {
            var box = findChild(keypad, "callTypeBox")
            box.currentIndex = type - 1
            box.activated(type - 1)
            for (var i = 0; i < keys.length; ++i)
                keypad.operatorPressed(keys[i])
        }
        function rowNames(model) {
            var out = []
            for (var i = 0; i < model.count; ++i)
                out.push(model.get(i).name + (model.get(i).callable === false ? "!" : ""))
            return out
        }

        function test_keypad_ale_call_with_auto_select() {
            typeAddress(6, "")
            keypad.selcallAddrField.text = "k1abc"
            compare(keypad.selcallAddrField.text, "K1ABC")
            var call = findChild(keypad, "keypadCallButton")
            verify(call.enabled)
            mouseClick(call)
            opened(networkDrawer)
            compare(root.selectedCallAddress, "K1ABC")
            compare(root.selectedCallType, 6)
            compare(rowNames(root.networkListModel), ["ALE1", "ALE2!"])
            // A network without a primary own address cannot be chosen.
            networkDrawer.choose("ALE2", 6, false)
            verify(networkDrawer.opened)
            networkDrawer.choose("ALE1", 6, true)
            opened(channelDrawer)
            verify(findChild(channelDrawer, "autoSelectBest").activeFocus)
            mouseClick(findChild(channelDrawer, "autoSelectBest"))
            verify(root.callWindow.visible)
            compare(root.selectedCallChannel, "AUTO")
            compare(root.selectedCallNetwork, "ALE1")
            compare(root.selectiveCallPageDrawer.selcall_type, 6)
            compare(root.selectiveCallPageDrawer.parentName, "")
            compare(root.selectiveCallPageDrawer.operatorAvatar, "qrc:/contacts_grey.svg")
        }

        function test_keypad_rules() {
            typeAddress(3, "12345")
            compare(keypad.selcallAddrField.text, "1234")
            verify(!findChild(keypad, "keypadMessageButton").visible)
            keypad.operatorPressed("B")
            compare(keypad.selcallAddrField.text, "123")
            keypad.operatorPressed("*")
            compare(keypad.selcallAddrField.text, "123")
            // A new type empties the field.
            typeAddress(2, "")
            compare(keypad.selcallAddrField.text, "")
            verify(!findChild(keypad, "keypadMessageButton").visible)
            typeAddress(4, "5678")
            verify(findChild(keypad, "keypadMessageButton").visible)
            compare(findChild(keypad, "keypadStatus").text, "Enter 4 or 6-digit SELCALL Number")
            root.callInProgress = true
            verify(!findChild(keypad, "keypadCallButton").enabled)
            verify(!findChild(keypad, "keypadMessageButton").enabled)
        }

        function test_selective_call_offers_every_selective_network() {
            typeAddress(2, "5678")
            mouseClick(findChild(keypad, "keypadCallButton"))
            opened(networkDrawer)
            compare(rowNames(root.networkListModel), ["SEL1", "ICOM1"])
            // Rows of an earlier list go when the drawer asks for its own.
            root.channelSelectModel.append({"name": "OLD", "frequency": 1, "ber": 0, "sinad": 0, "mode": "USB",
                                               "state": "listen", "type": "(h)"})
            networkDrawer.choose("SEL1", 4, true)
            opened(manualDrawer)
            compare(root.channelSelectModel.count, 0)
            var lqa = bridge.named("getSortedLqa")[0].args
            compare(lqa[0], [7102000])
            compare(lqa[1], "5678")
        }

        function test_allcall_goes_to_manual_without_channel_test() {
            keypad.selcall_type = 6
            keypad.selcallAddrField.text = "ALLCALL"
            mouseClick(findChild(keypad, "keypadCallButton"))
            opened(networkDrawer)
            networkDrawer.choose("ALE1", 6, true)
            opened(manualDrawer)
            verify(!findChild(manualDrawer, "channelTest").visible)
            // Traffic channels are not offered.
            compare(bridge.named("getSortedLqa")[0].args[0], [7102000, 10145000])
            bridge.clear()
            // The engine's ranking fills the list; a row places the call on it.
            root.channelSelectModel.clear()
            root.channelSelectModel.append({
                                               "name": "CH2",
                                               "frequency": 10145000,
                                               "ber": 31,
                                               "sinad": 31,
                                               "mode": "USB",
                                               "state": "listen",
                                               "type": "(h)"
                                           })
            manualDrawer.choose(0)
            verify(root.callWindow.visible)
            compare(root.selectedCallChannel, "CH2")
            compare(root.channelSelectModel.count, 0)
        }

        function test_aqc_poll_for_best_does_nothing() {
            root.selectedCallType = 5
            root.selectedCallAddress = "ABC"
            channelDrawer.open()
            opened(channelDrawer)
            var poll = findChild(channelDrawer, "pollForBest")
            verify(poll.visible)
            mouseClick(poll)
            poll.forceActiveFocus()
            keyClick(Qt.Key_Return)
            verify(!root.callWindow.visible)
            verify(channelDrawer.opened)
        }

        function test_channel_test_cycle() {
            root.selectedCallType = 1
            root.selectedCallAddress = "12345"
            root.selectedCallNetwork = "SEL1"
            root.myAddr6 = "4321"
            root.channelSelectModel.clear()
            root.channelSelectModel.append({
                                               "name": "CH1",
                                               "frequency": 7102000,
                                               "ber": 31,
                                               "sinad": 31,
                                               "mode": "USB",
                                               "state": "listen",
                                               "type": "(h)"
                                           })
            manualDrawer.rowAction(0)
            compare(bridge.named("setFrequency")[0].args, [7102000])
            compare(root.channelSelectModel.get(0).state, "test")
            manualDrawer.rowAction(0)
            compare(bridge.named("send_test")[0].args, [1, 10000, "012345", "4321", "SEL1", ["CH1"]])
            verify(root.testInProgress)
            manualDrawer.rowAction(0)
            compare(bridge.named("tx_abort").length, 1)
            verify(!root.testInProgress)
            compare(root.channelSelectModel.get(0).state, "listen")
            root.myAddr6 = "123456"
        }

        function test_message_on_auto_channel() {
            root.selectedCallType = 6
            root.selectedCallAddress = "K1ABC"
            root.selectedCallNetwork = "ALE1"
            root.selectedCallMessage = "hello"
            root.selectedCallName = "--"
            root.convModel.clear()
            messageChannelDrawer.open()
            opened(messageChannelDrawer)
            messageChannelDrawer.autoSelect()
            compare(bridge.named("send_ale_call")[0].args, ["K1ABC", "hello", "ALE1", ["AUTO"], false, false, false,
                                                             false, true])
            verify(root.sendingCall)
            compare(root.convModel.named("newMessage")[0].args, ["Me", "K1ABC", "hello", 0, "--", "ALE1"])
            // A selective message goes out as a page from the matching own address.
            bridge.clear()
            root.selectedCallType = 4
            root.selectedCallAddress = "123456"
            messageChannelDrawer.autoSelect()
            compare(bridge.named("send_page")[0].args, [4, 1000, "123456", "123456", "hello", "ALE1", ["AUTO"]])
        }

        function test_call_page_lines_and_drawers() {
            var row = ["K1ABC;K1ABD,K9X,5678", "Alice", "Ops", "--", "--", "--", "--", "--", "--", "--", "--",
                       "ALE1,ALE2,SEL1"]
            var page = createTemporaryObject(callPageComponent, top, {
                                                 "width": 480,
                                                 "height": 640,
                                                 "root": root,
                                                 "bridge": bridge,
                                                 "modelData": row,
                                                 "isContact": true
                                             })
            // ALE2 has no primary own address: no lines for it.
            compare(page.contactMethodsList.count, 2)
            verify(findChild(page, "callOn_ALE1_K1ABD") !== null)
            verify(findChild(page, "messageOn_ALE1_K1ABC") !== null)
            page.callOn("ALE1", "K1ABD", 6)
            opened(channelDrawer)
            compare(root.selectedCallName, "Alice")
            channelDrawer.close()
            page.callOn("ALE1", "ANYCALL", 6)
            opened(manualDrawer)
            manualDrawer.close()
            // CALL offers every network/address pair of the station.
            mouseClick(findChild(page, "callButton"))
            opened(addressDrawer)
            compare(root.networkAddressModel.count, 4)
            compare(root.networkAddressModel.get(1).address, "K1ABD")
            compare(root.networkAddressModel.get(2).callable, false)
        }
    }
}

// The radio page: the transceiver model and how the engine reaches it (CAT
// port, FlRig server, CI-V address, push-to-talk), the radio's DATA mode and
// the SDR radios' modulation and AGC. "Save and Test" stores it all, makes
// the engine reopen the radio and ends with a short tune. While the page is
// open the main window shows no CAT error of its own.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "settingsfunctions.js" as S

SettingsFrame {
    id: page
    objectName: "radioSettingsPage"
    title: "Radio Controls"
    stopsScan: true

    property bool testInProgress: false
    property string catRadioType: "None"
    property string catRadioCiv: "FF"
    property string catSerialDevice: ""
    property string catSerialDeviceBaud: ""
    property string pttSerialDevice: ""
    property var radios: []
    property var serialPorts: []
    property string status: ""
    // A link failure during the test's tune (it could not be sent): its end
    // then keeps the error rather than report the test complete.
    property bool tuneFailed: false
    // What the test's reopen has reported so far: the radio ("Opened") and
    // the modem's sound card (its stream started). The tune goes out once
    // both have, however long the card takes on a busy computer, and once.
    property bool radioOpened: false
    property bool cardOpened: false
    property bool tuneSent: false
    readonly property int kind: S.radioKind(catRadioType)
    readonly property bool serialRadio: kind === S.RADIO_SERIAL || kind === S.RADIO_ICOM
    readonly property var baudRates: ["1200", "2400", "4800", "9600", "14400", "19200", "38400",
                                      "57600", "115200"]
    readonly property var pttValues: ["VOX", "CAT", "DTR", "RTS", "AuxDTR", "AuxRTS"]
    property string pttMethod: "VOX"
    readonly property bool auxPtt: pttMethod === "AuxDTR" || pttMethod === "AuxRTS"
    readonly property bool dtrAllowed: !rtsctsBox.checked && !pullDtrBox.checked
    readonly property bool rtsAllowed: !rtsctsBox.checked && !pullRtsBox.checked

    function portIndex(name) {
        return serialPorts.indexOf(String(name));
    }
    function shownPort(box) {
        return serialPorts.length > 0 && box.currentIndex >= 0 ? serialPorts[box.currentIndex] : "";
    }
    function radioSuffix() {
        if (kind === S.RADIO_FLRIG)
            return S.flrigSuffix(flrigHost.text, flrigPort.text);
        return S.civSuffix(civField.text);
    }
    function endTest(text) {
        statusTimer.stop();
        cardTimer.stop();
        status = text;
        testInProgress = false;
    }
    // The tune, once the radio and its sound card are open. Without a
    // frequency nothing is keyed, so the card is not waited for; with one,
    // a card that has not opened yet gets cardTimer's time. Only a radio
    // with an audio channel of its own, opened with the radio, has no card
    // to wait for.
    function tuneWhenOpen() {
        if (!testInProgress || !radioOpened || tuneSent)
            return;
        if (main.currentFreq <= 0) {
            endTest("Test complete.\nNOTE: test PTT after you setup channels!");
            return;
        }
        if (!cardOpened && !S.ownAudioChannel(catRadioType)) {
            if (!cardTimer.running)
                cardTimer.restart();
            return;
        }
        cardTimer.stop();
        tuneSent = true;
        backend_stub.setFrequency(main.currentFreq);
        tuneFailed = false;
        backend_stub.send_tune(main.currentChannel, 5000);
    }
    function saveAndTest() {
        testInProgress = true;
        saveTimer.restart();
    }
    function save() {
        var suffix = radioSuffix();
        if (suffix === null) {
            endTest("Error: the FlRig server must be an address and a port number");
            return;
        }
        if (auxPtt && shownPort(pttPortBox) !== "" && shownPort(pttPortBox) === shownPort(catPortBox)) {
            testInProgress = false;
            problem.open();
            return;
        }
        backend_stub.modSetting("radioType", catRadioType + "@" + suffix);
        catRadioCiv = suffix;
        backend_stub.modSetting("catSerialDevice", shownPort(catPortBox) !== "" ? shownPort(catPortBox)
                                                                              : catSerialDevice);
        if (catSerialDeviceBaud !== "")
            backend_stub.modSetting("catSerialDeviceBaud", catSerialDeviceBaud);
        backend_stub.modSetting("catSerialDeviceBits", bits7.checked ? "7" : "8");
        backend_stub.modSetting("catSerialDeviceParity", String(Math.max(0, parityBox.currentIndex)));
        backend_stub.modSetting("catSerialDeviceStopBits", stop2.checked ? "2" : "1");
        backend_stub.modSetting("catSerialDeviceRtsCts", rtsctsBox.checked ? "1" : "0");
        backend_stub.modSetting("pullRTSHigh", pullRtsBox.checked ? "1" : "0");
        backend_stub.modSetting("pullDTRHigh", pullDtrBox.checked ? "1" : "0");
        if (kind === S.RADIO_SDR || kind === S.RADIO_FLRIG)
            backend_stub.modSetting("pttMethod", "CAT");
        else if ((pttMethod !== "DTR" || dtrAllowed) && (pttMethod !== "RTS" || rtsAllowed))
            backend_stub.modSetting("pttMethod", pttMethod);
        backend_stub.modSetting("pttSerialDevice", auxPtt && shownPort(pttPortBox) !== ""
                                                   ? shownPort(pttPortBox) : "None");
        radioOpened = false;
        cardOpened = false;
        tuneSent = false;
        statusTimer.restart();
        backend_stub.openCat();
        status = "Initializing, please wait...";
    }

    Timer {
        id: saveTimer
        interval: 100
        onTriggered: page.save()
    }
    Timer {
        id: statusTimer
        objectName: "radioStatusTimer"
        interval: 6000
        onTriggered: page.endTest("Radio is not responding...")
    }
    // The sound card's time to open once the radio has: a first open that
    // fails is tried again by the engine's audio watchdog some 4 s later,
    // and later still on a busy computer. The radio has answered by then:
    // what failed is the card.
    Timer {
        id: cardTimer
        objectName: "radioCardTimer"
        interval: 20000
        onTriggered: page.endTest("Audio device did not open...\nNOTE: check the devices in Audio Settings!")
    }

    Connections {
        target: backend_stub
        function onRadioControllerGetSerialDevices(serialDevices) {
            var l = [];
            for (var i = 0; i < serialDevices.length; ++i)
                l.push(String(serialDevices[i]));
            page.serialPorts = l;
            catPortBox.currentIndex = page.portIndex(page.catSerialDevice);
            pttPortBox.currentIndex = page.portIndex(page.pttSerialDevice);
        }
        function onRadioControllerGetSupportedRadios(supportedRadios) {
            var l = [];
            for (var i = 0; i < supportedRadios.length; ++i)
                l.push(String(supportedRadios[i]));
            page.radios = l;
            var at = l.indexOf(page.catRadioType);
            radioBox.currentIndex = at >= 0 ? at : 0;
            if (at < 0 && l.length > 0)
                page.catRadioType = l[0];
        }
        function onSettingsDbGetSetting(config_name, config_value) {
            var v = String(config_value);
            var n = parseInt(v);
            switch (String(config_name)) {
            case "radioType": {
                var r = S.parseRadioType(v);
                civField.text = "";
                page.catRadioType = r.name;
                page.catRadioCiv = r.suffix;
                if (S.radioKind(r.name) === S.RADIO_FLRIG) {
                    flrigHost.text = r.host;
                    flrigPort.text = r.port;
                } else {
                    civField.text = r.civ;
                }
                if (page.radios.length > 0) {
                    var at = page.radios.indexOf(r.name);
                    radioBox.currentIndex = at >= 0 ? at : 0;
                    if (at < 0)
                        page.catRadioType = page.radios[0];
                }
                break;
            }
            case "pttMethod":
                if (page.pttValues.indexOf(v) >= 0)
                    page.pttMethod = v;
                break;
            case "pttSerialDevice":
                page.pttSerialDevice = v;
                pttPortBox.currentIndex = page.portIndex(v);
                break;
            case "catSerialDevice":
                page.catSerialDevice = v;
                catPortBox.currentIndex = page.portIndex(v);
                break;
            case "catSerialDeviceBaud":
                page.catSerialDeviceBaud = v;
                baudBox.currentIndex = page.baudRates.indexOf(v);
                break;
            case "catSerialDeviceBits":
                bits7.checked = n === 7;
                bits8.checked = n !== 7;
                break;
            case "catSerialDeviceParity":
                parityBox.currentIndex = n === 1 ? 1 : (n === 2 ? 2 : 0);
                break;
            case "catSerialDeviceStopBits":
                stop2.checked = n === 2;
                stop1.checked = n !== 2;
                break;
            case "catSerialDeviceRtsCts": rtsctsBox.checked = n === 1; break;
            case "dataModeBehavior":
                dataModeBox.currentIndex = n >= 0 && n <= 2 ? n : 0;
                break;
            case "pullRTSHigh": pullRtsBox.checked = isFinite(n) && n !== 0; break;
            case "pullDTRHigh": pullDtrBox.checked = isFinite(n) && n !== 0; break;
            case "fmModIndex": fmIndex.load(v); break;
            case "agcBwFast": agcFast.load(v); break;
            case "agcBwSlow": agcSlow.load(v); break;
            default: break;
            }
        }
        function onCatConnected() { page.status = "Initialized, checking radio..."; }
        function onCatStatus(msg) {
            statusTimer.stop();
            if (String(msg) === "Opened" && page.testInProgress) {
                page.radioOpened = true;
                page.tuneWhenOpen();
            }
        }
        function onAudioInterfaceOpen() {
            if (!page.testInProgress)
                return;
            page.cardOpened = true;
            page.tuneWhenOpen();
        }
        function onCatError(msg) { page.endTest("Error: " + msg); }
        function onTxActive() { page.status = "Sending TUNE tone,\ncheck that radio is Transmitting"; }
        function onTxComplete() { page.endTest(page.tuneFailed ? "Error during TX." : "Test complete."); }
        function onLinkFailed(failmsg) {
            page.tuneFailed = true;
            page.status = "Error during TX.";
        }
    }

    SettingsErrorDialog {
        id: problem
        objectName: "radioProblemDialog"
        text: "CAT and PTT must use\ndifferent devices!"
    }

    SettingsGroup {
        title: "Test Configuration / Status"
        visible: page.kind !== S.RADIO_NONE
        Q.Button {
            objectName: "saveAndTestButton"
            text: "Save and Test"
            enabled: !page.testInProgress
            onClicked: page.saveAndTest()
        }
        Q.Label {
            objectName: "radioStatusText"
            Layout.fillWidth: true
            text: page.status
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }

    SettingsGroup {
        title: "Radio"
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            Q.Label { text: "Radio" }
            Q.ComboBox {
                id: radioBox
                objectName: "radioBox"
                Layout.fillWidth: true
                model: page.radios.length > 0 ? page.radios : ["None"]
                onActivated: {
                    if (page.radios.length === 0)
                        return;
                    page.catRadioType = page.radios[index];
                    var civ = civField.text.trim();
                    if (civ.length === 2 && S.civSuffix(civ) === civ.toUpperCase()) {
                        page.catRadioCiv = civ.toUpperCase();
                    } else {
                        page.catRadioCiv = "FF";
                        civField.text = "";
                    }
                    backend_stub.modSetting("radioType", page.catRadioType + "@" + page.catRadioCiv);
                }
            }
            Q.Label { text: "CIV Address (Hex)"; visible: page.kind === S.RADIO_ICOM }
            Q.TextField {
                id: civField
                objectName: "civField"
                visible: page.kind === S.RADIO_ICOM
                maximumLength: 2
                placeholderText: "DEFAULT"
                onEditingFinished: {
                    page.catRadioCiv = S.civSuffix(text);
                    if (page.catRadioCiv === "FF")
                        text = "";
                    backend_stub.modSetting("radioType", page.catRadioType + "@" + page.catRadioCiv);
                }
            }
            Q.Label { text: "IP Address"; visible: page.kind === S.RADIO_FLRIG }
            Q.TextField {
                id: flrigHost
                objectName: "flrigHostField"
                visible: page.kind === S.RADIO_FLRIG
                maximumLength: 15
                placeholderText: "127.0.0.1"
            }
            Q.Label { text: "Port Number"; visible: page.kind === S.RADIO_FLRIG }
            Q.TextField {
                id: flrigPort
                objectName: "flrigPortField"
                visible: page.kind === S.RADIO_FLRIG
                maximumLength: 12
                placeholderText: "12345"
                validator: IntValidator { bottom: 1; top: 65535 }
            }
            Q.Label { text: "Data Mode"; visible: page.kind !== S.RADIO_SDR }
            Q.ComboBox {
                id: dataModeBox
                objectName: "dataModeBox"
                visible: page.kind !== S.RADIO_SDR
                Layout.fillWidth: true
                model: ["Always use DATA mode", "Never use DATA mode", "VOICE mode after linkup"]
                onActivated: {
                    main.dataModeBehavior = index;
                    backend_stub.modSetting("dataModeBehavior", String(index));
                }
            }
            Q.Label { text: "FM Modulation Index"; visible: page.kind === S.RADIO_SDR }
            SettingsSpinBox {
                id: fmIndex
                objectName: "fmIndexBox"
                visible: page.kind === S.RADIO_SDR
                from: 1; to: 150; value: 83; factor: 100; decimals: 2
                setting: "fmModIndex"
            }
            Q.Label { text: "AGC Bandwidth (fast)"; visible: page.kind === S.RADIO_SDR }
            SettingsSpinBox {
                id: agcFast
                objectName: "agcFastBox"
                visible: page.kind === S.RADIO_SDR
                from: 1; to: 100; value: 10; factor: 100; decimals: 2
                setting: "agcBwFast"
            }
            Q.Label { text: "AGC Bandwidth (slow)"; visible: page.kind === S.RADIO_SDR }
            SettingsSpinBox {
                id: agcSlow
                objectName: "agcSlowBox"
                visible: page.kind === S.RADIO_SDR
                from: 1; to: 100; value: 10; factor: 10000; decimals: 4
                setting: "agcBwSlow"
            }
        }
    }

    SettingsGroup {
        title: "Radio Control Interface"
        visible: page.serialRadio
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            Q.Label { text: "Serial port" }
            Q.ComboBox {
                id: catPortBox
                objectName: "catPortBox"
                Layout.fillWidth: true
                model: page.serialPorts.length > 0 ? page.serialPorts : ["-- Select Port -- "]
                onActivated: {
                    if (page.serialPorts.length === 0)
                        return;
                    var name = page.serialPorts[index];
                    if (page.auxPtt && page.shownPort(pttPortBox) === name) {
                        currentIndex = page.portIndex(page.catSerialDevice);
                        problem.open();
                        return;
                    }
                    page.catSerialDevice = name;
                    backend_stub.modSetting("catSerialDevice", name);
                }
            }
            Q.Label { text: "Baud Rate" }
            Q.ComboBox {
                id: baudBox
                objectName: "catBaudBox"
                Layout.fillWidth: true
                model: page.baudRates
                currentIndex: -1
                onActivated: {
                    page.catSerialDeviceBaud = page.baudRates[index];
                    backend_stub.modSetting("catSerialDeviceBaud", page.catSerialDeviceBaud);
                }
            }
            Q.Label { text: "Data Bits" }
            RowLayout {
                Q.RadioButton {
                    id: bits7
                    text: "Seven"
                    onClicked: backend_stub.modSetting("catSerialDeviceBits", "7")
                }
                Q.RadioButton {
                    id: bits8
                    text: "Eight"
                    checked: true
                    onClicked: backend_stub.modSetting("catSerialDeviceBits", "8")
                }
            }
            Q.Label { text: "Parity" }
            Q.ComboBox {
                id: parityBox
                Layout.fillWidth: true
                model: ["NONE", "ODD", "EVEN"]
                onActivated: backend_stub.modSetting("catSerialDeviceParity", String(index))
            }
            Q.Label { text: "Stop Bits" }
            RowLayout {
                Q.RadioButton {
                    id: stop1
                    text: "One"
                    checked: true
                    onClicked: backend_stub.modSetting("catSerialDeviceStopBits", "1")
                }
                Q.RadioButton {
                    id: stop2
                    text: "Two"
                    onClicked: backend_stub.modSetting("catSerialDeviceStopBits", "2")
                }
            }
        }
        Q.CheckBox {
            id: rtsctsBox
            objectName: "rtsctsBox"
            text: "RTS/CTS flow control"
            onClicked: {
                backend_stub.modSetting("catSerialDeviceRtsCts", checked ? "1" : "0");
                backend_stub.modSetting("pullRTSHigh", "0");
                backend_stub.modSetting("pullDTRHigh", "0");
                pullRtsBox.checked = false;
                pullDtrBox.checked = false;
            }
        }
        Q.CheckBox {
            id: pullRtsBox
            objectName: "pullRtsBox"
            text: "Pull RTS High"
            visible: !rtsctsBox.checked
            onClicked: backend_stub.modSetting("pullRTSHigh", checked ? "1" : "0")
        }
        Q.CheckBox {
            id: pullDtrBox
            objectName: "pullDtrBox"
            text: "Pull DTR High"
            visible: !rtsctsBox.checked
            onClicked: backend_stub.modSetting("pullDTRHigh", checked ? "1" : "0")
        }
    }

    SettingsGroup {
        title: "PTT Method"
        visible: page.serialRadio
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: [["VOX", "VOX", true], ["CAT", "CAT", true], ["DTR", "DTR", page.dtrAllowed],
                        ["RTS", "RTS", page.rtsAllowed], ["Aux DTR", "AuxDTR", true],
                        ["Aux RTS", "AuxRTS", true]]
                delegate: Q.RadioButton {
                    objectName: "ptt_" + modelData[1]
                    text: modelData[0]
                    visible: modelData[2]
                    checked: page.pttMethod === modelData[1]
                    onClicked: {
                        page.pttMethod = modelData[1];
                        backend_stub.modSetting("pttMethod", modelData[1]);
                    }
                }
            }
        }
        RowLayout {
            visible: page.auxPtt
            Layout.fillWidth: true
            Q.Label { text: "Aux Ptt Serial port" }
            Q.ComboBox {
                id: pttPortBox
                objectName: "pttPortBox"
                Layout.fillWidth: true
                model: page.serialPorts.length > 0 ? page.serialPorts : ["-- Select Port -- "]
                currentIndex: -1
                onActivated: {
                    if (page.serialPorts.length === 0)
                        return;
                    var name = page.serialPorts[index];
                    if (name === page.shownPort(catPortBox)) {
                        currentIndex = -1;
                        problem.open();
                        return;
                    }
                    page.pttSerialDevice = name;
                    backend_stub.modSetting("pttSerialDevice", name);
                }
            }
        }
    }

    Component.onCompleted: {
        main.inRadioSettingsPage = true;
        backend_stub.getSerialDevices();
        backend_stub.getSupportedRadios();
        var names = ["radioType", "pttMethod", "pttSerialDevice", "catSerialDevice",
                     "catSerialDeviceBaud", "catSerialDeviceBits", "catSerialDeviceParity",
                     "catSerialDeviceStopBits", "catSerialDeviceRtsCts", "dataModeBehavior",
                     "pullRTSHigh", "pullDTRHigh", "fmModIndex", "agcBwFast", "agcBwSlow"];
        readSettings(names);
    }
    Component.onDestruction: main.inRadioSettingsPage = false
}

// The audio page: the modem's devices and levels (held by the engine) and
// the operator's own audio (headset, alerts, channel monitoring; held by the
// front end). A device cannot serve both the operator and the transmitter.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "configstore.js" as Config
import "rootfunctions.js" as Root
import "settingsfunctions.js" as S

SettingsFrame {
    id: page
    objectName: "audioSettingsPage"
    title: "Audio Settings"

    property string audioInputDevice: ""
    property string audioOutputDevice: ""
    property string test_effect_source: ""
    property var modemInputs: []
    property var modemOutputs: []
    property var operatorInputs: []
    property var operatorOutputs: []
    // A device was chosen: the sound card reopens once the engine has stored
    // it. The engine serves settings and the sound card side by side, so an
    // open sent with the write could read the device it replaces; the
    // settings service answers in order, so the read-back marks the write.
    property bool openWhenStored: false
    readonly property var durations: ["1 min", "5 min", "10 min", "30 min", "60 min", "2 hrs",
                                      "4 hrs", "8 hrs", "1 day"]
    // The six alerts: title, configuration key, root source.
    readonly property var alertKinds: [
        ["Selective Call Alert", "selectiveAlert", "call_alert_selective_source"],
        ["Selective Message Alert", "msgAlert", "msg_alert_selective_source"],
        ["Group Call Alert", "groupAlert", "call_alert_group_source"],
        ["QST Call Alert", "qstAlert", "call_alert_qst_source"],
        ["CQ Call Alert", "cqAlert", "call_alert_cq_source"],
        ["EMCOMM Call Alert", "emcommAlert", "call_alert_emcomm_source"]
    ]

    function names(list) {
        var l = [];
        for (var i = 0; i < list.length; ++i)
            l.push(String(list[i]));
        return l;
    }
    // The name a device list shows, or "" without a selection.
    function shownName(box) {
        return box.currentIndex >= 0 && box.count > 0 && box.enabledList ? box.currentText : "";
    }
    // Selects `name` in `box` (also with a space appended); returns the name
    // as the list holds it, or the name itself when the list lacks it.
    function selectDevice(box, list, name) {
        var i = S.deviceIndex(list, name);
        box.currentIndex = i;
        return i >= 0 ? list[i] : name;
    }
    function refuse(box) {
        box.currentIndex = -1;
        problem.open();
    }
    function storeDevice(setting, name) {
        backend_stub.modSetting(setting, name);
        openWhenStored = true;
        backend_stub.getSetting(setting);
    }
    function openIfStored() {
        if (!openWhenStored)
            return;
        openWhenStored = false;
        backend_stub.stream_open_device();
    }
    function alertSourceOf(index) {
        var i = parseInt(index);
        if (!(i >= 0 && i < main.alertValues.length))
            i = 0;
        return ":/" + main.alertValues[i];
    }

    function load() {
        readSettings(["audioInputDevice", "audioOutputDevice", "audioInputLevel", "audioOutputLevel"]);
        backend_stub.stop_operator_audio();
        backend_stub.reinitialize_audio();
        var c = {};
        try {
            Config.open(main.getConfigDatabaseName()).transaction(function (tx) {
                Config.ensureTable(tx);
                var seeds = [["SoundEffects", 1], ["selectiveAlert", 10], ["msgAlert", 4],
                             ["groupAlert", 5], ["qstAlert", 5], ["cqAlert", 0], ["emcommAlert", 6],
                             ["UIAudioOutputDevice", "None"], ["UIAudioEffectsLevel", 50],
                             ["UIAudioOutputLevel", 50], ["ChannelAudio", 0]];
                for (var s = 0; s < seeds.length; ++s)
                    Config.seed(tx, seeds[s][0], seeds[s][1]);
                var keys = ["SoundEffects", "selectiveAlert", "msgAlert", "groupAlert", "qstAlert",
                            "cqAlert", "emcommAlert", "UIAudioOutputDevice", "UIAudioEffectsLevel",
                            "UIAudioOutputLevel", "ChannelAudio", "UIAudioInputDevice",
                            "UIAudioInputLevel", "missedCallBeepDuration"];
                for (var k = 0; k < keys.length; ++k)
                    c[keys[k]] = Config.read(tx, keys[k]);
            });
        } catch (e) {
            console.warn("configuration store: " + e);
        }
        for (var a = 0; a < alertKinds.length; ++a) {
            var idx = parseInt(c[alertKinds[a][1]]);
            if (!alertRepeater.itemAt(a))
                continue;
            alertRepeater.itemAt(a).box.currentIndex = idx >= 0 && idx < main.alertNames.length ? idx : 0;
            main[alertKinds[a][2]] = alertSourceOf(alertRepeater.itemAt(a).box.currentIndex);
        }
        operatorOutputs = names(backend_stub.get_operator_devices());
        operatorInputs = names(backend_stub.get_operator_input_devices());
        selectDevice(opOutputBox, operatorOutputs, c["UIAudioOutputDevice"] === undefined ? "" : c["UIAudioOutputDevice"]);
        selectDevice(opInputBox, operatorInputs, c["UIAudioInputDevice"] === undefined ? "" : c["UIAudioInputDevice"]);
        opOutputLevel.load(c["UIAudioOutputLevel"]);
        beepLevel.load(c["UIAudioEffectsLevel"]);
        opInputLevel.load(c["UIAudioInputLevel"] === undefined ? opInputLevel.value : c["UIAudioInputLevel"]);
        var enabled = parseInt(c["SoundEffects"]) === 1;
        main.soundEffects = enabled;
        enableBox.checked = enabled;
        if (enabled)
            backend_stub.start_operator_audio();
        else
            backend_stub.stop_operator_audio();
        channelAudioBox.checked = parseInt(c["ChannelAudio"]) === 1;
        backend_stub.stream_open_device();
        var d = durations.indexOf(String(c["missedCallBeepDuration"]));
        durationBox.currentIndex = d >= 0 ? d : 0;
    }

    Connections {
        target: backend_stub
        function onSettingsDbGetSetting(config_name, config_value) {
            var v = String(config_value);
            switch (String(config_name)) {
            case "audioInputDevice":
                page.audioInputDevice = v;
                main.audioInputDeviceName = v;
                backend_stub.source_get_devices();
                page.openIfStored();
                break;
            case "audioOutputDevice":
                page.audioOutputDevice = v;
                main.audioOutputDeviceName = v;
                backend_stub.sink_get_devices();
                page.openIfStored();
                break;
            case "audioInputLevel": inputLevel.load(v); break;
            case "audioOutputLevel": outputLevel.load(v); break;
            default: break;
            }
        }
        function onSourceGetDevices(devices) {
            page.modemInputs = page.names(devices);
            page.audioInputDevice = page.selectDevice(inputBox, page.modemInputs, page.audioInputDevice);
        }
        function onSinkGetDevices(devices) {
            page.modemOutputs = page.names(devices);
            page.audioOutputDevice = page.selectDevice(outputBox, page.modemOutputs, page.audioOutputDevice);
        }
    }

    SettingsErrorDialog {
        id: problem
        objectName: "audioProblemDialog"
        text: "Operator and TX outputs must use\ndifferent devices!"
    }

    SettingsGroup {
        title: "Modem Audio"
        Q.Button {
            objectName: "rescanButton"
            text: "Re-scan Devices"
            onClicked: page.load()
        }
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            Q.Label { text: "Input Device (RX)" }
            DeviceBox {
                id: inputBox
                objectName: "modemInputBox"
                list: page.modemInputs
                onChosen: {
                    page.audioInputDevice = name;
                    main.audioInputDeviceName = name;
                    page.storeDevice("audioInputDevice", name);
                }
            }
            Q.Label { text: "Input Level" }
            SettingsSpinBox {
                id: inputLevel
                objectName: "modemInputLevel"
                from: 0; to: 100; stepSize: 10; value: 25; decimals: 1
                setting: "audioInputLevel"
                onApplied: backend_stub.set_input_level(value / 100)
            }
            Q.Label { text: "Output Device (TX)" }
            DeviceBox {
                id: outputBox
                objectName: "modemOutputBox"
                list: page.modemOutputs
                onChosen: {
                    if (enableBox.checked && page.shownName(opOutputBox) === name) {
                        page.refuse(outputBox);
                        return;
                    }
                    page.audioOutputDevice = name;
                    main.audioOutputDeviceName = name;
                    page.storeDevice("audioOutputDevice", name);
                }
            }
            Q.Label { text: "Output Level" }
            SettingsSpinBox {
                id: outputLevel
                objectName: "modemOutputLevel"
                from: 0; to: 100; stepSize: 10; value: 25; decimals: 1
                setting: "audioOutputLevel"
                onApplied: backend_stub.set_output_level(value / 100)
            }
        }
    }

    SettingsGroup {
        title: "Operator Interface Audio"
        Q.CheckBox {
            id: enableBox
            objectName: "operatorEnableBox"
            text: "Enable"
            onClicked: {
                main.configWrite("SoundEffects", checked ? 1 : 0);
                main.soundEffects = checked;
                if (checked) {
                    backend_stub.start_operator_audio();
                } else {
                    backend_stub.stop_operator_audio();
                    channelAudioBox.checked = false;
                    backend_stub.setChannelAudio(false);
                    main.channelAudio = false;
                    main.configWrite("ChannelAudio", 0);
                }
            }
        }
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            enabled: enableBox.checked
            Q.Label { text: "Input Device" }
            DeviceBox {
                id: opInputBox
                objectName: "operatorInputBox"
                list: page.operatorInputs
                onChosen: {
                    if (page.shownName(inputBox) === name) {
                        page.refuse(opInputBox);
                        return;
                    }
                    backend_stub.set_operator_input_device(name, 8000);
                    backend_stub.stop_operator_audio();
                    backend_stub.start_operator_audio();
                    main.configWrite("UIAudioInputDevice", name);
                }
            }
            Q.Label { text: "Input Level" }
            SettingsSpinBox {
                id: opInputLevel
                objectName: "operatorInputLevel"
                from: 0; to: 500; stepSize: 10; value: 25; decimals: 1
                configKey: "UIAudioInputLevel"
                onApplied: backend_stub.set_operator_mic_level(value / 100)
            }
            Q.Label { text: "Output Device" }
            DeviceBox {
                id: opOutputBox
                objectName: "operatorOutputBox"
                list: page.operatorOutputs
                onChosen: {
                    if (page.shownName(outputBox) === name) {
                        page.refuse(opOutputBox);
                        return;
                    }
                    backend_stub.set_operator_output_device(name, 8000);
                    backend_stub.stop_operator_audio();
                    backend_stub.start_operator_audio();
                    main.configWrite("UIAudioOutputDevice", name);
                }
            }
            Q.Label { text: "Output Level" }
            SettingsSpinBox {
                id: opOutputLevel
                objectName: "operatorOutputLevel"
                from: 0; to: 100; stepSize: 10; value: 25; decimals: 1
                configKey: "UIAudioOutputLevel"
                onApplied: {
                    main.channelAudioVolume = value;
                    backend_stub.set_operator_channel_level(value / 100);
                }
            }
        }
        Q.CheckBox {
            id: channelAudioBox
            objectName: "channelAudioBox"
            text: "Channel Audio"
            onClicked: {
                main.configWrite("ChannelAudio", checked ? 1 : 0);
                backend_stub.setChannelAudio(checked);
                main.channelAudio = checked;
            }
        }
        GridLayout {
            columns: 3
            Layout.fillWidth: true
            enabled: enableBox.checked
            Q.Label { id: beepLevelTitle; text: "Alert and Beep Volume" }
            SettingsSpinBox {
                id: beepLevel
                objectName: "beepLevel"
                Layout.columnSpan: 2
                from: 0; to: 100; stepSize: 10; value: 25; decimals: 1
                configKey: "UIAudioEffectsLevel"
                onApplied: backend_stub.set_operator_beep_level(value / 100)
            }
            TextMetrics {
                id: alertTitleWidth
                font: beepLevelTitle.font
                text: "Selective Message Alert"
            }
            Repeater {
                id: alertRepeater
                model: page.alertKinds
                delegate: RowLayout {
                    property alias box: alertBox
                    Layout.columnSpan: 3
                    Layout.fillWidth: true
                    // Every title in full, the boxes in line below each other
                    // and wide enough for the sounds' names.
                    Q.Label {
                        text: modelData[0]
                        Layout.minimumWidth: alertTitleWidth.width + 16
                    }
                    Q.ComboBox {
                        id: alertBox
                        objectName: "alert_" + modelData[1]
                        Layout.fillWidth: true
                        Layout.minimumWidth: 180
                        model: main.alertNames
                        onActivated: {
                            main[modelData[2]] = page.alertSourceOf(index);
                            main.configWrite(modelData[1], index);
                        }
                    }
                    Q.Button {
                        objectName: "play_" + modelData[1]
                        text: "Play"
                        onClicked: {
                            page.test_effect_source = page.alertSourceOf(alertBox.currentIndex);
                            backend_stub.operator_play(page.test_effect_source);
                        }
                    }
                }
            }
            Q.Label { text: "Missed Call Beep Duration" }
            Q.ComboBox {
                id: durationBox
                objectName: "missedCallDurationBox"
                Layout.columnSpan: 2
                model: page.durations
                onActivated: {
                    main.missedCallBeepDuration = Root.beepDurationSeconds(page.durations[index]);
                    main.configWrite("missedCallBeepDuration", page.durations[index]);
                }
            }
        }
    }

    // A device list: "Select a device" until the list arrives.
    component DeviceBox: Q.ComboBox {
        property var list: []
        readonly property bool enabledList: list.length > 0
        signal chosen(string name)
        Layout.fillWidth: true
        model: enabledList ? list : ["Select a device"]
        currentIndex: -1
        onActivated: if (enabledList) chosen(list[index])
    }

    Component.onCompleted: load()
}

// The link controller's ALE and AQC timing, retries, call-detect threshold,
// sounding, LQA and group-call options. Every value acts at once through
// the link controller's own request (in its unit) and is stored as a
// setting (in the settings' unit) for the next start; opening the page
// applies the stored values again.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15

SettingsFrame {
    id: page
    objectName: "aqcSettingsPage"
    title: "ALE / AQC Settings"

    // name: the setting; a spin box has its range, step and first value.
    readonly property var aleControls: [
        { "name": "AleCallDetectThreshold", "label": "ALE Call Detect Threshold", "from": 2, "to": 100, "step": 1, "value": 50 },
        { "name": "LinkTimeout", "label": "Link Timeout (secs)", "from": 10, "to": 600, "step": 10, "value": 300 },
        { "name": "CallResponseTimeout", "label": "Call Response Timeout (msecs)", "from": 3000, "to": 12000, "step": 100, "value": 6000 },
        { "name": "CallAckTimeout", "label": "Call Ack Timeout (msecs)", "from": 3000, "to": 8000, "step": 100, "value": 4000 },
        { "name": "CallRetryCount", "label": "Call Retry Count", "from": 0, "to": 9, "step": 1, "value": 2 },
        { "name": "EnableSounding", "label": "Enable Sounding" },
        { "name": "LQADecay", "label": "LQA Decay (days)", "from": 0, "to": 30, "step": 1, "value": 7 },
        { "name": "LQAWindow", "label": "LQA Window (hours)", "from": 0, "to": 8, "step": 1, "value": 2 },
        { "name": "AleLqaExchange", "label": "Enable LQA Exchange" },
        { "name": "EnableAnycall", "label": "Enable AnyCall" },
        { "name": "EnableAllcall", "label": "Enable Allcall" },
        { "name": "UseHangupSound", "label": "Sound on Hangup" },
        { "name": "HangupSoundLength", "label": "Hangup Sound Length (secs)", "from": 0, "to": 10, "step": 1, "value": 2 }
    ]
    readonly property var aqcControls: [
        { "name": "ArqResponseTimeout", "label": "ARQ Response Timeout (msecs)", "from": 100, "to": 10000, "step": 100, "value": 2000 },
        { "name": "ArqRetryCount", "label": "ARQ Retry Count", "from": 1, "to": 14, "step": 1, "value": 7 }
    ]
    readonly property var readOrder: [
        "LinkTimeout", "AleCallDetectThreshold", "CallResponseTimeout", "CallAckTimeout",
        "CallRetryCount", "UseHangupSound", "HangupSoundLength", "ArqResponseTimeout",
        "ArqRetryCount", "EnableAnycall", "EnableAllcall", "EnableSounding", "LQADecay",
        "LQAWindow", "AleLqaExchange"
    ]
    // The controls by setting name.
    property var controls: ({})

    function value(name) {
        var c = controls[name];
        return c.isCheck ? c.checked : c.value;
    }

    // One control's value, applied at once and stored.
    function apply(name) {
        var v = value(name);
        var b = main.bridge;
        switch (name) {
        case "AleCallDetectThreshold": b("set_call_detect_threshold", v / 100); break;
        case "LinkTimeout":
            b("set_ale_link_timeout", v * 1000);
            main.inCallTimeout = v * 1000;
            break;
        case "CallResponseTimeout": b("set_ale_call_response_timeout", v); break;
        case "CallAckTimeout": b("set_ale_call_ack_timeout", v); break;
        case "CallRetryCount": b("set_ale_call_retry_count", v); break;
        case "EnableSounding":
            b("set_sounding_enable", v);
            main.sound_enabled = v;
            break;
        case "LQADecay": main.lqa_decay = v; break;
        case "LQAWindow": main.lqa_window = v; break;
        case "AleLqaExchange": b("set_ale_lqa_exchange_enable", v); break;
        case "EnableAnycall": b("set_anycall_enable", v); break;
        case "EnableAllcall": b("set_allcall_enable", v); break;
        case "UseHangupSound":
        case "HangupSoundLength":
            b("set_use_hangup_sound", value("UseHangupSound"), value("HangupSoundLength") * 1000);
            break;
        case "ArqResponseTimeout": b("set_aqc_arq_response_timeout", v); break;
        case "ArqRetryCount": b("set_aqc_arq_retry_count", v); break;
        default: return;
        }
        backend_stub.modSetting(name, typeof v === "boolean" ? (v ? "1" : "0") : String(v));
    }

    Connections {
        target: backend_stub
        function onSettingsDbGetSetting(config_name, config_value) {
            var c = page.controls[String(config_name)];
            if (!c)
                return;
            var n = parseInt(config_value);
            if (isNaN(n))
                return;
            if (c.isCheck) {
                c.checked = n !== 0;
            } else {
                // A spin box acts on the stored value too.
                c.value = n;
                page.apply(String(config_name));
            }
        }
    }

    Component.onCompleted: {
        for (var i = 0; i < readOrder.length; ++i)
            backend_stub.getSetting(readOrder[i]);
    }

    component ControlRow: RowLayout {
            id: rowItem
            property var def: modelData
            Layout.fillWidth: true
            Q.CheckBox {
                id: check
                objectName: rowItem.def.name
                visible: rowItem.def.from === undefined
                text: rowItem.def.label
                property bool isCheck: true
                onToggled: page.apply(rowItem.def.name)
            }
            Q.Label {
                visible: !check.visible
                text: rowItem.def.label
                Layout.fillWidth: true
            }
            Q.SpinBox {
                id: spin
                objectName: rowItem.def.name
                visible: !check.visible
                from: rowItem.def.from === undefined ? 0 : rowItem.def.from
                to: rowItem.def.to === undefined ? 0 : rowItem.def.to
                stepSize: rowItem.def.step === undefined ? 1 : rowItem.def.step
                value: rowItem.def.value === undefined ? 0 : rowItem.def.value
                editable: true
                property bool isCheck: false
                onValueModified: page.apply(rowItem.def.name)
            }
            Component.onCompleted: {
                var c = page.controls;
                c[def.name] = check.visible ? check : spin;
                page.controls = c;
            }
    }

    SettingsGroup {
        title: "ALE Settings"
        Repeater {
            model: page.aleControls
            delegate: ControlRow {}
        }
    }
    SettingsGroup {
        title: "AQC Specific Settings"
        Repeater {
            model: page.aqcControls
            delegate: ControlRow {}
        }
    }
}

// CCIR 493-4 selective calling: on or off, the station's 4- and 6-digit
// addresses (always held with their leading zeros), the call-detect
// threshold, the short preamble and the call time-out.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "settingsfunctions.js" as S

SettingsFrame {
    id: page
    objectName: "selcallSettingsPage"
    title: "Selcall Settings"

    // An address field's text, padded, into the root state and the engine;
    // the link controller takes both addresses with the call sign.
    function storeAddress(field, name, width) {
        var padded = S.padDigits(field.text, width);
        if (padded === null) {
            field.text = main[name];
            return;
        }
        field.text = padded;
        main[name] = padded;
        backend_stub.modSetting(name, padded);
        backend_stub.set_address(main.myAddr, main.myAddr6, main.myCall, main.relay_sequence_addr);
    }
    function showAddress(field, name, width, value) {
        var padded = S.padDigits(value, width);
        var v = padded === null ? String(value) : padded;
        field.text = v;
        main[name] = v;
    }

    Connections {
        target: backend_stub
        function onSettingsDbGetSetting(config_name, config_value) {
            var v = String(config_value);
            switch (String(config_name)) {
            case "myAddr": page.showAddress(addr4, "myAddr", 4, v); break;
            case "myAddr6": page.showAddress(addr6, "myAddr6", 6, v); break;
            case "ScCallDetectThreshold": threshold.load(v); break;
            case "PreambleShort": preamble.load(v); break;
            case "CallTimeout": timeout.load(v); break;
            case "selCallEnable":
                enableBox.checked = parseInt(v) !== 0 && isFinite(parseInt(v));
                break;
            default: break;
            }
        }
    }

    Q.CheckBox {
        id: enableBox
        objectName: "selCallEnableBox"
        text: "Enable CCIR 493-4"
        onClicked: backend_stub.modSetting("selCallEnable", checked ? "1" : "0")
    }

    SettingsGroup {
        title: "CCIR 493-4 Settings"
        enabled: enableBox.checked
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            FieldLabel { text: "Selcall Address (4 digit)" }
            Q.TextField {
                id: addr4
                objectName: "addr4Field"
                maximumLength: 4
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,4}/ }
                onEditingFinished: page.storeAddress(addr4, "myAddr", 4)
            }
            FieldLabel { text: "Selcall Address (6 digit)" }
            Q.TextField {
                id: addr6
                objectName: "addr6Field"
                maximumLength: 6
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
                onEditingFinished: page.storeAddress(addr6, "myAddr6", 6)
            }
            FieldLabel { text: "SELCALL Call Detect Threshold" }
            SettingsSpinBox {
                id: threshold
                objectName: "scThresholdBox"
                from: 2; to: 100; value: 10
                setting: "ScCallDetectThreshold"
                // The selective-call decoder takes the threshold as it is.
                onApplied: backend_stub.set_selcall_call_detect_threshold(value)
            }
            FieldLabel { text: "Short Preamble (secs) (for non scanning calls)" }
            SettingsSpinBox {
                id: preamble
                objectName: "preambleBox"
                from: 1; to: 20; value: 16
                setting: "PreambleShort"
                onApplied: main.preamble_short = value * 1000
            }
            FieldLabel { text: "Call Timeout (secs)" }
            SettingsSpinBox {
                id: timeout
                objectName: "scCallTimeoutBox"
                from: 1; to: 600; value: 30
                setting: "CallTimeout"
                onApplied: backend_stub.set_selcall_call_timeout(value * 1000)
            }
        }
    }

    // A field's name takes what the fields leave of the width, wrapped:
    // the fields stay inside the window however long it is.
    component FieldLabel: Q.Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
    }

    Component.onCompleted: readSettings(["myAddr", "myAddr6", "ScCallDetectThreshold",
                                         "PreambleShort", "CallTimeout", "selCallEnable"])
}

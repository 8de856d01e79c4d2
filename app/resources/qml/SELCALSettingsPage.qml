// Aviation SELCAL and SELCAL 32 reception: on or off, the station's two
// codes (two pairs of tone letters each), the tone detector's threshold and
// the call time-out. The engine's services take them from its settings.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "settingsfunctions.js" as S

SettingsFrame {
    id: page
    objectName: "selcalSettingsPage"
    title: "ICAO SELCAL Settings"

    // A code is written only when both halves are there.
    function storeCode(name, first, second) {
        var code = S.selcalCode(first.text, second.text);
        if (code === null)
            return;
        main[name] = code;
        backend_stub.modSetting(name, code);
    }
    function showCode(name, first, second, value) {
        var v = String(value);
        var dash = v.indexOf("-");
        first.text = dash < 0 ? v : v.substring(0, dash);
        second.text = dash < 0 ? "" : v.substring(dash + 1);
        main[name] = v;
    }

    Connections {
        target: backend_stub
        function onSettingsDbGetSetting(config_name, config_value) {
            var v = String(config_value);
            var on = parseInt(v) !== 0 && isFinite(parseInt(v));
            switch (String(config_name)) {
            case "myAddrSelCal16": page.showCode("myAddrSelCal16", sc16a, sc16b, v); break;
            case "myAddrSelCal32": page.showCode("myAddrSelCal32", sc32a, sc32b, v); break;
            case "selCalDetectThreshold": threshold.load(v); break;
            case "selCalCallTimeout": timeout.load(v); break;
            case "selCalEnable": enableBox.checked = on; break;
            case "selCal32Enable": enable32Box.checked = on; break;
            default: break;
            }
        }
    }

    Q.CheckBox {
        id: enableBox
        objectName: "selCalEnableBox"
        text: "Enable SELCAL"
        onClicked: backend_stub.modSetting("selCalEnable", checked ? "1" : "0")
    }
    Q.CheckBox {
        id: enable32Box
        objectName: "selCal32EnableBox"
        text: "Enable SELCAL 32"
        onClicked: backend_stub.modSetting("selCal32Enable", checked ? "1" : "0")
    }

    SettingsGroup {
        title: "SELCAL Settings"
        enabled: enableBox.checked
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            FieldLabel { text: "SELCAL 16 Address" }
            RowLayout {
                CodeField {
                    id: sc16a
                    objectName: "sc16aField"
                    placeholderText: "AB"
                    validator: RegularExpressionValidator { regularExpression: /[A-Za-z\s\\.,?]{0,2}/ }
                    onEditingFinished: page.storeCode("myAddrSelCal16", sc16a, sc16b)
                }
                Q.Label { text: "-" }
                CodeField {
                    id: sc16b
                    objectName: "sc16bField"
                    placeholderText: "CD"
                    validator: RegularExpressionValidator { regularExpression: /[A-Za-z\s\\.,?]{0,2}/ }
                    onEditingFinished: page.storeCode("myAddrSelCal16", sc16a, sc16b)
                }
            }
            FieldLabel { text: "SELCAL 32 Address" }
            RowLayout {
                enabled: enable32Box.checked
                CodeField {
                    id: sc32a
                    objectName: "sc32aField"
                    placeholderText: "AT"
                    validator: RegularExpressionValidator { regularExpression: /[A-Za-z0-9\s\\.,?]{0,2}/ }
                    onEditingFinished: page.storeCode("myAddrSelCal32", sc32a, sc32b)
                }
                Q.Label { text: "-" }
                CodeField {
                    id: sc32b
                    objectName: "sc32bField"
                    placeholderText: "1Z"
                    validator: RegularExpressionValidator { regularExpression: /[A-Za-z0-9\s\\.,?]{0,2}/ }
                    onEditingFinished: page.storeCode("myAddrSelCal32", sc32a, sc32b)
                }
            }
            FieldLabel { text: "SELCAL Detect Threshold (Tone Power x Avg. Noise Power / Res BW)" }
            SettingsSpinBox {
                id: threshold
                objectName: "selCalThresholdBox"
                from: 2; to: 100; value: 10
                setting: "selCalDetectThreshold"
            }
            FieldLabel { text: "Call Timeout (secs)" }
            SettingsSpinBox {
                id: timeout
                objectName: "selCalTimeoutBox"
                from: 1; to: 600; value: 30
                setting: "selCalCallTimeout"
            }
        }
    }

    // A field's name takes what the fields leave of the width, wrapped:
    // the fields stay inside the window however long it is.
    component FieldLabel: Q.Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
    }

    // Half a code: two characters, shown in capitals.
    component CodeField: Q.TextField {
        maximumLength: 2
        font.capitalization: Font.AllUppercase
        Layout.preferredWidth: 60
    }

    Component.onCompleted: readSettings(["myAddrSelCal16", "myAddrSelCal32", "selCalDetectThreshold",
                                         "selCalCallTimeout", "selCalEnable", "selCal32Enable"])
}

// The remaining engine options (scan resumption, call monitoring, listen
// before transmit, tune tone, transmit audio delay), outside activity
// reporting with the station's call sign, and the front end's own options.
// The reporting key is never shown: its field echoes dots.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "configstore.js" as Config
import "settingsfunctions.js" as S

SettingsFrame {
    id: page
    objectName: "otherSettingsPage"
    title: "Other Settings"

    // The reporting key as stored (what the field shows again after a
    // refusal).
    property string storedKey: ""

    function configValue(key) {
        for (var i = 0; i < Config.defaults.length; ++i)
            if (Config.defaults[i][0] === key)
                return main.configSeedAndRead(key, Config.defaults[i][1]);
        return undefined;
    }
    // The reporting URL as the engine may use it: http or https with a
    // host, or "None"; anything else is stored as "None" and, while the
    // page is open, explained.
    function storeUrl(explain) {
        var url = urlField.text.trim();
        if (!S.reportingUrlValid(url)) {
            backend_stub.modSetting("sharesReportingUrl", "None");
            backend_stub.set_shares_report_url("None");
            if (explain)
                urlProblem.open();
            return;
        }
        backend_stub.modSetting("sharesReportingUrl", url);
        backend_stub.set_shares_report_url(url);
    }
    // Line breaks are dropped; a key holding other control or format
    // characters is refused and the field shows the stored key again.
    function storeKey() {
        var key = S.reportingKey(keyField.text);
        if (key === null) {
            keyField.text = storedKey;
            return;
        }
        keyField.text = key;
        storedKey = key;
        backend_stub.modSetting("sharesReportingKey", key);
        backend_stub.set_shares_report_key(key);
    }
    function storeCallSign() {
        var call = S.callSign(callField.text);
        if (call === null) {
            callField.text = main.myCall;
            return;
        }
        callField.text = call;
        main.myCall = call;
        backend_stub.modSetting("myCall", call);
        backend_stub.lc_set_id(call);
        backend_stub.dec_set_id(call);
        backend_stub.enc_set_id(call);
    }

    Connections {
        target: backend_stub
        function onSettingsDbGetSetting(config_name, config_value) {
            var v = String(config_value);
            var on = parseInt(v) !== 0 && isFinite(parseInt(v));
            switch (String(config_name)) {
            case "LbtTimeout": lbtTime.load(v); break;
            case "EnableLbt": lbtBox.checked = on; break;
            case "reporting":
                reportingBox.checked = on;
                backend_stub.set_reporting(on);
                break;
            case "TxTunePreamble": tunePreamble.load(v); break;
            case "TuneToneAmplitude": tuneAmplitude.load(v); break;
            case "SilencePreamble": silence.load(v); break;
            case "CallListenTime": listenTime.load(v); break;
            case "myCall":
                callField.text = v;
                main.myCall = v;
                break;
            case "sharesReportingKey":
                keyField.text = v;
                page.storedKey = v;
                break;
            case "sharesReportingUrl": urlField.text = v; break;
            case "AutoScanTimeout": autoScan.load(v); break;
            case "TxTuneGap": tuneGap.load(v); break;
            default: break;
            }
        }
    }

    Q.Dialog {
        id: urlProblem
        objectName: "urlProblemDialog"
        title: "URL Setting Error"
        modal: true
        // A fixed width: sized by its content, a dialog with buttons
        // measures itself in a loop.
        width: 320
        standardButtons: Q.Dialog.Ok
        parent: Q.Overlay.overlay
        anchors.centerIn: parent
        RowLayout {
            spacing: 12
            Image {
                source: "qrc:/exclamation-triangle.svg"
                sourceSize.width: 32
                sourceSize.height: 32
            }
            ColumnLayout {
                Q.Label { text: "Invalid URL"; font.bold: true }
                Q.Label { text: "Reporting URLs must be valid\nhttp/https URLs" }
            }
        }
    }

    SettingsGroup {
        title: "Engine"
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            Q.Label { text: "Auto Scan Time (secs)" }
            SettingsSpinBox {
                id: autoScan
                objectName: "autoScanBox"
                from: 0; to: 300; stepSize: 10; value: 0
                setting: "AutoScanTimeout"
                onApplied: backend_stub.set_auto_scan_timeout(value * 1000)
            }
            Q.Label { text: "Call Monitor Time (secs)" }
            SettingsSpinBox {
                id: listenTime
                objectName: "listenTimeBox"
                from: 0; to: 300; stepSize: 10; value: 0
                setting: "CallListenTime"
                onApplied: backend_stub.set_call_listen_timeout(value * 1000)
            }
            Q.CheckBox {
                id: lbtBox
                objectName: "lbtBox"
                Layout.columnSpan: 2
                text: "Enable Listen Before Transmit (LBT)"
                onClicked: {
                    backend_stub.set_lbt_enable(checked);
                    backend_stub.modSetting("EnableLbt", checked ? "1" : "0");
                }
            }
            Q.Label { text: "Listen Before Transmit Time (seconds)" }
            SettingsSpinBox {
                id: lbtTime
                objectName: "lbtTimeBox"
                from: 0; to: 10; value: 3
                setting: "LbtTimeout"
                onApplied: backend_stub.set_lbt_timeout(value * 1000)
            }
            Q.Label { text: "TX Tune Tone (msecs)" }
            SettingsSpinBox {
                id: tunePreamble
                objectName: "tunePreambleBox"
                from: 0; to: 4000; stepSize: 100; value: 200
                setting: "TxTunePreamble"
                onApplied: backend_stub.set_tune_preamble(value)
            }
            Q.Label { text: "TX Tune Amplitude (%)" }
            SettingsSpinBox {
                id: tuneAmplitude
                objectName: "tuneAmplitudeBox"
                from: 0; to: 100; value: 32
                // The tune generator reads it from the settings.
                setting: "TuneToneAmplitude"
            }
            Q.Label { text: "TX Tune Gap (msecs)" }
            SettingsSpinBox {
                id: tuneGap
                objectName: "tuneGapBox"
                from: 0; to: 4000; stepSize: 100; value: 200
                setting: "TxTuneGap"
                onApplied: backend_stub.set_tune_gap(value)
            }
            Q.Label { text: "TX Audio Delay (msecs)" }
            SettingsSpinBox {
                id: silence
                objectName: "silenceBox"
                from: 0; to: 1000; stepSize: 10; value: 100
                setting: "SilencePreamble"
                onApplied: backend_stub.set_silence_preamble(value)
            }
        }
    }

    SettingsGroup {
        title: "Activity Reporting"
        Q.CheckBox {
            id: reportingBox
            objectName: "reportingBox"
            text: "Enable"
            onClicked: {
                backend_stub.modSetting("reporting", checked ? "1" : "0");
                backend_stub.set_reporting(checked);
            }
        }
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            Q.Label { text: "SHARES Report URL" }
            Q.TextField {
                id: urlField
                objectName: "urlField"
                Layout.fillWidth: true
                maximumLength: 80
                onEditingFinished: page.storeUrl(true)
            }
            Q.Label { text: "SHARES Report Key" }
            Q.TextField {
                id: keyField
                objectName: "keyField"
                Layout.fillWidth: true
                maximumLength: 80
                echoMode: TextInput.Password
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                onEditingFinished: page.storeKey()
            }
            Q.Label { text: "HFLINK Report Call sign" }
            Q.TextField {
                id: callField
                objectName: "callSignField"
                Layout.fillWidth: true
                maximumLength: 12
                font.capitalization: Font.AllUppercase
                validator: RegularExpressionValidator { regularExpression: /[A-Za-z0-9]{0,12}/ }
                onEditingFinished: page.storeCallSign()
            }
        }
    }

    SettingsGroup {
        title: "History"
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            Q.Label { text: "Call History" }
            SettingsSpinBox {
                id: callHistory
                objectName: "callHistoryBox"
                from: 1; to: 512; value: 100
                configKey: "callHistoryCount"
                onApplied: main.callHistoryCount = value
            }
            Q.Label { text: "Message History" }
            SettingsSpinBox {
                id: messageHistory
                objectName: "messageHistoryBox"
                from: 1; to: 1000000; stepSize: 100; value: 1000
                configKey: "messageHistory"
                onApplied: main.messageHistoryCount = value
            }
            Q.Label { text: "Log Buffer Length (lines)" }
            SettingsSpinBox {
                id: logBuffer
                objectName: "logBufferBox"
                from: 1; to: 200; stepSize: 10; value: 100
                configKey: "logBufferLines"
                onApplied: main.gLogBufferLength = value
            }
        }
        Q.CheckBox {
            id: soundingBox
            objectName: "soundingDialogBox"
            text: "Enable ALE Sounding Popup Dialog"
            onClicked: {
                main.ale_sounding_dialog = checked;
                main.configWrite("AleSoundingDialog", checked ? 1 : 0);
            }
        }
    }

    SettingsGroup {
        title: "UI Options"
        Q.CheckBox {
            id: darkBox
            objectName: "darkModeBox"
            text: "Dark Mode"
            onClicked: {
                main.app_dark_mode = checked;
                backend_stub.setUiModeDark(checked);
                main.configWrite("useDarkMode", checked ? 1 : 0);
            }
        }
        // Wide enough for its choices: elided, both read "Button Ba...".
        TextMetrics {
            id: barChoiceWidth
            font: barBox.font
            text: "Button Bar Bottom"
        }
        Q.ComboBox {
            id: barBox
            objectName: "buttonBarBox"
            Layout.minimumWidth: barChoiceWidth.width + 70
            model: ["Button Bar Left", "Button Bar Bottom"]
            onActivated: {
                main.leftButtonBar = index === 0;
                main.configWrite("UILeftButtonBar", index === 0 ? 1 : 0);
            }
        }
    }

    SettingsGroup {
        title: "Software Version"
        Q.Label {
            objectName: "versionText"
            text: main.build_version
            textFormat: Text.PlainText
        }
    }

    Component.onCompleted: {
        readSettings(["LbtTimeout", "EnableLbt", "reporting", "TxTunePreamble", "TuneToneAmplitude",
                      "SilencePreamble", "CallListenTime", "myCall", "sharesReportingKey",
                      "sharesReportingUrl", "AutoScanTimeout", "TxTuneGap"]);
        main.autoAddContacts = parseInt(configValue("AutoAddContacts")) !== 0;
        darkBox.checked = parseInt(configValue("useDarkMode")) === 1;
        barBox.currentIndex = parseInt(configValue("UILeftButtonBar")) === 1 ? 0 : 1;
        soundingBox.checked = parseInt(configValue("AleSoundingDialog")) === 1;
        main.ale_sounding_dialog = soundingBox.checked;
        messageHistory.load(configValue("messageHistory"));
        callHistory.load(configValue("callHistoryCount"));
        logBuffer.load(configValue("logBufferLines"));
    }

    Component.onDestruction: {
        if (!loaded)
            return;
        storeUrl(false);
        storeKey();
    }
}

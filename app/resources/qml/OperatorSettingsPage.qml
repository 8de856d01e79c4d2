// The station page: operator details, the fixed location, location
// reports, the GPS receiver's serial port, CW identification and, in a split
// build, the engine's address. The GPS port settings apply when the page is
// left, since that is when the engine reopens (or closes) the port.
import QtQuick 2.15
import QtQuick.Controls 2.15 as Q
import QtQuick.Layouts 1.15
import "configstore.js" as Config
import "settingsfunctions.js" as S

SettingsFrame {
    id: page
    objectName: "operatorSettingsPage"
    title: "Station Settings"

    property string gpsSerialDevice: ""
    property string gpsSerialDeviceBaud: ""
    property string gpsSerialDeviceBits: "8"
    property string gpsSerialDeviceParity: "0"
    property string gpsSerialDeviceStopBits: "1"
    property string gpsSerialDeviceRtsCts: "0"
    property bool gpsDeviceEnable: false
    property bool backendIpAddrChanged: false
    property bool isSplitBuild: false
    property var serialPorts: []
    readonly property var baudRates: ["1200", "2400", "4800", "9600", "14400", "19200", "38400",
                                      "57600", "115200"]

    function shown(v) {
        var s = String(v);
        return s === "--" ? "" : s;
    }
    function storeText(key, field) {
        var v = field.text.trim() === "" ? "--" : field.text.trim();
        main[key] = v;
        main.configWrite(key, v);
    }
    // A coordinate field: empty is 0; a plain decimal number is kept within
    // its range; anything else ("0x1A", "1e1", "4l.5") is refused. Either
    // way the field then shows the value stored.
    function storeCoordinate(field, rootName, setting, limit) {
        var t = field.text.trim();
        var v = t === "" ? 0.0 : S.number(t);
        if (!isFinite(v)) {
            field.text = main[rootName] === 0 ? "" : String(main[rootName]);
            return;
        }
        v = Math.max(-limit, Math.min(limit, v));
        field.text = t === "" ? "" : String(v);
        main[rootName] = v;
        backend_stub.modSetting(setting, v.toFixed(12));
    }
    // The locator: empty, or one that gives a position; anything else is
    // refused and the field shows the stored one again.
    function storeGrid() {
        var t = S.gridSquare(gridField.text);
        if (t === null) {
            gridField.text = page.shown(main.operatorGrid);
            return;
        }
        gridField.text = t;
        main.operatorGrid = t === "" ? "--" : t;
        backend_stub.modSetting("GridSquare", t);
    }
    function readCoordinate(field, rootName, value) {
        var s = String(value).trim();
        var v = S.number(s);
        if (s === "0.0" || s === "0" || s === "--" || s === "" || !isFinite(v)) {
            main[rootName] = 0.0;
            field.text = "";
        } else {
            main[rootName] = v;
            field.text = String(v);
        }
    }
    function selectPort() {
        portBox.currentIndex = serialPorts.indexOf(gpsSerialDevice);
    }
    function applyBackendAddress() {
        if (remoteSwitch.checked) {
            main.backendIpAddr = ipField.text;
            main.backendIpPort = portField.text;
        } else {
            main.backendIpAddr = "127.0.0.1";
            main.backendIpPort = "10101";
        }
        backend_stub.closeCtrlConnection();
        backend_stub.setWsUrl("ws://" + main.backendIpAddr + ":" + main.backendIpPort);
        backend_stub.openCtrlConnection();
        main.configWrite("backendIpAddr", ipField.text);
        main.configWrite("backendIpPort", portField.text);
        main.configWrite("backendRemote", remoteSwitch.checked ? 1 : 0);
        backendIpAddrChanged = false;
    }

    Connections {
        target: backend_stub
        function onRadioControllerGetSerialDevices(serialDevices) {
            var l = [];
            for (var i = 0; i < serialDevices.length; ++i)
                l.push(String(serialDevices[i]));
            page.serialPorts = l;
            page.selectPort();
        }
        function onSettingsDbGetSetting(config_name, config_value) {
            var v = String(config_value);
            var on = parseInt(v) !== 0 && isFinite(parseInt(v));
            switch (String(config_name)) {
            case "cwWordsPerMinute":
                cwSpeed.load(v);
                break;
            case "cwIdOnHangup":
                cwHangup.checked = on;
                main.cwIdOnHangup = on;
                break;
            case "GpsLocationLat": page.readCoordinate(latField, "location_lat", v); break;
            case "GpsLocationLon": page.readCoordinate(lonField, "location_lon", v); break;
            case "GridSquare":
                main.operatorGrid = v;
                gridField.text = page.shown(v);
                break;
            case "gpsResponseEnabled":
                reportsBox.checked = on;
                main.gps_enable = on;
                break;
            case "gpsAutomaticReports":
                automaticBox.checked = on;
                main.gps_automatic = on;
                break;
            case "gpsDeviceEnable":
                page.gpsDeviceEnable = on;
                gpsEnableBox.checked = on;
                break;
            case "gpsSerialDevice":
                page.gpsSerialDevice = v;
                page.selectPort();
                break;
            case "gpsSerialDeviceBaud":
                page.gpsSerialDeviceBaud = v;
                baudBox.currentIndex = page.baudRates.indexOf(v);
                break;
            case "gpsSerialDeviceBits":
                page.gpsSerialDeviceBits = parseInt(v) === 7 ? "7" : "8";
                bits7.checked = parseInt(v) === 7;
                bits8.checked = !bits7.checked;
                break;
            case "gpsSerialDeviceParity":
                page.gpsSerialDeviceParity = v;
                parityBox.currentIndex = parseInt(v) === 1 ? 1 : (parseInt(v) === 2 ? 2 : 0);
                break;
            case "gpsSerialDeviceStopBits":
                page.gpsSerialDeviceStopBits = v;
                stop2.checked = parseInt(v) === 2;
                stop1.checked = !stop2.checked;
                break;
            case "gpsSerialDeviceRtsCts":
                page.gpsSerialDeviceRtsCts = v;
                rtsctsBox.checked = parseInt(v) === 1;
                break;
            default:
                break;
            }
        }
    }

    SettingsGroup {
        title: "Operator / Station info"
        Q.TextField {
            objectName: "nameField"
            Layout.fillWidth: true
            readOnly: true
            maximumLength: 30
            placeholderText: "NAME"
            text: page.shown(main.operatorName)
        }
        Q.TextField {
            id: rigField
            objectName: "rigField"
            Layout.fillWidth: true
            maximumLength: 12
            placeholderText: "RADIO"
            onEditingFinished: page.storeText("operatorRig", rigField)
        }
        Q.TextField {
            id: powerField
            objectName: "powerField"
            Layout.fillWidth: true
            maximumLength: 12
            placeholderText: "POWER"
            onEditingFinished: page.storeText("operatorPower", powerField)
        }
        Q.TextField {
            id: antennaField
            objectName: "antennaField"
            Layout.fillWidth: true
            maximumLength: 12
            placeholderText: "ANTENNA"
            onEditingFinished: page.storeText("operatorAntenna", antennaField)
        }
    }

    SettingsGroup {
        title: "Fixed Location Settings (if no GPS)"
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            Q.Label { text: "Grid Square" }
            Q.TextField {
                id: gridField
                objectName: "gridField"
                Layout.fillWidth: true
                maximumLength: 12
                placeholderText: "GRID SQUARE"
                onEditingFinished: page.storeGrid()
            }
            Q.Label { text: "Latitude" }
            Q.TextField {
                id: latField
                objectName: "latField"
                Layout.fillWidth: true
                maximumLength: 12
                placeholderText: "LATITUDE"
                onEditingFinished: page.storeCoordinate(latField, "location_lat", "GpsLocationLat", 90)
            }
            Q.Label { text: "Longitude" }
            Q.TextField {
                id: lonField
                objectName: "lonField"
                Layout.fillWidth: true
                maximumLength: 12
                placeholderText: "LONGITUDE"
                onEditingFinished: page.storeCoordinate(lonField, "location_lon", "GpsLocationLon", 180)
            }
        }
        Q.CheckBox {
            id: reportsBox
            objectName: "reportsBox"
            text: "Enable Location Reports"
            onClicked: {
                backend_stub.modSetting("gpsResponseEnabled", checked ? "1" : "0");
                backend_stub.set_gps_enable(checked);
                main.gps_enable = checked;
            }
        }
        Q.CheckBox {
            id: automaticBox
            objectName: "automaticBox"
            text: "Automatic Location Reports"
            enabled: reportsBox.checked
            onClicked: {
                backend_stub.modSetting("gpsAutomaticReports", checked ? "1" : "0");
                backend_stub.set_gps_automatic(checked);
                main.gps_automatic = checked;
            }
        }
    }

    Q.CheckBox {
        id: gpsEnableBox
        objectName: "gpsEnableBox"
        text: "Enable GPS Device"
        onClicked: page.gpsDeviceEnable = checked
    }

    SettingsGroup {
        title: "GPS Device"
        enabled: gpsEnableBox.checked
        GridLayout {
            columns: 2
            Layout.fillWidth: true
            Q.Label { text: "Serial port" }
            Q.ComboBox {
                id: portBox
                objectName: "gpsPortBox"
                Layout.fillWidth: true
                model: page.serialPorts.length > 0 ? page.serialPorts : ["-- Select Port -- "]
                onActivated: {
                    if (page.serialPorts.length === 0)
                        return;
                    page.gpsSerialDevice = page.serialPorts[index];
                    backend_stub.modSetting("gpsSerialDevice", page.gpsSerialDevice);
                }
            }
            Q.Label { text: "Baud Rate" }
            Q.ComboBox {
                id: baudBox
                objectName: "gpsBaudBox"
                Layout.fillWidth: true
                model: page.baudRates
                currentIndex: -1
                onActivated: {
                    page.gpsSerialDeviceBaud = page.baudRates[index];
                    backend_stub.modSetting("gpsSerialDeviceBaud", page.gpsSerialDeviceBaud);
                }
            }
            Q.Label { text: "Data Bits" }
            RowLayout {
                Q.RadioButton {
                    id: bits7
                    objectName: "gpsBits7"
                    text: "Seven"
                    onClicked: backend_stub.modSetting("gpsSerialDeviceBits", "7")
                }
                Q.RadioButton {
                    id: bits8
                    objectName: "gpsBits8"
                    text: "Eight"
                    checked: true
                    onClicked: backend_stub.modSetting("gpsSerialDeviceBits", "8")
                }
            }
            Q.Label { text: "Parity" }
            Q.ComboBox {
                id: parityBox
                objectName: "gpsParityBox"
                Layout.fillWidth: true
                model: ["NONE", "ODD", "EVEN"]
                onActivated: backend_stub.modSetting("gpsSerialDeviceParity", String(index))
            }
            Q.Label { text: "Stop Bits" }
            RowLayout {
                Q.RadioButton {
                    id: stop1
                    objectName: "gpsStop1"
                    text: "One"
                    checked: true
                    onClicked: backend_stub.modSetting("gpsSerialDeviceStopBits", "1")
                }
                Q.RadioButton {
                    id: stop2
                    objectName: "gpsStop2"
                    text: "Two"
                    onClicked: backend_stub.modSetting("gpsSerialDeviceStopBits", "2")
                }
            }
        }
        Q.CheckBox {
            id: rtsctsBox
            objectName: "gpsRtsCtsBox"
            text: "RTS/CTS flow control"
            onClicked: backend_stub.modSetting("gpsSerialDeviceRtsCts", checked ? "1" : "0")
        }
    }

    SettingsGroup {
        title: "CW ID Settings"
        RowLayout {
            Q.Label { text: "Speed (WPM)" }
            SettingsSpinBox {
                id: cwSpeed
                objectName: "cwSpeedBox"
                from: 5
                to: 20
                value: 20
                decimals: 1
                setting: "cwWordsPerMinute"
                onApplied: main.cwWpm = value
            }
        }
        Q.CheckBox {
            id: cwHangup
            objectName: "cwHangupBox"
            text: "CW ID on Hangup"
            onClicked: {
                backend_stub.modSetting("cwIdOnHangup", checked ? "1" : "0");
                main.cwIdOnHangup = checked;
            }
        }
    }

    SettingsGroup {
        title: "Backend Connection"
        visible: page.isSplitBuild
        RowLayout {
            Q.Label { text: remoteSwitch.checked ? "Remote" : "Local" }
            Q.Switch {
                id: remoteSwitch
                onToggled: page.backendIpAddrChanged = true
            }
        }
        GridLayout {
            columns: 2
            visible: remoteSwitch.checked
            Q.Label { text: "IP Address" }
            Q.TextField {
                id: ipField
                maximumLength: 15
                placeholderText: "127.0.0.1"
                onEditingFinished: if (text !== "") page.backendIpAddrChanged = true
            }
            Q.Label { text: "Port Number" }
            Q.TextField {
                id: portField
                maximumLength: 12
                placeholderText: "10101"
                validator: IntValidator { bottom: 1; top: 65535 }
                onEditingFinished: if (text !== "") page.backendIpAddrChanged = true
            }
            Q.Button {
                text: "Reconnect"
                onClicked: page.applyBackendAddress()
            }
        }
    }

    Component.onCompleted: {
        isSplitBuild = backend_stub.isSplitBuild();
        backend_stub.getSerialDevices();
        var names = ["cwWordsPerMinute", "cwIdOnHangup", "gpsResponseEnabled", "gpsAutomaticReports",
                     "GpsLocationLat", "GpsLocationLon", "GridSquare", "gpsDeviceEnable",
                     "gpsSerialDevice", "gpsSerialDeviceBaud", "gpsSerialDeviceBits",
                     "gpsSerialDeviceParity", "gpsSerialDeviceStopBits", "gpsSerialDeviceRtsCts"];
        readSettings(names);
        try {
            Config.open(main.getConfigDatabaseName()).transaction(function (tx) {
                Config.ensureTable(tx);
                var seeds = [["operatorRig", "--"], ["operatorPower", "--"], ["operatorAntenna", "--"],
                             ["backendIpAddr", "127.0.0.1"], ["backendIpPort", "10101"],
                             ["backendRemote", 0]];
                for (var s = 0; s < seeds.length; ++s)
                    Config.seed(tx, seeds[s][0], seeds[s][1]);
                var remote = parseInt(Config.read(tx, "backendRemote")) === 1;
                remoteSwitch.checked = remote;
                ipField.text = String(Config.read(tx, "backendIpAddr"));
                portField.text = String(Config.read(tx, "backendIpPort"));
                if (remote && isSplitBuild) {
                    main.backendIpAddr = ipField.text;
                    main.backendIpPort = portField.text;
                }
                var fields = [["operatorRig", rigField], ["operatorPower", powerField],
                              ["operatorAntenna", antennaField]];
                for (var f = 0; f < fields.length; ++f) {
                    var v = String(Config.read(tx, fields[f][0]));
                    main[fields[f][0]] = v;
                    fields[f][1].text = page.shown(v);
                }
            });
        } catch (e) {
            console.warn("configuration store: " + e);
        }
    }

    Component.onDestruction: {
        if (!loaded) {
            console.warn("station settings left before they were read: nothing written");
            return;
        }
        if (isSplitBuild && backendIpAddrChanged)
            applyBackendAddress();
        var noLat = latField.text.trim() === "" || latField.text.trim() === "--";
        var noLon = lonField.text.trim() === "" || lonField.text.trim() === "--";
        if (noLat || noLon) {
            var at = S.gridLocation(main.operatorGrid);
            if (at) {
                main.location_lat = at[0];
                main.location_lon = at[1];
                main.from_location_lat = at[0];
                main.from_location_lon = at[1];
                main.gps_status = 0;
                backend_stub.modSetting("GpsLocationLat", at[0].toFixed(12));
                backend_stub.modSetting("GpsLocationLon", at[1].toFixed(12));
            }
        }
        backend_stub.set_gps_location(main.location_lat, main.location_lon);
        backend_stub.set_gps_status(0);
        backend_stub.modSetting("gpsDeviceEnable", gpsDeviceEnable ? "1" : "0");
    }
}

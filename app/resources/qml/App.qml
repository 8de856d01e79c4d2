// The operator's home screen: the status bar, the five page stacks (radio,
// activity, directory, keypad, settings) and the launcher that stands in for
// the button bar in full-screen mode, the command box, the channel and
// network drawers and the dialogs that several pages share. It also points
// the bridge at the engine and loads everything the pages need at each
// connection.
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15 as Q
import Qt.labs.settings 1.0
import "configstore.js" as Config
import "rootfunctions.js" as Root
import "calls"
import "directory"

Q.ApplicationWindow {
    id: main_window
    width: 640
    height: 580
    visible: false
    title: main.build_version_full
    color: main.backgroundColor
    font.family: b612_regular.name
    // The controls (labels, boxes, fields, dialogs, drawers) draw in the
    // theme's colours; the other windows take this palette.
    palette.window: main.backgroundColor
    palette.windowText: main.foregroundColor
    palette.base: main.fieldColor
    palette.alternateBase: main.panelColor
    palette.text: main.foregroundColor
    palette.button: main.buttonColor
    palette.buttonText: main.foregroundColor
    palette.brightText: main.selectedTextColor
    // The highlighted row of an open drop-down list or menu is drawn in
    // `light` with `highlightedText` over it: the selection's colours.
    palette.light: main.selectionColor
    palette.midlight: main.highlightColor
    palette.mid: main.lineColor
    palette.dark: main.strongLineColor
    palette.shadow: "#000000"
    palette.highlight: main.selectionColor
    palette.highlightedText: main.selectedTextColor
    palette.toolTipBase: main.panelColor
    palette.toolTipText: main.foregroundColor
    palette.link: main.selectionColor

    property alias cliBoxMain: cliBoxMain
    property alias msg_dialog: sharedDialogs.msg_dialog
    property alias contactStack: contactStack
    property string headsetIcon: main.app_dark_mode ? "qrc:/icons/headset_dark.svg"
                                                    : "qrc:/icons/headset_light.svg"
    property string microphoneIcon: main.app_dark_mode ? "qrc:/icons/microphone_dark.svg"
                                                       : "qrc:/icons/microphone_light.svg"
    property int main_panel_width: 640
    readonly property var stacks: [radioStack, activityStack, contactStack, keyPadStack,
                                   settingsStack]
    readonly property int buttonBarWidth: 52
    readonly property int buttonBarHeight: 22 + 30 + 10

    Settings {
        property alias x: main_window.x
        property alias y: main_window.y
        property alias width: main_window.width
        property alias height: main_window.height
    }

    onVisibleChanged: {
        if (visible && (x > Screen.desktopAvailableWidth - 200
                        || y > Screen.desktopAvailableHeight - 200)) {
            x = 100;
            y = 100;
            console.log("PULLING WINDOW TO XY=100");
        }
    }

    // Closing asks whether to exit. With a system tray the window hides and
    // the process keeps running until the operator confirms the exit;
    // without one the window stays, since nothing could bring it back.
    onClosing: {
        if (!main.trayAvailable)
            close.accepted = false;
        closeWindowDialog.show();
        closeWindowDialog.raise();
    }

    // Escape closes the command box when it is open, else the window.
    Shortcut {
        sequences: ["Escape", "Ctrl+W"]
        onActivated: {
            if (cliBoxMain.visible)
                cliBoxMain.close();
            else
                main_window.close();
        }
    }
    // Quit works whatever is open: a window shortcut is blocked while a
    // modal dialog is up (a code plug's download waits in one).
    Shortcut {
        sequence: StandardKey.Quit
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    // View selection.
    function selectStack(index) {
        main.currentTabIndex = index;
        main.recentsInView = index === 1;
        if (index === 1)
            main.clearRecentsBadge();
        for (var i = 0; i < stacks.length; ++i)
            stacks[i].pop(null);
        launcherView.visible = false;
        for (var j = 0; j < stacks.length; ++j)
            stacks[j].visible = j === index;
        stacks[index].forceActiveFocus();
    }
    function selectRadioPage() { selectStack(0); }
    function selectActivityPage() { selectStack(1); }
    function selectContactPage() { selectStack(2); }
    function selectKeyPadPage() { selectStack(3); }
    function selectSettingsPage() { selectStack(4); }
    function selectLauncherView() {
        main.recentsInView = false;
        for (var i = 0; i < stacks.length; ++i)
            stacks[i].visible = false;
        launcherView.visible = true;
        launcherView.forceActiveFocus();
    }

    function showAndRaise(w, fullScreen) {
        if (fullScreen)
            w.showFullScreen();
        else
            w.show();
        w.raise();
        w.requestActivate();
    }
    function showMainWith(select) {
        main_window.show();
        main_window.raise();
        select();
    }
    function openMessageWindow() {
        showAndRaise(conversationDrawer, main.use_fullscreen);
    }
    // The messaging window with no conversation chosen yet.
    function openNewConversation() {
        var page = conversationDrawer.page;
        if (page) {
            page.address = "None";
            if (page.init)
                page.init();
        }
        openMessageWindow();
    }
    // The conversation window with one station: the conversation page
    // gets the station and starts over (init), then the window shows.
    function openConversationWith(selcallType, avatar, name, title, network, address) {
        var page = conversationDrawer.page;
        if (page) {
            page.selcall_type = selcallType;
            page.operatorAvatar = avatar;
            page.operatorName = name;
            page.operatorTitle = title;
            page.network = network;
            page.address = address;
            if (page.init)
                page.init();
        }
        openMessageWindow();
    }
    // The messaging window on the conversation with `address` on
    // `network` (its call type from the network list), the partner looked
    // up in the directory. For other windows' "message" actions. False,
    // with nothing changed, for a network that is not in the list.
    function openConversation(address, network) {
        var page = conversationDrawer.page;
        if (!page)
            return false;
        var at = networkNames().indexOf(String(network));
        if (at < 0) {
            console.log("ERROR: invalid network name: " + String(network).replace(/[\x00-\x1f\x7f]/g, " "));
            return false;
        }
        var type = Number(main.networkTypes[at]);
        var c = contactModel.findContact(String(address));
        var known = c && c.length > 0;
        main.selectedCallAddress = String(address);
        main.selectedCallNetwork = String(network);
        main.selectedCallType = type;
        main.selectedCallName = known ? String(c[1]) : "--";
        page.selcall_type = type;
        page.operatorName = known ? String(c[1]) : "--";
        page.operatorTitle = known ? String(c[2]) : "--";
        page.operatorAvatar = known && String(c[11]) !== "" ? String(c[11])
                                                            : (main.isGroupFun(address) ? "qrc:/Net_Icon_Gray_1.svg"
                                                                                        : "qrc:/contacts_grey.svg");
        page.network = String(network);
        page.address = String(address);
        page.init();
        openMessageWindow();
        return true;
    }
    function networkNames() {
        var out = [];
        for (var i = 0; i < main.networkNames.length; ++i)
            out.push(String(main.networkNames[i]));
        return out;
    }
    function openSpectrumWindow() {
        showAndRaise(spectrumWindow, main.use_fullscreen);
    }
    function openLogComposer() {
        showAndRaise(logComposerStackWindow, false);
    }

    // Keys that reach the window from every stack.
    function handleKeys(event) {
        if (event.modifiers & Qt.ControlModifier) {
            if (event.key === Qt.Key_K) {
                cliBoxMain.open("");
                event.accepted = true;
            } else if (event.key === Qt.Key_A) {
                showAndRaise(audioQuickControlWindow, main.use_fullscreen);
                event.accepted = true;
            }
        }
    }

    function hideChannelBusy() {
        channel_busy_dialog.close();
    }

    // Window requests of the bridge (tray and window menu).
    Connections {
        target: backend_stub
        function onShowDirectoryWindow() { main_window.showMainWith(main_window.selectContactPage); }
        function onShowRadioWindow() { main_window.showMainWith(main_window.selectRadioPage); }
        function onShowRecentsWindow() { main_window.showMainWith(main_window.selectActivityPage); }
        function onShowSettingsWindow() { main_window.showMainWith(main_window.selectSettingsPage); }
        function onShowMessageWindow() { main_window.openNewConversation(); }
        function onShowSpectrumWindow() { main_window.openSpectrumWindow(); }
        function onShowLogWindow() { main_window.showAndRaise(logWindow, false); }
        function onUiDarkMode(mode) {
            main.app_dark_mode = mode;
            main.configWrite("useDarkMode", mode ? 1 : 0);
        }
    }

    StatusBar {
        id: statusBar
        objectName: "statusBar"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 20
    }

    Item {
        id: pageArea
        objectName: "pageArea"
        anchors.right: parent.right
        anchors.top: statusBar.bottom
        width: main.leftButtonBar && !main.use_fullscreen ? parent.width - main_window.buttonBarWidth
                                                         : parent.width
        height: parent.height - statusBar.height
                - (!main.leftButtonBar && !main.use_fullscreen ? main_window.buttonBarHeight : 0)

        PageStack {
            id: radioStack
            objectName: "radioStack"
            initialItem: RadioPage { objectName: "radioRoot" }
        }
        PageStack {
            id: activityStack
            objectName: "activityStack"
            initialItem: ActivityPage {
                objectName: "activityRoot"
                root: main
                scope: main.callScope
                mainWindow: main_window
                logWindowItem: logWindow
                networkAddressSelectDrawer: networkAddressSelectDrawer
                callSelectDrawer: callSelectDrawer
                manualSelectDrawer: manualSelectDrawer
            }
        }
        PageStack {
            id: contactStack
            objectName: "contactStack"
            visible: true
            focus: true
            initialItem: ContactPage {
                objectName: "contactRoot"
                root: main
                scope: main.callScope
                mainWindow: main_window
                networkAddressSelectDrawer: networkAddressSelectDrawer
                callSelectDrawer: callSelectDrawer
                manualSelectDrawer: manualSelectDrawer
            }
        }
        PageStack {
            id: keyPadStack
            objectName: "keyPadStack"
            initialItem: KeyPadPage {
                objectName: "keyPadRoot"
                root: main
                mainWindow: main_window
                networkSelectDrawer: networkSelectDrawer
            }
        }
        PageStack {
            id: settingsStack
            objectName: "settingsStack"
            initialItem: SettingsPage {}
        }

        LauncherView {
            id: launcherView
            objectName: "launcherView"
            anchors.fill: parent
            visible: main.use_fullscreen
        }
    }

    ButtonBar {
        id: buttonBar
        objectName: "buttonBar"
        visible: !main.use_fullscreen
        vertical: main.leftButtonBar
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.top: main.leftButtonBar ? statusBar.bottom : undefined
        width: main.leftButtonBar ? main_window.buttonBarWidth : parent.width
        height: main.leftButtonBar ? parent.height - statusBar.height : main_window.buttonBarHeight
    }

    CliBox {
        id: cliBoxMain
        objectName: "cliBoxMain"
        placeholderText: "What would you like to do?"
        focusAfterClose: contactStack
    }
    CliLaunches { id: cliLaunches }
    property alias cliLaunches: cliLaunches
    StationActions { id: stationActions }
    property alias stationActions: stationActions

    // Channel and network selection drawers.
    ChannelSelectDrawer { id: callSelectDrawer; root: main; scope: main.callScope
        manselid: manualSelectDrawer
        propagationViewer: height > 490 ? drawerPropagation : null }
    PropagationViewer {
        id: drawerPropagation
        objectName: "drawerPropagationViewer"
        parent: callSelectDrawer.propagationArea
        anchors.fill: parent
    }
    ManualChannelSelectDrawer { id: manualSelectDrawer; root: main; scope: main.callScope }
    ScanNetworkSelectDrawer { id: scanNetworkSelectDrawer; root: main; scope: main.callScope }
    SoundChannelSelectDrawer { id: soundChannelSelectDrawer; root: main; scope: main.callScope
        mainEvents: mainEvents }
    SoundNetworkSelectDrawer { id: soundNetworkSelectDrawer; root: main; scope: main.callScope
        soundChannelSelectDrawer: soundChannelSelectDrawer }
    NetworkSelectDrawer { id: networkSelectDrawer; root: main; scope: main.callScope
        callSelectDrawer: callSelectDrawer; manualSelectDrawer: manualSelectDrawer }
    NetworkAddressSelectDrawer { id: networkAddressSelectDrawer; root: main; scope: main.callScope
        callSelectDrawer: callSelectDrawer; manualSelectDrawer: manualSelectDrawer }
    QuickChannelSelectDrawer { id: quickChannelSelectDrawer; root: main; scope: main.callScope }
    QuickNetworkSelectDrawer { id: quickNetworkSelectDrawer; root: main; scope: main.callScope
        quickChannelSelectDrawer: quickChannelSelectDrawer }

    // The engine's events, and receptions addressed to this station.
    MainEvents {
        id: mainEvents
        objectName: "mainEvents"
        root: main
        scope: main.callScope
        manualSelectDrawer: manualSelectDrawer
        soundChannelSelectDrawer: soundChannelSelectDrawer
    }
    InboundHandler {
        root: main
        scope: main.callScope
        inboundPage: inboundCallView
    }
    function sounding_start() { mainEvents.sounding_start(); }
    function sounding_end() { mainEvents.sounding_end(); }
    function callLinked(to_address, from_address, frequency) {
        mainEvents.callLinked(to_address, from_address, frequency);
    }

    // The notice of a busy channel, hidden again by the root's timer.
    Q.Dialog {
        id: channel_busy_dialog
        anchors.centerIn: parent
        title: "Channel Busy"
        modal: true
    }

    SharedDialogs {
        id: sharedDialogs
    }
    property alias hangup_dialog: sharedDialogs.hangup_dialog
    property alias cw_dialog: sharedDialogs.cw_dialog
    property alias cw_error_dialog: sharedDialogs.cw_error_dialog
    property alias assets_released_dialog: sharedDialogs.assets_released_dialog
    property alias location_event_dialog: sharedDialogs.location_event_dialog
    property alias location_error_dialog: sharedDialogs.location_error_dialog
    property alias missed_call_dialog: sharedDialogs.missed_call_dialog
    function open_missed_call_dialog(title, avatar, call_type, isContact, network, contact_name,
                                     selcall, callsign, line1, line3, isEmergency, callTime) {
        sharedDialogs.open_missed_call_dialog(title, avatar, call_type, isContact, network,
                                              contact_name, selcall, callsign, line1, line3,
                                              isEmergency, callTime);
    }

    // The engine connection.
    Q.Dialog {
        id: control_connecting_dialog
        objectName: "control_connecting_dialog"
        title: "Radio Control Link"
        anchors.centerIn: parent
        modal: true
        dim: true
        closePolicy: Q.Popup.NoAutoClose
        standardButtons: Q.Dialog.Cancel
        // Why the link does not come up, when that is known.
        property string problem: typeof engine_problem === "string" ? engine_problem : ""
        Q.Label {
            objectName: "control_connecting_text"
            text: control_connecting_dialog.problem === "" ? "Reconnecting..."
                                                           : "Reconnecting...\n" + control_connecting_dialog.problem
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: Math.min(implicitWidth, main_window.width - 80)
            font.family: b612_regular.name
        }
        onRejected: backend_stub.closeCtrlConnection()
    }

    Timer {
        id: load_settings
        interval: 10
        onTriggered: {
            var url = "ws://" + main.backendIpAddr + ":" + main.backendIpPort;
            control_connecting_dialog.open();
            backend_stub.closeCtrlConnection();
            backend_stub.setWsUrl(url);
            backend_stub.openCtrlConnection();
            main.call_alert_emergency_source = main.emergencyAlertSource;
            main.msg_alert_emergency_source = main.emergencyAlertSource;
            main.msg_alert_selective_source = ":/CV_PING_1a.wav";
            main.msg_alert_group_source = ":/CV_PING_1a.wav";
            main.msg_alert_qst_source = ":/CV_PING_1a.wav";
            main.msg_alert_cq_source = ":/CV_PING_1a.wav";
            main.msg_alert_emcomm_source = ":/CV_PING_1a.wav";
            main.inbound_call_missed_alert_source = ":/beep_2khz_100ms.wav";
        }
    }

    function reload() {
        load_settings.restart();
    }

    Connections {
        target: backend_stub
        function onCtrlConnected() {
            console.log("established control connection, loading configuration");
            control_connecting_dialog.close();
            control_connecting_dialog.problem = "";
            main_window.initConfigs();
            main.controlConnected = true;
        }
        function onCtrlRefused(reason) {
            control_connecting_dialog.problem = reason;
        }
        function onCtrlDisconnected() {
            console.log("lost control connection");
            main.bridge("stream_close_device");
            main.bridge("stop_operator_audio");
            control_connecting_dialog.open();
            main.controlConnected = false;
        }
        function onSettingsDbGetSetting(config_name, config_value) {
            main_window.load_config(config_name, config_value);
        }
        // The engine could not store (or read) a setting, for instance while
        // another program holds settings.db: the operator is told, and the
        // station's state, set before the write, takes the stored values
        // again (the open settings page re-reads its own).
        function onSettingsDbError(errorstr) {
            var e = String(errorstr);
            var write = e !== "Get setting failed";
            console.warn("settings: " + e);
            settings_store_error_dialog.text = write
                    ? e + "\nThe engine could not store the change:\nthe stored value is shown again."
                    : e + "\nThe engine could not read a stored value.";
            settings_store_error_dialog.open();
            if (!write)
                return;
            for (var i = 0; i < engineSettings.length; ++i) {
                // Read at the first connection only: they switch things on.
                if (engineSettings[i] !== "reporting" && engineSettings[i] !== "dataModeBehavior")
                    backend_stub.getSetting(engineSettings[i]);
            }
        }
    }

    SettingsErrorDialog {
        id: settings_store_error_dialog
        objectName: "settingsStoreErrorDialog"
    }

    readonly property var engineSettings: [
        "myAddr", "myAddr6", "myAddrSelCal16", "myAddrSelCal32", "myCall", "cwWordsPerMinute",
        "cwIdOnHangup", "PreambleShort", "LQADecay", "LQAWindow", "reporting", "EnableSounding",
        "FilterShortAddrs", "radioAGC", "gpsResponseEnabled", "GpsLocationLat", "GpsLocationLon",
        "GridSquare", "volume", "fmSqlLevel", "dataModeBehavior"
    ]

    // One engine setting as it arrives.
    function load_config(config_name, config_value) {
        var name = String(config_name);
        var v = config_value;
        switch (name) {
        case "myAddr": main.myAddr = String(v); break;
        case "myAddr6": main.myAddr6 = String(v); break;
        case "myAddrSelCal16": main.myAddrSelCal16 = String(v); break;
        case "myAddrSelCal32": main.myAddrSelCal32 = String(v); break;
        case "myCall": main.myCall = String(v); break;
        case "cwWordsPerMinute": main.cwWpm = parseInt(v); break;
        case "cwIdOnHangup": main.cwIdOnHangup = parseInt(v) !== 0; break;
        case "PreambleShort": main.preamble_short = parseInt(v) * 1000; break;
        case "LQADecay": main.lqa_decay = parseInt(v); break;
        case "LQAWindow": main.lqa_window = parseInt(v); break;
        case "reporting":
            if (parseInt(v) !== 0)
                backend_stub.set_reporting(true);
            break;
        case "EnableSounding": main.sound_enabled = parseInt(v) !== 0; break;
        case "radioAGC": main.agc = String(v); break;
        case "gpsResponseEnabled": main.gps_enable = parseInt(v) !== 0; break;
        case "GpsLocationLat": main.location_lat = parseFloat(v); break;
        case "GpsLocationLon": main.location_lon = parseFloat(v); break;
        case "GridSquare": main.operatorGrid = String(v); break;
        case "volume": main.currentVolume = Math.round(parseFloat(v) * 100); break;
        case "fmSqlLevel": main.fmSqlLevel = String(v); break;
        case "dataModeBehavior":
            if (parseInt(v) === 1)
                main.callModeVoice = true;
            break;
        default: break;  // FilterShortAddrs and names of others
        }
    }

    // The whole load, at every connection.
    function initConfigs() {
        // The bridge's version text is the web user agent
        // ("tavrel/VERSION (...)"); the window shows the version alone.
        var agent = String(backend_stub.getVersion());
        var version = /^[^\/\s]+\/(\S+)/.exec(agent);
        main.build_version = version ? version[1] : agent;
        backend_stub.getAllAddresses();
        backend_stub.getChannels();
        backend_stub.getNetworks();
        backend_stub.getNets();
        for (var i = 0; i < engineSettings.length; ++i)
            backend_stub.getSetting(engineSettings[i]);
        main.bridge("getRadioCaps");
        main.bridge("getChannel");

        var c = {};
        try {
            Config.open(main.getConfigDatabaseName()).transaction(function (tx) {
                Config.ensureTable(tx);
                for (var d = 0; d < Config.defaults.length; ++d)
                    Config.seed(tx, Config.defaults[d][0], Config.defaults[d][1]);
                for (var k = 0; k < Config.defaults.length; ++k) {
                    var key = Config.defaults[k][0];
                    c[key] = Config.read(tx, key);
                }
            });
        } catch (e) {
            console.warn("configuration store: " + e);
            for (var j = 0; j < Config.defaults.length; ++j)
                c[Config.defaults[j][0]] = Config.defaults[j][1];
        }
        var on = function (key) { return parseInt(c[key]) === 1; };
        var nonZero = function (key) { return parseInt(c[key]) !== 0; };

        backend_stub.enableVersionManager(on("enableVersionManager"));
        main.app_dark_mode = on("useDarkMode");
        backend_stub.setUiModeDark(main.app_dark_mode);
        main.leftButtonBar = on("UILeftButtonBar");
        main.soundEffects = on("SoundEffects");

        main.bridge("reinitialize_audio");
        main.channelAudio = nonZero("ChannelAudio");
        main.bridge("setChannelAudio", main.channelAudio);
        main.channelAudioDV = nonZero("UIAudioDV");
        main.bridge("setChannelAudioDV", main.channelAudioDV);
        main.channelAudioDVCrypto = nonZero("UIAudioDVCrypto");
        main.bridge("setChannelAudioDVCrypto", main.channelAudioDVCrypto);
        backend_stub.setWaterfallData(true);
        main.audioOutputDeviceName = String(c["UIAudioOutputDevice"]);
        main.audioInputDeviceName = String(c["UIAudioInputDevice"]);
        if (main.audioOutputDeviceName !== "NO")
            main.bridge("set_operator_output_device", main.audioOutputDeviceName, 8000);
        if (main.audioInputDeviceName !== "NI")
            main.bridge("set_operator_input_device", main.audioInputDeviceName, 8000);
        var outputLevel = parseInt(c["UIAudioOutputLevel"]);
        main.bridge("set_operator_channel_level", outputLevel / 100);
        main.bridge("set_operator_channel_mute", false);
        main.channelAudioVolume = outputLevel;
        main.userMuteDisabled = nonZero("UIAudioMuteDisabled");
        if (main.userMuteDisabled) {
            main.bridge("setMuteDisabled", true);
            main.sql = "O";
            main.bridge("changeSql", "O");
            if (main.channelAudio)
                main.bridge("set_operator_channel_mute", false);
        }
        main.bridge("set_operator_beep_level", parseInt(c["UIAudioEffectsLevel"]) / 100);
        main.bridge("set_operator_mic_level", parseInt(c["UIAudioInputLevel"]) / 100);
        // The engine's copies follow the levels in use (a saved plug reads
        // them there).
        for (var copied in Config.engineCopies) {
            var level = Config.engineCopy(c[copied]);
            if (level !== null)
                backend_stub.modSetting(Config.engineCopies[copied], level);
        }
        main.bridge("stream_close_device");
        main.bridge("stop_operator_audio");
        main.bridge("reinitialize_audio");
        if (main.soundEffects)
            main.bridge("start_operator_audio");
        main.bridge("stream_open_device");

        main.autoAddContacts = nonZero("AutoAddContacts");
        main.ale_sounding_dialog = nonZero("AleSoundingDialog");
        main.call_alert_selective_source = alertSource(c["selectiveAlert"]);
        main.msg_alert_selective_source = alertSource(c["msgAlert"]);
        main.call_alert_group_source = alertSource(c["groupAlert"]);
        main.call_alert_qst_source = alertSource(c["qstAlert"]);
        main.call_alert_cq_source = alertSource(c["cqAlert"]);
        main.call_alert_emcomm_source = alertSource(c["emcommAlert"]);

        main.operatorRig = String(c["operatorRig"]);
        main.operatorPower = String(c["operatorPower"]);
        main.operatorAntenna = String(c["operatorAntenna"]);
        main.emergencyChainEnable = nonZero("emergencyChainEnable");
        main.emergencyAddr = main.pad4(c["emergencyAddr"]);

        main.callHistoryCount = parseInt(c["callHistoryCount"]);
        main.messageHistoryCount = parseInt(c["messageHistory"]);
        main.gLogBufferLength = parseInt(c["logBufferLines"]);

        main.missedCallBeepDuration = Root.beepDurationSeconds(c["missedCallBeepDuration"]);
        console.log("missed call beep duration set to " + main.missedCallBeepDuration + " seconds");
        main.initialized = true;
    }

    function alertSource(index) {
        return ":/" + main.alertValues[parseInt(index)];
    }

    readonly property var alertTable: [
        ["CQ Chirp", "CQ_450Hz_chirp_3a.wav"], ["CV Morse 1", "CV_morse_ringtone_1a.wav"],
        ["CV Morse 3", "CV_R_morse_1a.wav"], ["CV Morse 2", "CV_morse_tuning_reverb_2a.wav"],
        ["CV Ping", "CV_PING_1a.wav"], ["CV Gong", "CV_400Hz_270Hz_Gong_1a.wav"],
        ["CV Ringer", "CV_Ringer_Bell_1a.wav"], ["CV Pips", "CV_2_blips_1a.wav"],
        ["CV Ringer 2", "ring_tone_500hz.wav"], ["Beeps 1", "beep5_750hz_100ms.wav"],
        ["Beeps 2", "beep5_1750hz_100ms.wav"], ["Beeps 3", "beep2_1750_100ms.wav"],
        ["Silence", "Silence.wav"]
    ]

    Component.onCompleted: {
        main.newStationsCount = newStationsModel.getCount();
        main.missedCallsCount = myCallsModel.getMissedCount();
        // The first run counts what is listed, as the badge did before it
        // knew what the operator had seen.
        main.recentsBadgeCount = Number(main.configSeedAndRead("RecentsUnseen",
                main.newStationsCount + main.missedCallsCount)) || 0;

        var alerts = {};
        var names = [];
        var values = [];
        for (var i = 0; i < alertTable.length; ++i) {
            alerts[alertTable[i][0]] = alertTable[i][1];
            names.push(alertTable[i][0]);
            values.push(alertTable[i][1]);
        }
        main.alerts = alerts;
        main.alertNames = names;
        main.alertValues = values;

        var split = backend_stub.isSplitBuild();
        try {
            Config.open(main.getConfigDatabaseName()).transaction(function (tx) {
                Config.ensureTable(tx);
                Config.seed(tx, "backendIpAddr", "127.0.0.1");
                Config.seed(tx, "backendIpPort", "10101");
                Config.seed(tx, "backendRemote", 0);
                if (split && parseInt(Config.read(tx, "backendRemote")) === 1) {
                    main.backendIpAddr = String(Config.read(tx, "backendIpAddr"));
                    main.backendIpPort = String(Config.read(tx, "backendIpPort"));
                } else {
                    // The engine in this process listens where the command
                    // line put it (10101 unless told otherwise).
                    main.backendIpAddr = "127.0.0.1";
                    main.backendIpPort = typeof engine_port !== "undefined" ? String(engine_port)
                                                                            : "10101";
                }
            });
        } catch (e) {
            console.warn("configuration store: " + e);
        }
        console.log("Using backend IP address " + main.backendIpAddr);
        console.log("Using backend IP port " + main.backendIpPort);
        load_settings.start();
        selectRadioPage();
    }
}

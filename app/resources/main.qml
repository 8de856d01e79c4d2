// The root of the front end. Never shown itself: it holds the state every
// page shares (reached by plain names), the list models, the alert
// repeaters and other timers, the shared functions and the top-level
// windows, the main window among them.
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import com.orlend.chat 1.0
import "qml"
import "qml/calls"
import "qml/directory"
import "qml/rootfunctions.js" as Root
import "qml/configstore.js" as Config

Item {
    id: main
    objectName: "main"

    // application
    property bool leftButtonBar: false
    property bool dv_support_enabled: false
    property bool isSplitBuild: false
    property string build_version: ""
    property string build_version_full: "TAVREL " + build_version
    property string product_name: "TAVREL "
    property bool use_fullscreen: false
    property bool initialized: false
    property bool app_dark_mode: false
    property bool app_dark_green: false
    property string icon_theme_path: app_dark_green ? "qrc:/green/" : "qrc:/"
    property bool soundEffects: true
    property int currentTabIndex: 0
    property bool enableTabButtonText: !leftButtonBar
    property bool enableTabButtonIcon: true

    // theme (the dark-green variant is the dark theme with green icons)
    property color backgroundColor: app_dark_mode ? "#202124" : "#fafafa"
    property color foregroundColor: app_dark_mode ? "#e8eaed" : "#202124"
    property color panelColor: app_dark_mode ? "#303134" : "#eceff1"
    property color accentColor: app_dark_mode ? "#90a4ae" : "#546e7a"
    property color highlightColor: app_dark_mode ? "#3c4043" : "#cfd8dc"
    property color transmitColor: "#FF3D00"
    // The controls' palette of every window (set on the main window):
    // fields and boxes, buttons, lines and the quieter texts.
    property color fieldColor: app_dark_mode ? "#303134" : "#ffffff"
    property color buttonColor: app_dark_mode ? "#3c4043" : "#e0e0e0"
    property color lineColor: app_dark_mode ? "#5f6368" : "#bdbdbd"
    property color strongLineColor: app_dark_mode ? "#9aa0a6" : "#353637"
    property color selectionColor: app_dark_mode ? "#8ab4f8" : "#0066ff"
    property color selectedTextColor: app_dark_mode ? "#202124" : "#ffffff"
    // A received message's bubble in the conversation window.
    property color receivedBubbleColor: app_dark_mode ? "#3c4043" : "#e0e0e0"

    // station
    property string myAddr: "0000"
    property string myAddr6: "000000"
    property string myCall: "NOCALL"
    property string myAddrSelCal16: "AB-CD"
    property string myAddrSelCal32: "AT-1Z"
    property int cwWpm: 20
    property bool cwIdOnHangup: true
    property int lqa_decay: 7
    property int lqa_window: 1
    property string emergencyAddr: "0000"
    property bool emergencyChainEnable: true
    property string operatorName: "--"
    property string operatorGrid: "--"
    property string operatorRig: "--"
    property string operatorPower: "--"
    property string operatorAntenna: "--"
    property real location_lat: 0.0
    property real location_lon: 0.0
    property real from_location_lat: 0.0
    property real from_location_lon: 0.0
    property string from_location_selcall: "--"
    property string from_location_callsign: "--"
    property int gps_status: 0
    property bool gps_enable: false
    property bool gps_automatic: false
    property string gps_response_address: "0000"
    property bool msg_response: false
    property string status_response_address: "0000"

    // radio
    property bool vfo_mode: false
    property string mode: ""
    property int modeIdx: 0
    property string agc: ""
    property int agcIdx: 0
    property string sql: "O"
    property string fmSqlLevel: "-60"
    property bool radioFmSqlSupported: true
    property real currentFreq: 0
    property bool currentFreqVoicePermitted: false
    property int wheelDisplacement: 1
    property int currentGhz100: 0
    property int currentGhz10: 0
    property int currentGhz1: 0
    property int currentMhz100: 0
    property int currentMhz10: 0
    property int currentMhz1: 0
    property int currentKhz100: 0
    property int currentKhz10: 0
    property int currentKhz1: 0
    property int currentKhz01: 0
    property int currentKhz001: 0
    property string currentChannel: "07AHFN ALE DATA"
    property string currentNetwork: "NONE"
    property bool scanning: false
    property bool sounding: false
    property bool sound_enabled: false
    property bool user_scan_mode: false
    property bool antenna_tuned: false
    property bool callModeVoice: false
    property int dataModeBehavior: 0
    property int currentVolume: 25
    property bool volumeMuted: false
    property bool userMuteDisabled: false
    property bool acquiredAssets: true
    property bool transmit_enabled: true
    property bool inRadioSettingsPage: false
    property var radioCapModes: []
    property var radioCapAgcLevels: []
    property bool radioCapVolumeCtrl: false
    property bool radioCapNetworkSelect: false

    // calls
    property bool callInProgress: false
    property bool testInProgress: false
    property bool sendingCall: false
    property bool inComingCall: false
    property bool isLinked: false
    property bool isAqcLinked: false
    property bool isInboundCall: false
    property bool endingCall: false
    property bool hangupInProgress: false
    // The call window's call waits for an earlier link's hang-up: that
    // link's end is not this call's.
    property bool callBehindHangup: false
    // The operator ended the ALE link and its leave-link has not gone yet
    // (it waits for a clear channel): the link is ending, not standing.
    property bool linkHangingUp: false
    property bool linkUpInProgress: false
    property bool callActivity: callInProgress || testInProgress || sendingCall || endingCall
                                || inComingCall
    property bool handshakeComplete: true
    property int inCallTimeout: 360
    property string calltime: "00:00"
    property int calltime_secs: 0
    property string inConversationWith: ""
    property bool isInConversation: false
    property string inCallWith: ""
    property bool inMessageView: conversationDrawer.visible
    property int inConversationType: 10
    property int inCallGroupSize: 0
    property int dest_selcall_type: 4
    property bool relay_sequence_start: false
    property string relay_sequence_user: ""
    property string relay_sequence_message: ""
    property string relay_sequence_addr: "9801"
    property string page_ack_addr: ""
    property string page_ack_source_addr: ""
    property int page_ack_arq: 0
    property int preamble_short: 1000
    property int preamble_long: 10000
    property bool scan_resume_on_hangup: true
    property bool autoAddContacts: true
    property bool ale_sounding_dialog: true
    property string selectedCallNetwork: "None"
    property string selectedCallAddress: "None"
    property string selectedCallChannel: "None"
    property string selectedCallMessage: "None"
    property string selectedCallName: "None"
    property var selectedCallAddressList: []
    property var selectedCallNetworkList: []
    property int selectedCallType: 6
    property bool selectedUseTrafficChannel: false
    property bool selectedCallLqaPoll: false

    // indicators
    property real signal_meter_value: 1.0
    property string signal_meter_text: "RX"
    property color signal_meter_color: foregroundColor
    property bool signal_meter_tx: false
    property bool aqc_link_indicator_off: true
    property real aqc_link_indicator_opacity: (isLinked || linkUpInProgress) && dest_selcall_type > 4
                                              && !aqc_link_indicator_off ? 1.0 : 0.0
    property real selcall_indicator_opacity: 1.0
    property real cw_indicator_opacity: 1.0
    property real cw_indicator_icon_opacity: cw_indicator_opacity
    property real location_indicator_icon_opacity: 0.0
    property bool sounding_flash: false

    // alerts
    property var alerts: ({})
    property var alertNames: []
    property var alertValues: []
    property string call_alert_selective_source: ""
    property string call_alert_group_source: ""
    property string call_alert_qst_source: ""
    property string call_alert_cq_source: ""
    property string call_alert_emcomm_source: ""
    property string call_alert_emergency_source: ""
    property string msg_alert_selective_source: ""
    property string msg_alert_group_source: ""
    property string msg_alert_qst_source: ""
    property string msg_alert_cq_source: ""
    property string msg_alert_emcomm_source: ""
    property string msg_alert_emergency_source: ""
    property string inbound_call_missed_alert_source: ""
    property int missedCallBeepDuration: 300
    readonly property string emergencyAlertSource: ":/300_1500Hz_Whoop_1sec_1a.wav"
    readonly property string touchTone: ":/touch_tone_500hz.wav"
    // Whether the desktop has a system tray to keep running in (the program
    // tells; a window loaded without it assumes one).
    readonly property bool trayAvailable: typeof tray_available === "undefined" || tray_available === true

    // counters
    property int callHistoryCount: 100
    property int messageHistoryCount: 100
    property int gLogBufferLength: 100
    property int newStationsCount: 0
    property int missedCallsCount: 0
    property int allActivityCount: 0
    // New stations and missed calls that came since the operator last
    // looked at Recents (kept in the configuration store across runs).
    property int recentsBadgeCount: 0
    property bool recentsInView: false  // set by the main window
    function noteRecents(added) {
        if (added <= 0 || recentsInView)
            return;
        recentsBadgeCount += added;
        configWrite("RecentsUnseen", recentsBadgeCount);
    }
    function clearRecentsBadge() {
        if (recentsBadgeCount === 0)
            return;
        recentsBadgeCount = 0;
        configWrite("RecentsUnseen", 0);
    }

    // engine lists
    property var aleSelfAddrs: []
    property var aleSelfNetworks: []
    property var aleSelfPrimaries: []
    property var networkNames: []
    property var networkDwells: []
    property var networkTypes: []
    property var networkSounds: []
    property var networkPreambles: []
    property var networkReports: []
    property var networkVoices: []
    property var networkTxs: []
    property var networkFilterShortAddrs: []
    property var networkChannels: []
    property var aleNetNames: []
    property var aleNetAddresses: []
    property var aleNetNetworks: []
    property var aleNetLinks: []
    property var aleNetResponses: []
    property var aleNetMembers: []
    property var channelNames: []
    property var channelFrequencies: []
    property var channelModes: []
    property var channelScans: []
    property var channelTxs: []
    property var channelBandRxEnables: []
    property var channelBandTxEnables: []
    property var channelTraffics: []
    property bool enableNetworkConflictChecking: false

    // engine link and audio
    property string backendIpAddr: "127.0.0.1"
    property string backendIpPort: "10101"
    property bool controlConnected: false
    property string audioOutputDeviceName: "N"
    property string audioInputDeviceName: "N"
    property bool channelAudio: false
    property int channelAudioVolume: 25
    property bool channelAudioDV: false
    property bool channelAudioDVCrypto: false

    // clock
    property string dateString: ""
    property string dateOnlyString: ""
    property string timeString: ""
    property int currentHour: 0
    property int currentMin: 0
    property int currentSec: 0

    // The list models over the front end's own SQLite file.
    SqlConversationModel { id: convModel; recipient: "Me" }
    SqlConversationModel {
        id: convModelIndex
        recipient: "!Me"
        Component.onCompleted: setDistinct(true)  // one row per conversation partner
    }
    SqlBandModel { id: bandModel }
    SqlMyCallsModel { id: myCallsModel }
    SqlContactModel { id: contactModel }
    SqlAllActivityModel { id: allActivityModel }
    SqlNewStationsModel { id: newStationsModel }

    // Shared plain list models.
    ListModel { id: networkAddressModel }
    ListModel { id: channelSelectModel; dynamicRoles: true }
    ListModel { id: networkListModel }

    // The timers, models and windows of this document for the call pages.
    CallScope { id: callScopeNames }
    readonly property var callScope: callScopeNames.names()

    FontLoader { id: b612_regular; source: "qrc:/fonts/B612-Regular.otf" }
    FontLoader { id: b612_bold; source: "qrc:/fonts/B612-Bold.otf" }
    FontLoader { id: b612_italic; source: "qrc:/fonts/B612-Italic.otf" }
    FontLoader { id: b612_bolditalic; source: "qrc:/fonts/B612-BoldItalic.otf" }
    FontLoader { id: b612mono_regular; source: "qrc:/fonts/B612Mono-Regular.otf" }
    FontLoader { id: b612mono_bold; source: "qrc:/fonts/B612Mono-Bold.otf" }
    FontLoader { id: b612mono_italic; source: "qrc:/fonts/B612Mono-Italic.otf" }
    FontLoader { id: b612mono_bolditalic; source: "qrc:/fonts/B612Mono-BoldItalic.otf" }

    // The bridge's operations by name. An operation that this bridge does
    // not offer is logged and skipped, so one missing slot never aborts a
    // whole load or handler half-way.
    function bridge(name) {
        var f = backend_stub[name];
        if (typeof f !== "function") {
            console.warn("the bridge has no operation " + name);
            return undefined;
        }
        return f.apply(backend_stub, Array.prototype.slice.call(arguments, 1));
    }

    function play(source) {
        bridge("operator_play", source);
    }

    function playTouchTone() {
        play(touchTone);
    }

    function getConfigDatabaseName() {
        // The program publishes the profile it parsed from its command line.
        return Root.configDatabaseName(typeof station_profile === "string" ? station_profile : "");
    }

    function pad4(val) { return Root.pad4(val); }
    function pad6(val) { return Root.pad6(val); }
    function lqaFormat(lqa, sinad) { return Root.lqaFormat(lqa, sinad); }
    function sinadFormat(sinad) { return Root.sinadFormat(sinad); }
    function select_meter_light(ber, sinad) { return Root.meterLight(ber, sinad); }
    function select_meter_dark(ber, sinad) { return Root.meterDark(ber, sinad, icon_theme_path); }
    function isGroupFun(address) { return Root.isGroup(address, aleNetAddresses, myAddr); }

    function primaryOnCurrentNetwork() {
        return Root.primaryOn(currentNetwork, networkNames, networkTypes, aleSelfAddrs,
                              aleSelfNetworks, aleSelfPrimaries, myCall);
    }

    function canCallOnThisNetwork(networkName) {
        return Root.canCallOn(networkName, aleSelfNetworks, aleSelfPrimaries);
    }

    function listModelSort(listModel, compareFunction) {
        Root.listModelSort(listModel, compareFunction);
    }

    function formatTime(timestamp) {
        return Root.formatTime(timestamp, Qt.locale());
    }

    // The configuration store of this run, one key at a time (and the
    // engine's copy of the keys it keeps one of).
    function configWrite(key, value) {
        try {
            Config.write(getConfigDatabaseName(), key, value);
        } catch (e) {
            console.warn("configuration store: " + e);
        }
        var copy = Config.engineCopies[key];
        var v = Config.engineCopy(value);
        if (copy !== undefined && v !== null)
            backend_stub.modSetting(copy, v);
    }

    function configSeedAndRead(key, value) {
        try {
            return Config.seedAndRead(getConfigDatabaseName(), key, value);
        } catch (e) {
            console.warn("configuration store: " + e);
            return value;
        }
    }

    function stop_alerts() {
        call_alert_emergency_itimer.stop();
        call_alert_selective_itimer.stop();
        msg_alert_emergency_itimer.stop();
        msg_alert_selective_itimer.stop();
        inbound_call_missed_alert_itimer.stop();
        inbound_call_missed_alert_timeout_timer.stop();
    }

    function toggleMode() {
        if (radioCapModes.length === 0) {
            mode = "";
            return;
        }
        modeIdx = (modeIdx + 1) % radioCapModes.length;
        mode = radioCapModes[modeIdx];
        bridge("changeMode", mode);
    }

    function toggleAgc() {
        if (radioCapAgcLevels.length === 0) {
            agc = "";
            return;
        }
        agcIdx = (agcIdx + 1) % radioCapAgcLevels.length;
        agc = radioCapAgcLevels[agcIdx];
        bridge("changeAgc", agc);
        backend_stub.modSetting("radioAGC", agc);
    }

    function toggleSql() {
        sql = sql === "S" ? "O" : "S";
        bridge("changeSql", sql);
    }

    function doTimedReload() {
        main_window.reload();
    }

    // The hang-up of a selective call, with or without the CW identification.
    function sendSelectiveHangup() {
        if (cwIdOnHangup)
            bridge("send_cw_hup", myCall, cwWpm);
        else
            bridge("send_nocw_hup");
    }

    // Ok in a hang-up dialog: ends the link that is up, once.
    function hangupCall() {
        playTouchTone();
        if (!isLinked)
            return;
        // (The leave-link of an ALE link under way is not asked for again:
        // the engine would drop the link without it.)
        if (selectedCallType >= 5 && linkHangingUp)
            return;
        isLinked = false;
        if (selectedCallType < 5) {
            if (hangupInProgress)
                return;
            if (sendingCall)
                bridge("tx_abort");
            sendSelectiveHangup();
            cw_flash_timer.start();
            hangupInProgress = true;
        } else {
            linkHangingUp = true;
            bridge("send_hangup");
        }
    }

    function cw_flash_done() {
        cw_flash_timer.stop();
        cw_indicator_opacity = 1.0;
    }
    function selcall_indicator_flash_done() {
        selcall_flash_timer.stop();
        selcall_indicator_opacity = 0.0;
    }
    function selcall_indicator_flash_done_on() {
        selcall_flash_timer.stop();
        selcall_indicator_opacity = 1.0;
    }
    function aqc_link_indicator_flash_on() {
        aqc_flash_timer.start();
        aqc_link_flash_period_timer.restart();
    }
    function aqc_link_indicator_flash_cont_off() {
        aqc_flash_timer.stop();
        aqc_link_flash_period_timer.stop();
    }
    function loc_activity() {
        loc_flash_timer.start();
        loc_flash_period_timer.restart();
    }
    function loc_activity_on() {
        loc_flash_timer.start();
    }
    function loc_activity_off() {
        loc_flash_timer.stop();
        loc_flash_period_timer.stop();
        location_indicator_icon_opacity = 0.0;
    }
    function loc_activity_short() {
        loc_flash_timer.stop();
        location_indicator_icon_opacity = 1.0;
        loc_show_timer.interval = 500;
        loc_show_timer.restart();
    }
    function loc_activity_long() {
        loc_flash_timer.stop();
        location_indicator_icon_opacity = 1.0;
        loc_show_timer.interval = 2000;
        loc_show_timer.restart();
    }

    // Alert repeaters.
    Timer { id: call_alert_emergency_itimer; interval: 4000; repeat: true; triggeredOnStart: true
        onTriggered: main.play(main.emergencyAlertSource) }
    Timer { id: call_alert_selective_itimer; interval: 4000; repeat: true; triggeredOnStart: true
        onTriggered: main.play(main.call_alert_selective_source) }
    Timer { id: msg_alert_emergency_itimer; interval: 4000; repeat: true; triggeredOnStart: true
        onTriggered: main.play(main.emergencyAlertSource) }
    Timer { id: msg_alert_selective_itimer; interval: 4000; repeat: true; triggeredOnStart: true
        onTriggered: main.play(main.msg_alert_selective_source) }
    Timer { id: inbound_call_missed_alert_itimer; interval: 4000; repeat: true; triggeredOnStart: true
        onTriggered: main.play(main.inbound_call_missed_alert_source) }
    Timer {
        id: inbound_call_missed_alert_timeout_timer
        interval: main.missedCallBeepDuration * 1000
        onTriggered: {
            console.log("missed call alert timeout, stopping alert...");
            inbound_call_missed_alert_itimer.stop();
        }
    }
    Timer {
        id: message_answer_timeout
        interval: 15000
        onTriggered: {
            if (main.dest_selcall_type < 5 && !main.isInConversation && main.isLinked
                    && !main.hangupInProgress) {
                main.sendSelectiveHangup();
                main.hangupInProgress = true;
            }
            if (main_window.msg_dialog.visible) {
                myCallsModel.updateStatus(0);
                main.missedCallsCount = myCallsModel.getMissedCount();
                main.stop_alerts();
                inbound_call_missed_alert_itimer.start();
                inbound_call_missed_alert_timeout_timer.start();
            }
        }
    }
    Timer { id: message_received_timeout; interval: 30000 }
    Timer { id: channel_busy_dialog_timer; interval: 3000
        onTriggered: main_window.hideChannelBusy() }
    Timer {
        id: utcClockTimer
        interval: 1000
        repeat: true
        running: true
        triggeredOnStart: true
        onTriggered: {
            var d = new Date();
            var month = Qt.locale().monthName(d.getUTCMonth(), Locale.ShortFormat).substring(0, 3);
            main.currentHour = d.getUTCHours();
            main.currentMin = d.getUTCMinutes();
            main.currentSec = d.getUTCSeconds();
            main.timeString = Root.two(main.currentHour) + ":" + Root.two(main.currentMin) + ":"
                    + Root.two(main.currentSec);
            main.dateString = d.getUTCDate() + " " + month + " " + main.timeString + "Z";
            main.dateOnlyString = d.getUTCDate() + " " + month + " " + d.getUTCFullYear();
        }
    }
    Timer { id: cw_flash_timer; interval: 200; repeat: true
        onTriggered: main.cw_indicator_opacity = main.cw_indicator_opacity > 0 ? 0 : 1 }
    Timer { id: cw_flash_period_timer; interval: 2000; running: true
        onTriggered: main.cw_flash_done() }
    Timer { id: selcall_flash_timer; interval: 500; repeat: true
        onTriggered: main.selcall_indicator_opacity = main.selcall_indicator_opacity > 0 ? 0 : 1 }
    Timer { id: selcall_flash_period_timer; interval: 1000; running: true
        onTriggered: main.selcall_indicator_flash_done() }
    Timer { id: aqc_flash_timer; interval: 250; repeat: true
        onTriggered: main.aqc_link_indicator_off = !main.aqc_link_indicator_off }
    Timer { id: aqc_link_flash_period_timer; interval: 2000; running: true
        onTriggered: { aqc_flash_timer.stop(); main.aqc_link_indicator_off = false; } }
    Timer { id: loc_flash_timer; interval: 500; repeat: true
        onTriggered: main.location_indicator_icon_opacity =
                     main.location_indicator_icon_opacity > 0 ? 0 : 1 }
    Timer { id: loc_flash_period_timer; interval: 2000; running: true
        onTriggered: { loc_flash_timer.stop(); main.location_indicator_icon_opacity = 0; } }
    Timer { id: loc_show_timer; interval: 500
        onTriggered: main.location_indicator_icon_opacity = 0 }
    Timer { id: data_show_timer; interval: 30000 }
    Timer {
        id: callTimer
        interval: 1000
        repeat: true
        onTriggered: {
            main.calltime_secs += 1;
            main.calltime = Root.two(Math.floor(main.calltime_secs / 60)) + ":"
                    + Root.two(main.calltime_secs % 60);
        }
    }
    Timer { id: soundingFlashTimer; interval: 2000; repeat: true
        onTriggered: main.sounding_flash = !main.sounding_flash }

    // The main window.
    App {
        id: main_window
        objectName: "main_window"
    }

    // Secondary windows, created hidden so that their contents exist from
    // the start.
    SecondaryWindow {
        id: logComposerStackWindow
        objectName: "logComposerStackWindow"
        title: main.product_name + " Operator Log"
        category: "logcomposer"
        onVisibleChanged: if (visible && logComposer.open) logComposer.open()
        LogComposer { id: logComposer; objectName: "logComposer"; anchors.fill: parent
            window: logComposerStackWindow }
    }
    SecondaryWindow {
        id: audioQuickControlWindow
        objectName: "audioQuickControlWindow"
        title: main.product_name + " Operator Audio Controls"
        category: "audiocontrols"
        width: 500
        height: 278
        onVisibleChanged: visible ? audioQuickControl.open() : audioQuickControl.close()
        AudioQuickControl {
            id: audioQuickControl
            anchors.fill: parent
        }
        Shortcut {
            sequence: "Eject"
            onActivated: audioQuickControlWindow.close()
        }
    }
    SecondaryWindow {
        id: spectrumWindow
        objectName: "spectrumWindow"
        title: main.product_name + " Waterfall"
        category: "spectrumWindow"
        onVisibleChanged: if (visible) spectrumView.forceActiveFocus()
        color: "black"
        // Enabled while hidden too, so that it records all the time.
        SpectrumView { id: spectrumView; anchors.fill: parent; isEnabled: true }
    }
    SecondaryWindow {
        id: logWindow
        objectName: "logWindow"
        title: main.product_name + " Log"
        category: "logWindow"
        LogView { id: logView; objectName: "logView"; anchors.fill: parent }
        Shortcut { sequence: "Eject"; onActivated: logWindow.close() }
    }
    SecondaryWindow {
        id: conversationDrawer
        objectName: "conversationDrawer"
        title: main.product_name + " Messaging"
        category: "conversationDrawer"
        property var page: conversationPageDrawer  // the conversation page
        onClosing: {
            main.playTouchTone();
            if (main.callModeVoice)
                main.bridge("setModeData");
            if (main.isLinked)
                convHangupWindowDialog.show();
        }
        ConversationPageDrawer {
            id: conversationPageDrawer
            anchors.fill: parent
            root: main
            scope: main.callScope
            window: conversationDrawer
        }
    }
    SecondaryWindow {
        id: callWindow
        objectName: "callWindow"
        title: main.isInboundCall ? main.product_name + " Inbound Call" : main.product_name + " Call"
        category: "callWindow"
        width: 480
        height: 480
        // The view the window shows now: the inbound call or the call in
        // progress.
        readonly property var view: main.isInboundCall ? inboundCallView : selectiveCallView
        onVisibleChanged: {
            if (visible && view.init)
                view.init();
        }
        onClosing: {
            if (view.cleanup)
                view.cleanup();
            main.isInboundCall = false;
        }
        // Closing the window leaves the link: while one is up, the keys ask
        // first, as the messaging window does.
        keyClose: function () {
            if (main.isLinked && !main.linkHangingUp) {
                convHangupWindowDialog.show();
                convHangupWindowDialog.raise();
            } else {
                callWindow.close();
            }
        }
        InboundCallPageDrawer {
            id: inboundCallView
            anchors.fill: parent
            visible: main.isInboundCall
            root: main
            scope: main.callScope
            window: callWindow
            selectivePage: selectiveCallView
            contactStack: main_window.contactStack
        }
        SelectiveCallPageDrawer {
            id: selectiveCallView
            anchors.fill: parent
            visible: !main.isInboundCall
            root: main
            scope: main.callScope
            window: callWindow
        }
    }

    ConfirmWindow {
        id: convHangupWindowDialog
        objectName: "convHangupWindowDialog"
        title: "Hangup Call"
        text: "Hangup?"
        onAccepted: main.hangupCall()
        onRejected: main.playTouchTone()
    }
    ConfirmWindow {
        id: closeWindowDialog
        objectName: "closeWindowDialog"
        title: "Exit TAVREL?"
        text: main.trayAvailable ? "Click Ok to exit or Cancel to keep running in the system tray."
                                 : "Click Ok to exit."
        onAccepted: {
            main.bridge("tx_abort");
            Qt.quit();
        }
    }
    ConfirmWindow {
        id: user_event_dialog
        objectName: "user_event_dialog"
        title: "Attention"
        text: "Event ocurred!"
        cancelButton: false
        onAccepted: main.playTouchTone()
    }

    Component.onCompleted: {
        main_window.show();
        main_window.raise();
        if (backend_stub.fullScreen()) {
            use_fullscreen = true;
            main_window.showFullScreen();
        }
        isSplitBuild = backend_stub.isSplitBuild();
    }
}

// The root item's shared state, timers and functions as the call pages use
// them, with the root's defaults; the dialogs of the main window record
// what they were given.
import QtQuick 2.15

Item {
    id: r
    property var main_window: r
    property bool app_dark_mode: false
    property color foregroundColor: "black"

    property string myAddr: "1234"
    property string myAddr6: "123456"
    property string myCall: "NOCALL"
    property int cwWpm: 20
    property bool cwIdOnHangup: true
    property int preamble_long: 10000
    property int preamble_short: 1000
    property int callHistoryCount: 100
    property int messageHistoryCount: 100

    property var aleSelfAddrs: []
    property var aleSelfNetworks: []
    property var aleSelfPrimaries: []
    property var channelNames: []
    property var channelFrequencies: []
    property var channelModes: []
    property var channelScans: []
    property var channelTxs: []
    property var channelBandRxEnables: []
    property var channelBandTxEnables: []
    property var channelTraffics: []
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
    property var radioCapModes: []
    property var radioCapAgcLevels: []
    property var radioCapVolumeCtrl: false
    property var radioCapNetworkSelect: false
    property string agc: ""
    property int agcIdx: 0
    property string mode: ""
    property int modeIdx: 0
    property string currentChannel: ""
    property string currentNetwork: ""
    property real currentFreq: 0
    property bool currentFreqVoicePermitted: false
    property int currentGhz100
    property int currentGhz10
    property int currentGhz1
    property int currentMhz100
    property int currentMhz10
    property int currentMhz1
    property int currentKhz100
    property int currentKhz10
    property int currentKhz1
    property int currentKhz01
    property int currentKhz001

    property string selectedCallAddress: ""
    property string selectedCallNetwork: ""
    property string selectedCallName: ""
    property int selectedCallType: 6
    property string selectedCallChannel: ""
    property string selectedCallMessage: ""
    property bool selectedCallLqaPoll: false
    property bool selectedUseTrafficChannel: false
    property var selectedCallAddressList: []
    readonly property bool callActivity: callInProgress || testInProgress || sendingCall || endingCall || inComingCall
    property int lqa_decay: 7
    property int lqa_window: 1
    property var primaryNetworks: []
    property ListModel networkListModel: ListModel {}
    property ListModel networkAddressModel: ListModel {}
    // The call window and its outgoing-call page, as records.
    property QtObject callWindow: QtObject {
        property bool visible: false
        function show() { visible = true }
        function showFullScreen() { visible = true }
        function raise() {}
        function close() { visible = false }
    }
    property QtObject selectiveCallPageDrawer: QtObject {
        property int selcall_type
        property string parentName: "x"
        property string operatorAvatar
        property string operatorName
        property string operatorTitle
        property string network
    }
    function canCallOnThisNetwork(name) {
        return primaryNetworks.indexOf(name) >= 0
    }
    property var selectedCallNetworkList: []
    property int dest_selcall_type: 0

    property bool callInProgress: false
    property bool sendingCall: false
    property bool endingCall: false
    property bool hangupInProgress: false
    property bool callBehindHangup: false
    property bool linkHangingUp: false
    property bool inComingCall: false
    property bool testInProgress: false
    property bool isLinked: false
    property bool isAqcLinked: false
    property bool isInboundCall: false
    property bool isInConversation: false
    property bool inMessageView: false
    property bool handshakeComplete: true
    property bool enableNetworkConflictChecking: false
    property string inCallWith: ""
    property string inConversationWith: ""
    property int inConversationType: 10
    property int inCallGroupSize: 0
    property bool acquiredAssets: true
    property bool callModeVoice: false
    property bool channelAudio: false
    property bool userMuteDisabled: false
    property bool volumeMuted: false
    property string sql: "O"
    property bool scanning: false
    property bool user_scan_mode: false
    property bool sounding: false
    property bool sounding_flash: false
    property bool ale_sounding_dialog: true
    property bool use_fullscreen: false
    property bool inRadioSettingsPage: false
    property bool transmit_enabled: true

    property string signal_meter_text: "RX"
    property bool signal_meter_tx: false
    property color signal_meter_color: "black"
    property real signal_meter_value: 1.0
    property real selcall_indicator_opacity: 1.0
    property real location_indicator_icon_opacity: 0.0
    property int calltime_secs: 0
    property string calltime: "00:00"
    property int newStationsCount: 0
    property int missedCallsCount: 0

    property real from_location_lat: 0
    property real from_location_lon: 0
    property string from_location_callsign: "--"
    property string from_location_selcall: "--"

    property string call_alert_cq_source: ":/cq.wav"
    property string call_alert_qst_source: ":/qst.wav"
    property string call_alert_emcomm_source: ":/emcomm.wav"
    property string call_alert_group_source: ":/group.wav"
    property string msg_alert_selective_source: ":/msg_selective.wav"
    property string msg_alert_group_source: ":/msg_group.wav"
    property string msg_alert_cq_source: ":/msg_cq.wav"
    property string msg_alert_qst_source: ":/msg_qst.wav"
    property string msg_alert_emcomm_source: ":/msg_emcomm.wav"

    property FakeModel allActivityModel: FakeModel {}
    property FakeModel newStationsModel: FakeModel {}
    property FakeModel myCallsModel: FakeModel {}
    property FakeModel contactModel: FakeModel {}
    property FakeModel convModel: FakeModel {}
    property FakeModel convModelIndex: FakeModel {}
    property ListModel channelSelectModel: ListModel {
        dynamicRoles: true
    }

    // What the root's helpers were asked to do.
    property Recorder done: Recorder {}

    function stop_alerts() {
        done.record("stop_alerts", [])
        call_alert_selective_itimer.stop()
        call_alert_emergency_itimer.stop()
        msg_alert_selective_itimer.stop()
        msg_alert_emergency_itimer.stop()
        inbound_call_missed_alert_itimer.stop()
        inbound_call_missed_alert_timeout_timer.stop()
    }
    function selcall_indicator_flash_done() {
        selcall_flash_timer.stop()
        selcall_indicator_opacity = 0
    }
    function cw_flash_done() {
        cw_flash_timer.stop()
    }
    function aqc_link_indicator_flash_on() { done.record("aqc_link_indicator_flash_on", []) }
    function aqc_link_indicator_flash_cont_off() { done.record("aqc_link_indicator_flash_cont_off", []) }
    function loc_activity() { done.record("loc_activity", []) }
    function loc_activity_on() { done.record("loc_activity_on", []) }
    function loc_activity_off() { done.record("loc_activity_off", []) }
    function selectContactPage() { done.record("selectContactPage", []) }
    // The conversation window, which records that it was shown.
    property QtObject conversationDrawer: QtObject {
        property bool visible: false
        property QtObject page: QtObject {
            property int selcall_type
            property string operatorAvatar
            property string operatorName
            property string operatorTitle
            property string network
            property string address
            property int inits: 0
            function init() { inits++ }
        }
        function show() { visible = true }
        function showFullScreen() { visible = true }
        function raise() {}
    }
    function open_missed_call_dialog() { done.record("open_missed_call_dialog", arguments) }

    property Timer callTimer: Timer { interval: 1000; repeat: true }
    property Timer selcall_flash_timer: Timer { interval: 500; repeat: true }
    property Timer selcall_flash_period_timer: Timer { interval: 1000 }
    property Timer cw_flash_timer: Timer { interval: 200; repeat: true }
    property Timer data_show_timer: Timer { interval: 30000 }
    property Timer soundingFlashTimer: Timer { interval: 2000; repeat: true }
    property Timer call_alert_selective_itimer: Timer { interval: 4000; repeat: true }
    property Timer call_alert_emergency_itimer: Timer { interval: 4000; repeat: true }
    property Timer msg_alert_selective_itimer: Timer { interval: 4000; repeat: true }
    property Timer msg_alert_emergency_itimer: Timer { interval: 4000; repeat: true }
    property Timer inbound_call_missed_alert_itimer: Timer { interval: 4000; repeat: true }
    property Timer inbound_call_missed_alert_timeout_timer: Timer { interval: 300000 }
    property Timer message_answer_timeout: Timer { interval: 15000 }
    property Timer message_received_timeout: Timer { interval: 30000 }

    // The main window's shared dialogs, as plain records.
    property QtObject msg_dialog: QtObject {
        property string title
        property int groupSize
        property string selcall
        property string callsign
        property string network
        property string msg_dialog_info_line1
        property string msg_dialog_info_line2
        property string msg_dialog_info_line3
        property bool isEmergency
        property string icon
        property bool visible: false
    }
    property QtObject location_event_dialog: QtObject {
        property string avatar
        property string url
        property bool isEmergency
        property string location_event_line1
        property string location_event_line2
        property bool visible: false
    }
    property QtObject location_error_dialog: QtObject {
        property string location_error_line1
        property string location_error_line2
        property bool visible: false
    }
}

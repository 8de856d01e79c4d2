// The bridge's engine link and request slots against an outside stand-in
// engine (Python, python3-websockets, the same schemas): the token in the
// handshake, the six subscriptions in order on every connection, the 3 s
// retry, requests dropped while the link is down, and the frame every slot
// sends.
#include <QSignalSpy>
#include <chrono>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "backendmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/tests/test_support.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace {

using namespace qt_test;

const std::string token = "0123456789abcdef-stand-in-token";

const std::vector<std::string> subscriptions = {
    "text sub logevents", "text sub lcevents",   "text sub rcevents",
    "text sub rawdata",   "text sub sinkevents", "text sub decevents",
};

struct fixture : ::testing::Test {
    fixture() { ensure_app(); }
    void SetUp() override {
        // The process gets the token and the path of its Python modules through its environment;
        // the script itself is its one argument.
        engine = std::make_unique<child>(
            std::vector<std::string>{"/usr/bin/python3", TAVREL_STANDIN},
            std::vector<std::string>{std::string("PYTHONPATH=") + TAVREL_STANDIN_PY,
                                     "TAVREL_WS_TOKEN=" + token});
        // The process prints this line once it listens. Waiting for it keeps the first connection
        // from coming too early and guarantees that the index used below exists.
        ASSERT_TRUE(engine->wait_lines("listening ", 1));
        url = "ws://127.0.0.1:" +
              QString::fromStdString(engine->lines_starting("listening ")[0].substr(10));
    }
    // Opens the link the way each test needs it. It returns before the link is up, so a test has
    // to wait for the connected spy before it counts on an open link.
    void connect(const std::string& with_token = token) {
        // Token and url are both set before the open, because the handshake of the new connection
        // needs them. The close in between makes the open start from a closed link; on a bridge
        // that was not connected it raises no ctrlDisconnected, as the counts in the first test
        // show.
        bridge.setWsToken(QString::fromStdString(with_token));
        bridge.closeCtrlConnection();
        bridge.setWsUrl(url);
        bridge.openCtrlConnection();
    }
    // The requests the stand-in received, as "TYPE HEX".
    std::vector<std::string> frames() {
        // Reads the whole output again at each call, so the result covers all connections of the
        // test and grows over time. The 4 cuts off "bin " and leaves the form that frame() builds.
        std::vector<std::string> r;
        for (const auto& l : engine->lines_starting("bin ")) r.push_back(l.substr(4));
        return r;
    }

    // Declared before the bridge and so destroyed after it: the bridge is gone before the process
    // it talks to.
    std::unique_ptr<child> engine;
    QString url;
    backend_stub_qt bridge{nullptr, nullptr};
    // Both spies come after the bridge they watch and exist before any test connects, so the first
    // connection is already counted.
    QSignalSpy connected{&bridge, &backend_stub_qt::ctrlConnected};
    QSignalSpy disconnected{&bridge, &backend_stub_qt::ctrlDisconnected};
};

using backend_stub_qt_link = fixture;

// Builds the line expected for one request: the type in decimal, a blank, then the hex of the
// serialized message. Since whole messages are compared, a field with a wrong value or one too
// many shows up as a difference. The type stands in the message as well as in front. One request,
// modNetworkScan, goes out without reply_to and passes false.
template <class Msg>
std::string frame(int type, Msg m, bool reply_to = true) {
    m.set_type(static_cast<MessageType>(type));
    if (reply_to) m.set_reply_to("127.0.0.1:5000");
    return std::to_string(type) + " " + hex(m.SerializeAsString());
}

}  // namespace

TEST_F(backend_stub_qt_link, subscribes_in_order_on_every_connection_and_retries_every_3_s) {
    connect();
    ASSERT_TRUE(wait_for([&] { return connected.count() == 1; }));
    ASSERT_TRUE(engine->wait_lines("text ", 6));
    EXPECT_EQ(engine->lines_starting("text "), subscriptions);

    // The engine drops the link: one ctrlDisconnected, a new connection on
    // the retry timer's tick, the six subscriptions again.
    engine->write_line("drop");
    ASSERT_TRUE(wait_for([&] { return disconnected.count() == 1; }));
    // The retry timer runs from the first connection, so how soon its tick
    // follows the drop depends on where in its period the drop fell: only the
    // new connection itself is checked, never a time.
    ASSERT_TRUE(wait_for([&] { return connected.count() == 2; }));
    // Looked at again after the reconnection: coming back must not have raised a second
    // disconnect.
    EXPECT_EQ(disconnected.count(), 1);
    ASSERT_TRUE(engine->wait_lines("text ", 12));
    std::vector<std::string> twice = subscriptions;
    twice.insert(twice.end(), subscriptions.begin(), subscriptions.end());
    EXPECT_EQ(engine->lines_starting("text "), twice);

    // The retry timer runs on to its next tick, which finds the link up and
    // stops; a link closed on purpose after that stays closed.
    QTest::qWait(3500);
    bridge.closeCtrlConnection();
    // Closing on purpose raises ctrlDisconnected just as a drop does, which brings the count to 2.
    ASSERT_TRUE(wait_for([&] { return disconnected.count() == 2; }));
    // Another full period passes without a third connection, which shows that the timer really has
    // stopped.
    QTest::qWait(3500);
    EXPECT_EQ(connected.count(), 2);
}

TEST_F(backend_stub_qt_link, requests_while_the_link_is_down_are_dropped_with_a_log_line) {
    // Starts recording before the requests, because the log line is the one trace that a dropped
    // request leaves.
    qt_messages log;
    // The slot returns 0 although nothing was sent, so a caller cannot tell a dropped request from
    // a sent one by the return value.
    EXPECT_EQ(bridge.getSetting("myCall"), 0);
    EXPECT_EQ(bridge.set_lbt_enable(true), 0);
    // One line for each of the two requests. State 0 is Qt's value for an unconnected socket.
    EXPECT_EQ(log.count("ERROR: tried to send message on socket in state 0"), 2);

    connect();
    ASSERT_TRUE(wait_for([&] { return connected.count() == 1; }));
    bridge.getSetting("myAddr");
    ASSERT_TRUE(engine->wait_lines("bin ", 1));
    // The first request has arrived by now. The extra time lets a frame that was wrongly kept back
    // show up before the list is compared.
    QTest::qWait(200);
    // Only the request made on the open link arrived; nothing was queued.
    SettingsDbCtrlMsg m;
    m.set_config_name("myAddr");
    // Comparing the whole list proves both halves at once: myAddr was sent, and the earlier myCall
    // and the listen setting were not sent later.
    EXPECT_EQ(frames(), std::vector<std::string>{frame(GET_SETTING, m)});
}

// A second open while the first attempt still waits for its handshake gives
// that attempt up; the retry timer brings the link up on a later tick.
TEST_F(backend_stub_qt_link, an_open_while_connecting_retries_on_the_timer) {
    engine->write_line("stall");
    QTest::qWait(100);
    connect();
    ASSERT_TRUE(engine->wait_lines("handshake", 1));
    bridge.openCtrlConnection();
    // Measured from the second open, so the time checked below is the time the bridge took to come
    // back after it.
    const auto second = std::chrono::steady_clock::now();
    engine->write_line("go");
    ASSERT_TRUE(wait_for([&] { return connected.count() == 1; }));
    // Not at once, but on the timer: Qt's coarse timers may fire up to 5 %
    // early, so the bound sits well below the 3 s period.
    EXPECT_GE(std::chrono::steady_clock::now() - second, std::chrono::milliseconds(2500));
    // One set of subscriptions and no more, so the attempt that was given up did not subscribe as
    // well.
    ASSERT_TRUE(engine->wait_lines("text ", 6));
    EXPECT_EQ(engine->lines_starting("text "), subscriptions);
}

TEST_F(backend_stub_qt_link, a_wrong_token_never_gets_a_connection) {
    connect("not-this-run's-token");
    ASSERT_TRUE(engine->wait_lines("refused", 1));
    // Leaves time for a connection that should not happen to show up, since nothing can be waited
    // for when the expected result is no event.
    QTest::qWait(300);
    EXPECT_EQ(connected.count(), 0);
    EXPECT_TRUE(engine->lines_starting("open").empty());
}

TEST_F(backend_stub_qt_link, replies_through_the_link_become_signals) {
    engine->write_line("answer 63 2");
    engine->write_line("answer 828 1");
    connect();
    ASSERT_TRUE(wait_for([&] { return connected.count() == 1; }));
    // The spies have to exist before the requests go out, because QSignalSpy records just what is
    // emitted after it was made.
    QSignalSpy setting(&bridge, &backend_stub_qt::settingsDbGetSetting);
    QSignalSpy lc_error(&bridge, &backend_stub_qt::LinkControllerCtrlError);
    bridge.getSetting("myCall");
    bridge.set_lbt_enable(true);
    // Waits for both signals together, so the order in which the two replies come in does not
    // matter.
    ASSERT_TRUE(wait_for([&] { return setting.count() == 1 && lc_error.count() == 1; }));
    // The first argument of each signal is checked: the setting's name for the good reply, and for
    // the failed one the text that the bridge supplies for set commands.
    EXPECT_EQ(setting[0][0].toString(), "myCall");
    EXPECT_EQ(lc_error[0][0].toString(), "Set command failed");
}

// Every request slot: the frames it sends, in order, with their envelope type
// and inner message.
TEST_F(backend_stub_qt_link, every_slot_sends_its_frames) {
    using call = std::function<int(backend_stub_qt&)>;
    // One call of a slot, with the frames it must cause in their order. Most rows list one frame;
    // releaseAssets, acquireAssets and setGlobalTxEnable list two, and a slot that sends nothing
    // has an empty list.
    struct row {
        const char* name;
        call slot;
        std::vector<std::string> expected;
    };
    // The old address and network matter for modAddress alone, which names the entry to change by
    // them; the other rows leave them empty. The slot takes primary as an int and the message
    // holds a bool: 2 and -1 both give true, and 0 gives false.
    auto addr = [](const char* a, const char* n, bool p, const char* oa = "", const char* on = "") {
        AddressDbCtrlMsg m;
        m.set_address(a);
        m.set_network(n);
        m.set_primary(p);
        m.set_old_address(oa);
        m.set_old_network(on);
        return m;
    };
    // Scan is a number in the message while the slots take a bool, so true must arrive as 1 and
    // false as 0. Deleting, finding by name and filtering use the same helper with just the name
    // filled in.
    auto chan = [](const char* name, double f, const char* mode, int scan, bool tx, bool rx_en,
                   bool tx_en, bool traffic) {
        ChannelDbCtrlMsg m;
        m.set_name(name);
        m.set_frequency(f);
        m.set_mode(mode);
        m.set_scan(scan);
        m.set_tx(tx);
        m.set_bandrxenable(rx_en);
        m.set_bandtxenable(tx_en);
        m.set_traffic(traffic);
        return m;
    };
    // Scan is a parameter of its own because the slots derive it from the dwell: 200 gives scan 1,
    // while 0 and -200 give scan 0. The dwell itself is sent as it was given, negative values
    // included.
    auto net = [](const char* name, int scan, int dwell) {
        NetworkDbCtrlMsg m;
        m.set_name(name);
        m.set_scan(scan);
        m.set_dwell(dwell);
        m.set_call_type(6);
        m.set_sound(30);
        m.set_preamble(12);
        m.set_report_sys("None");
        m.set_voice(true);
        m.set_tx(false);
        m.set_filter_short_addrs(true);
        m.set_channels("CH1,CH2");
        return m;
    };
    // Shared by newNet and modNet, which take the same arguments and differ in the message type
    // that frame() adds.
    auto alenet = [](const char* name) {
        AleNetDbCtrlMsg m;
        m.set_name(name);
        m.set_address("NETA");
        m.set_network("HF");
        m.set_link(1);
        m.set_response(2);
        m.set_members("AAA,BBB");
        return m;
    };
    // The value stays empty for deleteSetting and getSetting, which pass a name and nothing else.
    auto setting = [](const char* n, const char* v = "") {
        SettingsDbCtrlMsg m;
        m.set_config_name(n);
        m.set_config_value(v);
        return m;
    };
    // Also covers a query without frequencies: the list is then simply empty and the request is
    // sent all the same.
    auto lqa = [](std::vector<double> f, const char* a, int days) {
        LqaDbCtrlMsg m;
        for (double x : f) m.add_frequencies(x);
        m.set_address(a);
        m.set_days(days);
        return m;
    };
    // Starts from an empty message so that each row states exactly the fields its slot may set.
    // The hold and resume requests have no fields and pass nullptr, hence the check before the
    // call.
    auto lc = [](const std::function<void(LinkControllerCtrlMsg&)>& fill) {
        LinkControllerCtrlMsg m;
        if (fill) fill(m);
        return m;
    };
    // Timeouts, preambles and gaps share the one time field, and the value is sent as given, 0
    // included. set_use_hangup_sound(false, 3000) is expected with this helper too, so nothing but
    // the 3000 is looked for.
    auto lc_time = [&](int ms) { return lc([=](LinkControllerCtrlMsg& m) { m.set_time(ms); }); };
    // Retry counts go into a field of their own and are not clamped: -6 is expected to arrive as
    // -6.
    auto lc_count = [&](int n) { return lc([=](LinkControllerCtrlMsg& m) { m.set_count(n); }); };
    auto lc_bool = [&](bool b) { return lc([=](LinkControllerCtrlMsg& m) { m.set_boolean(b); }); };
    // For the slots that address two parts of the engine: the link controller's frame must come
    // first, then the radio controller's with the same flag. Releasing sends true in both and
    // acquiring sends false.
    auto rc_bool = [](bool b) {
        RadioControllerCtrlMsg m;
        m.set_boolean(b);
        return m;
    };
    // An entry of the frequency list that is not a number is sent as 0 instead of being left out,
    // so {7100000, "not a number"} arrives as 7100000 and 0.
    LqaDbCtrlMsg sorted = lqa({7100000, 0}, "K1ABC", 3);
    // Window, sort flag and offset follow the slot's last three arguments, 4, true and 2, after
    // the 3 days. The two hour values differ, so a swap would be noticed.
    sorted.set_window_hours(4);
    sorted.set_sorted(true);
    sorted.set_offset_hours(2);
    // A number and a text holding a number both arrive as frequencies, in the order of the list.
    ChannelDbCtrlMsg two_freqs;
    two_freqs.add_frequencies(7100000);
    two_freqs.add_frequencies(14100000);
    ChannelDbCtrlMsg by_freq;
    // The half hertz shows that the frequency is not rounded to a whole number on its way.
    by_freq.set_frequency(7100000.5);
    NetworkDbCtrlMsg scan_only;
    scan_only.set_name("HF");
    // The scan-only change sends the name and the dwell with its sign. No scan value is expected
    // here, unlike in modNetwork with the same dwell.
    scan_only.set_dwell(-200);

    // Rows run from top to bottom on one connection and their frames are matched by position, so a
    // new row can go anywhere as long as it lists each frame its slot sends.
    const std::vector<row> rows = {
        {"newAddress primary 2", [](auto& b) { return b.newAddress("K1ABC", "HF", 2); },
         {frame(NEW_ADDRESS, addr("K1ABC", "HF", true))}},
        {"newAddress primary -1", [](auto& b) { return b.newAddress("K1ABC", "HF", -1); },
         {frame(NEW_ADDRESS, addr("K1ABC", "HF", true))}},
        {"newAddress primary 0", [](auto& b) { return b.newAddress("K1ABC", "HF", 0); },
         {frame(NEW_ADDRESS, addr("K1ABC", "HF", false))}},
        {"modAddress", [](auto& b) { return b.modAddress("OLD", "ON", "NEW", "NN", 1); },
         {frame(MOD_ADDRESS, addr("NEW", "NN", true, "OLD", "ON"))}},
        {"deleteAddress", [](auto& b) { return b.deleteAddress("K1ABC", "HF"); },
         {frame(DELETE_ADDRESS, addr("K1ABC", "HF", false))}},
        {"findAddress", [](auto& b) { return b.findAddress("K1ABC", "HF"); },
         {frame(FIND_ADDRESS, addr("K1ABC", "HF", false))}},
        {"getAllAddresses", [](auto& b) { return b.getAllAddresses(); },
         {frame(GET_ADDRESSES, AddressDbCtrlMsg())}},
        {"getSortedLqa",
         [](auto& b) {
             // The arguments are chosen to match the message prepared above, including the list
             // entry that does not convert to a number.
             return b.getSortedLqa({7100000, "not a number"}, "K1ABC", 3, 4, true, 2);
         },
         {frame(LQA_GET_SORTED, sorted)}},
        {"getHistoricalLqa without frequencies",
         [](auto& b) { return b.getHistoricalLqa({}, "K1ABC", 5); },
         {frame(LQA_GET_HISTORICAL, lqa({}, "K1ABC", 5))}},
        {"newChannel",
         [](auto& b) { return b.newChannel("CH1", 7100000, "USB", true, false, true, false, true); },
         {frame(NEW_CHANNEL, chan("CH1", 7100000, "USB", 1, false, true, false, true))}},
        {"modChannel",
         [](auto& b) { return b.modChannel("CH1", 7100000, "LSB", false, true, false, true, false); },
         {frame(MOD_CHANNEL, chan("CH1", 7100000, "LSB", 0, true, false, true, false))}},
        {"deleteChannel", [](auto& b) { return b.deleteChannel("CH1"); },
         {frame(DELETE_CHANNEL, chan("CH1", 0, "", 0, false, false, false, false))}},
        {"deleteChannels", [](auto& b) { return b.deleteChannels(); },
         {frame(DELETE_CHANNELS, ChannelDbCtrlMsg())}},
        {"findChannel by frequency", [](auto& b) { return b.findChannel(7100000.5); },
         {frame(FIND_CHANNEL, by_freq)}},
        {"findChannel by name", [](auto& b) { return b.findChannel(QString("CH1")); },
         {frame(FIND_CHANNEL_BY_NAME, chan("CH1", 0, "", 0, false, false, false, false))}},
        {"findChannels in list order",
         [](auto& b) { return b.findChannels({7100000, QString("14100000")}); },
         {frame(FIND_CHANNELS, two_freqs)}},
        {"getChannels", [](auto& b) { return b.getChannels(); },
         {frame(GET_CHANNELS, ChannelDbCtrlMsg())}},
        {"getChannelsFiltered", [](auto& b) { return b.getChannelsFiltered("CH"); },
         {frame(GET_CHANNELS_FILTERED, chan("CH", 0, "", 0, false, false, false, false))}},
        {"newNetwork dwell 200",
         [](auto& b) { return b.newNetwork("HF", 200, 6, 30, 12, "None", true, false, true, "CH1,CH2"); },
         {frame(NEW_NETWORK, net("HF", 1, 200))}},
        {"newNetwork dwell 0",
         [](auto& b) { return b.newNetwork("HF", 0, 6, 30, 12, "None", true, false, true, "CH1,CH2"); },
         {frame(NEW_NETWORK, net("HF", 0, 0))}},
        {"modNetwork dwell -200",
         [](auto& b) { return b.modNetwork("HF", -200, 6, 30, 12, "None", true, false, true, "CH1,CH2"); },
         {frame(MOD_NETWORK, net("HF", 0, -200))}},
        {"modNetworkScan without reply_to", [](auto& b) { return b.modNetworkScan("HF", -200); },
         {frame(MOD_NETWORK_SCAN, scan_only, false)}},
        {"deleteNetwork", [](auto& b) { return b.deleteNetwork("HF"); },
         {frame(DELETE_NETWORK, [] { NetworkDbCtrlMsg m; m.set_name("HF"); return m; }())}},
        {"deleteNetworks", [](auto& b) { return b.deleteNetworks(); },
         {frame(DELETE_NETWORKS, NetworkDbCtrlMsg())}},
        {"findNetwork", [](auto& b) { return b.findNetwork("HF"); },
         {frame(FIND_NETWORK, [] { NetworkDbCtrlMsg m; m.set_name("HF"); return m; }())}},
        {"getNetworks", [](auto& b) { return b.getNetworks(); },
         {frame(GET_NETWORKS, NetworkDbCtrlMsg())}},
        {"newNet", [](auto& b) { return b.newNet("N1", "NETA", "HF", 1, 2, "AAA,BBB"); },
         {frame(NEW_NET, alenet("N1"))}},
        {"modNet", [](auto& b) { return b.modNet("N1", "NETA", "HF", 1, 2, "AAA,BBB"); },
         {frame(MOD_NET, alenet("N1"))}},
        {"deleteNet", [](auto& b) { return b.deleteNet("N1"); },
         {frame(DELETE_NET, [] { AleNetDbCtrlMsg m; m.set_name("N1"); return m; }())}},
        {"deleteNets", [](auto& b) { return b.deleteNets(); }, {frame(DELETE_NETS, AleNetDbCtrlMsg())}},
        {"findNet", [](auto& b) { return b.findNet("N1"); },
         {frame(FIND_NET, [] { AleNetDbCtrlMsg m; m.set_name("N1"); return m; }())}},
        {"getNets", [](auto& b) { return b.getNets(); }, {frame(GET_NETS, AleNetDbCtrlMsg())}},
        {"newSetting", [](auto& b) { return b.newSetting("myCall", "K1ABC"); },
         {frame(NEW_SETTING, setting("myCall", "K1ABC"))}},
        {"modSetting", [](auto& b) { return b.modSetting("LinkTimeout", "360"); },
         {frame(MOD_SETTING, setting("LinkTimeout", "360"))}},
        {"deleteSetting", [](auto& b) { return b.deleteSetting("x"); },
         {frame(DELETE_SETTING, setting("x"))}},
        {"getSetting", [](auto& b) { return b.getSetting("myCall"); },
         {frame(GET_SETTING, setting("myCall"))}},
        {"set_ale_link_timeout", [](auto& b) { return b.set_ale_link_timeout(360000); },
         {frame(LC_SET_ALE_LINK_TIMEOUT, lc_time(360000))}},
        {"set_ale_call_response_timeout", [](auto& b) { return b.set_ale_call_response_timeout(1); },
         {frame(LC_SET_ALE_CALL_RESPONSE_TIMEOUT, lc_time(1))}},
        {"set_ale_call_ack_timeout", [](auto& b) { return b.set_ale_call_ack_timeout(2); },
         {frame(LC_SET_ALE_CALL_ACK_TIMEOUT, lc_time(2))}},
        {"set_ale_call_retry_count", [](auto& b) { return b.set_ale_call_retry_count(3); },
         {frame(LC_SET_ALE_CALL_RETRY_COUNT, lc_count(3))}},
        {"set_ale_msg_retry_count", [](auto& b) { return b.set_ale_msg_retry_count(4); },
         {frame(LC_SET_ALE_MSG_RETRY_COUNT, lc_count(4))}},
        {"set_aqc_arq_response_timeout", [](auto& b) { return b.set_aqc_arq_response_timeout(5); },
         {frame(LC_SET_AQC_ARQ_RESPONSE_TIMEOUT, lc_time(5))}},
        {"set_aqc_arq_retry_count", [](auto& b) { return b.set_aqc_arq_retry_count(-6); },
         {frame(LC_SET_AQC_ARQ_RETRY_COUNT, lc_count(-6))}},
        {"set_selcall_call_timeout", [](auto& b) { return b.set_selcall_call_timeout(7); },
         {frame(LC_SET_SELCALL_CALL_TIMEOUT, lc_time(7))}},
        {"set_call_listen_timeout", [](auto& b) { return b.set_call_listen_timeout(8); },
         {frame(LC_SET_CALL_LISTEN_TIMEOUT, lc_time(8))}},
        {"set_auto_scan_timeout 0", [](auto& b) { return b.set_auto_scan_timeout(0); },
         {frame(SET_AUTO_SCAN_TIMEOUT, lc_time(0))}},
        {"set_lbt_timeout", [](auto& b) { return b.set_lbt_timeout(9); },
         {frame(LC_SET_LBT_TIMEOUT, lc_time(9))}},
        {"set_sounding_timeout", [](auto& b) { return b.set_sounding_timeout(10); },
         {frame(LC_SET_SOUNDING_TIMEOUT, lc_time(10))}},
        {"set_response_preamble_length", [](auto& b) { return b.set_response_preamble_length(11); },
         {frame(LC_SET_RESPONSE_PREAMBLE_LENGTH, lc_time(11))}},
        {"set_ale_call_cycle_time", [](auto& b) { return b.set_ale_call_cycle_time(12); },
         {frame(LC_SET_ALE_CALL_CYCLE_TIME, lc_time(12))}},
        {"set_tune_preamble", [](auto& b) { return b.set_tune_preamble(13); },
         {frame(LC_SET_TUNE_PREAMBLE, lc_time(13))}},
        {"set_tune_gap", [](auto& b) { return b.set_tune_gap(14); },
         {frame(LC_SET_TUNE_GAP, lc_time(14))}},
        {"set_vox_preamble", [](auto& b) { return b.set_vox_preamble(15); },
         {frame(LC_SET_VOX_PREAMBLE, lc_time(15))}},
        {"set_silence_preamble", [](auto& b) { return b.set_silence_preamble(16); },
         {frame(LC_SET_SILENCE_PREAMBLE, lc_time(16))}},
        {"set_use_hangup_sound off 3000", [](auto& b) { return b.set_use_hangup_sound(false, 3000); },
         {frame(LC_SET_USE_HANGUP_SOUND, lc_time(3000))}},
        {"set_lbt_enable", [](auto& b) { return b.set_lbt_enable(true); },
         {frame(LC_SET_LBT_ENABLE, lc_bool(true))}},
        {"set_anycall_enable", [](auto& b) { return b.set_anycall_enable(true); },
         {frame(LC_SET_ANYCALL_ENABLE, lc_bool(true))}},
        {"set_allcall_enable", [](auto& b) { return b.set_allcall_enable(false); },
         {frame(LC_SET_ALLCALL_ENABLE, lc_bool(false))}},
        {"set_sounding_enable", [](auto& b) { return b.set_sounding_enable(true); },
         {frame(LC_SET_SOUNDING_ENABLE, lc_bool(true))}},
        {"set_ale_lqa_exchange_enable", [](auto& b) { return b.set_ale_lqa_exchange_enable(true); },
         {frame(LC_SET_ALE_LQA_EXCHANGE_ENABLE, lc_bool(true))}},
        {"set_aqc_use_allcall_preamble", [](auto& b) { return b.set_aqc_use_allcall_preamble(true); },
         {frame(LC_SET_AQC_USE_ALLCALL_PREAMBLE, lc_bool(true))}},
        {"set_scan_resume_on_hangup", [](auto& b) { return b.set_scan_resume_on_hangup(true); },
         {frame(LC_SET_SCAN_ON_HANGUP, lc_bool(true))}},
        {"set_reporting", [](auto& b) { return b.set_reporting(true); },
         {frame(LC_SET_REPORTING, lc_bool(true))}},
        {"filterShortAddrs", [](auto& b) { return b.filterShortAddrs(true); },
         {frame(LC_FILTER_SHORT_ADDRS, lc_bool(true))}},
        {"set_address with an empty relay address",
         [](auto& b) { return b.set_address("1234", "123456", "K1ABC", ""); },
         {frame(LC_SET_ADDRESS, lc([](LinkControllerCtrlMsg& m) {
                    // Just three of the slot's four arguments are expected in the message: the
                    // empty relay address must leave no trace in the bytes.
                    m.set_address("1234");
                    m.set_address6("123456");
                    m.set_callsign("K1ABC");
                }))}},
        {"lc_set_id", [](auto& b) { return b.lc_set_id("K1ABC"); },
         {frame(LC_SET_ID, lc([](LinkControllerCtrlMsg& m) { m.set_callsign("K1ABC"); }))}},
        {"set_shares_report_url None", [](auto& b) { return b.set_shares_report_url("None"); },
         {frame(LC_SET_SHARES_REPORT_URL, lc([](LinkControllerCtrlMsg& m) { m.set_url("None"); }))}},
        {"set_shares_report_key", [](auto& b) { return b.set_shares_report_key("k"); },
         {frame(LC_SET_SHARES_REPORT_KEY, lc([](LinkControllerCtrlMsg& m) { m.set_key("k"); }))}},
        {"set_gps_location", [](auto& b) { return b.set_gps_location(51.5f, -0.25f); },
         {frame(LC_SET_GPS_LOCATION, lc([](LinkControllerCtrlMsg& m) {
                    // Both values are exact as floats, so the serialized bytes can be compared
                    // without allowing for rounding.
                    m.set_gps_lat(51.5f);
                    m.set_gps_lon(-0.25f);
                }))}},
        {"set_gps_status", [](auto& b) { return b.set_gps_status(2); },
         {frame(LC_SET_GPS_STATUS, lc([](LinkControllerCtrlMsg& m) { m.set_gps_status(2); }))}},
        {"set_gps_enable", [](auto& b) { return b.set_gps_enable(true); },
         {frame(LC_SET_GPS_ENABLE, lc([](LinkControllerCtrlMsg& m) { m.set_gps_enable(true); }))}},
        {"set_gps_automatic", [](auto& b) { return b.set_gps_automatic(true); },
         {frame(LC_SET_GPS_AUTOMATIC,
                lc([](LinkControllerCtrlMsg& m) { m.set_gps_automatic(true); }))}},
        {"set_gps_device_enable sends nothing", [](auto& b) { return b.set_gps_device_enable(true); },
         {}},
        {"hold_ale_link_timeout", [](auto& b) { return b.hold_ale_link_timeout(); },
         {frame(LC_HOLD_ALE_LINK_TIMEOUT, lc(nullptr))}},
        {"resume_ale_link_timeout", [](auto& b) { return b.resume_ale_link_timeout(); },
         {frame(LC_RESUME_ALE_LINK_TIMEOUT, lc(nullptr))}},
        {"releaseAssets", [](auto& b) { return b.releaseAssets(); },
         {frame(LC_SET_RELEASE, lc_bool(true)), frame(SET_RELEASE, rc_bool(true))}},
        {"acquireAssets", [](auto& b) { return b.acquireAssets(); },
         {frame(LC_SET_RELEASE, lc_bool(false)), frame(SET_RELEASE, rc_bool(false))}},
        {"setGlobalTxEnable false", [](auto& b) { return b.setGlobalTxEnable(false); },
         {frame(LC_GLOBAL_TX_ENABLE, lc_bool(false)), frame(GLOBAL_TX_ENABLE, rc_bool(false))}},
    };

    connect();
    // The link must be up before the first slot is called, because requests made on a closed link
    // are dropped and the rows would then wait in vain.
    ASSERT_TRUE(wait_for([&] { return connected.count() == 1; }));
    std::vector<std::string> expected;
    for (const row& r : rows) {
        // Each slot returns 0, including set_gps_device_enable, which sends no frame at all.
        EXPECT_EQ(r.slot(bridge), 0) << r.name;
        expected.insert(expected.end(), r.expected.begin(), r.expected.end());
        // Frames are matched to their row by count: each row's arrive before
        // the next row is called.
        ASSERT_TRUE(wait_for([&] { return frames().size() >= expected.size(); })) << r.name;
        // Taken once for the row. The wait above has made sure that it holds at least as many
        // frames as expected, so the indexes below are in range.
        const auto got = frames();
        // Looks at the frames of this row alone. When a row with two frames brings the total to
        // 10, the entries 8 and 9 are compared. For a row without frames the loop does not run; a
        // stray frame from it would shift the later rows or be caught by the final count.
        for (std::size_t i = expected.size() - r.expected.size(); i < expected.size(); ++i)
            EXPECT_EQ(got[i], expected[i]) << r.name;
    }
    // Gives a surplus frame of the last rows time to arrive, so that the count below would notice
    // it.
    QTest::qWait(200);
    EXPECT_EQ(frames().size(), expected.size());
}

}  // namespace tavrel

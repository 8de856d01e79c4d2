// The dispatcher: frames handed to backend_recv as the websocket would, and
// the signals (or error texts) they raise.
#include <QSignalSpy>

#include "addressdbctrlmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "backendmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/tests/test_support.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace {

using namespace qt_test;

// Every error signal of the bridge, recorded as "signal: text".
struct error_spies {
    // Connects one recorder per error signal from the moment of construction, so signals raised
    // earlier are not seen. A second instance on the same bridge records independently of the
    // first, which the table test relies on.
    explicit error_spies(backend_stub_qt& b) {
        for (const char* s : {"addressDbError", "aleNetDbError", "channelDbError", "lqaDbError",
                              "networkDbError", "settingsDbError", "LinkControllerCtrlError"}) {
            // QSignalSpy's string constructor wants the form that the SIGNAL macro produces: a
            // leading "2" and then the signature, here "2addressDbError(QString)". Without the
            // digit the spy would not attach and would record nothing.
            const std::string sig = std::string("2") + s + "(QString)";
            // Held by pointer because a QSignalSpy is a QObject and can be neither copied nor
            // moved, which a growing vector of plain values would need.
            spies.emplace_back(s, std::make_unique<QSignalSpy>(&b, sig.c_str()));
        }
    }
    // Flattens the recordings into "signal: text" lines. They come grouped by signal in the order
    // the constructor names them, and by time only within one signal. Nothing is cleared, so a
    // later call returns the earlier errors again.
    std::vector<std::string> all() {
        std::vector<std::string> r;
        for (auto& s : spies)
            for (const auto& args : *s.second)
                r.push_back(s.first + ": " + args[0].toString().toStdString());
        return r;
    }
    // The first half of each pair is the bare signal name, which all() uses as the prefix of its
    // lines.
    std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> spies;
};

struct fixture : ::testing::Test {
    fixture() { ensure_app(); }
    backend_stub_qt bridge{nullptr, nullptr};
    // Must stay declared after bridge: members are built in declaration order, and the spies
    // connect to bridge in their constructor. They are also destroyed first, while bridge still
    // exists.
    error_spies errors{bridge};
};

using backend_stub_qt_recv = fixture;

}  // namespace

// ERR replies of every family: the family's error signal with its text, and
// the diagnostic line (but for the deletion of channels).
TEST_F(backend_stub_qt_recv, failed_replies_raise_the_familys_error_with_its_text) {
    // One reply and the single error it must raise. The type is repeated beside the frame because
    // the loop needs it for the failure message and for picking out the quiet types.
    struct row {
        int type;
        QByteArray frame;
        // Written just as error_spies::all() formats it, signal name included, so a right text on
        // the wrong signal fails too.
        std::string error;
    };
    const std::vector<row> rows = {
        {10, engine_reply(10, AddressDbCtrlMsg(), ERR), "addressDbError: DB change failed"},
        {11, engine_reply(11, AddressDbCtrlMsg(), ERR), "addressDbError: DB change failed"},
        {12, engine_reply(12, AddressDbCtrlMsg(), ERR), "addressDbError: DB change failed"},
        {13, engine_reply(13, AddressDbCtrlMsg(), ERR), "addressDbError: Find addresss failed."},
        {14, engine_reply(14, AddressDbCtrlMsg(), ERR), "addressDbError: Get addresses failed"},
        {20, engine_reply(20, AleNetDbCtrlMsg(), ERR), "aleNetDbError: Get net failed"},
        {21, engine_reply(21, AleNetDbCtrlMsg(), ERR), "aleNetDbError: Modify net failed"},
        {22, engine_reply(22, AleNetDbCtrlMsg(), ERR), "aleNetDbError: Delete net failed"},
        {26, engine_reply(26, AleNetDbCtrlMsg(), ERR), "aleNetDbError: Delete net failed"},
        {23, engine_reply(23, AleNetDbCtrlMsg(), ERR), "aleNetDbError: Find net failed"},
        {24, engine_reply(24, AleNetDbCtrlMsg(), ERR), "aleNetDbError: Get nets failed"},
        {30, engine_reply(30, ChannelDbCtrlMsg(), ERR), "channelDbError: New channel failed"},
        {31, engine_reply(31, ChannelDbCtrlMsg(), ERR), "channelDbError: Edit channel failed"},
        {32, engine_reply(32, ChannelDbCtrlMsg(), ERR),
         "channelDbError: No channel by this name to delete"},
        {38, engine_reply(38, ChannelDbCtrlMsg(), ERR),
         "channelDbError: No channel by this name to delete"},
        {33, engine_reply(33, ChannelDbCtrlMsg(), ERR), "channelDbError: Find channel failed"},
        {36, engine_reply(36, ChannelDbCtrlMsg(), ERR),
         "channelDbError: Find channel by name failed"},
        {34, engine_reply(34, ChannelDbCtrlMsg(), ERR), "channelDbError: Find channels failed"},
        {35, engine_reply(35, ChannelDbCtrlMsg(), ERR), "channelDbError: Get channels failed"},
        {39, engine_reply(39, ChannelDbCtrlMsg(), ERR), "channelDbError: Get channels failed"},
        {42, engine_reply(42, LqaDbCtrlMsg(), ERR), "lqaDbError: Get sorted LQA failed"},
        {43, engine_reply(43, LqaDbCtrlMsg(), ERR), "lqaDbError: Get historical LQA failed"},
        {50, engine_reply(50, NetworkDbCtrlMsg(), ERR), "networkDbError: New network failed"},
        {51, engine_reply(51, NetworkDbCtrlMsg(), ERR), "networkDbError: Modify network failed"},
        {57, engine_reply(57, NetworkDbCtrlMsg(), ERR), "networkDbError: Modify network failed"},
        {52, engine_reply(52, NetworkDbCtrlMsg(), ERR), "networkDbError: Delete network failed"},
        {56, engine_reply(56, NetworkDbCtrlMsg(), ERR), "networkDbError: Delete network failed"},
        {53, engine_reply(53, NetworkDbCtrlMsg(), ERR), "networkDbError: Find network failed"},
        {54, engine_reply(54, NetworkDbCtrlMsg(), ERR), "networkDbError: Get network failed"},
        {60, engine_reply(60, SettingsDbCtrlMsg(), ERR), "settingsDbError: New setting failed"},
        {61, engine_reply(61, SettingsDbCtrlMsg(), ERR), "settingsDbError: Modify setting failed"},
        {62, engine_reply(62, SettingsDbCtrlMsg(), ERR), "settingsDbError: Delete setting failed"},
        {63, engine_reply(63, SettingsDbCtrlMsg(), ERR), "settingsDbError: Get setting failed"},
        // An empty reply decodes with type 0: not a success.
        {63, engine_frame(63, ""), "settingsDbError: Get setting failed"},
        // A reply that does not parse is never a success.
        {63, engine_frame(63, "\x08\x02\x12\xff"), "settingsDbError: Get setting failed"},
        {828, engine_reply(828, LinkControllerCtrlMsg(), ERR),
         "LinkControllerCtrlError: Set command failed"},
        {759, engine_reply(759, LinkControllerCtrlMsg(), ERR),
         "LinkControllerCtrlError: Set command failed"},
        {814, engine_reply(814, LinkControllerCtrlMsg(), ERR),
         "LinkControllerCtrlError: Set command failed"},
        {851, engine_reply(851, LinkControllerCtrlMsg(), ERR),
         "LinkControllerCtrlError: Set command failed"},
    };
    // Lives across the whole table, unlike the spies inside the loop: the three rows of type 63
    // fail in different ways, and none may also deliver a setting.
    QSignalSpy got_setting(&bridge, &backend_stub_qt::settingsDbGetSetting);
    for (const row& r : rows) {
        // New for each row, so all() holds only what this frame raised. The fixture's own errors
        // would pile up from row to row.
        error_spies spies(bridge);
        captured_stream err(std::cerr);
        bridge.backend_recv(r.frame);
        // Comparing the whole list with a one-element vector catches a missing error, a repeated
        // one and an extra one from another family.
        EXPECT_EQ(spies.all(), std::vector<std::string>{r.error}) << r.type;
        // Types 32 and 38 are the two channel deletions; they raise their error signal but print
        // no line.
        const bool quiet = r.type == 32 || r.type == 38;
        EXPECT_EQ(err.count(" unexpected response: "), quiet ? 0 : 1) << r.type << err.text();
    }
    EXPECT_EQ(got_setting.count(), 0);
}

TEST_F(backend_stub_qt_recv, ok_replies_without_an_answer_raise_nothing) {
    // The types span several families yet share one message class: with no field set, a protobuf
    // message serialises to zero bytes whatever its class. The new-channel reply is left out
    // because its success does raise a signal, channelDbNewChannelOk, checked in the last test.
    for (int type : {10, 11, 12, 20, 21, 22, 26, 31, 32, 38, 50, 51, 52, 56, 57, 60, 61, 62}) {
        bridge.backend_recv(engine_reply(type, ChannelDbCtrlMsg(), OK));
    }
    bridge.backend_recv(engine_reply(828, LinkControllerCtrlMsg(), OK));
    // One check after all 19 frames is enough, since the fixture's spies have been recording since
    // before the first.
    EXPECT_TRUE(errors.all().empty());
}

TEST_F(backend_stub_qt_recv, frames_outside_the_table_or_unparsed_are_dropped_with_a_line) {
    captured_stream err(std::cerr);
    // A well-formed OK reply, so it is the type alone that gets it dropped.
    bridge.backend_recv(engine_reply(2, SettingsDbCtrlMsg(), OK));
    bridge.backend_recv(engine_frame(1027, ""));
    // Every 0xff byte has the varint continuation bit set, so the first tag never ends and parsing
    // must fail. The length is given explicitly to make the frame exactly these three bytes.
    bridge.backend_recv(QByteArray("\xff\xff\xff", 3));
    // The newline in the pattern pins the end of the number; without it " Unhandled response 2"
    // would also match 20 or 200.
    EXPECT_EQ(err.count(" Unhandled response 2\n"), 1) << err.text();
    EXPECT_EQ(err.count(" Unhandled response 1027\n"), 1);
    EXPECT_EQ(err.count("does not parse, dropped"), 1);
    EXPECT_TRUE(errors.all().empty());
}

TEST_F(backend_stub_qt_recv, channel_replies_give_lists_and_rebuild_the_labels) {
    ChannelDbCtrlMsg m;
    // One frequency is a whole number of kHz and the other is not, so the labels below show both
    // forms.
    for (auto [name, f] : {std::pair<const char*, double>{"CH1", 7100000}, {"CH2", 14070500}}) {
        DbChannel* c = m.add_channels();
        c->set_name(name);
        c->set_frequency(f);
        c->set_mode("USB");
        c->set_scan(1);
        c->set_tx(true);
        c->set_bandrxenable(true);
        c->set_bandtxenable(false);
        // Set for CH2 only, which tells this column from the all-false one before it. The
        // std::string makes this a comparison of text; two const char* would compare addresses.
        c->set_traffic(std::string(name) == "CH2");
    }
    QSignalSpy get(&bridge, &backend_stub_qt::channelDbGetChannels);
    QSignalSpy find(&bridge, &backend_stub_qt::channelDbFindChannels);
    bridge.backend_recv(engine_reply(GET_CHANNELS, m, OK));
    ASSERT_EQ(get.count(), 1);
    // The signal carries columns, not rows: each argument is a list with one entry per channel, in
    // message order. Entry 1 of every list therefore belongs to CH2.
    EXPECT_EQ(get[0][0].toList(), (QVariantList{"CH1", "CH2"}));
    EXPECT_EQ(get[0][1].toList(), (QVariantList{7100000.0, 14070500.0}));
    // Arguments follow the order of the setters above: 3 is scan, 6 is bandtxenable, 7 is traffic.
    EXPECT_EQ(get[0][3].toList(), (QVariantList{1, 1}));
    EXPECT_EQ(get[0][6].toList(), (QVariantList{false, false}));
    EXPECT_EQ(get[0][7].toList(), (QVariantList{false, true}));
    // The label shows the frequency divided by 1000 without trailing zeros: 7100000 gives "7100
    // kHz", 14070500 gives "14070.5 kHz".
    EXPECT_EQ(bridge.channelLabels(), (QStringList{"CH1, 7100 kHz", "CH2, 14070.5 kHz"}));

    // Find-channels answers with the same columns and leaves the labels.
    bridge.backend_recv(engine_reply(FIND_CHANNELS, m, OK));
    ASSERT_EQ(find.count(), 1);
    EXPECT_EQ(find[0][0].toList(), (QVariantList{"CH1", "CH2"}));

    // A failed get leaves them; an empty one empties them and still signals.
    bridge.backend_recv(engine_reply(GET_CHANNELS_FILTERED, ChannelDbCtrlMsg(), ERR));
    EXPECT_EQ(bridge.channelLabels().size(), 2);
    bridge.backend_recv(engine_reply(GET_CHANNELS_FILTERED, ChannelDbCtrlMsg(), OK));
    // One signal from GET_CHANNELS and one from the empty filtered reply, which shares it. The
    // failed reply between them added none, so get[1] is the empty one.
    ASSERT_EQ(get.count(), 2);
    EXPECT_TRUE(get[1][0].toList().isEmpty());
    EXPECT_TRUE(bridge.channelLabels().isEmpty());

    // One row in the top-level fields: eight one-element lists.
    QSignalSpy one(&bridge, &backend_stub_qt::channelDbFindChannel);
    ChannelDbCtrlMsg f;
    f.set_name("CH9");
    f.set_frequency(3600000);
    f.set_mode("LSB");
    bridge.backend_recv(engine_reply(FIND_CHANNEL_BY_NAME, f, OK));
    ASSERT_EQ(one.count(), 1);
    // Only name, frequency and mode were set; the other five columns must still hold one default
    // value each, so that all lists keep the same length.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(one[0][i].toList().size(), 1) << i;
    EXPECT_EQ(one[0][0].toList()[0], "CH9");
    EXPECT_EQ(one[0][2].toList()[0], "LSB");
}

TEST_F(backend_stub_qt_recv, network_replies_give_a_flat_list_and_the_network_records) {
    NetworkDbCtrlMsg m;
    DbNet* a = m.add_networks();
    a->set_name("HF");
    a->set_dwell(200);
    a->set_type(6);
    a->set_sound(30);
    a->set_preamble(12);
    a->set_report_sys("None");
    a->set_voice(true);
    // The empty middle entry must survive both in the flat list's text and in the split record.
    a->set_channels("CH1,,CH2");
    DbNet* b = m.add_networks();
    b->set_name("EMPTY");
    QSignalSpy get(&bridge, &backend_stub_qt::networkDbGetNetworks);
    bridge.backend_recv(engine_reply(GET_NETWORKS, m, OK));
    ASSERT_EQ(get.count(), 1);
    const QVariantList flat = get[0][0].toList();
    // Ten values per network, laid end to end: network i starts at 10 * i, so EMPTY begins at 10
    // and its channels text is at 19.
    ASSERT_EQ(flat.size(), 20);
    // The two false values after the voice flag belong to fields this test leaves unset.
    EXPECT_EQ(flat.mid(0, 10),
              (QVariantList{"HF", 200, 6, 30, 12, "None", true, false, false, "CH1,,CH2"}));
    EXPECT_EQ(flat[10], "EMPTY");
    // An empty channels text is sent as a single space in the flat list, while the record below
    // splits the same text into one empty name.
    EXPECT_EQ(flat[19], " ");
    ASSERT_EQ(bridge.networks().size(), 2u);
    EXPECT_EQ(bridge.networks()[0].type, 6);
    EXPECT_EQ(bridge.networks()[0].channel_names, (std::vector<std::string>{"CH1", "", "CH2"}));
    EXPECT_EQ(bridge.networks()[1].channel_names, std::vector<std::string>{""});

    QSignalSpy find(&bridge, &backend_stub_qt::networkDbFindNetwork);
    NetworkDbCtrlMsg f;
    f.set_name("HF");
    // A negative dwell must come through with its sign, not wrapped to a large unsigned number.
    f.set_dwell(-200);
    // In the top-level fields the type travels as call_type, whereas a DbNet row has type; both
    // come out at position 2.
    f.set_call_type(5);
    bridge.backend_recv(engine_reply(FIND_NETWORK, f, OK));
    ASSERT_EQ(find.count(), 1);
    EXPECT_EQ(find[0][1].toList(), QVariantList{-200});
    EXPECT_EQ(find[0][2].toList(), QVariantList{5});
    // Here an unset channels text stays empty, unlike the single space in the flat list of
    // GET_NETWORKS.
    EXPECT_EQ(find[0][9].toList(), QVariantList{""});
}

TEST_F(backend_stub_qt_recv, address_net_lqa_and_setting_replies) {
    AddressDbCtrlMsg addrs;
    for (auto [a, p] : {std::pair<const char*, bool>{"K1ABC", true}, {"K2DEF", false}}) {
        DbAddress* r = addrs.add_addresses();
        r->set_address(a);
        r->set_network("HF");
        r->set_primary(p);
    }
    QSignalSpy get_addrs(&bridge, &backend_stub_qt::addressDbGetAddresses);
    bridge.backend_recv(engine_reply(GET_ADDRESSES, addrs, OK));
    ASSERT_EQ(get_addrs.count(), 1);
    EXPECT_EQ(get_addrs[0][0].toList(), (QVariantList{"K1ABC", "K2DEF"}));
    EXPECT_EQ(get_addrs[0][2].toList(), (QVariantList{true, false}));

    QSignalSpy find_addr(&bridge, &backend_stub_qt::addressDbFindAddress);
    AddressDbCtrlMsg one;
    one.set_address("K1ABC");
    one.set_network("HF");
    one.set_primary(true);
    bridge.backend_recv(engine_reply(FIND_ADDRESS, one, OK));
    ASSERT_EQ(find_addr.count(), 1);
    // A found address arrives as three plain values, not as one-element lists like a found channel
    // or network.
    EXPECT_EQ(find_addr[0], (QVariantList{"K1ABC", "HF", true}));

    AleNetDbCtrlMsg nets;
    DbAleNet* n = nets.add_nets();
    n->set_name("N1");
    n->set_link(1);
    // Differs from the link value, so a mix-up of the two columns would show in the check of
    // argument 3.
    n->set_response(2);
    QSignalSpy get_nets(&bridge, &backend_stub_qt::aleNetDbGetNets);
    bridge.backend_recv(engine_reply(GET_NETS, nets, OK));
    ASSERT_EQ(get_nets.count(), 1);
    EXPECT_EQ(get_nets[0][3].toList(), QVariantList{1});
    EXPECT_EQ(get_nets[0][5].toList(), QVariantList{""});

    LqaDbCtrlMsg sorted;
    Lqa* l = sorted.add_lqa();
    l->set_frequency(7100000);
    l->set_ber(12);
    l->set_sinad(-3);
    QSignalSpy lqa(&bridge, &backend_stub_qt::lqaDbGetSortedLqa);
    bridge.backend_recv(engine_reply(LQA_GET_SORTED, sorted, OK));
    ASSERT_EQ(lqa.count(), 1);
    EXPECT_EQ(lqa[0][1].toList()[0].userType(), QMetaType::Double);
    EXPECT_EQ(lqa[0][2].toList()[0].toDouble(), -3.0);

    LqaDbCtrlMsg hist;
    hist.set_address("K1ABC");
    hist.add_historical_lqa()->set_lqa(40);
    hist.add_historical_lqa()->set_lqa(7);
    QSignalSpy h(&bridge, &backend_stub_qt::lqaDbGetHistoricalLqa);
    bridge.backend_recv(engine_reply(LQA_GET_HISTORICAL, hist, OK));
    ASSERT_EQ(h.count(), 1);
    // All historical rows are gathered into one list in message order, next to the address they
    // belong to.
    EXPECT_EQ(h[0], (QVariantList{"K1ABC", QVariantList{40, 7}}));

    SettingsDbCtrlMsg s;
    s.set_config_name("myCall");
    // Length 10 is five letters, the NUL and "junk". Without it the string would be built from a C
    // string and stop at the NUL, and the check below would prove nothing.
    s.set_config_value(std::string("K1ABC\0junk", 10));
    QSignalSpy setting(&bridge, &backend_stub_qt::settingsDbGetSetting);
    bridge.backend_recv(engine_reply(GET_SETTING, s, OK));
    ASSERT_EQ(setting.count(), 1);
    EXPECT_EQ(setting[0][0].value<QVariant>().toString(), "myCall");
    // The value is cut at its first NUL, so the bytes after it do not reach the receiver.
    EXPECT_EQ(setting[0][1].value<QVariant>().toString(), "K1ABC");

    QSignalSpy new_channel(&bridge, &backend_stub_qt::channelDbNewChannelOk);
    bridge.backend_recv(engine_reply(NEW_CHANNEL, ChannelDbCtrlMsg(), OK));
    EXPECT_EQ(new_channel.count(), 1);
    // Covers every reply of this test, as the fixture's spies were attached before the first.
    EXPECT_TRUE(errors.all().empty());
}

}  // namespace tavrel

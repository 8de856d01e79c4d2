// The loader as QML sees it: slots called by name through the meta-object,
// the flat lists and Qt's conversions.
#include <QMetaObject>
#include <QVariantList>
#include <string>
#include <vector>

#include "codeplugs/oxcodeplugloader.h"
#include "codeplugs_test_support.h"

namespace tavrel {
namespace {

// Drives an OxCodePlugLoader through its setters, loads and getters and compares what comes back
// with literal values. The name table feeds get(), and controls() collects all the integer
// settings in table order, so a single vector comparison shows a missing write and a stray one
// alike. Each test starts cptest::core_app() first and then works on its own loader, so no state
// passes from one test to the next. The list tests pin down the layout in which rows go in and
// come out, which differs for several lists. The last test loads a file and checks what
// clearLists() leaves standing.
const char* const kStems[44] = {"auto_resume_time",
                                "scan_allow",
                                "auto_resume_mode",
                                "ale_lqa_decay",
                                "ale_lqa_window",
                                "ale_ber",
                                "ale_golay",
                                "ale_retries",
                                "ale_lqa_average",
                                "ale_soundings",
                                "cfg_lbt_mode",
                                "ale_lqa_exchange",
                                "ale_lqa_mapping",
                                "cfg_lbt_period",
                                "ale_amd_position",
                                "ale_accept_all_call",
                                "ale_accept_any_call",
                                "ale_accept_wildcard_call",
                                "ale_hangup_all_call",
                                "cfg_respond_gps",
                                "cfg_respond_ota",
                                "ale_hangup_voice_call",
                                "auto_resume_listen",
                                "cfg_ptt_cutout_time",
                                "ale_call_weighting",
                                "ale_call_threshold",
                                "ale_call_scan",
                                "ale_call_scan_cycles",
                                "cfg_in_call_timeout",
                                "cfg_cw_id_speed",
                                "cfg_selcall_in_call_preamble",
                                "ale_call_response_timeout",
                                "ale_call_ack_timeout",
                                "aqc_use_allcall_preamble",
                                "aqc_arq_response_timeout",
                                "aqc_arq_retry_count",
                                "ale_tune_preamble",
                                "ale_vox_preamble",
                                "ale_silence_preamble",
                                "ale_global_enable_sounding",
                                "ale_sound_on_hangup",
                                "ale_sound_on_hangup_length",
                                "cfg_reporting",
                                "cfg_call_detect_threshold"};

// Starts from -1 so that a call that did not go through cannot pass for the 0 of a new loader. The
// direct connection runs the getter before invokeMethod returns, which a return value needs. The
// check is an EXPECT because the fatal ASSERT macros only work in functions returning void.
int get(OxCodePlugLoader& l, const std::string& stem) {
    int v = -1;
    EXPECT_TRUE(QMetaObject::invokeMethod(&l, ("get_" + stem).c_str(), Qt::DirectConnection,
                                          Q_RETURN_ARG(int, v)))
        << stem;
    return v;
}

// Element i belongs to kStems[i]; the setter test relies on this order when it builds its expected
// vector.
std::vector<int> controls(OxCodePlugLoader& l) {
    std::vector<int> v;
    for (const char* s : kStems) v.push_back(get(l, s));
    return v;
}

TEST(CodePlugSlots, NewLoaderIsEmpty) {
    cptest::core_app();
    OxCodePlugLoader l;
    EXPECT_EQ(controls(l), std::vector<int>(44, 0));
    // The braces form one initializer list, so these getters must all return the same type for the
    // loop to compile.
    for (auto list :
         {l.getChannelList(), l.getBandList(), l.getNetworkList(), l.getAleNetList(),
          l.getAddressList(), l.getSelfAddressList(), l.getKeyList(), l.getReportingUrlList()})
        EXPECT_TRUE(list.isEmpty());
    for (bool f :
         {l.loaded_channels(), l.loaded_controls(), l.loaded_networks(), l.loaded_directory(),
          l.loaded_radio(), l.loaded_audio(), l.loaded_keys(), l.loaded_urls(), l.loaded_ale_nets(),
          l.loaded_ale_self_addrs(), l.loaded_bands(), l.loaded_ale_net_members(),
          l.loaded_location(), l.loaded_modes()})
        EXPECT_FALSE(f);
    EXPECT_EQ(l.get_errorString(), "");
    EXPECT_EQ(l.get_radio_type(), "");
    EXPECT_EQ(l.get_cfg_selcall_emergency_call_address(), "");
    // A grid that was never set reads as two dashes, not as an empty string like the texts above.
    EXPECT_EQ(l.get_operator_grid(), "--");
}

TEST(CodePlugSlots, EachControlSetterChangesOnlyItsOwn) {
    cptest::core_app();
    OxCodePlugLoader l;
    // The loader is not reset between rounds, so each round also proves that the earlier values
    // survive. After i = 2 the expected vector is 100, 101, 102 and then 41 zeros.
    for (int i = 0; i < 44; ++i) {
        SCOPED_TRACE(kStems[i]);
        // The values differ from each other and from 0, so two settings sharing storage or swapped
        // by name would show. A setter that cannot be called ends the test here, since every later
        // comparison would fail as well.
        ASSERT_TRUE(QMetaObject::invokeMethod(&l, (std::string("set_") + kStems[i]).c_str(),
                                              Qt::DirectConnection, Q_ARG(int, 100 + i)));
        std::vector<int> want(44, 0);
        for (int j = 0; j <= i; ++j) want[j] = 100 + j;
        EXPECT_EQ(controls(l), want);
    }
}

TEST(CodePlugSlots, TextsGridAndOperatorAudio) {
    cptest::core_app();
    OxCodePlugLoader l;
    l.set_operator_grid("JO62qm");
    EXPECT_EQ(l.get_operator_grid(), "JO62qm");
    // This is no valid locator: the text comes back unchanged, with its non-ASCII letters intact.
    l.set_operator_grid(QString::fromUtf8("Ä1ö"));
    EXPECT_EQ(l.get_operator_grid(), QString::fromUtf8("Ä1ö"));
    // Setting an empty text brings back the dashes of a new loader.
    l.set_operator_grid("");
    EXPECT_EQ(l.get_operator_grid(), "--");

    l.set_operator_audio_enable(true);
    EXPECT_TRUE(l.get_operator_audio_enable());
    // The operator audio switch does not outlast clearLists(), unlike the settings checked in the
    // last test.
    l.clearLists();
    EXPECT_FALSE(l.get_operator_audio_enable());
}

TEST(CodePlugSlots, NetworksAndAleNetsFromTheirFlatLists) {
    cptest::core_app();
    OxCodePlugLoader l;
    // Ten values go in and eleven come out. The second output is a boolean that is true when the
    // second input is not zero, and that input itself moves to fourth place. The fourth input, 1,
    // comes out as 60: HFN with 30, 2, 1 gives true, 2, 30, 60.
    l.addNetwork({"HFN", 30, 2, 1, 5, "SHARES", 1, 0, 1, "CH1,CH2"});
    // The zero case: 0 in second place gives false and 0, and a 0 in fourth place stays 0 instead
    // of becoming 60.
    l.addNetwork({"Z", 0, 6, 0, 0, "None", 0, 0, 0, ""});
    // The trailing comma in the channel text must survive, as the text is handed back whole.
    l.addNetwork({"T", 1, 6, 1, 0, "None", 0, 0, 0, "A,B,"});
    // A row with too few values adds nothing, not even a partly filled network.
    l.addNetwork({"short", 1, 6});
    EXPECT_EQ(l.getNetworkList(),
              (QVariantList{"HFN", true,  2, 30, 60, 5, "SHARES", true,  false, true,  "CH1,CH2",
                            "Z",   false, 6, 0,  0,  0, "None",   false, false, false, "",
                            "T",   true,  6, 1,  60, 0, "None",   false, false, false, "A,B,"}));

    l.addAleNet({"NET", "N1", "HFN", 2, 1, "K1,K2"});
    // As with networks, a short row is ignored. In the full row above, the fifth value, 1, returns
    // as true.
    l.addAleNet({"x", "y", "z"});
    EXPECT_EQ(l.getAleNetList(), (QVariantList{"NET", "N1", "HFN", 2, true, "K1,K2"}));

    l.clearNetworks();
    l.clearAleNets();
    EXPECT_TRUE(l.getNetworkList().isEmpty());
    EXPECT_TRUE(l.getAleNetList().isEmpty());
}

TEST(CodePlugSlots, ChannelBandAddressAndSelfLists) {
    cptest::core_app();
    OxCodePlugLoader l;
    // Eight parallel lists, one element per channel, become twelve values per channel with the
    // frequency moved to the front. The text "bad" does not convert and yields 0, but its channel
    // is kept. The "NONE", 6 and 10 are not among the arguments. Flags return as booleans, so the
    // 2 does not reappear as a number.
    l.setChannelList({"CH1", "CH2"}, {7102000, "bad"}, {"LSB", "USB"}, {1, 0}, {0, 2}, {1, 1},
                     {1, 1}, {0, 1});
    EXPECT_EQ(l.getChannelList(),
              (QVariantList{7102000, "CH1", "LSB", "NONE", true,  6,     true,  10,
                            false,   false, false, false,  0,     "CH2", "USB", "NONE",
                            false,   6,     true,  10,     false, false, true,  true}));
    // Setting replaces the former list and does not append to it, so empty arguments leave no
    // channels.
    l.setChannelList({}, {}, {}, {}, {}, {}, {}, {});
    EXPECT_TRUE(l.getChannelList().isEmpty());

    // Five values per band in one flat list; the order stays and the last two numbers turn into
    // booleans.
    l.setBandList({"40m", 7000000, 7300000, 1, 0, "20m", 14000000, 14350000, 0, 1});
    EXPECT_EQ(l.getBandList(), (QVariantList{"40m", 7000000, 7300000, true, false, "20m", 14000000,
                                             14350000, false, true}));

    // Each contact takes fourteen values, and each cell names its contact and column. The getter
    // returns only columns 1, 2, 0 and 13 in that order, so a wrong stride or a swapped column is
    // visible in the failure text.
    QVariantList rows;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 14; ++i) rows << QString("c%1v%2").arg(c).arg(i);
    l.setAddressList(rows);
    EXPECT_EQ(l.getAddressList(),
              (QVariantList{"c0v1", "c0v2", "c0v0", "c0v13", "c1v1", "c1v2", "c1v0", "c1v13"}));

    l.setSelfAddressList({"K1", "K2"}, {"HFN", "SEL"}, {true, false});
    EXPECT_EQ(l.getSelfAddressList(), (QVariantList{"K1", "HFN", true, "K2", "SEL", false}));

    // Two keys under one service name are both kept, in the order added; the second does not
    // replace the first.
    l.addReportingKey("SHARES Reporting", "a");
    l.addReportingKey("SHARES Reporting", "b");
    l.addReportingUrl("SHARES Reporting", "https://x");
    EXPECT_EQ(l.getKeyList(), (QVariantList{"SHARES Reporting", "a", "SHARES Reporting", "b"}));
    EXPECT_EQ(l.getReportingUrlList(), (QVariantList{"SHARES Reporting", "https://x"}));
}

TEST(CodePlugSlots, ClearListsKeepsValuesButNotListsOrFlags) {
    cptest::core_app();
    OxCodePlugLoader l;
    ASSERT_EQ(l.loadCodePlugFile(cptest::file_url(cptest::data_file("good.oxp"))), 0);
    // The failing load follows the good one on purpose: it supplies the error text compared below,
    // and the values checked at the end must outlast both this failure and clearLists().
    ASSERT_EQ(l.loadCodePlugFile(cptest::file_url("/nonexistent/x.oxp")), -1);
    QString error = l.get_errorString();
    std::vector<int> before = controls(l);
    l.clearLists();
    EXPECT_TRUE(l.getChannelList().isEmpty());
    EXPECT_TRUE(l.getKeyList().isEmpty());
    EXPECT_TRUE(l.getAddressList().isEmpty());
    EXPECT_FALSE(l.loaded_channels());
    // The flag reads false although the latitude itself is still there, as checked below: a value
    // that is present does not mean its flag is set.
    EXPECT_FALSE(l.loaded_location());
    EXPECT_EQ(controls(l), before);
    EXPECT_EQ(l.get_radio_type(), "IC-7300");
    EXPECT_EQ(l.get_operator_grid(), "IO91wl");
    EXPECT_EQ(l.get_cfg_selcall_emergency_call_address(), "1234");
    EXPECT_DOUBLE_EQ(l.get_location_lat(), 51.4779);
    EXPECT_EQ(l.get_errorString(), error);
}

}  // namespace
}  // namespace tavrel

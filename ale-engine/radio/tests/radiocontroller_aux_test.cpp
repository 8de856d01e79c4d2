// Building, tuning and removing the auxiliary receivers from the two
// settings, on the stand-in driver with real SDR audio channels and modems.
#include <gtest/gtest.h>

#include "settingsdbctrlmsg.pb.h"
#include "test_support.h"

namespace tavrel {

using namespace radio_test;

namespace {

void set_setting(const char* name, const char* value) {
    SettingsDbCtrlMsg m;
    m.set_type(MOD_SETTING);
    m.set_config_name(name);
    m.set_config_value(value);
    ASSERT_EQ(ask(mailbox::settingsdb_pair(), m).type(), OK);
}

// The calls for logical channels above 0.
std::vector<std::string> aux_calls(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.rfind("addChannel", 0) == 0 || c.rfind("removeChannel", 0) == 0 ||
            ((c.rfind("setRxFrequency", 0) == 0 || c.rfind("setMode", 0) == 0) &&
             c.find(",") != std::string::npos))
            out.push_back(c);
    return out;
}

}  // namespace

// A name without a network takes no channel number; a name listed twice
// gives two receivers; a network without channels gets a receiver that is
// left untuned; channel names beyond the networks are logged and skipped.
TEST(RadioAuxChannels, ListsAreMatchedBoundedAndTrimmed) {
    bench b(settings_map{{"auxRxNetworkList", "MISSING,NET1,NET1,EMPTY"},
                         {"auxRxChannelList", "ONE-B,ONE-A,X,Y,Z"}});
    add_channel({"ONE-A", 3600000, "USB"});
    add_channel({"ONE-B", 3700000, "LSB"});
    add_network({"NET1", 0, 6, 0, 0, false, true, "ONE-A,ONE-B"});
    add_network({"EMPTY", 0, 6, 0, 0, false, true, ""});
    b.start();
    EXPECT_EQ(aux_calls(b.rec->take_calls()),
              (std::vector<std::string>{
                  "addChannel(1)", "setRxFrequency(3600000,1)", "setMode(USB,1)",  // NET1
                  "addChannel(2)", "setRxFrequency(3600000,2)", "setMode(USB,2)",  // NET1
                  "addChannel(3)",                                                 // EMPTY
                  "setRxFrequency(3700000,1)", "setMode(LSB,1)",                   // ONE-B in NET1
                  "setRxFrequency(3600000,2)", "setMode(USB,2)",                   // ONE-A in NET1
              }));
    EXPECT_EQ(b.rc->modem_count(), 3u);
    for (uint32_t k : {1u, 2u, 3u}) EXPECT_NE(b.rc->channel_modem(k), nullptr);
    const auto log = take_log();
    EXPECT_TRUE(logged(log, "AUX network EMPTY has no channels; channel 3 left untuned"));
    EXPECT_TRUE(logged(log, "[INFO] channel X not found in network EMPTY for RX 2"));
    EXPECT_TRUE(logged(log, "no AUX network for channel Y of RX 3; ignored"));
    EXPECT_TRUE(logged(log, "no AUX network for channel Z of RX 4; ignored"));

    // One network fewer: the highest receiver goes.
    set_setting("auxRxNetworkList", "NET1,NET1");
    ASSERT_TRUE(eventually([&] { return b.rc->modem_count() == 2; }));
    EXPECT_EQ(b.rc->channel_modem(3), nullptr);
    // As many names, one matching nothing: its receiver goes too.
    set_setting("auxRxNetworkList", "NET1,GONE");
    ASSERT_TRUE(eventually([&] { return b.rc->modem_count() == 1; }));
    EXPECT_EQ(b.rc->channel_modem(2), nullptr);
    set_setting("auxRxNetworkList", "NET1,NET1");
    ASSERT_TRUE(eventually([&] { return b.rc->modem_count() == 2; }));
    // "NOT-SET": every receiver goes; the networks stay for the channel list.
    set_setting("auxRxNetworkList", "NOT-SET");
    ASSERT_TRUE(eventually([&] { return b.rc->modem_count() == 0; }));
    b.rec->take_calls();
    set_setting("auxRxChannelList", "ONE-B");
    ASSERT_TRUE(eventually([&] {
        const auto calls = b.rec->take_calls();
        return std::find(calls.begin(), calls.end(), "setRxFrequency(3700000,1)") != calls.end();
    }));
}

// A driver change takes the receivers out; the next open makes them anew.
TEST(RadioAuxChannels, ReopeningAfterADriverChangeMakesNewReceivers) {
    bench b(settings_map{{"radioType", "Icom IC7300@94"},
                         {"auxRxNetworkList", "NET1,NET2"},
                         {"auxRxChannelList", "NOT-SET"}});
    add_channel({"ONE-A", 3600000, "USB"});
    add_channel({"TWO-A", 7100000, "USB"});
    add_network({"NET1", 0, 6, 0, 0, false, true, "ONE-A"});
    add_network({"NET2", 0, 6, 0, 0, false, true, "TWO-A"});
    b.start();
    ASSERT_EQ(b.rc->modem_count(), 2u);
    EXPECT_TRUE(logged(take_log(), "[INFO] channel NOT-SET not found in network NET1 for RX 0"));
    RadioControllerCtrlMsg change;
    change.set_type(CHANGE_DRIVER);
    change.set_radio_name("Icom IC7300@94");
    ASSERT_EQ(radio_request(change).type(), OK);
    EXPECT_EQ(b.rc->modem_count(), 0u);
    b.rec->take_calls();
    ASSERT_EQ(radio_request(OPEN_DRIVER).type(), OK);
    EXPECT_EQ(b.rc->modem_count(), 2u);
    EXPECT_NE(b.rc->channel_modem(1), nullptr);
    const auto calls = aux_calls(b.rec->take_calls());
    EXPECT_EQ(calls, (std::vector<std::string>{"addChannel(1)", "setRxFrequency(3600000,1)",
                                               "setMode(USB,1)", "addChannel(2)",
                                               "setRxFrequency(7100000,2)", "setMode(USB,2)"}));
}

}  // namespace tavrel

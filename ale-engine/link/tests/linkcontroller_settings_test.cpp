// The settings load from the real settings table, what a cleared setting
// does (never a stop), the fatal exit when the table cannot answer, and the
// settings followed while running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "bus/mailboxes.h"
#include "bus/request.h"
#include "link/tests/harness/link_harness.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace {

using namespace link_harness;

TEST(linkcontroller_settings, seeded_defaults_give_the_documented_values) {
    bench b;
    ASSERT_TRUE(b.wait_loaded());
    linkcontroller& lc = b.lc();
    EXPECT_EQ(lc.auto_scan_timeout_ms.load(), 0);
    EXPECT_TRUE(lc.auto_scan_timer.stopped());
    EXPECT_EQ(lc.link_timeout_ms.load(), 360000);
    EXPECT_EQ(lc.selcall_call_timeout_ms.load(), 360000);
    EXPECT_EQ(lc.call_response_timeout_ms.load(), 6000);
    EXPECT_EQ(lc.call_ack_timeout_ms.load(), 4000);
    EXPECT_EQ(lc.arq_response_timeout_ms.load(), 2000);
    EXPECT_EQ(lc.call_retry_count.load(), 2);
    EXPECT_EQ(lc.arq_retry_count.load(), 6);
    EXPECT_EQ(lc.lbt_timeout_ms.load(), 3000);
    EXPECT_EQ(lc.selcal_call_timeout_ms.load(), 60000);
    EXPECT_EQ(lc.dtm_block_timeout_ms.load(), 12000);  // computed before the load
    EXPECT_FALSE(lc.enable_anycall.load());
    EXPECT_TRUE(lc.enable_allcall.load());
    EXPECT_TRUE(lc.enable_lbt.load());
    EXPECT_FALSE(lc.use_hangup_sound.load());
    EXPECT_EQ(lc.read_text(lc.my_address), "3999");
    EXPECT_EQ(lc.read_text(lc.my_address6), "33999");
    EXPECT_EQ(lc.read_text(lc.my_call), "NOCALL");
    EXPECT_EQ(lc.read_text(lc.station_id), "NOCALL");
    EXPECT_EQ(lc.read_text(lc.my_selcal16), "AB-CD");
    EXPECT_EQ(lc.read_text(lc.my_selcal32), "AT-1Z");
    EXPECT_EQ(lc.data_mode_behavior.load(), 0);

    // "reporting" is on with the key "NotSet": the on-line report is handed
    // to the launcher (which sends nothing for that key) and the heartbeat runs.
    auto online = b.reports->onlines();
    ASSERT_EQ(online.size(), 1u);
    EXPECT_EQ(online[0].key, "NotSet");
    EXPECT_EQ(online[0].heartbeat_s, 600);
    EXPECT_FALSE(lc.heartbeat_timer.stopped());
    EXPECT_FALSE(b.exit.called());
}

TEST(linkcontroller_settings, cleared_texts_turn_features_off_and_hold_transmissions_back) {
    // Everything the settings pages can clear, cleared (or its row gone).
    bench_options o;
    o.settings = {{"sharesReportingKey", ""},
                  {"sharesReportingUrl", ""},
                  {"myCall", ""},
                  {"myAddrSelCal16", ""},
                  {"myAddrSelCal32", ""}};
    o.omit = {"myAddr"};
    bench b(o);
    ASSERT_TRUE(b.wait_loaded());
    linkcontroller& lc = b.lc();
    EXPECT_FALSE(b.exit.called());
    EXPECT_EQ(b.command(LC_GET_IS_LINKED).type(), OK);
    EXPECT_EQ(lc.read_text(lc.shares_key), "");
    EXPECT_EQ(lc.read_text(lc.my_selcal16), "");
    EXPECT_EQ(lc.read_text(lc.my_address6), "33999");  // read after the missing ones

    // The front end hears what is missing, and so does every refused request.
    const std::string why =
        "Transmitting is off until the station's own addresses are set: myAddr, myCall.";
    auto said = [&](int type) {
        return b.events.wait_for([&](const std::vector<std::string>& all) {
            for (const std::string& bytes : all) {
                LinkControllerRxMsg e;
                if (e.ParseFromString(bytes) && e.type() == type && e.message() == why) return true;
            }
            return false;
        });
    };
    EXPECT_TRUE(said(LCEVT_USER_STATUS_MESSAGE));
    seed_channel(b, "CH1", 7100000);
    send_request(tx_request(LCTX_CW, 0, "", "CH1", ""));
    EXPECT_TRUE(said(LCEVT_LINK_FAILED));
    EXPECT_TRUE(b.modem.orders().empty());

    // Set while running, they are taken at once.
    auto change = [&](const std::string& name, const std::string& value) {
        SettingsDbCtrlMsg m;
        m.set_type(NEW_SETTING);
        m.set_config_name(name);
        m.set_config_value(value);
        b.ask(mailbox::settingsdb_pair(), m);
        m.set_type(MOD_SETTING);
        b.ask(mailbox::settingsdb_pair(), m);
    };
    change("myAddr", "1234");
    change("myCall", "AB1CD");
    ASSERT_TRUE(eventually([&] { return lc.missing_own_settings().empty(); }));
    EXPECT_EQ(lc.read_text(lc.my_address), "1234");
}

TEST(linkcontroller_settings, missing_data_mode_behavior_exits_for_real) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from its top, in a new process that
    // ends without its destructors; it inherits TMPDIR, so its folder is made
    // inside this one, which this process removes.
    temp_dir dir;
    const char* outer = std::getenv("TMPDIR");
    const bool had = outer != nullptr;
    const std::string was = had ? outer : "";
    ::setenv("TMPDIR", dir.path.c_str(), 1);
    EXPECT_EXIT(
        {
            database db(dir.path);
            for (const auto& [name, value] : link_settings_defaults())
                if (name != "dataModeBehavior") db.newSetting(name, value);
            linkcontroller lc(dir.path + "/email.db");
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        },
        ::testing::ExitedWithCode(255), "LC: FATAL ERROR, INVALID CONFIGATION");
    if (had)
        ::setenv("TMPDIR", was.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(linkcontroller_settings, malformed_values_keep_their_defaults_and_the_load_goes_on) {
    bench_options o;
    o.settings = {{"LinkTimeout", "abc"},
                  {"AutoScanTimeout", "30"},
                  {"EnableLbt", "x"},
                  {"GpsLocationLat", "51.5"},
                  {"CallTimeout", "3000000"},
                  {"dataModeBehavior", "7"},
                  {"sharesReportingKey", "K3Y-S3CR3T"},
                  {"sharesReportingUrl", "https://user:pw0rd@example.invalid/api?token=T0K3N"}};
    bench b(o);
    ASSERT_TRUE(b.wait_loaded());
    linkcontroller& lc = b.lc();
    EXPECT_EQ(lc.link_timeout_ms.load(), 60000);
    EXPECT_TRUE(b.log.wait_for_text("failed to set: stoi"));
    EXPECT_EQ(lc.call_response_timeout_ms.load(), 6000);  // read after the bad one
    EXPECT_EQ(lc.auto_scan_timeout_ms.load(), 30000);
    EXPECT_EQ(left_ms(lc.auto_scan_timer), 30000);
    EXPECT_TRUE(lc.enable_lbt.load());
    EXPECT_DOUBLE_EQ(lc.gps_lat.load(), 51.5);
    // Seconds that overflow 32-bit milliseconds: kept whole, and a timer
    // started from them saturates instead of wrapping negative.
    EXPECT_EQ(lc.selcall_call_timeout_ms.load(), 3000000000LL);
    EXPECT_EQ(clamp_ms(lc.selcall_call_timeout_ms), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(clamp_ms(-5000000000LL), std::numeric_limits<int32_t>::min());
    // A number other than 0, 1 or 2 is refused.
    EXPECT_TRUE(b.log.wait_for_text("invalid DataModeBehavior in settings DB, ignoring"));
    EXPECT_EQ(lc.data_mode_behavior.load(), 0);
    // The key reached the reporting launcher and no log line.
    ASSERT_EQ(b.reports->onlines().size(), 1u);
    EXPECT_EQ(b.reports->onlines()[0].key, "K3Y-S3CR3T");
    EXPECT_TRUE(b.log.wait_for_text("Loaded sharesReportingKey = "));
    EXPECT_TRUE(b.log.lines_with("K3Y-S3CR3T").empty());
    // The URL is logged without its user, password and query.
    EXPECT_TRUE(b.log.wait_for_text("Loaded sharesReportingUrl = https://example.invalid/api"));
    EXPECT_TRUE(b.log.lines_with("pw0rd").empty());
    EXPECT_TRUE(b.log.lines_with("T0K3N").empty());
}

TEST(linkcontroller_settings, followed_settings_change_while_running) {
    bench b;
    ASSERT_TRUE(b.wait_loaded());
    linkcontroller& lc = b.lc();
    auto change = [&](const std::string& name, const std::string& value) {
        SettingsDbCtrlMsg m;
        m.set_type(MOD_SETTING);
        m.set_config_name(name);
        m.set_config_value(value);
        EXPECT_EQ(b.ask(mailbox::settingsdb_pair(), m).type(), OK);
    };
    change("selCalCallTimeout", "45");
    change("dataModeBehavior", "2");
    change("myAddrSelCal16", "CD-EF");
    change("LinkTimeout", "10");  // reaches the controller as a command, not here
    change("dataModeBehavior", "9");
    change("selCalCallTimeout", "soon");
    ASSERT_TRUE(b.log.wait_for_text("stoi() failed: "));
    EXPECT_EQ(lc.selcal_call_timeout_ms.load(), 45000);
    EXPECT_EQ(lc.data_mode_behavior.load(), 2);
    EXPECT_EQ(lc.read_text(lc.my_selcal16), "CD-EF");
    EXPECT_EQ(lc.link_timeout_ms.load(), 360000);

    // A deletion carries no value and is ignored; a message that does not
    // parse is dropped.
    SettingsDbCtrlMsg del;
    del.set_config_name("selCalCallTimeout");
    std::string bytes;
    del.SerializeToString(&bytes);
    mailbox::settingsdb_events_lc().deliver(bytes);
    mailbox::settingsdb_events_lc().deliver(std::string("\xff\xff\xff", 3));
    change("myAddrSelCal32", "ZZ-99");
    ASSERT_TRUE(eventually([&] { return lc.read_text(lc.my_selcal32) == "ZZ-99"; }));
    EXPECT_EQ(lc.selcal_call_timeout_ms.load(), 45000);

    // A SELCAL code emptied on the settings page turns SELCAL answering off.
    change("myAddrSelCal32", "");
    ASSERT_TRUE(eventually([&] { return lc.read_text(lc.my_selcal32).empty(); }));
}

}  // namespace

}  // namespace tavrel

// The settings that choose and open the radio: how each text is read, which
// failures leave the radio unopened, and the settings followed while
// running.
#include <gtest/gtest.h>

#include "radio/radiocontroller.h"
#include "settingsdbctrlmsg.pb.h"
#include "test_support.h"

namespace tavrel {

using namespace radio_test;

TEST(RadioSettings, EachTextIsReadAsTheLoadExpects) {
    struct row {
        const char* what;
        // Laid over default_settings() by name. A key missing from that list is skipped, so a row
        // that overrides a new setting has no effect until the list has it too.
        settings_map settings;
        bool opened;
        const char* logged;                         // a line the load writes, or ""
        std::map<std::string, std::string> config;  // keys of the open map checked
        int ptt_type;
    };
    // The last three fields tell failures apart. A dataModeBehavior of "3" is logged and the radio
    // still opens, while the same setting without a row stops the load. Volume "0.75" reaches the
    // driver as "0.750000", so the map is compared as text.
    const row rows[] = {
        {"defaults", {}, true, "", {{"baud", "19200"}, {"rtscts", "0"}}, VOX},
        {"PTT method in lower case", {{"pttMethod", "rts"}}, true, "unknown pttMethod", {}, VOX},
        {"PTT method", {{"pttMethod", "AuxDTR"}}, true, "", {}, AuxDTR},
        {"flag in upper case is false",
         {{"catSerialDeviceRtsCts", "TRUE"}},
         true,
         "",
         {{"rtscts", "0"}},
         VOX},
        {"flag 1 is true", {{"catSerialDeviceRtsCts", "1"}}, true, "", {{"rtscts", "1"}}, VOX},
        {"number with trailing words",
         {{"catSerialDeviceBaud", "19200 words"}},
         true,
         "",
         {{"baud", "19200"}},
         VOX},
        {"number that is a word",
         {{"catSerialDeviceBaud", "fast"}},
         false,
         "failed to get serial baud: ",
         {},
         VOX},
        {"data-mode behaviour out of range",
         {{"dataModeBehavior", "3"}},
         true,
         "invalid DataModeBehavior in settings DB, ignoring",
         {},
         VOX},
        {"data-mode behaviour without a row",
         {{"dataModeBehavior", bench::absent}},
         false,
         "stoi() failed: ",
         {},
         VOX},
        {"volume without a row",
         {{"volume", bench::absent}},
         false,
         "Failed to get volume setting",
         {},
         VOX},
        {"volume", {{"volume", "0.75"}}, true, "", {{"init_volume", "0.750000"}}, VOX},
        {"AGC", {{"radioAGC", "AGC-S"}}, true, "", {{"agc", "AGC-S"}}, VOX},
        {"serial device",
         {{"catSerialDevice", "/dev/ttyUSB7"}},
         true,
         "",
         {{"name", "/dev/ttyUSB7"}},
         VOX},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Built inside the loop because its constructor and destructor drain the mailboxes;
        // otherwise a log line of one row could satisfy the next.
        bench b(r.settings);
        b.start();
        const auto calls = b.rec->take_calls();
        const bool opened = std::find(calls.begin(), calls.end(), "openDriver()") != calls.end();
        EXPECT_EQ(opened, r.opened);
        EXPECT_EQ(b.rc->cat_open(), r.opened);
        if (*r.logged) {
            EXPECT_TRUE(logged(take_log(), r.logged));
        }
        EXPECT_EQ(b.rc->ptt_type(), r.ptt_type);
        std::map<std::string, std::string> config;
        {
            std::lock_guard<std::mutex> lk(b.rec->lock);
            config = b.rec->open_config;
        }
        for (const auto& [k, v] : r.config) EXPECT_EQ(config[k], v) << k;
    }
}

TEST(RadioSettings, ARadioThatCannotLoadItsSettingsStaysClosedAndServesRequests) {
    bench b(settings_map{{"catSerialDeviceBits", "eight"}});
    b.start();
    EXPECT_FALSE(b.rc->cat_open());
    // The driver was made before the failing key: requests reach it.
    EXPECT_EQ(radio_request(SCAN_STATUS).type(), OK);
    RadioControllerCtrlMsg m;
    m.set_type(OPEN_DRIVER);
    EXPECT_EQ(radio_request(m).type(), ERR);
    // The log still holds everything since the start, so this line may come from the start or from
    // the refused OPEN_DRIVER.
    EXPECT_TRUE(logged(take_log(), "failed to load settings"));
}

TEST(RadioSettings, DataModeBehaviourFollowsSettingsEvents) {
    bench b;
    b.start();
    // An ASSERT in here ends only the lambda, not the test. OK means the database took the value;
    // the controller hears of it later through an event, hence the bounded waits below.
    auto set = [](const char* name, const char* value) {
        SettingsDbCtrlMsg m;
        m.set_type(MOD_SETTING);
        m.set_config_name(name);
        m.set_config_value(value);
        ASSERT_EQ(ask(mailbox::settingsdb_pair(), m).type(), OK);
    };
    set("dataModeBehavior", "7");
    // Each try empties the log, so this message must be seen before the next value is set; the two
    // rejected values give different texts.
    ASSERT_TRUE(eventually(
        [] { return logged(take_log(), "invalid DataModeBehavior in settings DB, ignoring"); }));
    set("dataModeBehavior", "x");
    ASSERT_TRUE(eventually([] {
        return logged(take_log(), "invalid DataModeBehavior in settings DB (atoi), ignoring: ");
    }));
    set("dataModeBehavior", "1");
    // Voice mode on the next open.
    b.rec->take_calls();
    ASSERT_EQ(radio_request(OPEN_DRIVER).type(), OK);
    const auto calls = b.rec->take_calls();
    EXPECT_EQ(calls.back(), "setModeVoice()");
}

}  // namespace tavrel

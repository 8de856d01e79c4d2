// The settings table through its mailboxes: replies, the four event copies
// queued before the reply, and text that must stay data.
#include <thread>

#include "settingsdbctrlmsg.pb.h"
#include "test_support.h"

namespace tavrel {

using SettingsTable = dbtest::database_test;

using namespace dbtest;

namespace {

SettingsDbCtrlMsg setting(MessageType type, const std::string& name,
                          const std::string& value = "") {
    SettingsDbCtrlMsg m;
    m.set_type(type);
    m.set_config_name(name);
    m.set_config_value(value);
    return m;
}

// A change queues a separate copy on each of these four mailboxes, and draining one leaves the
// others filled, so a check for events or for silence has to visit them all.
std::vector<mailbox::mailbox*> consumers() {
    return {&mailbox::settingsdb_events_modem(), &mailbox::settingsdb_events_lc(),
            &mailbox::settingsdb_events_rd(), &mailbox::settingsdb_events_be()};
}

// Reads the database file through the sqlite3 shell, independently of the replies. The shell ends
// a row with a newline, so a missing row gives "" while an empty value gives "\n". The name enters
// the SQL unescaped and must hold no single quote.
std::string stored(const database_test& f, const std::string& name) {
    return shell(f.file("settings.db"),
                 "SELECT config_value FROM SETTINGS WHERE config_name = '" + name + "';");
}

}  // namespace

// The steps share one database and run in order, so each expectation builds on the rows left by
// earlier steps; moving or inserting one affects those after it.
TEST_F(SettingsTable, SettingsRequestsRepliesAndEvents) {
    struct step {
        SettingsDbCtrlMsg request;
        MessageType reply;
        const char* reply_value;  // config_value in the reply
        bool event;
        // Read for "LQADecay" in every step, whatever name the request carries, which is why
        // setting "lqadecay" to 5 still shows "3\n".
        const char* stored_after;  // the row's value seen by the shell
    } steps[] = {
        {setting(NEW_SETTING, "LQADecay", "7"), OK, "7", true, "7\n"},
        // A stored name keeps its row, and nobody hears of the refused value.
        {setting(NEW_SETTING, "LQADecay", "9"), OK, "9", false, "7\n"},
        {setting(MOD_SETTING, "LQADecay", "3"), OK, "3", true, "3\n"},
        {setting(MOD_SETTING, "lqadecay", "5"), OK, "5", true, "3\n"},
        {setting(GET_SETTING, "LQADecay", "stale"), OK, "3", false, "3\n"},
        {setting(GET_SETTING, "nothing", "stale"), OK, "", false, "3\n"},
        {setting(DELETE_SETTING, "nothing"), ERR, "", false, "3\n"},
        {setting(DELETE_SETTING, "LQADecay"), OK, "", true, ""},
        {setting(MOD_SETTING, "empty", ""), OK, "", true, ""},
    };
    for (const step& s : steps) {
        SettingsDbCtrlMsg r = ask(mailbox::settingsdb_pair(), s.request);
        SCOPED_TRACE(s.request.type() * 1000 + s.request.config_value().size());
        EXPECT_EQ(r.type(), s.reply);
        // A GET replaces the value sent with it: "stale" comes back as "3", or as "" for an
        // unknown name, still with OK.
        EXPECT_EQ(r.config_value(), s.reply_value);
        EXPECT_EQ(r.reply_to(), mailbox::identity::frontend);
        // The events were queued before the reply was: they are all here.
        for (mailbox::mailbox* m : consumers()) {
            auto events = take(*m);
            // take has emptied the mailbox, so the count belongs to this step alone. A mismatch
            // must end the test, because events[0] is read below.
            ASSERT_EQ(events.size(), s.event ? 1u : 0u) << m->get_name();
            if (!s.event) continue;
            SettingsDbCtrlMsg e;
            ASSERT_TRUE(e.ParseFromString(events[0]));
            EXPECT_EQ(e.config_name(), s.request.config_name());
            EXPECT_EQ(e.config_value(), s.request.config_value());
        }
        EXPECT_EQ(stored(*this, "LQADecay"), s.stored_after);
    }
    // MOD_SETTING creates a row when the name has none, and names differ by case: this row came
    // from the fourth step and outlived the deletion of "LQADecay".
    EXPECT_EQ(stored(*this, "lqadecay"), "5\n");
}

TEST_F(SettingsTable, SettingTextIsStoredVerbatimAndNeverRunsAsSql) {
    const std::string schema = shell(file("settings.db"), ".schema");
    const std::string evil = "'); DROP TABLE SETTINGS; --";
    for (const std::string& name : {evil, std::string("key;'\"")}) {
        EXPECT_EQ(ask(mailbox::settingsdb_pair(), setting(MOD_SETTING, name, evil)).type(), OK);
        SettingsDbCtrlMsg r = ask(mailbox::settingsdb_pair(), setting(GET_SETTING, name));
        EXPECT_EQ(r.config_value(), evil);
    }
    EXPECT_EQ(shell(file("settings.db"), ".schema"), schema);
    // Two single quotes in an SQL literal stand for one, so this matches evil exactly; the 2 is
    // one row for each name in the loop.
    EXPECT_EQ(shell(file("settings.db"), "SELECT count(*) FROM SETTINGS WHERE config_value = '" +
                                             std::string("''); DROP TABLE SETTINGS; --") + "';"),
              "2\n");
    EXPECT_EQ(ask(mailbox::settingsdb_pair(), setting(DELETE_SETTING, evil)).type(), OK);
    EXPECT_EQ(shell(file("settings.db"), "SELECT count(*) FROM SETTINGS;"), "1\n");
}

TEST_F(SettingsTable, SeedingRunsBesideRequestsAndASecondSeedingChangesNothing) {
    // The creator seeds on its own thread while the settings thread serves.
    std::thread requester([] {
        // ask waits for the reply before the next request goes out, so the last value stored is
        // 199.
        for (int i = 0; i < 200; ++i)
            ask(mailbox::settingsdb_pair(), setting(MOD_SETTING, "volume", std::to_string(i)));
    });
    // The round number is the value: round 1 offers "1" for names that already hold "0", and
    // newSetting must still return 0. A minimum and maximum of 0 show that no row was overwritten.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(db->newSetting("default" + std::to_string(i), std::to_string(round)), 0);
    requester.join();
    EXPECT_EQ(shell(file("settings.db"),
                    "SELECT count(*), min(config_value), max(config_value) FROM SETTINGS "
                    "WHERE config_name LIKE 'default%';"),
              "200|0|0\n");
    EXPECT_EQ(stored(*this, "volume"), "199\n");
    // Seeding is the creator's, not a change: no events.
    EXPECT_EQ(take(mailbox::settingsdb_events_be()).size(), 200u);  // the MOD requests only
}

TEST_F(SettingsTable, SeedingManyAtOnceKeepsStoredRowsAndTellsNobody) {
    ASSERT_EQ(ask(mailbox::settingsdb_pair(), setting(MOD_SETTING, "volume", "7")).type(), OK);
    // Discards the event of the request above, so the final check for empty mailboxes concerns
    // seeding alone.
    for (mailbox::mailbox* m : consumers()) take(*m);
    // More rows than one statement takes, a stored name, a name twice and
    // text that must stay data.
    std::vector<std::pair<std::string, std::string>> rows;
    // 0 to 999 add up to 499500. The later "again" would cast to 0 and leave that sum unchanged,
    // so default0 is also read on its own.
    for (int i = 0; i < 1000; ++i)
        rows.emplace_back("default" + std::to_string(i), std::to_string(i));
    rows.emplace_back("volume", "0");
    rows.emplace_back("default0", "again");
    rows.emplace_back("'); DROP TABLE SETTINGS; --", "x'y");
    EXPECT_EQ(db->newSettings(rows), 0);
    EXPECT_EQ(shell(file("settings.db"),
                    "SELECT count(*), sum(CAST(config_value AS INTEGER)) FROM SETTINGS "
                    "WHERE config_name LIKE 'default%';"),
              "1000|499500\n");
    EXPECT_EQ(stored(*this, "default0"), "0\n");
    EXPECT_EQ(stored(*this, "volume"), "7\n");
    EXPECT_EQ(ask(mailbox::settingsdb_pair(), setting(GET_SETTING, "'); DROP TABLE SETTINGS; --"))
                  .config_value(),
              "x'y");
    for (mailbox::mailbox* m : consumers()) EXPECT_TRUE(take(*m).empty()) << m->get_name();
    EXPECT_EQ(db->newSettings({}), 0);
}

}  // namespace tavrel

// The channel table: replies, the change event that goes out whatever the
// outcome, lookups by frequency and filter, and MOD rollback.
#include "channeldbctrlmsg.pb.h"
#include "channeldbeventmsg.pb.h"
#include "test_support.h"

namespace tavrel {

using ChannelTable = dbtest::database_test;

using namespace dbtest;

namespace {

// The last three flags are fixed, so each row made here ends in "1|0|1"; scan and tx stand just
// before them.
ChannelDbCtrlMsg channel(MessageType type, const std::string& name = "", double frequency = 0,
                         const std::string& mode = "", int scan = 0, bool tx = false) {
    ChannelDbCtrlMsg m;
    m.set_type(type);
    m.set_name(name);
    m.set_frequency(frequency);
    m.set_mode(mode);
    m.set_scan(scan);
    m.set_tx(tx);
    m.set_bandrxenable(true);
    m.set_bandtxenable(false);
    m.set_traffic(true);
    return m;
}

std::string rows(const database_test& f) {
    return shell(f.file("channel.db"), "SELECT * FROM CHANNEL;");
}

// The one event each consumer got, in the order lc then rc; both copies equal.
ChannelDbEventMsg the_event() {
    // Both queues are emptied on each call, so a call left out after a change request would make
    // the next one count two events.
    auto lc = take(mailbox::channeldb_events_lc());
    auto rc = take(mailbox::channeldb_events_rc());
    EXPECT_EQ(lc.size(), 1u);
    EXPECT_EQ(lc, rc);
    ChannelDbEventMsg e;
    // A function that returns a value cannot use the fatal assertions, so a missing event is
    // recorded as a failure above and a blank message is returned instead of reading lc[0].
    if (!lc.empty()) {
        EXPECT_TRUE(e.ParseFromString(lc[0]));
    }
    return e;
}

// Keeps order and repeats, so comparisons of the result check both.
std::vector<std::string> names(const ChannelDbCtrlMsg& r) {
    std::vector<std::string> out;
    for (const auto& c : r.channels()) out.push_back(c.name());
    return out;
}

}  // namespace

// The steps share one table and depend on their order. The first frequency, 7102000.9, is stored
// as 7102000, cut and not rounded. An edited CH1 stays in first place, so the row is updated where
// it is rather than deleted and inserted again.
TEST_F(ChannelTable, ChannelRequestsRepliesAndEvents) {
    struct step {
        ChannelDbCtrlMsg request;
        MessageType reply;
        const char* table;
    } steps[] = {
        {channel(NEW_CHANNEL, "CH1", 7'102'000.9, "USB", 2, true), OK,
         "CH1|7102000|USB|2|1|1|0|1\n"},
        {channel(NEW_CHANNEL, "CH1", 1.0, "LSB"), ERR, "CH1|7102000|USB|2|1|1|0|1\n"},
        {channel(NEW_CHANNEL, "it's", 14'071'000, "DATA'1"), OK,
         "CH1|7102000|USB|2|1|1|0|1\nit's|14071000|DATA'1|0|0|1|0|1\n"},
        // An edit keeps the channel's place in the list; an edit of a
        // channel that is not there makes it.
        {channel(MOD_CHANNEL, "CH1", 3'596'000, "LSB"), OK,
         "CH1|3596000|LSB|0|0|1|0|1\nit's|14071000|DATA'1|0|0|1|0|1\n"},
        {channel(MOD_CHANNEL, "NEW", 5'000'000, "AM"), OK,
         "CH1|3596000|LSB|0|0|1|0|1\nit's|14071000|DATA'1|0|0|1|0|1\nNEW|5000000|AM|0|0|1|0|1\n"},
        {channel(MOD_CHANNEL, "CH1", 3'596'000, "LSB"), OK,
         "CH1|3596000|LSB|0|0|1|0|1\nit's|14071000|DATA'1|0|0|1|0|1\nNEW|5000000|AM|0|0|1|0|1\n"},
        {channel(DELETE_CHANNEL, "NEW"), OK,
         "CH1|3596000|LSB|0|0|1|0|1\nit's|14071000|DATA'1|0|0|1|0|1\n"},
        {channel(DELETE_CHANNEL, "NEW"), ERR,
         "CH1|3596000|LSB|0|0|1|0|1\nit's|14071000|DATA'1|0|0|1|0|1\n"},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.request.type() * 100 + s.request.name().size());
        ChannelDbCtrlMsg r = ask(mailbox::channeldb_pair(), s.request);
        EXPECT_EQ(r.type(), s.reply);
        // Every change request is announced, also when it failed.
        ChannelDbEventMsg e = the_event();
        // The step has no event field because each of these requests must send one. The duplicate
        // NEW_CHANNEL answers ERR, yet its event still carries the requested 1.0 and LSB, so an
        // event does not prove that the values were stored.
        EXPECT_EQ(e.type(), CHANNEL_UPDATE);
        EXPECT_EQ(e.name(), s.request.name());
        if (s.request.type() != DELETE_CHANNEL) {
            EXPECT_EQ(e.frequency(), s.request.frequency());  // fraction included
            EXPECT_EQ(e.mode(), s.request.mode());
            // The event reduces scan to 0 or 1: the first step stores 2 in the table but announces
            // 1.
            EXPECT_EQ(e.scan(), s.request.scan() ? 1 : 0);
            EXPECT_EQ(e.tx(), s.request.tx());
        } else {
            EXPECT_EQ(e.frequency(), 0);
        }
        EXPECT_EQ(rows(*this), s.table);
    }
    // CH1 has scan 0 after its edit. Writing 2 directly lets the find below show that a reply,
    // too, gives 1 for any such value.
    shell(file("channel.db"), "UPDATE CHANNEL SET scan = 2 WHERE name = 'CH1';");

    // Finds: by frequency (whole hertz, fraction of the request cut), by name.
    ChannelDbCtrlMsg f = ask(mailbox::channeldb_pair(), channel(FIND_CHANNEL, "", 3'596'000.4));
    EXPECT_EQ(f.type(), OK);
    EXPECT_EQ(f.name(), "CH1");
    EXPECT_EQ(f.frequency(), 3'596'000);
    EXPECT_EQ(f.scan(), 1);
    // A miss here is ERR and leaves the name and mode of the request in the reply, unlike the
    // address, net and capabilities tables, which answer OK with blank fields.
    f = ask(mailbox::channeldb_pair(), channel(FIND_CHANNEL, "keep", 1'000'000, "keep"));
    EXPECT_EQ(f.type(), ERR);
    EXPECT_EQ(f.name() + f.mode(), "keepkeep");
    f = ask(mailbox::channeldb_pair(), channel(FIND_CHANNEL_BY_NAME, "it's"));
    EXPECT_EQ(f.type(), OK);
    EXPECT_EQ(f.mode(), "DATA'1");

    ChannelDbCtrlMsg many = channel(FIND_CHANNELS);
    // The reply follows the order of the request, not of the table. The unknown 1.0 is skipped
    // without an error, and 14071000, asked for twice, is returned twice.
    for (double q : {14'071'000.0, 1.0, 3'596'000.0, 14'071'000.0}) many.add_frequencies(q);
    EXPECT_EQ(names(ask(mailbox::channeldb_pair(), many)),
              (std::vector<std::string>{"it's", "CH1", "it's"}));
    EXPECT_EQ(names(ask(mailbox::channeldb_pair(), channel(GET_CHANNELS))),
              (std::vector<std::string>{"CH1", "it's"}));
    struct {
        const char* filter;
        std::vector<std::string> found;
    } filters[] = {{"lsb", {"CH1"}},  {"07", {"it's"}},   {"", {"CH1", "it's"}},
                   {"IT'", {"it's"}}, {"_a_a", {"it's"}}, {"x", {}}};
    // The filter looks in name, frequency and mode, ignoring case: "lsb" finds the mode of CH1,
    // and "07" finds 14071000. An empty filter matches all rows. An underscore stands for any one
    // character, as in SQL LIKE, so "_a_a" matches the start of DATA'1.
    for (const auto& c : filters)
        EXPECT_EQ(names(ask(mailbox::channeldb_pair(), channel(GET_CHANNELS_FILTERED, c.filter))),
                  c.found)
            << c.filter;
    EXPECT_TRUE(take(mailbox::channeldb_events_lc()).empty());

    EXPECT_EQ(ask(mailbox::channeldb_pair(), channel(DELETE_CHANNELS)).type(), OK);
    // Deleting all channels sends a single event with an empty name, not one for each channel.
    EXPECT_EQ(the_event().name(), "");
    EXPECT_EQ(rows(*this), "");
    EXPECT_EQ(ask(mailbox::channeldb_pair(), channel(DELETE_CHANNELS)).type(), OK);
    // Called for its own checks: deleting from an empty table must still send one event to both
    // consumers.
    the_event();

    take_log();
    // CHANNEL_UPDATE is the type of the event, not a request that the table serves. It gets ERR
    // and, unlike a change request that failed, is not announced.
    EXPECT_EQ(ask(mailbox::channeldb_pair(), channel(CHANNEL_UPDATE, "x")).type(), ERR);
    EXPECT_TRUE(take(mailbox::channeldb_events_lc()).empty());
    // The text is matched exactly, with no space before 37, and the leading "] [INFO]" checks the
    // short form of log line that has no function signature.
    EXPECT_TRUE(logged(take_log(), "] [INFO] unhandled Channel DB control message type37"));
}

TEST_F(ChannelTable, ChannelFrequenciesBeyond32BitsComeBackWhole) {
    // Around 2^31 Hz, and one that wrapped to 32 bits would read as 7.102 MHz.
    const double frequencies[] = {2'147'483'647, 2'147'483'648, 3'000'000'000,
                                  4'294'967'296.0 + 7'102'000, 30'000'000'000};
    // Used both for the channel's name and as the number of rows expected so far, since each round
    // adds one.
    int n = 0;
    for (double f : frequencies) {
        SCOPED_TRACE(f);
        const std::string name = "CH" + std::to_string(++n);
        ASSERT_EQ(ask(mailbox::channeldb_pair(), channel(NEW_CHANNEL, name, f, "FM")).type(), OK);
        // Checks the stored figure apart from the reply, so an error made in writing cannot be
        // hidden by the same error in reading. For the fourth value the table must hold
        // 4302069296; its low 32 bits alone are 7102000.
        EXPECT_EQ(
            shell(file("channel.db"), "SELECT frequency FROM CHANNEL WHERE name = '" + name + "';"),
            std::to_string(static_cast<int64_t>(f)) + "\n");
        ChannelDbCtrlMsg r = ask(mailbox::channeldb_pair(), channel(FIND_CHANNEL_BY_NAME, name));
        EXPECT_EQ(r.frequency(), f);
        r = ask(mailbox::channeldb_pair(), channel(FIND_CHANNEL, "", f));
        EXPECT_EQ(r.type(), OK);
        EXPECT_EQ(r.name(), name);
        EXPECT_EQ(r.frequency(), f);
        ChannelDbCtrlMsg all = ask(mailbox::channeldb_pair(), channel(GET_CHANNELS));
        // The newest channel is last in the list, at n - 1, and the count must be right before
        // that index is read.
        ASSERT_EQ(all.channels_size(), n);
        EXPECT_EQ(all.channels(n - 1).frequency(), f);
    }
}

// An edit that the table refuses changes nothing: of a channel that is
// there (its update), and of one that is not (the channel it would make).
TEST_F(ChannelTable, ChannelModThatFailsChangesNothing) {
    ask(mailbox::channeldb_pair(), channel(NEW_CHANNEL, "CH1", 7'102'000, "USB"));
    struct {
        const char* trigger;
        const char* name;
        const char* line;
    } cases[] = {
        {"BEFORE UPDATE ON CHANNEL", "CH1", "failed to update channel"},
        {"BEFORE INSERT ON CHANNEL", "CH2", "Failed to insert channel!"},
    };
    // MOD_CHANNEL writes in one of two ways: CH1 exists and takes the update, CH2 does not and
    // takes the insert. Each trigger blocks one of them, and the log line shows which was tried.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        // The old trigger is dropped first because both cases use the same name; IF EXISTS covers
        // the first round, when there is none.
        shell(file("channel.db"), std::string("DROP TRIGGER IF EXISTS refuse; CREATE TRIGGER "
                                              "refuse ") +
                                      c.trigger + " BEGIN SELECT RAISE(ABORT, 'no'); END;");
        // Clears earlier lines, so the message looked for below belongs to this case.
        take_log();
        EXPECT_EQ(ask(mailbox::channeldb_pair(), channel(MOD_CHANNEL, c.name, 1, "LSB")).type(),
                  ERR);
        EXPECT_EQ(rows(*this), "CH1|7102000|USB|0|0|1|0|1\n");
        EXPECT_TRUE(logged(take_log(), c.line));
    }
}

}  // namespace tavrel

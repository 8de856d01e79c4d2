// The network table: the dwell kept in the scan column, the replies and the
// change events, and MOD rollback.
#include "networkdbctrlmsg.pb.h"
#include "networkdbeventmsg.pb.h"
#include "test_support.h"

namespace tavrel {

using NetworkTable = dbtest::database_test;

using namespace dbtest;

namespace {

// Fills every field whatever the type, so even a request that needs only a name, such as a DELETE,
// carries values. Those fixed here (6, 60, 10, HFLINK, 1, 0, 1) recur in the expected table rows:
// change one and those strings must follow.
NetworkDbCtrlMsg network(MessageType type, const std::string& name = "", int dwell = 0,
                         const std::string& channels = "") {
    NetworkDbCtrlMsg m;
    m.set_type(type);
    m.set_name(name);
    m.set_scan(1);  // never read: the dwell decides
    m.set_dwell(dwell);
    m.set_call_type(6);
    m.set_sound(60);
    m.set_preamble(10);
    m.set_report_sys("HFLINK");
    m.set_voice(true);
    m.set_tx(false);
    m.set_filter_short_addrs(true);
    m.set_channels(channels);
    return m;
}

// Reads the file itself, not the program's replies. The query has no ORDER BY, so expected strings
// also depend on the table's own row order.
std::string rows(const database_test& f) {
    return shell(f.file("network.db"), "SELECT * FROM NETWORK;");
}

// The events queued on both consumers (equal copies), parsed.
std::vector<NetworkDbEventMsg> events() {
    // Both queues are emptied on each call, so a result holds only what was queued since the last
    // one. A step that skips this call leaves its events to the next.
    auto lc = take(mailbox::networkdb_events_lc());
    EXPECT_EQ(lc, take(mailbox::networkdb_events_rc()));
    std::vector<NetworkDbEventMsg> out(lc.size());
    for (std::size_t i = 0; i < lc.size(); ++i) EXPECT_TRUE(out[i].ParseFromString(lc[i]));
    return out;
}

}  // namespace

TEST_F(NetworkTable, NetworkRequestsRepliesAndEvents) {
    // NEW: the full event, with the dwell as its scan value.
    EXPECT_EQ(ask(mailbox::networkdb_pair(), network(NEW_NETWORK, "ALE", -200, "A,,B,")).type(),
              OK);
    auto e = events();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type(), NETWORK_UPDATE);
    EXPECT_EQ(e[0].name(), "ALE");
    EXPECT_EQ(e[0].scan(), -200);
    EXPECT_EQ(e[0].call_type(), 6);
    // Only truth is checked here; the numbers 60 and 10 are checked in the stored row and in the
    // replies.
    EXPECT_TRUE(e[0].sound());
    EXPECT_TRUE(e[0].preamble());
    EXPECT_EQ(e[0].channels(), "A,,B,");
    EXPECT_TRUE(e[0].filter_short_addrs());
    EXPECT_EQ(rows(*this), "ALE|-200|6|60|10|HFLINK|1|0|1|A,,B,\n");

    // The steps build on each other: each table string is the state the next step starts from, the
    // first being the ALE row stored above. MOD_NETWORK moves ALE behind "it's" because the row is
    // removed and inserted anew, while MOD_NETWORK_SCAN changes it in place.
    struct step {
        NetworkDbCtrlMsg request;
        MessageType reply;
        // An empty string differs from nullptr: an event is due, but with no name in it.
        const char* event_name;  // nullptr: no event
        const char* table;
    } steps[] = {
        {network(NEW_NETWORK, "ALE", 500), ERR, nullptr, "ALE|-200|6|60|10|HFLINK|1|0|1|A,,B,\n"},
        {network(NEW_NETWORK, "it's", 0, "X"), OK, "it's",
         "ALE|-200|6|60|10|HFLINK|1|0|1|A,,B,\nit's|0|6|60|10|HFLINK|1|0|1|X\n"},
        {network(MOD_NETWORK, "ALE", 300, "C"), OK, "",
         "it's|0|6|60|10|HFLINK|1|0|1|X\nALE|300|6|60|10|HFLINK|1|0|1|C\n"},
        {network(MOD_NETWORK_SCAN, "it's", 250), OK, "",
         "it's|250|6|60|10|HFLINK|1|0|1|X\nALE|300|6|60|10|HFLINK|1|0|1|C\n"},
        {network(MOD_NETWORK_SCAN, "none", 250), OK, "",
         "it's|250|6|60|10|HFLINK|1|0|1|X\nALE|300|6|60|10|HFLINK|1|0|1|C\n"},
        {network(DELETE_NETWORK, "it's"), OK, "it's", "ALE|300|6|60|10|HFLINK|1|0|1|C\n"},
        {network(DELETE_NETWORK, "it's"), ERR, nullptr, "ALE|300|6|60|10|HFLINK|1|0|1|C\n"},
        {network(NETWORK_UPDATE, "ALE"), ERR, nullptr, "ALE|300|6|60|10|HFLINK|1|0|1|C\n"},
    };
    for (const step& s : steps) {
        // Type times 100 plus name length, so 5503 for the last step (type 55, "ALE"). Steps alike
        // in both, such as the two DELETEs of "it's", share a trace.
        SCOPED_TRACE(s.request.type() * 100 + s.request.name().size());
        EXPECT_EQ(ask(mailbox::networkdb_pair(), s.request).type(), s.reply);
        auto ev = events();
        ASSERT_EQ(ev.size(), s.event_name ? 1u : 0u);
        if (s.event_name) {
            EXPECT_EQ(ev[0].name(), s.event_name);
            // Only NEW carries the values; the others the type (and a name).
            EXPECT_EQ(ev[0].channels(),
                      s.request.type() == NEW_NETWORK ? s.request.channels() : "");
        }
        // Compared after refused requests too, which must leave the rows as they were.
        EXPECT_EQ(rows(*this), s.table);
    }
    EXPECT_TRUE(logged(take_log(), "unhandled Network DB control message type 55"));

    // Replies: a network switched off (dwell not positive) never reads as
    // scanned; the dwell comes back as stored.
    ask(mailbox::networkdb_pair(), network(NEW_NETWORK, "off", -200));
    ask(mailbox::networkdb_pair(), network(NEW_NETWORK, "zero", 0));
    // Drops the events of the two NEWs, so that the count after DELETE_NETWORKS below is its own.
    // The reads in between must queue none.
    events();
    NetworkDbCtrlMsg all = ask(mailbox::networkdb_pair(), network(GET_NETWORKS));
    ASSERT_EQ(all.networks_size(), 3);
    struct {
        const char* name;
        int scan, dwell;
    } expect[] = {{"ALE", 1, 300}, {"off", 0, -200}, {"zero", 0, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(all.networks(i).name(), expect[i].name);
        EXPECT_EQ(all.networks(i).scan(), expect[i].scan) << expect[i].name;
        EXPECT_EQ(all.networks(i).dwell(), expect[i].dwell);
        EXPECT_EQ(all.networks(i).sound(), 60);
        EXPECT_EQ(all.networks(i).preamble(), 10);
        EXPECT_TRUE(all.networks(i).filter_short_addrs());
    }
    NetworkDbCtrlMsg f = ask(mailbox::networkdb_pair(), network(FIND_NETWORK, "off"));
    EXPECT_EQ(f.type(), OK);
    EXPECT_EQ(f.scan(), 0);
    EXPECT_EQ(f.dwell(), -200);
    // A name without a row: the default record.
    f = ask(mailbox::networkdb_pair(), network(FIND_NETWORK, "missing", 7, "x"));
    // A missing name is answered OK, not ERR, and nothing of the request (dwell 7, channels "x")
    // is echoed.
    EXPECT_EQ(f.type(), OK);
    EXPECT_EQ(f.name() + f.report_sys() + f.channels(), "");
    // The default record is the exception to the dwell rule: scan is 0 although its dwell of 200
    // is positive.
    EXPECT_EQ(f.scan(), 0);
    EXPECT_EQ(f.dwell(), 200);
    EXPECT_EQ(f.call_type() + f.sound() + f.preamble(), 0);
    EXPECT_FALSE(f.voice());
    EXPECT_TRUE(f.tx());
    EXPECT_FALSE(f.filter_short_addrs());

    EXPECT_EQ(ask(mailbox::networkdb_pair(), network(DELETE_NETWORKS)).type(), OK);
    // One event for the whole table, not one for each of the three rows.
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(rows(*this), "");
}

TEST_F(NetworkTable, NetworkModWhoseInsertFailsKeepsTheOldRow) {
    ask(mailbox::networkdb_pair(), network(NEW_NETWORK, "ALE", 300));
    events();
    // Added only after the NEW above, as it aborts every insert. Deletes still pass, so the MOD
    // gets as far as removing the old row and must roll that back.
    shell(
        file("network.db"),
        "CREATE TRIGGER no_insert BEFORE INSERT ON NETWORK BEGIN SELECT RAISE(ABORT, 'no'); END;");
    EXPECT_EQ(ask(mailbox::networkdb_pair(), network(MOD_NETWORK, "ALE", 1)).type(), ERR);
    EXPECT_TRUE(events().empty());
    // The old dwell 300, not the requested 1, and no event was queued for the failed change.
    EXPECT_EQ(rows(*this), "ALE|300|6|60|10|HFLINK|1|0|1|\n");
}

}  // namespace tavrel

// The address table: replies, change events, primary addresses per network,
// and a MOD that cannot insert leaving the old row in place.
#include "addressdbctrlmsg.pb.h"
#include "addressdbeventmsg.pb.h"
#include "test_support.h"

namespace tavrel {

using AddressTable = dbtest::database_test;

using namespace dbtest;

namespace {

// Every field is set in each request, so one that names no old pair carries it as empty strings.
// Only the MOD_ADDRESS steps pass old_a and old_n: they say which row is to be replaced, while a
// and n give the pair it becomes.
AddressDbCtrlMsg address(MessageType type, const std::string& a, const std::string& n,
                         bool primary = false, const std::string& old_a = "",
                         const std::string& old_n = "") {
    AddressDbCtrlMsg m;
    m.set_type(type);
    m.set_address(a);
    m.set_network(n);
    m.set_primary(primary);
    m.set_old_address(old_a);
    m.set_old_network(old_n);
    return m;
}

// Reads the file itself, past the service, so a reply that claims a change the table does not hold
// is caught. There is no ORDER BY: expected strings depend on the order in which rows were stored.
std::string rows(const database_test& f) {
    return shell(f.file("address.db"), "SELECT address, network, primary_addr FROM ADDRESS;");
}

}  // namespace

// The steps share one table and build on each other, so a step added or moved changes each
// expected table after it. A MOD shows as a move to the end: B, second in the list, comes back
// last as B|N|1, and C loses its primary mark to it.
TEST_F(AddressTable, AddressRequestsRepliesEventsAndPrimaries) {
    struct step {
        AddressDbCtrlMsg request;
        MessageType reply;
        bool event;
        const char* table;  // rows afterwards, in storage order
    } steps[] = {
        {address(NEW_ADDRESS, "A", "N", true), OK, true, "A|N|1\n"},
        {address(NEW_ADDRESS, "B", "N"), OK, true, "A|N|1\nB|N|0\n"},
        {address(NEW_ADDRESS, "A", "M", true), OK, true, "A|N|1\nB|N|0\nA|M|1\n"},
        // A new primary demotes the others of its own network only.
        {address(NEW_ADDRESS, "C", "N", true), OK, true, "A|N|0\nB|N|0\nA|M|1\nC|N|1\n"},
        {address(NEW_ADDRESS, "C", "N"), ERR, false, "A|N|0\nB|N|0\nA|M|1\nC|N|1\n"},
        {address(MOD_ADDRESS, "B", "N", true, "B", "N"), OK, true, "A|N|0\nA|M|1\nC|N|0\nB|N|1\n"},
        // Onto an existing pair: refused, both rows as they were.
        {address(MOD_ADDRESS, "A", "N", false, "B", "N"), ERR, false,
         "A|N|0\nA|M|1\nC|N|0\nB|N|1\n"},
        {address(MOD_ADDRESS, "D'X", "N", false, "gone", "N"), OK, true,
         "A|N|0\nA|M|1\nC|N|0\nB|N|1\nD'X|N|0\n"},
        {address(DELETE_ADDRESS, "A", "M"), OK, true, "A|N|0\nC|N|0\nB|N|1\nD'X|N|0\n"},
        {address(DELETE_ADDRESS, "A", "M"), ERR, false, "A|N|0\nC|N|0\nB|N|1\nD'X|N|0\n"},
        {address(ADDRESS_UPDATE, "A", "N"), ERR, false, "A|N|0\nC|N|0\nB|N|1\nD'X|N|0\n"},
    };
    for (const step& s : steps) {
        // The number names the kind of step, not the single step: the ADDRESS_UPDATE request with
        // address "A" gives 15 * 100 + 1 = 1501, while all five NEW_ADDRESS steps share one
        // number.
        SCOPED_TRACE(s.request.type() * 100 + s.request.address().size());
        AddressDbCtrlMsg r = ask(mailbox::addressdb_pair(), s.request);
        EXPECT_EQ(r.type(), s.reply);
        EXPECT_EQ(r.reply_to(), mailbox::identity::frontend);
        // Taking the events empties the queue, so the count that follows belongs to this step
        // alone.
        auto events = take(mailbox::addressdb_events_lc());
        // An assertion that stops the test, because events[0] is read next.
        ASSERT_EQ(events.size(), s.event ? 1u : 0u);
        if (s.event) {
            AddressDbEventMsg e;
            ASSERT_TRUE(e.ParseFromString(events[0]));
            // The event type is the same for an insert, an edit and a deletion. After a MOD the
            // event names the new pair: the step that replaces "gone" announces D'X.
            EXPECT_EQ(e.type(), ADDRESS_UPDATE);
            EXPECT_EQ(e.address(), s.request.address());
            EXPECT_EQ(e.network(), s.request.network());
            EXPECT_EQ(e.primary(), s.request.primary());
        }
        EXPECT_EQ(rows(*this), s.table);
    }
    EXPECT_TRUE(logged(take_log(), "unhandled Network DB control message type 15"));

    AddressDbCtrlMsg found = ask(mailbox::addressdb_pair(), address(FIND_ADDRESS, "B", "N"));
    EXPECT_EQ(found.type(), OK);
    EXPECT_TRUE(found.primary());
    // A miss is answered OK with blank fields, so a caller has to look at the address to tell it
    // from a hit. The request carries B, M and a primary mark to show that none of them is echoed.
    found = ask(mailbox::addressdb_pair(), address(FIND_ADDRESS, "B", "M", true));
    EXPECT_EQ(found.type(), OK);
    EXPECT_EQ(found.address() + found.network(), "");
    EXPECT_FALSE(found.primary());

    AddressDbCtrlMsg all = ask(mailbox::addressdb_pair(), address(GET_ADDRESSES, "", ""));
    // The entries come in storage order A, C, B, D'X, so index 2 is B, the primary of N.
    ASSERT_EQ(all.addresses_size(), 4);
    EXPECT_EQ(all.addresses(3).address(), "D'X");
    EXPECT_TRUE(all.addresses(2).primary());
    EXPECT_TRUE(take(mailbox::addressdb_events_lc()).empty());
}

TEST_F(AddressTable, AddressChangesThatFailHalfWayLeaveTheTableAsItWas) {
    ask(mailbox::addressdb_pair(), address(NEW_ADDRESS, "A", "N", true));
    ask(mailbox::addressdb_pair(), address(NEW_ADDRESS, "B", "N"));
    // Drops the events of the two set-up inserts, so the check for no events at the end covers
    // only the refused requests.
    take(mailbox::addressdb_events_lc());
    // Another process makes every demotion fail: the new primary is not kept
    // beside the old one.
    shell(
        file("address.db"),
        "CREATE TRIGGER no_demote BEFORE UPDATE ON ADDRESS BEGIN SELECT RAISE(ABORT, 'no'); END;");
    // C can become primary only if A is demoted, and the trigger refuses that update. The insert
    // of C has to go with it, or N would have two primaries.
    EXPECT_EQ(ask(mailbox::addressdb_pair(), address(NEW_ADDRESS, "C", "N", true)).type(), ERR);
    EXPECT_EQ(rows(*this), "A|N|1\nB|N|0\n");
    // A MOD whose insert fails keeps the old row.
    shell(file("address.db"),
          "DROP TRIGGER no_demote; CREATE TRIGGER no_insert BEFORE INSERT ON ADDRESS BEGIN "
          "SELECT RAISE(ABORT, 'no'); END;");
    EXPECT_EQ(
        ask(mailbox::addressdb_pair(), address(MOD_ADDRESS, "Z", "N", false, "A", "N")).type(),
        ERR);
    // A is still the first row, so it was never lost: a row removed and inserted again would stand
    // after B.
    EXPECT_EQ(rows(*this), "A|N|1\nB|N|0\n");
    EXPECT_TRUE(take(mailbox::addressdb_events_lc()).empty());
    auto log = take_log();
    EXPECT_TRUE(logged(log, "Failed to clear primaries!"));
    EXPECT_TRUE(logged(log, "failed to insert new address"));
}

}  // namespace tavrel

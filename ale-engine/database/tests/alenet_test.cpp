// The ALE-net table: replies, change events (deletions included), member
// lists kept byte for byte, and MOD rollback.
#include "alenetdbctrlmsg.pb.h"
#include "alenetdbeventmsg.pb.h"
#include "test_support.h"

namespace tavrel {

using AleNetTable = dbtest::database_test;

using namespace dbtest;

namespace {

// Network, link and response are fixed, which is why each expected row holds "ALE|1|2". The
// arguments run name, members, address, but the table's columns start with name and address and
// end with members.
AleNetDbCtrlMsg net(MessageType type, const std::string& name = "", const std::string& members = "",
                    const std::string& address = "") {
    AleNetDbCtrlMsg m;
    m.set_type(type);
    m.set_name(name);
    m.set_address(address);
    m.set_network("ALE");
    m.set_link(1);
    m.set_response(2);
    m.set_members(members);
    return m;
}

// Selecting every column ties the expected strings to the column order of the table as well as to
// its values.
std::string rows(const database_test& f) {
    return shell(f.file("alenet.db"), "SELECT * FROM ALENET;");
}

}  // namespace

// The member list "A,,B," has an empty entry and a trailing comma, which splitting and joining
// could drop. A NEW_NET for a stored name is refused and leaves the row alone, while a MOD_NET for
// an unknown name, NET2 here, creates it and answers OK.
TEST_F(AleNetTable, AleNetRequestsRepliesAndEvents) {
    struct step {
        AleNetDbCtrlMsg request;
        MessageType reply;
        bool event;
        const char* table;
    } steps[] = {
        {net(NEW_NET, "NET1", "A,,B,", "net1"), OK, true, "NET1|net1|ALE|1|2|A,,B,\n"},
        {net(NEW_NET, "NET1", "C"), ERR, false, "NET1|net1|ALE|1|2|A,,B,\n"},
        {net(NEW_NET, "it's", "O'K"), OK, true, "NET1|net1|ALE|1|2|A,,B,\nit's||ALE|1|2|O'K\n"},
        {net(MOD_NET, "NET1", "X,Y", "NEW"), OK, true, "it's||ALE|1|2|O'K\nNET1|NEW|ALE|1|2|X,Y\n"},
        {net(MOD_NET, "NET2", "Z"), OK, true,
         "it's||ALE|1|2|O'K\nNET1|NEW|ALE|1|2|X,Y\nNET2||ALE|1|2|Z\n"},
        // Deletions are announced, so nobody answers calls to a net that is gone.
        {net(DELETE_NET, "it's"), OK, true, "NET1|NEW|ALE|1|2|X,Y\nNET2||ALE|1|2|Z\n"},
        {net(DELETE_NET, "it's"), ERR, false, "NET1|NEW|ALE|1|2|X,Y\nNET2||ALE|1|2|Z\n"},
        {net(ALENET_UPDATE, "NET1"), ERR, false, "NET1|NEW|ALE|1|2|X,Y\nNET2||ALE|1|2|Z\n"},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.request.type() * 100 + s.request.name().size());
        EXPECT_EQ(ask(mailbox::alenetdb_pair(), s.request).type(), s.reply);
        auto events = take(mailbox::alenetdb_events_lc());
        // Stops the test on a wrong count, since events[0] is read below.
        ASSERT_EQ(events.size(), s.event ? 1u : 0u);
        if (s.event) {
            AleNetDbEventMsg e;
            ASSERT_TRUE(e.ParseFromString(events[0]));
            EXPECT_EQ(e.type(), ALENET_UPDATE);
            EXPECT_EQ(e.name(), s.request.name());
            // For a deletion only the event's type and name are checked; the other fields are
            // compared just for requests that store a row.
            if (s.request.type() != DELETE_NET) {
                EXPECT_EQ(e.members(), s.request.members());
                EXPECT_EQ(e.address(), s.request.address());
                EXPECT_EQ(e.response(), 2);
            }
        }
        EXPECT_EQ(rows(*this), s.table);
    }
    EXPECT_TRUE(logged(take_log(), "unhandled AleNet DB control message type 25"));

    AleNetDbCtrlMsg f = ask(mailbox::alenetdb_pair(), net(FIND_NET, "NET1"));
    EXPECT_EQ(f.type(), OK);
    EXPECT_EQ(f.members(), "X,Y");
    EXPECT_EQ(f.address(), "NEW");
    // The request goes out with members, address, network, link and response filled, and a miss
    // must blank them all while still answering OK. Left as sent, link and response would add up
    // to 1 + 2 = 3 instead of 0.
    f = ask(mailbox::alenetdb_pair(), net(FIND_NET, "none", "keep", "keep"));
    EXPECT_EQ(f.type(), OK);
    EXPECT_EQ(f.name() + f.address() + f.network() + f.members(), "");
    EXPECT_EQ(f.link() + f.response(), 0);
    AleNetDbCtrlMsg all = ask(mailbox::alenetdb_pair(), net(GET_NETS));
    ASSERT_EQ(all.nets_size(), 2);
    EXPECT_EQ(all.nets(1).name(), "NET2");
    EXPECT_EQ(all.nets(0).members(), "X,Y");

    // The second round runs on an empty table: deleting all nets still answers OK and sends one
    // event, unlike DELETE_NET for a missing name, which gives ERR and none.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ask(mailbox::alenetdb_pair(), net(DELETE_NETS)).type(), OK);
        EXPECT_EQ(take(mailbox::alenetdb_events_lc()).size(), 1u);
    }
    EXPECT_EQ(rows(*this), "");
}

TEST_F(AleNetTable, AleNetModWhoseInsertFailsKeepsTheOldRow) {
    ask(mailbox::alenetdb_pair(), net(NEW_NET, "NET1", "A"));
    // Clears the event of the set-up insert, so that the check after the failed MOD sees only what
    // that MOD sent.
    take(mailbox::alenetdb_events_lc());
    shell(file("alenet.db"),
          "CREATE TRIGGER no_insert BEFORE INSERT ON ALENET BEGIN SELECT RAISE(ABORT, 'no'); END;");
    // The edit keeps the name NET1, so the old row must make way before the new one goes in. The
    // trigger stops the insert after that point, and the row with member A must be back.
    EXPECT_EQ(ask(mailbox::alenetdb_pair(), net(MOD_NET, "NET1", "B")).type(), ERR);
    EXPECT_TRUE(take(mailbox::alenetdb_events_lc()).empty());
    EXPECT_EQ(rows(*this), "NET1||ALE|1|2|A\n");
}

}  // namespace tavrel

// The capabilities table: one row per address, every figure in its own
// column and field.
#include "capsdbctrlmsg.pb.h"
#include "test_support.h"

namespace tavrel {

using CapsTable = dbtest::database_test;

using namespace dbtest;

namespace {

// A negative base leaves the caps submessage unset. Otherwise the thirteen figures become base + 1
// to base + 13, all different, so two swapped columns or fields show up: base 100 gives 101 to
// 113.
CapsDbCtrlMsg caps(MessageType type, const std::string& address, int base = -1,
                   int64_t timestamp = 0) {
    CapsDbCtrlMsg m;
    m.set_type(type);
    m.set_address(address);
    m.set_timestamp(timestamp);
    if (base >= 0) {
        Caps* c = m.mutable_caps();
        c->set_scan_rate(base + 1);
        c->set_chans_scanned(base + 2);
        c->set_max_tune_time(base + 3);
        c->set_turnaround_time(base + 4);
        c->set_activity_timeout(base + 5);
        c->set_listen_time(base + 6);
        c->set_polling(base + 7);
        c->set_lp_levels(base + 8);
        c->set_lp_time(base + 9);
        c->set_ale_protos(base + 10);
        c->set_alqa(base + 11);
        c->set_orderwire(base + 12);
        c->set_sched(base + 13);
    }
    return m;
}

// Lists the figures in the order caps() sets them, which is also the column order of the table. An
// unset submessage reads as thirteen zeros.
std::string figures(const Caps& c) {
    std::string s;
    for (int v : {c.scan_rate(), c.chans_scanned(), c.max_tune_time(), c.turnaround_time(),
                  c.activity_timeout(), c.listen_time(), c.polling(), c.lp_levels(), c.lp_time(),
                  c.ale_protos(), c.alqa(), c.orderwire(), c.sched()})
        s += std::to_string(v) + ",";
    return s;
}

}  // namespace

TEST_F(CapsTable, CapsStoreReplaceFindDelete) {
    // Larger than 32 bits can hold, so a timestamp cut short on its way into or out of the table
    // would not compare equal.
    const int64_t stamp = 1'797'206'400'123;
    EXPECT_EQ(ask(mailbox::capsdb_pair(), caps(NEW_CAPS, "K1ABC", 0, 5)).type(), OK);
    // A second NEW_CAPS for the same address replaces the row instead of being refused: figures 1
    // to 13 and timestamp 5 must be gone.
    EXPECT_EQ(ask(mailbox::capsdb_pair(), caps(NEW_CAPS, "K1ABC", 100, stamp)).type(), OK);
    // Without a caps submessage the row is still stored, with thirteen zero figures and a zero
    // timestamp.
    EXPECT_EQ(ask(mailbox::capsdb_pair(), caps(NEW_CAPS, "NOCAPS")).type(), OK);
    EXPECT_EQ(shell(file("caps.db"), "SELECT * FROM CAPS;"),
              "K1ABC|101|102|103|104|105|106|107|108|109|110|111|112|113|" + std::to_string(stamp) +
                  "\nNOCAPS|0|0|0|0|0|0|0|0|0|0|0|0|0|0\n");

    CapsDbCtrlMsg f = ask(mailbox::capsdb_pair(), caps(FIND_CAPS, "K1ABC"));
    EXPECT_EQ(f.type(), OK);
    EXPECT_EQ(f.address(), "K1ABC");
    EXPECT_EQ(figures(f.caps()), "101,102,103,104,105,106,107,108,109,110,111,112,113,");
    EXPECT_EQ(f.timestamp(), stamp);

    // The request carries figures 6 to 18 and timestamp 9, so the zeros expected below prove that
    // a miss clears them. It is answered OK; the empty address marks it.
    f = ask(mailbox::capsdb_pair(), caps(FIND_CAPS, "NOBODY", 5, 9));
    EXPECT_EQ(f.type(), OK);
    EXPECT_EQ(f.address(), "");
    EXPECT_EQ(figures(f.caps()), "0,0,0,0,0,0,0,0,0,0,0,0,0,");
    EXPECT_EQ(f.timestamp(), 0);

    EXPECT_EQ(ask(mailbox::capsdb_pair(), caps(DELETE_CAPS, "K1ABC")).type(), OK);
    // Deleting an address that is already gone is OK here, whereas the address table answers ERR.
    EXPECT_EQ(ask(mailbox::capsdb_pair(), caps(DELETE_CAPS, "K1ABC")).type(), OK);
    EXPECT_EQ(shell(file("caps.db"), "SELECT address FROM CAPS;"), "NOCAPS\n");

    // Empties the log first, so the line found below comes from this request.
    take_log();
    EXPECT_EQ(ask(mailbox::capsdb_pair(), caps(static_cast<MessageType>(4013), "X")).type(), ERR);
    EXPECT_TRUE(logged(take_log(), "unhandled Caps DB control message type 4013"));
}

}  // namespace tavrel

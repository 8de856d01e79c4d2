// The bench's own stand-ins, as the next parts of the controller and other
// folders will lean on them.
#include "link/tests/harness/link_harness.h"

#include <gtest/gtest.h>

#include "bus/mailboxes.h"
#include "controlmsg.pb.h"

namespace tavrel {

namespace {

using namespace link_harness;

// The transmission end is produced by the bench itself: the modem records the delivered order and,
// with complete_each_order set, reports it finished at once, so the order and the event are
// checked separately.
TEST(link_harness, modem_stand_in_records_orders_and_reports_the_end_of_a_transmission) {
    bench_options o;
    o.start = false;
    o.complete_each_order = true;
    bench b(o);
    EncoderMsg order;
    order.set_type(ENC_MIL_STD_188_141A_ALE);
    order.add_to_address("K1ABC");
    std::string bytes;
    order.SerializeToString(&bytes);
    mailbox::encodermsg().deliver(bytes);
    // This wait must be fatal on failure, because the next line indexes the first order.
    ASSERT_TRUE(b.modem.wait_for_orders(1));
    EXPECT_EQ(b.modem.orders()[0].to_address(0), "K1ABC");
    // TX_COMPLETE goes to every audio-sink consumer, the controller's among them.
    ASSERT_TRUE(eventually([] { return mailbox::sink_event_sc().size() == 1; }));
    std::string ev;
    ASSERT_TRUE(mailbox::sink_event_sc().fetch(ev));
    AudioControlMsg m;
    ASSERT_TRUE(m.ParseFromString(ev));
    EXPECT_EQ(m.type(), TX_COMPLETE);
}

TEST(link_harness, radio_stand_in_answers_from_its_table_and_holds_on_request) {
    bench_options o;
    o.start = false;
    bench b(o);
    // One message object carries both question and answer: SCAN_STATUS goes in, the reply
    // overwrites it with OK. That is why the type is set again before the second request.
    RadioControllerCtrlMsg m;
    m.set_type(SCAN_STATUS);
    b.radio.set_scanning(true);
    ASSERT_EQ(mailbox::request(mailbox::cat_pair(), m, "test"), mailbox::REQUEST_OK);
    EXPECT_EQ(m.type(), OK);
    EXPECT_TRUE(m.scanning());
    b.radio.answer(PTT_OFF, ERR);
    m.set_type(PTT_OFF);
    mailbox::request(mailbox::cat_pair(), m, "test");
    EXPECT_EQ(m.type(), ERR);
    EXPECT_EQ(b.radio.request_types(), (std::vector<int>{SCAN_STATUS, PTT_OFF}));

    // A held radio still records the request but withholds its answer, so the asking has to happen
    // on another thread. The count of 3 includes the two requests above.
    b.radio.hold(true);
    std::thread asker([] {
        RadioControllerCtrlMsg q;
        q.set_type(SCAN_PAUSE);
        mailbox::request(mailbox::cat_pair(), q, "test");
    });
    ASSERT_TRUE(b.radio.wait_for_requests(3));
    // Release before joining: the asker is waiting for an answer that this thread is holding back.
    b.radio.hold(false);
    asker.join();
}

}  // namespace

}  // namespace tavrel

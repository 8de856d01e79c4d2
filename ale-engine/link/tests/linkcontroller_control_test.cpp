// Control commands: each answered once, OK or ERR, with its effect on the
// running controller; the abort of a transmission with its radio request and
// events in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "bus/mailboxes.h"
#include "link/tests/harness/link_harness.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

namespace {

using namespace link_harness;

struct control : ::testing::Test {
    bench b;
    // A fatal failure in SetUp keeps the test body from running, so no test sends commands to a
    // controller whose settings are still loading.
    void SetUp() override { ASSERT_TRUE(b.wait_loaded()); }
    // Takes a plain int so that tables and loops can pass message types as numbers, including
    // values the controller does not handle.
    LinkControllerCtrlMsg cmd(int type) {
        LinkControllerCtrlMsg m;
        m.set_type(static_cast<MessageType>(type));
        return m;
    }
};

// The rows run in order against one controller and what they set stays set, so a later row may
// rely on an earlier one. Moving or removing a row can break another: the second LC_SET_ADDRESS
// row expects the callsign stored by the first.
TEST_F(control, setting_commands_table) {
    linkcontroller& lc = b.lc();
    // One command: fill puts the arguments into the message before it is sent, and applied reads
    // the controller once the reply is in.
    struct row {
        int type;
        std::function<void(LinkControllerCtrlMsg&)> fill;
        std::function<bool()> applied;
    };
    const std::vector<row> rows = {
        {LC_SET_RESPONSE_PREAMBLE_LENGTH, [](auto& m) { m.set_time(1500); },
         [&] { return lc.response_preamble_length == 1500; }},
        {LC_SET_ALE_CALL_CYCLE_TIME, [](auto& m) { m.set_time(9000); },
         [&] { return lc.ale_call_cycle_time == 9000; }},
        {LC_SET_ALE_LINK_TIMEOUT, [](auto& m) { m.set_time(120000); },
         [&] { return lc.link_timeout_ms == 120000; }},
        {LC_SET_ALE_CALL_RESPONSE_TIMEOUT, [](auto& m) { m.set_time(7000); },
         [&] { return lc.call_response_timeout_ms == 7000; }},
        {LC_SET_ALE_CALL_ACK_TIMEOUT, [](auto& m) { m.set_time(8000); },
         [&] { return lc.call_ack_timeout_ms == 8000; }},
        {LC_SET_ALE_CALL_RETRY_COUNT, [](auto& m) { m.set_count(4); },
         [&] { return lc.call_retry_count == 4; }},
        {LC_SET_AQC_ARQ_RESPONSE_TIMEOUT, [](auto& m) { m.set_time(2500); },
         [&] { return lc.arq_response_timeout_ms == 2500 && lc.dtm_block_timeout_ms == 12000; }},
        {LC_SET_AQC_ARQ_RETRY_COUNT, [](auto& m) { m.set_count(3); },
         [&] { return lc.arq_retry_count == 3 && lc.dtm_block_timeout_ms == 12000; }},
        {LC_SET_ONDRIX_MSG_RETRY_COUNT, [](auto& m) { m.set_count(7); },
         [&] { return lc.ondrix_msg_retry_count == 7; }},
        {LC_SET_ONDRIX_ARQ_RETRY_COUNT, [](auto& m) { m.set_count(8); },
         [&] { return lc.ondrix_arq_retry_count == 8; }},
        {LC_SET_ONDRIX_ARQ_RESPONSE_TIMEOUT, [](auto& m) { m.set_time(3300); },
         [&] { return lc.ondrix_arq_response_timeout_ms == 3300; }},
        {LC_SET_TUNE_PREAMBLE, [](auto& m) { m.set_time(400); },
         [&] { return lc.tx_tune_preamble == 400; }},
        {LC_SET_VOX_PREAMBLE, [](auto& m) { m.set_time(300); },
         [&] { return lc.vox_preamble == 300; }},
        {LC_SET_SILENCE_PREAMBLE, [](auto& m) { m.set_time(200); },
         [&] { return lc.silence_preamble == 200; }},
        {LC_SET_TUNE_GAP, [](auto& m) { m.set_time(100); }, [&] { return lc.tx_tune_gap == 100; }},
        {LC_SET_USE_HANGUP_SOUND,
         [](auto& m) {
             // The length counts only together with the flag. The next row sends the same 4000
             // without the flag and expects the sound switched off and its length back at 0.
             m.set_boolean(true);
             m.set_time(4000);
         },
         [&] { return lc.use_hangup_sound && lc.hangup_sound_length == 4000; }},
        {LC_SET_USE_HANGUP_SOUND, [](auto& m) { m.set_time(4000); },
         [&] { return !lc.use_hangup_sound && lc.hangup_sound_length == 0; }},
        {LC_SET_SCAN_ON_HANGUP, [](auto& m) { m.set_boolean(true); },
         [&] { return lc.scan_on_hangup.load(); }},
        {LC_SET_LBT_TIMEOUT, [](auto& m) { m.set_time(-5); },  // stored unchecked
         [&] { return lc.lbt_timeout_ms == -5; }},
        {LC_SET_LBT_ENABLE, [](auto& m) { m.set_boolean(false); }, [&] { return !lc.enable_lbt; }},
        {LC_SET_SOUNDING_TIMEOUT, [](auto& m) { m.set_time(1000); },
         [&] { return lc.sounding_timeout_ms == 1000; }},
        {LC_SET_SOUNDING_ENABLE, [](auto& m) { m.set_boolean(true); },
         [&] { return lc.enable_sounding.load(); }},
        {LC_SET_ANYCALL_ENABLE, [](auto& m) { m.set_boolean(true); },
         [&] { return lc.enable_anycall.load(); }},
        {LC_SET_ALLCALL_ENABLE, [](auto& m) { m.set_boolean(false); },
         [&] { return !lc.enable_allcall; }},
        {LC_SET_RELEASE, [](auto& m) { m.set_boolean(true); },
         [&] { return lc.assets_released.load(); }},
        {LC_SET_SELCALL_CALL_TIMEOUT, [](auto& m) { m.set_time(90000); },
         [&] { return lc.selcall_call_timeout_ms == 90000; }},
        {LC_SET_CALL_LISTEN_TIMEOUT, [](auto& m) { m.set_time(3000); },
         [&] { return lc.call_listen_time_ms == 3000; }},
        {LC_GLOBAL_TX_ENABLE, [](auto& m) { m.set_boolean(false); },
         [&] { return !lc.global_tx_enable; }},
        {LC_SET_ALE_LQA_EXCHANGE_ENABLE, [](auto& m) { m.set_boolean(true); },
         [&] { return lc.ale_lqa_exchange.load(); }},
        {LC_SET_REPORTING, [](auto& m) { m.set_boolean(false); }, [&] { return !lc.reporting; }},
        {LC_SET_GPS_AUTOMATIC, [](auto& m) { m.set_gps_automatic(true); },
         [&] { return lc.gps_automatic_reports.load(); }},
        {LC_SET_GPS_ENABLE, [](auto& m) { m.set_gps_enable(true); },
         [&] { return lc.gps_response_enabled.load(); }},
        {LC_SET_GPS_STATUS, [](auto& m) { m.set_gps_status(3); },
         [&] { return lc.gps_status == 3; }},
        {LC_SET_GPS_LOCATION,
         [](auto& m) {
             // Both values are exact binary fractions, so they pass through a float unchanged and
             // can be compared with == against double literals. A value such as 12.1 would not
             // compare equal.
             m.set_gps_lat(12.5f);
             m.set_gps_lon(-7.25f);
         },
         [&] { return lc.gps_lat == 12.5 && lc.gps_lon == -7.25; }},
        {LC_SET_ADDRESS, [](auto& m) { m.set_callsign("K1ABC"); },
         [&] {
             // A message that carries just a callsign leaves the address at the "3999" it had
             // before.
             return lc.read_text(lc.my_call) == "K1ABC" && lc.read_text(lc.my_address) == "3999";
         }},
        {LC_SET_ADDRESS,
         [](auto& m) {
             // The reverse of the row above: no callsign is set here, and the stored K1ABC must
             // survive. A field left empty in the message therefore does not blank the stored
             // text.
             m.set_address("1234");
             m.set_address6("123456");
             m.set_relayaddress("RLY");
         },
         [&] {
             return lc.read_text(lc.my_address) == "1234" &&
                    lc.read_text(lc.my_address6) == "123456" &&
                    lc.read_text(lc.relay_address) == "RLY" && lc.read_text(lc.my_call) == "K1ABC";
         }},
        {LC_SET_ID, [](auto&) {}, [&] { return lc.read_text(lc.station_id).empty(); }},
    };
    for (const row& r : rows) {
        LinkControllerCtrlMsg m = cmd(r.type);
        r.fill(m);
        const LinkControllerCtrlMsg reply = b.command(m);
        EXPECT_EQ(reply.type(), OK) << r.type;
        // Read at once, without polling: the setting has to be in place by the time the reply is
        // sent.
        EXPECT_TRUE(r.applied()) << r.type;
    }
}

TEST_F(control, unknown_and_unparseable_requests_get_err_and_change_nothing) {
    // The three named types exist in the message enum, yet they are refused just as the number 0
    // is.
    for (int type : {int(LC_SET_ALE_MSG_RETRY_COUNT), int(LC_SET_AQC_USE_ALLCALL_PREAMBLE),
                     int(LC_FILTER_SHORT_ADDRS), 0}) {
        EXPECT_EQ(b.command(type).type(), ERR) << type;
        EXPECT_TRUE(b.log.wait_for_text("unknown control message type: " + std::to_string(type)));
    }
    // Bytes that are no command message: ERR, and the time-out they seem to
    // carry is not applied.
    std::string reply;
    // The final bytes have their high bit set, which announces a further varint byte, and the data
    // ends there. That makes the whole parse fail even though the bytes before them are well
    // formed.
    const std::string junk("\x50\xe8\x07\xff\xff", 5);
    ASSERT_EQ(mailbox::request_raw(mailbox::lc_pair(), junk, reply), mailbox::REQUEST_OK);
    LinkControllerCtrlMsg r;
    ASSERT_TRUE(r.ParseFromString(reply));
    EXPECT_EQ(r.type(), ERR);
    // 360000 ms is the link time-out the controller had after loading, so the refused bytes left
    // it alone.
    EXPECT_EQ(b.lc().link_timeout_ms.load(), 360000);
}

TEST_F(control, auto_scan_linked_query_and_link_timer_hold) {
    linkcontroller& lc = b.lc();
    LinkControllerCtrlMsg m = cmd(SET_AUTO_SCAN_TIMEOUT);
    m.set_time(30000);
    EXPECT_EQ(b.command(m).type(), OK);
    EXPECT_EQ(left_ms(lc.auto_scan_timer), 30000);
    // A time of 0 switches the automatic return to scan off: the running timer is stopped, not
    // started with nothing left.
    m.set_time(0);
    EXPECT_EQ(b.command(m).type(), OK);
    EXPECT_TRUE(lc.auto_scan_timer.stopped());

    LinkControllerCtrlMsg linked = b.command(LC_GET_IS_LINKED);
    EXPECT_EQ(linked.type(), OK);
    EXPECT_FALSE(linked.boolean());
    // Between the two queries the test does nothing but enter a partner, and that alone turns the
    // answer from false to true.
    lc.put_in_link_with("K2XYZ");
    EXPECT_TRUE(b.command(LC_GET_IS_LINKED).boolean());

    // Held, the link timer keeps its remaining time while the clock runs.
    lc.link_timer.start(10000);
    // The bench clock moves only when told to. The timer starts with 10000 ms and loses 4000
    // before the hold, so 6000 must remain; the 60000 ms that pass while it is held would
    // otherwise have run it out.
    b.clock.advance_ms(4000);
    EXPECT_EQ(b.command(LC_HOLD_ALE_LINK_TIMEOUT).type(), OK);
    b.clock.advance_ms(60000);
    EXPECT_EQ(b.command(LC_RESUME_ALE_LINK_TIMEOUT).type(), OK);
    EXPECT_EQ(lc.link_timer.remaining(), 6000);
}

TEST_F(control, ale_nets_and_addresses_replace_their_lists) {
    LinkControllerCtrlMsg m = cmd(LC_SET_ALE_NETS);
    auto* net = m.add_ale_nets();
    net->set_name("NET1");
    net->set_address("NT1");
    net->set_network("HF");
    net->set_link(1);
    net->set_response(2);
    // The empty member is kept as the placeholder "@@@" and not dropped, so B stays in third
    // place. The position of a member in the list is preserved.
    for (const char* member : {"A", "", "B"}) net->add_members(member);
    EXPECT_EQ(b.command(m).type(), OK);
    auto nets = b.lc().copy_ale_nets();
    // Exactly one net: the list sent takes the place of the one held and is not added to it.
    ASSERT_EQ(nets.size(), 1u);
    EXPECT_EQ(nets[0].members, (std::vector<std::string>{"A", "@@@", "B"}));
    EXPECT_EQ(nets[0].response, 2);

    LinkControllerCtrlMsg a = cmd(LC_SET_ALE_ADDRESSES);
    auto* own = a.add_ale_address();
    own->set_address("ME1");
    own->set_network("HF");
    own->set_primary(true);
    EXPECT_EQ(b.command(a).type(), OK);
    auto addrs = b.lc().copy_ale_addresses();
    ASSERT_EQ(addrs.size(), 1u);
    EXPECT_EQ(addrs[0].address, "ME1");
    EXPECT_TRUE(addrs[0].primary);
}

TEST_F(control, reporting_key_and_url_restart_the_heartbeat_only_when_usable) {
    linkcontroller& lc = b.lc();
    // Stopped by hand first, so that a running timer later in the test can only have been started
    // by one of the two commands.
    lc.heartbeat_timer.stop();
    LinkControllerCtrlMsg k = cmd(LC_SET_SHARES_REPORT_KEY);
    k.set_key("NEWKEY");
    EXPECT_EQ(b.command(k).type(), OK);
    EXPECT_EQ(lc.read_text(lc.shares_key), "NEWKEY");
    EXPECT_TRUE(lc.heartbeat_timer.stopped());  // the address is still "NotSet"

    LinkControllerCtrlMsg u = cmd(LC_SET_SHARES_REPORT_URL);
    u.set_url("https://reports.invalid");
    EXPECT_EQ(b.command(u).type(), OK);
    // Key and address are both set now, and the second of them to arrive starts the timer with its
    // full 600000 ms, ten minutes.
    EXPECT_FALSE(lc.heartbeat_timer.stopped());
    EXPECT_EQ(left_ms(lc.heartbeat_timer), 600000);
    // Everything logged so far has been collected once a later line is in.
    EXPECT_EQ(b.command(0).type(), ERR);
    ASSERT_TRUE(b.log.wait_for_text("unknown control message type: 0"));
    EXPECT_TRUE(b.log.lines_with("NEWKEY").empty());
}

// An ALE call request, as the front end queues it.
std::string queued_call(const std::string& to) {
    LinkControllerTxMsg t;
    t.set_type(LCTX_MIL_STD_188_141A_ALE);
    t.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
    t.set_to_address(to);
    std::string bytes;
    t.SerializeToString(&bytes);
    return bytes;
}

TEST(control_abort, from_idle_with_two_queued_requests) {
    bench_options o;
    // Holds the transmit queue so that both requests are still waiting when the abort comes.
    // Without it the controller could take the first one and start a call, and the abort would not
    // begin from idle.
    o.hold_tx_queue = true;
    bench b(o);
    ASSERT_TRUE(b.wait_loaded());
    // Drops the requests made during start-up, so that the exact comparison of radio requests
    // below sees those of the abort alone.
    b.radio.clear();
    mailbox::selcallcontroller_txmsg().deliver(queued_call("AAA"));
    mailbox::selcallcontroller_txmsg().deliver(queued_call("BBB"));

    // The events must already be out when the reply arrives.
    b.events.hold(true);
    const LinkControllerCtrlMsg reply = b.command(LC_TX_ABORT);
    // Counted while the collector is held, since it would otherwise empty the mailbox. The two
    // messages are the hung-up and the aborted event compared by type further down.
    EXPECT_EQ(mailbox::selcallcontroller_rxmsg().size(), 2u);
    b.events.hold(false);
    EXPECT_EQ(reply.type(), OK);

    EXPECT_EQ(mailbox::selcallcontroller_txmsg().size(), 0u);
    EXPECT_TRUE(b.log.wait_for([](const std::vector<std::string>& lines) {
        int n = 0;
        for (const auto& l : lines)
            if (l.find("DUMPING QUEUED TX MESSAGE...") != std::string::npos) ++n;
        // One line for each dropped request; a single line would mean that the abort had left a
        // request behind or dropped it silently.
        return n == 2;
    }));
    EXPECT_TRUE(b.log.wait_for_text("] Aborted call."));
    // PTT released at the radio; scanning is not resumed (the radio never
    // reported its scan mode).
    EXPECT_EQ(b.radio.request_types(), std::vector<int>{PTT_OFF});
    EXPECT_EQ(b.radio.requests()[0].reply_to(), "127.0.0.1:5002");
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_ABORTED));
    // The order matters to the receiver: the end of the call is reported before the abort that
    // caused it.
    EXPECT_EQ(b.events.types(), (std::vector<int>{LCEVT_CALL_HUNGUP, LCEVT_CALL_ABORTED}));
    EXPECT_EQ(b.lc().state.load(), linkcontroller::eSTATE_IDLE);
}

TEST(control_abort, keeps_an_aqc_link_and_ends_a_sounding) {
    bench b;
    ASSERT_TRUE(b.wait_loaded());
    linkcontroller& lc = b.lc();

    // AQC link up, a DTM block out: the link stays, no left-link event.
    lc.force_next_state(linkcontroller::eSTATE_AQC_DTM_ARQ_WAIT);
    lc.aqc_linked = true;
    // Runs so that the abort has something to stop. Left running, it would expire later for a
    // block that is no longer awaited.
    lc.arq_response_timer.start(1000);
    EXPECT_EQ(b.command(LC_TX_ABORT).type(), OK);
    // The abort falls back to the linked state, not to idle, because aqc_linked is set.
    EXPECT_EQ(lc.state.load(), linkcontroller::eSTATE_AQC_LINKED);
    EXPECT_TRUE(lc.aqc_linked.load());
    EXPECT_TRUE(lc.arq_response_timer.stopped());
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_ABORTED));
    EXPECT_EQ(b.events.types(), std::vector<int>{LCEVT_CALL_ABORTED});

    // During a sounding: sounding complete, then idle.
    b.events.clear();
    // Cleared because a set flag makes the abort keep the link, as shown above, and this half has
    // to end in idle. The events were cleared for a like reason: the earlier LCEVT_CALL_ABORTED
    // would satisfy the wait below at once.
    lc.aqc_linked = false;
    lc.force_next_state(linkcontroller::eSTATE_ALE_SOUND);
    EXPECT_EQ(b.command(LC_TX_ABORT).type(), OK);
    EXPECT_EQ(lc.state.load(), linkcontroller::eSTATE_IDLE);
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_ABORTED));
    EXPECT_EQ(b.events.types(), (std::vector<int>{LCEVT_SOUND_COMPLETE_EVENT, LCEVT_CALL_HUNGUP,
                                                  LCEVT_CALL_ABORTED}));
    EXPECT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B ALE]: Sounding aborted."));
}

// END CALL on a quiet link: the leave-link goes to the partner at once
// (nothing to wait for, no turnaround), and its end leaves the station idle
// and scanning again.
TEST(control_abort, ends_an_ale_link_on_both_sides_and_resumes_scanning) {
    bench b;
    ASSERT_TRUE(b.wait_loaded());
    linkcontroller& lc = b.lc();
    // Scanning is resumed only if the radio was known to be scanning, so without this flag the
    // requests at the end would lack the mode and the resume.
    lc.radio_scanning = true;
    lc.force_next_state(linkcontroller::eSTATE_ALE_LINKED);
    lc.ale_linked = true;
    lc.put_in_link_with("PEER");
    // The leave-link is sent under the address used on this link, which is why ME1 is expected as
    // its sender.
    lc.write_text(lc.own_address_in_use, "ME1");
    b.radio.clear();
    EXPECT_EQ(b.command(LC_TX_ABORT).type(), OK);
    EXPECT_EQ(lc.state.load(), linkcontroller::eSTATE_ALE_HANGUP);
    ASSERT_TRUE(b.modem.wait_for_orders(1));
    const EncoderMsg leave = b.modem.orders()[0];
    EXPECT_EQ(leave.subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    ASSERT_EQ(leave.to_address_size(), 1);
    EXPECT_EQ(leave.to_address(0), "PEER");
    EXPECT_EQ(leave.from_address(), "ME1");
    EXPECT_EQ(leave.from_address_type(), 3);
    EXPECT_EQ(leave.key_delay(), 0);
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_ABORTED));
    // LCEVT_CALL_HUNGUP is absent here. The abort has only started the hang-up, and that event
    // follows once the leave-link has gone out.
    EXPECT_EQ(b.events.types(),
              (std::vector<int>{LCEVT_LINK_FAILED, LCEVT_USER_STATUS_MESSAGE,
                                LCEVT_USER_STATUS_MESSAGE, LCEVT_CALL_STATUS, LCEVT_CALL_ABORTED}));
    // No mode or scan request yet: sent now, it could move the radio off the channel while the
    // leave-link is on the air.
    EXPECT_EQ(b.radio.request_types(), std::vector<int>{PTT_OFF});
    // Pressed again while the leave-link goes out: that hang-up stands.
    EXPECT_EQ(b.command(LC_TX_ABORT).type(), OK);
    EXPECT_EQ(lc.state.load(), linkcontroller::eSTATE_ALE_HANGUP);
    // Proves an absence, so it takes the whole 300 ms whenever the test passes.
    EXPECT_FALSE(b.modem.wait_for_orders(2, 300));

    // Plays the modem's report that the leave-link is out, which is what lets the controller
    // finish the hang-up.
    modem_standin::complete_tx();
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_HUNGUP));
    EXPECT_EQ(lc.state.load(), linkcontroller::eSTATE_IDLE);
    EXPECT_FALSE(lc.ale_linked.load());
    EXPECT_TRUE(b.radio.wait_for_requests(4));
    // The list has run on since before the first abort, so its first PTT_OFF is the one already
    // checked. The mode goes out before the resume.
    EXPECT_EQ(b.radio.request_types(),
              (std::vector<int>{PTT_OFF, PTT_OFF, SET_MODE_DATA, SCAN_RESUME}));
}

// END CALL while the station's message goes out on a link and the radio does
// not answer the unkey (a CAT radio slow or silent): the abort has decided
// the hang-up before the radio answers, and neither the sound card's end of
// the cut message nor the timer pass's hang-up check waits for the radio.
// No leave-link is keyed before the radio has taken the unkey; once it
// answers, late, the leave-link follows.
TEST(control_abort, a_radio_that_does_not_answer_the_unkey_holds_up_nothing) {
    bench b;
    ASSERT_TRUE(b.wait_loaded());
    linkcontroller& lc = b.lc();
    lc.force_next_state(linkcontroller::eSTATE_ALE_LINKED);
    lc.ale_linked = true;
    lc.put_in_link_with("PEER");
    lc.write_text(lc.own_address_in_use, "ME1");
    lc.call_from_address_type = 5;
    // Stored directly, with ale_linked and the partner left in place, so the abort meets a
    // transmission on a standing link and has to send a leave-link.
    lc.state = linkcontroller::eSTATE_ALE_CALL;  // the message goes out
    // Started so that its stop can later show that the end of the transmission was handled.
    lc.tx_watchdog_timer.start(60000);
    b.radio.clear();
    b.radio.hold(true);
    // -1 stands for no reply yet. It is atomic because the other thread writes it while this one
    // reads it.
    std::atomic<int> reply{-1};
    // The command blocks until it is answered, and the answer waits for the held radio, so it
    // needs a thread of its own.
    std::thread end_call([&] { reply = b.command(LC_TX_ABORT).type(); });
    // A failed ASSERT returns from the test at once, and destroying a thread that is still
    // joinable ends the process. This guard is declared after the bench and the thread, so it runs
    // before either is destroyed. It must release the radio before it joins, or the join would
    // wait for a reply that cannot come.
    struct joiner {
        radio_standin& radio;
        std::thread& t;
        ~joiner() {
            radio.hold(false);
            if (t.joinable()) t.join();
        }
    } join_at_exit{b.radio, end_call};

    ASSERT_TRUE(b.radio.wait_for_requests(1));
    EXPECT_EQ(b.radio.request_types(), std::vector<int>{PTT_OFF});
    // Checked only after the radio has received the unkey and is withholding its answer, so the
    // state can't be a result of that answer.
    EXPECT_TRUE(eventually([&] { return lc.state == linkcontroller::eSTATE_ALE_HANGUP; }));

    // The sound card reports the message cut, while the radio is silent.
    modem_standin::cut_tx();
    EXPECT_TRUE(eventually([&] { return lc.tx_watchdog_timer.stopped() && lc.tx_cut; }))
        << "the end of the cut transmission waited behind the radio";
    // The timer pass, past the cut words' quiet time, runs through.
    auto pass = std::async(std::launch::async, [&] { b.tick(linkcontroller::rx_quiet_ms + 100); });
    // The wait is bounded so that a stuck pass shows up as a failure and not as a hanging test.
    // Its failure does not leave the test, so the radio is still released below before
    // pass.wait().
    EXPECT_EQ(pass.wait_for(std::chrono::milliseconds(wait_ms)), std::future_status::ready)
        << "the timer pass waited behind the radio";
    EXPECT_FALSE(b.modem.wait_for_orders(1, 300)) << "keyed before the radio took the unkey";
    // Still unanswered, which shows that the checks above really ran while the abort was waiting
    // for the radio.
    EXPECT_EQ(reply.load(), -1);

    // The radio answers, late: the abort ends and the leave-link goes.
    b.radio.hold(false);
    // Joined before the reply is read, so the value is final. The guard then finds nothing left to
    // join.
    end_call.join();
    pass.wait();
    EXPECT_EQ(reply.load(), OK);
    ASSERT_TRUE(b.modem.wait_for_orders(1));
    const EncoderMsg leave = b.modem.orders()[0];
    EXPECT_EQ(leave.subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    ASSERT_EQ(leave.to_address_size(), 1);
    EXPECT_EQ(leave.to_address(0), "PEER");
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_ABORTED));
    modem_standin::complete_tx();
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_HUNGUP));
    EXPECT_TRUE(eventually([&] { return lc.state == linkcontroller::eSTATE_IDLE; }));
    EXPECT_EQ(b.radio.request_types()[0], PTT_OFF);
}

}  // namespace

}  // namespace tavrel

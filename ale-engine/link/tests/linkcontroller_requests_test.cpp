// Transmit requests one by one: the selective calls of every format, CW and
// the hang-ups, what the handler refuses, when the queue is served, the
// preambles an order gets on its way to the modem, and how the end of a
// transmission moves the special cases on.
#include <gtest/gtest.h>

#include <algorithm>

#include "bus/mailboxes.h"
#include "link/tests/harness/link_harness.h"

namespace tavrel {

namespace {

using namespace link_harness;
using lc_t = linkcontroller;
using tx = LinkControllerTxMsg;

struct requests : ::testing::Test {
    bench b;
    lc_t& lc() { return b.lc(); }
    void SetUp() override {
        ASSERT_TRUE(b.wait_loaded());
        lc().set_frequency(7100000);
    }

    bool state_is(int s) {
        return eventually([&] { return lc().state == s; });
    }
    bool have_events(int type, size_t n = 1) {
        return b.events.wait_for([&](const std::vector<std::string>& items) {
            size_t count = 0;
            for (const std::string& s : items) {
                LinkControllerRxMsg m;
                if (m.ParseFromString(s) && m.type() == type) ++count;
            }
            return count >= n;
        });
    }
    bool status_seen(const std::string& text) {
        return b.events.wait_for([&](const std::vector<std::string>& items) {
            for (const std::string& s : items) {
                LinkControllerRxMsg m;
                if (m.ParseFromString(s) && m.type() == LCEVT_USER_STATUS_MESSAGE &&
                    m.message() == text)
                    return true;
            }
            return false;
        });
    }
    // Sends the request and returns the order it produced, once the
    // call-status report that follows the order is in too (else it could
    // land in a later step's events).
    EncoderMsg sent(const LinkControllerTxMsg& req) {
        const size_t before = b.modem.orders().size();
        const auto types = b.events.types();
        const size_t statuses = std::count(types.begin(), types.end(), int(LCEVT_CALL_STATUS));
        send_request(req);
        EXPECT_TRUE(b.modem.wait_for_orders(before + 1));
        EXPECT_TRUE(have_events(LCEVT_CALL_STATUS, statuses + 1));
        auto all = b.modem.orders();
        return all.size() > before ? all[before] : EncoderMsg();
    }
    // Sends a request that must be dropped with `logged`, transmitting nothing.
    void dropped(const LinkControllerTxMsg& req, const std::string& logged) {
        const size_t before = b.modem.orders().size();
        send_request(req);
        EXPECT_TRUE(b.log.wait_for_text(logged)) << logged;
        EXPECT_EQ(b.modem.orders().size(), before);
    }
    // A request on a channel that is not configured: the current frequency.
    LinkControllerTxMsg selcall(int type, int subtype) {
        auto r = tx_request(type, subtype, "1234", "NOWHERE", "SEL");
        r.set_from_address("3999");
        r.set_ignore_lbt(true);
        return r;
    }
};

TEST_F(requests, selective_calls_of_every_format_become_their_orders) {
    struct row {
        int type, subtype;
        int order_type, order_subtype, preamble, state;
        const char* status;
    };
    const row rows[] = {
        {LCTX_CCIR_493_4_OPEN, tx::CCIR_493_4_SELECTIVE, ENC_CCIR_493_4_OPEN,
         EncoderMsg::CCIR_493_4_SELECTIVE, 2000, lc_t::eSTATE_SELCALL_CALL, "Calling..."},
        {LCTX_CCIR_493_4_CODAN, tx::CCIR_493_4_SELECTIVE, ENC_CCIR_493_4_CODAN,
         EncoderMsg::CCIR_493_4_SELECTIVE, 6000, lc_t::eSTATE_SELCALL_CALL, "Calling..."},
        {LCTX_CCIR_493_4_ICOM, tx::CCIR_493_4_TEST, ENC_CCIR_493_4_ICOM,
         EncoderMsg::CCIR_493_4_TEST, 6000, lc_t::eSTATE_SELCALL_TEST, "Sending test..."},
        {LCTX_CCIR_493_4_VERTEX, tx::CCIR_493_4_SELECTIVE, ENC_CCIR_493_4_VERTEX,
         EncoderMsg::CCIR_493_4_SELECTIVE, 6000, lc_t::eSTATE_SELCALL_CALL, "Calling..."},
        {LCTX_CCIR_493_4_OPEN, tx::CCIR_493_4_TEST, ENC_CCIR_493_4_OPEN,
         EncoderMsg::CCIR_493_4_TEST, 2000, lc_t::eSTATE_SELCALL_TEST, "Testing channel..."},
        {LCTX_CCIR_493_4_OPEN, tx::CCIR_493_4_PAGE, ENC_CCIR_493_4_OPEN,
         EncoderMsg::CCIR_493_4_PAGE, 2000, lc_t::eSTATE_SELCALL_MSG_CALL, nullptr},
        // The location and emergency kinds keep the request's preamble.
        {LCTX_CCIR_493_4_OPEN, tx::CCIR_493_4_LOCATION_RESPONSE, ENC_CCIR_493_4_OPEN,
         EncoderMsg::CCIR_493_4_LOCATION_RESPONSE, 700, lc_t::eSTATE_SELCALL_MSG_CALL, nullptr},
        {LCTX_CCIR_493_4_OPEN, tx::CCIR_493_4_EMERGENCY, ENC_CCIR_493_4_OPEN,
         EncoderMsg::CCIR_493_4_EMERGENCY, 700, lc_t::eSTATE_SELCALL_CALL, nullptr},
        {LCTX_CCIR_493_4_ONDRIX, tx::CCIR_493_4_PAGE_ACK, ENC_CCIR_493_4_ONDRIX,
         EncoderMsg::CCIR_493_4_PAGE_ACK, 700, lc_t::eSTATE_SELCALL_MSG_CALL, "Calling..."},
        {LCTX_CCIR_493_4_ONDRIX, tx::CCIR_493_4_SELECTIVE, ENC_CCIR_493_4_ONDRIX,
         EncoderMsg::CCIR_493_4_SELECTIVE, 700, lc_t::eSTATE_SELCALL_CALL, "Calling..."},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + "/" + std::to_string(r.subtype));
        lc().go_idle();
        b.events.clear();
        auto req = selcall(r.type, r.subtype);
        req.set_preamble_length(700);
        req.set_message("MSG");
        req.set_gps_status(3);
        req.set_gps_lat(1.5f);
        req.set_gps_lon(-2.25f);
        EncoderMsg o = sent(req);
        EXPECT_EQ(o.type(), r.order_type);
        EXPECT_EQ(o.subtype(), r.order_subtype);
        EXPECT_EQ(o.preamble_length(), r.preamble);
        ASSERT_EQ(o.to_address_size(), 1);
        EXPECT_EQ(o.to_address(0), "1234");
        EXPECT_EQ(o.from_address(), "3999");
        const bool located = r.order_subtype == EncoderMsg::CCIR_493_4_LOCATION_RESPONSE;
        EXPECT_EQ(o.gps_lat(), located ? 1.5 : 0.0);
        EXPECT_EQ(o.gps_lon(), located ? -2.25 : 0.0);
        EXPECT_EQ(o.message(), r.order_subtype == EncoderMsg::CCIR_493_4_PAGE ? "MSG" : "");
        EXPECT_TRUE(state_is(r.state));
        if (r.status) {
            EXPECT_TRUE(status_seen(r.status));
        }
        EXPECT_TRUE(have_events(LCEVT_CALL_STATUS));
    }

    lc().go_idle();
    dropped(selcall(LCTX_CCIR_493_4_CODAN, tx::CCIR_493_4_PAGE),
            "unsupported subtype for CODAN/ICOM received: 3");
    dropped(selcall(LCTX_CCIR_493_4_OPEN, tx::CCIR_493_4_PAGE_ACK),
            "unsupported subtype for OPEN received: 4");
}

TEST_F(requests, a_selective_call_outstanding_refuses_a_second_and_yields_to_a_page) {
    EncoderMsg call = sent(selcall(LCTX_CCIR_493_4_OPEN, tx::CCIR_493_4_SELECTIVE));
    ASSERT_TRUE(state_is(lc_t::eSTATE_SELCALL_CALL));
    dropped(selcall(LCTX_CCIR_493_4_OPEN, tx::CCIR_493_4_SELECTIVE), "call already in progress!");

    // A page inside the call goes with the request's own preamble.
    auto page = selcall(LCTX_CCIR_493_4_OPEN, tx::CCIR_493_4_PAGE);
    page.set_preamble_length(900);
    page.set_message("HELLO");
    EncoderMsg o = sent(page);
    EXPECT_EQ(o.preamble_length(), 900);
    EXPECT_EQ(o.message(), "HELLO");
    ASSERT_TRUE(state_is(lc_t::eSTATE_SELCALL_MSG_CALL));
    EXPECT_FALSE(lc().selcall_call_active.load());
    EXPECT_FALSE(lc().selcall_call_placed.load());
    EXPECT_TRUE(lc().selcall_msg_active.load());
    EXPECT_TRUE(lc().selcall_msg_placed.load());
    dropped(page, "msg already in progress!");
    (void)call;
}

TEST_F(requests, a_selective_call_listens_first_and_goes_out_whatever_was_heard) {
    lc().enable_lbt = true;
    auto req = selcall(LCTX_CCIR_493_4_OPEN, tx::CCIR_493_4_SELECTIVE);
    req.set_ignore_lbt(false);
    send_request(req);
    ASSERT_TRUE(state_is(lc_t::eSTATE_SELCALL_CALL_LBT));
    EXPECT_TRUE(b.log.wait_for_text("[CCIR 493-4 SELCALL]: Listening for channel activity..."));
    EXPECT_TRUE(b.modem.orders().empty());
    lc().lbt_detected = true;
    b.tick(3000 + 100);
    ASSERT_TRUE(b.modem.wait_for_orders(1));
    EncoderMsg o = b.modem.orders()[0];
    EXPECT_EQ(o.type(), ENC_CCIR_493_4_OPEN);
    EXPECT_EQ(o.subtype(), EncoderMsg::CCIR_493_4_SELECTIVE);
    EXPECT_EQ(o.preamble_length(), 2000);
    EXPECT_EQ(o.to_address(0), "1234");
    EXPECT_EQ(lc().state, lc_t::eSTATE_SELCALL_CALL);
    EXPECT_EQ(lc().selcall_call_timer.remaining(), 360000);

    // Sent: the call is reported linked and held until its timer runs out,
    // unless the assets are released.
    b.modem.complete_tx();
    ASSERT_TRUE(have_events(LCEVT_CALL_SENT));
    ASSERT_TRUE(have_events(LCEVT_CALL_LINKED));
    lc().assets_released = true;
    b.tick(360000 + 100);
    EXPECT_EQ(lc().state, lc_t::eSTATE_SELCALL_CALL);
    EXPECT_TRUE(b.log.wait_for_text("ASSETS RELEASED, NOT TIMING OUT LINK, RESET..."));
    lc().assets_released = false;
    b.tick(360000 + 100);
    EXPECT_EQ(lc().state, lc_t::eSTATE_IDLE);
    EXPECT_TRUE(status_seen("Call timed out. Hungup."));
    EXPECT_TRUE(have_events(LCEVT_CALL_HUNGUP));
}

TEST_F(requests, cw_identifies_the_station_and_hang_ups_end_selective_calls) {
    // No network named: the call sign, in Morse at the requested speed.
    auto cw = tx_request(LCTX_CW, tx::SUBTYPE_EMPTY, "", "", "NONE");
    cw.set_cw_wpm(20);
    EncoderMsg o = sent(cw);
    EXPECT_EQ(o.type(), ENC_CW);
    EXPECT_EQ(o.from_address(), "NOCALL");
    EXPECT_EQ(o.cw_wpm(), 20);
    EXPECT_EQ(o.subtype(), EncoderMsg::SUBTYPE_EMPTY);
    EXPECT_TRUE(status_seen("Sending CW..."));
    ASSERT_TRUE(state_is(lc_t::eSTATE_CW));
    b.modem.complete_tx();
    ASSERT_TRUE(have_events(LCEVT_CW_SENT));
    ASSERT_TRUE(state_is(lc_t::eSTATE_IDLE));

    // A tune carrier: no speed, the tune preamble of a tune order.
    cw.set_subtype(tx::TUNE);
    o = sent(cw);
    EXPECT_EQ(o.subtype(), EncoderMsg::TUNE);
    EXPECT_EQ(o.cw_wpm(), 0);
    EXPECT_EQ(o.tune_preamble(), 5000);
    EXPECT_TRUE(status_seen("Sending TUNE..."));
    lc().go_idle();

    // On an ALE network the identity is the network's own address.
    seed_network(b, {"HF", 6, 2, 0, 200, "", ""});
    seed_address(b, "ME1", "HF");
    cw.set_network("HF");
    cw.set_subtype(tx::SUBTYPE_EMPTY);
    EXPECT_EQ(sent(cw).from_address(), "ME1");
    lc().go_idle();

    // Inside a selective call: the CW hang-up.
    sent(selcall(LCTX_CCIR_493_4_OPEN, tx::CCIR_493_4_SELECTIVE));
    ASSERT_TRUE(state_is(lc_t::eSTATE_SELCALL_CALL));
    auto hup = tx_request(LCTX_CW_HUP, tx::SUBTYPE_EMPTY, "1234", "", "");
    hup.set_cw_wpm(18);
    o = sent(hup);
    EXPECT_EQ(o.type(), ENC_CW);
    EXPECT_EQ(o.cw_wpm(), 18);
    EXPECT_EQ(o.to_address(0), "1234");
    ASSERT_TRUE(state_is(lc_t::eSTATE_CW_HANGUP));
    b.events.clear();
    b.modem.complete_tx();
    ASSERT_TRUE(have_events(LCEVT_CALL_HUNGUP));
    EXPECT_TRUE(have_events(LCEVT_CW_SENT));
    EXPECT_TRUE(state_is(lc_t::eSTATE_IDLE));

    // Outside a selective call the CW hang-up is refused; the plain one
    // ends whatever there is, without transmitting.
    dropped(hup, "received CW_HUP command while not in a SELCALL call state! (0)");
    b.events.clear();
    lc().radio_scanning = true;
    dropped(tx_request(LCTX_NOCW_HUP, tx::SUBTYPE_EMPTY, "", "", ""), "GOING IDLE ON NOCW_HUP");
    EXPECT_TRUE(have_events(LCEVT_CW_SENT));
    EXPECT_TRUE(have_events(LCEVT_CALL_HUNGUP));
    EXPECT_TRUE(status_seen("Hang up..."));
    EXPECT_TRUE(eventually([&] { return b.radio.request_types().back() == SCAN_RESUME; }));
}

TEST_F(requests, an_unanswered_ondrix_page_is_sent_again_then_given_up) {
    auto page = selcall(LCTX_CCIR_493_4_ONDRIX, tx::CCIR_493_4_PAGE);
    page.set_message("PAGE TEXT");
    page.set_preamble_length(1500);
    send_request(page);
    // Retry count 2: three transmissions, each waiting 2000 ms for its answer.
    for (size_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(b.modem.wait_for_orders(n));
        EncoderMsg o = b.modem.orders()[n - 1];
        EXPECT_EQ(o.type(), ENC_CCIR_493_4_ONDRIX);
        EXPECT_EQ(o.subtype(), EncoderMsg::CCIR_493_4_PAGE);
        EXPECT_EQ(o.message(), "PAGE TEXT");
        EXPECT_EQ(o.to_address(0), "1234");
        EXPECT_EQ(o.preamble_length(), 1500);
        ASSERT_TRUE(state_is(lc_t::eSTATE_ONDRIX_PAGE));
        b.modem.complete_tx();
        ASSERT_TRUE(state_is(lc_t::eSTATE_ONDRIX_PAGE_ACK_WAIT));
        ASSERT_TRUE(eventually([&] { return lc().ondrix_arq_response_timer.remaining() == 2000; }));
        b.tick(1900);
        EXPECT_EQ(lc().state, lc_t::eSTATE_ONDRIX_PAGE_ACK_WAIT);
        b.tick(200);
    }
    EXPECT_EQ(lc().state, lc_t::eSTATE_IDLE);
    EXPECT_TRUE(have_events(LCEVT_CALL_ABORTED));
    EXPECT_TRUE(b.log.wait_for_text("[CCIR 493-4 SELCALL]: Page not acknowledged."));
    EXPECT_EQ(b.modem.orders().size(), 3u);
}

TEST_F(requests, the_handler_refuses_what_it_cannot_act_on) {
    // Bytes that are no request.
    const size_t radio_before = b.radio.requests().size();
    mailbox::selcallcontroller_txmsg().deliver(std::string("\xff\xff\xff\x07", 4));
    EXPECT_TRUE(b.log.wait_for_text("transmit request does not parse, dropped"));
    EXPECT_EQ(b.radio.requests().size(), radio_before);

    dropped(tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL, "YOU1", "", "HF"),
            "no channel specified when tx msg type 2006 received!");
    // The requester learns why.
    EXPECT_TRUE(b.events.wait_for([](const std::vector<std::string>& items) {
        for (const std::string& s : items) {
            LinkControllerRxMsg m;
            if (m.ParseFromString(s) && m.type() == LCEVT_LINK_FAILED &&
                m.message() == "No channel given for the call: not sent.")
                return true;
        }
        return false;
    }));
    dropped(tx_request(2099, 0, "", "AUTO", ""), "unknown type received: 2099");
    dropped(tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_DTM, "YOU1", "AUTO", "HF"),
            "unknown subtype received!");
    dropped(tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_HUP, "YOU1", "", ""),
            "leaving link abruptly");
    EXPECT_TRUE(have_events(LCEVT_CALL_HUNGUP));

    // The radio's scan state or pause refused: nothing is done.
    b.radio.answer(SCAN_STATUS, ERR);
    dropped(selcall(LCTX_CCIR_493_4_OPEN, tx::CCIR_493_4_SELECTIVE), "querying the scan status");
    b.radio.answer(SCAN_STATUS, OK);
    b.radio.set_scanning(true);
    b.radio.answer(SCAN_PAUSE, ERR);
    dropped(selcall(LCTX_CCIR_493_4_OPEN, tx::CCIR_493_4_SELECTIVE), "failed to pause scanning!");
    EXPECT_EQ(lc().state, lc_t::eSTATE_IDLE);

    // A sounding only from idle.
    b.radio.answer(SCAN_PAUSE, OK);
    lc().force_next_state(lc_t::eSTATE_ALE_LINKED);
    dropped(tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_SOUND, "", "AUTO", "HF"),
            "cannot sound if not idle");
}

TEST_F(requests, requests_wait_in_the_queue_while_the_state_admits_none) {
    lc().force_next_state(lc_t::eSTATE_ALE_CALL_RESPONSE_WAIT);
    auto cw = tx_request(LCTX_CW, tx::SUBTYPE_EMPTY, "", "", "");
    send_request(cw);
    send_request(cw);
    // Several admission polls go by without the request being taken.
    ASSERT_TRUE(b.radio.wait_for_requests(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_TRUE(b.modem.orders().empty());
    EXPECT_EQ(mailbox::selcallcontroller_txmsg().size(), 2u);

    // Linked, but moving to a traffic channel: still held.
    lc().force_next_state(lc_t::eSTATE_ALE_LINKED);
    lc().qsy_traffic_state = lc_t::eQSY_TRAFFIC_SETUP;
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_TRUE(b.modem.orders().empty());

    // Idle: the first is taken; the second waits for the CW state to end.
    lc().go_idle();
    ASSERT_TRUE(b.modem.wait_for_orders(1));
    ASSERT_TRUE(state_is(lc_t::eSTATE_CW));
    EXPECT_EQ(b.modem.orders().size(), 1u);
    b.modem.complete_tx();
    ASSERT_TRUE(b.modem.wait_for_orders(2));
}

TEST_F(requests, orders_get_their_preambles_on_the_way_to_the_modem) {
    struct row {
        const char* what;
        int tune_setting, gap_setting;
        bool tuned_before;
        int subtype, own_tune, own_silence;
        int tune, vox, silence;
        bool tuned_after;
    };
    // Settings: vox 300, silence 150.
    const row rows[] = {
        {"first on a frequency", 2000, 500, false, 0, 0, 0, 2000, 0, 500, true},
        {"again on it", 2000, 500, true, 0, 0, 0, 0, 300, 150, true},
        {"again, own silence", 2000, 500, true, 0, 0, 40, 0, 300, 40, true},
        {"no tune gap", 2000, 0, false, 0, 0, 0, 2000, 0, 150, true},
        {"no tune preamble", 0, 500, false, 0, 0, 0, 0, 300, 150, false},
        {"tune order", 0, 500, true, EncoderMsg::TUNE, 0, 0, 5000, 0, 150, true},
        {"own tune preamble", 2000, 500, false, 0, 800, 60, 800, 300, 60, false},
    };
    lc().vox_preamble = 300;
    lc().silence_preamble = 150;
    size_t n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        lc().tx_tune_preamble = r.tune_setting;
        lc().tx_tune_gap = r.gap_setting;
        lc().tune_preamble_sent = r.tuned_before;
        EncoderMsg o;
        o.set_type(ENC_MIL_STD_188_141A_ALE);
        o.set_subtype(static_cast<EncoderMsg::EncoderSubtype>(r.subtype));
        o.set_tune_preamble(r.own_tune);
        o.set_silence_preamble(r.own_silence);
        lc().deliver_encodermsg(o);
        ASSERT_TRUE(b.modem.wait_for_orders(++n));
        EncoderMsg got = b.modem.orders()[n - 1];
        EXPECT_EQ(got.tune_preamble(), r.tune);
        EXPECT_EQ(got.vox_preamble(), r.vox);
        EXPECT_EQ(got.silence_preamble(), r.silence);
        EXPECT_EQ(lc().tune_preamble_sent.load(), r.tuned_after);
    }
}

TEST_F(requests, the_end_of_a_transmission_moves_the_special_cases_on) {
    seed_channel(b, "CH1", 7100000);
    seed_network(b, {"HF", 6, 2, 0, 200, "CH1", ""});
    seed_address(b, "ME1", "HF");
    lc().enable_lbt = false;
    lc().radio_scanning = true;

    // A message that is not to link ends its exchange at once.
    auto msg =
        tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL, "YOU1", "CH1", "HF");
    msg.set_nolink(true);
    msg.set_message("NOTE");
    EncoderMsg o = sent(msg);
    EXPECT_EQ(o.from_address_type(), 3);
    b.events.clear();
    b.modem.complete_tx();
    ASSERT_TRUE(have_events(LCEVT_MSG_SENT));
    std::vector<int> order;
    for (int t : b.events.types())
        if (t == LCEVT_CALL_HUNGUP || t == LCEVT_MSG_SENT) order.push_back(t);
    EXPECT_EQ(order, (std::vector<int>{LCEVT_CALL_HUNGUP, LCEVT_MSG_SENT}));
    EXPECT_EQ(lc().state, lc_t::eSTATE_IDLE);

    // An ALLCALL links as soon as it has been sent.
    o = sent(tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL, "@?@", "CH1", "HF"));
    EXPECT_EQ(o.to_address(0), "@?@");
    b.modem.complete_tx();
    ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_LINKED));
    // The link is marked after the state moves; its log line comes last.
    ASSERT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B ALE]: Call linked."));
    EXPECT_TRUE(lc().in_link_with("@?@"));
    EXPECT_EQ(lc().group_call_kind, 8);

    // Inside it every request goes to the whole group: a hang-up names the
    // ALLCALL again.
    o = sent(tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_HUP, "", "", ""));
    EXPECT_EQ(o.subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    EXPECT_EQ(o.to_address(0), "@?@");
    EXPECT_EQ(o.from_address_type(), 3);
    ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_HANGUP));
    b.events.clear();
    b.modem.complete_tx();
    ASSERT_TRUE(state_is(lc_t::eSTATE_IDLE));
    // The controller turns idle before it reports the hang-up: wait for the
    // report, or it lands in the next step's silence.
    ASSERT_TRUE(have_events(LCEVT_CALL_HUNGUP));

    // An audio fault leaves a link silently.
    lc().force_next_state(lc_t::eSTATE_ALE_LINKED);
    lc().ale_linked = true;
    b.events.clear();
    b.modem.audio_event(AUDIO_IF_ERROR);
    ASSERT_TRUE(state_is(lc_t::eSTATE_IDLE));
    EXPECT_TRUE(eventually([&] { return b.radio.request_types().back() == SCAN_PAUSE; }));
    EXPECT_TRUE(b.events.all().empty());

    // Nothing was being sent in a listening state: idle, with an error.
    lc().force_next_state(lc_t::eSTATE_ALE_CALL_LBT);
    b.modem.complete_tx();
    ASSERT_TRUE(state_is(lc_t::eSTATE_IDLE));
    EXPECT_TRUE(b.log.wait_for_text("unexpected state when TX_COMPLETE received, going idle"));
}

// On a link, the message a call carries is said sent once it has left
// whole, before the partner's answer: END CALL after that (or an answer that
// never comes) leaves it sent without an acknowledgement, not failed. A
// message cut by END CALL before its end, one whose transmission the audio
// interface reports cut short (END CALL's abort of the sound card reported
// before the controller's own abort, a PTT fault), and a call that carries
// none, are never said sent. Each exchange runs to the leave-link's end, so both
// transmissions' ends have been handled when the reports are read.
TEST_F(requests, a_message_on_a_link_is_said_sent_once_it_has_left_whole) {
    seed_channel(b, "CH1", 7100000);
    seed_network(b, {"HF", 6, 2, 0, 200, "CH1", ""});
    seed_address(b, "ME1", "HF");
    lc().enable_lbt = false;
    struct row {
        const char* what;
        const char* message;
        bool end_call_before_its_end;
        bool played_whole;
        bool said_sent;
    };
    const row rows[] = {
        {"a message that left whole", "HELLO", false, true, true},
        {"a message cut by END CALL", "HELLO", true, true, false},
        {"a message whose end was not played", "HELLO", false, false, false},
        {"a call without a message", "", false, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        lc().go_idle();
        lc().write_text(lc().own_address_in_use, "ME1");
        lc().put_in_link_with("YOU1");
        lc().ale_linked = true;
        lc().force_next_state(lc_t::eSTATE_ALE_LINKED);
        b.events.clear();
        auto msg =
            tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL, "YOU1", "CH1", "HF");
        msg.set_message(r.message);
        const size_t before = b.modem.orders().size();
        EXPECT_EQ(sent(msg).message(), r.message);
        if (r.end_call_before_its_end) {
            ASSERT_EQ(b.command(LC_TX_ABORT).type(), OK);
        }
        if (r.played_whole)
            b.modem.complete_tx();
        else
            b.modem.cut_tx();
        if (!r.end_call_before_its_end) {
            ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_CALL_RESPONSE_WAIT));
            if (r.said_sent) {
                ASSERT_TRUE(have_events(LCEVT_MSG_SENT));
            }
            ASSERT_EQ(b.command(LC_TX_ABORT).type(), OK);
        }
        ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_HANGUP));
        // No answer comes: the leave-link goes once its time is up (counted
        // from the end of the message when END CALL came before it; the
        // clock moves on until that end has been handled).
        ASSERT_TRUE(eventually([&] {
            b.tick(lc().call_response_timeout_ms + 100);
            return b.modem.wait_for_orders(before + 2, 100);
        }));
        EXPECT_EQ(b.modem.orders()[before + 1].subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
        b.modem.complete_tx();
        ASSERT_TRUE(have_events(LCEVT_CALL_HUNGUP));

        std::vector<int> seen;
        for (int t : b.events.types())
            if (t == LCEVT_MSG_SENT || t == LCEVT_CALL_ABORTED) seen.push_back(t);
        const std::vector<int> want = r.said_sent
                                          ? std::vector<int>{LCEVT_MSG_SENT, LCEVT_CALL_ABORTED}
                                          : std::vector<int>{LCEVT_CALL_ABORTED};
        EXPECT_EQ(seen, want);
    }
}

// An LQA poll that heard a station but found every channel busy launches the
// call from its results, with the operator's message.
TEST(requests_queued, a_busy_poll_with_results_launches_the_call_with_its_message) {
    bench_options o;
    o.hold_tx_queue = true;
    bench b(o);
    ASSERT_TRUE(b.wait_loaded());
    lc_t& lc = b.lc();
    Network net;
    net.name = "HF";
    lc.set_call_network(net);
    lc.write_text(lc.call_to_address, "YOU1");
    lc.write_text(lc.call_message, "HELLO");
    lc.lqa_polling = true;
    lc.lqa_polling_link = true;
    lc.lqa_poll_result_count = 1;
    lc.force_next_state(lc_t::eSTATE_ALE_CALL_LBT);
    lc.lbt_timer.start(3000);
    lc.lbt_detected = true;
    b.tick(3100);
    EXPECT_EQ(lc.state, lc_t::eSTATE_IDLE);
    EXPECT_FALSE(lc.lqa_polling.load());
    std::string bytes;
    ASSERT_TRUE(mailbox::selcallcontroller_txmsg().fetch(bytes));
    LinkControllerTxMsg req;
    ASSERT_TRUE(req.ParseFromString(bytes));
    EXPECT_EQ(req.type(), LCTX_MIL_STD_188_141A_ALE);
    EXPECT_EQ(req.subtype(), tx::MIL_STD_188_141A_CALL);
    EXPECT_EQ(req.to_address(), "YOU1");
    EXPECT_EQ(req.message(), "HELLO");
    EXPECT_EQ(req.network(), "HF");
    ASSERT_EQ(req.channels_size(), 1);
    EXPECT_EQ(req.channels(0).name(), "AUTO");
    EXPECT_FALSE(req.lqa_polling());
}

}  // namespace

}  // namespace tavrel

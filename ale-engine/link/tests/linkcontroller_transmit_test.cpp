// The caller's side of the link machine against the stand-in radio and modem
// and the real database: transmit requests, the end of each transmission,
// listen before transmit, retries over the ranked channels, time-outs on the
// manual clock.
#include <gtest/gtest.h>

#include "bus/mailboxes.h"
#include "decodermsg.pb.h"
#include "link/tests/harness/link_harness.h"

namespace tavrel {

namespace {

using namespace link_harness;
using lc_t = linkcontroller;
using tx = LinkControllerTxMsg;

// Each test gets a bench of its own and plays everything around the caller: it sends a request,
// reads the order that reaches the modem, ends the transmission with complete_tx() and moves time
// with tick(). The controller works on other threads, so most helpers wait for a condition instead
// of reading once. After tick() the tests often read the state directly, and so rely on the
// time-out having been handled when tick() returns.
struct transmit : ::testing::Test {
    bench b;
    lc_t& lc() { return b.lc(); }

    // A fatal failure here makes gtest skip the test body, so no test runs against a controller
    // that has not finished loading.
    void SetUp() override { ASSERT_TRUE(b.wait_loaded()); }

    // Two channels on an ALE network that reports to SHARES, and a primary
    // own address on it.
    void station() {
        seed_channel(b, "CH1", 7100000);
        seed_channel(b, "CH2", 10145000);
        seed_network(b, {"HF", 6, 2, 0, 200, "CH1,CH2", "SHARES"});
        seed_address(b, "ME1", "HF");
        // The seeded rows reach the controller's own copy with a delay. Waiting until HF holds
        // both channels keeps a request from being sent while the network is still incomplete.
        ASSERT_TRUE(eventually([&] {
            const auto nets = lc().copy_networks();
            const Network* n = find_network(nets, "HF");
            return n && n->channel_names.size() == 2;
        }));
    }

    bool state_is(int s) {
        return eventually([&] { return lc().state == s; });
    }
    // A timer started afresh (the manual clock has not moved since).
    bool running_afresh(timer& t, int ms) {
        // The match is exact on purpose: a timer left from before the last tick would show less
        // than `ms`. Call this before the next tick, because time that passes before a timer
        // starts does not count toward it, and the expected time-out would not come.
        return eventually([&] { return t.remaining() == ms; });
    }
    // `i` counts from 0, so order(2) waits for three orders. A function that returns a value
    // cannot use ASSERT, so a missing order is recorded as a failure and an empty message is
    // returned instead of reading past the end.
    EncoderMsg order(size_t i) {
        EXPECT_TRUE(b.modem.wait_for_orders(i + 1));
        auto all = b.modem.orders();
        return all.size() > i ? all[i] : EncoderMsg();
    }
    // Waits until `n` events of the type have been collected.
    bool have_events(int type, size_t n) {
        // The count covers everything collected since the last clear(), and more than `n` also
        // passes. A test that needs an exact number must check the size of events_of() as well.
        return b.events.wait_for([&](const std::vector<std::string>& items) {
            size_t count = 0;
            for (const std::string& s : items) {
                LinkControllerRxMsg m;
                if (m.ParseFromString(s) && m.type() == type) ++count;
            }
            return count >= n;
        });
    }
    // Takes what has arrived so far and does not wait. Callers that index the result first wait
    // with have_events() or wait_for_type().
    std::vector<LinkControllerRxMsg> events_of(int type) {
        std::vector<LinkControllerRxMsg> out;
        for (auto& e : b.events.events())
            if (e.type() == type) out.push_back(e);
        return out;
    }
    bool status_seen(const std::string& text) {
        return b.events.wait_for([&](const std::vector<std::string>& items) {
            for (const std::string& s : items) {
                LinkControllerRxMsg m;
                // The whole text must match, not a part of it.
                if (m.ParseFromString(s) && m.type() == LCEVT_USER_STATUS_MESSAGE &&
                    m.message() == text)
                    return true;
            }
            return false;
        });
    }
    // Frequencies of the transmissions so far, from their call-status events.
    std::vector<double> status_frequencies() {
        std::vector<double> out;
        for (auto& e : events_of(LCEVT_CALL_STATUS)) out.push_back(e.frequency());
        return out;
    }
};

TEST_F(transmit, an_ale_call_runs_its_whole_course_on_a_named_channel) {
    station();
    lc().enable_lbt = false;
    // The three lengths differ so that each can be told apart in the orders: 2000 and 500 must
    // appear in the first call, 300 only in the later leave-link on the same frequency.
    lc().tx_tune_preamble = 2000;
    lc().tx_tune_gap = 500;
    lc().vox_preamble = 300;
    auto req =
        tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL, "YOU1", "CH1", "HF");
    req.set_message("HELLO");
    send_request(req);

    EncoderMsg call = order(0);
    EXPECT_EQ(call.type(), ENC_MIL_STD_188_141A_ALE);
    EXPECT_EQ(call.subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
    ASSERT_EQ(call.to_address_size(), 1);
    EXPECT_EQ(call.to_address(0), "YOU1");
    EXPECT_EQ(call.from_address(), "ME1");
    EXPECT_EQ(call.from_address_type(), 5);
    EXPECT_EQ(call.preamble_length(), 2000);
    EXPECT_EQ(call.message(), "HELLO");
    EXPECT_EQ(call.lqa_ber(), 31);
    EXPECT_TRUE(call.lqa_report());
    // First transmission on a new frequency: tune preamble and gap, no vox.
    EXPECT_EQ(call.tune_preamble(), 2000);
    EXPECT_EQ(call.vox_preamble(), 0);
    EXPECT_EQ(call.silence_preamble(), 500);
    // Each matching request overwrites the result, so the last tuning to 7100000 decides. The
    // requests are read once the order is in, which means the radio must have been asked to tune
    // by then.
    bool tuned = false;
    for (auto& r : b.radio.requests())
        if (r.type() == SET_FREQUENCY && r.frequency() == 7100000)
            // The channel itself: of two on one frequency the radio takes
            // this one, in its mode.
            tuned = r.channels_size() == 1 && r.channels(0).name() == "CH1";
    EXPECT_TRUE(tuned);
    EXPECT_EQ(lc().state, lc_t::eSTATE_ALE_CALL);
    EXPECT_TRUE(lc().in_linking_with("YOU1"));
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_STATUS));
    auto st = events_of(LCEVT_CALL_STATUS)[0];
    EXPECT_EQ(st.frequency(), 7100000);
    EXPECT_EQ(st.channel_name(), "CH1");
    EXPECT_EQ(st.network_name(), "HF");

    // Sent: the response is awaited on the response timer.
    b.modem.complete_tx();
    // The clock stands still from here until the answer is delivered, so the response timer cannot
    // run out in between.
    ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_CALL_RESPONSE_WAIT));
    ASSERT_TRUE(running_afresh(lc().call_response_timer, 6000));

    // YOU1 answers: the acknowledgement goes out, and when it has been sent
    // the link stands.
    DecoderMsg response;
    response.set_type(DEC_MIL_STD_188_141A_ALE);
    response.add_to_address("ME1");
    response.set_from_address("YOU1");
    response.set_from_address_type("TIS");
    // The frequency is the one the call went out on. Type 6, BER 12 and SINAD 20 are distinct
    // values, so each can be recognised again in the link event below.
    response.set_frequency(7100000);
    response.set_selcall_type(6);
    response.set_ber(12);
    response.set_sinad(20);
    std::string bytes;
    response.SerializeToString(&bytes);
    mailbox::decodermsg().deliver(bytes);
    EncoderMsg ack = order(1);
    EXPECT_EQ(ack.type(), ENC_MIL_STD_188_141A_ALE);
    EXPECT_EQ(ack.subtype(), EncoderMsg::MIL_STD_188_141A_ACK);
    EXPECT_EQ(ack.to_address(0), "YOU1");
    // The next complete_tx() must end the acknowledgement, so the test first waits until the
    // controller is in that state.
    ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_ACK));
    b.modem.complete_tx();
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_LINKED));
    ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_LINKED));
    // Counted without a wait of its own: the handshake event has to be out by the time the link is
    // announced and the state has moved.
    EXPECT_EQ(events_of(LCEVT_ALE_HANDSHAKE_COMPLETE).size(), 1u);
    auto linked = events_of(LCEVT_CALL_LINKED)[0];
    EXPECT_EQ(linked.from_address(), "ME1");
    EXPECT_EQ(linked.to_address(), "YOU1");
    EXPECT_EQ(linked.call_type(), 6);
    EXPECT_EQ(linked.message_type(), 120);
    EXPECT_EQ(linked.ber(), 12);
    EXPECT_EQ(linked.sinad(), 20);
    EXPECT_EQ(linked.frequency(), 7100000);
    EXPECT_EQ(linked.channel_name(), "CH1");
    EXPECT_EQ(linked.network_name(), "HF");
    // The response carried no message, so this text can only come from the caller's own request.
    EXPECT_EQ(linked.message(), "HELLO");
    EXPECT_FALSE(linked.aqc());
    EXPECT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B ALE]: Call linked."));
    EXPECT_TRUE(lc().ale_linked.load());
    // Other kinds of post may be recorded too, so only the link reports are kept; the network's
    // SHARES setting must produce exactly one.
    std::vector<recording_reports::post> posts;
    for (const auto& p : b.reports->posts())
        if (p.kind == "shares_linked") posts.push_back(p);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].to, "YOU1");
    EXPECT_EQ(posts[0].from, "ME1");
    EXPECT_EQ(posts[0].hz, 7100000);

    // The link idles out: leave-link to the partner, then idle.
    ASSERT_TRUE(running_afresh(lc().link_timer, 360000));
    // The clock is manual, so six minutes pass at once; the extra 100 ms puts the time safely
    // beyond the expiry.
    b.tick(360000 + 100);
    EncoderMsg leave = order(2);
    EXPECT_EQ(leave.subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    ASSERT_EQ(leave.to_address_size(), 1);
    EXPECT_EQ(leave.to_address(0), "YOU1");
    // Type 3 is the one the two-stations test hands to the other side as TWAS, the sign-off of a
    // station that is ending the exchange.
    EXPECT_EQ(leave.from_address_type(), 3);
    EXPECT_EQ(leave.preamble_length(), 0);
    // The same frequency: vox preamble now.
    EXPECT_EQ(leave.tune_preamble(), 0);
    EXPECT_EQ(leave.vox_preamble(), 300);
    EXPECT_EQ(lc().state, lc_t::eSTATE_ALE_HANGUP);
    EXPECT_TRUE(status_seen("Link timed out. Call ended."));
    // The hang-up is itself a transmission: the call is reported hung up and the state goes idle
    // once it has been sent.
    b.modem.complete_tx();
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_HUNGUP));
    EXPECT_TRUE(state_is(lc_t::eSTATE_IDLE));
}

TEST_F(transmit, listening_before_a_call_sends_on_quiet_and_moves_on_from_busy_channels) {
    station();
    // CH1 measured toward YOU1 ranks first; CH2 follows by frequency.
    seed_lqa(b, "YOU1", "CH1", 7100000, 2, 25);
    send_request(
        tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL, "YOU1", "AUTO", "HF"));
    // Unlike the first test, this one leaves enable_lbt as the bench set it, so the controller
    // listens before it hands the modem an order.
    ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_CALL_LBT));
    EXPECT_TRUE(b.log.wait_for_text("Listening for call channel activity..."));
    EXPECT_EQ(lc().get_call_channel().name, "CH1");
    EXPECT_TRUE(b.modem.orders().empty());

    // Activity on CH1: it goes on the busy list and CH2 is listened to.
    lc().lbt_detected = true;
    b.tick(3000 + 100);
    EXPECT_EQ(lc().state, lc_t::eSTATE_ALE_CALL_LBT);
    EXPECT_EQ(lc().get_call_channel().name, "CH2");
    ASSERT_TRUE(have_events(LCEVT_LBT_DETECT, 1));
    EXPECT_EQ(events_of(LCEVT_LBT_DETECT).at(0).channel_name(), "CH1");
    // A double streamed with the default six digits of precision prints 7100000 as 7.1e+06.
    EXPECT_TRUE(b.log.wait_for_text("Channel 7.1e+06 busy, will retry."));
    EXPECT_TRUE(b.modem.orders().empty());

    // CH2 stays quiet: the call goes out there, with CH2's quality.
    b.tick(3000 + 100);
    EncoderMsg call = order(0);
    EXPECT_EQ(lc().state, lc_t::eSTATE_ALE_CALL);
    EXPECT_EQ(call.to_address(0), "YOU1");
    EXPECT_EQ(call.from_address(), "ME1");
    EXPECT_EQ(call.preamble_length(), 2000);
    // The first test's call, with nothing measured, carries 31 as well. CH1's seeded measurement
    // must not follow the call over to CH2.
    EXPECT_EQ(call.lqa_ber(), 31);
    EXPECT_TRUE(call.lqa_report());
    ASSERT_TRUE(have_events(LCEVT_CALL_STATUS, 1));
    EXPECT_EQ(status_frequencies(), std::vector<double>{10145000});
    // Never measured toward YOU1, CH2 keeps its configured name.
    EXPECT_EQ(events_of(LCEVT_CALL_STATUS).at(0).channel_name(), "CH2");
    EXPECT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B ALE]: No channel activity heard."));
}

TEST_F(transmit, a_call_whose_channels_are_all_busy_gives_up) {
    station();
    // With the radio marked as scanning, giving up must also set it scanning again, which the last
    // radio request below confirms.
    lc().radio_scanning = true;
    send_request(
        tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL, "YOU1", "AUTO", "HF"));
    ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_CALL_LBT));
    // Retry count 2: each channel is heard busy twice before it is given up.
    for (int window = 0; window < 4; ++window) {
        ASSERT_EQ(lc().state, lc_t::eSTATE_ALE_CALL_LBT) << window;
        lc().lbt_detected = true;
        b.tick(3000 + 100);
    }
    EXPECT_EQ(lc().state, lc_t::eSTATE_IDLE);
    EXPECT_TRUE(b.modem.orders().empty());
    // The waits accept more events than asked for, so the exact counts are checked further down,
    // after the closing log line has appeared.
    ASSERT_TRUE(have_events(LCEVT_LBT_ABORT, 1));
    ASSERT_TRUE(have_events(LCEVT_LBT_DETECT, 4));
    ASSERT_TRUE(b.log.wait_for_text("No clear channels left to try."));
    auto failed = events_of(LCEVT_LINK_FAILED);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].message(), "Some channels busy, try again later.");
    EXPECT_EQ(events_of(LCEVT_LBT_ABORT).size(), 1u);
    EXPECT_EQ(events_of(LCEVT_LBT_DETECT).size(), 4u);
    // Four busy windows leave two of these lines, matching the two channels given up.
    EXPECT_EQ(b.log.lines_with("still busy.").size(), 2u);
    EXPECT_EQ(b.radio.request_types().back(), SCAN_RESUME);
}

TEST_F(transmit, retries_make_one_plus_the_retry_count_calls_per_channel) {
    station();
    for (int retries : {0, 2}) {
        SCOPED_TRACE(retries);
        lc().go_idle();
        // The modem's orders are not cleared between rounds, unlike events and log, so they are
        // counted from here. The round without retries adds 2 orders; the round with two retries
        // starts at 2 and ends at 8.
        const size_t before = b.modem.orders().size();
        b.events.clear();
        b.log.clear();
        lc().enable_lbt = false;
        lc().call_retry_count = retries;
        send_request(
            tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL, "YOU1", "AUTO", "HF"));
        const int per_channel = 1 + retries;
        for (int n = 0; n < 2 * per_channel; ++n) {
            ASSERT_TRUE(b.modem.wait_for_orders(before + n + 1)) << n;
            // The first call's status comes from the request's thread after
            // its order: wait for it, or a retry's status could overtake it.
            ASSERT_TRUE(have_events(LCEVT_CALL_STATUS, n + 1)) << n;
            EXPECT_EQ(lc().state, lc_t::eSTATE_ALE_CALL);
            b.modem.complete_tx();
            ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_CALL_RESPONSE_WAIT));
            // Without this wait the tick could come before the timer starts; the call would then
            // never time out and the next order would not arrive.
            ASSERT_TRUE(running_afresh(lc().call_response_timer, 6000));
            b.tick(6000 + 100);
        }
        ASSERT_TRUE(status_seen("No replies heard."));
        EXPECT_EQ(lc().state, lc_t::eSTATE_IDLE);
        EXPECT_EQ(b.modem.orders().size(), before + 2 * per_channel);
        // All calls on one channel come before the next channel is tried. With nothing measured,
        // 10145000 leads; for two retries the list is three times 10145000, then three times
        // 7100000.
        std::vector<double> expected;
        for (double hz : {10145000.0, 7100000.0})
            for (int i = 0; i < per_channel; ++i) expected.push_back(hz);
        ASSERT_TRUE(have_events(LCEVT_CALL_STATUS, expected.size()));
        EXPECT_EQ(status_frequencies(), expected);
        EXPECT_EQ(events_of(LCEVT_LINK_FAILED).at(0).message(), "No replies heard.");
        EXPECT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B ALE]: Call hungup."));
        EXPECT_TRUE(
            b.log.wait_for_text("[MIL-STD-188-141B ALE]: Selected next frequency: 7100000 on HF"));
    }
}

TEST_F(transmit, a_link_whose_partner_never_reaches_the_traffic_channel_is_reported_ended) {
    struct row {
        const char* network;
        const char* report_sys;
        // Null means that no report may be posted for the row.
        const char* kind;
        const char* net_posted;
    };
    // The HFLINK post carries the network name with a 2 after each letter, so HFN is expected as
    // H2F2N2.
    const row rows[] = {
        {"HFN", "HFLINK", "hflink_unlinked", "H2F2N2"},
        {"HF", "SHARES", "shares_unlinked", ""},
        {"HF", "None", nullptr, ""},
    };
    seed_channel(b, "CH1", 7100000);
    for (const char* n : {"HF", "HFN"}) {
        seed_address(b, "ME1", n);
        lc().write_text(lc().station_id, "STATION");
    }
    for (const row& r : rows) {
        SCOPED_TRACE(r.report_sys);
        lc().go_idle();
        const size_t before = b.reports->posts().size();
        Network net;
        net.name = r.network;
        net.report_sys = r.report_sys;
        // No network is seeded in this test: the call network set here supplies the report system
        // for the row.
        lc().set_call_network(net);
        Channel ch;
        ch.name = "CH1";
        ch.frequency = 7100000;
        lc().set_call_channel(ch);
        lc().reporting = true;
        // The link is put in place by hand, with state, flag and partner, because no handshake is
        // run.
        lc().force_next_state(lc_t::eSTATE_ALE_LINKED);
        lc().ale_linked = true;
        lc().put_in_link_with("YOU1");
        // This must come before the link timer expires. It makes the time-out count as a failed
        // wait for the traffic channel, which goes straight to idle, whereas the idle link in the
        // first test sends a leave-link and passes through the hang-up state.
        ASSERT_TRUE(lc().qsy_traffic_next_state_setup());
        lc().link_timer.start(1000);
        b.tick(1100);
        EXPECT_EQ(lc().state, lc_t::eSTATE_IDLE);
        EXPECT_TRUE(lc().qsy_traffic_state_idle());
        EXPECT_FALSE(lc().ale_linked.load());
        EXPECT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B ALE]: Timed out waiting for QSY"));
        auto posts = b.reports->posts();
        // Leaves the loop pass before `kind` is compared or turned into a string, which a null
        // pointer does not allow.
        if (!r.kind) {
            EXPECT_EQ(posts.size(), before);
            continue;
        }
        ASSERT_EQ(posts.size(), before + 1);
        const auto& p = posts.back();
        EXPECT_EQ(p.kind, r.kind);
        EXPECT_EQ(p.hz, 7100000);
        if (std::string(r.kind) == "hflink_unlinked") {
            EXPECT_EQ(p.net, r.net_posted);
            EXPECT_EQ(p.nick_or_station, "STATION");
        } else {
            // The partner the link was with, and the own address on its network.
            EXPECT_EQ(p.to, "YOU1");
            EXPECT_EQ(p.from, "ME1");
        }
    }
}

TEST_F(transmit, aqc_calls_and_links_end_on_their_timers) {
    seed_channel(b, "CH1", 7100000);
    seed_network(b, {"AQ", 5, 1, 0, 200, "CH1", ""});
    seed_address(b, "ME1", "AQ");
    ASSERT_TRUE(eventually([&] {
        const auto nets = lc().copy_networks();
        const Network* n = find_network(nets, "AQ");
        return n && n->channel_names.size() == 1;
    }));
    lc().enable_lbt = false;
    // One retry on a single channel gives two calls, which the loop below counts from 1.
    lc().call_retry_count = 1;
    send_request(
        tx_request(LCTX_MIL_STD_188_141A_AQC, tx::MIL_STD_188_141A_CALL, "YOU1", "CH1", "AQ"));
    // A relayed mail rides on this call: it leaves the store when the call fails.
    lc().relay_message_id = 4321;
    lc().relay_pending = true;
    for (size_t n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(b.modem.wait_for_orders(n));
        EncoderMsg o = b.modem.orders()[n - 1];
        EXPECT_EQ(o.type(), ENC_MIL_STD_188_141A_AQC);
        EXPECT_EQ(o.subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
        EXPECT_EQ(o.to_address(0), "YOU1");
        EXPECT_EQ(o.from_address(), "ME1");
        EXPECT_EQ(o.preamble_length(), 1000);
        b.modem.complete_tx();
        ASSERT_TRUE(state_is(lc_t::eSTATE_AQC_CALL_RESPONSE_WAIT));
        ASSERT_TRUE(running_afresh(lc().call_response_timer, 6000));
        // The first expiry brings the second call; the second expiry, with no retry left, ends in
        // idle and drops the relayed mail.
        b.tick(6000 + 100);
    }
    EXPECT_EQ(lc().state, lc_t::eSTATE_IDLE);
    EXPECT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B AQC]: No replies heard. Call hungup."));
    EXPECT_TRUE(
        b.log.wait_for_text("Removing failed (DTM message never ACKED) relay message 4321"));
    EXPECT_FALSE(lc().relay_pending.load());
    EXPECT_TRUE(have_events(LCEVT_SOUND_COMPLETE_EVENT, 1));
    EXPECT_TRUE(status_seen("No replies heard."));
    EXPECT_EQ(b.modem.orders().size(), 2u);

    // An AQC link left idle: the leave-link to the partner.
    lc().force_next_state(lc_t::eSTATE_AQC_LINKED);
    lc().aqc_linked = true;
    lc().put_in_link_with("YOU1");
    lc().write_text(lc().own_address_in_use, "ME1");
    lc().link_timer.start(1000);
    b.tick(1100);
    // The two failed calls are still in the modem's list, so the leave-link is the third order, at
    // index 2.
    ASSERT_TRUE(b.modem.wait_for_orders(3));
    EncoderMsg leave = b.modem.orders()[2];
    EXPECT_EQ(leave.type(), ENC_MIL_STD_188_141A_AQC);
    EXPECT_EQ(leave.subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    EXPECT_EQ(leave.to_address(0), "YOU1");
    EXPECT_EQ(leave.from_address_type(), 3);
    EXPECT_EQ(lc().state, lc_t::eSTATE_AQC_HANGUP);
    // The link flag has already dropped although complete_tx() was not called for the leave-link.
    EXPECT_FALSE(lc().aqc_linked.load());
    EXPECT_TRUE(status_seen("Link timeout."));
    EXPECT_TRUE(status_seen("Link timed out. Call ended."));

    // No acknowledgement of the station's response: idle, link failed.
    lc().go_idle();
    // The failed calls above already left a link-failed event. Without the clear, the wait below
    // would be met by that one and index 0 would read its message.
    b.events.clear();
    lc().force_next_state(lc_t::eSTATE_AQC_ACK_WAIT);
    lc().call_ack_timer.start(1000);
    b.tick(1100);
    EXPECT_EQ(lc().state, lc_t::eSTATE_IDLE);
    ASSERT_TRUE(have_events(LCEVT_LINK_FAILED, 1));
    EXPECT_EQ(events_of(LCEVT_LINK_FAILED)[0].message(), "");
}

}  // namespace

}  // namespace tavrel

// The caller's side of the link machine against the stand-in radio and modem
// and the real database: transmit requests, the end of each transmission,
// listen before transmit, retries over the ranked channels, time-outs on the
// manual clock.
#include <gtest/gtest.h>

#include "link/tests/harness/link_harness.h"

namespace tavrel {

namespace {

using namespace link_harness;
using lc_t = linkcontroller;
using tx = LinkControllerTxMsg;

struct transmit : ::testing::Test {
    bench b;
    lc_t& lc() { return b.lc(); }

    void SetUp() override { ASSERT_TRUE(b.wait_loaded()); }

    // Two channels on an ALE network that reports to SHARES, and a primary
    // own address on it.
    void station() {
        seed_channel(b, "CH1", 7100000);
        seed_channel(b, "CH2", 10145000);
        seed_network(b, {"HF", 6, 2, 0, 200, "CH1,CH2", "SHARES"});
        seed_address(b, "ME1", "HF");
        ASSERT_TRUE(eventually([&] {
            const Network* n = find_network(lc().copy_networks(), "HF");
            return n && n->channel_names.size() == 2;
        }));
    }

    bool state_is(int s) {
        return eventually([&] { return lc().state == s; });
    }
    // A timer started afresh (the manual clock has not moved since).
    bool running_afresh(timer& t, int ms) {
        return eventually([&] { return t.started_with() == ms && t.remaining() == ms; });
    }
    EncoderMsg order(size_t i) {
        EXPECT_TRUE(b.modem.wait_for_orders(i + 1));
        auto all = b.modem.orders();
        return all.size() > i ? all[i] : EncoderMsg();
    }
    // Waits until `n` events of the type have been collected.
    bool have_events(int type, size_t n) {
        return b.events.wait_for([&](const std::vector<std::string>& items) {
            size_t count = 0;
            for (const std::string& s : items) {
                LinkControllerRxMsg m;
                if (m.ParseFromString(s) && m.type() == type) ++count;
            }
            return count >= n;
        });
    }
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
    bool tuned = false;
    for (auto& r : b.radio.requests())
        if (r.type() == SET_FREQUENCY && r.frequency() == 7100000) tuned = true;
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
    ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_CALL_RESPONSE_WAIT));
    ASSERT_TRUE(running_afresh(lc().call_response_timer, 6000));

    // The receive path heard the response and has sent the acknowledgement.
    lc().lqa_ber_inbound = 12;
    lc().lqa_sinad_inbound = 20;
    lc().put_in_link_with("YOU1");
    ASSERT_TRUE(lc().next_state(lc_t::eSTATE_ALE_ACK));
    b.modem.complete_tx();
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_LINKED));
    ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_LINKED));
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
    EXPECT_EQ(linked.message(), "HELLO");
    EXPECT_FALSE(linked.aqc());
    EXPECT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B ALE]: Call linked."));
    EXPECT_TRUE(lc().ale_linked.load());
    auto posts = b.reports->posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].kind, "shares_linked");
    EXPECT_EQ(posts[0].to, "YOU1");
    EXPECT_EQ(posts[0].from, "ME1");
    EXPECT_EQ(posts[0].hz, 7100000);

    // The link idles out: leave-link to the partner, then idle.
    ASSERT_TRUE(running_afresh(lc().link_timer, 360000));
    b.tick(360000 + 100);
    EncoderMsg leave = order(1);
    EXPECT_EQ(leave.subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    ASSERT_EQ(leave.to_address_size(), 1);
    EXPECT_EQ(leave.to_address(0), "YOU1");
    EXPECT_EQ(leave.from_address_type(), 3);
    EXPECT_EQ(leave.preamble_length(), 0);
    // The same frequency: vox preamble now.
    EXPECT_EQ(leave.tune_preamble(), 0);
    EXPECT_EQ(leave.vox_preamble(), 300);
    EXPECT_EQ(lc().state, lc_t::eSTATE_ALE_HANGUP);
    EXPECT_TRUE(status_seen("Link timed out. Call ended."));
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
    EXPECT_TRUE(b.log.wait_for_text("Channel 7.1e+06 busy, will retry."));
    EXPECT_TRUE(b.modem.orders().empty());

    // CH2 stays quiet: the call goes out there, with CH2's quality.
    b.tick(3000 + 100);
    EncoderMsg call = order(0);
    EXPECT_EQ(lc().state, lc_t::eSTATE_ALE_CALL);
    EXPECT_EQ(call.to_address(0), "YOU1");
    EXPECT_EQ(call.from_address(), "ME1");
    EXPECT_EQ(call.preamble_length(), 2000);
    EXPECT_EQ(call.lqa_ber(), 31);
    EXPECT_TRUE(call.lqa_report());
    ASSERT_TRUE(have_events(LCEVT_CALL_STATUS, 1));
    EXPECT_EQ(status_frequencies(), std::vector<double>{10145000});
    EXPECT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B ALE]: No channel activity heard."));
}

TEST_F(transmit, a_call_whose_channels_are_all_busy_gives_up) {
    station();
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
    ASSERT_TRUE(have_events(LCEVT_LBT_ABORT, 1));
    ASSERT_TRUE(have_events(LCEVT_LBT_DETECT, 4));
    ASSERT_TRUE(b.log.wait_for_text("No clear channels left to try."));
    auto failed = events_of(LCEVT_LINK_FAILED);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].message(), "Some channels busy, try again later.");
    EXPECT_EQ(events_of(LCEVT_LBT_ABORT).size(), 1u);
    EXPECT_EQ(events_of(LCEVT_LBT_DETECT).size(), 4u);
    EXPECT_EQ(b.log.lines_with("still busy.").size(), 2u);
    EXPECT_EQ(b.radio.request_types().back(), SCAN_RESUME);
}

TEST_F(transmit, retries_make_one_plus_the_retry_count_calls_per_channel) {
    station();
    for (int retries : {0, 2}) {
        SCOPED_TRACE(retries);
        lc().go_idle();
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
            EXPECT_EQ(lc().state, lc_t::eSTATE_ALE_CALL);
            b.modem.complete_tx();
            ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_CALL_RESPONSE_WAIT));
            ASSERT_TRUE(running_afresh(lc().call_response_timer, 6000));
            b.tick(6000 + 100);
        }
        ASSERT_TRUE(status_seen("No replies heard."));
        EXPECT_EQ(lc().state, lc_t::eSTATE_IDLE);
        EXPECT_EQ(b.modem.orders().size(), before + 2 * per_channel);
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

}  // namespace

}  // namespace tavrel

// The timer pass on the manual clock: a network's sounding cycle from its
// timer to its end, a call that puts a sounding off, the global timers, and
// the response windows of the station's own AnyCall and NetCall with the slot
// timing behind them.
#include <gtest/gtest.h>

#include <chrono>

#include "link/tests/harness/link_harness.h"
#include "linkcontrollerctrlmsg.pb.h"

namespace tavrel {

namespace {

using namespace link_harness;
using lc_t = linkcontroller;
using tx = LinkControllerTxMsg;

struct timer_pass : ::testing::Test {
    bench b;
    lc_t& lc() { return b.lc(); }
    void SetUp() override { ASSERT_TRUE(b.wait_loaded()); }

    bool state_is(int s) {
        return eventually([&] { return lc().state == s; });
    }
    bool running_afresh(timer& t, int ms) {
        return eventually([&] { return t.remaining() == ms; });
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
    size_t count_of(int type) {
        size_t n = 0;
        for (int t : b.events.types()) n += t == type;
        return n;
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
    // Three channels on an ALE network sounded every 10 minutes.
    void sounding_station() {
        seed_channel(b, "S1", 7000000);
        seed_channel(b, "S2", 7100000);
        seed_channel(b, "S3", 7200000);
        seed_network(b, {"SND", 6, 3, 10, 200, "S1,S2,S3", ""});
        seed_address(b, "ME1", "SND");
        ASSERT_TRUE(eventually([&] {
            const auto nets = lc().copy_networks();
            const Network* n = find_network(nets, "SND");
            return n && n->channel_names.size() == 3;
        }));
    }
};

TEST_F(timer_pass, a_network_that_is_not_aqc_sounds_in_ale) {
    // Both ways to a sounding choose the same kind: AQC-ALE only on an AQC
    // network.
    seed_channel(b, "S1", 7000000);
    seed_network(b, {"SND", 7, 3, 10, 200, "S1", ""});
    seed_address(b, "ME1", "SND");
    ASSERT_TRUE(eventually([&] { return find_network(lc().copy_networks(), "SND") != nullptr; }));
    lc().radio_scanning = true;
    lc().enable_sounding = true;
    b.tick(60000 + 100);
    ASSERT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B ALE]: Time to Sound on SND"));
    b.tick(3000 + 100);
    ASSERT_TRUE(b.modem.wait_for_orders(1));
    EXPECT_EQ(b.modem.orders()[0].subtype(), EncoderMsg::MIL_STD_188_141A_SOUND);
    EXPECT_EQ(b.modem.orders()[0].type(), ENC_MIL_STD_188_141A_ALE);
}

TEST_F(timer_pass, a_sounding_cycle_visits_every_channel_and_retries_the_busy_one_once) {
    sounding_station();
    lc().radio_scanning = true;
    lc().enable_sounding = true;

    // The network's first interval comes from the random source: 60000 ms.
    b.tick(60000 + 100);
    ASSERT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B ALE]: Time to Sound on SND"));
    EXPECT_EQ(lc().state, lc_t::eSTATE_ALE_SOUND_LBT);
    EXPECT_TRUE(have_events(LCEVT_SOUND_EVENT));

    auto sound_after_quiet_window = [&](size_t n) {
        b.tick(3000 + 100);
        ASSERT_TRUE(b.modem.wait_for_orders(n));
        EXPECT_EQ(lc().state, lc_t::eSTATE_ALE_SOUND);
        EncoderMsg o = b.modem.orders()[n - 1];
        EXPECT_EQ(o.type(), ENC_MIL_STD_188_141A_ALE);
        EXPECT_EQ(o.subtype(), EncoderMsg::MIL_STD_188_141A_SOUND);
        EXPECT_EQ(o.from_address(), "ME1");
        EXPECT_EQ(o.from_address_type(), 3);
        EXPECT_EQ(o.preamble_length(), 3000);
        EXPECT_EQ(o.to_address_size(), 0);
        b.modem.complete_tx();
    };
    // The radio scans: a scan cycle runs between two soundings, and its end
    // brings the next channel.
    auto scan_cycle = [&] {
        ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_SOUND_SCAN));
        ASSERT_TRUE(eventually([&] { return b.radio.request_types().back() == START_SCAN_CYCLE; }));
        b.radio.publish(radio_standin::event_json(CYCLE_COMPLETE));
        ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_SOUND_LBT));
        // The listening window starts after the state moves: a tick before
        // it would find nothing to end.
        ASSERT_TRUE(running_afresh(lc().lbt_timer, 3000));
    };

    sound_after_quiet_window(1);  // S1
    scan_cycle();
    lc().lbt_detected = true;  // S2 busy: kept for a retry, S3 listened to
    b.tick(3000 + 100);
    EXPECT_TRUE(b.log.wait_for_text("Channel 7.1e+06 busy, will retry."));
    sound_after_quiet_window(2);  // S3
    scan_cycle();
    EXPECT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B ALE]: Retrying Sounding on 7100000"));
    sound_after_quiet_window(3);  // S2

    ASSERT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B ALE]: Sounding complete."));
    ASSERT_TRUE(state_is(lc_t::eSTATE_IDLE));
    EXPECT_TRUE(have_events(LCEVT_SOUND_COMPLETE_EVENT));
    ASSERT_TRUE(have_events(LCEVT_CALL_STATUS, 3));
    std::vector<double> sounded;
    for (auto& e : events_of(LCEVT_CALL_STATUS)) sounded.push_back(e.frequency());
    EXPECT_EQ(sounded, (std::vector<double>{7000000, 7200000, 7100000}));
    // The network's next sounding is its own interval away.
    const auto nets = lc().copy_networks();
    const Network* n = find_network(nets, "SND");
    ASSERT_NE(n, nullptr);
    Network copy = *n;
    EXPECT_EQ(left_ms(copy.sounding_timer), 600000);
    EXPECT_TRUE(eventually([&] { return b.radio.request_types().back() == SCAN_RESUME; }));
}

TEST_F(timer_pass, a_call_request_puts_a_sounding_off) {
    sounding_station();
    ASSERT_TRUE(eventually([&] { return !lc().copy_channels().empty(); }));
    // No station to rank toward: the network's own channels are sounded.
    send_request(
        tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_SOUND, "", "AUTO", "SND"));
    ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_SOUND_LBT));

    send_request(
        tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL, "YOU1", "S2", "SND"));
    ASSERT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B ALE]: Call requested, deferred sounding."));
    EXPECT_TRUE(have_events(LCEVT_SOUND_COMPLETE_EVENT));
    // The call is taken in the same pass, and listens on its own channel.
    ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_CALL_LBT));
    EXPECT_EQ(lc().get_call_channel().name, "S2");
    EXPECT_TRUE(lc().sounding_active.load());
    EXPECT_EQ(lc().sound_timer.remaining(), 60000);
}

TEST_F(timer_pass, the_transmit_watchdog_goes_first_and_ends_the_dtm_wait_with_the_call) {
    lc().force_next_state(lc_t::eSTATE_ALE_CALL);
    lc().dtm_block_total = 4;
    lc().tx_watchdog_timer.start(1000);
    lc().dtm_block_timer.start(1000);
    b.tick(1100);
    EXPECT_EQ(lc().state, lc_t::eSTATE_IDLE);
    EXPECT_TRUE(have_events(LCEVT_CALL_ABORTED));
    EXPECT_TRUE(b.log.wait_for_text("CRITICAL FAULT: TX TIMEOUT, PTT TURNED OFF, ABORT"));
    EXPECT_EQ(b.radio.request_types().back(), PTT_OFF);
    EXPECT_TRUE(lc().tx_watchdog_timer.stopped());
    // Going idle dropped the partial message, stopped its timer and said
    // so once: the DTM time-out has nothing left to do, in this tick or the
    // next.
    EXPECT_TRUE(lc().dtm_block_timer.stopped());
    EXPECT_TRUE(have_events(LCEVT_DTM_MESSAGE_ABORT));
    EXPECT_EQ(lc().dtm_block_total, 0);
    b.tick(100);
    EXPECT_TRUE(have_events(LCEVT_CALL_ABORTED));
    EXPECT_EQ(count_of(LCEVT_DTM_MESSAGE_ABORT), 1u);
    b.events.clear();

    // Alone, the DTM time-out drops the partial message.
    lc().dtm_block_timer.start(1000);
    b.tick(1100);
    EXPECT_TRUE(have_events(LCEVT_DTM_MESSAGE_ABORT));
    EXPECT_TRUE(lc().dtm_block_timer.stopped());
    EXPECT_EQ(lc().dtm_block_total, 0);
    EXPECT_TRUE(
        b.log.wait_for_text("Failed to receive next dtm block before timeout, buffer cleared..."));
}

TEST_F(timer_pass, the_heartbeat_names_its_next_time_and_waits_while_reporting_is_off) {
    lc().reporting = false;
    lc().heartbeat_timer.start(600000);
    b.tick(600000 + 100);
    EXPECT_TRUE(b.reports->posts().empty());
    EXPECT_TRUE(lc().heartbeat_timer.expired());

    lc().reporting = true;
    using namespace std::chrono;
    const int64_t now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    b.tick(100);
    auto posts = b.reports->posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].kind, "heartbeat");
    EXPECT_GE(posts[0].next_s, now + 600);
    EXPECT_LE(posts[0].next_s, now + 602);
    EXPECT_EQ(lc().heartbeat_timer.remaining(), 600000);
}

TEST_F(timer_pass, group_calls_wait_for_every_slot_then_acknowledge_all_who_answered) {
    seed_channel(b, "CH1", 7100000);
    seed_network(b, {"HF", 6, 2, 0, 200, "CH1", ""});
    seed_address(b, "ABC", "HF");
    LinkControllerCtrlMsg nets;
    nets.set_type(LC_SET_ALE_NETS);
    auto* net = nets.add_ale_nets();
    net->set_name("NET ONE");
    net->set_address("NET1");
    net->set_network("HF");
    for (const char* m : {"ABC", "DEFG", "XY"}) net->add_members(m);
    ASSERT_EQ(b.command(nets).type(), OK);
    lc().enable_lbt = false;

    struct group {
        const char* to;
        int window_ms;
        const char* waiting;
        const char* nobody;
        std::vector<std::string> answered;
        std::vector<std::string> ack_to;
    };
    const group groups[] = {
        {"@@?",
         44427,
         "Waiting for AnyCall responses...",
         "[MIL-STD-188-141B ALE]: No replies heard. AnyCall hungup.",
         {"DEF1", "XY2"},
         {"DEF1", "XY2"}},
        {"@@?",
         44427,
         "Waiting for AnyCall responses...",
         "[MIL-STD-188-141B ALE]: No replies heard. AnyCall hungup.",
         {},
         {}},
        {"NET1",
         9147,
         "Waiting for NetCall responses...",
         "[MIL-STD-188-141B ALE]: No replies heard. NetCall hungup.",
         {"DEFG"},
         {"NET1"}},
        {"NET1",
         9147,
         "Waiting for NetCall responses...",
         "[MIL-STD-188-141B ALE]: No replies heard. NetCall hungup.",
         {},
         {}},
    };
    for (const group& g : groups) {
        SCOPED_TRACE(g.to + std::string(" answered by ") + std::to_string(g.answered.size()));
        lc().go_idle();
        b.events.clear();
        const size_t before = b.modem.orders().size();
        send_request(
            tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL, g.to, "CH1", "HF"));
        ASSERT_TRUE(b.modem.wait_for_orders(before + 1));
        b.modem.complete_tx();
        ASSERT_TRUE(state_is(lc_t::eSTATE_ALE_CALL_RESPONSE_WAIT));
        ASSERT_TRUE(running_afresh(lc().call_response_timer, g.window_ms));
        EXPECT_TRUE(status_seen(g.waiting));
        for (const std::string& a : g.answered) lc().put_in_link_with(a);

        b.tick(g.window_ms - 100);
        EXPECT_EQ(lc().state, lc_t::eSTATE_ALE_CALL_RESPONSE_WAIT);
        b.tick(200);
        if (g.answered.empty()) {
            EXPECT_EQ(lc().state, lc_t::eSTATE_IDLE);
            EXPECT_TRUE(b.log.wait_for_text(g.nobody));
            EXPECT_TRUE(status_seen("No replies heard."));
            EXPECT_EQ(b.modem.orders().size(), before + 1);
            continue;
        }
        ASSERT_TRUE(b.modem.wait_for_orders(before + 2));
        EncoderMsg ack = b.modem.orders()[before + 1];
        EXPECT_EQ(ack.subtype(), EncoderMsg::MIL_STD_188_141A_ACK);
        EXPECT_EQ(std::vector<std::string>(ack.to_address().begin(), ack.to_address().end()),
                  g.ack_to);
        EXPECT_EQ(ack.from_address(), "ABC");
        EXPECT_FALSE(ack.lqa_report());
        EXPECT_EQ(lc().state, lc_t::eSTATE_ALE_ACK);
        EXPECT_EQ(left_ms(lc().call_ack_timer), 4000);
    }
}

TEST_F(timer_pass, slot_timing_follows_word_counts) {
    EXPECT_EQ(lc_t::roundUp(0, 3), 0);
    EXPECT_EQ(lc_t::roundUp(4, 3), 6);
    EXPECT_EQ(lc_t::roundUp(6, 3), 6);
    EXPECT_EQ(lc_t::roundUp(5, 0), 5);

    struct anycall_row {
        bool lqa;
        int slot0, slot1, slot2, slot15, response, ack;
    };
    for (const anycall_row& r : {anycall_row{false, 2613, 2613, 5227, 39200, 44427, 45211},
                                 anycall_row{true, 3005, 3005, 6011, 45080, 51091, 51875}}) {
        SCOPED_TRACE(r.lqa);
        int32_t wait = 0, slot0 = 0;
        lc().anycall_wait_for_timeslot_time(1, r.lqa, wait, slot0);
        EXPECT_EQ(slot0, r.slot0);
        EXPECT_EQ(wait, r.slot1);
        lc().anycall_wait_for_timeslot_time(2, r.lqa, wait, slot0);
        EXPECT_EQ(wait, r.slot2);
        lc().anycall_wait_for_timeslot_time(15, r.lqa, wait, slot0);
        EXPECT_EQ(wait, r.slot15);
        int response = 0;
        lc().anycall_wait_for_response_time(r.lqa, response);
        EXPECT_EQ(response, r.response);
        int32_t ack = 0;
        lc().anycall_wait_for_ack_time(r.lqa, ack);
        EXPECT_EQ(ack, r.ack);
    }

    // A net whose third slot is empty: the called side counts the empty slot,
    // the caller's count ends at it.
    LinkControllerCtrlMsg nets;
    nets.set_type(LC_SET_ALE_NETS);
    auto* net = nets.add_ale_nets();
    net->set_address("NET1");
    for (const char* m : {"ABC", "DEFG", "", "XY"}) net->add_members(m);
    ASSERT_EQ(b.command(nets).type(), OK);

    int32_t slot = 0, wait = 0, slot0 = 0;
    lc().write_text(lc().own_address_in_use, "DEFG");
    lc().netcall_wait_for_timeslot_time("NET1", "ABC", slot, wait, slot0);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(wait, 3659);
    EXPECT_EQ(slot0, 1829);
    lc().write_text(lc().own_address_in_use, "XY");
    lc().netcall_wait_for_timeslot_time("NET1", "ABC", slot, wait, slot0);
    EXPECT_EQ(slot, 4);     // ABC 3 + DEFG 6 characters before it
    EXPECT_EQ(wait, 7317);  // (4 slots x 11 + 3 + 9) words
    // Not a member: slot 1, and the configuration error.
    lc().write_text(lc().own_address_in_use, "ZZZ");
    lc().netcall_wait_for_timeslot_time("NET1", "ABC", slot, wait, slot0);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(wait, 1829);
    EXPECT_TRUE(b.log.wait_for_text(
        "NET config problem, didn't find my call in member list for this net!"));

    int32_t response = 0, ack = 0;
    lc().write_text(lc().own_address_in_use, "ABC");
    lc().netcall_wait_for_response_time("NET1", response);
    // ABC and DEFG before the empty slot: n = 3, 9 characters.
    EXPECT_EQ(response, 7317);
    lc().netcall_wait_for_ack_time("NET1", ack);
    EXPECT_EQ(ack, response + 784);
}

}  // namespace

}  // namespace tavrel

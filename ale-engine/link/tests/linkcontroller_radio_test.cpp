// Requests to the radio controller as the stand-in radio sees them, and the
// radio events the controller acts on.
#include <gtest/gtest.h>

#include "link/tests/harness/link_harness.h"
#include "linkcontrollerrxmsg.pb.h"

namespace tavrel {

namespace {

using namespace link_harness;
using lc_t = linkcontroller;

struct radio : ::testing::Test {
    bench b;
    void SetUp() override {
        ASSERT_TRUE(b.wait_loaded());
        b.radio.clear();
    }
};

TEST_F(radio, scan_requests_keep_their_preconditions) {
    lc_t& lc = b.lc();
    // Not scanning: nothing at all is sent, not even the mode.
    EXPECT_EQ(lc.catctrl_scan_resume(0), -1);
    EXPECT_TRUE(b.radio.requests().empty());

    // Linked and scanning: the mode, but no resume.
    lc.radio_scanning = true;
    lc.force_next_state(lc_t::eSTATE_ALE_LINKED);
    EXPECT_EQ(lc.catctrl_scan_resume(0), -1);
    EXPECT_EQ(b.radio.request_types(), std::vector<int>{SET_MODE_DATA});

    // Setting the scan outside idle likewise stops after the mode.
    b.radio.clear();
    EXPECT_EQ(lc.catctrl_set_scan(true, 0), -1);
    EXPECT_EQ(b.radio.request_types(), std::vector<int>{SET_MODE_DATA});

    // In idle both go out; data mode 1 asks for voice, 2 for data.
    lc.go_idle();
    for (int behaviour : {0, 1, 2}) {
        b.radio.clear();
        lc.data_mode_behavior = behaviour;
        EXPECT_EQ(lc.catctrl_scan_resume(0), 0);
        EXPECT_EQ(b.radio.request_types(),
                  (std::vector<int>{behaviour == 1 ? SET_MODE_VOICE : SET_MODE_DATA, SCAN_RESUME}));
    }
    b.radio.clear();
    EXPECT_EQ(lc.catctrl_set_scan(true, 0), 0);
    ASSERT_EQ(b.radio.requests().size(), 2u);
    EXPECT_EQ(b.radio.requests()[1].type(), SET_SCAN);
    EXPECT_TRUE(b.radio.requests()[1].boolean());

    // The scan cycle between soundings: only in its own state.
    b.radio.clear();
    EXPECT_EQ(lc.catctrl_scan_cycle_start(), -1);
    EXPECT_EQ(b.radio.request_types(), std::vector<int>{SET_MODE_DATA});
    lc.force_next_state(lc_t::eSTATE_ALE_SOUND_SCAN);
    EXPECT_EQ(lc.catctrl_scan_cycle_start(), 0);
    EXPECT_TRUE(lc.scanning.load());
    EXPECT_EQ(b.radio.request_types().back(), START_SCAN_CYCLE);
}

TEST_F(radio, replies_decide_and_frequency_follows_the_radio) {
    lc_t& lc = b.lc();
    bool scanning = false;
    b.radio.set_scanning(true);
    EXPECT_FALSE(lc.catctrl_scan_status(scanning));
    EXPECT_TRUE(scanning);
    b.radio.answer(SCAN_STATUS, ERR);
    scanning = false;
    EXPECT_TRUE(lc.catctrl_scan_status(scanning));
    EXPECT_FALSE(scanning);
    EXPECT_TRUE(b.log.wait_for_text("unexpected response: 1"));

    // A new frequency clears the tuned flag; the same one keeps it.
    EXPECT_EQ(lc.catctrl_set_frequency(7100000, 0), 0);
    EXPECT_EQ(lc.frequency.load(), 7100000);
    lc.tune_preamble_sent = true;
    EXPECT_EQ(lc.catctrl_set_frequency(7100000, 0), 0);
    EXPECT_TRUE(lc.tune_preamble_sent.load());
    b.radio.answer(SET_FREQUENCY, ERR);
    EXPECT_EQ(lc.catctrl_set_frequency(14100000, 0), -1);
    EXPECT_EQ(lc.frequency.load(), 7100000);
    EXPECT_TRUE(lc.tune_preamble_sent.load());
    EXPECT_EQ(b.radio.requests().back().frequency(), 14100000);

    // An accepted squelch change means the radio no longer scans.
    lc.scanning = true;
    EXPECT_EQ(lc.catctrl_change_squelch("O"), 0);
    EXPECT_FALSE(lc.scanning.load());
    EXPECT_EQ(b.radio.requests().back().squelch(), "O");
    b.radio.answer(PTT_OFF, ERR);
    EXPECT_EQ(lc.catctrl_ptt_off(), -1);
}

TEST_F(radio, a_linked_call_asks_voice_mode_only_for_behaviour_2) {
    lc_t& lc = b.lc();
    for (int behaviour : {0, 1, 2}) {
        b.radio.clear();
        lc.data_mode_behavior = behaviour;
        LinkControllerRxMsg ev;
        ev.set_type(LCEVT_CALL_LINKED);
        lc.send_call_linked_msg(ev);
        const std::vector<int> want = behaviour == 2
                                          ? std::vector<int>{SET_MODE_VOICE, CHANGE_SQUELCH}
                                          : std::vector<int>{CHANGE_SQUELCH};
        EXPECT_EQ(b.radio.request_types(), want);
    }
    // Refused requests do not hold the event back.
    b.radio.answer(CHANGE_SQUELCH, ERR);
    LinkControllerRxMsg ev;
    ev.set_type(LCEVT_CALL_LINKED);
    lc.send_call_linked_msg(ev);
    ASSERT_TRUE(b.events.wait_for([](const std::vector<std::string>& e) { return e.size() == 4; }));
    EXPECT_GT(b.events.events().back().timestamp(), 1600000000);
}

TEST_F(radio, events_keep_the_radio_view_and_the_auto_scan_timer) {
    lc_t& lc = b.lc();
    auto ev = [&](int type, const std::string& members = "") {
        b.radio.publish(radio_standin::event_json(type, members));
    };
    // Channel change while the auto-scan timer is stopped: frequency only.
    ev(CHANNEL, "\"frequency\":7100000.4");
    ASSERT_TRUE(eventually([&] { return lc.frequency.load() == 7100000.4; }));
    EXPECT_TRUE(lc.auto_scan_timer.stopped());

    // Running, it is restarted by channel, voice and squelch changes.
    lc.auto_scan_timeout_ms = 30000;
    lc.auto_scan_timer.start(30000);
    b.clock.advance_ms(20000);
    ev(VOICE_MODE);
    ASSERT_TRUE(eventually([&] { return lc.auto_scan_timer.remaining() == 30000; }));
    // PTT off changes nothing; PTT on stops it and restarts a link's timer.
    lc.ale_linked = true;
    ev(PTT, "\"ptt\":false");
    ev(STATUS, "\"status\":\"ok\"");
    ev(HW_CALL_DETECT);
    // Polled through the timer's lock; its start value is read after that.
    ASSERT_TRUE(eventually([&] { return !lc.call_listen_timer.stopped(); }));
    EXPECT_EQ(left_ms(lc.call_listen_timer), 2000);
    EXPECT_FALSE(lc.auto_scan_timer.stopped());
    EXPECT_TRUE(lc.link_timer.stopped());
    ev(PTT, "\"ptt\":true");
    ASSERT_TRUE(eventually([&] { return !lc.link_timer.stopped(); }));
    EXPECT_TRUE(lc.auto_scan_timer.stopped());
    EXPECT_EQ(left_ms(lc.link_timer), 360000);

    ev(USER_SCAN_MODE, "\"scanning\":true");
    ASSERT_TRUE(eventually([&] { return lc.radio_scanning.load(); }));

    // Outside the sounding scan cycle the cycle events change nothing.
    b.radio.clear();
    ev(CYCLE_COMPLETE);
    ev(CYCLE_ABORT);
    ev(753);
    ASSERT_TRUE(b.log.wait_for_text("unhandled cat event 753"));
    EXPECT_TRUE(b.radio.requests().empty());
    EXPECT_EQ(lc.state.load(), lc_t::eSTATE_IDLE);
}

TEST_F(radio, radio_json_without_its_keys_is_logged_not_acted_on) {
    lc_t& lc = b.lc();
    lc.frequency = 5000000;
    for (const char* json :
         {"not json", "[1,2]", "{\"frequency\":1}", "{\"type\":\"744\"}", "{\"type\":744}",
          "{\"type\":744,\"frequency\":\"7.1 MHz\"}", "{\"type\":745,\"ptt\":1}", "{\"type\":758}"})
        b.radio.publish(json);
    b.radio.publish(radio_standin::event_json(USER_SCAN_MODE, "\"scanning\":true"));
    ASSERT_TRUE(eventually([&] { return lc.radio_scanning.load(); }));
    EXPECT_EQ(lc.frequency.load(), 5000000);
    EXPECT_TRUE(b.log.wait_for([](const std::vector<std::string>& lines) {
        size_t n = 0;
        for (const auto& l : lines) n += l.find("unhandled cat event") != std::string::npos;
        return n == 8;
    }));
    EXPECT_EQ(lc.state.load(), lc_t::eSTATE_IDLE);
}

TEST_F(radio, sounding_scan_cycle_end_and_abort) {
    lc_t& lc = b.lc();
    // Aborted by the operator's scan request: the sounding is put off.
    lc.force_next_state(lc_t::eSTATE_ALE_SOUND_SCAN);
    lc.call_listen_timer.start(5000);
    b.radio.publish(radio_standin::event_json(CYCLE_ABORT));
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_SOUND_COMPLETE_EVENT));
    ASSERT_TRUE(eventually([&] { return lc.state.load() == lc_t::eSTATE_IDLE; }));
    EXPECT_TRUE(lc.sounding_active.load());
    EXPECT_TRUE(lc.call_listen_timer.stopped());
    EXPECT_EQ(left_ms(lc.sound_timer), 60000);
    EXPECT_TRUE(b.log.wait_for_text("Scan cycle aborted, deferred sounding."));

    // Completed, but the radio refuses to pause: the sounding is abandoned.
    lc.force_next_state(lc_t::eSTATE_ALE_SOUND_SCAN);
    b.radio.answer(SCAN_PAUSE, ERR);
    b.radio.publish(radio_standin::event_json(CYCLE_COMPLETE));
    ASSERT_TRUE(b.log.wait_for_text("failed to pause scanning!!"));
    ASSERT_TRUE(eventually([&] { return lc.state.load() == lc_t::eSTATE_IDLE; }));
    EXPECT_EQ(b.radio.requests().back().type(), SCAN_PAUSE);
}

TEST_F(radio, a_ptt_error_ends_the_call_and_tells_the_operator) {
    lc_t& lc = b.lc();
    lc.force_next_state(lc_t::eSTATE_ALE_CALL_RESPONSE_WAIT);
    lc.auto_scan_timer.start(1000);
    b.radio.publish(radio_standin::event_json(PTT_ERROR, "\"status\":\"PTT port lost\""));
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_USER_EVENT_MESSAGE));
    ASSERT_TRUE(eventually([&] { return lc.auto_scan_timer.stopped(); }));
    EXPECT_EQ(lc.state.load(), lc_t::eSTATE_IDLE);
    EXPECT_EQ(b.events.types(), (std::vector<int>{LCEVT_USER_STATUS_MESSAGE, LCEVT_LINK_FAILED,
                                                  LCEVT_USER_EVENT_MESSAGE}));
    for (const auto& e : b.events.events()) EXPECT_EQ(e.message(), "PTT port lost");
    EXPECT_TRUE(b.log.wait_for_text("PTT CONTROL ERROR: PTT port lost"));
    EXPECT_TRUE(b.log.wait_for_text("]PTT port lost"));
}

}  // namespace

}  // namespace tavrel

// The link state machine: every (current, requested) pair of the whitelist,
// the call flags that open 0 -> 11 and 12 -> 11, the three ways a refusal
// ends, go_idle and the QSY-traffic sub-state.
#include <gtest/gtest.h>

#include <set>

#include "link/tests/harness/link_harness.h"

namespace tavrel {

namespace {

using namespace link_harness;
using lc_t = linkcontroller;

enum refusal { logged, to_idle, silent };

struct row {
    std::set<int> accepted;
    refusal on_refusal;
};

// The whitelist as the operator's documentation states it, written out
// independently of the controller's own table.
const row whitelist[37] = {
    {{1, 2, 3, 5, 6, 7, 8, 9, 10, 12, 14, 19, 21, 27, 29, 30, 31, 32, 33, 34, 35, 36}, logged},
    {{0, 5}, silent},
    {{0, 2, 8, 10}, to_idle},
    {{4}, silent},
    {{0, 3}, silent},
    {{0, 2, 5, 7, 8, 9, 10}, to_idle},
    {{0, 6, 9, 10}, to_idle},
    {{0, 5}, silent},
    {{0, 2, 5}, to_idle},
    {{0, 5}, to_idle},
    {{0}, to_idle},
    {{0, 12, 14, 17, 30, 31}, logged},
    {{13}, logged},
    {{0, 11, 12, 15, 30}, logged},
    {{16}, logged},
    {{11}, logged},
    {{0, 11}, logged},
    {{0, 28}, logged},
    {{0, 21, 22, 24, 25}, logged},
    {{20}, logged},
    {{0, 19, 22, 25, 32}, logged},
    {{23}, logged},
    {{18}, logged},
    {{0, 18}, logged},
    {{0}, logged},
    {{26}, logged},
    {{18, 25}, logged},
    {{0, 27, 29, 36}, logged},
    {{0}, logged},
    {{0, 27}, logged},
    {{0, 12}, logged},
    {{0, 12}, logged},
    {{0, 19}, logged},
    {{0, 1}, logged},
    {{0, 5}, logged},
    {{0, 2}, logged},
    {{0, 27, 29}, logged},
};

struct states : ::testing::Test {
    bench b;
    void SetUp() override { ASSERT_TRUE(b.wait_loaded()); }
};

TEST_F(states, whitelist_every_pair_with_its_refusal) {
    lc_t& lc = b.lc();
    size_t want_logged = 0, want_to_idle = 0;
    auto log_matches = [&] {
        return b.log.wait_for([&](const std::vector<std::string>& lines) {
            size_t l = 0, i = 0;
            for (const auto& s : lines) {
                if (s.find("bad next state ") != std::string::npos) ++l;
                if (s.find("error invalid next state ") != std::string::npos) ++i;
            }
            return l == want_logged && i == want_to_idle;
        });
    };
    for (int current = 0; current < 37; ++current) {
        for (int requested = -1; requested <= 37; ++requested) {
            lc.force_next_state(current);
            const bool accepted = whitelist[current].accepted.count(requested) > 0;
            const bool result = lc.next_state(requested);
            EXPECT_EQ(result, accepted) << current << " -> " << requested;
            int expect_state = current;
            if (accepted) {
                expect_state = requested;
            } else if (whitelist[current].on_refusal == to_idle) {
                expect_state = 0;
                ++want_to_idle;
            } else if (whitelist[current].on_refusal == logged) {
                ++want_logged;
            }
            EXPECT_EQ(lc.state.load(), expect_state) << current << " -> " << requested;
        }
        // One ERROR line per logged or to-idle refusal, none for silent ones
        // (the gated moves count as refusals while their flags are clear).
        // Checked row by row, so the log queue never fills.
        ASSERT_TRUE(log_matches()) << "row " << current;
    }
}

TEST_F(states, call_flags_open_the_moves_into_the_link) {
    lc_t& lc = b.lc();
    // 0 -> 11 only while an ALLCALL to this station was heard.
    EXPECT_FALSE(lc.next_state(lc_t::eSTATE_ALE_LINKED));
    lc.allcall_inbound = true;
    EXPECT_TRUE(lc.next_state(lc_t::eSTATE_ALE_LINKED));

    // 12 -> 11 while this station's ALLCALL or in-link transmission goes out.
    for (int which = 0; which < 3; ++which) {
        lc.go_idle();
        lc.force_next_state(lc_t::eSTATE_ALE_CALL);
        if (which == 1) lc.allcall_outbound = true;
        if (which == 2) lc.inlink_tx = true;
        EXPECT_EQ(lc.next_state(lc_t::eSTATE_ALE_LINKED), which != 0) << which;
    }
    lc.go_idle();
    lc.force_next_state(lc_t::eSTATE_ALE_CALL);
    EXPECT_TRUE(lc.next_state(lc_t::eSTATE_ALE_CALL_RESPONSE_WAIT));
}

TEST_F(states, refusal_in_a_selective_call_goes_idle_but_keeps_the_call_flags) {
    lc_t& lc = b.lc();
    lc.force_next_state(lc_t::eSTATE_SELCALL_CALL);
    lc.selcall_call_active = true;
    EXPECT_FALSE(lc.next_state(lc_t::eSTATE_SELCALL_TEST));
    EXPECT_EQ(lc.state.load(), lc_t::eSTATE_IDLE);
    EXPECT_TRUE(lc.selcall_call_active.load());
    EXPECT_TRUE(b.log.wait_for_text("error invalid next state 1: going idle"));

    // A corrupt state refuses everything silently; go_idle recovers it.
    lc.force_next_state(99);
    EXPECT_FALSE(lc.next_state(0));
    EXPECT_EQ(lc.state.load(), 99);
    lc.go_idle();
    EXPECT_EQ(lc.state.load(), lc_t::eSTATE_IDLE);
}

TEST_F(states, go_idle_clears_the_call_context_and_restarts_the_relay_poll) {
    lc_t& lc = b.lc();
    lc.force_next_state(lc_t::eSTATE_ALE_LINKED);
    ASSERT_TRUE(lc.qsy_traffic_next_state_complete());
    lc.ale_linked = true;
    lc.lqa_polling = true;
    lc.allcall_outbound = true;
    lc.group_call_kind = 8;
    lc.call_from_address_type = 3;
    lc.write_text(lc.call_to_address, "ABC");
    lc.write_text(lc.group_call_name, "ALLCALL");
    lc.put_linking_with("XYZ");
    lc.put_in_link_with("ABC");
    lc.link_timer.start(1000);
    lc.call_response_timer.start(1000);
    {
        std::lock_guard<std::mutex> lk(lc.dtm_aggregate_mutex);
        lc.dtm_aggregate_message = "part";
    }

    for (int twice = 0; twice < 2; ++twice) {
        lc.mail_relay_timer.stop();
        lc.go_idle();
        EXPECT_EQ(lc.state.load(), lc_t::eSTATE_IDLE);
        EXPECT_TRUE(lc.qsy_traffic_state_idle());
        EXPECT_FALSE(lc.ale_linked.load());
        EXPECT_FALSE(lc.lqa_polling.load());
        EXPECT_FALSE(lc.allcall_outbound.load());
        EXPECT_EQ(lc.group_call_kind.load(), 0);
        EXPECT_EQ(lc.call_from_address_type.load(), 5);
        EXPECT_EQ(lc.read_text(lc.call_to_address), "");
        EXPECT_EQ(lc.read_text(lc.group_call_name), "");
        EXPECT_EQ(lc.get_linking_with(), "");
        EXPECT_EQ(lc.get_in_link_with(), "");
        EXPECT_TRUE(lc.link_timer.stopped());
        EXPECT_FALSE(lc.call_response_timer.stopped());  // left to its owner
        EXPECT_FALSE(lc.mail_relay_timer.stopped());
        EXPECT_EQ(left_ms(lc.mail_relay_timer), 5000);
        std::lock_guard<std::mutex> lk(lc.dtm_aggregate_mutex);
        EXPECT_EQ(lc.dtm_aggregate_message, "");
    }
}

TEST_F(states, qsy_traffic_sub_state_table) {
    lc_t& lc = b.lc();
    // allowed[requested] = the current values it may be entered from.
    const std::set<int> allowed[4] = {{0, 1, 2, 3}, {0}, {1}, {0, 2}};
    for (int current = 0; current < 4; ++current) {
        for (int requested = -1; requested <= 4; ++requested) {
            lc.qsy_traffic_state = current;
            const bool ok = requested >= 0 && requested < 4 && allowed[requested].count(current);
            EXPECT_EQ(lc.qsy_traffic_next_state(requested), ok) << current << " -> " << requested;
            EXPECT_EQ(lc.qsy_traffic_state.load(), ok ? requested : current);
        }
    }
}

}  // namespace

}  // namespace tavrel

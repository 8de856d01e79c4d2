// Start, settings load against the real database, and stop of the link
// controller on the bench.
#include <gtest/gtest.h>

#include <chrono>

#include "link/tests/harness/link_harness.h"

namespace tavrel {

namespace {

using namespace link_harness;

TEST(linkcontroller_lifecycle, starts_loads_and_stops_within_a_second) {
    bench b;
    ASSERT_TRUE(b.wait_loaded());
    EXPECT_EQ(b.command(LC_GET_IS_LINKED).type(), OK);
    const auto t0 = std::chrono::steady_clock::now();
    b.stop_controller();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_FALSE(b.exit.called());
    // The station goes off line once, wherever the stop found the transmit thread.
    const auto posts = b.reports->posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].kind, "offline");
    EXPECT_EQ(posts[0].reason, "shutdown");
}

}  // namespace

}  // namespace tavrel

namespace tavrel {

namespace {

using namespace link_harness;

TEST(linkcontroller_lifecycle, works_on_without_a_mail_store) {
    bench_options o;
    o.maildb_path = "/nonexistent-folder-of-tavrel/email.db";
    bench b(o);
    ASSERT_TRUE(b.wait_loaded());
    EXPECT_FALSE(b.lc().maildb_open.load());
    EXPECT_TRUE(b.log.wait_for_text("failed to open database: " + o.maildb_path));
    // The destructor must not close the failed store a second time.
    b.stop_controller();
}

TEST(linkcontroller_lifecycle, stop_ends_requests_that_wait_for_the_radio) {
    bench b;
    ASSERT_TRUE(b.wait_loaded());
    b.radio.clear();
    b.radio.hold(true);
    int direct = 0;
    std::thread caller([&] { direct = b.lc().catctrl_ptt_off(); });
    ASSERT_TRUE(b.radio.wait_for_requests(1));
    // The control thread, in the middle of an abort, waits for the radio too.
    LinkControllerCtrlMsg reply;
    std::thread requester([&] { reply = b.command(LC_TX_ABORT); });
    ASSERT_TRUE(b.log.wait_for_text("] Aborted call."));

    const auto t0 = std::chrono::steady_clock::now();
    b.lc().stop();
    caller.join();
    requester.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(direct, -1);
    // The command was answered (the abort replies OK whatever the radio
    // said) or refused; either way its requester was not left waiting.
    EXPECT_TRUE(reply.type() == OK || reply.type() == ERR);
    b.stop_controller();
    b.radio.hold(false);
}

TEST(linkcontroller_lifecycle, destruction_without_stop_joins_the_threads) {
    bench_options o;
    o.start = false;
    bench b(o);
    linkcontroller_options lo;
    lo.exit_process = b.exit.function();
    lo.timer_thread_ticks = false;
    auto lc = std::make_unique<linkcontroller>(b.dir.path + "/email.db", lo);
    ASSERT_TRUE(eventually([&] { return lc->settings_loaded.load(); }));
    const auto t0 = std::chrono::steady_clock::now();
    lc.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

TEST(linkcontroller_lifecycle, random_sounding_intervals_stay_in_their_bounds) {
    bench_options o;
    o.random = {0, 539999, 540000, 0xFFFFFFFFu};
    bench b(o);
    ASSERT_TRUE(b.wait_loaded());
    std::vector<int64_t> got;
    for (int i = 0; i < 4; ++i) got.push_back(b.lc().get_random_timeout());
    EXPECT_EQ(got[0], 60000);
    EXPECT_EQ(got[1], 599999);
    EXPECT_EQ(got[2], 60000);
    EXPECT_GE(got[3], 60000);
    EXPECT_LE(got[3], 599999);
}

}  // namespace

}  // namespace tavrel

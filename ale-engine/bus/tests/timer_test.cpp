/*
 * Checks both timers against a clock that moves just when a test advances it, so that each
 * expectation can sit exactly on a deadline or one step past it. The fixture installs that clock
 * before each test and returns to the steady one afterwards.
 */
#include "bus/timer.h"

#include <gtest/gtest.h>

#include "bus/clock.h"
#include "bus/mailboxes.h"

namespace tavrel {

using tavrel::clock::advance_ms;
using tavrel::clock::advance_us;

class Timers : public testing::Test {
protected:
    void SetUp() override { tavrel::clock::install_manual(); }
    void TearDown() override { tavrel::clock::use_steady(); }
};

TEST_F(Timers, StartZeroExpiresOnceTheClockMovesPastTheStartMillisecond) {
    timer t;
    EXPECT_TRUE(t.stopped());
    EXPECT_FALSE(t.expired());
    // The deadline becomes the current time itself. The timer counts as running because the manual
    // clock does not stand at 0, the value that marks a stopped timer.
    t.start(0);
    EXPECT_FALSE(t.stopped());
    EXPECT_FALSE(t.expired());  // strictly before now
    advance_ms(1);
    EXPECT_TRUE(t.expired());
    EXPECT_EQ(t.started_with(), 0);
}

TEST_F(Timers, StoppedTimerNeverExpires) {
    timer t;
    advance_ms(1'000'000);
    EXPECT_FALSE(t.expired());
    t.start(10);
    t.stop();
    advance_ms(100);
    EXPECT_FALSE(t.expired());
    EXPECT_TRUE(t.stopped());
}

TEST_F(Timers, PauseKeepsTheRemainderAndResumeRestoresIt) {
    timer t;
    t.start(1000);
    advance_ms(700);
    t.pause();
    EXPECT_TRUE(t.stopped());
    advance_ms(5000);
    EXPECT_FALSE(t.expired());
    t.resume();
    // 1000 - 700 = 300 ms were saved at the pause; the 5000 ms spent paused do not count.
    EXPECT_EQ(t.remaining(), 300);
    advance_ms(300);
    EXPECT_FALSE(t.expired());
    advance_ms(1);
    EXPECT_TRUE(t.expired());
}

TEST_F(Timers, PauseOnStoppedOrExpiredChangesNothingAndResumeFiresNow) {
    timer t;
    t.start(10);
    advance_ms(20);
    t.pause();  // already expired
    EXPECT_TRUE(t.expired());
    t.stop();
    t.pause();  // stopped
    t.resume();
    // Neither pause saved anything, so resume adds 0 and the deadline is now.
    EXPECT_EQ(t.remaining(), 0);
    advance_ms(1);
    EXPECT_TRUE(t.expired());
}

TEST_F(Timers, AssignmentCopiesStateAndSelfAssignmentIsHarmless) {
    timer a, b;
    a.start(500);
    advance_ms(100);
    b = a;
    EXPECT_EQ(b.remaining(), 400);
    EXPECT_EQ(b.started_with(), 500);
    b = b;
    EXPECT_EQ(b.remaining(), 400);
}

TEST_F(Timers, IntervalTimerSkipsLostPeriods) {
    interval_timer it;
    EXPECT_TRUE(it.stopped());
    // Emptied first so that the line fetched below is the one start() logs.
    mailbox::log().drain();
    it.start(100);
    std::string line;
    ASSERT_TRUE(mailbox::log().fetch(line));
    EXPECT_NE(line.find("[DEBUG]"), std::string::npos) << line;
    EXPECT_NE(line.find("usecs = 100 value: "), std::string::npos) << line;
    EXPECT_EQ(it.remaining(), 100);
    it.next_interval();
    EXPECT_EQ(it.remaining(), 200);  // on time: periods add up
    advance_us(1000);                // the user slept 1 ms
    EXPECT_LT(it.remaining(), 0);
    // The deadline is 200 and the clock 1000 µs after the start. One more period gives 300, still
    // past, so the deadline restarts at 1000 + 100.
    it.next_interval();
    EXPECT_EQ(it.remaining(), 100);  // 100 µs after now, not in the past
    it.stop();
    EXPECT_TRUE(it.stopped());
}

}  // namespace tavrel

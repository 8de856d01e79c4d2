#include "bus/mailbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tavrel {

using namespace std::chrono;

TEST(Mailbox, OverflowDropsNewestPrintsLineAndStillWakes) {
    mailbox::mailbox mb("overflow_test");
    for (int i = 0; i < 999; ++i) ASSERT_TRUE(mb.deliver(std::to_string(i)));
    mb.wait(0);  // clear the flag set by the deliveries

    testing::internal::CaptureStderr();
    EXPECT_TRUE(mb.deliver("999"));  // the 1000th still fits
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    mb.wait(0);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(mb.deliver("dropped"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "*** ERROR OVERFLOW (1000) ON MAILBOX overflow_test\n");

    auto t0 = steady_clock::now();
    mb.wait(5000);  // the flag was set by the dropped delivery: returns at once
    EXPECT_LT(steady_clock::now() - t0, milliseconds(1000));

    EXPECT_EQ(mb.size(), 1000u);
    std::string s;
    ASSERT_TRUE(mb.fetch(s));
    EXPECT_EQ(s, "0");
}

// An overflow is one line as it begins and one with its count as it ends
// (the consumer has taken the queue down to half), however many messages it
// drops; a mailbox that nobody reads costs one line.
TEST(Mailbox, AnOverflowIsOneLineAsItBeginsAndOneWithItsCountAsItEnds) {
    const std::string begins = "*** ERROR OVERFLOW (1000) ON MAILBOX episodes\n";
    const auto ends = [](int n) {
        return "*** ERROR OVERFLOW (1000) ON MAILBOX episodes is over: " + std::to_string(n) +
               " messages were dropped\n";
    };
    // What went to standard error since the capture began, cut after three
    // lines, so that a line a message reads short.
    const auto captured = [] {
        const std::string all = testing::internal::GetCapturedStderr();
        const auto lines = std::count(all.begin(), all.end(), '\n');
        if (lines <= 3) return all;
        std::size_t cut = 0;
        for (int i = 0; i < 3; ++i) cut = all.find('\n', cut) + 1;
        return all.substr(0, cut) + "... " + std::to_string(lines) + " lines\n";
    };
    mailbox::mailbox mb("episodes");
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(mb.deliver(std::to_string(i)));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1576; ++i) EXPECT_FALSE(mb.deliver("dropped"));
    EXPECT_EQ(captured(), begins);

    // Room again, but the episode goes on until the queue is down to half:
    // a consumer that keeps just behind its producer is not one line a
    // message either.
    std::string s;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(mb.fetch(s));
        EXPECT_TRUE(mb.deliver("fits"));
        EXPECT_FALSE(mb.deliver("dropped"));
    }
    for (int i = 0; i < 499; ++i) ASSERT_TRUE(mb.fetch(s));
    EXPECT_EQ(captured(), "");
    EXPECT_EQ(mb.size(), 501u);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(mb.fetch(s));
    EXPECT_EQ(captured(), ends(1576 + 3));

    // The next overflow is a new episode.
    testing::internal::CaptureStderr();
    while (mb.deliver("again")) {
    }
    for (int i = 0; i < 5000; ++i) mb.deliver("dropped");
    while (mb.size() > 500) mb.fetch(s);
    EXPECT_EQ(captured(), begins + ends(5001));
}

TEST(Mailbox, NotifyBeforeWaitReturnsAtOnceAndDrainKeepsOrder) {
    mailbox::mailbox mb("order");
    EXPECT_FALSE(mb.have_mail());
    mb.deliver("a");
    mb.deliver("b");
    mb.deliver("c");
    mb.wait();  // one wake-up for three deliveries
    std::string got, s;
    while (mb.have_mail()) {
        ASSERT_TRUE(mb.fetch(s));
        got += s;
    }
    EXPECT_EQ(got, "abc");

    // The flag was consumed: a timed wait now runs its time.
    auto t0 = steady_clock::now();
    mb.wait(100);
    auto dt = steady_clock::now() - t0;
    EXPECT_GE(dt, milliseconds(95));

    // A bare notify wakes with nothing to take.
    mb.notify();
    mb.wait();
    EXPECT_FALSE(mb.have_mail());
}

TEST(Mailbox, ZeroTimeoutClearsPendingFlag) {
    mailbox::mailbox mb("zero");
    mb.notify();
    mb.wait(0);
    auto t0 = steady_clock::now();
    mb.wait(50);  // flag cleared by the zero wait: this one times out
    EXPECT_GE(steady_clock::now() - t0, milliseconds(45));
}

TEST(Mailbox, FetchOnEmptyLeavesDestinationAlone) {
    mailbox::mailbox mb("empty");
    std::string s = "keep";
    EXPECT_FALSE(mb.fetch(s));
    EXPECT_EQ(s, "keep");
}

TEST(Mailbox, WaitingConsumerIsWokenByDeliveryFromAnotherThread) {
    mailbox::mailbox mb("cross");
    std::thread producer([&] {
        std::this_thread::sleep_for(milliseconds(20));
        mb.deliver("x");
    });
    mb.wait();
    std::string s;
    EXPECT_TRUE(mb.fetch(s));
    EXPECT_EQ(s, "x");
    producer.join();
}

TEST(Mailbox, ManyProducersOneConsumerLoseNothingBelowCapacity) {
    mailbox::mailbox mb("many");
    constexpr int producers = 4, each = 200;
    std::vector<std::thread> ts;
    for (int p = 0; p < producers; ++p)
        ts.emplace_back([&, p] {
            for (int i = 0; i < each; ++i) mb.deliver(std::to_string(p) + ":" + std::to_string(i));
        });
    int taken = 0;
    std::vector<int> last(producers, -1);
    while (taken < producers * each) {
        mb.wait(100);
        std::string s;
        while (mb.fetch(s)) {
            int p = std::stoi(s.substr(0, s.find(':')));
            int i = std::stoi(s.substr(s.find(':') + 1));
            EXPECT_EQ(i, last[p] + 1) << "per-producer order";
            last[p] = i;
            ++taken;
        }
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(taken, producers * each);
}

// A coalescing delivery adds a message only to an empty queue, and wakes
// the consumer either way; on a queue that plain deliveries filled it drops
// nothing that waits and reports no overflow.
TEST(Mailbox, CoalescedDeliveryKeepsOneMessageWaitingAndNeverOverflows) {
    mailbox::mailbox mb("coalesced");
    EXPECT_TRUE(mb.deliver_coalesced("a"));
    mb.wait(0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3000; ++i) EXPECT_FALSE(mb.deliver_coalesced("b"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(mb.size(), 1u);
    auto t0 = steady_clock::now();
    mb.wait(5000);  // woken by the deliveries that added nothing
    EXPECT_LT(steady_clock::now() - t0, milliseconds(1000));
    std::string s;
    ASSERT_TRUE(mb.fetch(s));
    EXPECT_EQ(s, "a");
    // Taken: the next one waits again.
    EXPECT_TRUE(mb.deliver_coalesced("c"));
    ASSERT_TRUE(mb.fetch(s));
    EXPECT_EQ(s, "c");

    for (std::size_t i = 0; i < mailbox::mailbox::capacity; ++i) mb.deliver("full");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mb.deliver_coalesced("d"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(mb.size(), mailbox::mailbox::capacity);
}

}  // namespace tavrel

/*
 * Checks two ring buffers that share one rule: of the slots asked for, one stays free, so four
 * slots hold three items. The C buffer stores pointers and hands the overwritten one back to the
 * writer, while the C++ template stores values and drops the oldest.
 */
#include "bus/ringbuf.h"

#include <gtest/gtest.h>

#include "bus/ringbuf_c.h"

namespace tavrel {

TEST(RingbufC, FourSlotsHoldThreeAndOverwriteReturnsTheOldest) {
    ringbuf_c rb;
    ASSERT_EQ(ringbuf_c_create(&rb, 4), 0);
    int v[4] = {1, 2, 3, 4};
    EXPECT_EQ(ringbuf_c_isempty(&rb), 1);
    EXPECT_EQ(ringbuf_c_read(&rb), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ringbuf_c_write(&rb, &v[i]), nullptr);
    EXPECT_EQ(ringbuf_c_size(&rb), 3);
    // The buffer is full with v[0] to v[2], so this write pushes out v[0] and returns it, and
    // reading then starts at v[1].
    EXPECT_EQ(ringbuf_c_write(&rb, &v[3]), &v[0]);
    EXPECT_EQ(ringbuf_c_size(&rb), 3);  // wrapped: slots + head - tail
    EXPECT_EQ(ringbuf_c_read(&rb), &v[1]);
    EXPECT_EQ(ringbuf_c_read(&rb), &v[2]);
    EXPECT_EQ(ringbuf_c_read(&rb), &v[3]);
    EXPECT_EQ(ringbuf_c_read(&rb), nullptr);
    EXPECT_EQ(ringbuf_c_isempty(&rb), 1);
    EXPECT_EQ(ringbuf_c_destroy(&rb), 0);
    EXPECT_EQ(ringbuf_c_destroy(&rb), 0);  // twice is harmless
}

TEST(RingbufC, RefusedCreateLeavesCountersAndNullItems) {
    ringbuf_c rb;
    // Odd values set beforehand show that a refused create writes none of these three fields.
    rb.head = 7;
    rb.tail = 5;
    rb.slots = 9;
    EXPECT_EQ(ringbuf_c_create(&rb, 0), -1);
    EXPECT_EQ(rb.items, nullptr);
    EXPECT_EQ(rb.head, 7);
    EXPECT_EQ(rb.tail, 5);
    EXPECT_EQ(rb.slots, 9);
}

TEST(Ringbuf, FullAfterSlotsMinusOneAndOverwriteLosesOldest) {
    ringbuf<float> rb(4);
    EXPECT_TRUE(rb.empty());
    EXPECT_EQ(rb.count(), 4);
    for (int i = 1; i <= 3; ++i) rb.write(float(i));
    EXPECT_TRUE(rb.full());
    EXPECT_EQ(rb.size(), 3u);
    // count() gives the slots, 4 whether empty or full; size() gives the items held.
    EXPECT_EQ(rb.count(), 4);
    rb.write(4.f);
    float f;
    std::vector<float> got;
    while (rb.read(f)) got.push_back(f);
    EXPECT_EQ(got, (std::vector<float>{2, 3, 4}));
    rb.write(5.f);
    rb.clear();
    EXPECT_TRUE(rb.empty());
    EXPECT_FALSE(rb.read(f));
}

}  // namespace tavrel

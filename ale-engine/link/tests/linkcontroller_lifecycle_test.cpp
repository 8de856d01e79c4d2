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
}

}  // namespace

}  // namespace tavrel

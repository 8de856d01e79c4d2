// What this station says of itself in a capabilities response: values at the
// edges of their over-the-air fields.
#include <gtest/gtest.h>

#include <climits>

#include "bus/records.h"
#include "link/linkcontroller.h"

namespace tavrel {

namespace {

// Checks own_caps(), which turns a call network and two millisecond time-outs into this station's
// capabilities record. The table test builds a network for each row and reads four derived fields
// back; the second test passes no network and looks at the serialised bytes as well.
Network call_network(int dwell, size_t channels) {
    Network n;
    n.name = "ALE";
    n.dwell = dwell;
    n.channel_names.assign(channels, "CH");
    return n;
}

}  // namespace

TEST(OwnCapabilities, ValuesAtTheEdgesStayInsideTheirFields) {
    struct Case {
        const char* what;
        int dwell, channels, link_ms, lbt_ms;
        int scan_rate, chans, activity, listen;
    };
    // The rows fit these rules. Scan rate is 1000 / dwell rounded down: 33 ms gives 30, 20 ms
    // gives 50 and is capped at 31. Activity is the whole part of log2 of the seconds: 300 s gives
    // 8, 65536 s gives 16 and is capped at 15. Listen time is whole seconds up to 7.
    const Case cases[] = {
        {"unscanned network", 0, 10, 60000, 3000, 0, 10, 5, 3},
        {"negative dwell", -200, 10, 60000, 3000, 0, 10, 5, 3},
        {"link time-out just under 2 s", 200, 1, 1999, 2999, 5, 1, 0, 2},
        {"link time-out 2 s", 200, 1, 2000, 1000, 5, 1, 1, 1},
        {"link time-out 300 s", 200, 1, 300000, 0, 5, 1, 8, 0},
        {"no link time-out", 200, 1, 0, -5, 5, 1, 0, 0},
        {"negative time-outs", 200, 1, -1000, -1000, 5, 1, 0, 0},
        {"dwell under 32 ms, 300 channels", 20, 300, 60000, 3000, 31, 255, 5, 3},
        {"dwell 31 ms", 31, 0, 60000, 3000, 31, 0, 5, 3},
        {"dwell 32 ms", 32, 0, 60000, 3000, 31, 0, 5, 3},
        {"dwell 33 ms", 33, 0, 60000, 3000, 30, 0, 5, 3},
        {"time-outs past their fields", 200, 1, 65536000, 8000, 5, 1, 15, 7},
        {"largest time-outs", 200, 1, INT_MAX, INT_MAX, 5, 1, 15, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto net = call_network(c.dwell, c.channels);
        Caps own = own_caps(&net, c.link_ms, c.lbt_ms);
        EXPECT_EQ(own.scan_rate(), c.scan_rate);
        EXPECT_EQ(own.chans_scanned(), c.chans);
        EXPECT_EQ(own.activity_timeout(), c.activity);
        EXPECT_EQ(own.listen_time(), c.listen);
    }
}

TEST(OwnCapabilities, WithoutACallNetworkScanFieldsAreAbsent) {
    // A getter returns 0 for an unset field too, so the first serialised bytes are needed to show
    // that nothing precedes field 3.
    Caps own = own_caps(nullptr, 60000, 3000);
    EXPECT_EQ(own.scan_rate(), 0);
    EXPECT_EQ(own.chans_scanned(), 0);
    // The record starts at field 3 (tag 0x18) with max_tune_time 30.
    EXPECT_EQ(own.SerializeAsString().substr(0, 2), std::string("\x18\x1e", 2));
}

}  // namespace tavrel

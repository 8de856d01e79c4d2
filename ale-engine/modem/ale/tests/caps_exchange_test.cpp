#include "modem/ale/caps_exchange.h"

#include <gtest/gtest.h>

#include <climits>

#include "bus/mailboxes.h"
#include "bus/records.h"
#include "encodermsg.pb.h"

namespace tavrel {

namespace caps = tavrel::caps_exchange;

namespace {

tavrel::Network call_network(int dwell, size_t channels) {
    tavrel::Network n;
    n.name = "ALE";
    n.dwell = dwell;
    n.channel_names.assign(channels, "CH");
    return n;
}

std::vector<uint32_t> words(const Caps& c) {
    auto w = caps::response_words(c);
    return {w.begin(), w.end()};
}

}  // namespace

TEST(CapsExchange, QueryAndResponseWordsOfTheReferenceStation) {
    EXPECT_EQ(caps::query_word(), 0xDDB1F1u);
    auto net = call_network(200, 10);
    Caps own = caps::own(&net, 60000, 3000);
    EXPECT_EQ(own.scan_rate(), 5);
    EXPECT_EQ(own.chans_scanned(), 10);
    EXPECT_EQ(own.activity_timeout(), 5);
    EXPECT_EQ(own.listen_time(), 3);
    EXPECT_EQ(words(own),
              (std::vector<uint32_t>{0xDDB1F2, 0x050A1E, 0xE8AC00, 0x007A00, 0xFE0000, 0x002200}));
}

TEST(CapsExchange, OwnValuesAtTheEdgesStayInsideTheirFields) {
    struct Case {
        const char* what;
        int dwell, channels, link_ms, lbt_ms;
        int scan_rate, chans, activity, listen;
    };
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
        Caps own = caps::own(&net, c.link_ms, c.lbt_ms);
        EXPECT_EQ(own.scan_rate(), c.scan_rate);
        EXPECT_EQ(own.chans_scanned(), c.chans);
        EXPECT_EQ(own.activity_timeout(), c.activity);
        EXPECT_EQ(own.listen_time(), c.listen);
        // What the response carries is what the record says.
        auto w = words(own);
        auto back = caps::read_response(w.data() + 1, 5);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.caps.SerializeAsString(), own.SerializeAsString());
    }
}

TEST(CapsExchange, WithoutACallNetworkScanFieldsAreAbsent) {
    Caps own = caps::own(nullptr, 60000, 3000);
    EXPECT_EQ(own.scan_rate(), 0);
    EXPECT_EQ(own.chans_scanned(), 0);
    // The record starts at field 3 (tag 0x18) with max_tune_time 30.
    EXPECT_EQ(own.SerializeAsString().substr(0, 2), std::string("\x18\x1e", 2));
}

TEST(CapsExchange, OversizedValuesAreClampedWithoutSpillingIntoNeighbours) {
    Caps c;
    c.set_scan_rate(40), c.set_chans_scanned(1000), c.set_max_tune_time(-1);
    c.set_turnaround_time(16), c.set_activity_timeout(99), c.set_listen_time(8);
    c.set_polling(INT_MAX), c.set_lp_levels(-7), c.set_lp_time(64), c.set_ale_protos(300);
    c.set_alqa(256), c.set_orderwire(0x1F0), c.set_sched(1 << 22);
    EXPECT_EQ(words(c),
              (std::vector<uint32_t>{0xDDB1F2, 0x1FFF00, 0xFFFFE0, 0x1FFFFF, 0xFFE000, 0x1FFFFF}));
    auto back = caps::read_response(words(c).data() + 1, 5);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.caps.scan_rate(), 31);
    EXPECT_EQ(back.caps.chans_scanned(), 255);
    EXPECT_EQ(back.caps.max_tune_time(), 0);
    EXPECT_EQ(back.caps.lp_levels(), 0);
    EXPECT_EQ(back.caps.sched(), 0x1FFFFF);
}

TEST(CapsExchange, ShortOrMisorderedResponseGivesNoCapabilitiesAndAWarning) {
    mailbox::log().drain();
    auto net = call_network(200, 10);
    auto w = words(caps::own(&net, 60000, 3000));
    struct Case {
        const char* what;
        std::vector<uint32_t> after_cmd;
        std::string warning;
    };
    const Case cases[] = {
        {"runs out", {w[1], w[2], w[3], w[4]}, "unexpected empty buffer!!"},
        {"nothing after the command", {}, "unexpected empty buffer!!"},
        {"REP where DATA belongs",
         {w[2], w[2], w[3], w[4], w[5]},
         "unexpected word type, got 7 expecting 0"},
        {"a TO word in the middle",
         {w[1], w[2], 0x400000 | w[3], w[4], w[5]},
         "unexpected word type, got 2 expecting 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = caps::read_response(c.after_cmd.data(), c.after_cmd.size());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.warning, c.warning);
        EXPECT_EQ(r.caps.ByteSizeLong(), 0u);
        std::string line;
        ASSERT_TRUE(mailbox::log().fetch(line));
        EXPECT_NE(line.find("[WARNING]"), std::string::npos);
        EXPECT_NE(line.find(c.warning), std::string::npos) << line;
    }
}

TEST(CapsExchange, CommandWordsAreToldApart) {
    EXPECT_EQ(caps::classify(0xDDB1F1), caps::command::query);
    EXPECT_EQ(caps::classify(0xDDB1F2), caps::command::response);
    EXPECT_EQ(caps::classify(0xDDB1F8), caps::command::unhandled);  // "v" "c" "x"
    EXPECT_EQ(caps::classify(0xDDB9F1), caps::command::not_caps);   // "v" "s" "q"
    EXPECT_EQ(caps::classify(0xFDB1F1), caps::command::not_caps);   // a REP word
    EXPECT_EQ(caps::classify(0x1DB1F1), caps::command::not_caps);   // a DATA word
}

TEST(CapsExchange, EmptyRecordIsNoBytesButPresentInItsMessage) {
    EXPECT_EQ(Caps().SerializeAsString(), "");
    EncoderMsg m;
    m.mutable_caps();
    EXPECT_EQ(m.SerializeAsString(), std::string("\xe2\x01\x00", 3));
}

}  // namespace tavrel

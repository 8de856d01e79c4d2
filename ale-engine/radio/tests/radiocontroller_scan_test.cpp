// The software scan driven tick by tick on the manual clock, with the
// example SDR driver: which channels the dwell step visits and how long it
// stays, the scan cycle, and a scan that cannot step.
#include <gtest/gtest.h>

#include <fstream>

#include "bus/clock.h"
#include "modem/channel/modem.h"
#include "radio/drivers/example_radio_driver.h"
#include "test_support.h"

namespace tavrel {

using namespace radio_test;

namespace {

struct manual_clock {
    manual_clock() { clock::install_manual(); }
    ~manual_clock() { clock::use_steady(); }
};

void start_sdr(bench& b) {
    std::ofstream(b.dir.path + "/example_driver_test_rx_chan0.raw", std::ios::binary)
        .write(std::string(4096, '\0').data(), 4096);
    radio_options o = b.options();
    const std::string folder = b.dir.path;
    o.example_driver = [folder] { return std::make_unique<ExampleRadioDriver>(folder); };
    o.make_modem = [](dataif*, uint32_t) { return std::unique_ptr<modem>(); };
    b.start(std::move(o));
    ASSERT_TRUE(b.rc->cat_open());
}

RadioControllerCtrlMsg scan(bool on) {
    RadioControllerCtrlMsg m;
    m.set_type(SET_SCAN);
    m.set_boolean(on);
    return m;
}

// The names of the channel events, and whether a cycle completed.
std::vector<std::string> visited(bool* cycle_complete = nullptr) {
    std::vector<std::string> names;
    for (const auto& e : take(mailbox::cat_events_stub())) {
        RadioEventMsgB m;
        EXPECT_TRUE(m.deserialize_json(e)) << e;
        if (m.type() == CHANNEL) names.push_back(m.name());
        if (m.type() == CYCLE_COMPLETE && cycle_complete) *cycle_complete = true;
    }
    return names;
}

size_t count(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
}

}  // namespace

// C has band receive off and E no network (dwell 0): the scan passes them
// over and stays on each other channel its network's dwell, the time of the
// retuning included (none passes on the manual clock). A cycle counts the
// channels that scan and receive, E included, and so ends after four steps.
TEST(RadioScan, DwellStepsVisitTheScannedChannelsForTheirNetworksDwell) {
    manual_clock mc;
    bench b(settings_map{{"radioType", "SDRExample@"}});
    add_channel({"A", 3600000, "USB"});
    add_channel({"B", 5300000, "LSB"});
    channel_row c{"C", 6000000, "USB"};
    c.band_rx = false;
    add_channel(c);
    add_channel({"D", 7100000, "USB"});
    add_channel({"E", 10100000, "USB"});
    add_network({"N3", 300, 6, 0, 0, false, true, "A,B,C"});
    add_network({"N5", 500, 6, 0, 0, false, true, "D"});
    start_sdr(b);
    ASSERT_EQ(radio_request(scan(true)).type(), OK);
    take_events();

    std::vector<int> pauses;
    for (int i = 0; i < 4; ++i) pauses.push_back(b.rc->timer_tick());
    EXPECT_EQ(pauses, (std::vector<int>{300, 500, 300, 300}));
    EXPECT_EQ(visited(), (std::vector<std::string>{"B", "D", "A", "B"}));

    RadioControllerCtrlMsg cycle;
    cycle.set_type(START_SCAN_CYCLE);
    ASSERT_EQ(radio_request(cycle).type(), OK);
    take_events();
    bool complete = false;
    for (int i = 0; i < 3; ++i) b.rc->timer_tick();
    EXPECT_EQ(visited(&complete), (std::vector<std::string>{"D", "A", "B"}));
    EXPECT_FALSE(complete);
    b.rc->timer_tick();
    EXPECT_EQ(visited(&complete), std::vector<std::string>{"D"});
    EXPECT_TRUE(complete);

    // Paused, the scan steps no more; resumed, it goes on where it was.
    RadioControllerCtrlMsg pause;
    pause.set_type(SCAN_PAUSE);
    ASSERT_EQ(radio_request(pause).type(), OK);
    b.rc->timer_tick();
    EXPECT_EQ(visited(), std::vector<std::string>{});
    RadioControllerCtrlMsg resume;
    resume.set_type(SCAN_RESUME);
    ASSERT_EQ(radio_request(resume).type(), OK);
    take_events();
    EXPECT_EQ(b.rc->timer_tick(), 300);
    EXPECT_EQ(visited(), std::vector<std::string>{"A"});
}

// A step that cannot be made is tried every 10 ms; its complaint is logged
// once, again only when the complaint changes or after a step succeeded.
TEST(RadioScan, AScanThatCannotStepComplainsOncePerCondition) {
    manual_clock mc;
    bench b(settings_map{{"radioType", "SDRExample@"}});
    start_sdr(b);
    ASSERT_EQ(radio_request(scan(true)).type(), OK);
    take_log();
    auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i) EXPECT_EQ(b.rc->timer_tick(), 10);
        return take_log();
    };
    const std::string none = "No channels loaded yet.";
    const std::string disabled = ": ERROR NO SCAN ENABLED CHANNELS!";
    EXPECT_EQ(count(ticks(20), none), 1u);

    add_channel({"A", 3600000, "USB"});  // in no network: dwell 0
    ASSERT_TRUE(eventually([&] {
        b.rc->timer_tick();
        return count(take_log(), disabled) == 1;
    }));
    EXPECT_EQ(count(ticks(20), disabled), 0u);

    add_network({"N", 300, 6, 0, 0, false, true, "A"});
    ASSERT_TRUE(eventually([&] { return b.rc->timer_tick() == 300; }));
    // Leaves the scan set: the next scan complains afresh.
    ASSERT_EQ(radio_request(scan(false)).type(), OK);
    NetworkDbCtrlMsg del;
    del.set_type(DELETE_NETWORK);
    del.set_name("N");
    ASSERT_EQ(ask(mailbox::networkdb_pair(), del).type(), OK);
    ASSERT_EQ(radio_request(scan(true)).type(), OK);
    take_log();
    ASSERT_TRUE(eventually([&] {
        b.rc->timer_tick();
        return count(take_log(), disabled) == 1;
    }));
    EXPECT_EQ(count(ticks(20), disabled), 0u);
}

}  // namespace tavrel

// The Codan CICS set and the Micom 3 driver against their simulator on a
// socat pseudo-terminal pair, and each with the radio controller. Every
// child is killed by its pid when its holder goes; every wait is bounded and
// ordered by what the children print.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "radio/drivers/micom3.h"
#include "radio/drivers/serial_radio_driver.h"
#include "radio/radiocontroller.h"
#include "radio/tests/test_support.h"

namespace tavrel {
namespace {

using radio_test::eventually;
using radio_test::pty_radio;
using radio_test::spawn;

// Both drivers are opened with this one map, and only the device name differs between the tests.
// Numbers are given as text too, so "0.5" is a string here.
std::map<std::string, std::string> port_config(const std::string& name) {
    return {{"name", name},    {"baud", "9600"}, {"bits", "8"},          {"parity", "0"},
            {"stopbits", "1"}, {"rtscts", "0"},  {"init_volume", "0.5"}, {"agc", "AGC-F"}};
}

// Any earlier simulator is stopped first, so that two processes never read the same end of the
// pair. The simulator prints "ready " only after it has opened its device, so a test may write to
// the line as soon as this wait ends.
void start_sim(pty_radio& r, const std::string& dialect) {
    r.sim.stop();
    spawn(r.sim, {TAVREL_CICS_MICOM3_SIM, "--port", r.radio_end, "--dialect", dialect});
    ASSERT_NE(r.sim.until("ready "), "") << "the simulator did not start";
}

// Keeps what the driver reports, in order of arrival. The handlers hold a pointer to this object,
// so it has to outlive the driver that calls them: declare it before the driver. The mutex guards
// both lists, as the handlers and the polling test may run on different threads.
struct reports {
    std::mutex m;
    std::vector<double> frequencies;
    std::vector<bool> scans;
    serial_driver_events events() {
        serial_driver_events e;
        e.frequency = [this](double hz) {
            std::lock_guard<std::mutex> lk(m);
            frequencies.push_back(hz);
        };
        e.scan = [this](bool on) {
            std::lock_guard<std::mutex> lk(m);
            scans.push_back(on);
        };
        return e;
    }
    // Looks at the newest report only, so it passes at once if that value was already the last
    // one. To prove a new report, the last frequency must differ beforehand.
    bool heard(double hz) {
        return eventually([&] {
            std::lock_guard<std::mutex> lk(m);
            return !frequencies.empty() && frequencies.back() == hz;
        });
    }
    // Wants the exact number of scan events since the start, so a repeated event fails the check
    // as well as a missing one. `count` must be at least 1, because back() is read once the sizes
    // agree.
    bool scanning(bool on, size_t count) {
        return eventually([&] {
            std::lock_guard<std::mutex> lk(m);
            return scans.size() == count && scans.back() == on;
        });
    }
};

TEST(CodanCicsRadio, OrdersAndStatusLinesOverTheLine) {
    pty_radio r;
    r.start_line();
    start_sim(r, "cics");
    reports seen;
    SerialRadioDriver d;
    d.set_events(seen.events());
    ASSERT_EQ(d.changeRadio("Codan CICS", 0), 0);
    auto config = port_config(r.cat_end);
    ASSERT_EQ(d.openDriver(config), 0);
    // Each command of the opening is answered; the opening is written once.
    EXPECT_EQ(r.frames(), "frames echo off | scan off | echo off");

    EXPECT_EQ(d.setRxFrequency(14070000, 0), CAT_RX_ACK);
    EXPECT_EQ(d.setSquelch("S", 0), CAT_RX_ACK);
    EXPECT_EQ(d.setPttOn(CAT, 0), 0);
    EXPECT_TRUE(r.shows("freq=14070.0 scan=0 ptt=1 mute=selcall"));
    EXPECT_EQ(d.setPttOff(CAT, 0), 0);
    EXPECT_TRUE(r.shows("ptt=0"));
    EXPECT_EQ(d.setMode("USB", 0), 0) << "no mode command";

    // Lines the radio sends of its own accord.
    r.tell("send FREQ: 7100.0");
    // The status line carries kHz and the event Hz: 7100.0 becomes 7100000.
    EXPECT_TRUE(seen.heard(7100000));
    r.tell("send SCAN: ON");
    EXPECT_TRUE(seen.scanning(true, 1));
    EXPECT_EQ(d.setHwScan(true, 0), 0) << "already scanning: nothing sent";
    r.tell("send SCAN: OFF");
    EXPECT_TRUE(seen.scanning(false, 2));
    // A channel change at the radio: the driver asks, the answer is reported.
    r.tell("send CHAN: 12");
    // "send" only puts text on the line and leaves the simulated radio as it was, so the driver's
    // question is answered with the 14070.0 set near the start, not with 7100.0.
    EXPECT_TRUE(seen.heard(14070000));
    // Stopping the scan asks where it stopped.
    r.tell("send SCAN: ON");
    EXPECT_TRUE(seen.scanning(true, 3));
    // Moves the last report away from 14070000. Without this step the check after the scan stops
    // would pass on the answer to the channel change.
    r.tell("send FREQ: 3596.0");
    EXPECT_TRUE(seen.heard(3596000));
    EXPECT_EQ(d.setHwScan(false, 0), CAT_RX_ACK);
    EXPECT_TRUE(seen.heard(14070000));
    EXPECT_EQ(d.closeDriver(), 0);
}

TEST(CodanCicsRadio, RadioControllerFollowsTheRadiosFrequency) {
    pty_radio r;
    r.start_line();
    start_sim(r, "cics");
    radio_test::bench b({{"radioType", "Codan CICS@00"},
                         {"catSerialDevice", r.cat_end},
                         {"catSerialDeviceBaud", "9600"},
                         {"pttMethod", "CAT"}});
    radio_test::add_channel({"A", 7100000, "USB"});
    radio_test::add_channel({"B", 10136000, "USB"});
    radio_test::add_network({"N", 300, 6, 0, 1, false, true, "A,B"});
    radio_options o = b.serial_options();
    b.start(std::move(o));
    ASSERT_TRUE(b.rc->cat_open());
    // Drops the events of the start, so that the first one collected below comes from the status
    // line.
    radio_test::take_events();
    r.tell("send FREQ: 10136.0");
    std::vector<std::string> events;
    // Events are gathered across polls, since each poll takes what has come in so far.
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : radio_test::take_events()) events.push_back(e);
        return !events.empty();
    }));
    // 10136.0 kHz is 10136000 Hz, the frequency of channel B, so the event names B and its network
    // N.
    EXPECT_EQ(events[0], radio_test::channel_json("B", "N", "USB", "10136000", false));
}

TEST(Micom3Radio, FramesOverTheLineAndWithTheRadioController) {
    pty_radio r;
    r.start_line();
    start_sim(r, "micom3");
    radio_test::temp_dir gpio;
    {
        // The block ends this driver's life before the simulator is restarted and the controller
        // opens the same end of the pair.
        Micom3 d(make_serial_line(), gpio.path);
        auto config = port_config(r.cat_end);
        // A pseudo-terminal has no keying lines: the PTT cycle fails, the
        // opening goes on and sends the data keys.
        ASSERT_EQ(d.openDriver(config), 0);
        EXPECT_TRUE(r.shows("keys=16"));
        EXPECT_EQ(d.setRxFrequency(7102000, 0), 1);
        EXPECT_EQ(d.setTxFrequency(7102000, 0), 1);
        EXPECT_EQ(d.setMode("USB", 0), 1);
        EXPECT_EQ(d.setAgc("AGC-F", 0), 1);
        EXPECT_EQ(d.setVolume(0.5f, 0), 1);
        EXPECT_EQ(d.setSquelch("S", 0), 1);
        EXPECT_TRUE(r.shows("freq=7102000 tx=7102000 mode=01 agc=01 volume=7F squelch=01"));
        r.tell("send ptt on");
        // The report comes from the radio unasked, so the driver's state is polled rather than
        // read once.
        EXPECT_TRUE(eventually([&] { return d.getPtt(0); }));
        r.tell("send ptt off");
        EXPECT_TRUE(eventually([&] { return !d.getPtt(0); }));
        r.tell("wrong-agc");
        // Shortens the wait before the mismatched answer is given up as -1; set earlier, it would
        // also cut the time allowed to the good answers above.
        d.set_wait_ms(50);
        EXPECT_EQ(d.setAgc("AGC-S", 0), -1);
        EXPECT_EQ(d.closeDriver(), 0);
    }
    // A new process starts without the "wrong-agc" setting and without the frequencies stored by
    // the first half.
    start_sim(r, "micom3");
    radio_test::bench b({{"radioType", "Micom 3@00"},
                         {"catSerialDevice", r.cat_end},
                         {"catSerialDeviceBaud", "9600"},
                         {"pttMethod", "VOX"}});
    radio_test::add_channel({"A", 7100000, "USB"});
    radio_options o = b.options();
    const std::string root = gpio.path;
    // The path is copied into the factory, but the directory itself belongs to `gpio`, which
    // therefore stays in the outer scope.
    o.micom3_driver = [root] { return std::make_unique<Micom3>(make_serial_line(), root); };
    b.start(std::move(o));
    ASSERT_TRUE(b.rc->cat_open());
    // Only the receive frequency has been set by the controller, hence tx=0; a simulator kept from
    // the first half would still show 7102000 there.
    EXPECT_TRUE(r.shows("freq=7100000 tx=0 mode=01 agc=01"));
}

}  // namespace
}  // namespace tavrel

// Closing the driver while its reader thread reports a frequency: stop() and
// a driver change join the reader, which may be waiting for the channel
// list, held by a thread that steps the scan and waits for the driver. None
// of them may wait for another in a circle.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "test_support.h"

namespace tavrel {

using namespace radio_test;

namespace {

// A stand-in whose reader reports a frequency as fast as it can until the
// driver is closed; closing joins the reader, as the serial driver does.
class reporting_driver : public standin_driver {
public:
    reporting_driver(std::shared_ptr<driver_record> r, RadioController& rc)
        : standin_driver(std::move(r)), controller(rc) {
        reader = std::thread([this] {
            bool odd = false;
            while (reading.load()) {
                controller.frequencyEvent(odd ? 7000000 : 7100000);
                odd = !odd;
            }
        });
    }
    ~reporting_driver() override { join(); }
    int closeDriver() override {
        join();
        return standin_driver::closeDriver();
    }

private:
    void join() {
        reading.store(false);
        if (reader.joinable()) reader.join();
    }
    RadioController& controller;
    std::atomic<bool> reading{true};
    std::thread reader;
};

// Steps the scan without pause on another thread while `act` runs; `act`
// must return within the wait, else the process is ended (deadlocked
// threads cannot be taken back).
void while_scanning(bench& b, const std::function<void()>& act) {
    std::atomic<bool> stepping{true};
    std::thread stepper([&] {
        while (stepping.load()) b.rc->timer_tick();
    });
    auto done = std::async(std::launch::async, act);
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "deadlock: closing the driver never returned";
        std::_Exit(1);
    }
    stepping.store(false);
    stepper.join();
}

}  // namespace

// The window is narrow (the stepper between its driver check and the
// driver lock, the reader inside a report), so the close is repeated.
TEST(RadioShutdown, ClosingTheDriverWhileItsReaderReportsNeverDeadlocks) {
    bench b(settings_map{{"radioType", "Icom IC7300@94"}});
    add_channel({"A", 7000000, "USB"});
    add_channel({"B", 7100000, "USB"});
    add_network({"N", 1, 6, 0, 0, false, true, "A,B"});
    radio_options o = b.options();
    auto rec = b.rec;
    o.serial_driver = [rec](RadioController& rc) {
        return std::make_unique<reporting_driver>(rec, rc);
    };
    b.start(std::move(o));
    RadioControllerCtrlMsg scan;
    scan.set_type(SET_SCAN);
    scan.set_boolean(true);
    ASSERT_EQ(radio_request(scan).type(), OK);
    RadioControllerCtrlMsg change;
    change.set_type(CHANGE_DRIVER);
    change.set_radio_name("Icom IC7300@94");
    while_scanning(b, [&] {
        for (int round = 0; round < 300; ++round) {
            take(mailbox::cat_events_stub());
            EXPECT_EQ(radio_request(change).type(), OK);
        }
        b.rc->stop();
    });
    EXPECT_GT(b.rec->built, 300);
}

}  // namespace tavrel

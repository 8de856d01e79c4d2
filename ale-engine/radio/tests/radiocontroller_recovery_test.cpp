// Recovery from a failed CAT port, tick by tick: the simulated radio's
// pseudo-terminal pair disappears (its socat killed) and comes back; and a
// port that stays away, until the recovery gives up.
#include <gtest/gtest.h>

#include "radio/drivers/serial_radio_driver.h"
#include "test_support.h"

namespace tavrel {

using namespace radio_test;

namespace {

// The events of one type, as JSON.
std::vector<std::string> events_of(int type) {
    std::vector<std::string> out;
    const std::string key = "{\"type\":" + std::to_string(type) + ",";
    for (const auto& e : take_events())
        if (e.rfind(key, 0) == 0) out.push_back(e);
    return out;
}

std::string err(const std::string& status) { return event_json(ERR, false, false, false, status); }

std::string removed(const std::string& device) {
    return err("Configured serial device " + device +
               " has been removed by the OS. Please check cables, and configuration.");
}

// The request thread has served everything queued before this.
void requests_served() { EXPECT_EQ(radio_request(SCAN_STATUS).type(), OK); }

}  // namespace

TEST(RadioRecovery, ARadioWhosePortVanishesIsReopenedWhenItComesBack) {
    pty_radio r;
    r.start_line();
    r.start_sim({"--model", "ic7300"});
    bench b(settings_map{{"radioType", "Icom IC7300@94"}, {"catSerialDevice", r.cat_end}});
    add_channel({"A", 7100000, "USB"});
    radio_options o = b.serial_options();
    // The pseudo-terminal is listed while its link leads to a device.
    const std::string port = r.cat_end;
    o.list_ports = [port] {
        std::vector<serial_port_info> v;
        if (::access(port.c_str(), F_OK) == 0) v.push_back({port, "pty", "n/a"});
        return v;
    };
    b.start(std::move(o));
    ASSERT_TRUE(b.rc->cat_open());
    take_events();

    r.sim.stop();
    r.socat.stop();
    ASSERT_TRUE(eventually([&] { return b.rc->comm_failure(); }));
    EXPECT_TRUE(logged(take_log(), "COMM_FAILURE serial port error"));

    // First attempt: the port is gone; the driver for no radio goes in.
    b.rc->recovery_tick();
    EXPECT_EQ(events_of(ERR), std::vector<std::string>{removed(port)});
    requests_served();
    EXPECT_FALSE(b.rc->cat_open());
    EXPECT_EQ(b.rc->recovery_attempts(), 1);
    EXPECT_TRUE(b.rc->comm_failure());

    // Second attempt, with the port back: the stored radio type reopens.
    r.start_line();
    r.start_sim({"--model", "ic7300"});
    b.rc->recovery_tick();
    const auto events = take_events();
    std::vector<std::string> seen;
    for (const auto& e : events)
        if (e.rfind("{\"type\":1,", 0) == 0 ||
            e.rfind("{\"type\":" + std::to_string(STATUS), 0) == 0)
            seen.push_back(e);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        event_json(STATUS, false, false, false, "Opened"),
                        err("Serial device stopped working but was successfully reopened. Check "
                            "your cables and configuration.")}));
    EXPECT_TRUE(b.rc->cat_open());
    EXPECT_FALSE(b.rc->comm_failure());
    EXPECT_EQ(b.rc->recovery_attempts(), 0);
    // The radio answers again through the new driver.
    EXPECT_EQ(radio_request(SET_MODE_VOICE).type(), OK);
    EXPECT_TRUE(r.shows("vfo=00 split=0"));

    // A request for no radio that the first attempt queued and a busy
    // request thread serves only now, after the reopen, leaves the radio in.
    RadioControllerCtrlMsg late;
    late.set_type(CHANGE_DRIVER);
    late.set_radio_name("None@FF");
    late.set_boolean(true);
    std::string bytes;
    late.SerializeToString(&bytes);
    mailbox::cat_ctrl_req().deliver(bytes);
    requests_served();
    EXPECT_TRUE(b.rc->cat_open());
    EXPECT_EQ(radio_request(SET_MODE_VOICE).type(), OK);
}

TEST(RadioRecovery, APortThatStaysAwayIsTriedThreeTimesThenGivenUp) {
    bench b(settings_map{{"radioType", "Icom IC7300@94"}, {"catSerialDevice", "/dev/ttyGONE"}});
    b.start();
    take_events();
    take_log();

    // Kind 1 is shown to the operator; 0, 3 and above 4 are ignored.
    b.rc->driverError(ERROR_STATUS, "radio says hello");
    for (int kind : {0, 3, 5}) b.rc->driverError(static_cast<ErrorType>(kind), "ignored");
    EXPECT_EQ(take_events(), std::vector<std::string>{err("radio says hello")});
    EXPECT_FALSE(b.rc->comm_failure());
    b.rc->recovery_tick();
    EXPECT_EQ(take_events(), std::vector<std::string>{});

    b.rc->driverError(ERROR_SERIAL_COMM, "during read");
    b.rc->driverError(ERROR_SERIAL_COMM, "during read");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        b.rc->recovery_tick();
        EXPECT_EQ(events_of(ERR), std::vector<std::string>{removed("/dev/ttyGONE")});
        EXPECT_EQ(logged(take_log(), "Last attempt to recover the radio interface..."),
                  attempt == 3);
        requests_served();
    }
    b.rc->recovery_tick();
    EXPECT_EQ(events_of(ERR), std::vector<std::string>{});
    b.rc->driverError(ERROR_SERIAL_COMM, "during read");
    EXPECT_TRUE(logged(take_log(), "exceeded recovery attempts, gave up..."));
    EXPECT_EQ(b.rc->recovery_attempts(), 3);
}

// The recovery thread itself: woken by a PTT port failure, it recovers it,
// and it ends with the controller.
TEST(RadioRecovery, TheRecoveryThreadTakesUpAPttPortFailure) {
    bench b;
    radio_options o = b.options();
    o.recovery_thread = true;
    b.start(std::move(o));
    take_events();
    b.rc->driverError(ERROR_PTT_PORT, "serial error during setRTS");
    std::vector<std::string> seen;
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : events_of(ERR)) seen.push_back(e);
        return !seen.empty();
    }));
    EXPECT_EQ(seen, std::vector<std::string>{
                        err("Configured PTT serial device\\nNone\\nhas been removed by the OS. "
                            "Please check cables, and configuration.")});
}

}  // namespace tavrel

// The FlRig driver and the radio controller against Debian's flrig: flrig
// runs under an Xvfb display of its own, set up through a preset
// configuration folder as an IC-7300 whose serial port is the CI-V
// simulator on a socat pseudo-terminal pair. Python's xmlrpc.client is the
// outside witness of what flrig holds; the simulator shows what reached the
// radio.
//
// flrig has no setting for the address it listens on: it listens on every
// interface, on a port picked free on 127.0.0.1, for as long as a test runs.
// Every child is started and killed by its pid; the tests take turns
// (a CTest resource lock), and every wait is bounded.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "radio/drivers/flrig.h"
#include "radio/radiocontroller.h"
#include "radio/tests/test_support.h"

namespace tavrel {
namespace {

using radio_test::child;
using radio_test::eventually;
using radio_test::logged;
using radio_test::spawn;
using radio_test::take_log;
constexpr int start_ms = 30000;  // flrig's start on a loaded two-core machine

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool port_open(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The text of a command's whole standard output, its end bounded.
std::string output_of(const std::vector<std::string>& args) {
    child c;
    spawn(c, args);
    std::string all, line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(start_ms);
    while (c.line(line, deadline)) all += line + "\n";
    return all;
}

std::map<std::string, std::string> open_config() {
    return {{"name", "None"},  {"baud", "0"},   {"bits", "8"},          {"parity", "0"},
            {"stopbits", "1"}, {"rtscts", "0"}, {"init_volume", "0.5"}, {"agc", "AGC-F"}};
}

// flrig on a display of its own, talking to the simulated IC-7300.
struct flrig_station {
    radio_test::pty_radio radio;
    child display, flrig;
    std::string config, version;
    int port = 0;

    flrig_station() {
        radio.start_line();
        radio.start_sim({"--model", "ic7300"});
        // Xvfb picks a free display and names it on the descriptor given.
        // Now and then it neither starts nor fails while other X servers
        // start or end beside it (it spins with its socket made and no
        // number written): one silent for 20 s is killed and another
        // started, three at most.
        std::string number;
        for (int attempt = 0; attempt < 3 && number.empty(); ++attempt) {
            kill_display();
            spawn(display,
                  {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
            number = display.until("", true, 20000);
        }
        EXPECT_NE(number, "") << "Xvfb did not start";
        // The preset: flrig's own preference files. flrig takes a rig's
        // settings only from a file written by its own version.
        const std::string v = output_of({"flrig", "--version"});
        const auto at = v.find("Version: ");
        EXPECT_NE(at, std::string::npos) << v;
        version = v.substr(at + 9, v.find('\n', at) - at - 9);
        config = radio.dir + "/flrig/";
        EXPECT_EQ(::mkdir(config.c_str(), 0700), 0);
        port = free_port();
        write_prefs("flrig", {"xcvr_name:IC-7300"});
        write_prefs("IC-7300",
                    {"version:" + version, "xcvr_name:IC-7300", "xcvr_serial_port:" + radio.cat_end,
                     "xmlport:" + std::to_string(port), "ptt_via_cat:1"});
        display_name = ":" + number;
        start();
    }
    ~flrig_station() {
        flrig.stop();
        // Xvfb removes its socket and lock file when asked to end.
        if (display.pid > 0) {
            ::kill(display.pid, SIGTERM);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (::waitpid(display.pid, nullptr, WNOHANG) == 0 &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (::kill(display.pid, 0) != 0) display.pid = -1;
        }
        kill_display();
    }

    // An X server killed outright leaves its socket in /tmp/.X11-unix (X's
    // own place, whatever TMPDIR says): the sockets it held go after it.
    void kill_display() {
        if (display.pid <= 0) return display.stop();
        const std::string sockets = output_of({"bash", "-c", "source \"$0\" && xvfb_sockets \"$1\"",
                                               TAVREL_SOURCE_DIR "/app/tests/xvfb/xvfb_start.sh",
                                               std::to_string(display.pid)});
        display.stop();
        std::istringstream in(sockets);
        for (std::string path; std::getline(in, path);) std::remove(path.c_str());
    }

    void write_prefs(const std::string& application, const std::vector<std::string>& lines) {
        std::ofstream f(config + application + ".prefs");
        f << "; FLTK preferences file format 1.0\n; vendor: w1hkj.com\n; application: "
          << application << "\n\n[.]\n\n";
        for (const std::string& l : lines) f << l << "\n";
    }

    // flrig opens its port once the radio has answered.
    void start() {
        spawn(flrig, {"env", "DISPLAY=" + display_name, "HOME=" + radio.dir, "flrig",
                      "--config-dir", config});
        ASSERT_TRUE(eventually([&] { return port_open(port); }, start_ms))
            << "flrig did not open its XML-RPC port";
    }

    // What flrig answers an outside client.
    std::string ask(const std::string& method) {
        std::string out = output_of(
            {"/usr/bin/python3", "-c",
             "import sys, xmlrpc.client as x\n"
             "print(getattr(x.ServerProxy('http://127.0.0.1:' + sys.argv[1]), sys.argv[2])())",
             std::to_string(port), method});
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    bool holds(const std::string& method, const std::string& value) {
        return eventually([&] { return ask(method) == value; }, start_ms);
    }

    std::string display_name;
};

// The controller with its own FlRig driver, on one channel.
void start_on_flrig(radio_test::bench& b) {
    radio_test::add_channel({"A", 10142000, "USB"});
    radio_options o = b.options();
    o.flrig_driver = nullptr;  // the controller's own FlRig driver
    b.start(std::move(o));
}

TEST(FlRigServer, OrdersReachFlrigAndTheRadio) {
    mailbox::drain_all();
    flrig_station st;
    FlRig d;
    ASSERT_EQ(d.changeRadio("127.0.0.1", st.port), 0);
    auto config = open_config();
    ASSERT_EQ(d.openDriver(config), 0);
    EXPECT_TRUE(logged(take_log(), "[INFO] Connected to FlRig " + st.ask("main.get_version")));
    std::string modes;
    d.getCapModes(modes);
    EXPECT_NE(modes.find("USB-D"), std::string::npos) << modes;
    EXPECT_EQ(d.data_suffix(), "-D");

    EXPECT_EQ(d.setMode("USB", 0), 0);
    EXPECT_EQ(d.setModeVoice(0), 0);
    EXPECT_TRUE(st.holds("rig.get_mode", "USB"));
    EXPECT_EQ(d.setModeData(0), 0);
    EXPECT_TRUE(st.holds("rig.get_mode", "USB-D"));

    EXPECT_EQ(d.setRxFrequency(14074000, 0), 0);
    EXPECT_TRUE(st.holds("rig.get_vfo", "14074000"));
    EXPECT_TRUE(st.radio.shows("freq=14074000 "));

    EXPECT_EQ(d.setPttOn(CAT, 0), 0);
    EXPECT_TRUE(st.holds("rig.get_ptt", "1"));
    EXPECT_TRUE(st.radio.shows("ptt=1"));
    EXPECT_TRUE(d.getPtt(0));
    EXPECT_EQ(d.setPttOff(CAT, 0), 0);
    EXPECT_TRUE(st.holds("rig.get_ptt", "0"));
    EXPECT_TRUE(st.radio.shows("ptt=0"));
    EXPECT_FALSE(d.getPtt(0));

    EXPECT_EQ(d.setVfoSplit(false, 0), 0);
    EXPECT_EQ(d.closeDriver(), 0);
    mailbox::drain_all();
}

TEST(FlRigServer, KilledFlrigIsReportedAndTheNextCallReconnects) {
    mailbox::drain_all();
    flrig_station st;
    FlRig d;
    std::vector<std::string> errors;
    d.set_error_sink([&](ErrorType type, const std::string& text) {
        errors.push_back(std::to_string(type) + " " + text);
    });
    ASSERT_EQ(d.changeRadio("127.0.0.1", st.port), 0);
    auto config = open_config();
    ASSERT_EQ(d.openDriver(config), 0);
    EXPECT_FALSE(d.getPtt(0));

    st.flrig.stop();
    EXPECT_FALSE(d.getPtt(0));
    EXPECT_FALSE(d.is_open());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("1 connection to FlRig lost: ", 0), 0u) << errors[0];
    EXPECT_EQ(d.setPttOff(CAT, 0), -1) << "nobody listens: the connection fails";
    EXPECT_EQ(errors.size(), 1u) << "one report per loss";

    st.start();
    EXPECT_EQ(d.setRxFrequency(7074000, 0), 0) << "connected again";
    EXPECT_TRUE(d.is_open());
    EXPECT_TRUE(st.holds("rig.get_vfo", "7074000"));
    EXPECT_EQ(errors.size(), 1u);
    d.closeDriver();
    mailbox::drain_all();
}

// The controller opens flrig with its radio type and brings the radio to
// its channel; a lost flrig reaches the front end as an error event.
TEST(FlRigServer, RadioControllerRunsOnFlrig) {
    mailbox::drain_all();
    flrig_station st;
    radio_test::bench b(
        {{"radioType", "FlRig@127.0.0.1:" + std::to_string(st.port)}, {"pttMethod", "CAT"}});
    start_on_flrig(b);
    ASSERT_TRUE(b.rc->cat_open());
    EXPECT_TRUE(st.holds("rig.get_vfo", "10142000"));
    EXPECT_TRUE(st.radio.shows("freq=10142000 "));
    EXPECT_TRUE(st.holds("rig.get_ptt", "0"));
    radio_test::take_events();

    st.flrig.stop();
    // The PTT poll of the timer meets the loss.
    std::vector<std::string> errors;
    EXPECT_TRUE(eventually([&] {
        b.rc->timer_tick();
        for (const std::string& e : radio_test::take_events())
            if (e.rfind("{\"type\":1,", 0) == 0) errors.push_back(e);
        return !errors.empty();
    }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("connection to FlRig lost"), std::string::npos) << errors[0];
}

// flrig killed while the radio is keyed through it: the PTT OFF fails and
// is reported once, the poll reports PTT off without a storm of errors,
// and once flrig is back the poll's retry unkeys the radio.
TEST(FlRigServer, KilledWhileTransmittingIsReportedOnceAndReleasedWhenBack) {
    mailbox::drain_all();
    flrig_station st;
    radio_test::bench b(
        {{"radioType", "FlRig@127.0.0.1:" + std::to_string(st.port)}, {"pttMethod", "CAT"}});
    start_on_flrig(b);
    ASSERT_TRUE(b.rc->cat_open());
    ASSERT_EQ(radio_test::radio_request(PTT_ON).type(), OK);
    EXPECT_TRUE(st.radio.shows("ptt=1"));
    radio_test::take_events();

    st.flrig.stop();
    EXPECT_EQ(radio_test::radio_request(PTT_OFF).type(), ERR);
    std::vector<std::string> events;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        b.rc->timer_tick();
        for (const std::string& e : radio_test::take_events()) events.push_back(e);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    size_t errors = 0, ptt_on = 0, ptt_off = 0;
    for (const std::string& e : events) {
        errors += e.rfind("{\"type\":758,", 0) == 0;
        ptt_on += e.rfind("{\"type\":745,", 0) == 0 && e.find("\"ptt\":true") != std::string::npos;
        ptt_off +=
            e.rfind("{\"type\":745,", 0) == 0 && e.find("\"ptt\":false") != std::string::npos;
    }
    EXPECT_EQ(errors, 1u);
    EXPECT_EQ(ptt_on, 0u);
    EXPECT_GE(ptt_off, 1u) << "the poll reports PTT off";

    st.start();
    EXPECT_TRUE(eventually([&] {
        b.rc->timer_tick();
        return st.radio.state().find(" ptt=0 ") != std::string::npos;
    })) << "released once flrig is back";
}

}  // namespace
}  // namespace tavrel

// The GPS glue in a whole engine in this process: the port follows
// gpsDeviceEnable, with the port settings read at that moment; a setting
// that is no number keeps the port untouched. Then the engine program with
// its own receiver on a socat pseudo-terminal pair, switched on and off by
// an outside websocket client.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "backend/backend.h"
#include "bus/request.h"
#include "database/database.h"
#include "settingsdbctrlmsg.pb.h"
#include "test_support.h"

namespace tavrel {

namespace {

struct recording_gps : gps_port {
    std::mutex lock;
    std::vector<std::string> calls;
    int openDriver(const std::string& port, int baud, int bits, int parity, int stopbits,
                   bool rtscts) override {
        std::lock_guard<std::mutex> lk(lock);
        calls.push_back("open " + port + " " + std::to_string(baud) + " " + std::to_string(bits) +
                        " " + std::to_string(parity) + " " + std::to_string(stopbits) + " " +
                        (rtscts ? "1" : "0"));
        return 0;
    }
    void closeDriver() override {
        std::lock_guard<std::mutex> lk(lock);
        calls.push_back("close");
    }
    int serialWork() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return -1;
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lk(lock);
        return calls;
    }
};

void set(const std::string& name, const std::string& value) {
    SettingsDbCtrlMsg m;
    m.set_type(MOD_SETTING);
    m.set_config_name(name);
    m.set_config_value(value);
    ASSERT_EQ(mailbox::request(mailbox::settingsdb_pair(), m, mailbox::identity::frontend),
              mailbox::REQUEST_OK);
    ASSERT_EQ(m.type(), OK);
}

}  // namespace

TEST(backend_gps, the_port_follows_the_enable_setting) {
    backend_test::temp_dir dir;
    const std::string folder = dir.path + "/db";
    ASSERT_TRUE(database::make_data_folder(folder));
    recording_gps* gps = new recording_gps;
    backend_options opts;
    opts.ws_port = 0;
    opts.log_dir = folder;
    opts.gps = [gps] { return std::unique_ptr<gps_port>(gps); };
    backend engine(folder, dir.path + "/email.db", opts);

    // Defaults: disabled, nothing opened.
    EXPECT_TRUE(gps->seen().empty());

    set("gpsSerialDevice", "/dev/ttyGPS");
    set("gpsSerialDeviceBaud", "4800");
    set("gpsSerialDeviceRtsCts", "yes");  // only "true" or "1" mean on
    set("gpsDeviceEnable", "1");
    ASSERT_TRUE(backend_test::eventually([&] { return gps->seen().size() == 1; }));
    EXPECT_EQ(gps->seen()[0], "open /dev/ttyGPS 4800 8 0 1 0");

    set("gpsDeviceEnable", "0");
    ASSERT_TRUE(backend_test::eventually([&] { return gps->seen().size() == 2; }));
    EXPECT_EQ(gps->seen()[1], "close");

    // A speed that is no number (or too large) leaves the port alone; the
    // close that follows shows the event was handled.
    std::size_t closes = 1;
    for (const char* baud : {"fast", "99999999999"}) {
        set("gpsSerialDeviceBaud", baud);
        set("gpsDeviceEnable", "1");
        set("gpsDeviceEnable", "0");
        ++closes;
        ASSERT_TRUE(backend_test::eventually([&] {
            auto c = gps->seen();
            return static_cast<std::size_t>(std::count(c.begin(), c.end(), "close")) == closes;
        }));
    }
    auto calls = gps->seen();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), 3);
    EXPECT_EQ(calls.size(), 4u) << "no open with a bad speed";
    engine.stop();
}

namespace {

// A receiver whose port is not being read: like GpsIf, serialWork() waits
// until a control call changes the port, here without GpsIf's one-second
// bound, so an engine whose stop does not wake the reader never ends.
// (release() lets a failed case end.)
struct idle_gps : gps_port {
    std::mutex lock;
    std::condition_variable changed;
    bool closed = false;
    int openDriver(const std::string&, int, int, int, int, bool) override { return 0; }
    void closeDriver() override {
        {
            std::lock_guard<std::mutex> lk(lock);
            closed = true;
        }
        changed.notify_all();
    }
    int serialWork() override {
        std::unique_lock<std::mutex> lk(lock);
        changed.wait(lk, [this] { return closed; });
        return -1;
    }
    void release() { closeDriver(); }
};

}  // namespace

// The stop does not sit out the GPS reader's wait on a port that is not
// read (no receiver configured: every fresh station): it ends the wait.
TEST(backend_gps, the_stop_ends_the_readers_wait_on_an_idle_port) {
    backend_test::temp_dir dir;
    const std::string folder = dir.path + "/db";
    ASSERT_TRUE(database::make_data_folder(folder));
    idle_gps* gps = new idle_gps;
    backend_options opts;
    opts.ws_port = 0;
    opts.log_dir = folder;
    opts.gps = [gps] { return std::unique_ptr<gps_port>(gps); };
    backend engine(folder, dir.path + "/email.db", opts);
    ASSERT_GT(engine.wait_listening(30000), 0);

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        engine.stop();
        stopped.store(true);
    });
    const bool ended = backend_test::eventually([&] { return stopped.load(); }, 30000);
    if (!ended) gps->release();
    stopper.join();
    EXPECT_TRUE(ended) << "the stop waited for the GPS reader";
}

namespace {

// True when process `pid` holds `device` (a link to a terminal) open.
bool holds_open(pid_t pid, const std::string& device) {
    char target[PATH_MAX];
    if (!realpath(device.c_str(), target)) return false;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd < 1024; ++fd) {
        char buf[PATH_MAX];
        const ssize_t n = readlink((dir + std::to_string(fd)).c_str(), buf, sizeof buf - 1);
        if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == target) return true;
    }
    return false;
}

void ws_set(backend_test::ws_client& c, const std::string& name, const std::string& value) {
    SettingsDbCtrlMsg m;
    m.set_type(MOD_SETTING);
    m.set_config_name(name);
    m.set_config_value(value);
    std::string bytes;
    m.SerializeToString(&bytes);
    const auto before = c.frames().size();
    c.send(MOD_SETTING, bytes);
    ASSERT_TRUE(c.wait_frame([&](const BackendMsg&) { return c.frames().size() > before; }));
}

std::string gga(const std::string& body) {
    unsigned sum = 0;
    for (unsigned char ch : body) sum ^= ch;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    return "$" + body + "*" + hex + "\r\n";
}

}  // namespace

TEST(backend_gps, the_receiver_follows_enable_and_disable_through_the_websocket) {
    using namespace backend_test;
    temp_dir home;
    pty_pair pty(home.path);
    ASSERT_TRUE(pty.start());
    engine e(home.path, {"-verbose"});
    ASSERT_GT(e.port, 0);
    ws_client c(e.url(), e.token);
    ASSERT_TRUE(c.wait_open());
    c.text("sub logevents");
    ASSERT_TRUE(c.wait_frame([](const BackendMsg& m) {
        return m.type() == LOG_EVENT && m.data().find(" sub to 1") != std::string::npos;
    }));

    ws_set(c, "gpsSerialDevice", pty.device);
    ws_set(c, "gpsSerialDeviceBaud", "4800");
    EXPECT_FALSE(holds_open(e.proc->pid, pty.device));
    ws_set(c, "gpsDeviceEnable", "1");
    ASSERT_TRUE(backend_test::eventually([&] { return holds_open(e.proc->pid, pty.device); }));

    auto fix_events = [&] {
        int n = 0;
        for (const auto& m : c.frames())
            if (m.type() == LOG_EVENT &&
                m.data().find("IMPLEMENT ME: SEND GPS FIX TO UI AND BACKEND") != std::string::npos)
                ++n;
        return n;
    };
    ASSERT_TRUE(pty.write(gga("GPGGA,101530.00,5130.500,N,00007.500,W,1,07,1.2,35.0,M,47.0,M,,") +
                          gga("GPGGA,101531.00,5130.500,N,00007.500,W,1,07,1.2,35.0,M,47.0,M,,")));
    ASSERT_TRUE(backend_test::eventually([&] { return fix_events() == 2; }));

    ws_set(c, "gpsDeviceEnable", "0");
    EXPECT_TRUE(backend_test::eventually([&] { return !holds_open(e.proc->pid, pty.device); }));
    EXPECT_EQ(e.proc->stop(SIGTERM, wait_ms), 0);
    EXPECT_EQ(fix_events(), 2);
}

}  // namespace tavrel

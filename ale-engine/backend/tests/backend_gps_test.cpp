// The GPS glue in a whole engine in this process: the port follows
// gpsDeviceEnable, with the port settings read at that moment; a setting
// that is no number keeps the port untouched.
#include <gtest/gtest.h>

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

bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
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
    ASSERT_TRUE(eventually([&] { return gps->seen().size() == 1; }));
    EXPECT_EQ(gps->seen()[0], "open /dev/ttyGPS 4800 8 0 1 0");

    set("gpsDeviceEnable", "0");
    ASSERT_TRUE(eventually([&] { return gps->seen().size() == 2; }));
    EXPECT_EQ(gps->seen()[1], "close");

    // A speed that is no number (or too large) leaves the port alone; the
    // close that follows shows the event was handled.
    std::size_t closes = 1;
    for (const char* baud : {"fast", "99999999999"}) {
        set("gpsSerialDeviceBaud", baud);
        set("gpsDeviceEnable", "1");
        set("gpsDeviceEnable", "0");
        ++closes;
        ASSERT_TRUE(eventually([&] {
            auto c = gps->seen();
            return static_cast<std::size_t>(std::count(c.begin(), c.end(), "close")) == closes;
        }));
    }
    auto calls = gps->seen();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), 3);
    EXPECT_EQ(calls.size(), 4u) << "no open with a bad speed";
    engine.stop();
}

}  // namespace tavrel

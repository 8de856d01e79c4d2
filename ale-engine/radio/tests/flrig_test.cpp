// The FlRig driver against a scripted XML-RPC server on 127.0.0.1 (Python's
// standard library): the requests it sends, the mode list and data modes,
// and every way a reply can fail: split, fault, HTTP error status, silence,
// a closed connection. Hosts that are malformed or not on this computer are
// refused.
//
// The server prints each request it reads; the tests wait on those lines, so
// nothing sleeps for a protocol time-out. The silence case gives its driver a
// short reply limit and never measures it.
#include "radio/drivers/flrig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "radio/tests/test_support.h"

namespace tavrel {
namespace {

using radio_test::child;
using radio_test::logged;
using radio_test::spawn;
using radio_test::take_log;

std::map<std::string, std::string> open_config() {
    return {{"name", "None"},  {"baud", "0"},   {"bits", "8"},          {"parity", "0"},
            {"stopbits", "1"}, {"rtscts", "0"}, {"init_volume", "0.5"}, {"agc", "AGC-F"}};
}

struct script_server {
    child proc;
    int port = 0;

    script_server() {
        spawn(proc, {"/usr/bin/python3",
                     TAVREL_SOURCE_DIR "/ale-engine/radio/tests/flrig_script_server.py"});
        const std::string l = proc.until("port ");
        EXPECT_NE(l, "") << "the scripted server did not start";
        if (!l.empty()) port = std::stoi(l.substr(5));
    }
    void tell(const std::string& order) {
        proc.say(order);
        ASSERT_NE(proc.until("ok " + order), "") << order;
    }
    // The next request the server read: "METHOD PARAMS" ("-" without
    // params); connections met on the way are counted.
    std::string next_call() {
        for (;;) {
            const std::string l = proc.until("", true);
            if (l.empty()) return "";
            if (l.rfind("connection ", 0) == 0) {
                ++connections;
                continue;
            }
            if (l.rfind("call ", 0) == 0) return l.substr(5);
        }
    }
    int connections = 0;
};

std::string str(const std::string& v) {
    return "<param><value><string>" + v + "</string></value></param>";
}
std::string num(const char* type, const std::string& v) {
    return std::string("<param><value><") + type + ">" + v + "</" + type + "></value></param>";
}

// Long enough for any loaded machine: only a silent server runs it out.
constexpr std::chrono::milliseconds answer_limit{20000};

struct driver_on_server {
    script_server server;
    FlRig driver;
    std::vector<std::string> errors;  // what the error sink heard

    explicit driver_on_server(std::chrono::milliseconds limit = answer_limit)
        : driver(false, limit) {
        mailbox::drain_all();
        driver.set_error_sink([this](ErrorType type, const std::string& text) {
            errors.push_back(std::to_string(type) + " " + text);
        });
        EXPECT_EQ(driver.changeRadio("127.0.0.1", server.port), 0);
    }
    ~driver_on_server() { mailbox::drain_all(); }

    void open() {
        auto config = open_config();
        ASSERT_EQ(driver.openDriver(config), 0);
        ASSERT_EQ(server.next_call(), "main.get_version -");
        ASSERT_EQ(server.next_call(), "rig.get_modes -");
    }
};

TEST(FlRig, OpensAndSendsEachOrderAsTheServerReadsIt) {
    driver_on_server s;
    ASSERT_NO_FATAL_FAILURE(s.open());
    EXPECT_EQ(s.server.connections, 1);
    EXPECT_TRUE(s.driver.is_open());
    const auto log = take_log();
    EXPECT_TRUE(logged(log, "[INFO] Established connection with FlRig"));
    EXPECT_TRUE(logged(log, "[INFO] Connected to FlRig 1.4.7-script"));
    EXPECT_EQ(s.driver.supported_modes(),
              (std::vector<std::string>{"USB", "LSB", "USB-D", "LSB-D", "AM"}));
    EXPECT_EQ(s.driver.data_suffix(), "-D");

    EXPECT_EQ(s.driver.setMode("USB", 0), 0);
    EXPECT_EQ(s.server.next_call(), "rig.set_mode " + str("USB-D")) << "data mode by default";
    EXPECT_EQ(s.driver.setModeVoice(0), 0);
    EXPECT_EQ(s.server.next_call(), "rig.set_mode " + str("USB"));
    EXPECT_EQ(s.driver.setModeData(0), 0);
    EXPECT_EQ(s.server.next_call(), "rig.set_mode " + str("USB-D"));

    // The last whole hertz of a frequency above 10 MHz, no exponent.
    EXPECT_EQ(s.driver.setRxFrequency(14074001, 0), 0);
    EXPECT_EQ(s.server.next_call(), "rig.set_frequency " + num("double", "14074001.000"));
    EXPECT_EQ(s.driver.setTxFrequency(123456789, 0), 0);
    EXPECT_EQ(s.server.next_call(), "rig.set_frequency " + num("double", "123456789.000"));
    EXPECT_EQ(s.driver.setRxFrequency(-1, 0), -1) << "nothing sent";

    EXPECT_EQ(s.driver.setPttOn(VOX, 0), 0) << "the server keys its own way";
    EXPECT_EQ(s.server.next_call(), "rig.set_ptt " + num("int", "1"));
    EXPECT_EQ(s.driver.setPttOff(CAT, 0), 0);
    EXPECT_EQ(s.server.next_call(), "rig.set_ptt " + num("int", "0"));
    EXPECT_EQ(s.driver.setVfoSplit(true, 0), 0);
    EXPECT_EQ(s.server.next_call(), "rig.set_verify_split " + num("int", "1"));
    EXPECT_EQ(s.driver.setVfoSplit(false, 0), 0);
    EXPECT_EQ(s.server.next_call(), "rig.set_verify_split " + num("int", "0"));

    s.server.tell("ptt 1");
    EXPECT_TRUE(s.driver.getPtt(0));
    EXPECT_EQ(s.server.next_call(), "rig.get_ptt -");
    s.server.tell("ptt 0");
    EXPECT_FALSE(s.driver.getPtt(0));
    s.server.next_call();
    s.server.tell("ptt yes");
    EXPECT_FALSE(s.driver.getPtt(0)) << "only 1 is transmitting";
    s.server.next_call();

    // Accepted, and nothing reaches the server.
    EXPECT_EQ(s.driver.setAgc("AGC-F", 0), 0);
    EXPECT_EQ(s.driver.setVolume(0.5f, 0), 0);
    EXPECT_EQ(s.driver.setSquelch("S", 0), 0);
    EXPECT_EQ(s.driver.setVfoModeB(0), 0);
    EXPECT_EQ(s.driver.setHwScan(true, 0), 0);
    EXPECT_FALSE(s.driver.hasHwScan());
    std::string agc = "x";
    s.driver.getCapAgcLevels(agc);
    EXPECT_EQ(agc, "");
    EXPECT_FALSE(s.driver.getPtt(0));
    EXPECT_EQ(s.server.next_call(), "rig.get_ptt -") << "the next request is the PTT query";
    EXPECT_EQ(s.server.connections, 1);
    EXPECT_TRUE(s.errors.empty());
    EXPECT_EQ(s.driver.closeDriver(), 0);
}

TEST(FlRig, ModeListSetsTheDataSuffixAndModeNamesAreEscaped) {
    driver_on_server s;
    ASSERT_NO_FATAL_FAILURE(s.open());
    struct list_case {
        const char* wire;  // the server's list
        const char* caps;  // getCapModes
        const char* suffix;
    };
    const list_case cases[] = {
        {"USB,LSB,USB-D1,LSB-D1", "USB,LSB,USB-D1,LSB-D1", "-D1"},
        {"USB,USB-D1,USB-D", "USB,USB-D1,USB-D", "-D"},
        {"AM,FM", "AM,FM", "-D"},  // neither form: the suffix stays
        {"A&amp;B,A&amp;B-D1,CW", "A&B,A&B-D1,CW", "-D1"},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.wire);
        s.server.tell(std::string("modes ") + c.wire);
        std::string caps;
        s.driver.getCapModes(caps);
        EXPECT_EQ(s.server.next_call(), "rig.get_modes -");
        EXPECT_EQ(caps, c.caps);
        EXPECT_EQ(s.driver.data_suffix(), c.suffix);
    }
    // A name with markup goes out escaped, whole.
    EXPECT_EQ(s.driver.setMode("A&B", 0), 0);
    EXPECT_EQ(s.server.next_call(), "rig.set_mode " + str("A&amp;B-D1"));
    EXPECT_EQ(s.driver.setMode("USB-D1", 0), 0) << "already a data mode: not in the list";
    EXPECT_TRUE(logged(take_log(), "requested data mode USB-D1 not found"));
    EXPECT_EQ(s.driver.current_mode(), "USB-D1") << "kept although the server lacks it";

    // An empty list leaves the modes known so far.
    s.server.tell("modes ");
    std::string caps = "x";
    s.driver.getCapModes(caps);
    s.server.next_call();
    EXPECT_EQ(caps, "");
    EXPECT_EQ(s.driver.supported_modes().size(), 3u);
    EXPECT_EQ(s.server.connections, 1);
}

// What a failed reply does to the call, the connection and the controller.
TEST(FlRig, RepliesThatFailAndWhatBecomesOfTheConnection) {
    struct failure_case {
        const char* order;  // to the server before the call
        std::chrono::milliseconds limit;
        bool dropped;  // the connection is dropped, the loss reported
        const char* log;
    };
    using ms = std::chrono::milliseconds;
    const failure_case cases[] = {
        {"fault", answer_limit, false, "call failed!fault: unknown method name"},
        {"status 500", answer_limit, false, "call failed!unexpected response: HTTP status 500"},
        {"close", answer_limit, true, "connection to FlRig lost: "},
        {"silent", ms(300), true, "call failed!no reply within 300 ms"},
    };
    {
        // A reply in pieces, one of them ending just after the opening tag,
        // is read whole; nothing of it is left over.
        driver_on_server s;
        ASSERT_NO_FATAL_FAILURE(s.open());
        s.server.tell("split");
        EXPECT_EQ(s.driver.setPttOn(CAT, 0), 0);
        s.server.next_call();
        EXPECT_EQ(s.driver.setPttOff(CAT, 0), 0);
        EXPECT_EQ(s.server.next_call(), "rig.set_ptt " + num("int", "0"));
        EXPECT_EQ(s.server.connections, 1);
        EXPECT_TRUE(s.errors.empty());
    }
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.order);
        driver_on_server s(c.limit);
        ASSERT_NO_FATAL_FAILURE(s.open());
        take_log();
        s.server.tell(c.order);
        EXPECT_EQ(s.driver.setPttOn(CAT, 0), -1);
        EXPECT_EQ(s.server.next_call(), "rig.set_ptt " + num("int", "1"));
        EXPECT_TRUE(logged(take_log(), c.log)) << c.log;
        EXPECT_EQ(s.driver.is_open(), !c.dropped);
        EXPECT_EQ(s.errors.size(), c.dropped ? 1u : 0u);
        if (c.dropped && !s.errors.empty()) {
            EXPECT_EQ(s.errors[0].rfind("1 connection to FlRig lost: ", 0), 0u) << s.errors[0];
        }
        // A late reply to the silenced request is sent now, on the old
        // connection: it never becomes the next call's reply.
        s.server.tell("late");
        s.server.tell("ptt 1");
        EXPECT_TRUE(s.driver.getPtt(0));
        if (c.dropped) {
            EXPECT_EQ(s.server.next_call(), "main.get_version -") << "connected again";
            EXPECT_EQ(s.server.next_call(), "rig.get_modes -");
        }
        EXPECT_EQ(s.server.next_call(), "rig.get_ptt -");
        EXPECT_EQ(s.server.connections, c.dropped ? 2 : 1);
        EXPECT_EQ(s.errors.size(), c.dropped ? 1u : 0u) << "one report per loss";
    }
}

// A station without a network still reaches a server on this computer: the
// first case again, in a network namespace whose only interface is loopback.
TEST(FlRig, ReachesItsServerOnAStationWithoutNetwork) {
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no user and network namespaces here";
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    const std::string run = std::string("unshare -rn sh -c 'ip link set lo up && exec \"") + self +
                            "\" --gtest_filter=FlRig.OpensAndSendsEachOrderAsTheServerReadsIt' "
                            ">/dev/null 2>&1";
    EXPECT_EQ(std::system(run.c_str()), 0);
}

TEST(FlRig, ServerMissingOrNotOnThisComputer) {
    mailbox::drain_all();
    {
        FlRig d;
        struct host_case {
            const char* host;
            int port;
        };
        for (const host_case& c :
             {host_case{"a b", 12345}, host_case{"", 12345}, host_case{"rig\n.local", 1},
              host_case{"127.0.0.1", 0}, host_case{"127.0.0.1", 65536}, host_case{"-x", 1}}) {
            SCOPED_TRACE(c.host);
            EXPECT_EQ(d.changeRadio(c.host, c.port), -1);
        }
    }
    {
        // A server on another computer is refused before any connection.
        FlRig d;
        ASSERT_EQ(d.changeRadio("192.0.2.1", 12345), 0);
        auto config = open_config();
        EXPECT_EQ(d.openDriver(config), -1);
        EXPECT_TRUE(logged(take_log(), "Exception: 192.0.2.1 is not a loopback address"));
    }
    {
        // Nobody listening: every call tries again and fails; the operations
        // that do nothing still succeed.
        script_server gone;
        const int port = gone.port;
        gone.proc.stop();
        FlRig d;
        ASSERT_EQ(d.changeRadio("localhost", port), 0);
        auto config = open_config();
        EXPECT_EQ(d.openDriver(config), -1);
        EXPECT_TRUE(logged(take_log(), " Exception: "));
        EXPECT_EQ(d.setPttOn(CAT, 0), -1);
        EXPECT_EQ(d.setMode("USB", 0), -1);
        EXPECT_FALSE(d.getPtt(0));
        std::string caps = "kept";
        d.getCapModes(caps);
        EXPECT_EQ(caps, "kept");
        EXPECT_EQ(d.setAgc("AGC-F", 0), 0);
        EXPECT_EQ(d.setVolume(1.0f, 0), 0);
        EXPECT_EQ(d.setVfoModeA(0), 0);
        EXPECT_EQ(d.setSquelch("O", 0), 0);
        EXPECT_EQ(d.setHwScan(false, 0), 0);
        config.erase("agc");
        EXPECT_EQ(d.openDriver(config), -1);
        EXPECT_TRUE(logged(take_log(), "missing agc argument"));
        EXPECT_EQ(d.closeDriver(), 0);
    }
    mailbox::drain_all();
}

}  // namespace
}  // namespace tavrel

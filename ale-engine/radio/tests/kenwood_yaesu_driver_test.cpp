// The serial CAT driver with the Kenwood, Flex and Yaesu command sets
// against the dialect simulator on a socat pseudo-terminal pair: every model
// set and read back, silence and "?" answers bounded, a late answer kept
// from the next command; Debian's rigctl as the outside witness that the
// simulator speaks like the radios; the radio controller on a simulated
// radio.
//
// Children are killed by their pid when their holder goes out of scope;
// every wait is bounded and ordered by what the children print.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "radio/commands/kenwood/kenwood_sets.h"
#include "radio/commands/yaesu/yaesu_sets.h"
#include "radio/drivers/serial_radio_driver.h"
#include "radio/radiocontroller.h"
#include "radio/tests/test_support.h"

namespace tavrel {
namespace {

using radio_test::child;
using radio_test::spawn;
using clock_type = std::chrono::steady_clock;
constexpr int limit_ms = 20000;  // generous: a loaded two-core machine

std::map<std::string, std::string> port_config(const std::string& name) {
    return {{"name", name},    {"baud", "19200"}, {"bits", "8"},          {"parity", "0"},
            {"stopbits", "1"}, {"rtscts", "0"},   {"init_volume", "0.5"}, {"agc", "AGC-F"}};
}

// The dialect simulator on one end of a socat pair.
struct sim_radio {
    std::string dir, radio_end, cat_end;
    child socat, sim;

    sim_radio() {
        std::string tmpl = testing::TempDir() + "tavrel_kysim_XXXXXX";
        dir = ::mkdtemp(tmpl.data());
        radio_end = dir + "/radio";
        cat_end = dir + "/cat";
        spawn(socat,
              {"socat", "-d", "-d", "pty,raw,echo=0,link=" + radio_end,
               "pty,raw,echo=0,link=" + cat_end},
              true);
        EXPECT_NE(socat.until("starting data transfer loop", true), "") << "socat did not start";
    }
    ~sim_radio() {
        sim.stop();
        socat.stop();
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    void start(const std::string& model) {
        sim.stop();
        spawn(sim, {TAVREL_KENWOOD_YAESU_SIM, "--port", radio_end, "--model", model});
        ASSERT_NE(sim.until("ready "), "") << "the simulator did not start";
    }
    void tell(const std::string& order) {
        sim.say(order);
        ASSERT_NE(sim.until("ok " + order), "") << order;
    }
    std::string state() {
        sim.say("state");
        return sim.until("state ");
    }
    std::string commands() {
        sim.say("commands");
        return sim.until("commands");
    }
    // A write-only order returns before the radio has read it: wait,
    // bounded, for the radio to show it.
    bool shows(const std::string& text) {
        const auto end = clock_type::now() + std::chrono::milliseconds(limit_ms);
        while (clock_type::now() < end)
            if (state().find(text) != std::string::npos) return true;
        return false;
    }
};

struct model_case {
    const char* sim;
    const char* radio;
    int answered;           // what a read-back order returns: 1, or 0 when none is awaited
    const char* voice_lsb;  // the radio after setMode("LSB") and setModeVoice
    const char* data_lsb;   // and after setModeData
    const char* ptt_on;     // the radio keyed by CAT
    int ptt_code;           // getPtt: the set's PTT query, true when keyed
};

// clang-format off
const model_case models[] = {
    {"kenwood",  "Kenwood Generic", 1, "mode=1 ",  "mode=1 ",  "ptt=1", false},
    {"ts590",    "Kenwood TS-590",  1, "mode=1 data=0", "mode=1 data=1", "ptt=1", false},
    {"tk90",     "Kenwood TK-90",   1, "mode=1 ",  "mode=1 ",  "ptt=1", false},
    {"flex6000", "Flex 6000",       1, "mode=00 ", "mode=09 ", "ptt=1", false},
    {"yaesu",    "Yaesu Generic",   1, "mode=1 ",  "mode=1 ",  "ptt=1", false},
    {"ft891",    "Yaesu FT891",     0, "mode=1 ",  "mode=1 ",  "ptt=1", false},
    {"ft991a",   "Yaesu FT991A",    1, "mode=1 ",  "mode=8 ",  "ptt=1", true},
    {"ftdx10",   "Yaesu FTdx10",    1, "mode=1 ",  "mode=1 ",  "ptt=1", false},
    {"ft897",    "Yaesu FT897",     0, "mode=00 ", "mode=00 ", "ptt=1", false},
    {"ft100d",   "Yaesu FT-100D",   0, "mode=00 ", "mode=00 ", "ptt=1", false},
};
// clang-format on

TEST(KenwoodYaesuDriver, EveryModelSetsAndReadsItsSimulatedRadio) {
    sim_radio r;
    for (const model_case& m : models) {
        SCOPED_TRACE(m.radio);
        r.start(m.sim);
        SerialRadioDriver d;
        ASSERT_EQ(d.changeRadio(m.radio, -1), 0);
        auto config = port_config(r.cat_end);
        ASSERT_EQ(d.openDriver(config), 0);

        EXPECT_EQ(d.setRxFrequency(14230000, 0), m.answered);
        EXPECT_TRUE(r.shows("freq=14230000 "));
        EXPECT_EQ(d.setRxFrequency(7074000.9, 0), m.answered);
        EXPECT_TRUE(r.shows("freq=7074000 "));
        EXPECT_EQ(d.setRxFrequency(10, 0), 0) << "out of range: nothing sent";
        EXPECT_EQ(d.setMode("LSB", 0), std::string(m.sim) == "ts590" ? 0 : m.answered);
        EXPECT_EQ(d.setModeVoice(0), std::string(m.sim) == "ts590" ? 0 : m.answered);
        EXPECT_TRUE(r.shows(m.voice_lsb));
        EXPECT_EQ(d.setModeData(0), std::string(m.sim) == "ts590" ? 0 : m.answered);
        EXPECT_TRUE(r.shows(m.data_lsb));
        EXPECT_EQ(d.setPttOn(CAT, 0), 0);
        EXPECT_TRUE(r.shows(m.ptt_on));
        EXPECT_EQ(d.getPtt(0), m.ptt_code);
        EXPECT_EQ(d.setPttOff(CAT, 0), 0);
        EXPECT_TRUE(r.shows("ptt=0"));
        EXPECT_FALSE(d.getPtt(0));
        EXPECT_EQ(d.closeDriver(), 0);
        // Every order reached the radio in a form it takes.
        EXPECT_NE(r.state().find(" refused=0 "), std::string::npos);
    }
}

TEST(KenwoodYaesuDriver, SettingsTheRadiosReadBackComplete) {
    struct order_case {
        const char* sim;
        const char* radio;
        const char* what;
        std::function<int(SerialRadioDriver&)> op;
        const char* shows;
    };
    const order_case cases[] = {
        {"kenwood", "Kenwood Generic", "volume",
         [](SerialRadioDriver& d) { return d.setVolume(0.5f, 0); }, "volume=50 "},
        {"ts590", "Kenwood TS-590", "volume",
         [](SerialRadioDriver& d) { return d.setVolume(0.5f, 0); }, "volume=127 "},
        {"flex6000", "Flex 6000", "volume",
         [](SerialRadioDriver& d) { return d.setVolume(0.5f, 0); }, "volume=50 "},
        {"tk90", "Kenwood TK-90", "volume",
         [](SerialRadioDriver& d) { return d.setVolume(0.5f, 0); }, "volume=50 "},
        {"yaesu", "Yaesu Generic", "volume",
         [](SerialRadioDriver& d) { return d.setVolume(1.0f, 0); }, "volume=255 "},
        {"kenwood", "Kenwood Generic", "VFO B",
         [](SerialRadioDriver& d) { return d.setVfoModeB(0); }, "vfo=1 "},
        {"ft991a", "Yaesu FT991A", "VFO B", [](SerialRadioDriver& d) { return d.setVfoModeB(0); },
         "txvfo=1 "},
        {"ftdx10", "Yaesu FTdx10", "VFO B", [](SerialRadioDriver& d) { return d.setVfoModeB(0); },
         "txvfo=1 "},
        {"yaesu", "Yaesu Generic", "VFO B", [](SerialRadioDriver& d) { return d.setVfoModeB(0); },
         "vfo=4 "},
        {"flex6000", "Flex 6000", "split",
         [](SerialRadioDriver& d) { return d.setVfoSplit(true, 0); }, "split=1 "},
        {"flex6000", "Flex 6000", "AGC", [](SerialRadioDriver& d) { return d.setAgc("AGC-F", 0); },
         "agc=4 "},
        {"ts590", "Kenwood TS-590", "AGC",
         [](SerialRadioDriver& d) { return d.setAgc("AGC-S", 0); }, "agc=020 "},
        {"ft991a", "Yaesu FT991A", "AGC", [](SerialRadioDriver& d) { return d.setAgc("AGC-M", 0); },
         "agc=2 "},
    };
    sim_radio r;
    for (const order_case& c : cases) {
        SCOPED_TRACE(std::string(c.radio) + ": " + c.what);
        r.start(c.sim);
        SerialRadioDriver d;
        ASSERT_EQ(d.changeRadio(c.radio, -1), 0);
        auto config = port_config(r.cat_end);
        ASSERT_EQ(d.openDriver(config), 0);
        EXPECT_GT(c.op(d), 0);
        EXPECT_TRUE(r.shows(c.shows));
    }
}

// Silence and "?" answers: five writes, five bounded waits, then -1.
TEST(KenwoodYaesuDriver, UnansweredOrRefusedReadBackFailsInBoundedTime) {
    struct fault_case {
        const char* sim;
        const char* radio;
        const char* fault;
        const char* written;  // the frequency order as the radio logs it
    };
    const fault_case cases[] = {
        {"kenwood", "Kenwood Generic", "silent", "FA00014070000; | FA;"},
        {"ts590", "Kenwood TS-590", "error", "FA00014070000; | FA;"},
        {"tk90", "Kenwood TK-90", "silent", "FA00014070000\\r | FA\\r"},
        {"flex6000", "Flex 6000", "error", "FA00014070000; | FA;"},
        {"yaesu", "Yaesu Generic", "error", "FA14070000; | FA;"},
        {"ft991a", "Yaesu FT991A", "silent", "FA014070000; | FA;"},
        {"ftdx10", "Yaesu FTdx10", "silent", "FA014070000; | FA;"},
    };
    sim_radio r;
    for (const fault_case& c : cases) {
        SCOPED_TRACE(std::string(c.radio) + ": " + c.fault);
        r.start(c.sim);
        SerialRadioDriver d;
        ASSERT_EQ(d.changeRadio(c.radio, -1), 0);
        auto config = port_config(r.cat_end);
        ASSERT_EQ(d.openDriver(config), 0);
        r.tell(c.fault);
        const auto t0 = clock_type::now();
        EXPECT_EQ(d.setRxFrequency(14070000, 0), -1);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - t0).count();
        EXPECT_GE(ms, 5 * 250 - 50) << "five full waits";
        EXPECT_LT(ms, 15000);
        // Five copies of the order, and only five, end the radio's log.
        std::string copies;
        for (int i = 0; i < 5; ++i) copies += std::string(" | ") + c.written;
        const std::string seen = " | " + r.commands().substr(std::string("commands ").size());
        ASSERT_GE(seen.size(), copies.size());
        EXPECT_EQ(seen.substr(seen.size() - copies.size()), copies);
        EXPECT_EQ(seen.find(c.written), seen.size() - copies.size() + 3) << seen;
    }
}

// An answer that arrives after its command gave up must not complete the
// command that follows.
TEST(KenwoodYaesuDriver, LateAnswerDoesNotCompleteTheNextCommand) {
    struct late_case {
        const char* sim;
        const char* radio;
    };
    const late_case cases[] = {{"ts590", "Kenwood TS-590"}, {"ftdx10", "Yaesu FTdx10"}};
    sim_radio r;
    for (const late_case& c : cases) {
        SCOPED_TRACE(c.radio);
        r.start(c.sim);
        SerialRadioDriver d;
        ASSERT_EQ(d.changeRadio(c.radio, -1), 0);
        auto config = port_config(r.cat_end);
        ASSERT_EQ(d.openDriver(config), 0);
        // Every answer comes 1.5 s late: after the five waits of its order.
        r.tell("late 1500");
        EXPECT_EQ(d.setRxFrequency(14070000, 0), -1);
        // The radio says nothing more of its own; the five late answers to
        // the first order arrive while the second one waits.
        r.tell("silent");
        const auto t0 = clock_type::now();
        EXPECT_EQ(d.setRxFrequency(21070000, 0), -1);
        EXPECT_LT(clock_type::now() - t0, std::chrono::milliseconds(15000));
        r.tell("answer");
        r.tell("late 0");
        EXPECT_EQ(d.setRxFrequency(21070000, 0), CAT_RX_ACK);
    }
}

// ---- the radio controller on each simulated radio ----

TEST(KenwoodYaesuDriver, RadioControllerRunsEachSimulatedRadio) {
    for (const model_case& m : models) {
        SCOPED_TRACE(m.radio);
        mailbox::drain_all();
        sim_radio r;
        r.start(m.sim);
        radio_test::bench b({{"radioType", std::string(m.radio) + "@FF"},
                             {"catSerialDevice", r.cat_end},
                             {"pttMethod", "CAT"}});
        radio_options o = b.serial_options();
        b.start(std::move(o));
        ASSERT_TRUE(b.rc->cat_open());
        // The opening brought the radio to the controller's state through
        // CAT; write-only orders may still be on the line, so the radio's
        // log is awaited, bounded.
        EXPECT_TRUE(radio_test::eventually([&] { return r.commands() != "commands"; }, limit_ms))
            << "the controller spoke to the radio";
        EXPECT_TRUE(r.shows("ptt=0"));
        EXPECT_TRUE(r.shows(" refused=0 "));
    }
}

// ---- the outside witness ----

TEST(KenwoodYaesuSimulator, RigctlSetsAndReadsFrequencyAndMode) {
    if (::access("/usr/bin/rigctl", X_OK) != 0) GTEST_SKIP() << "rigctl (libhamlib-utils) missing";
    struct witness_case {
        const char* sim;
        const char* hamlib_model;
        bool network;  // rigctl reaches this model over TCP
        const char* state;
    };
    const witness_case cases[] = {
        {"kenwood", "2014", false, "mode=2 "}, {"ts590", "2031", false, "mode=2 "},
        {"flex6000", "2036", true, "mode=2 "}, {"yaesu", "1027", false, "mode=2 "},
        {"ft891", "1036", false, "mode=2 "},   {"ft991a", "1035", false, "mode=2 "},
        {"ftdx10", "1042", false, "mode=2 "},  {"ft897", "1023", false, "mode=01 "},
        {"ft100d", "1021", false, "mode=01 "},
    };
    sim_radio r;
    for (const witness_case& c : cases) {
        SCOPED_TRACE(c.sim);
        r.start(c.sim);
        r.tell("late 0");
        std::string port = r.cat_end;
        child bridge;
        if (c.network) {
            spawn(bridge,
                  {"socat", "-d", "-d", "TCP-LISTEN:0,bind=127.0.0.1,reuseaddr",
                   r.cat_end + ",raw,echo=0"},
                  true);
            const std::string l = bridge.until("listening on", true);
            const auto colon = l.rfind(':');
            ASSERT_NE(colon, std::string::npos) << l;
            port = "127.0.0.1:" + l.substr(colon + 1);
        }
        std::vector<std::string> cmd = {"rigctl", "-m", c.hamlib_model, "-r", port, "-s",
                                        "19200",  "F",  "14230000",     "f",  "M",  "USB",
                                        "0",      "m"};
        child rig;
        spawn(rig, cmd);
        std::vector<std::string> lines;
        std::string l;
        const auto deadline = clock_type::now() + std::chrono::milliseconds(limit_ms);
        while (rig.line(l, deadline)) lines.push_back(l);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "14230000");
        EXPECT_EQ(lines[1], "USB");
        EXPECT_TRUE(r.shows("freq=14230000 "));
        EXPECT_TRUE(r.shows(c.state));
    }
}

// The PTT forms of our sets are the ones an independent controller sends:
// Kenwood keys the microphone with TX0, the data audio with TX1 and
// releases with RX; the FT-891 keys with TX1 and releases with TX0; the
// FT-100D takes five-byte blocks. And an FT-991A keyed by hand (TX2) is
// transmitting.
TEST(KenwoodYaesuSimulator, RigctlKeysWithTheFormsOurSetsSend) {
    if (::access("/usr/bin/rigctl", X_OK) != 0) GTEST_SKIP() << "rigctl (libhamlib-utils) missing";
    auto ours = [](RadioCommand& set, bool data, bool on) {
        data ? set.setDataMode() : set.clearDataMode();
        cmd_t cmd;
        set.cmdPtt(on, cmd);
        std::string text;
        char b[4];
        for (uint8_t v : cmd) {
            if (v < 0x20 || v > 0x7E) {
                std::snprintf(b, sizeof b, "%02X", v);
                text += std::string(text.empty() ? "" : " ") + b;
            } else {
                text += static_cast<char>(v);
            }
        }
        return text;
    };
    Ts590 ts590;
    Ft891 ft891;
    Ft100d ft100d;
    struct key_case {
        const char* sim;
        const char* hamlib_model;
        std::vector<std::string> orders;  // rigctl's
        std::vector<std::string> heard;   // as the radio logs them, in order
    };
    const std::string ts_mic = ours(ts590, false, true), ts_data = ours(ts590, true, true),
                      ts_off = ours(ts590, true, false);
    const key_case cases[] = {
        {"ts590",
         "2031",
         {"T", "2", "T", "3", "T", "0"},
         {ts_mic.substr(0, 4), ts_data.substr(0, 4), ts_off.substr(0, 3)}},
        {"ft891",
         "1036",
         {"T", "1", "T", "0"},
         {ours(ft891, false, true), ours(ft891, true, false)}},
        {"ft100d",
         "1021",
         {"T", "1", "T", "0"},
         {ours(ft100d, false, true), ours(ft100d, false, false)}},
    };
    EXPECT_EQ(ts_mic, "TX0;IF;");
    sim_radio r;
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.sim);
        r.start(c.sim);
        std::vector<std::string> cmd = {"rigctl",  "-m", c.hamlib_model, "-r",
                                        r.cat_end, "-s", "19200"};
        cmd.insert(cmd.end(), c.orders.begin(), c.orders.end());
        child rig;
        spawn(rig, cmd);
        std::string l;
        const auto deadline = clock_type::now() + std::chrono::milliseconds(limit_ms);
        while (rig.line(l, deadline)) {
        }
        // The radio's log, one whole command per entry; ours in order.
        const std::string log = r.commands() + " |";
        size_t at = 0;
        for (const std::string& h : c.heard) {
            const size_t found = log.find(" " + h + " |", at);
            EXPECT_NE(found, std::string::npos) << h << " in " << log;
            if (found != std::string::npos) at = found + 1;
        }
        EXPECT_TRUE(r.shows("ptt=0"));
    }

    r.start("ft991a");
    r.tell("handkey on");
    child rig;
    spawn(rig, {"rigctl", "-m", "1035", "-r", r.cat_end, "-s", "19200", "t"});
    std::string l;
    ASSERT_TRUE(rig.line(l, clock_type::now() + std::chrono::milliseconds(limit_ms)));
    EXPECT_EQ(l, "1");
    Ft991a set;
    cmd_t query;
    ASSERT_TRUE(set.cmdPtt(query));
    int code = 0;
    testing::internal::CaptureStderr();
    for (char b : std::string("TX2;")) code = set.onRxData(cmd_t{uint8_t(b)});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, CAT_RX_PTT_ON);
}

}  // namespace
}  // namespace tavrel

// The serial CAT driver: against a fake line where RTS and DTR matter (a
// pseudo-terminal carries neither), and against the CI-V radio simulator on
// a socat pseudo-terminal pair for every exchange; Debian's rigctl is the
// outside witness that the simulator speaks like the radios.
//
// Every child (socat, simulator, rigctl) is killed by its pid when its
// holder goes out of scope, so a failing assertion leaves none behind; every
// wait is bounded and ordered by what the children print, never by sleeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "radio/drivers/serial_radio_driver.h"
#include "radio/radiocontroller.h"
#include "radio/tests/test_support.h"

namespace tavrel {
namespace {

using radio_test::child;
using radio_test::fake_line;
using radio_test::pty_radio;
using radio_test::spawn;

using clock_type = std::chrono::steady_clock;
constexpr int limit_ms = 20000;  // generous: a loaded two-core machine

// A complete map for openDriver, all values as text; the tests change or erase single keys to
// provoke a failure.
std::map<std::string, std::string> port_config(const std::string& name) {
    return {{"name", name},    {"baud", "19200"}, {"bits", "8"},          {"parity", "0"},
            {"stopbits", "1"}, {"rtscts", "0"},   {"init_volume", "0.5"}, {"agc", "AGC-F"}};
}

// Driver errors as the controller would get them.
struct error_log {
    // The driver's reader thread can report an error while the test thread is counting.
    std::mutex m;
    std::vector<std::pair<ErrorType, std::string>> seen;
    // The handler keeps a pointer to this log, so the log has to outlive the driver. The tests
    // declare it first, which makes the driver go first on destruction.
    serial_driver_events events() {
        serial_driver_events e;
        e.error = [this](ErrorType t, const std::string& s) {
            std::lock_guard<std::mutex> lk(m);
            seen.emplace_back(t, s);
        };
        return e;
    }
    size_t count() {
        std::lock_guard<std::mutex> lk(m);
        return seen.size();
    }
};

// Tests the condition before looking at the time, so it is tried at least once. Returns false once
// the limit has passed.
bool eventually(const std::function<bool()>& done) {
    const auto end = clock_type::now() + std::chrono::milliseconds(limit_ms);
    while (!done()) {
        if (clock_type::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct model_case {
    const char* sim;    // the simulator's model key
    const char* radio;  // the radio-type name
    // The simulator is started without an address, so -1 and the 255 of the IC7200 row must both
    // lead to the address the simulated model has by itself.
    int civ;            // from the radio-type string (-1: none)
    const char* vfo_b;  // the radio's VFO B code as the state shows it
    // When false, setPttOn(CAT) still returns 0 but the radio must stay at ptt=0.
    bool ptt;           // PTT by CAT
    // What getPtt must return while the radio is keyed: a model without the query reads false even
    // then.
    bool ptt_query;
    const char* mode_state;  // after setMode("LSB") and setModeVoice
    // Equal to the voice text for the IC7000 and IC706MKII, where data mode must leave the shown
    // mode as it was; the F8101 changes the mode code itself, from 00 to 18.
    const char* data_state;  // after setModeData
};

// clang-format off
const model_case models[] = {
    {"generic",   "Icom Generic",   0x94, "vfo=01", true,  false, "mode=00 data=0", "mode=00 data=1"},
    {"ic7000",    "Icom IC7000",    -1,   "vfo=01", true,  false, "mode=00 data=0", "mode=00 data=0"},
    {"ic7100",    "Icom IC7100",    -1,   "vfo=01", true,  false, "mode=00 data=0", "mode=00 data=1"},
    {"ic7200",    "Icom IC7200",    255,  "vfo=01", true,  false, "mode=00 data=0", "mode=00 data=1"},
    {"ic7300",    "Icom IC7300",    -1,   "vfo=01", true,  true,  "mode=00 data=0 filter=2", "mode=00 data=1 filter=1"},
    {"ic7610",    "Icom IC7610",    -1,   "vfo=D1", true,  false, "mode=00 data=0 filter=2", "mode=00 data=1 filter=1"},
    {"ic706mkii", "Icom IC706MKII", -1,   "vfo=01", false, false, "mode=00", "mode=00"},
    {"f8101",     "Icom F8101",     -1,   "vfo=01", true,  true,  "mode=00 data=0", "mode=18 data=1"},
};
// clang-format on

TEST(SerialRadioDriver, EveryIcomModelSetsAndReadsItsSimulatedRadio) {
    // One pseudo-terminal pair serves all models. start_sim stops the previous simulator and waits
    // for the new one to say it is ready.
    pty_radio r;
    r.start_line();
    for (const model_case& m : models) {
        SCOPED_TRACE(m.radio);
        r.start_sim({"--model", m.sim});
        SerialRadioDriver d;
        ASSERT_EQ(d.changeRadio(m.radio, m.civ), 0);
        auto config = port_config(r.cat_end);
        ASSERT_EQ(d.openDriver(config), 0);

        // CAT_RX_ACK means the radio acknowledged the order; a plain 0 from the same method means
        // that nothing was sent, as for 45 MHz below.
        EXPECT_EQ(d.setRxFrequency(14230000, 0), CAT_RX_ACK);
        // The space after the number keeps a longer one from matching: without it, 142300001 would
        // pass too.
        EXPECT_TRUE(r.shows("freq=14230000 "));
        // The fraction is cut off, not rounded: 7074000.9 must arrive as 7074000, not 7074001.
        EXPECT_EQ(d.setRxFrequency(7074000.9, 0), CAT_RX_ACK);
        EXPECT_TRUE(r.shows("freq=7074000 "));
        EXPECT_EQ(d.setRxFrequency(45e6, 0), 0) << "out of range: nothing sent";
        EXPECT_EQ(d.setMode("LSB", 0), CAT_RX_ACK);
        EXPECT_EQ(d.setModeVoice(0), CAT_RX_ACK);
        EXPECT_TRUE(r.shows(m.mode_state));
        EXPECT_EQ(d.setModeData(0), CAT_RX_ACK);
        EXPECT_TRUE(r.shows(m.data_state));
        EXPECT_EQ(d.setVfoModeB(0), CAT_RX_ACK);
        EXPECT_TRUE(r.shows(m.vfo_b));
        EXPECT_EQ(d.setVfoSplit(true, 0), CAT_RX_ACK);
        EXPECT_TRUE(r.shows("split=1"));
        if (m.ptt) {
            // PTT orders return 0 both when acknowledged and when the model has no such command,
            // so only the radio's state tells the two apart.
            EXPECT_EQ(d.setPttOn(CAT, 0), 0);
            // The F8101 shows 2 when keyed by CAT, the other models 1.
            EXPECT_TRUE(r.shows(std::string("ptt=") + (std::string(m.sim) == "f8101" ? "2" : "1")));
            EXPECT_EQ(d.getPtt(0), m.ptt_query);
            EXPECT_EQ(d.setPttOff(CAT, 0), 0);
            EXPECT_TRUE(r.shows("ptt=0"));
            EXPECT_FALSE(d.getPtt(0));
        } else {
            EXPECT_EQ(d.setPttOn(CAT, 0), 0) << "no PTT command: nothing sent";
            EXPECT_TRUE(r.shows("ptt=0"));
        }
        // Frees the port before the next round puts another simulator on the same line.
        EXPECT_EQ(d.closeDriver(), 0);
    }
}

// A rejection and silence are each tried five times, then -1; the command
// is never written after the last wait has failed.
TEST(SerialRadioDriver, RefusedOrUnansweredCommandIsWrittenFiveTimesThenFails) {
    pty_radio r;
    r.start_line();
    r.start_sim({"--model", "ic7300"});
    SerialRadioDriver d;
    ASSERT_EQ(d.changeRadio("Icom IC7300", -1), 0);
    auto config = port_config(r.cat_end);
    ASSERT_EQ(d.openDriver(config), 0);
    // A CI-V frame: FE FE opens it, 94 is the radio, E0 the controller, 1C 00 the PTT command, 01
    // its value for on, and FD ends it. Since no address was given to changeRadio, 94 is the
    // model's own.
    const std::string ptt_on = "FE FE 94 E0 1C 00 01 FD";
    const std::string vfo_a = "FE FE 94 E0 07 00 FD";

    // A refusal comes back at once; silence and a reply under address 70 must both count as no
    // answer and use up the full wait.
    for (const char* fault : {"nak", "silent", "from 70"}) {
        SCOPED_TRACE(fault);
        r.tell(fault);
        const auto t0 = clock_type::now();
        EXPECT_EQ(d.setPttOn(CAT, 0), -1);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - t0).count();
        if (std::string(fault) != "nak") {
            // Five waits of 250 ms less 50 ms of slack: at least 1200 ms. A refusal can end a wait
            // early, so "nak" has no lower bound.
            EXPECT_GE(ms, 5 * 250 - 50) << "five full waits";
        }
        EXPECT_LT(ms, 15000);
        // Both orders are given after each fault, whichever of the two settings it changed.
        r.tell("answer");
        r.tell("from own");
        // This order marks the end of the PTT attempts: a sixth PTT frame would stand before it in
        // the radio's log.
        EXPECT_EQ(d.setVfoModeA(0), CAT_RX_ACK);
        // The radio heard five PTT orders and then the VFO order: no sixth.
        std::string expected = "frames ";
        for (int i = 0; i < 5; ++i) expected += ptt_on + " | ";
        expected += vfo_a;
        std::string seen = r.frames();
        // The whole log is compared, so the first round also shows that openDriver sends no frame
        // of its own.
        EXPECT_EQ(seen, expected);
        r.start_sim({"--model", "ic7300"});  // a fresh frame log
    }
    EXPECT_FALSE(d.getPtt(0));
}

// With --echo the driver reads its own orders back before the reply. It must neither take the echo
// for an answer nor write the order again.
TEST(SerialRadioDriver, EchoOnASharedLineIsPassedOver) {
    pty_radio r;
    r.start_line();
    r.start_sim({"--model", "ic7100", "--echo"});
    SerialRadioDriver d;
    ASSERT_EQ(d.changeRadio("Icom IC7100", -1), 0);
    auto config = port_config(r.cat_end);
    ASSERT_EQ(d.openDriver(config), 0);
    EXPECT_EQ(d.setRxFrequency(10136000, 0), CAT_RX_ACK);
    EXPECT_TRUE(r.shows("freq=10136000 "));
    EXPECT_EQ(d.setPttOn(CAT, 0), 0);
    EXPECT_TRUE(r.shows("ptt=1"));
    EXPECT_EQ(d.setPttOff(CAT, 0), 0);
    EXPECT_TRUE(r.shows("ptt=0 "));
    // Three orders were given: the frequency, PTT on and PTT off. A repeated write would raise the
    // count.
    EXPECT_NE(r.state().find("frames=3"), std::string::npos) << "each order written once";
}

// A broken line: the reader reports ErrorType 2 "during read" and parks;
// commands fail; the controller's recovery reopens the same driver.
TEST(SerialRadioDriver, PortLossReportsAndReopens) {
    pty_radio r;
    r.start_line();
    r.start_sim({"--model", "ic7300"});
    error_log errors;
    SerialRadioDriver d;
    // Set before the port opens, so that no error of the open or of the reader is missed.
    d.set_events(errors.events());
    ASSERT_EQ(d.changeRadio("Icom IC7300", -1), 0);
    auto config = port_config(r.cat_end);
    ASSERT_EQ(d.openDriver(config), 0);
    // Proves that the line works before it is broken, so the later error can only come from the
    // loss.
    ASSERT_EQ(d.setVfoModeA(0), CAT_RX_ACK);

    r.sim.stop();
    // Ending socat takes the pseudo-terminals away under the open port. No command is sent before
    // the wait, so the reader alone has to notice.
    r.socat.stop();
    ASSERT_TRUE(eventually([&] { return errors.count() > 0; }));
    {
        std::lock_guard<std::mutex> lk(errors.m);
        EXPECT_EQ(errors.seen[0].first, ERROR_SERIAL_COMM);
        EXPECT_EQ(errors.seen[0].second, "during read");
    }
    // Checked without a wait, so it relies on the port counting as closed by the time the error is
    // reported.
    EXPECT_FALSE(d.port_open());
    EXPECT_EQ(d.setVfoModeA(0), -1);

    // The new pair is linked under the same paths, so the old config still names the port.
    r.start_line();
    r.start_sim({"--model", "ic7300"});
    // The same driver opens again with neither closeDriver nor changeRadio before it: the chosen
    // radio has to survive the loss.
    ASSERT_EQ(d.openDriver(config), 0);
    EXPECT_EQ(d.setRxFrequency(3596000, 0), CAT_RX_ACK);
    EXPECT_TRUE(r.shows("freq=3596000 "));
    // Still the one report from the reader: the command that failed with -1 and the reopening
    // added none.
    EXPECT_EQ(errors.count(), 1u);
}

TEST(SerialRadioDriver, MissingPortIsReportedDuringOpen) {
    error_log errors;
    SerialRadioDriver d;
    d.set_events(errors.events());
    ASSERT_EQ(d.changeRadio("Icom IC7300", -1), 0);
    auto config = port_config("/tmp/tavrel-no-such-port");
    EXPECT_EQ(d.openDriver(config), -1);
    // No wait here: the error must be reported before openDriver returns, unlike the reader's
    // "during read".
    ASSERT_EQ(errors.count(), 1u);
    EXPECT_EQ(errors.seen[0].second, "during open");
}

// The real driver on a fake line. The driver owns the line, and the shared record keeps its calls
// readable from outside.
struct fake_driver {
    std::shared_ptr<fake_line::record> rec;
    std::unique_ptr<SerialRadioDriver> d;
    fake_driver() {
        auto line = std::make_unique<fake_line>();
        // Taken before the move below, which leaves `line` empty.
        rec = line->rec;
        d = std::make_unique<SerialRadioDriver>(std::move(line));
    }
    // Returns a copy and leaves the record as it is, so each check sees the history from the
    // start.
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lk(rec->m);
        return rec->calls;
    }
};

// A driver that never had changeRadio called: orders meant for a radio succeed with 0 and do
// nothing.
TEST(SerialRadioDriver, NoneSetTouchesNoPort) {
    fake_driver f;
    SerialRadioDriver& d = *f.d;
    EXPECT_EQ(d.active_radio(), "None");
    auto config = port_config("/dev/ttyUSB0");
    EXPECT_EQ(d.openDriver(config), 0);
    EXPECT_EQ(d.setRxFrequency(7074000, 0), 0);
    EXPECT_EQ(d.setMode("USB", 0), 0);
    EXPECT_EQ(d.setModeData(0), 0);
    EXPECT_EQ(d.setPttOn(CAT, 0), 0);
    EXPECT_EQ(d.setAgc("AGC-F", 0), 0);
    EXPECT_EQ(d.setVolume(0.5f, 0), 0);
    EXPECT_FALSE(d.getPtt(0));
    // RTS and DTR belong to the port, not to the radio, so keying by them fails even where keying
    // by CAT returns 0.
    EXPECT_EQ(d.setPttOn(RTS, 0), -1) << "no port is open";
    EXPECT_EQ(d.setPttOff(DTR, 0), -1);
    EXPECT_TRUE(f.calls().empty());
    std::string modes;
    d.getCapModes(modes);
    EXPECT_EQ(modes, "USB,LSB,USB-D,LSB-D,AM");
}

TEST(SerialRadioDriver, ChangeRadioMatchesTheNameExactly) {
    fake_driver f;
    // Differs only in case, and must be refused with the former choice left in place.
    EXPECT_EQ(f.d->changeRadio("Icom ic7300", -1), -1);
    EXPECT_EQ(f.d->active_radio(), "None");
    EXPECT_EQ(f.d->changeRadio("Icom IC7300", -1), 0);
    EXPECT_EQ(f.d->active_radio(), "Icom IC7300");
    std::string modes;
    f.d->getCapModes(modes);
    EXPECT_EQ(modes, "USB,LSB,AM,FM");
}

TEST(SerialRadioDriver, OpenDriverReadsItsSettings) {
    struct open_case {
        const char* what;
        std::map<std::string, std::string> change;
        const char* drop;  // a key left out, or ""
        int result;
        // Text of the first call the line records. With "", the line must not have been touched at
        // all, whatever the result.
        const char* configured;  // what reached the port, or ""
    };
    // A leading number is enough ("4800baud" gives 4800), but a word without one fails. A port
    // named "None" gives 0 without opening anything, so a result of 0 does not prove an open port.
    const open_case cases[] = {
        {"plain", {}, "", 0, "configure /dev/ttyS9 19200 one none"},
        {"digits then letters",
         {{"baud", "4800baud"}},
         "",
         0,
         "configure /dev/ttyS9 4800 one none"},
        {"two stop bits, rtscts 2",
         {{"stopbits", "2"}, {"rtscts", "2"}},
         "",
         0,
         "configure /dev/ttyS9 19200 two rtscts"},
        {"no number", {{"bits", "eight"}}, "", -1, ""},
        {"no float", {{"init_volume", "loud"}}, "", -1, ""},
        {"missing name", {}, "name", -1, ""},
        {"missing agc", {}, "agc", -1, ""},
        {"missing rtscts", {}, "rtscts", -1, ""},
        {"no port", {{"name", "None"}}, "", 0, ""},
    };
    for (const open_case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_driver f;
        ASSERT_EQ(f.d->changeRadio("Icom IC7300", -1), 0);
        auto config = port_config("/dev/ttyS9");
        for (const auto& kv : c.change) config[kv.first] = kv.second;
        // After the changes, so a key named in both would end up missing.
        if (*c.drop) config.erase(c.drop);
        EXPECT_EQ(f.d->openDriver(config), c.result);
        const auto calls = f.calls();
        if (*c.configured) {
            // Both lines low at once (RTS stays with the flow control).
            const bool flow = std::string(c.configured).find("rtscts") != std::string::npos;
            // Four calls without flow control: configure, open, DTR low, RTS low. With rtscts
            // there are three, as the driver must not move RTS itself.
            ASSERT_EQ(calls.size(), flow ? 3u : 4u);
            EXPECT_EQ(calls[0], c.configured);
            EXPECT_EQ(calls[1], "open");
            EXPECT_EQ(calls[2], "DTR low");
            if (!flow) {
                EXPECT_EQ(calls[3], "RTS low");
            }
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(f.d->setVfoModeA(0), -1) << "no port: nothing written";
        }
    }
}

TEST(SerialRadioDriver, PttByTheLinesOfItsPort) {
    fake_driver f;
    ASSERT_EQ(f.d->changeRadio("Icom IC7300", -1), 0);
    auto config = port_config("/dev/ttyS9");
    ASSERT_EQ(f.d->openDriver(config), 0);
    EXPECT_EQ(f.d->setPttOn(RTS, 0), 0);
    EXPECT_EQ(f.d->setPttOff(RTS, 0), 0);
    EXPECT_EQ(f.d->setPttOn(DTR, 0), 0);
    EXPECT_EQ(f.d->setPttOff(DTR, 0), 0);
    // Methods that do not key by this port's lines, and the numbers 6 and 99, must return 0 and
    // move nothing.
    for (int t : {int(VOX), int(AuxRTS), int(AuxDTR), 6, 99}) {
        EXPECT_EQ(f.d->setPttOn(static_cast<PttControlType>(t), 0), 0);
        EXPECT_EQ(f.d->setPttOff(static_cast<PttControlType>(t), 0), 0);
    }
    // The first four calls come from the opening, the next four from the RTS and DTR orders; the
    // ten calls of the loop leave no trace.
    EXPECT_EQ(f.calls(),
              (std::vector<std::string>{"configure /dev/ttyS9 19200 one none", "open", "DTR low",
                                        "RTS low", "RTS high", "RTS low", "DTR high", "DTR low"}));
    EXPECT_EQ(f.d->closeDriver(), 0);
    EXPECT_EQ(f.calls().back(), "close");
}

// ---- the radio controller on a simulated Icom radio ----

TEST(SerialRadioDriver, RadioControllerRunsASimulatedIcomRadio) {
    pty_radio r;
    r.start_line();
    r.start_sim({"--model", "ic7300"});
    // The radio type carries the CI-V address in hex after the @, here 94, the address seen in the
    // frames below.
    radio_test::bench b(
        {{"radioType", "Icom IC7300@94"}, {"catSerialDevice", r.cat_end}, {"pttMethod", "CAT"}});
    radio_options o = b.serial_options();
    b.start(std::move(o));
    ASSERT_TRUE(b.rc->cat_open());
    // The opening brought the radio to its last state through CAT.
    EXPECT_TRUE(r.shows("ptt=0 vfo=00 split=0 agc=01"));
    // ptt=0 is also what a radio shows that was never keyed, so the frame log is searched for the
    // order itself.
    EXPECT_NE(r.frames().find("FE FE 94 E0 1C 00 00 FD"), std::string::npos) << "PTT off";
    // The PTT poll asks the radio once its timer runs out.
    EXPECT_TRUE(eventually([&] {
        // Ticks on each try, since the poll is not due at once. The query is the PTT command
        // without a value byte, so the PTT off frame of the opening cannot match it.
        b.rc->timer_tick();
        return r.frames().find("FE FE 94 E0 1C 00 FD") != std::string::npos;
    })) << "PTT query";
}

// ---- the outside witness ----

struct witness_case {
    const char* sim;
    // Added to the simulator's command line, to move it to the address Hamlib expects.
    std::vector<std::string> sim_args;
    const char* hamlib_model;
    bool ptt;
};

TEST(IcomCivSimulator, RigctlSetsAndReadsFrequencyModeAndPtt) {
    if (::access("/usr/bin/rigctl", X_OK) != 0) GTEST_SKIP() << "rigctl (libhamlib-utils) missing";
    // Hamlib's IC-706MKII lives at 4E and has no CI-V PTT.
    const witness_case cases[] = {
        {"ic7000", {}, "3060", true},
        {"ic7100", {}, "3070", true},
        {"ic7200", {}, "3061", true},
        {"ic7300", {}, "3073", true},
        {"ic7610", {}, "3078", true},
        {"f8101", {}, "3086", true},
        {"ic706mkii", {"--address", "4E"}, "3010", false},
    };
    pty_radio r;
    r.start_line();
    for (const witness_case& c : cases) {
        SCOPED_TRACE(c.sim);
        std::vector<std::string> args = {"--model", c.sim};
        args.insert(args.end(), c.sim_args.begin(), c.sim_args.end());
        r.start_sim(args);
        // Upper-case letters set and lower-case ones read: F and f the frequency, M and m the
        // mode, T and t the PTT. The 0 after LSB is the passband.
        std::vector<std::string> cmd = {"rigctl", "-m", c.hamlib_model, "-r", r.cat_end, "-s",
                                        "19200",  "F",  "14230000",     "f",  "M",       "LSB",
                                        "0",      "m"};
        if (c.ptt) cmd.insert(cmd.end(), {"T", "1", "t", "T", "0", "t"});
        child rig;
        spawn(rig, cmd);
        std::vector<std::string> lines;
        std::string l;
        // One limit for the whole output, not for each line; reading ends sooner when rigctl exits
        // and closes its pipe.
        const auto deadline = clock_type::now() + std::chrono::milliseconds(limit_ms);
        while (rig.line(l, deadline)) lines.push_back(l);
        // The mode query prints two lines, mode and passband, so the output is frequency, mode,
        // passband and then, with PTT, the two PTT readings at 3 and 4.
        ASSERT_GE(lines.size(), c.ptt ? 5u : 3u);
        EXPECT_EQ(lines[0], "14230000");
        EXPECT_EQ(lines[1], "LSB");
        if (c.ptt) {
            EXPECT_EQ(lines[3], "1");
            EXPECT_EQ(lines[4], "0");
        }
        // Asks the simulator as well, so that a value rigctl merely remembered would not pass.
        EXPECT_TRUE(r.shows("freq=14230000 "));
    }
}

}  // namespace
}  // namespace tavrel

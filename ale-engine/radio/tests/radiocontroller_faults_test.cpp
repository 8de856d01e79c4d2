// Faults met while the radio is keyed, against the CAT simulators on a
// socat pair and the real serial driver: the answer to a PTT ON lost, the
// radio gone silent, the line gone and back, the controller stopped. After
// each fault the simulator's own PTT state is read: unkeyed within 2 s of
// the moment the engine can reach the radio again, and a handful of PTT
// errors at most. The auxiliary line is read through the fake port.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "radio/drivers/serial_radio_driver.h"
#include "test_support.h"

namespace tavrel {

using namespace radio_test;

namespace {

using steady = std::chrono::steady_clock;
constexpr int unkeyed_ms = 2000;

int64_t ms_since(steady::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t).count();
}

// A simulator that survives its line: socat can be stopped and started
// again on the same device names while the radio keeps its state.
struct reopening_radio {
    std::string dir, radio_end, cat_end;
    child socat, sim;

    reopening_radio(const char* program, const std::string& model) {
        std::string tmpl = testing::TempDir() + "tavrel_fault_XXXXXX";
        dir = ::mkdtemp(tmpl.data());
        radio_end = dir + "/radio";
        cat_end = dir + "/cat";
        start_line();
        spawn(sim, {program, "--port", radio_end, "--model", model, "--reopen"});
        EXPECT_NE(sim.until("ready "), "") << "the simulator did not start";
    }
    ~reopening_radio() {
        sim.stop();
        socat.stop();
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    void start_line() {
        spawn(socat,
              {"socat", "-d", "-d", "pty,raw,echo=0,link=" + radio_end,
               "pty,raw,echo=0,link=" + cat_end},
              true);
        EXPECT_NE(socat.until("starting data transfer loop", true), "") << "socat did not start";
    }
    // The cable pulled: socat ends (removing its links) and both ends close.
    void pull() {
        ::kill(socat.pid, SIGTERM);
        ::waitpid(socat.pid, nullptr, 0);
        socat.pid = -1;
        socat.stop();
        std::system(("rm -f '" + radio_end + "' '" + cat_end + "'").c_str());
        EXPECT_NE(sim.until("gone"), "");
    }
    void plug() {
        start_line();
        EXPECT_NE(sim.until("back"), "");
    }
    void tell(const std::string& order) {
        sim.say(order);
        EXPECT_NE(sim.until("ok " + order), "") << order;
    }
    bool keyed() {
        sim.say("state");
        return sim.until("state ").find(" ptt=0 ") == std::string::npos;
    }
    // Polls the radio until it shows unkeyed: the time since `fault`, or -1
    // when it is still keyed `ms` after `from`.
    int64_t unkeyed(steady::time_point fault, steady::time_point from, int ms,
                    const std::function<void()>& tick = nullptr) {
        while (ms_since(from) <= ms) {
            if (!keyed()) return ms_since(fault);
            if (tick) tick();
        }
        return -1;
    }
};

size_t ptt_errors(const std::vector<std::string>& events) {
    size_t n = 0;
    for (const auto& e : events) n += e.find("\"type\":758") != std::string::npos;
    return n;
}

enum fault { lost_answer, silent, gone_and_back, stopped };

// Each fault on a fresh radio and controller: the lost answer (the PTT ON
// fails after its five waits, 1.25 s), silence during the release (the PTT
// OFF fails the same way; the radio answers again and the next poll
// releases), the line gone and back (the recovery reopens and releases) and
// the controller's stop. The time is from the fault, or from the moment
// the radio can be reached again, to the radio showing unkeyed.
void every_fault_ends_unkeyed(const char* program, const char* model, const char* radio) {
    const char* names[] = {"lost answer", "silent", "gone and back", "stopped"};
    for (int f : {lost_answer, silent, gone_and_back, stopped}) {
        SCOPED_TRACE(std::string(radio) + ": " + names[f]);
        reopening_radio r(program, model);
        bench b({{"radioType", std::string(radio) + "@94"},
                 {"catSerialDevice", r.cat_end},
                 {"pttMethod", "CAT"},
                 {"radioAGC", "None"}});
        add_channel({"CH1", 7102000, "USB"});
        radio_options o = b.serial_options(r.cat_end);
        b.start(std::move(o));
        ASSERT_TRUE(b.rc->cat_open()) << "a fresh radio with AGC None opens";
        take_events();

        int64_t took = -1;
        steady::time_point fault = steady::now();
        if (f == lost_answer) {
            r.tell("losekeyed on");
            fault = steady::now();
            EXPECT_EQ(radio_request(PTT_ON).type(), ERR);
            took = r.unkeyed(fault, steady::now(), unkeyed_ms);
        } else {
            ASSERT_EQ(radio_request(PTT_ON).type(), OK);
            ASSERT_TRUE(r.keyed());
            if (f == silent) {
                r.tell("silent");
                EXPECT_EQ(radio_request(PTT_OFF).type(), ERR);
                r.tell("answer");
                // The next poll releases again (the test is the timer).
                fault = steady::now();
                took = r.unkeyed(fault, fault, unkeyed_ms, [&] { b.rc->timer_tick(); });
            } else if (f == gone_and_back) {
                r.pull();
                ASSERT_TRUE(eventually([&] { return b.rc->comm_failure(); }));
                r.plug();
                // The recovery's attempt (its pause is the thread's).
                fault = steady::now();
                b.rc->recovery_tick();
                took = r.unkeyed(fault, steady::now(), unkeyed_ms);
                EXPECT_FALSE(b.rc->comm_failure());
            } else {
                fault = steady::now();
                b.rc->stop();
                took = r.unkeyed(fault, steady::now(), unkeyed_ms);
            }
        }
        EXPECT_GE(took, 0) << "the radio is still keyed";
        const auto events = take_events();
        EXPECT_LE(ptt_errors(events), 3u);
        std::printf("[ fault ] %s, %s: unkeyed %lld ms after the fault, %zu PTT errors\n", radio,
                    names[f], static_cast<long long>(took), ptt_errors(events));
    }
}

}  // namespace

TEST(RadioFaults, KenwoodTs590EndsUnkeyedAfterEveryFault) {
    every_fault_ends_unkeyed(TAVREL_KENWOOD_YAESU_SIM, "ts590", "Kenwood TS-590");
}

TEST(RadioFaults, YaesuFt991aEndsUnkeyedAfterEveryFault) {
    every_fault_ends_unkeyed(TAVREL_KENWOOD_YAESU_SIM, "ft991a", "Yaesu FT991A");
}

TEST(RadioFaults, IcomIc7300EndsUnkeyedAfterEveryFault) {
    every_fault_ends_unkeyed(TAVREL_ICOM_CIV_SIM, "ic7300", "Icom IC7300");
}

}  // namespace tavrel

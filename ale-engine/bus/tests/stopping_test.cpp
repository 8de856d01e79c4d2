// The stop's guard ends the process it guards, so each case runs in a child
// process (a death test): the child begins a stop that something then holds
// (here: a step that never returns), and the parent reads how it ended, the
// status and the line that names the step, on standard error and in the log
// file.
#include "bus/stopping.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tavrel {

namespace {

// A log file in a folder of its own, gone with the case.
struct log_file {
    std::string dir, path;
    log_file() {
        std::string t = testing::TempDir() + "tavrel-stopping-XXXXXX";
        dir = mkdtemp(t.data());
        path = dir + "/debug.log";
        std::ofstream(path).flush();  // the guard appends, never creates
    }
    ~log_file() {
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
    std::string text() const {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

[[noreturn]] void held() {
    for (;;) pause();
}

void never_returns() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void on_signal(int) { stopping::begin_from_signal(); }

}  // namespace

// Held before PTT is released and the databases closed: status 1; after
// (orderly), status 0. Either way the line names the step that holds the
// stop, and what an earlier bounded step left waiting.
TEST(stopping, the_guard_ends_a_held_stop_naming_the_step_with_the_status_of_its_progress) {
    const struct {
        const char* name;
        bool orderly;
        bool left;  // a bounded step was left waiting before
        int status;
        const char* says;
    } rows[] = {
        {"held before the databases closed", false, false, 1,
         "the stop is still waiting after 1 s on: closing the databases; the process ends now"},
        {"held once orderly", true, false, 0,
         "the stop is still waiting after 1 s on: closing the databases; the process ends now"},
        {"held after a bounded step was left", false, true, 1,
         "on: closing the databases \\(left waiting before: closing the sound card\\); the "
         "process ends now"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        log_file log;
        EXPECT_EXIT(
            {
                stopping::begin(log.path, 1000);
                if (r.left) {
                    const bool ended =
                        stopping::run_bounded("closing the sound card", never_returns, 100);
                    if (ended || stopping::left_behind() != "closing the sound card") _exit(3);
                }
                stopping::step("closing the databases");
                if (r.orderly) stopping::orderly();
                held();
            },
            testing::ExitedWithCode(r.status), r.says);
        const std::string text = log.text();
        EXPECT_NE(text.find("[ERROR] stop:0 the stop is still waiting after 1 s on: closing the "
                            "databases"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("left waiting before") != std::string::npos, r.left) << text;
    }
}

// The station takes its stop signal on the window's thread, which may be
// held inside the sound library before the stop itself begins: the signal
// starts the armed guard all the same, and its line says that no step of
// the stop has run.
TEST(stopping, an_armed_guard_started_by_the_signal_ends_a_stop_that_never_began) {
    log_file log;
    EXPECT_EXIT(
        {
            stopping::arm(log.path, 1000);
            struct sigaction sa {};
            sa.sa_handler = on_signal;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGTERM, &sa, nullptr);
            raise(SIGTERM);
            held();
        },
        testing::ExitedWithCode(1),
        "on: the thread that takes the stop request \\(held in the sound library\\?\\)");
    EXPECT_NE(log.text().find("the thread that takes the stop request"), std::string::npos)
        << log.text();
}

// finish(), last in main: with nothing left behind it returns and the guard
// stays quiet; with a bounded step left waiting it ends the process at
// once, with the status it is given, naming what was left.
TEST(stopping, finish_returns_unless_something_was_left_waiting) {
    log_file log;
    EXPECT_EXIT(
        {
            stopping::begin(log.path, 300);
            stopping::orderly();
            stopping::finish(0);
            // Past the guard's time: it was called off.
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
            _exit(7);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EQ(log.text(), "");
    EXPECT_EXIT(
        {
            stopping::begin(log.path, 60000);
            stopping::run_bounded("releasing the headset audio", never_returns, 100);
            stopping::orderly();
            stopping::finish(5);
            _exit(9);
        },
        testing::ExitedWithCode(5),
        "the program ends with this left waiting on the sound server: releasing the headset "
        "audio");
    EXPECT_NE(log.text().find("[WARNING] stop:0 the program ends with this left waiting"),
              std::string::npos)
        << log.text();
}

}  // namespace tavrel

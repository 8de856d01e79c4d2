#include "stopping.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "log.h"

namespace tavrel {

namespace stopping {

namespace {
struct state {
    std::mutex m;
    std::condition_variable cv;
    bool begun = false;
    bool finished = false;
    bool orderly = false;
    std::string log_file;
    std::string step;
    std::string left;  // what run_bounded left running, "; "-separated
};
state& st() {
    static state* s = new state;  // never destroyed: the guard outlives main
    return *s;
}

// One line to the terminal and the log file, written at once: the log
// writer may be gone or held up, and the process ends right after.
void say(const std::string& log_file, const char* level, const std::string& text) {
    const std::string line = format_log_line(level, "stop", 0, text);
    ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    (void)n;
    if (log_file.empty()) return;
    const int fd = ::open(log_file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// The armed guard's wake-up, written by begin() or a signal handler.
int wake_fds[2] = {-1, -1};

void guard(int ms) {
    state& s = st();
    std::unique_lock<std::mutex> lk(s.m);
    if (s.cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return s.finished; })) return;
    std::string text = "the stop is still waiting after " + std::to_string(ms / 1000) + " s on: " +
                       (s.step.empty() ? std::string("the thread that takes the stop request "
                                                     "(held in the sound library?)")
                                       : s.step);
    if (!s.left.empty()) text += " (left waiting before: " + s.left + ")";
    text += "; the process ends now";
    say(s.log_file, "ERROR", text);
    std::fflush(nullptr);
    ::_exit(s.orderly ? 0 : 1);
}
}  // namespace

void begin(const std::string& log_file, int guard_ms_) {
    state& s = st();
    bool armed;
    {
        std::lock_guard<std::mutex> lk(s.m);
        if (s.begun) return;
        s.begun = true;
        if (s.log_file.empty()) s.log_file = log_file;
        armed = wake_fds[1] >= 0;
    }
    if (armed)
        begin_from_signal();
    else
        std::thread(guard, guard_ms_).detach();
}

void arm(const std::string& log_file, int guard_ms_) {
    state& s = st();
    {
        std::lock_guard<std::mutex> lk(s.m);
        if (wake_fds[1] >= 0 || s.begun) return;
        if (::pipe2(wake_fds, O_CLOEXEC) != 0) return;
        s.log_file = log_file;
    }
    std::thread([guard_ms_] {
        char c;
        while (::read(wake_fds[0], &c, 1) < 0) {
        }
        {
            state& s = st();
            std::lock_guard<std::mutex> lk(s.m);
            s.begun = true;
        }
        guard(guard_ms_);
    }).detach();
}

void begin_from_signal() {
    if (wake_fds[1] < 0) return;
    const char c = 1;
    ssize_t n = ::write(wake_fds[1], &c, 1);
    (void)n;
}

bool under_way() {
    state& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.begun;
}

void step(const std::string& what) {
    state& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.step = what;
}

void orderly() {
    state& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    s.orderly = true;
}

bool run_bounded(const std::string& what, std::function<void()> work, int ms) {
    if (!under_way()) {
        work();
        return true;
    }
    step(what);
    struct done_flag {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<done_flag>();
    std::thread t([done, work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> lk(done->m);
        done->done = true;
        done->cv.notify_all();
    });
    bool ended;
    {
        std::unique_lock<std::mutex> lk(done->m);
        ended = done->cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return done->done; });
    }
    if (ended) {
        t.join();
        return true;
    }
    t.detach();
    {
        state& s = st();
        std::lock_guard<std::mutex> lk(s.m);
        s.left += (s.left.empty() ? "" : "; ") + what;
    }
    TAVREL_LOG(WARNING, what + " still waits after " + std::to_string(ms) +
                            " ms (the sound server does not answer): the stop goes on without "
                            "it");
    return false;
}

std::string left_behind() {
    state& s = st();
    std::lock_guard<std::mutex> lk(s.m);
    return s.left;
}

void finish(int status) {
    state& s = st();
    std::string left, log_file;
    {
        std::lock_guard<std::mutex> lk(s.m);
        s.finished = true;
        s.cv.notify_all();
        left = s.left;
        log_file = s.log_file;
    }
    if (left.empty()) return;
    say(log_file, "WARNING",
        "the program ends with this left waiting on the sound server: " + left);
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace stopping

}  // namespace tavrel

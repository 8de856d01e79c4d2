/*
 * Runs a simulated radio on a terminal device: bytes from the line go to the feed callback, and
 * its answer is written back at once or after a delay. serve is the poll loop for one open
 * descriptor, while serve_port opens and closes the device around it and, if told to reopen, keeps
 * looking for a lost line. Both also pass console lines to the control callback, and a false from
 * it ends the run with 0.
 */
#include "radio/sim/sim_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <iostream>

namespace tavrel {

namespace sim_line {

namespace {

using sim_clock = std::chrono::steady_clock;

// Loops because the descriptor is non-blocking and a write may take only part of the bytes. When
// the line has no room it waits up to 100 ms and tries again; other errors return false.
bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

struct late_answer {
    sim_clock::time_point due;
    std::vector<uint8_t> bytes;
};

}  // namespace

int open_raw(const std::string& program, const std::string& port, bool quiet) {
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || !::isatty(fd)) {
        // serve_port passes its reopen flag as quiet, so a search repeated every 50 ms does not
        // fill the error output.
        if (!quiet)
            std::cerr << program << ": cannot open terminal device " << port << ": "
                      << std::strerror(errno) << std::endl;
        // Reached with an open descriptor when the path is not a terminal.
        if (fd >= 0) ::close(fd);
        return -1;
    }
    termios t{};
    // Raw mode keeps the terminal layer from acting on bytes such as 0x03 or a carriage return,
    // which belong to the radio protocols.
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

namespace {

// Takes what the console has sent; false once a line said "quit". Bytes
// that a control line asks to send go to `out`.
bool take_console(bool& stdin_open, std::string& pending, const control_fn& control,
                  std::vector<uint8_t>& out) {
    char buf[256];
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) {
        stdin_open = false;  // run on, as by hand with no console
        return true;
    }
    pending.append(buf, static_cast<size_t>(n));
    size_t nl;
    // A read may hold several lines or part of one; an unfinished tail stays in pending for the
    // next call.
    while ((nl = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (!control(line, out)) return false;
    }
    return true;
}

}  // namespace

int serve_port(int fd, const std::string& port, const std::string& program, const feed_fn& feed,
               const control_fn& control, const int* late_ms, bool reopen) {
    bool stdin_open = true;
    std::string pending;
    for (bool first = true;; first = false) {
        // The first pass uses the caller's descriptor if it is valid; every later pass must open
        // the device anew, since the old one was closed.
        if (!first || fd < 0) fd = open_raw(program, port, reopen);
        if (fd >= 0) {
            if (reopen && !first) std::cout << "back" << std::endl;
            const int r = serve(fd, program, feed, control, late_ms);
            ::close(fd);
            // 0 means the console asked to quit, which ends the run even with reopen set.
            if (r == 0 || !reopen) return r;
            std::cout << "gone" << std::endl;
        } else if (!reopen) {
            return 1;
        }
        // The device is away: the console is still heard, the line is
        // looked for again every 50 ms.
        pollfd p{stdin_open ? 0 : -1, POLLIN, 0};
        // With the console closed, the descriptor is -1, which poll ignores, so this is just the
        // 50 ms pause.
        if (::poll(&p, 1, 50) > 0 && (p.revents & (POLLIN | POLLHUP))) {
            std::vector<uint8_t> ignored;  // nowhere to send it
            if (!take_console(stdin_open, pending, control, ignored)) return 0;
        }
    }
}

int serve(int fd, const std::string& program, const feed_fn& feed, const control_fn& control,
          const int* late_ms) {
    bool stdin_open = true;
    std::string pending;
    // Answers in order of arrival; those still waiting when serve returns are dropped with it.
    std::deque<late_answer> queue;
    for (;;) {
        int wait = -1;
        if (!queue.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  queue.front().due - sim_clock::now())
                                  .count();
            // The cast rounds down, so 10.6 ms left becomes 10 and the added 1 keeps poll from
            // waking before the answer is due.
            wait = left > 0 ? static_cast<int>(left) + 1 : 0;
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {stdin_open ? 0 : -1, POLLIN, 0}};
        if (::poll(p, 2, wait) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        // Only the front is tested, so if the delay falls from 500 to 0 the newer answer still
        // waits behind the older one.
        while (!queue.empty() && queue.front().due <= sim_clock::now()) {
            if (!write_all(fd, queue.front().bytes)) return 1;
            queue.pop_front();
        }
        // Hang-up and error also lead to a read, whose result decides whether the line is gone or
        // merely has nothing to give.
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                auto out = feed(std::vector<uint8_t>(buf, buf + n));
                // Read afresh for each answer, so a changed delay applies from the next one; a
                // null pointer means no delay.
                const int late = late_ms ? *late_ms : 0;
                if (!out.empty()) {
                    // An answer never overtakes one still waiting.
                    if (late > 0 || !queue.empty()) {
                        queue.push_back(
                            {sim_clock::now() + std::chrono::milliseconds(late), std::move(out)});
                    } else if (!write_all(fd, out)) {
                        return 1;
                    }
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                std::cerr << program << ": the line is gone" << std::endl;
                return 1;
            }
        }
        if (stdin_open && (p[1].revents & (POLLIN | POLLHUP))) {
            std::vector<uint8_t> out;
            if (!take_console(stdin_open, pending, control, out)) return 0;
            // Bytes a control line sends go out at once, ahead of any answers still queued.
            if (!out.empty() && !write_all(fd, out)) return 1;
        }
    }
}

}  // namespace sim_line

}  // namespace tavrel

// kenwood_yaesu_sim: a Kenwood, Flex or Yaesu radio on a serial device, for
// tests and by hand.
//
//   socat -d -d pty,raw,echo=0 pty,raw,echo=0     (note the two /dev/pts)
//   kenwood_yaesu_sim --port /dev/pts/N [--model ts590] [--error | --silent]
//                     [--late MS]
//
// Prints "ready <radio name> port <device>" once it listens. Lines on
// standard input change it while it runs: "answer", "error" (every command
// answered "?"), "silent", "late <ms>" (every answer sent that much later;
// 0 for at once), "handkey on" / "handkey off" (the operator keys the
// radio), "state" (prints "state freq=... ptt=... commands=N"), "commands"
// (prints "commands <command> | <command> ..."), "quit".
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <sstream>
#include <string>

#include "radio/sim/kenwood_yaesu_sim.h"

using namespace tavrel::kysim;
using sim_clock = std::chrono::steady_clock;

namespace {

int usage() {
    std::cerr << "usage: kenwood_yaesu_sim --port DEVICE [--model KEY] [--error|--silent] "
                 "[--late MS]\nmodels:";
    for (const model& m : models()) std::cerr << ' ' << m.key;
    std::cerr << std::endl;
    return 2;
}

bool parse_ms(const std::string& text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < 0 || v > 60000) return false;
    out = static_cast<int>(v);
    return true;
}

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

// One control line; false on "quit".
bool control(responder& r, int& late_ms, const std::string& line) {
    std::istringstream in(line);
    std::string word, arg;
    in >> word >> arg;
    if (word == "answer") {
        r.set_answer(answer::normal);
    } else if (word == "error") {
        r.set_answer(answer::error);
    } else if (word == "silent") {
        r.set_answer(answer::silent);
    } else if (word == "late" && parse_ms(arg, late_ms)) {
    } else if (word == "handkey" && (arg == "on" || arg == "off")) {
        r.hand_key(arg == "on");
    } else if (word == "state") {
        std::cout << "state " << r.describe() << std::endl;
        return true;
    } else if (word == "commands") {
        std::cout << "commands";
        const char* sep = " ";
        for (const std::string& c : r.commands()) {
            std::cout << sep << c;
            sep = " | ";
        }
        std::cout << std::endl;
        return true;
    } else if (word == "quit") {
        return false;
    } else if (!word.empty()) {
        std::cout << "unknown " << line << std::endl;
        return true;
    }
    std::cout << "ok " << line << std::endl;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string port;
    const model* m = find_model("ts590");
    answer mode = answer::normal;
    int late_ms = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--port" && has_value) {
            port = argv[++i];
        } else if (a == "--model" && has_value) {
            m = find_model(argv[++i]);
            if (!m) return usage();
        } else if (a == "--late" && has_value && parse_ms(argv[i + 1], late_ms)) {
            ++i;
        } else if (a == "--error") {
            mode = answer::error;
        } else if (a == "--silent") {
            mode = answer::silent;
        } else {
            return usage();
        }
    }
    if (port.empty()) return usage();

    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || !::isatty(fd)) {
        std::cerr << "kenwood_yaesu_sim: cannot open terminal device " << port << ": "
                  << std::strerror(errno) << std::endl;
        return 1;
    }
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }

    responder r(*m);
    r.set_answer(mode);
    std::cout << "ready " << m->name << " port " << port << std::endl;

    bool stdin_open = true;
    std::string pending;
    std::deque<late_answer> queue;
    for (;;) {
        int wait = -1;
        if (!queue.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  queue.front().due - sim_clock::now())
                                  .count();
            wait = left > 0 ? static_cast<int>(left) + 1 : 0;
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {stdin_open ? 0 : -1, POLLIN, 0}};
        if (::poll(p, 2, wait) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        while (!queue.empty() && queue.front().due <= sim_clock::now()) {
            if (!write_all(fd, queue.front().bytes)) return 1;
            queue.pop_front();
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                auto out = r.feed(std::vector<uint8_t>(buf, buf + n));
                if (!out.empty()) {
                    if (late_ms > 0 || !queue.empty()) {
                        queue.push_back({sim_clock::now() + std::chrono::milliseconds(late_ms),
                                         std::move(out)});
                    } else if (!write_all(fd, out)) {
                        return 1;
                    }
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                std::cerr << "kenwood_yaesu_sim: the line is gone" << std::endl;
                return 1;
            }
        }
        if (stdin_open && (p[1].revents & (POLLIN | POLLHUP))) {
            char buf[256];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) {
                stdin_open = false;  // run on, as by hand with no console
                continue;
            }
            pending.append(buf, static_cast<size_t>(n));
            size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (!control(r, late_ms, line)) return 0;
            }
        }
    }
}

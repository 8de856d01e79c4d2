// Shared by the backend tests: child processes with their output collected
// (the engine program, the outside websocket client, socat, gpsd's gpsfake),
// a temporary folder, a socat pseudo-terminal pair, and the engine started
// in one with its listening port read from its output. Every child is killed and reaped when its
// object goes, on every path; every wait has a bound.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backendmsg.pb.h"

namespace tavrel {

namespace backend_test {

constexpr int wait_ms = 20000;

// A case's own bound, below the test runner's time-out: CTest kills a case
// at its time-out with every process it started, and with them the case's
// word of what it waited for. A case whose CTest properties set
// TAVREL_CASE_TIMEOUT_S (its time-out in seconds) gives up every wait of
// this harness `case_wait_reserve_s` before it, each wait failing with its
// own message; the stops of its programs end `case_stop_reserve_s` before
// it. Each case runs in a process of its own, so the case began when the
// process did.
inline const std::chrono::steady_clock::time_point case_began = std::chrono::steady_clock::now();
constexpr int case_wait_reserve_s = 60;
constexpr int case_stop_reserve_s = 10;
inline std::chrono::steady_clock::time_point case_time_limit(int reserve_s) {
    const char* t = std::getenv("TAVREL_CASE_TIMEOUT_S");
    if (!t || std::atoi(t) <= 0) return std::chrono::steady_clock::time_point::max();
    return case_began + std::chrono::seconds(std::atoi(t) - reserve_s);
}
// `ms` from now, cut to what is left before the limit `reserve_s` ahead of
// the case's time-out (at least `floor_ms`); said once on the test's output
// when a wait is cut to nothing.
inline int within_case(int ms, int reserve_s = case_wait_reserve_s, int floor_ms = 0) {
    const auto limit = case_time_limit(reserve_s);
    if (limit == std::chrono::steady_clock::time_point::max()) return ms;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          limit - std::chrono::steady_clock::now())
                          .count();
    if (left >= ms) return ms;
    static bool said = false;
    if (left <= floor_ms && !said) {
        said = true;
        std::fprintf(stderr,
                     "this case's waits reached their own bound, %d s before its time-out of %s "
                     "s: each wait that gives up now says what it waited for\n",
                     reserve_s, std::getenv("TAVREL_CASE_TIMEOUT_S"));
    }
    return static_cast<int>(std::max<long long>(left, floor_ms));
}

struct temp_dir {
    std::string path;
    temp_dir() {
        std::string tmpl = testing::TempDir() + "tavrel-backend-XXXXXX";
        path = mkdtemp(tmpl.data());
    }
    ~temp_dir() { std::system(("rm -rf '" + path + "'").c_str()); }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
};

class child {
public:
    // Runs argv[0] (a path) with `env` added to the environment; standard
    // output and error are collected line by line.
    child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            // A case killed at its time-out or crashed takes its programs
            // with it (an engine left running would hold its sound card and
            // keep reopening it beside the next case's).
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_child = in[1];
        from_child = out[0];
        reader = std::thread([this] { read_loop(); });
    }

    ~child() {
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (to_child >= 0) close(to_child);
        if (reader.joinable()) reader.join();
        close(from_child);
    }

    void write_line(const std::string& line) {
        std::string l = line + "\n";
        ssize_t n = ::write(to_child, l.data(), l.size());
        (void)n;
    }

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lk(lock);
        return collected;
    }

    // Index of the first line at or after `from` for which `match` holds,
    // waiting at most `ms`; -1 when none came.
    int wait_line(const std::function<bool(const std::string&)>& match, int ms = wait_ms,
                  std::size_t from = 0) {
        ms = within_case(ms);
        std::unique_lock<std::mutex> lk(lock);
        int found = -1;
        cv.wait_for(lk, std::chrono::milliseconds(ms), [&] {
            for (std::size_t i = from; i < collected.size(); ++i)
                if (match(collected[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            return eof;
        });
        if (found < 0)
            for (std::size_t i = from; i < collected.size(); ++i)
                if (match(collected[i])) return static_cast<int>(i);
        return found;
    }

    // Sends `sig` and waits at most `ms` for the exit: the exit status, or
    // -1 when it had to be killed. What it printed is all in lines() by
    // then: its last lines may still sit in the pipe as it is reaped, so the
    // reader is given until the pipe closes (a few seconds at most, should
    // a program it started still hold it).
    int stop(int sig, int ms) {
        ms = within_case(ms, case_stop_reserve_s, 2000);
        ::kill(pid, sig);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                reaped = true;
                std::unique_lock<std::mutex> lk(lock);
                cv.wait_for(lk, std::chrono::milliseconds(within_case(5000, case_stop_reserve_s)),
                            [&] { return eof; });
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    pid_t pid = -1;

private:
    void read_loop() {
        std::string partial;
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(from_child, buf, sizeof buf);
            if (n <= 0) break;
            partial.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = partial.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> lk(lock);
                collected.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
                cv.notify_all();
            }
        }
        std::lock_guard<std::mutex> lk(lock);
        eof = true;
        cv.notify_all();
    }

    int to_child = -1;
    int from_child = -1;
    bool reaped = false;
    std::thread reader;
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::string> collected;
    bool eof = false;
};

// A socat pseudo-terminal pair: `device` is the end a program opens as its
// serial port, `feed` the end the test writes to. stop() ends socat by its
// pid (it removes both links); start() brings a new pair under the same
// names, as a receiver plugged in again would appear.
class pty_pair {
public:
    explicit pty_pair(const std::string& dir) : device(dir + "/device"), feed(dir + "/feed") {}
    ~pty_pair() { stop(); }
    pty_pair(const pty_pair&) = delete;
    pty_pair& operator=(const pty_pair&) = delete;

    bool start() {
        stop();
        socat = std::make_unique<child>(
            std::vector<std::string>{"/usr/bin/socat", "-d", "-d", "pty,raw,echo=0,link=" + device,
                                     "pty,raw,echo=0,link=" + feed},
            std::vector<std::string>{});
        if (socat->wait_line([](const std::string& l) {
                return l.find("starting data transfer loop") != std::string::npos;
            }) < 0)
            return false;
        feed_fd = ::open(feed.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        return feed_fd >= 0;
    }
    void stop() {
        if (feed_fd >= 0) ::close(feed_fd);
        feed_fd = -1;
        if (socat) socat->stop(SIGTERM, wait_ms);
        socat.reset();
    }
    bool write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(feed_fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    const std::string device, feed;

private:
    std::unique_ptr<child> socat;
    int feed_fd = -1;
};

// Polls `done` every `every_ms` until it holds or `ms` have passed.
inline bool eventually(const std::function<bool()>& done, int ms = wait_ms, int every_ms = 50) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(within_case(ms));
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
    }
    return true;
}

inline bool starts_with(const std::string& s, const std::string& p) {
    return s.compare(0, p.size(), p) == 0;
}

// A whole file's bytes ("" when it cannot be read).
inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// How many times `what` stands in `text` (overlaps counted).
inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A user of the test's own, for the programs run as root on a user's
// behalf (sudo, doas, pkexec), with a home and a supplementary group as an
// operator in dialout has. The user exists only for the programs started
// through launcher(): each runs in a mount namespace of its own (unshare -m)
// where copies of /etc/passwd and /etc/group with the user added are bound
// over the machine's, so the machine's lists are never changed and nothing
// is left when the program ends. Its /dev/shm is one of its own too, with
// JACK's metadata kept off as for the tests' other users
// (scripts/services.sh): what the program's sound library makes there goes
// with it. Needs root and mount namespaces: `why` then says what is missing
// (the case skips).
class test_user {
public:
    test_user() {
        if (::geteuid() != 0) {
            why = "needs root to run a program as root on a user's behalf";
            return;
        }
        if (std::system("/usr/bin/unshare -m --propagation private /bin/true 2>/dev/null") != 0) {
            why = "needs mount namespaces (unshare -m) to give the test's user a home";
            return;
        }
        // Ids and names that the machine does not use.
        for (uid_t u = 61000; u < 64000 && uid == 0; u += 2) {
            const std::string n = "tavrelop" + std::to_string(u);
            if (!::getpwuid(u) && !::getgrgid(u) && !::getgrgid(u + 1) && !::getpwnam(n.c_str()) &&
                !::getgrnam(n.c_str()) && !::getgrnam(("tavreldev" + std::to_string(u)).c_str())) {
                uid = u;
                name = n;
            }
        }
        if (uid == 0) {
            why = "no free uid for the test's user";
            return;
        }
        gid = uid;
        extra_gid = uid + 1;
        ::chmod(top.path.c_str(), 0755);
        home = top.path + "/home";
        runtime = top.path + "/runtime";
        for (const std::string& f : {home, runtime}) {
            ::mkdir(f.c_str(), 0700);
            if (::chown(f.c_str(), uid, gid) != 0) why = "cannot give " + f + " to the test's user";
        }
        const std::string id = std::to_string(uid), dev = std::to_string(extra_gid);
        write_list("/etc/passwd", top.path + "/passwd",
                   name + ":x:" + id + ":" + id + ":TAVREL test operator:" + home + ":/bin/sh\n");
        write_list("/etc/group", top.path + "/group",
                   name + ":x:" + id + ":\ntavreldev" + id + ":x:" + dev + ":" + name + "\n");
    }
    test_user(const test_user&) = delete;
    test_user& operator=(const test_user&) = delete;

    // What runs a program (its path and arguments follow) where the user
    // exists; it execs in place, so the program keeps the pid it started
    // with.
    std::vector<std::string> launcher() const {
        return {"/usr/bin/unshare",
                "-m",
                "--propagation",
                "private",
                "/bin/sh",
                "-c",
                "mount --bind \"$1\" /etc/passwd && mount --bind \"$2\" /etc/group && "
                "mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm && "
                "mkdir -p \"/dev/shm/jack_db-$3/__db.001\" && shift 3 && exec \"$@\"",
                "sh",
                top.path + "/passwd",
                top.path + "/group",
                std::to_string(uid)};
    }

    // "uid R E S F gid R E S F groups G..." of a running process, from
    // /proc/PID/status (the groups sorted).
    static std::string ids_of(pid_t pid) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/status");
        std::string said, line;
        std::set<unsigned long> groups;
        while (std::getline(f, line)) {
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "Uid:" || key == "Gid:") {
                said += key == "Uid:" ? "uid" : " gid";
                for (std::string w; words >> w;) said += " " + w;
            } else if (key == "Groups:") {
                for (unsigned long g; words >> g;) groups.insert(g);
            }
        }
        said += " groups";
        for (unsigned long g : groups) said += " " + std::to_string(g);
        return said;
    }
    // What ids_of() says of a process of this user.
    std::string ids() const {
        const std::string u = std::to_string(uid), g = std::to_string(gid);
        return "uid " + u + " " + u + " " + u + " " + u + " gid " + g + " " + g + " " + g + " " +
               g + " groups " + g + " " + std::to_string(extra_gid);
    }

    std::string why;
    uid_t uid = 0;
    gid_t gid = 0, extra_gid = 0;
    std::string name, home, runtime;
    temp_dir top;

private:
    void write_list(const std::string& from, const std::string& to, const std::string& added) {
        std::string list = read_file(from);
        if (!list.empty() && list.back() != '\n') list += "\n";
        std::ofstream(to) << list << added;
        ::chmod(to.c_str(), 0644);
    }
};

// The engine program in a temporary home, on a free port; `launcher` runs
// it (prlimit, for instance) when given.
class engine {
public:
    explicit engine(const std::string& home, std::vector<std::string> args = {},
                    std::vector<std::string> launcher = {}, std::vector<std::string> env = {}) {
        std::vector<std::string> argv = launcher;
        argv.insert(argv.end(), {TAVREL_ENGINE_EXE, "-port", "0"});
        argv.insert(argv.end(), args.begin(), args.end());
        proc = std::make_unique<child>(argv, [&] {
            env.insert(env.end(), {"HOME=" + home, "XDG_DATA_HOME=" + home});
            return env;
        }());
        // The engine writes its ready line in one piece, but another thread's
        // unfinished line may stand in front of it.
        const std::string ready = "websocket listening on 127.0.0.1:";
        int i = proc->wait_line([&](const std::string& l) {
            std::size_t at = l.find(ready);
            return at != std::string::npos && at + ready.size() < l.size() &&
                   std::isdigit(static_cast<unsigned char>(l[at + ready.size()]));
        });
        if (i >= 0) {
            const std::string l = proc->lines()[static_cast<std::size_t>(i)];
            port = std::atoi(l.c_str() + l.find(ready) + ready.size());
        }
        std::ifstream(home + "/tavrel.app/db_1_2/ws_token") >> token;
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port); }
    std::unique_ptr<child> proc;
    int port = -1;
    std::string token;  // this run's, from the engine's token file
};

inline std::string to_hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string h;
    for (unsigned char c : bytes) {
        h.push_back(d[c >> 4]);
        h.push_back(d[c & 15]);
    }
    return h;
}

inline std::string from_hex(const std::string& h) {
    std::string b;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

// The outside client (Node.js with node-ws) connected to `url`, presenting
// `token` (none when empty).
class ws_client {
public:
    explicit ws_client(const std::string& url, const std::string& token,
                       const std::string& origin = "") {
        std::vector<std::string> argv{"/usr/bin/node", TAVREL_WS_CLIENT, url};
        if (!origin.empty()) argv.push_back(origin);
        proc = std::make_unique<child>(argv, std::vector<std::string>{"NODE_PATH=/usr/share/nodejs",
                                                                      "TAVREL_WS_TOKEN=" + token});
    }
    bool wait_open() {
        return proc->wait_line([](const std::string& l) {
            return l == "open" || starts_with(l, "refused") || starts_with(l, "close");
        }) >= 0 &&
               proc->wait_line([](const std::string& l) { return l == "open"; }, 0) >= 0;
    }
    void text(const std::string& t) { proc->write_line("text " + t); }
    void send(int type, const std::string& data) {
        BackendMsg m;
        m.set_type(static_cast<MessageType>(type));
        m.set_data(data);
        std::string out;
        m.SerializeToString(&out);
        send_raw(out);
    }
    void send_raw(const std::string& bytes) { proc->write_line("bin " + to_hex(bytes)); }

    // Every binary frame received so far, parsed.
    std::vector<BackendMsg> frames() {
        std::vector<BackendMsg> f;
        for (const auto& l : proc->lines())
            if (starts_with(l, "bin ")) {
                BackendMsg m;
                m.ParseFromString(from_hex(l.substr(4)));
                f.push_back(m);
            }
        return f;
    }
    // Waits for a frame (after the first `from` frames) matching `match`.
    bool wait_frame(const std::function<bool(const BackendMsg&)>& match, BackendMsg* got = nullptr,
                    int ms = wait_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            for (const auto& m : frames())
                if (match(m)) {
                    if (got) *got = m;
                    return true;
                }
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::unique_ptr<child> proc;
};

// The engine's resident memory in kB (0 when it cannot be read).
// The process's resident anonymous memory (its heap and stacks): what a
// client can make it hold. Not VmRSS, which also counts shared memory: a
// JACK client that PortAudio opens at start maps some 100 MB of it, at a
// moment that a loaded machine can put anywhere in a test.
inline long anon_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (starts_with(line, "RssAnon:")) return std::atol(line.c_str() + 8);
    return 0;
}

// A websocket client on a raw socket, for what websocket libraries refuse to
// do: never read, send bytes that are not UTF-8, hold a connection without a
// handshake, present a 16 kB Origin.
class raw_ws {
public:
    // `rcvbuf`, when not 0, is the socket's receive buffer: small for a
    // client that never reads.
    explicit raw_ws(int port, int rcvbuf = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~raw_ws() {
        if (fd >= 0) ::close(fd);
    }
    raw_ws(const raw_ws&) = delete;
    raw_ws& operator=(const raw_ws&) = delete;

    bool write_all(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // The request only; handshake() reads the answer.
    bool send_handshake(const std::string& token, const std::string& origin = "") {
        std::string r =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: "
            "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: "
            "13\r\n";
        if (!token.empty()) r += "Authorization: Bearer " + token + "\r\n";
        if (!origin.empty()) r += "Origin: " + origin + "\r\n";
        return write_all(r + "\r\n");
    }
    // The HTTP status of the answer (0 when none came within `ms`).
    int handshake(const std::string& token, const std::string& origin = "", int ms = wait_ms) {
        if (!send_handshake(token, origin)) return 0;
        std::string head;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (head.find("\r\n\r\n") == std::string::npos) {
            char c;
            if (!read_bytes(&c, 1, end)) return 0;
            head.push_back(c);
        }
        return head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
    }
    // One masked frame, FIN set.
    bool send_frame(int opcode, const std::string& payload) {
        std::string f;
        f.push_back(static_cast<char>(0x80 | opcode));
        const std::size_t n = payload.size();
        if (n < 126) {
            f.push_back(static_cast<char>(0x80 | n));
        } else if (n < 65536) {
            f.push_back(static_cast<char>(0x80 | 126));
            f.push_back(static_cast<char>(n >> 8));
            f.push_back(static_cast<char>(n & 255));
        } else {
            f.push_back(static_cast<char>(0x80 | 127));
            for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((n >> (8 * i)) & 255));
        }
        const char mask[4] = {0x12, 0x34, 0x56, 0x78};
        f.append(mask, 4);
        for (std::size_t i = 0; i < n; ++i)
            f.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
        return write_all(f);
    }
    bool send_request(int type, const std::string& data) {
        BackendMsg m;
        m.set_type(static_cast<MessageType>(type));
        m.set_data(data);
        return send_frame(2, m.SerializeAsString());
    }
    // One frame from the engine; false when none came within `ms` or the
    // connection ended. With `answers_pings` set, a ping is answered as it
    // is read, as every websocket client does, and the next frame returned.
    bool read_frame(int& opcode, std::string& payload, int ms = wait_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            if (!read_one_frame(opcode, payload, end)) return false;
        } while (answers_pings && opcode == 9 && send_frame(10, payload));
        return true;
    }
    // A frame cut by the time limit is kept as far as it came, and the next
    // call goes on from there: a short wait never loses a frame nor reads
    // the rest of one as frames of its own. Nothing past the frame is taken
    // from the socket, so what the kernel holds stays the kernel's to count.
    bool read_one_frame(int& opcode, std::string& payload,
                        std::chrono::steady_clock::time_point end) {
        for (;;) {
            const std::size_t need = frame_size(partial);
            if (partial.size() == need) break;
            if (!readable_by(end)) return false;
            char buf[65536];
            const ssize_t r = ::recv(fd, buf, std::min(sizeof buf, need - partial.size()), 0);
            if (r <= 0) return false;
            partial.append(buf, static_cast<std::size_t>(r));
        }
        const auto* h = reinterpret_cast<const unsigned char*>(partial.data());
        opcode = h[0] & 0x0f;
        const uint64_t n = h[1] & 0x7f;
        const std::size_t head = n == 126 ? 4 : n == 127 ? 10 : 2;
        payload = partial.substr(head);
        partial.clear();
        return true;
    }
    // The next binary frame's envelope, skipping other frames.
    bool read_reply(BackendMsg& m, int ms = wait_ms) {
        int op = 0;
        std::string p;
        while (read_frame(op, p, ms))
            if (op == 2) return m.ParseFromString(p);
        return false;
    }
    // True once the engine has closed the connection (within `ms`).
    bool wait_closed(int ms = wait_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buf[65536];
        while (readable_by(end))
            if (::recv(fd, buf, sizeof buf, 0) <= 0) return true;
        return false;
    }

    int fd = -1;
    bool connected = false;
    bool answers_pings = false;

private:
    // Something to read (or the end of the stream) before `end`.
    bool readable_by(std::chrono::steady_clock::time_point end) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) > 0) return true;
        }
    }
    // The bytes the (unmasked) frame begun in `bytes` takes, as far as its
    // head tells yet: at least what is there, more while it is incomplete.
    static std::size_t frame_size(const std::string& bytes) {
        if (bytes.size() < 2) return 2;
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        const uint64_t n = b[1] & 0x7f;
        const std::size_t extra = n == 126 ? 2 : n == 127 ? 8 : 0;
        if (bytes.size() < 2 + extra) return 2 + extra;
        uint64_t len = n;
        if (extra) {
            len = 0;
            for (std::size_t i = 0; i < extra; ++i) len = (len << 8) | b[2 + i];
        }
        return 2 + extra + static_cast<std::size_t>(len);
    }
    // What read_one_frame has of a frame not yet whole.
    std::string partial;
    bool read_bytes(char* out, std::size_t n, std::chrono::steady_clock::time_point end) {
        std::size_t got = 0;
        while (got < n) {
            if (!readable_by(end)) return false;
            const ssize_t r = ::recv(fd, out + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }
};

}  // namespace backend_test

}  // namespace tavrel

// JACK servers and clients for the PortAudio tests: the servers that a test
// starts and stops itself (each test that uses JACK has its own, and holds
// CTest's "jack" lock), and outside JACK tools run as children.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {

namespace jack_test {

// Runs a program with arguments; returns its pid (-1 on failure). The child
// gets SIGTERM when the thread that started it ends, so a test that dies (a
// crash, the time-out's kill) leaves no JACK client behind: start children
// from the test's own thread. (SIGTERM, not SIGKILL: a JACK server killed
// outright never gives its slot in the shared server registry back, and
// after eight such slots no server starts on the machine.)
inline pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child: only calls that are safe after fork() in a threaded process.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the parent died before the line above
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
}

// Runs a program to its end; its exit status (-1 when it did not run).
inline int run(const std::vector<std::string>& args) {
    pid_t pid = spawn(args);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Frees the slots of JACK's server registry (/dev/shm/jack-shm-registry)
// whose server process is gone. A server that dies without unregistering
// (killed outright, crashed) keeps its slot for good, and once its eight
// slots are taken no JACK server starts on the machine ("Too many servers
// already active") until the registry is made anew. The registry is a
// header of five 32-bit words (the magic "JACK", two more, the file's size
// and the header's) and a pad, then eight slots of a process id and the
// server's name; a file that does not read so is left alone.
// Returns the number of slots freed.
inline int reclaim_dead_server_slots(const char* path = "/dev/shm/jack-shm-registry") {
    constexpr std::uint32_t magic = 0x4a41434b;  // "JACK"
    constexpr std::size_t header = 24, servers = 8;
    const int fd = open(path, O_RDWR);
    if (fd < 0) return 0;
    struct stat st {};
    int freed = 0;
    if (fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) >= header) {
        void* m = mmap(nullptr, st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (m != MAP_FAILED) {
            auto* bytes = static_cast<unsigned char*>(m);
            std::uint32_t words[5];
            std::memcpy(words, bytes, sizeof words);
            const std::uint32_t hdr_len = words[4];
            const std::size_t slot = hdr_len > header ? (hdr_len - header) / servers : 0;
            if (words[0] == magic && slot >= sizeof(std::int32_t) + 1 &&
                header + servers * slot == hdr_len &&
                hdr_len <= static_cast<std::size_t>(st.st_size)) {
                for (std::size_t i = 0; i < servers; ++i) {
                    unsigned char* entry = bytes + header + i * slot;
                    std::int32_t pid;
                    std::memcpy(&pid, entry, sizeof pid);
                    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) {
                        std::memset(entry, 0, slot);
                        ++freed;
                    }
                }
            }
            munmap(m, st.st_size);
        }
    }
    close(fd);
    return freed;
}

// Takes away the shared memory segments in JACK's registry whose maker is
// gone: a server ends without removing them when a client of it went
// first, and one killed outright never does; the next server that starts
// would take them, but a case leaves none behind (the largest is about
// 100 MiB of /dev/shm). After the header (its fifth word the header's
// length, its sixth an entry's) come entries of an index, the maker's
// process id, a size and the segment's name; a file that does not read so
// is left alone. Returns the number of segments taken away.
inline int reclaim_dead_segments(const char* path = "/dev/shm/jack-shm-registry") {
    constexpr std::uint32_t magic = 0x4a41434b;  // "JACK"
    const int fd = open(path, O_RDWR);
    if (fd < 0) return 0;
    struct stat st {};
    int freed = 0;
    if (fstat(fd, &st) == 0 && st.st_size >= 24) {
        void* m = mmap(nullptr, st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (m != MAP_FAILED) {
            auto* bytes = static_cast<unsigned char*>(m);
            std::uint32_t words[6];
            std::memcpy(words, bytes, sizeof words);
            const std::size_t hdr_len = words[4], entry = words[5];
            const std::size_t size = static_cast<std::size_t>(st.st_size);
            if (words[0] == magic && entry > 12 && hdr_len >= 24 && hdr_len <= size) {
                for (std::size_t at = hdr_len; at + entry <= size; at += entry) {
                    std::int32_t pid;
                    std::memcpy(&pid, bytes + at + 4, sizeof pid);
                    if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
                    const char* name = reinterpret_cast<const char*>(bytes + at + 12);
                    const std::string seg(name, strnlen(name, entry - 12));
                    if (seg.size() > 1 && seg[0] == '/' && seg.find('/', 1) == std::string::npos)
                        unlink(("/dev/shm" + seg).c_str());
                    std::memset(bytes + at + 4, 0, entry - 4);  // the index stays
                    ++freed;
                }
            }
            munmap(m, st.st_size);
        }
    }
    close(fd);
    return freed;
}

// The servers the registry holds now, one "pid name" a line ("" when it
// cannot be read), to tell who holds the slots when no server starts.
inline std::string registered_servers(const char* path = "/dev/shm/jack-shm-registry") {
    constexpr std::size_t header = 24, servers = 8;
    std::ifstream in(path, std::ios::binary);
    const std::string reg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (reg.size() < header) return "";
    std::uint32_t hdr_len = 0;
    std::memcpy(&hdr_len, reg.data() + 16, sizeof hdr_len);
    const std::size_t slot = hdr_len > header ? (hdr_len - header) / servers : 0;
    if (slot < sizeof(std::int32_t) + 1 || hdr_len > reg.size()) return "";
    std::string out;
    for (std::size_t i = 0; i < servers; ++i) {
        const char* entry = reg.data() + header + i * slot;
        std::int32_t pid;
        std::memcpy(&pid, entry, sizeof pid);
        if (pid <= 0) continue;
        const char* name = entry + sizeof pid;
        out += "  " + std::to_string(pid) + " " +
               std::string(name, strnlen(name, slot - sizeof pid)) + "\n";
    }
    return out;
}

// JACK's tools are stopped after this long: each answers within a second
// from a server that works.
constexpr int jack_tool_ms = 15000;
inline std::string shell(const std::string& line, int ms = jack_tool_ms);

// Whether a JACK server listens on the socket at `path` (a server killed
// outright leaves its socket file, which then refuses every client).
inline bool socket_listens(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return up;
}

// Takes away what the tests' JACK servers (named tavrel_...) that are gone
// left in /dev/shm: a server killed outright (its case killed at its
// time-out, or crashed) keeps its socket, its semaphores and those of its
// clients, and its slot in the registry. Run before a case's server
// starts and after it ends, so that each case starts from a /dev/shm
// without them. Servers that listen, and everything not named after a
// test's server, are left alone; JACK's shared memory segments of a dead
// server are taken by the next server that starts. Returns what it removed,
// one name a line.
inline std::string sweep_dead_test_servers(const std::string& dir = "/dev/shm") {
    const std::string uid = std::to_string(getuid());
    const std::string sem_prefix = "jack_sem." + uid + "_tavrel_";
    std::vector<std::string> names, live;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) names.emplace_back(e->d_name);
        closedir(d);
    }
    // A server's socket is jack_<server>_<uid>_<n>.
    const std::string sock_suffix = "_" + uid + "_0";
    std::vector<std::string> dead;
    for (const auto& n : names) {
        if (n.compare(0, 12, "jack_tavrel_") != 0 || n.size() <= 5 + sock_suffix.size() ||
            n.compare(n.size() - sock_suffix.size(), sock_suffix.size(), sock_suffix) != 0)
            continue;
        const std::string server = n.substr(5, n.size() - 5 - sock_suffix.size());
        (socket_listens(dir + "/" + n) ? live : dead).push_back(server);
    }
    std::string removed;
    auto belongs_to = [](const std::string& file, const std::string& prefix) {
        return file.compare(0, prefix.size(), prefix) == 0;
    };
    for (const auto& n : names) {
        bool take = false;
        for (const auto& server : dead)
            take = take || belongs_to(n, "jack_" + server + "_" + uid + "_") ||
                   belongs_to(n, "jack_sem." + uid + "_" + server + "_");
        // Semaphores whose server left no socket at all: of no live server.
        if (!take && belongs_to(n, sem_prefix)) {
            bool of_live = false;
            for (const auto& server : live)
                of_live = of_live || belongs_to(n, "jack_sem." + uid + "_" + server + "_");
            take = !of_live;
        }
        if (take && unlink((dir + "/" + n).c_str()) == 0) removed += n + "\n";
    }
    reclaim_dead_server_slots((dir + "/jack-shm-registry").c_str());
    if (dir == "/dev/shm") reclaim_dead_segments();
    return removed;
}

// A JACK server of the test's own, with the dummy driver at 48 kHz. Tests
// may freeze or kill it without touching another's. jackd runs under a small shell that
// ends it with the test: on the test's death (or stop()) the shell thaws the
// server, sends it SIGTERM and waits, so a server frozen when its test died
// is not left stopped for ever.
//
// `real_time` asks for real-time scheduling of the server and of its clients'
// audio threads, as on a station: on a loaded machine a client's callback
// then still runs every period (without it, callbacks starved for a second
// or more lose words on the air and trip the engine's audio watchdog). Where
// the system refuses real-time scheduling, jackd says so and runs without.
//
// `synchronous` runs the server in JACK's synchronous mode: each period waits
// for every client to finish, where the default mode starts the next period
// on time and a client still waiting to run misses it. Sound cards on the
// dummy driver are paced by the server alone, so waiting costs nothing; a
// missed period would drop that period's audio between the clients: one
// JACK period (21 ms at 1024 frames) gone from the middle of a transmission,
// which costs the receiver a word. Even real-time client threads miss a
// period now and then on a loaded machine (they wake 20 to 40 ms late).
//
// How long a period waits is ten times the client time-out (-t), and a
// client that never finishes its period (a process that ended or was killed
// with its client still in the graph: an engine at its stop, a station
// closing, a JACK tool stopped at its bound; or one that is frozen) holds
// the whole server that long, once for the sound card's driver and once
// more for JACK's freewheel driver. The server's requests wait meanwhile:
// the activation, deactivation and close of every client wait for the next
// period too, ten and two time-outs at most. With a time-out of 500 ms each
// such client stopped the server for five to ten seconds, and the clients
// opening and closing behind it (the stations' cards, the tests' port
// listings and wirings) could outlive the tools' 15 s bound; a jack_connect
// (an active client while it connects) stopped there is one more client
// gone inside the graph. At 100 ms a period still waits a whole second for
// a late client, far beyond any lateness seen, and a client gone holds the
// server two seconds at most.
//
// jackd's own messages (its xruns among them) go to log(), for a failed
// test to print.
class private_server {
public:
    explicit private_server(std::string name, std::vector<std::string> driver_args = {},
                            bool real_time = false, bool synchronous = false)
        : name(std::move(name)),
          extra(std::move(driver_args)),
          realtime(real_time),
          sync(synchronous) {}
    ~private_server() { stop(); }

    // JACK serves at most eight servers on a machine at once: a server
    // refused for that is started again at once when a dead server's slot
    // could be freed, otherwise once one of the others (other tests'
    // servers) has gone, for up to half a minute. A server that does not
    // start says why on the test's output (and in failure()): a full
    // registry, with the servers that hold it, is the machine's state, not
    // a fault of the test.
    //
    // What servers of earlier cases that are gone left behind is taken away
    // first (sweep_dead_test_servers()), and named on the test's output.
    bool start() {
        failed.clear();
        const std::string swept = sweep_dead_test_servers();
        if (!swept.empty())
            std::fprintf(stderr, "removed what JACK servers that are gone left in /dev/shm:\n%s",
                         swept.c_str());
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(start_s);
        for (int attempt = 0; attempt < 30 && std::chrono::steady_clock::now() < give_up;
             ++attempt) {
            if (start_once()) return true;
            std::string said;
            {
                std::ifstream in(log_file);
                said.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            stop();
            // A real-time server whose threads the system refuses (its
            // real-time budget taken by other servers beside it) ends at
            // start: it runs without real time then, as the comment above
            // promises, and says so.
            if (realtime && said.find("Cannot start thread") != std::string::npos) {
                std::fprintf(stderr,
                             "JACK server %s: real-time threads refused, started without real "
                             "time; jackd said:\n%s\n",
                             name.c_str(), said.c_str());
                realtime = false;
                continue;
            }
            if (said.find("Too many servers already active") == std::string::npos) {
                failed = "JACK server " + name + " did not start; jackd said:\n" + said;
                break;
            }
            failed = "JACK server " + name +
                     " did not start: the machine's JACK registry is full (eight servers; "
                     "jackd: \"Too many servers already active\") for 30 s. Registered:\n" +
                     registered_servers();
            // Slots of servers that died without giving them back are
            // taken at once; otherwise wait for another test's to go.
            if (reclaim_dead_server_slots() == 0) sleep(1);
        }
        std::fprintf(stderr, "%s\n", failed.c_str());
        return false;
    }
    // Why the last start() failed ("" after a start that worked).
    const std::string& failure() const { return failed; }

private:
    bool start_once() {
        const std::string pid_file = testing::TempDir() + "/" + name + ".jackd.pid";
        std::remove(pid_file.c_str());
        log_file = log_path(name);
        std::remove(log_file.c_str());
        const std::string script =
            std::string("f=$1; l=$2; shift 2\n") + "jackd " + (realtime ? "-R" : "--no-realtime") +
            (sync ? " -S -t " + std::to_string(sync_timeout_ms) : std::string()) +
            " -n \"$0\" -d dummy -r 48000 -p 64 \"$@\" >\"$l\" 2>&1 &\n"
            "j=$!\n"
            "trap 'kill -CONT $j; kill -TERM $j; wait $j; exit 0' TERM\n"
            "echo $j > \"$f.tmp\" && mv \"$f.tmp\" \"$f\"\n"
            "wait $j\n";
        std::vector<std::string> args = {"sh", "-c", script, name, pid_file, log_file};
        args.insert(args.end(), extra.begin(), extra.end());
        guard = spawn(args);
        if (guard <= 0) return false;
        for (int i = 0; i < 500 && server <= 0; ++i) {
            std::ifstream(pid_file) >> server;
            if (server <= 0) usleep(10000);
        }
        std::remove(pid_file.c_str());
        // Polled, as scripts/services.sh does: `jack_wait -w` gives up at
        // once on a server still coming up while others start beside it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server > 0 && kill(server, 0) == 0 && std::chrono::steady_clock::now() < give_up) {
            if (shell("jack_wait -c -s '" + name + "' 2>/dev/null") == "running\n") return true;
            usleep(100000);
        }
        if (server > 0 && kill(server, 0) == 0)
            std::fprintf(stderr, "JACK server %s (pid %d) runs but did not answer within 20 s\n",
                         name.c_str(), static_cast<int>(server));
        return false;
    }

public:
    // Freezes and thaws the server: its clients stop being called back.
    void pause() { kill(server, SIGSTOP); }
    void resume() { kill(server, SIGCONT); }
    // Ends the server (SIGTERM through its shell), `stop_ms` at most: one
    // that does not end by then (held by a client amid a call into it) is
    // killed, and what it left in /dev/shm is taken away with the files of
    // any other server of the tests that is gone.
    void stop() {
        if (guard <= 0) return;
        kill(guard, SIGTERM);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(stop_ms);
        bool killed = false;
        while (waitpid(guard, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= give_up) {
                killed = true;
                std::fprintf(stderr, "JACK server %s did not end within %d ms of SIGTERM: killed\n",
                             name.c_str(), stop_ms);
                if (server > 0) kill(server, SIGKILL);
                kill(guard, SIGKILL);
                waitpid(guard, nullptr, 0);
                break;
            }
            usleep(10000);
        }
        // The shell reaps jackd when it ends; killed, it left jackd to go.
        for (int i = 0; killed && server > 0 && i < 500 && kill(server, 0) == 0; ++i) usleep(10000);
        guard = server = -1;
        std::remove(log_file.c_str());
        sweep_dead_test_servers();
    }
    static constexpr int start_s = 60;     // start(), every attempt together
    static constexpr int stop_ms = 15000;  // stop()
    // The client time-out of a synchronous server (see above).
    static constexpr int sync_timeout_ms = 100;

    pid_t process() const { return server; }  // jackd's own
    // Where the server named `name` writes what jackd prints: stop() removes
    // it; a test whose server outlives it (a killed child) removes it itself.
    static std::string log_path(const std::string& name) {
        return testing::TempDir() + "/" + name + ".jackd.log";
    }
    // What jackd printed so far, each distinct line once with its count.
    std::string log() const;
    const std::string name;

private:
    std::vector<std::string> extra;
    bool realtime;
    bool sync;
    std::string log_file;
    std::string failed;
    pid_t guard = -1;   // the shell
    pid_t server = -1;  // jackd
};

// Runs a shell line to its end, `ms` at most: its output, or "" when it
// failed or had to be stopped. A JACK tool can wait for ever on a server in
// a bad state (one frozen, or killed amid a client's open); the line, with
// everything it started, is killed at the bound and named on the test's
// output, so a case never hangs on it with no word of what it waited for.
inline std::string shell(const std::string& line, int ms) {
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return "";
    const char* text = line.c_str();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return "";
    }
    if (pid == 0) {
        // Only calls that are safe after fork() in a threaded process.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        dup2(out_pipe[1], 1);
        execl("/bin/sh", "sh", "-c", text, static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);  // either side may run first
    close(out_pipe[1]);
    std::string out;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool stopped = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              give_up - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            stopped = true;
            break;
        }
        pollfd pf{out_pipe[0], POLLIN, 0};
        const int r = poll(&pf, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue;
        char buf[4096];
        const ssize_t n = read(out_pipe[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    if (stopped) kill(-pid, SIGKILL);
    close(out_pipe[0]);
    int status = 0;
    // After its output closed, a line's own end takes a moment at most;
    // anything it left running in its group goes with it.
    for (int i = 0; i < 200 && waitpid(pid, &status, stopped ? 0 : WNOHANG) == 0; ++i)
        usleep(10000);
    if (!stopped && waitpid(pid, &status, WNOHANG) == 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        stopped = true;
    }
    if (stopped) {
        std::fprintf(stderr, "stopped after %d ms, still running: %s\n", ms, line.c_str());
        return "";
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

inline std::string private_server::log() const {
    return log_file.empty() ? std::string() : shell("sort '" + log_file + "' | uniq -c");
}

// The JACK clients named like PortAudio's in `ports` (a listing of
// jack_lsp), in the order of their ports.
inline std::vector<std::string> portaudio_clients(const std::string& ports) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < ports.size()) {
        std::size_t nl = ports.find('\n', at);
        if (nl == std::string::npos) nl = ports.size();
        const std::string port = ports.substr(at, nl - at);
        at = nl + 1;
        const std::size_t colon = port.find(':');
        if (colon == std::string::npos || port.compare(0, 9, "PortAudio") != 0) continue;
        const std::string client = port.substr(0, colon);
        bool seen = false;
        for (const auto& n : names) seen = seen || n == client;
        if (!seen) names.push_back(client);
    }
    return names;
}

// The JACK clients named like PortAudio's on the server now.
inline std::vector<std::string> portaudio_clients() {
    return portaudio_clients(shell("jack_lsp 2>/dev/null"));
}

// The sound cards in `ports` (a listing of jack_lsp, with or without its
// connections), as (output port, input port): each PortAudio client with
// both. PortAudio numbers a reopened stream's ports on (out_1, in_1, ...),
// so the port of each direction is taken whatever its number.
inline std::vector<std::pair<std::string, std::string>> sound_cards(const std::string& ports) {
    std::vector<std::pair<std::string, std::string>> cards;
    for (const auto& c : portaudio_clients(ports)) {
        std::string out, in;
        std::size_t at = 0;
        while (at < ports.size()) {
            std::size_t nl = ports.find('\n', at);
            if (nl == std::string::npos) nl = ports.size();
            const std::string p = ports.substr(at, nl - at);
            at = nl + 1;
            if (p.compare(0, c.size() + 5, c + ":out_") == 0) out = p;
            if (p.compare(0, c.size() + 4, c + ":in_") == 0) in = p;
        }
        if (!out.empty() && !in.empty()) cards.emplace_back(out, in);
    }
    return cards;
}

// The sound cards on the server now (none when it did not answer).
inline std::vector<std::pair<std::string, std::string>> sound_cards() {
    return sound_cards(shell("jack_lsp 2>/dev/null"));
}

// The server's ports and their connections, as `jack_lsp -c` lists them:
// each port on a line, the ports it is connected to indented under it.
// A server that gave no listing (not reached, or no answer within
// jack_tool_ms: a busy server can take that long to let a new client in)
// has `answered` false: that says nothing of its ports, which a caller must
// not take for ports gone. One listing serves the cards and their wiring:
// each JACK tool is a client of its own, which the server announces to
// every other client as it comes and goes.
struct port_listing {
    bool answered = false;
    std::string text;

    std::vector<std::pair<std::string, std::string>> cards() const { return sound_cards(text); }
    bool connected(const std::string& from, const std::string& to) const {
        std::size_t at = 0;
        bool under_from = false;
        while (at < text.size()) {
            std::size_t nl = text.find('\n', at);
            if (nl == std::string::npos) nl = text.size();
            const std::string line = text.substr(at, nl - at);
            at = nl + 1;
            if (line.empty() || line[0] != ' ') {
                under_from = line == from;
                continue;
            }
            const std::size_t name = line.find_first_not_of(' ');
            if (under_from && name != std::string::npos && line.substr(name) == to) return true;
        }
        return false;
    }
};
inline port_listing list_ports() {
    port_listing l;
    l.text = shell("jack_lsp -c 2>/dev/null");
    l.answered = !l.text.empty();  // a server always has its driver's ports
    return l;
}

// One JACK port into another, on the server of JACK_DEFAULT_SERVER.
inline bool connect(const std::string& from, const std::string& to) {
    return !shell("jack_connect '" + from + "' '" + to + "' 2>/dev/null && echo ok").empty();
}

// One JACK port into another, made sure of: done once the server lists the
// connection. A tool a busy server did not answer in time may or may not
// have made it, so the server's listing decides, and the connection is
// asked for again while it does not show, for `ms` at most.
inline bool connect_and_check(const std::string& from, const std::string& to, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const port_listing listing = list_ports();
        if (listing.answered && listing.connected(from, to)) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        if (listing.answered) connect(from, to);
        usleep(250000);
    }
}

}  // namespace jack_test

}  // namespace tavrel

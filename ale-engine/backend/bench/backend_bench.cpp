// Engine start to websocket ready, GET_SETTING round trips per second
// through the websocket with one and with eight clients, and the engine's
// resident anonymous memory (heap and stacks: what clients can make it hold;
// the shared memory of a JACK client that PortAudio may map is left out)
// under the floods of hostile clients (clients that ask for a 64 kB setting
// and never read, one holding its connection, a log subscriber that never
// reads, a flood of refused handshakes with 15 kB Origin headers, 1000 idle
// connections), printed. Runs the whole engine in this process on a
// temporary data folder and a free port.
//
//   backend_bench [seconds per run, default 3]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include "backend/backend.h"
#include "backendmsg.pb.h"
#include "bus/log.h"
#include "database/database.h"
#include "settingsdbctrlmsg.pb.h"

namespace {

using client = websocketpp::client<websocketpp::config::asio_client>;
using clock_type = std::chrono::steady_clock;

// The request is a SettingsDbCtrlMsg serialized into the data of a BackendMsg, with the same type
// on both levels. It carries no websocket framing, since the library adds that on send;
// setting_frame below has to do it by hand.
std::string get_setting_frame() {
    SettingsDbCtrlMsg s;
    s.set_type(GET_SETTING);
    s.set_config_name("myCall");
    BackendMsg m;
    m.set_type(GET_SETTING);
    m.set_data(s.SerializeAsString());
    return m.SerializeAsString();
}

// `n` clients, each sending its next request when its reply arrives, for
// `seconds`; returns the round trips per second of all together.
double round_trips(int port, const std::string& token, int n, double seconds) {
    client c;
    c.clear_access_channels(websocketpp::log::alevel::all);
    c.clear_error_channels(websocketpp::log::elevel::all);
    c.init_asio();
    const std::string frame = get_setting_frame();
    // Shared between the library's loop thread, which counts and reads `go`, and this one, which
    // samples and stops.
    std::atomic<long> replies{0};
    std::atomic<bool> go{true};
    // The first request goes out once the handshake is done; after that each message received
    // sends the next, so a client has one request under way at a time.
    c.set_open_handler([&](websocketpp::connection_hdl h) {
        c.send(h, frame, websocketpp::frame::opcode::binary);
    });
    c.set_message_handler([&](websocketpp::connection_hdl h, client::message_ptr) {
        replies.fetch_add(1);
        if (go.load()) c.send(h, frame, websocketpp::frame::opcode::binary);
    });
    for (int i = 0; i < n; ++i) {
        websocketpp::lib::error_code ec;
        auto con = c.get_connection("ws://127.0.0.1:" + std::to_string(port), ec);
        // The loop thread is not running yet, so there is nothing to stop or join here.
        if (ec) return 0;
        con->append_header("Authorization", "Bearer " + token);
        c.connect(con);
    }
    // The connections are queued before the loop starts, because run() returns as soon as it has
    // no work left.
    std::thread loop([&] { c.run(); });
    // Warm-up, then the measured window.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The counter is not reset after the warm-up but subtracted: 1200 replies at the start and
    // 31200 after 3 s give 30000 / 3 = 10000 per second.
    const long start_count = replies.load();
    const auto t0 = clock_type::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long done = replies.load() - start_count;
    // The time that really passed, as sleep_for may sleep longer than asked.
    const double elapsed = std::chrono::duration<double>(clock_type::now() - t0).count();
    // The handlers hold references to the locals of this function, so the loop has to be stopped
    // and joined before it returns.
    go.store(false);
    c.stop();
    loop.join();
    return done / elapsed;
}

// Reads one "Name:   1234 kB" line of the process status, in kB; atol skips the blanks and stops
// at the unit. The engine runs in this process, so the figure covers both it and the bench. Gives
// 0 when the field is not found.
long rss_kb(const std::string& field = "RssAnon:") {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, field.size(), field) == 0)
            return std::atol(line.c_str() + field.size());
    return 0;
}

// A raw TCP connection to the engine, optionally with a tiny receive buffer.
int raw_connect(int port, int rcvbuf = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect, since the window offered to the engine is settled from then on. With a
    // small buffer the replies nobody reads soon pile up on the engine's side.
    if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send may take only part of the bytes, hence the loop. It gives up silently on an error, also for
// the -1 of a failed raw_connect. MSG_NOSIGNAL matters because a SIGPIPE would end the whole
// process, engine included.
void send_all(int fd, const std::string& b) {
    std::size_t done = 0;
    while (done < b.size()) {
        ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The key can be a constant because no caller checks the engine's answer to it. An empty token or
// origin leaves its header out.
std::string handshake(const std::string& token, const std::string& origin = "") {
    std::string r =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: "
        "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!token.empty()) r += "Authorization: Bearer " + token + "\r\n";
    if (!origin.empty()) r += "Origin: " + origin + "\r\n";
    return r + "\r\n";
}

// Builds a complete client frame: the final bit and opcode, the length with the mask bit that
// clients must set, the mask, the payload. A payload of 300 bytes is announced as 126, then 1 and
// 44 (1 * 256 + 44).
std::string masked_frame(int opcode, const std::string& p) {
    std::string f;
    f.push_back(static_cast<char>(0x80 | opcode));
    if (p.size() < 126) {
        f.push_back(static_cast<char>(0x80 | p.size()));
    } else if (p.size() < 65536) {
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(p.size() >> 8));
        f.push_back(static_cast<char>(p.size() & 255));
    } else {
        // The 64 kB setting does not fit 16 bits once framed.
        f.push_back(static_cast<char>(0x80 | 127));
        // Eight bytes, highest first: 65600 becomes 0 0 0 0 0 1 0 64.
        for (int shift = 56; shift >= 0; shift -= 8)
            f.push_back(static_cast<char>((static_cast<uint64_t>(p.size()) >> shift) & 255));
    }
    f.append(4, '\0');  // a zero mask leaves the payload as it is
    return f + p;
}

// Opcode 2 marks the frame as binary. The type goes into both the inner and the outer message, as
// in get_setting_frame.
std::string setting_frame(int type, const std::string& value) {
    SettingsDbCtrlMsg s;
    s.set_type(static_cast<MessageType>(type));
    s.set_config_name("myCall");
    s.set_config_value(value);
    BackendMsg m;
    m.set_type(static_cast<MessageType>(type));
    m.set_data(s.SerializeAsString());
    return masked_frame(2, m.SerializeAsString());
}

// Runs `flood` for `seconds` and returns the peak RSS seen meanwhile.
long peak_rss_during(double seconds, const std::function<void(const std::atomic<bool>&)>& flood) {
    std::atomic<bool> go{true};
    // The flood has to watch `go` and return once it is false, or the join below never ends.
    std::thread t([&] { flood(go); });
    long peak = rss_kb();
    const auto end = clock_type::now() + std::chrono::duration<double>(seconds);
    while (clock_type::now() < end) {
        // One sample about every 50 ms, so a shorter spike can be missed.
        peak = std::max(peak, rss_kb());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    go.store(false);
    t.join();
    return std::max(peak, rss_kb());
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? atof(argv[1]) : 3.0;
    // A writable array, because mkdtemp puts the final name in place of the X's.
    char tmpl[] = "/tmp/tavrel-backend-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string folder = dir + "/db";
    tavrel::database::make_data_folder(folder);

    tavrel::backend_options opts;
    // Port 0 lets the system choose a free one; wait_listening returns the port in use.
    opts.ws_port = 0;
    opts.log_dir = folder;
    // Taken before the construction, so the start time covers the constructor as well as the wait
    // for the socket.
    const auto t0 = clock_type::now();
    auto engine = std::make_unique<tavrel::backend>(folder, dir + "/email.db", opts);
    const int port = engine->wait_listening(30000);
    const double start_ms =
        std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
    if (port < 0) {
        std::cerr << "the websocket did not listen" << std::endl;
        return 1;
    }
    const std::string token = engine->ws_token();
    const double one = round_trips(port, token, 1, seconds);
    const double eight = round_trips(port, token, 8, seconds);

    // The floods.
    tavrel::set_debug_logging(false);
    {
        // Stores the 64 kB value that the first two floods ask for, so that a request of a few
        // bytes brings a large reply. The pause gives the engine time to handle it before the
        // connection closes.
        int fd = raw_connect(port);
        send_all(fd, handshake(token) + setting_frame(MOD_SETTING, std::string(65536, 'z')));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(fd);
    }
    // Measured after the round trips and the stored setting, so what those left in memory counts
    // as baseline and not as growth from a flood.
    const long base = rss_kb();
    const long base_rss = rss_kb("VmRSS:");
    struct flood_row {
        const char* what;
        std::function<void(const std::atomic<bool>&)> run;
    };
    const std::string ask = setting_frame(GET_SETTING, "");
    const flood_row floods[] = {
        {"a client asking for a 64 kB setting, never reading",
         [&](const std::atomic<bool>& go) {
             while (go.load()) {
                 // Each pass leaves up to 400 replies of 64 kB, about 25 MB, unread and then drops
                 // the connection.
                 int fd = raw_connect(port, 4096);
                 send_all(fd, handshake(token));
                 for (int i = 0; i < 400 && go.load(); ++i) send_all(fd, ask);
                 ::close(fd);
             }
         }},
        {"one client asking for 64 MB of it and holding its connection, never reading",
         [&](const std::atomic<bool>& go) {
             int fd = raw_connect(port, 4096);
             send_all(fd, handshake(token));
             // Paced so that the settings service's queue takes them all
             // rather than answering most with ERR.
             for (int i = 0; i < 1000 && go.load(); ++i) {
                 send_all(fd, ask);
                 // A 20 ms pause after every 50 requests, so the 1000 take at least 0.4 s.
                 if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(20));
             }
             while (go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
             ::close(fd);
         }},
        {"a log subscriber never reading, 8 clients logging",
         [&](const std::atomic<bool>& go) {
             // Debug logging is on for this flood alone. The subscriber connects before the
             // talkers, so that it is there when their lines start.
             tavrel::set_debug_logging(true);
             int sub = raw_connect(port, 4096);
             send_all(sub, handshake(token) + masked_frame(1, "sub logevents"));
             std::vector<int> talkers;
             for (int i = 0; i < 8; ++i) {
                 talkers.push_back(raw_connect(port));
                 send_all(talkers.back(), handshake(token));
             }
             const std::string text = masked_frame(1, "sub " + std::string(60, 'n'));
             while (go.load())
                 for (int fd : talkers) send_all(fd, text);
             for (int fd : talkers) ::close(fd);
             ::close(sub);
             tavrel::set_debug_logging(false);
         }},
        {"refused handshakes with a 15 kB Origin",
         [&](const std::atomic<bool>& go) {
             // No token is sent, only the long Origin.
             const std::string req = handshake("", "http://evil/" + std::string(15000, 'A'));
             while (go.load()) {
                 int fd = raw_connect(port);
                 send_all(fd, req);
                 char buf[512];
                 // Waits for the engine's answer or its close, so each handshake is dealt with
                 // before the next connection.
                 ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                 (void)n;
                 ::close(fd);
             }
         }},
        {"1000 idle connections without a handshake",
         [&](const std::atomic<bool>& go) {
             std::vector<int> fds;
             // Failed connections are kept as -1 and skipped when closing.
             for (int i = 0; i < 1000 && go.load(); ++i) fds.push_back(raw_connect(port));
             while (go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
             for (int fd : fds)
                 if (fd >= 0) ::close(fd);
         }},
    };
    struct figure {
        const char* what;
        long peak, after;
    };
    std::vector<figure> peaks;
    for (const flood_row& f : floods) {
        // Each flood runs for twice the given seconds, 6 by default. They share one engine, so
        // memory kept after one also shows in the readings of the next.
        const long peak = peak_rss_during(seconds * 2, f.run);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        peaks.push_back({f.what, peak, rss_kb()});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long after = rss_kb();
    // Always one second, whatever the argument; compared with `one`, it shows whether the engine
    // still serves at its former rate.
    const double after_floods = round_trips(port, token, 1, 1.0);
    // The engine has to be gone before its data folder is deleted.
    engine->stop();
    engine.reset();
    std::system(("rm -rf '" + dir + "'").c_str());

    std::printf("engine start to websocket ready: %.1f ms\n", start_ms);
    std::printf("GET_SETTING round trips, 1 client:   %.0f /s\n", one);
    std::printf("GET_SETTING round trips, 8 clients:  %.0f /s\n", eight);
    // The kB figures are divided as integers, which rounds down: 50000 kB prints as 48 MB.
    std::printf("resident memory before the floods: %ld MB (anonymous), %ld MB (all)\n",
                base / 1024, base_rss / 1024);
    for (const auto& p : peaks)
        std::printf("  peak during %s: %ld MB, %ld MB 0.5 s after\n", p.what, p.peak / 1024,
                    p.after / 1024);
    std::printf("resident anonymous memory after the floods: %ld MB\n", after / 1024);
    std::printf("GET_SETTING round trips after the floods, 1 client: %.0f /s\n", after_floods);
    return 0;
}

// The engine program against hostile and careless clients, each driven by a
// raw-socket client of the test's own: requests a client may not send,
// clients that never read, refused-handshake floods, idle connections that
// never finish a handshake, a second engine on the same folder, an address
// that does not resolve, bytes that are not UTF-8. After each, a fresh
// client is still served within a second and the engine's memory stays
// under a stated bound.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "backend/backend.h"
#include "bus/mailboxes.h"
#include "database/database.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "rawdatamsg.pb.h"
#include "settingsdbctrlmsg.pb.h"
#include "test_support.h"

namespace tavrel {

namespace {

using namespace backend_test;

std::string setting(int type, const std::string& name, const std::string& value = "") {
    SettingsDbCtrlMsg m;
    m.set_type(static_cast<MessageType>(type));
    m.set_config_name(name);
    m.set_config_value(value);
    return m.SerializeAsString();
}

struct backend_hostile : ::testing::Test {
    temp_dir home;
    std::string folder = home.path + "/tavrel.app/db_1_2";
    std::unique_ptr<engine> e;
    void start(std::vector<std::string> args = {}, std::vector<std::string> launcher = {}) {
        e = std::make_unique<engine>(home.path, args, launcher);
        ASSERT_GT(e->port, 0);
    }
    // A fresh client with the token gets its setting within a second.
    void served_within_a_second() {
        raw_ws c(e->port);
        ASSERT_TRUE(c.connected);
        ASSERT_EQ(c.handshake(e->token, "", 1000), 101);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(c.send_request(GET_SETTING, setting(GET_SETTING, "myAddr")));
        BackendMsg m;
        ASSERT_TRUE(c.read_reply(m, 1000));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
        SettingsDbCtrlMsg s;
        ASSERT_TRUE(s.ParseFromString(m.data()));
        EXPECT_EQ(s.config_value(), "3999");
    }
    std::string log() { return read_file(folder + "/debug.log"); }
    // The engine's CPU time in its quietest second of up to `of_seconds`: an engine
    // that spins has no quiet one, and one that is merely busy for a while
    // (its start-up, a burst of drops on a loaded machine) soon has.
    long ticks_in_the_quietest_second(int of_seconds = 20) {
        auto ticks = [&] {
            std::istringstream st(read_file("/proc/" + std::to_string(e->proc->pid) + "/stat"));
            std::string field;
            long t = 0;
            for (int i = 1; i <= 15 && st >> field; ++i)
                if (i == 14 || i == 15) t += std::atol(field.c_str());
            return t;
        };
        long quietest = -1;
        for (int second = 0; second < of_seconds; ++second) {
            const long before = ticks();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const long used = ticks() - before;
            if (quietest < 0 || used < quietest) quietest = used;
            if (quietest < sysconf(_SC_CLK_TCK) / 4) break;
        }
        return quietest;
    }
    // An engine whose "myCall" holds 64 kB: each GET_SETTING of it is a
    // large reply.
    void start_with_a_large_setting() {
        start();
        raw_ws c(e->port);
        ASSERT_EQ(c.handshake(e->token), 101);
        ASSERT_TRUE(
            c.send_request(MOD_SETTING, setting(MOD_SETTING, "myCall", std::string(65536, 'z'))));
        BackendMsg m;
        ASSERT_TRUE(c.read_reply(m));
    }
};

}  // namespace

// The radio controller's internal no-reply forms and oversized settings are
// refused with ERR at once; they used to freeze the websocket for everyone.
TEST_F(backend_hostile, requests_a_client_may_not_send_are_answered_err_at_once) {
    start();
    raw_ws c(e->port);
    ASSERT_EQ(c.handshake(e->token), 101);
    struct row {
        const char* what;
        int type;
        std::string data;
    };
    std::vector<row> rows;
    for (int type : {CHANGE_DRIVER, CHANGE_PTT_DEVICE}) {
        RadioControllerCtrlMsg r;
        r.set_type(static_cast<MessageType>(type));
        r.set_boolean(true);
        r.set_radio_name("None@FF");
        rows.push_back({"internal radio form", type, r.SerializeAsString()});
    }
    rows.push_back({"setting past the limit", MOD_SETTING,
                    setting(MOD_SETTING, "myCall", std::string(65537, 'x'))});
    for (const row& r : rows) {
        ASSERT_TRUE(c.send_request(r.type, r.data)) << r.what;
        BackendMsg m;
        ASSERT_TRUE(c.read_reply(m, 2000)) << r.what;
        EXPECT_EQ(m.type(), r.type) << r.what;
        SettingsDbCtrlMsg inner;  // type is field 1 of every request message
        ASSERT_TRUE(inner.ParseFromString(m.data())) << r.what;
        EXPECT_EQ(inner.type(), ERR) << r.what;
    }
    // A setting at the limit is stored.
    ASSERT_TRUE(
        c.send_request(MOD_SETTING, setting(MOD_SETTING, "myCall", std::string(65536, 'y'))));
    BackendMsg m;
    ASSERT_TRUE(c.read_reply(m));
    SettingsDbCtrlMsg s;
    ASSERT_TRUE(s.ParseFromString(m.data()));
    EXPECT_EQ(s.type(), OK);
    served_within_a_second();
}

// A client that asks for a large setting again and again and never reads:
// the engine closes it past its cap on unsent data instead of growing.
TEST_F(backend_hostile, a_client_that_never_reads_is_closed_and_memory_stays_bounded) {
    start_with_a_large_setting();
    ASSERT_FALSE(HasFatalFailure());
    const long before_kb = anon_kb(e->proc->pid);
    long peak_kb = before_kb;
    raw_ws greedy(e->port, 4096);
    ASSERT_EQ(greedy.handshake(e->token), 101);
    // 64 MB of replies asked for: eight times the cap.
    const std::string ask = setting(GET_SETTING, "myCall");
    for (int i = 0; i < 1000; ++i) {
        if (!greedy.send_request(GET_SETTING, ask)) break;
        if (i % 50 == 49) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            peak_kb = std::max(peak_kb, anon_kb(e->proc->pid));
        }
    }
    ASSERT_TRUE(eventually(
        [&] { return log().find("bytes unread: closing its connection") != std::string::npos; }));
    peak_kb = std::max(peak_kb, anon_kb(e->proc->pid));
    // The connection holds at most the 8 MiB cap, queue and the batch its
    // socket is writing together, until the close times out; the rest is
    // the copies being built and the allocator's slack.
    EXPECT_LT(peak_kb - before_kb, 48 * 1024) << before_kb << " kB -> " << peak_kb << " kB";
    served_within_a_second();
    // Still never reading, so its close frame cannot go out either: the
    // engine lets the connection go when the close times out (5 s), and
    // with it what it held.
    EXPECT_TRUE(
        eventually([&] { return log().find("frames were not sent to it") != std::string::npos; }));
    EXPECT_TRUE(greedy.wait_closed());
}

namespace {

// Bytes the kernel holds in the send buffer of the TCP socket from local
// port `from` to local port `to` (both on 127.0.0.1), or -1.
long send_queue_of(int from, int to) {
    std::ifstream f("/proc/net/tcp");
    std::string line;
    std::getline(f, line);
    char want[64];
    std::snprintf(want, sizeof want, "0100007F:%04X 0100007F:%04X ", from, to);
    while (std::getline(f, line)) {
        const std::size_t at = line.find(want);
        if (at == std::string::npos) continue;
        std::istringstream fields(line.substr(at + std::strlen(want)));
        std::string state, queues;
        fields >> state >> queues;
        return std::stol(queues.substr(0, queues.find(':')), nullptr, 16);
    }
    return -1;
}

}  // namespace

// A client that reads, but slower than it asks: while one batch crawls to
// its socket the next one queues up behind it, and each batch the socket
// takes is larger than the last. Once the engine has closed it, all that
// is still to come is what the kernel holds and what the engine held: the
// engine's share is within the cap.
TEST_F(backend_hostile, a_slow_reader_holds_no_more_than_the_cap_queued_and_in_flight) {
    start_with_a_large_setting();
    ASSERT_FALSE(HasFatalFailure());
    const std::size_t cap = 8u << 20;
    raw_ws slow(e->port, 4096);
    ASSERT_EQ(slow.handshake(e->token), 101);
    const std::string ask = setting(GET_SETTING, "myCall");
    const std::string closing = "bytes unread: closing its connection";
    bool cut = false;
    int round = 0, refused = 0;
    for (; round < 3000 && !cut; ++round) {
        // Three asked for each two read.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(slow.send_request(GET_SETTING, ask));
        for (int i = 0; i < 2; ++i) {
            int op = 0;
            std::string p;
            ASSERT_TRUE(slow.read_frame(op, p)) << "round " << round;
            // A short reply would be a refusal: a client that asks faster
            // than its service answers is read more slowly, never refused.
            refused += op != 8 && p.size() < 65536;
        }
        if (round % 8 == 7) cut = log().find(closing) != std::string::npos;
    }
    ASSERT_TRUE(cut) << "the slow reader was never closed: " << round << " rounds";
    EXPECT_EQ(refused, 0);

    // What the kernel holds now, the engine's side first: bytes on their
    // way from there to here are counted twice rather than not at all.
    sockaddr_in own{};
    socklen_t len = sizeof own;
    ASSERT_EQ(::getsockname(slow.fd, reinterpret_cast<sockaddr*>(&own), &len), 0);
    const long engine_socket = send_queue_of(e->port, ntohs(own.sin_port));
    int unread = 0;
    ASSERT_EQ(::ioctl(slow.fd, FIONREAD, &unread), 0);
    ASSERT_GE(engine_socket, 0);
    // Then everything still on its way, up to the close frame.
    std::size_t after = 0, frames = 0;
    bool close_frame = false;
    for (;;) {
        int op = 0;
        std::string p;
        if (!slow.read_frame(op, p)) break;
        // The close frame's text is not data the engine held.
        after += (op == 8 ? 0 : p.size()) + (p.size() < 126 ? 2 : p.size() < 65536 ? 4 : 10);
        ++frames;
        if (op == 8) {
            close_frame = true;
            break;
        }
    }
    EXPECT_TRUE(close_frame);
    const std::size_t kernel = std::size_t(engine_socket) + std::size_t(unread);
    ASSERT_GE(after, kernel);
    // Frame heads are not counted against the cap: at most 10 bytes a frame.
    const std::size_t held_then = after - kernel - 10 * frames;

    EXPECT_LE(held_then, cap) << after << " bytes came after the close, " << kernel
                              << " of them from the kernel's buffers";
    served_within_a_second();
}

// Pongs are the engine's to send too: a client that pings and never reads
// is closed like one that asks and never reads.
TEST_F(backend_hostile, a_client_that_pings_and_never_reads_is_closed) {
    start();
    raw_ws pinger(e->port, 4096);
    ASSERT_EQ(pinger.handshake(e->token), 101);
    const std::string payload(125, 'p');
    bool cut = false;
    // 64 MB of pongs asked for: sixteen times what the queue may hold.
    for (int i = 0; i < 512 && !cut; ++i) {
        for (int j = 0; j < 1000; ++j)
            if (!pinger.send_frame(9, payload)) break;
        cut = log().find("bytes unread: closing its connection") != std::string::npos;
    }
    EXPECT_TRUE(cut);
    served_within_a_second();
}

// A log subscriber that vanishes while lines flow: its failed send is
// logged once, never sent back to it, and does not feed the log.
TEST_F(backend_hostile, a_vanishing_log_subscriber_does_not_feed_the_log) {
    start({"-verbose"});
    for (int round = 0; round < 5; ++round) {
        raw_ws sub(e->port);
        ASSERT_EQ(sub.handshake(e->token), 101);
        ASSERT_TRUE(sub.send_frame(1, "sub logevents"));
        raw_ws talker(e->port);
        ASSERT_EQ(talker.handshake(e->token), 101);
        for (int i = 0; i < 200; ++i) talker.send_frame(1, "sub nothing " + std::to_string(i));
        // Gone at once, unread lines and all (a reset, not a close).
        linger l{1, 0};
        ::setsockopt(sub.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(sub.fd);
        sub.fd = -1;
        for (int i = 0; i < 200; ++i) talker.send_frame(1, "sub nothing " + std::to_string(i));
    }
    served_within_a_second();
    EXPECT_LE(count_of(log(), "failed to send on websocket"), 5);
}

// 15 kB Origin headers (the largest a request may carry) from a process without the token: each
// refusal is one bounded, escaped line at most once a second, and the log still holds what was
// written before the flood.
TEST_F(backend_hostile, a_refused_handshake_flood_logs_bounded_rate_limited_lines) {
    start();
    const std::string origin = "http://evil.example/" + std::string(15000, 'A') + "\x01";
    const auto t0 = std::chrono::steady_clock::now();
    int refused = 0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(1500)) {
        raw_ws c(e->port);
        if (c.handshake("", origin, 2000) == 403) ++refused;
    }
    ASSERT_GT(refused, 20);
    served_within_a_second();
    const std::string text = log();
    EXPECT_NE(text.find("tavrel-engine starting up..."), std::string::npos);
    const int lines = count_of(text, "refused a websocket handshake from a web page");
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 4) << refused << " refusals";
    EXPECT_EQ(text.find(std::string(100, 'A')), std::string::npos);
    EXPECT_NE(text.find("more like it held back"), std::string::npos);
    EXPECT_LT(text.size(), 64u * 1024);
}

// Idle connections that never send a handshake, from a process without the
// token, with the engine's descriptors tight: the oldest are dropped and a
// front end still gets in.
TEST_F(backend_hostile, idle_connections_do_not_lock_out_a_front_end) {
    // A hard limit of 128 descriptors: the engine's own files and threads
    // take about 40 of them.
    start({}, {"/usr/bin/prlimit", "--nofile=128:128"});
    std::vector<std::unique_ptr<raw_ws>> idle;
    for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<raw_ws>(e->port));
    served_within_a_second();

    // Soft limit raised to the hard one.
    const std::string limits = read_file("/proc/" + std::to_string(e->proc->pid) + "/limits");
    EXPECT_NE(limits.find("Max open files            128                  128"), std::string::npos)
        << limits;
    // The engine does not spin on the connections it drops.
    EXPECT_LT(ticks_in_the_quietest_second(), sysconf(_SC_CLK_TCK) / 4);
    idle.clear();
    served_within_a_second();
}

// Out of descriptors altogether (a limit below the cap on idle
// connections), a failed accept waits and is logged at a bounded rate; once
// the idle clients go, a front end gets in.
TEST_F(backend_hostile, failed_accepts_wait_and_do_not_spin) {
    start({}, {"/usr/bin/prlimit", "--nofile=48:48"});
    // The engine's sound start-up needs descriptors of its own (and the
    // sound library does not survive running out of them): flood after it.
    ASSERT_TRUE(eventually(
        [&] { return log().find("No valid audio devices set yet.") != std::string::npos; }));
    // Enough that accepts keep failing well past the seconds watched below:
    // the engine takes in about 30 at a time as the handshake time-out
    // closes those it has.
    std::vector<std::unique_ptr<raw_ws>> idle;
    for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<raw_ws>(e->port));
    ASSERT_TRUE(eventually(
        [&] { return log().find("cannot accept a websocket connection") != std::string::npos; }));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_LT(ticks_in_the_quietest_second(8), sysconf(_SC_CLK_TCK) / 4);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_LE(count_of(log(), "cannot accept a websocket connection"), seconds + 2);
    idle.clear();
    // The engine closes what the clients closed as it takes each in.
    const std::string fds = "/proc/" + std::to_string(e->proc->pid) + "/fd";
    EXPECT_TRUE(eventually([&] {
        std::error_code ec;
        const auto n = std::distance(std::filesystem::directory_iterator(fds, ec),
                                     std::filesystem::directory_iterator());
        return !ec && n < 40;
    }));
    served_within_a_second();
}

// A second engine on the same data folder leaves it alone: the running
// engine's token stays and its clients are still let in.
TEST_F(backend_hostile, a_second_engine_on_the_same_folder_exits_without_writing) {
    start();
    const std::string token_file = folder + "/ws_token";
    const std::string token_before = read_file(token_file);
    const std::string log_before = log();
    child second({TAVREL_ENGINE_EXE, "-port", "0"},
                 {"HOME=" + home.path, "XDG_DATA_HOME=" + home.path});
    EXPECT_EQ(second.stop(0, 30000), 1);
    EXPECT_GE(second.wait_line([&](const std::string& l) {
        return l.find("is in use by another engine (process " + std::to_string(e->proc->pid) +
                      ")") != std::string::npos;
    }),
              0);
    EXPECT_EQ(read_file(token_file), token_before);
    served_within_a_second();
}

TEST_F(backend_hostile, an_unresolvable_address_is_reported_and_exits_1) {
    child c({TAVREL_ENGINE_EXE, "-port", "0", "-address", "no-such-host.invalid"},
            {"HOME=" + home.path, "XDG_DATA_HOME=" + home.path});
    EXPECT_EQ(c.stop(0, 30000), 1);
    EXPECT_GE(c.wait_line([](const std::string& l) {
        return l.find("cannot resolve the address") != std::string::npos;
    }),
              0);
}

// Log lines end with a line feed, the log is its owner's only whatever the
// umask, a data folder left open is tightened, and a text frame that is not
// UTF-8 closes the connection with 1007.
TEST_F(backend_hostile, log_lines_files_and_text_frames_are_sound) {
    ASSERT_EQ(::mkdir((home.path + "/tavrel.app").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const mode_t old = ::umask(0);
    start();
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder + "/debug.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    raw_ws sub(e->port);
    ASSERT_EQ(sub.handshake(e->token), 101);
    ASSERT_TRUE(sub.send_frame(1, "sub logevents"));
    ASSERT_TRUE(sub.send_request(2007, ""));  // logged as an unknown type
    BackendMsg m;
    bool seen = false;
    while (!seen && sub.read_reply(m, 5000))
        if (m.type() == LOG_EVENT &&
            m.data().find("unknown message type!2007") != std::string::npos) {
            seen = true;
            EXPECT_EQ(m.data().back(), '\n');
            EXPECT_EQ(count_of(m.data(), "\n"), 1);
        }
    EXPECT_TRUE(seen);
    ASSERT_TRUE(
        eventually([&] { return log().find("unknown message type!2007\n") != std::string::npos; }));

    raw_ws c(e->port);
    ASSERT_EQ(c.handshake(e->token), 101);
    ASSERT_TRUE(c.send_frame(1, std::string("sub \xff\xfe", 6)));
    int op = 0;
    std::string payload;
    ASSERT_TRUE(c.read_frame(op, payload));
    EXPECT_EQ(op, 8);
    ASSERT_GE(payload.size(), 2u);
    EXPECT_EQ(
        (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]),
        1007);
    served_within_a_second();
}

// A service that answers late (the radio controller listing its ports,
// here held for 3 s) costs its own requester a time-out and an ERR; another
// client's request to another service is answered meanwhile. The engine runs
// in this process with a slow port list; the rest of it is the real one.
TEST(backend_requests, a_slow_service_times_out_and_blocks_no_other_client) {
    temp_dir dir;
    const std::string folder = dir.path + "/db";
    ASSERT_TRUE(database::make_data_folder(folder));
    std::atomic<bool> slow{false};
    backend_options opts;
    opts.ws_port = 0;
    opts.log_dir = folder;
    opts.request_timeout_ms = 500;
    opts.radio.list_ports = [&] {
        if (slow.load()) std::this_thread::sleep_for(std::chrono::seconds(3));
        return std::vector<serial_port_info>{};
    };
    backend engine(folder, dir.path + "/email.db", opts);
    const int port = engine.wait_listening(wait_ms);
    ASSERT_GT(port, 0);
    slow = true;

    raw_ws a(port), b(port);
    ASSERT_EQ(a.handshake(engine.ws_token()), 101);
    ASSERT_EQ(b.handshake(engine.ws_token()), 101);
    RadioControllerCtrlMsg list;
    list.set_type(GET_SERIAL_DEVICES);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(a.send_request(GET_SERIAL_DEVICES, list.SerializeAsString()));
    ASSERT_TRUE(b.send_request(GET_SETTING, setting(GET_SETTING, "myAddr")));
    BackendMsg m;
    ASSERT_TRUE(b.read_reply(m, 1000));
    EXPECT_EQ(m.type(), GET_SETTING);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));

    ASSERT_TRUE(a.read_reply(m, 2500));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_EQ(m.type(), GET_SERIAL_DEVICES);
    RadioControllerCtrlMsg reply;
    ASSERT_TRUE(reply.ParseFromString(m.data()));
    EXPECT_EQ(reply.type(), ERR);
    slow = false;
    engine.stop();
}

namespace {

// The engine in this process, so that a test feeds the raw-data stream as
// the modem does, block by block, and counts exactly what a client got and
// what the engine says it did not send.
struct backend_streams : ::testing::Test {
    temp_dir dir;
    const std::string folder = dir.path + "/db";
    std::unique_ptr<backend> engine;
    int port = -1;
    mailbox::mailbox& stream = mailbox::rawdatamsg();

    void start(backend_options opts = backend_options()) {
        stream.drain();
        ASSERT_TRUE(database::make_data_folder(folder));
        opts.ws_port = 0;
        opts.log_dir = folder;
        engine = std::make_unique<backend>(folder, dir.path + "/email.db", opts);
        port = engine->wait_listening(wait_ms);
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        if (engine) engine->stop();
        stream.drain();
    }
    std::string log() { return read_file(folder + "/debug.log"); }
    // A client that answers pings as it reads them (unless told otherwise),
    // subscribed to the stream: frames are handled in order, so once the
    // setting asked after the subscription is answered, it is subscribed.
    std::unique_ptr<raw_ws> subscriber(int rcvbuf = 0, bool answers_pings = true) {
        auto c = std::make_unique<raw_ws>(port, rcvbuf);
        c->answers_pings = answers_pings;
        EXPECT_EQ(c->handshake(engine->ws_token()), 101);
        EXPECT_TRUE(c->send_frame(1, "sub rawdata"));
        EXPECT_TRUE(c->send_request(GET_SETTING, setting(GET_SETTING, "myAddr")));
        BackendMsg m;
        EXPECT_TRUE(c->read_reply(m));
        return c;
    }
    // A block of received audio (30 ms) named `id`.
    static std::string block(const std::string& id = "") {
        RawDataMsg r;
        r.set_type(RAW_SOURCE_DATA);
        r.set_id(id);
        r.set_data(std::string(240 * sizeof(float), '\0'));
        return r.SerializeAsString();
    }
    // The engine's lines about client `session` losing audio, and the frames
    // they count.
    long frames_said_lost(int session, int* lines = nullptr, const std::string& how = "") {
        const std::string text = log();
        const std::string behind =
            "client " + std::to_string(session) + " fell behind on the raw-data stream: ";
        long frames = 0;
        int n = 0;
        for (std::size_t at = text.find(behind); at != std::string::npos;
             at = text.find(behind, at + 1)) {
            const std::string line = text.substr(at, text.find('\n', at) - at);
            EXPECT_NE(text.rfind("[WARNING]", at), std::string::npos);
            if (!how.empty() && line.find("; " + how) == std::string::npos) continue;
            frames += std::atol(line.c_str() + behind.size());
            ++n;
        }
        if (lines) *lines = n;
        return frames;
    }
    // The frames the engine says it did not send to client `session` for
    // the connection was closing (a block on its way as the close came).
    long frames_unsent_at_close(int session) {
        const std::string text = log();
        const std::string closed = "client " + std::to_string(session) + " closed; ";
        const std::size_t at = text.find(closed);
        return at == std::string::npos ? 0 : std::atol(text.c_str() + at + closed.size());
    }
};

}  // namespace

// A client that falls behind on the raw-data stream, as the station's own
// window does on a busy machine: past its bound it gets no more audio, and
// everything else goes on. It answers pings as it reads, and reads nothing
// while 16 MiB of audio blocks (four minutes of received audio) pass.
TEST_F(backend_streams,
       a_client_behind_on_raw_data_loses_audio_not_its_replies_nor_its_connection) {
    start();
    auto slow = subscriber(4096);
    ASSERT_FALSE(HasFailure());

    const int blocks = 16 * 1024 * 1024 / int(block().size());
    for (int i = 0; i < blocks; ++i) {
        while (stream.size() > 500) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(stream.deliver(block()));
    }
    ASSERT_TRUE(eventually([&] { return stream.size() == 0; }));
    // Still behind, it asks; then it reads everything, up to the reply: no
    // more audio than the bound stands in front of it.
    ASSERT_TRUE(slow->send_request(GET_SETTING, setting(GET_SETTING, "myAddr")));
    int audio = 0;
    std::size_t audio_bytes = 0;
    BackendMsg m;
    // The next frame: true for a block of audio, false for anything else
    // (or for nothing within `ms`, when given).
    auto read_audio = [&](std::string* id = nullptr, int ms = 0) {
        int op = 0;
        std::string p;
        if (ms > 0) {
            if (!slow->read_frame(op, p, ms)) return false;
        } else {
            EXPECT_TRUE(slow->read_frame(op, p));
        }
        EXPECT_NE(op, 8) << "the engine closed the connection";
        if (op != 2 || !m.ParseFromString(p) || m.type() != RAW_SINK_DATA) return false;
        ++audio;
        RawDataMsg r;
        EXPECT_TRUE(r.ParseFromString(m.data()));
        audio_bytes += m.data().size();
        if (id) *id = r.id();
        return true;
    };
    while (read_audio() && !HasFailure()) {
    }
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(m.type(), GET_SETTING);
    SettingsDbCtrlMsg reply;
    ASSERT_TRUE(reply.ParseFromString(m.data()));
    EXPECT_EQ(reply.config_value(), "3999");
    EXPECT_LE(audio_bytes, backend_options().raw_data_backlog_limit);

    // Caught up, it reads audio as it comes, as a window does; once that has
    // lasted a while the episode is one line, counting every block it did
    // not get. A block may still be dropped when the engine's own threads
    // are late on a busy machine: it never comes, and the count has it.
    int sent = blocks;
    while (frames_said_lost(0) == 0 && sent < blocks + 1000) {
        const std::string id = "block " + std::to_string(sent++);
        ASSERT_TRUE(stream.deliver(block(id)));
        std::string got;
        while (got != id && read_audio(&got, 1000)) {
        }
        ASSERT_FALSE(HasFailure());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    int lines = 0;
    const long dropped = frames_said_lost(0, &lines, "it has caught up");
    EXPECT_EQ(lines, 1);
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(audio + dropped, sent) << audio << " blocks read, " << dropped << " dropped";
    EXPECT_EQ(count_of(log(), "fell behind on the raw-data stream"), 1);
    EXPECT_EQ(log().find("closing its connection"), std::string::npos);
}

// A client that reads everything it is sent loses no audio, however large
// the replies it asks for: here a 64 KiB setting (eight times the audio's
// bound) with every fifth block. Nor while the engine does not read it: 70
// port lists asked at once fill the radio controller's queue (each answer
// held 20 ms), so the engine stops reading the connection, its pongs with
// it, while blocks pass at the modem's pace. Every block reaches it, in
// order.
TEST_F(backend_streams, a_client_that_keeps_up_loses_no_audio_whatever_the_size_of_its_replies) {
    backend_options opts;
    opts.radio.list_ports = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::vector<serial_port_info>{};
    };
    start(opts);
    {
        raw_ws c(port);
        ASSERT_EQ(c.handshake(engine->ws_token()), 101);
        ASSERT_TRUE(
            c.send_request(MOD_SETTING, setting(MOD_SETTING, "myCall", std::string(65536, 'z'))));
        BackendMsg m;
        ASSERT_TRUE(c.read_reply(m));
    }
    auto fast = subscriber();
    ASSERT_FALSE(HasFailure());
    RadioControllerCtrlMsg list;
    list.set_type(GET_SERIAL_DEVICES);
    int audio = 0, large = 0, lists = 0, asked_large = 0;
    const int blocks = 300, lists_asked = 70;
    // Reads until block `id` has come (every block before it too), or, with
    // an empty id, until every reply asked for has.
    auto read_up_to = [&](const std::string& id) {
        for (bool got = false; id.empty() ? large < asked_large || lists < lists_asked : !got;) {
            int op = 0;
            std::string p;
            ASSERT_TRUE(fast->read_frame(op, p, 5000))
                << audio << " blocks, " << large << " settings and " << lists << " lists read";
            BackendMsg m;
            ASSERT_EQ(op, 2);
            ASSERT_TRUE(m.ParseFromString(p));
            if (m.type() == GET_SETTING) {
                ++large;
                EXPECT_GT(m.data().size(), 65536u);
            } else if (m.type() == GET_SERIAL_DEVICES) {
                ++lists;
            } else {
                ASSERT_EQ(m.type(), RAW_SINK_DATA);
                RawDataMsg r;
                ASSERT_TRUE(r.ParseFromString(m.data()));
                ASSERT_EQ(r.id(), "block " + std::to_string(audio)) << "a block was not sent";
                ++audio;
                got = r.id() == id;
            }
        }
    };
    for (int i = 0; i < blocks && !HasFailure(); ++i) {
        if (i % 5 == 0) {
            ASSERT_TRUE(fast->send_request(GET_SETTING, setting(GET_SETTING, "myCall")));
            ++asked_large;
        }
        if (i == 100) {
            for (int k = 0; k < lists_asked; ++k)
                ASSERT_TRUE(fast->send_request(GET_SERIAL_DEVICES, list.SerializeAsString()));
        }
        const std::string id = "block " + std::to_string(i);
        ASSERT_TRUE(stream.deliver(block(id)));
        read_up_to(id);
        // Blocks 100 to 139 at the modem's pace, while the lists are served.
        if (i >= 100 && i < 140) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    read_up_to("");
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(audio, blocks);
    EXPECT_EQ(count_of(log(), "fell behind on the raw-data stream"), 0) << log();
}

// A client whose pongs come late (3 s after it reads each ping), or never,
// reads everything and is answered at once, but the engine cannot tell that
// it has read the audio: it gets what a client behind gets, the bound, then
// audio only as its pongs say it has read. Every block it does not get is
// counted in the engine's lines: while the episode goes on (each
// raw_data_report_every, here 2 s) and as it closes.
TEST_F(backend_streams, a_client_whose_pongs_come_late_or_never_has_every_lost_block_counted) {
    backend_options opts;
    opts.raw_data_report_every = std::chrono::seconds(2);
    start(opts);
    ASSERT_FALSE(HasFailure());
    using steady = std::chrono::steady_clock;
    const struct {
        const char* name;
        int pong_after_ms;  // -1: never
    } rows[] = {{"late pongs", 3000}, {"no pongs", -1}};
    // Sessions: each row's client, then its witness.
    int session = 0, round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto c = subscriber(0, false);
        const int own = session;
        session += 2;
        ASSERT_FALSE(HasFailure());
        std::deque<std::pair<steady::time_point, std::string>> pongs;
        int audio = 0, delivered = 0, asked = 0, answered = 0;
        double slowest = 0;
        steady::time_point asked_at;
        const auto t0 = steady::now();
        auto pump = [&](int ms) {
            int op = 0;
            std::string p;
            if (!c->read_frame(op, p, ms)) return false;
            BackendMsg m;
            if (op == 9 && row.pong_after_ms >= 0)
                pongs.emplace_back(steady::now() + std::chrono::milliseconds(row.pong_after_ms), p);
            if (op == 2 && m.ParseFromString(p)) {
                if (m.type() == RAW_SINK_DATA) ++audio;
                if (m.type() == GET_SETTING) {
                    ++answered;
                    slowest = std::max(
                        slowest, std::chrono::duration<double>(steady::now() - asked_at).count());
                }
            }
            EXPECT_NE(op, 8) << "the engine closed the connection";
            return true;
        };
        // 8 s of audio, a question each second.
        while (steady::now() - t0 < std::chrono::seconds(8) && !HasFailure()) {
            const auto now = steady::now();
            if (now - t0 >= delivered * std::chrono::milliseconds(30)) {
                ASSERT_TRUE(stream.deliver(block()));
                ++delivered;
            }
            if (answered == asked && now - t0 >= asked * std::chrono::seconds(1)) {
                ASSERT_TRUE(c->send_request(GET_SETTING, setting(GET_SETTING, "myAddr")));
                ++asked;
                asked_at = now;
            }
            while (!pongs.empty() && pongs.front().first <= now) {
                ASSERT_TRUE(c->send_frame(10, pongs.front().second));
                pongs.pop_front();
            }
            pump(5);
        }
        ASSERT_FALSE(HasFailure());
        EXPECT_LT(slowest, 5.0);
        // Said while the episode goes on.
        int still = 0;
        frames_said_lost(own, &still, "it is still behind");
        EXPECT_GE(still, 1) << log();
        // A witness subscribed now that gets a block has every earlier block
        // handed to (or dropped for) the client; the client closes and reads
        // what it was sent up to the engine's close frame.
        auto witness = subscriber();
        ASSERT_FALSE(HasFailure());
        const std::string last = "last " + std::to_string(round++);
        ASSERT_TRUE(stream.deliver(block(last)));
        ++delivered;
        for (std::string got; got != last;) {
            int op = 0;
            std::string p;
            ASSERT_TRUE(witness->read_frame(op, p));
            BackendMsg m;
            RawDataMsg r;
            if (op == 2 && m.ParseFromString(p) && r.ParseFromString(m.data())) got = r.id();
        }
        ASSERT_TRUE(c->send_frame(8, std::string("\x03\xe8", 2)));
        for (;;) {
            int op = 0;
            std::string p;
            ASSERT_TRUE(c->read_frame(op, p)) << "no close frame";
            BackendMsg m;
            if (op == 2 && m.ParseFromString(p) && m.type() == RAW_SINK_DATA) ++audio;
            if (op == 8) break;
        }
        // Every block is either read or said lost, once the client is gone
        // (one on its way to the client as its close came is said so).
        auto said = [&] { return frames_said_lost(own) + frames_unsent_at_close(own); };
        EXPECT_TRUE(eventually([&] { return said() == delivered - audio; }))
            << audio << " blocks read of " << delivered << ", " << said() << " said lost:\n"
            << log();
        const std::size_t bound = backend_options().raw_data_backlog_limit / block().size();
        if (row.pong_after_ms < 0)
            EXPECT_LE(audio, int(bound));
        else
            EXPECT_GT(audio, int(bound));
    }
}

}  // namespace tavrel

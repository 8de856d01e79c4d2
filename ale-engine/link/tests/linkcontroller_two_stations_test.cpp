// Two stations, each a link controller in a process of its own (its own
// mailboxes, database and stand-ins), joined by a bridge in the test process
// that turns each one's transmissions into the other's receptions. Each
// station hands a transmission over only once it has left its transmitter
// (TX_COMPLETE handled), as the air would. The caller leaves the link once
// the bridge has seen the called side linked. A station may also hold a
// second channel on the air frequency, in no network and listed first (a
// voice channel beside the ALE one).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bus/mailboxes.h"
#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "link/tests/harness/link_harness.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

namespace {

using namespace link_harness;
using tx = LinkControllerTxMsg;

constexpr double air_hz = 7100000;

bool write_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool read_all(int fd, void* data, size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool send_frame(int fd, const std::string& bytes) {
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    return write_all(fd, &n, sizeof n) && write_all(fd, bytes.data(), n);
}

bool read_frame(int fd, std::string& bytes) {
    uint32_t n = 0;
    if (!read_all(fd, &n, sizeof n) || n > (1u << 20)) return false;
    bytes.assign(n, '\0');
    return read_all(fd, &bytes[0], n);
}

// The air between the two: what one station sends, the other decodes.
DecoderMsg heard(const EncoderMsg& o) {
    DecoderMsg d;
    d.set_type(o.type() == ENC_MIL_STD_188_141A_AQC ? DEC_MIL_STD_188_141A_AQC
                                                    : DEC_MIL_STD_188_141A_ALE);
    for (const std::string& t : o.to_address()) d.add_to_address(t);
    d.set_from_address(o.from_address());
    if (o.from_address_type() == 3) d.set_from_address_type("TWAS");
    d.set_message(o.message());
    d.set_frequency(air_hz);
    d.set_selcall_type(6);
    d.set_ber(2);
    d.set_sinad(24);
    d.set_lqa_report(o.lqa_report());
    d.set_lqa_ber(o.lqa_ber());
    d.set_lqa_sinad(o.lqa_sinad());
    d.set_caps_requested(o.caps_request());
    d.set_caps_response(o.caps_response());
    *d.mutable_caps() = o.caps();
    d.set_respond_and_wait(o.respond_and_wait());
    d.set_respond_and_wait_time(o.respond_and_wait_time());
    return d;
}

// How a station is set up and calls.
struct station_setup {
    // A channel "PASTE1" on the air frequency, in no network, stored before CH1.
    bool twin = false;
    // The caller names CH1, or leaves the choice to the link quality ("AUTO").
    std::string call_channel = "CH1";
};

// One station's process: its bench, the air in (`rx_fd`), its transmissions
// out (`orders_fd`) and a line for each milestone on `status_fd`. The caller
// calls, waits for the link, then leaves it; both sides report "linked" and
// then "idle"; a side whose call reports named another channel than CH1
// says "wrong channel", one that made none "no call report". Ends the
// process.
[[noreturn]] void station(const std::string& me, const std::string& peer, bool caller,
                          const station_setup& setup, int orders_fd, int rx_fd, int status_fd) {
    int code = 1;
    {
        bench_options o;
        o.settings = {{"EnableLbt", "0"}, {"myCall", me}};
        bench b(o);
        auto status = [&](const std::string& line) {
            write_all(status_fd, (line + "\n").data(), line.size() + 1);
        };
        if (!b.wait_loaded()) _exit(2);
        if (setup.twin) seed_channel(b, "PASTE1", air_hz);
        seed_channel(b, "CH1", air_hz);
        seed_network(b, {"HF", 6, 0, 0, 200, "CH1", ""});
        seed_address(b, me, "HF");
        linkcontroller& lc = b.lc();

        std::atomic<bool> running{true}, peer_linked{false};
        std::thread air_in([&] {
            std::string bytes;
            while (running) {
                pollfd p = {rx_fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                if (!read_frame(rx_fd, bytes)) return;
                if (bytes.empty())
                    peer_linked = true;  // the bridge's word: the other side is linked
                else
                    mailbox::decodermsg().deliver(bytes);
            }
        });
        std::thread air_out([&] {
            size_t sent = 0;
            while (running) {
                if (!b.modem.wait_for_orders(sent + 1, 100)) continue;
                const EncoderMsg o = b.modem.orders()[sent++];
                // On the air once it has left the transmitter.
                const int32_t sending = lc.state;
                modem_standin::complete_tx();
                eventually([&] { return lc.state != sending; }, 5000);
                std::string bytes;
                o.SerializeToString(&bytes);
                if (!send_frame(orders_fd, bytes)) return;
            }
        });

        // The link is marked after the state moves; a leave-link asked for
        // before then would find no link to leave.
        auto linked = [&] {
            return eventually([&] {
                return lc.state == linkcontroller::eSTATE_ALE_LINKED && lc.ale_linked &&
                       lc.in_link_with(peer);
            });
        };
        auto idle = [&] {
            return eventually([&] {
                return lc.state == linkcontroller::eSTATE_IDLE && !lc.ale_linked &&
                       lc.get_in_link_with().empty();
            });
        };
        bool ok = true;
        if (caller)
            send_request(tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_CALL, peer,
                                    setup.call_channel, "HF"));
        ok = ok && linked() && b.events.wait_for_type(LCEVT_CALL_LINKED);
        if (ok) status("linked");
        // Each side reports what it sent (the call and its acknowledgement,
        // the response): a side that reports nothing says so, since its
        // channel could not be checked.
        if (ok && !b.events.wait_for_type(LCEVT_CALL_STATUS)) status("no call report");
        for (const LinkControllerRxMsg& e : b.events.events())
            if (e.type() == LCEVT_CALL_STATUS && e.channel_name() != "CH1") status("wrong channel");
        // The caller leaves once the called side is linked too.
        if (ok && caller) ok = eventually([&] { return peer_linked.load(); });
        if (ok && caller)
            send_request(
                tx_request(LCTX_MIL_STD_188_141A_ALE, tx::MIL_STD_188_141A_HUP, peer, "", "HF"));
        ok = ok && idle() && b.events.wait_for_type(LCEVT_CALL_HUNGUP);
        if (ok) status("idle");
        code = ok ? 0 : 3;
        running = false;
        air_out.join();
        air_in.join();
    }
    _exit(code);
}

struct child {
    pid_t pid = -1;
    int orders = -1, rx = -1, status = -1;
    std::string lines;
};

// The station's files go to `tmp`, a folder the parent removes: a station
// killed at the deadline, or ending with _exit, never removes its own.
child start(const std::string& me, const std::string& peer, bool caller, const station_setup& setup,
            const temp_dir& tmp) {
    int o[2], r[2], s[2];
    if (pipe(o) || pipe(r) || pipe(s)) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        ::setenv("TMPDIR", tmp.path.c_str(), 1);
        ::close(o[0]);
        ::close(r[1]);
        ::close(s[0]);
        station(me, peer, caller, setup, o[1], r[0], s[1]);
    }
    ::close(o[1]);
    ::close(r[0]);
    ::close(s[1]);
    child c;
    c.pid = pid;
    c.orders = o[0];
    c.rx = r[1];
    c.status = s[0];
    return c;
}

// Both stations set up as `setup` says: A calls B, links, leaves the link.
void call_links_both_sides_and_leaving_ends_both(const station_setup& setup) {
    ::signal(SIGPIPE, SIG_IGN);
    const temp_dir tmp_a, tmp_b;
    child a = start("AAA", "BBB", true, setup, tmp_a);
    child b = start("BBB", "AAA", false, setup, tmp_b);
    ASSERT_GT(a.pid, 0);
    ASSERT_GT(b.pid, 0);
    std::vector<int> subtypes_a, subtypes_b;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    bool a_done = false, b_done = false;
    int a_status = -1, b_status = -1;
    while (std::chrono::steady_clock::now() < deadline && !(a_done && b_done)) {
        pollfd fds[4] = {{a.orders, POLLIN, 0},
                         {b.orders, POLLIN, 0},
                         {a.status, POLLIN, 0},
                         {b.status, POLLIN, 0}};
        ::poll(fds, 4, 100);
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            child& from = i == 0 ? a : b;
            child& to = i == 0 ? b : a;
            std::string bytes;
            if (!read_frame(from.orders, bytes)) continue;
            EncoderMsg o;
            ASSERT_TRUE(o.ParseFromString(bytes));
            (i == 0 ? subtypes_a : subtypes_b).push_back(o.subtype());
            std::string out;
            heard(o).SerializeToString(&out);
            send_frame(to.rx, out);
        }
        for (int i = 2; i < 4; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            char buf[256];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) continue;
            child& c = i == 2 ? a : b;
            const bool was_linked = c.lines.find("linked") != std::string::npos;
            c.lines.append(buf, static_cast<size_t>(n));
            if (&c == &b && !was_linked && c.lines.find("linked") != std::string::npos)
                send_frame(a.rx, std::string());
        }
        if (!a_done && waitpid(a.pid, &a_status, WNOHANG) == a.pid) a_done = true;
        if (!b_done && waitpid(b.pid, &b_status, WNOHANG) == b.pid) b_done = true;
    }
    for (child* c : {&a, &b})
        if (!(c == &a ? a_done : b_done)) {
            ::kill(c->pid, SIGKILL);
            waitpid(c->pid, c == &a ? &a_status : &b_status, 0);
        }
    EXPECT_TRUE(a_done && b_done) << "stations still running at the deadline";
    EXPECT_EQ(a.lines, "linked\nidle\n");
    EXPECT_EQ(b.lines, "linked\nidle\n");
    EXPECT_TRUE(WIFEXITED(a_status) && WEXITSTATUS(a_status) == 0) << a_status;
    EXPECT_TRUE(WIFEXITED(b_status) && WEXITSTATUS(b_status) == 0) << b_status;
    // Call, acknowledgement, leave-link; and the response.
    EXPECT_EQ(subtypes_a,
              (std::vector<int>{EncoderMsg::MIL_STD_188_141A_CALL, EncoderMsg::MIL_STD_188_141A_ACK,
                                EncoderMsg::MIL_STD_188_141A_LEAVE_LINK}));
    EXPECT_EQ(subtypes_b, std::vector<int>{EncoderMsg::MIL_STD_188_141A_RESPONSE});
    for (child* c : {&a, &b})
        for (int fd : {c->orders, c->rx, c->status}) ::close(fd);
}

TEST(linkcontroller_two_stations, a_call_links_both_sides_and_leaving_ends_both) {
    call_links_both_sides_and_leaving_ends_both({});
}

// The twin is first of the two in each station's list: the call is made on
// CH1, whether named or chosen by link quality, and each side ties what it
// hears to CH1 and its network.
TEST(linkcontroller_two_stations, a_channel_in_no_network_on_the_same_frequency_changes_nothing) {
    for (const char* channel : {"CH1", "AUTO"}) {
        SCOPED_TRACE(channel);
        station_setup setup;
        setup.twin = true;
        setup.call_channel = channel;
        call_links_both_sides_and_leaving_ends_both(setup);
    }
}

}  // namespace

}  // namespace tavrel

// Two engine processes, each with its own data folder and websocket port,
// their sound-card channels on a JACK server of the test's own,
// cross-wired with jack_connect (A's output into B's input and
// back). Both are configured over their websockets; an outside client asks
// A for an ALE call to B, and both must report the link and, after a
// leave-link, its end. Every wait is bounded and generous: a loaded machine
// makes the test slower, never failed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "backend/tests/engine_harness.h"
#include "backend/tests/twostations/sim_radio.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "modem/audio/tests/jack/jack_util.h"

namespace tavrel {

namespace {

using namespace backend_test;
using namespace jack_test;

constexpr int link_ms = 90000;  // the call, its retries and the handshake
// A data text message of three blocks, 5 to 15 s each on the air; a block
// that a lost period of the sound server damaged is repeated (up to three
// times), and so is one whose short answer was lost.
constexpr int message_ms = 180000;

// One station: its engine, and the outside client that configures it and
// follows its link-controller and radio event streams.
struct station : engine_station {
    station_plan plan;
    std::vector<std::string> jack_before;  // PortAudio clients before it started
    // When set, the station's radio: this simulator on CAT, keyed by CAT,
    // opened before the rest of the set-up.
    sim_radio* radio = nullptr;

    station(std::string addr, std::string selcall) {
        plan.address = std::move(addr);
        plan.selcall_address = std::move(selcall);
    }
    const std::string& address() const { return plan.address; }
    const std::string& selcall_address() const { return plan.selcall_address; }

    void start() {
        jack_before = portaudio_clients();
        engine_station::start();
    }

    // Self address, one channel, one network using it, the sound card on
    // JACK; then waits for the channel's JACK client to appear.
    void configure() {
        if (radio) {
            setting("radioType", "Kenwood TS-590@FF");
            setting("catSerialDevice", radio->line.device);
            setting("pttMethod", "CAT");
            setting("radioAGC", "None");
            RadioControllerCtrlMsg open;
            open.set_type(OPEN_DRIVER);
            ASSERT_EQ(ws_reply_type(*ws, OPEN_DRIVER, open), OK) << "the simulated radio opens";
        }
        engine_station::configure(plan);
        ASSERT_TRUE(eventually([&] {
            for (const auto& c : portaudio_clients()) {
                bool old = false;
                for (const auto& b : jack_before) old = old || b == c;
                if (!old) return true;
            }
            return false;
        })) << "no JACK client appeared for station "
            << address();
    }

    // Link-controller events of `type` received so far.
    std::vector<LinkControllerRxMsg> lc_events(int type) {
        std::vector<LinkControllerRxMsg> out;
        for (const auto& f : ws->frames())
            if (f.type() == type) {
                LinkControllerRxMsg m;
                if (m.ParseFromString(f.data())) out.push_back(m);
            }
        return out;
    }

    // The PTT states on the radio event stream, in order.
    std::vector<bool> ptt_states() {
        std::vector<bool> out;
        for (const auto& f : ws->frames())
            if (f.type() == PTT) out.push_back(f.data().find("\"ptt\":true") != std::string::npos);
        return out;
    }

    void transmit(const LinkControllerTxMsg& m) {
        std::string data;
        m.SerializeToString(&data);
        ws->send(m.type(), data);
    }

    // What a failed case needs to be understood: the events each side
    // reported and the end of its engine's output.
    void dump() {
        std::string types;
        for (const auto& f : ws->frames()) types += " " + std::to_string(f.type());
        std::printf("station %s frames:%s\n", address().c_str(), types.c_str());
        for (const auto& f : ws->frames())
            if (f.type() == LCEVT_USER_EVENT_MESSAGE || f.type() == LCEVT_USER_STATUS_MESSAGE) {
                LinkControllerRxMsg m;
                m.ParseFromString(f.data());
                std::printf("  %s event %d: %s\n", address().c_str(), f.type(),
                            m.message().c_str());
            }
        std::printf("%s", log_tail(300, address()).c_str());
    }

    void stop() {
        const bool running = eng != nullptr;
        const int status = engine_station::stop();
        if (running) {
            EXPECT_EQ(status, 0) << "engine " << address();
        }
    }
};

// The air with white noise: a JACK client of ours between the stations.
class noisy_air {
public:
    explicit noisy_air(double snr_db)
        : name("tavrel_air_" + std::to_string(getpid())),
          proc(std::vector<std::string>{TAVREL_AIR_NOISE_EXE, name, std::to_string(snr_db)},
               std::vector<std::string>{}) {}
    ~noisy_air() { proc.stop(SIGTERM, wait_ms); }
    bool ready() {
        return proc.wait_line([](const std::string& l) { return l == "ready"; }) >= 0;
    }
    const std::string name;

private:
    child proc;
};

// Who keyed when, as the test saw each station's PTT events (polled every
// few milliseconds). One station answers the other only a turnaround after
// that one let its transmitter go, so the two are never keyed at once.
class keyings {
public:
    using clock = std::chrono::steady_clock;
    void poll(station& a, station& b) {
        take(a, a_seen);
        take(b, b_seen);
    }
    // Polls until `done` holds or `ms` have passed; true when it held.
    bool follow(station& a, station& b, const std::function<bool()>& done, int ms) {
        const auto give_up = clock::now() + std::chrono::milliseconds(within_case(ms));
        while (clock::now() < give_up) {
            poll(a, b);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        poll(a, b);
        return done();
    }
    // The times at which a station keyed while the other still was, empty
    // when the two never overlapped.
    std::string overlaps() const {
        std::map<std::string, bool> on;
        std::string out;
        for (const auto& k : seen) {
            if (k.on)
                for (const auto& o : on)
                    if (o.first != k.who && o.second)
                        out += k.who + " keyed at " + std::to_string(k.t) + " s while " + o.first +
                               " was keyed; ";
            on[k.who] = k.on;
        }
        return out;
    }
    // Every keying, for a failure's message.
    std::string list() const {
        std::string out;
        for (const auto& k : seen)
            out += k.who + (k.on ? " on " : " off ") + std::to_string(k.t) + "\n";
        return out;
    }
    // How many times `who` has keyed so far.
    int keyed(const std::string& who) const {
        int n = 0;
        for (const auto& k : seen) n += k.who == who && k.on;
        return n;
    }

private:
    struct keying {
        std::string who;
        bool on;
        double t;
    };
    // The radio repeats its PTT state: only changes count.
    void take(station& s, std::size_t& done) {
        const auto p = s.ptt_states();
        const double t = std::chrono::duration<double>(clock::now() - t0).count();
        for (; done < p.size(); ++done) {
            bool was = false;
            for (const auto& k : seen)
                if (k.who == s.address()) was = k.on;
            if (p[done] != was) seen.push_back({s.address(), p[done], t});
        }
    }
    std::vector<keying> seen;
    std::size_t a_seen = 0, b_seen = 0;
    clock::time_point t0 = clock::now();
};

class TwoStations : public testing::Test {
protected:
    void SetUp() override { start_stations(6); }
    void start_stations(int call_type) {
        a.plan.call_type = b.plan.call_type = call_type;
        // A server of the case's own with long periods, in synchronous
        // mode: on a loaded machine the short periods of the shared one
        // overrun, and a client that misses a period (even a real-time one
        // wakes late now and then) loses that period of air-path audio and
        // with it an ALE word; here the period waits for it instead.
        ASSERT_TRUE(jack.start()) << jack.failure();
        setenv("JACK_DEFAULT_SERVER", jack.name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        // One station's sound card is on JACK before the other's starts.
        // (Which client is whose is not kept: an engine's watchdog may start
        // PortAudio again meanwhile, under a client name the other's had.)
        a.start();
        ASSERT_FALSE(HasFatalFailure());
        a.configure();
        ASSERT_FALSE(HasFatalFailure());
        b.start();
        ASSERT_FALSE(HasFatalFailure());
        b.configure();
        ASSERT_FALSE(HasFatalFailure());
    }
    // A's output into B's input and back, straight or through `air`, by
    // the ports the cards registered (wire_sound_cards()).
    void cross_wire(noisy_air* air = nullptr) {
        if (air) {
            ASSERT_TRUE(air->ready()) << "the noise client did not start";
        }
        std::vector<std::pair<std::string, std::string>> cards;  // out, in
        const std::string failed =
            wire_sound_cards({a.data_dir(), b.data_dir()}, air ? air->name : "", 2000, &cards);
        ASSERT_EQ(failed, "");
        inputs = {cards[0].second, cards[1].second};
    }
    // The two sound cards' inputs, once wired.
    std::vector<std::string> inputs;
    void link_and_leave();
    // A calls B until both report one link more than before.
    void link(keyings& air);
    void abort_while_the_call_goes_out(const LinkControllerTxMsg& call,
                                       const std::vector<double>& after_s);
    // A writes `text` to B on the link; with `cut_s` at or above 0, A's
    // operator presses END CALL that long after A keyed for it. Returns how
    // long A's transmitter stayed keyed for the message (when not cut).
    double message_on_the_link(keyings& air, const std::string& text, double cut_s);
    void cut_messages(const std::vector<double>& cuts_before_the_end_s);
    void abort_during_the_response(const LinkControllerTxMsg& call,
                                   const std::vector<double>& after_s);
    // Both transmitters released, within the link's time. Looked at once
    // as the partner hears the last word, a release can still be to come:
    // the sender's closing silence still plays.
    bool both_released(keyings& air) {
        return air.follow(
            a, b,
            [&] {
                for (station* s : {&a, &b}) {
                    const auto p = s->ptt_states();
                    if (!p.empty() && p.back()) return false;
                }
                return true;
            },
            link_ms);
    }
    // What each station logged of the call, the words it heard from their
    // first on (in noise, before any detection), names the channel's
    // frequency.
    void frequencies_logged_are_the_channels() {
        for (const station* s : {&a, &b}) {
            std::ifstream log(s->data_dir() + "/debug.log");
            std::string line;
            int named = 0;
            while (std::getline(log, line)) {
                if (line.find("[FRQ ") == std::string::npos) continue;
                ++named;
                EXPECT_NE(line.find("[FRQ 7102000"), std::string::npos)
                    << s->address() << ": " << line;
            }
            EXPECT_GT(named, 10) << s->address();
        }
    }

    void TearDown() override {
        if (HasFailure()) {
            if (a.eng && a.ws) a.dump();
            if (b.eng && b.ws) b.dump();
            std::printf("JACK server %s:\n%s", jack.name.c_str(), jack.log().c_str());
        }
        b.stop();
        a.stop();
    }
    // The station's front end was sent an event carrying `text` whole.
    static bool reported_message(station& s, const std::string& text) {
        for (const auto& f : s.ws->frames()) {
            LinkControllerRxMsg m;
            if (m.ParseFromString(f.data()) && m.message() == text) return true;
        }
        return false;
    }

    jack_test::private_server jack{
        "tavrel_two_" + std::to_string(getpid()), {"-p", "1024"}, true, true};
    station a{"ALPHA", "1234"}, b{"BRAVO", "5678"};
};

LinkControllerTxMsg ale_call(const std::string& to) {
    LinkControllerTxMsg m;
    m.set_type(LCTX_MIL_STD_188_141A_ALE);
    m.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
    m.set_to_address(to);
    m.set_network("NET1");
    m.add_channels()->set_name("CH1");
    m.set_ignore_lbt(true);
    return m;
}

// The same call in AQC-ALE.
LinkControllerTxMsg aqc_call(const std::string& to) {
    LinkControllerTxMsg m = ale_call(to);
    m.set_type(LCTX_MIL_STD_188_141A_AQC);
    return m;
}

}  // namespace

void TwoStations::link_and_leave() {
    using clock = std::chrono::steady_clock;
    const auto asked = clock::now();
    a.transmit(ale_call("BRAVO"));

    // Followed together, so that each side's link and each keying is timed
    // as it comes (printed for the record, not judged: the machine's load
    // sets them too): the link times against the time both transmitters
    // were keyed.
    double a_linked = -1, b_linked = -1, keyed = 0;
    struct keying {
        std::size_t seen = 0;
        bool on = false;
        clock::time_point since;
    } ka, kb;
    auto follow = [&](station& s, keying& k, const clock::time_point now) {
        const auto p = s.ptt_states();
        for (; k.seen < p.size(); ++k.seen) {
            if (p[k.seen] && !k.on) k.since = now;
            if (!p[k.seen] && k.on) keyed += std::chrono::duration<double>(now - k.since).count();
            k.on = p[k.seen];
        }
    };
    const auto give_up = asked + std::chrono::milliseconds(within_case(link_ms));
    keyings air;
    while ((a_linked < 0 || b_linked < 0 || ka.on || kb.on) && clock::now() < give_up) {
        air.poll(a, b);
        const auto now = clock::now();
        const double t = std::chrono::duration<double>(now - asked).count();
        if (a_linked < 0 && !a.lc_events(LCEVT_CALL_LINKED).empty()) a_linked = t;
        if (b_linked < 0 && !b.lc_events(LCEVT_CALL_LINKED).empty()) b_linked = t;
        follow(a, ka, now);
        follow(b, kb, now);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(a_linked, 0) << "A never linked";
    ASSERT_GE(b_linked, 0) << "B never linked";
    // The handshake's call, response and acknowledgement, each keyed only
    // after the one it answers was let go.
    EXPECT_EQ(air.overlaps(), "") << air.list();
    std::printf("call request to link: caller %.2f s, called %.2f s; transmitters keyed %.2f s\n",
                a_linked, b_linked, keyed);

    // Each side names the other as its partner.
    const auto la = a.lc_events(LCEVT_CALL_LINKED).front();
    const auto lb = b.lc_events(LCEVT_CALL_LINKED).front();
    std::printf("B heard the call at BER %d SINAD %d\n", lb.ber(), lb.sinad());
    EXPECT_TRUE(la.to_address() == "BRAVO" || la.from_address() == "BRAVO")
        << la.to_address() << " " << la.from_address();
    EXPECT_TRUE(lb.to_address() == "ALPHA" || lb.from_address() == "ALPHA")
        << lb.to_address() << " " << lb.from_address();

    // A keyed its transmitter for the call and let it go again.
    ASSERT_TRUE(eventually([&] {
        const auto p = a.ptt_states();
        for (std::size_t i = 0; i < p.size(); ++i)
            if (p[i])
                for (std::size_t j = i + 1; j < p.size(); ++j)
                    if (!p[j]) return true;
        return false;
    })) << "no PTT on then off on A";

    LinkControllerTxMsg hup;
    hup.set_type(LCTX_MIL_STD_188_141A_ALE);
    hup.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_HUP);
    a.transmit(hup);
    EXPECT_TRUE(eventually([&] { return !a.lc_events(LCEVT_CALL_HUNGUP).empty(); }, link_ms))
        << "A never left the link";
    EXPECT_TRUE(eventually([&] { return !b.lc_events(LCEVT_CALL_HUNGUP).empty(); }, link_ms))
        << "B never left the link";
}

TEST_F(TwoStations, AleCallLinksBothAndLeaveLinkEndsBoth) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    link_and_leave();
    frequencies_logged_are_the_channels();
}

TEST_F(TwoStations, AleCallLinksThroughNoiseAtZeroDecibels) {
    noisy_air air(0.0);
    cross_wire(&air);
    ASSERT_FALSE(HasFatalFailure());
    link_and_leave();
    frequencies_logged_are_the_channels();
}

// A case killed at its time-out (the test runner stops and kills it with
// every process it started, amid a call) leaves its JACK server's socket
// and semaphores in /dev/shm. The next case takes them away before its own
// server starts, opens and wires both cards, and leaves nothing of either
// server when it ends. The case that is killed is this one again, in a
// process of its own (TAVREL_CASE_TO_BE_KILLED).
class TwoStationsAfterAKilledCase : public TwoStations {
protected:
    void SetUp() override {}
    // Every process below `root`, deepest first, then `root`.
    static std::vector<pid_t> tree(pid_t root) {
        std::vector<pid_t> out;
        for (const std::string& line : split(shell("ps -e -o pid=,ppid= 2>/dev/null"), '\n')) {
            pid_t pid = 0, ppid = 0;
            if (std::sscanf(line.c_str(), "%d %d", &pid, &ppid) == 2 && ppid == root) {
                const auto below = tree(pid);
                out.insert(out.end(), below.begin(), below.end());
            }
        }
        out.push_back(root);
        return out;
    }
    static std::vector<std::string> split(const std::string& text, char sep) {
        std::vector<std::string> out;
        std::string part;
        for (const char c : text) {
            if (c != sep) {
                part += c;
                continue;
            }
            out.push_back(part);
            part.clear();
        }
        if (!part.empty()) out.push_back(part);
        return out;
    }
    static bool gone(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const auto paren = line.rfind(')');
        return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
    }
    // The files of /dev/shm named after JACK server `server`.
    static std::string shm_files_of(const std::string& server) {
        return shell("ls /dev/shm 2>/dev/null | grep -F -- '" + server + "_' || true");
    }
};

TEST_F(TwoStationsAfterAKilledCase, ItsLeftoversAreGoneAndTheNextCaseOpensItsCards) {
    if (std::getenv("TAVREL_CASE_TO_BE_KILLED")) {
        // The case that is killed: the stations set up and wired, A's call
        // on the air.
        start_stations(6);
        ASSERT_FALSE(HasFatalFailure());
        cross_wire();
        ASSERT_FALSE(HasFatalFailure());
        a.transmit(ale_call("BRAVO"));
        ASSERT_TRUE(eventually([&] {
            for (const bool on : a.ptt_states())
                if (on) return true;
            return false;
        })) << "A never keyed";
        std::printf("keyed on %s %s %s\n", jack.name.c_str(), a.home.path.c_str(),
                    b.home.path.c_str());
        std::fflush(stdout);
        for (;;) pause();
    }
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    child killed(
        {self, std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
        {"TAVREL_CASE_TO_BE_KILLED=1"});
    const int keyed =
        killed.wait_line([](const std::string& l) { return starts_with(l, "keyed on "); }, 150000);
    ASSERT_GE(keyed, 0) << "the case to be killed never had its call on the air; it printed:\n"
                        << last_lines(killed, 60);
    const auto said = split(killed.lines()[static_cast<std::size_t>(keyed)].substr(9), ' ');
    ASSERT_EQ(said.size(), 3u);
    const std::string server = said[0];

    // As CTest ends a case at its time-out: each process stopped, then
    // killed outright, the case's own first.
    const auto procs = tree(killed.pid);
    for (auto it = procs.rbegin(); it != procs.rend(); ++it) kill(*it, SIGSTOP);
    for (auto it = procs.rbegin(); it != procs.rend(); ++it) kill(*it, SIGKILL);
    killed.stop(SIGKILL, wait_ms);
    EXPECT_TRUE(eventually([&] {
        for (const pid_t p : procs)
            if (!gone(p)) return false;
        return true;
    })) << "a process of the killed case lives on";
    const std::string left = shm_files_of(server);
    EXPECT_NE(left, "") << "the killed case left nothing of its JACK server: the kill was not "
                           "the one the test runner makes";
    std::printf("the killed case left in /dev/shm:\n%s", left.c_str());
    // Its folders in the temporary folder are this test's to take away.
    for (const std::string& dir : {said[1], said[2]}) shell("rm -rf '" + dir + "'");
    std::remove(private_server::log_path(server).c_str());

    // The next case.
    start_stations(6);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(shm_files_of(server), "") << "left by the killed case and still there";
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());

    // Its end: nothing of its server, nor of the killed one.
    b.stop();
    a.stop();
    jack.stop();
    EXPECT_EQ(shm_files_of(jack.name) + shm_files_of(server), "");
}

// END CALL on the link while B answers a message from A (the call window's
// abort of the message under way): A hangs up at once, takes B's answer on
// the air for the tail of the link rather than a call to answer, and sends
// the leave-link once that answer has ended: both sides leave the link. A
// never answers B and never waits for an acknowledgement.
TEST_F(TwoStations, EndCallWhileTheOtherSideAnswersAMessageEndsTheLinkOnBothSides) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    keyings air;
    link(air);
    ASSERT_FALSE(HasFatalFailure());
    const int b_keyed = air.keyed("BRAVO");

    LinkControllerTxMsg message = ale_call("BRAVO");
    message.set_message("END CALL CHECK");
    a.transmit(message);
    // B answers the message: its transmitter is keyed again.
    ASSERT_TRUE(air.follow(
        a, b, [&] { return air.keyed("BRAVO") > b_keyed; }, link_ms))
        << "B never answered the message\n"
        << air.list();
    LinkControllerCtrlMsg abort;
    abort.set_type(LC_TX_ABORT);
    LinkControllerCtrlMsg reply;
    reply.ParseFromString(a.request(LC_TX_ABORT, abort));
    EXPECT_EQ(reply.type(), OK);

    EXPECT_TRUE(air.follow(
        a, b, [&] { return !a.lc_events(LCEVT_CALL_HUNGUP).empty(); }, link_ms))
        << "A never left the link";
    EXPECT_TRUE(air.follow(
        a, b, [&] { return !b.lc_events(LCEVT_CALL_HUNGUP).empty(); }, link_ms))
        << "B never left the link";
    // B's answer was the link's tail: A sent nothing back to it but the
    // leave-link, after it.
    for (const auto& m : a.lc_events(LCEVT_USER_STATUS_MESSAGE)) {
        EXPECT_NE(m.message(), "Sending ALE Response...");
        EXPECT_NE(m.message(), "No acknowledgment. Unlinked.");
    }
    EXPECT_TRUE(b.lc_events(LCEVT_CALL_LINKED).size() == 1);
    EXPECT_EQ(air.overlaps(), "") << air.list();
}

void TwoStations::link(keyings& air) {
    const std::size_t a_links = a.lc_events(LCEVT_CALL_LINKED).size();
    const std::size_t b_links = b.lc_events(LCEVT_CALL_LINKED).size();
    a.transmit(ale_call("BRAVO"));
    ASSERT_TRUE(air.follow(
        a, b,
        [&] {
            return a.lc_events(LCEVT_CALL_LINKED).size() > a_links &&
                   b.lc_events(LCEVT_CALL_LINKED).size() > b_links;
        },
        link_ms))
        << "no link\n"
        << air.list();
}

double TwoStations::message_on_the_link(keyings& air, const std::string& text, double cut_s) {
    using clock = std::chrono::steady_clock;
    const int a_keyed = air.keyed(a.address());
    LinkControllerTxMsg message = ale_call("BRAVO");
    message.set_message(text);
    a.transmit(message);
    clock::time_point on;
    EXPECT_TRUE(air.follow(
        a, b,
        [&] {
            on = clock::now();
            return air.keyed(a.address()) > a_keyed;
        },
        link_ms))
        << "A never keyed for the message\n"
        << air.list();
    if (cut_s < 0) {
        EXPECT_TRUE(air.follow(
            a, b,
            [&] {
                const auto p = a.ptt_states();
                return !p.empty() && !p.back();
            },
            link_ms));
        return std::chrono::duration<double>(clock::now() - on).count();
    }
    air.follow(
        a, b, [&] { return clock::now() - on >= std::chrono::duration<double>(cut_s); }, link_ms);
    LinkControllerCtrlMsg abort;
    abort.set_type(LC_TX_ABORT);
    LinkControllerCtrlMsg reply;
    reply.ParseFromString(a.request(LC_TX_ABORT, abort));
    EXPECT_EQ(reply.type(), OK);
    return 0;
}

// A calls B and aborts its call while B's response is on the air, `after_s`
// seconds after B keyed, once for each moment. The response is the tail of
// the aborted call: A never answers it as a call to it and keys no more, and
// B, never acknowledged, gives up its side: no link at either. Both
// transmitters end released.
void TwoStations::abort_during_the_response(const LinkControllerTxMsg& call,
                                            const std::vector<double>& after_s) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    keyings air;
    std::size_t b_gave_up = 0;
    for (const double after : after_s) {
        SCOPED_TRACE("abort " + std::to_string(after) + " s after B keyed");
        const int b_keyed = air.keyed(b.address());
        a.transmit(call);
        ASSERT_TRUE(air.follow(
            a, b, [&] { return air.keyed(b.address()) > b_keyed; }, link_ms))
            << "B never responded\n"
            << air.list();
        air.follow(
            a, b, [] { return false; }, static_cast<int>(after * 1000));
        const int a_keyed = air.keyed(a.address());
        const std::size_t a_statuses = a.lc_events(LCEVT_USER_STATUS_MESSAGE).size();
        LinkControllerCtrlMsg abort;
        abort.set_type(LC_TX_ABORT);
        LinkControllerCtrlMsg reply;
        reply.ParseFromString(a.request(LC_TX_ABORT, abort));
        EXPECT_EQ(reply.type(), OK);

        // B waits for the acknowledgement in vain and gives up; then the
        // air stays quiet a while: whatever A would answer is on it by then.
        ASSERT_TRUE(air.follow(
            a, b, [&] { return b.lc_events(LCEVT_LINK_FAILED).size() > b_gave_up; }, link_ms))
            << "B never gave up its side of the call\n"
            << air.list();
        b_gave_up = b.lc_events(LCEVT_LINK_FAILED).size();
        air.follow(
            a, b, [] { return false; }, 8000);
        EXPECT_EQ(air.keyed(a.address()), a_keyed) << "A keyed after its abort\n" << air.list();
        const auto statuses = a.lc_events(LCEVT_USER_STATUS_MESSAGE);
        for (std::size_t i = a_statuses; i < statuses.size(); ++i)
            EXPECT_EQ(statuses[i].message().find("Response"), std::string::npos)
                << statuses[i].message();
        EXPECT_TRUE(a.lc_events(LCEVT_CALL_LINKED).empty());
        EXPECT_TRUE(b.lc_events(LCEVT_CALL_LINKED).empty());
        EXPECT_TRUE(both_released(air)) << "a transmitter still keyed\n" << air.list();
        if (HasFailure()) return;
    }
    EXPECT_EQ(air.overlaps(), "") << air.list();
}

// The call window's abort at several moments of B's response.
TEST_F(TwoStations, AbortDuringTheResponseLinksNeitherSide) {
    abort_during_the_response(ale_call("BRAVO"), {0.5, 1.5, 0.1});
}

// END CALL on a quiet link while a neighbour's scanning call to another
// station fills the channel: A does not key its leave-link over the call,
// where B could not hear it, but once the call has ended; B hears it and
// leaves the link too. Nobody keys over anybody.
TEST_F(TwoStations, EndCallWhileANeighboursCallFillsTheChannelLeavesOnceItHasEnded) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    neighbour charlie(TAVREL_MODEMTOOL_EXE, TAVREL_AIR_PLAY_EXE);
    ASSERT_TRUE(charlie.ready()) << "the neighbour's call was not made or its player not started";
    for (const std::string& in : inputs)
        ASSERT_TRUE(connect_and_check(charlie.port(), in, within_case(wait_ms)))
            << "the neighbour's player was not wired into " << in;
    keyings air;
    link(air);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(air.follow(
        a, b, [&] { return !a.ptt_states().back() && !b.ptt_states().back(); }, link_ms));
    const int a_keyed = air.keyed(a.address());

    // The neighbour's call begins; A hears its words, then its operator
    // presses END CALL.
    const std::size_t detected = a.lc_events(LCEVT_CALL_DETECT_EVENT).size();
    charlie.play();
    ASSERT_TRUE(air.follow(
        a, b, [&] { return a.lc_events(LCEVT_CALL_DETECT_EVENT).size() > detected + 1; }, link_ms))
        << "A never heard the neighbour's call";
    LinkControllerTxMsg hup;
    hup.set_type(LCTX_MIL_STD_188_141A_ALE);
    hup.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_HUP);
    hup.set_to_address("?@?");
    a.transmit(hup);
    // A stays unkeyed for as long as the neighbour's call lasts.
    bool over = false;
    ASSERT_TRUE(air.follow(
        a, b,
        [&] {
            over = charlie.played();
            return over || air.keyed(a.address()) > a_keyed;
        },
        link_ms));
    EXPECT_TRUE(over) << "A keyed its leave-link over the neighbour's call\n" << air.list();

    EXPECT_TRUE(air.follow(
        a, b, [&] { return !a.lc_events(LCEVT_CALL_HUNGUP).empty(); }, link_ms))
        << "A never left the link";
    EXPECT_TRUE(air.follow(
        a, b, [&] { return !b.lc_events(LCEVT_CALL_HUNGUP).empty(); }, link_ms))
        << "B never heard the leave-link";
    EXPECT_EQ(air.keyed(a.address()), a_keyed + 1) << air.list();
    EXPECT_EQ(air.overlaps(), "") << air.list();
    for (station* s : {&a, &b}) {
        const auto p = s->ptt_states();
        EXPECT_TRUE(p.empty() || !p.back()) << s->address() << " still keyed";
    }
}

// A calls B and aborts its call while the call is still going out,
// `after_s` seconds after A keyed, once for each moment. Cut before it left
// whole, the call can have no answer: A is idle at once (a call asked for
// right after runs without waiting for any hang-up) and has nothing to wait
// out; neither side links to the aborted call, and A's front end hears that
// the call was aborted. The call asked for then links both, and a leave-link
// ends both.
void TwoStations::abort_while_the_call_goes_out(const LinkControllerTxMsg& call,
                                                const std::vector<double>& after_s) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    keyings air;
    for (const double after : after_s) {
        SCOPED_TRACE("abort " + std::to_string(after) + " s after A keyed");
        const int a_keyed = air.keyed(a.address());
        const std::size_t a_statuses = a.lc_events(LCEVT_USER_STATUS_MESSAGE).size();
        const std::size_t a_hungup = a.lc_events(LCEVT_CALL_HUNGUP).size();
        const std::size_t b_hungup = b.lc_events(LCEVT_CALL_HUNGUP).size();
        const std::size_t a_linked = a.lc_events(LCEVT_CALL_LINKED).size();
        const std::size_t b_linked = b.lc_events(LCEVT_CALL_LINKED).size();
        a.transmit(call);
        ASSERT_TRUE(air.follow(
            a, b, [&] { return air.keyed(a.address()) > a_keyed; }, link_ms))
            << "A never keyed its call";
        air.follow(
            a, b, [] { return false; }, static_cast<int>(after * 1000));
        LinkControllerCtrlMsg abort;
        abort.set_type(LC_TX_ABORT);
        LinkControllerCtrlMsg reply;
        reply.ParseFromString(a.request(LC_TX_ABORT, abort));
        EXPECT_EQ(reply.type(), OK);
        // The call asked for now is admitted at once: no hang-up holds it.
        a.transmit(call);
        ASSERT_TRUE(air.follow(
            a, b,
            [&] {
                return a.lc_events(LCEVT_CALL_LINKED).size() > a_linked &&
                       b.lc_events(LCEVT_CALL_LINKED).size() > b_linked;
            },
            link_ms))
            << "the call after the abort did not link\n"
            << air.list();
        const auto statuses = a.lc_events(LCEVT_USER_STATUS_MESSAGE);
        bool said_aborted = false;
        for (std::size_t i = a_statuses; i < statuses.size(); ++i) {
            EXPECT_NE(statuses[i].message(), "Call waits for the hang-up to end...");
            said_aborted = said_aborted || statuses[i].message() == "Call aborted.";
        }
        EXPECT_TRUE(said_aborted) << "A's front end was not told the call was aborted";
        EXPECT_GT(a.lc_events(LCEVT_CALL_HUNGUP).size(), a_hungup);
        // Only the call after the abort linked.
        EXPECT_EQ(a.lc_events(LCEVT_CALL_LINKED).size(), a_linked + 1);
        EXPECT_EQ(b.lc_events(LCEVT_CALL_LINKED).size(), b_linked + 1);

        LinkControllerTxMsg hup;
        hup.set_type(call.type());
        hup.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_HUP);
        hup.set_to_address("BRAVO");
        a.transmit(hup);
        ASSERT_TRUE(air.follow(
            a, b,
            [&] {
                return a.lc_events(LCEVT_CALL_HUNGUP).size() > a_hungup + 1 &&
                       b.lc_events(LCEVT_CALL_HUNGUP).size() > b_hungup;
            },
            link_ms))
            << "the link did not end on both sides\n"
            << air.list();
        std::ifstream log(a.data_dir() + "/debug.log");
        for (std::string line; std::getline(log, line);)
            EXPECT_EQ(line.find("Aborted call over"), std::string::npos)
                << "A held a hang-up after a call that never left whole: " << line;
        if (HasFailure()) return;
    }
    EXPECT_EQ(air.overlaps(), "") << air.list();
}

// A message on the link cut short by the sender's END CALL, at several
// moments of it (inside the called address, inside the text, inside the
// caller's address that closes it, its words all sent), is held by neither
// side: A never says it sent, B neither reports (and so stores) any of its
// text nor answers it, and both leave the link. A message sent whole before
// them is sent, reported whole and acknowledged.
void TwoStations::cut_messages(const std::vector<double>& cuts_before_the_end_s) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    keyings air;
    const std::string whole_text = "WHOLE SIX MESSAGE";
    link(air);
    ASSERT_FALSE(HasFatalFailure());
    const double keyed_s = message_on_the_link(air, whole_text, -1);
    EXPECT_TRUE(air.follow(
        a, b, [&] { return !a.lc_events(LCEVT_MSG_ACK).empty(); }, link_ms))
        << "A's message was never acknowledged\n"
        << air.list();
    EXPECT_TRUE(reported_message(b, whole_text));
    EXPECT_EQ(a.lc_events(LCEVT_MSG_SENT).size(), 1u);
    std::printf("a message of %zu characters keyed A for %.2f s\n", whole_text.size(), keyed_s);
    LinkControllerTxMsg hup;
    hup.set_type(LCTX_MIL_STD_188_141A_ALE);
    hup.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_HUP);
    a.transmit(hup);
    // Both have left the link once more than `before` times.
    auto both_left = [&](std::size_t before) {
        return air.follow(
            a, b,
            [&] {
                return a.lc_events(LCEVT_CALL_HUNGUP).size() > before &&
                       b.lc_events(LCEVT_CALL_HUNGUP).size() > before;
            },
            link_ms);
    };
    std::size_t hung_up = 0;
    ASSERT_TRUE(both_left(hung_up)) << "the link did not end at both\n" << air.list();
    ++hung_up;
    for (const double before_end : cuts_before_the_end_s) {
        // Timed from the whole one's keying: the same number of words, its
        // closing silence (200 ms) the last of it.
        const double cut = keyed_s - before_end;
        SCOPED_TRACE("END CALL " + std::to_string(cut) + " s into the message");
        link(air);
        ASSERT_FALSE(HasFatalFailure());
        const std::size_t sent = a.lc_events(LCEVT_MSG_SENT).size();
        const int b_keyed = air.keyed(b.address());
        message_on_the_link(air, "CUT FOUR MESSAGE", cut);
        EXPECT_TRUE(both_left(hung_up)) << "the link did not end at both\n" << air.list();
        ++hung_up;
        EXPECT_EQ(a.lc_events(LCEVT_MSG_SENT).size(), sent) << "A said the cut message sent";
        EXPECT_EQ(air.keyed(b.address()), b_keyed) << "B answered the cut message\n" << air.list();
        for (const auto& m : b.lc_events(LCRX_MIL_STD_188_141A_ALE))
            EXPECT_TRUE(m.message().empty() || m.message() == whole_text)
                << "B reported \"" << m.message() << "\"";
        EXPECT_TRUE(both_released(air)) << "a transmitter still keyed\n" << air.list();
        if (HasFailure()) return;
    }
    EXPECT_EQ(air.overlaps(), "") << air.list();
}

TEST_F(TwoStations, AbortWhileTheCallGoesOutGoesIdleAtOnce) {
    abort_while_the_call_goes_out(ale_call("BRAVO"), {0.3, 0.8});
}

// Inside the called address, and inside the text, of a message of 16
// characters: 15 words of 392 ms on the air (the called address twice, the
// caller's FROM, six words of text, the LQA word, the caller's address).
TEST_F(TwoStations, AMessageCutShortInsideItsTextIsHeldByNeitherSide) { cut_messages({5.2, 2.5}); }

// With all its text sent, inside the caller's address that closes it: in
// its first word, and early in its last (its last word ends 0.2 s before
// the keying does, after its closing silence). END CALL reaches the sound
// card a few tenths of a second after it is pressed on a busy machine, and
// a cut in a frame's last few symbols cannot be told from its end: the cut
// is timed so that it still falls inside the word then.
TEST_F(TwoStations, AMessageCutShortInsideItsLastWordsIsHeldByNeitherSide) {
    cut_messages({0.8, 0.55});
}

// Each station holds a second channel on the ALE channel's frequency, in no
// network and listed before it (a voice channel beside the ALE one). A call
// with a message, its channel chosen by link quality, still links both, the
// message arrives, and the caller's call reports name the ALE channel, not
// its twin.
class TwoStationsTwinChannel : public TwoStations {
protected:
    void SetUp() override {
        a.plan.twin_channel = b.plan.twin_channel = "PASTE1";
        start_stations(6);
    }
};

TEST_F(TwoStationsTwinChannel, AleCallWithMessageLinksBesideAChannelInNoNetwork) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    const std::string text = "TWIN CHANNEL CHECK";
    LinkControllerTxMsg call = ale_call("BRAVO");
    call.mutable_channels(0)->set_name("AUTO");
    call.set_message(text);
    a.transmit(call);
    ASSERT_TRUE(eventually([&] { return !a.lc_events(LCEVT_CALL_LINKED).empty(); }, link_ms))
        << "A never linked";
    ASSERT_TRUE(eventually([&] { return !b.lc_events(LCEVT_CALL_LINKED).empty(); }, link_ms))
        << "B never linked";
    EXPECT_TRUE(eventually([&] { return reported_message(b, text); }, link_ms))
        << "B never reported the message";
    const auto status = a.lc_events(LCEVT_CALL_STATUS);
    ASSERT_FALSE(status.empty());
    for (const auto& m : status) EXPECT_EQ(m.channel_name(), "CH1");
}

// B is set up as a code plug loaded by Overwrite sets a fresh station up:
// its lists stored (a voice channel before the network's), nothing tuned,
// no channel ever chosen, then the plug's radio opened. The channel its
// window shows is the one its radio listens on: it hears A's call on the
// channel's frequency, answers, and both link.
class TwoStationsPlugLoaded : public TwoStations {
protected:
    void SetUp() override {
        b.plan.twin_channel = "VOICE1";
        b.plan.tune = false;
        b.plan.open_radio = true;
        // The card the radio's opening made is opened again until it opens
        // (PortAudio may miss the JACK server on a busy machine); that
        // touches the audio alone, never the radio or its channel.
        b.plan.open_sound_card = true;
        start_stations(6);
    }
};

TEST_F(TwoStationsPlugLoaded, AStationSetUpByAPlugHearsAndAnswersACall) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    link_and_leave();
    frequencies_logged_are_the_channels();
}

// Two channels in networks on one frequency at each station: a selective-
// call network's in LSB (VOICE1, listed first) and the ALE network's in USB
// (CH1). A sits on VOICE1 when it calls on the ALE network: its radio takes
// CH1, in USB, for the call; each side's reports of the call name CH1.
class TwoStationsTwoNetworks : public TwoStations {
protected:
    void SetUp() override {
        for (station* s : {&a, &b}) {
            s->plan.twin_channel = "VOICE1";
            s->plan.twin_mode = "LSB";
            s->plan.twin_network = "SEL1";
        }
        start_stations(6);
    }
    static ::Channel radio_channel(station& s) {
        RadioControllerCtrlMsg get;
        get.set_type(GET_CHANNEL);
        RadioControllerCtrlMsg r;
        r.ParseFromString(ws_request(*s.ws, GET_CHANNEL, get));
        return r.channels_size() == 1 ? r.channels(0) : ::Channel();
    }
};

TEST_F(TwoStationsTwoNetworks, AnAleCallTunesItsNetworksChannelInItsModeAndBothSidesNameIt) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 3 && radio_channel(a).name() != "VOICE1"; ++i) {
        RadioControllerCtrlMsg up;
        up.set_type(CHANNEL_UP);
        ASSERT_EQ(ws_reply_type(*a.ws, CHANNEL_UP, up), OK);
    }
    ASSERT_EQ(radio_channel(a).name(), "VOICE1");
    LinkControllerTxMsg call = ale_call("BRAVO");
    call.mutable_channels(0)->set_name("AUTO");
    a.transmit(call);
    ASSERT_TRUE(eventually([&] { return !a.lc_events(LCEVT_CALL_LINKED).empty(); }, link_ms))
        << "A never linked";
    ASSERT_TRUE(eventually([&] { return !b.lc_events(LCEVT_CALL_LINKED).empty(); }, link_ms))
        << "B never linked";
    const ::Channel on = radio_channel(a);
    EXPECT_EQ(on.name(), "CH1");
    EXPECT_EQ(on.mode(), "USB");
    for (station* s : {&a, &b}) {
        SCOPED_TRACE(s->address());
        EXPECT_EQ(s->lc_events(LCEVT_CALL_LINKED).front().channel_name(), "CH1");
        for (const auto& m : s->lc_events(LCEVT_CALL_STATUS)) EXPECT_EQ(m.channel_name(), "CH1");
    }
    bool heard = false;
    for (const auto& m : b.lc_events(LCRX_MIL_STD_188_141A_ALE))
        if (m.inbound()) heard = m.channel_name() == "CH1";
    EXPECT_TRUE(heard) << "B's report of the call names no CH1";
}

// B's radio is a simulated TS-590 on CAT, sitting on one of the two
// channels of the frequency when A calls on the other's network. B answers
// on the call's network channel, in that channel's mode, as A calls on it:
// the radio B keys is on that channel (the simulator's mode at the keying,
// and each CHANNEL report before each keying), and after the call both
// radios stay where the call left them.
class TwoStationsCalledRadio : public TwoStationsTwoNetworks {
protected:
    void SetUp() override {
        ASSERT_TRUE(b_radio.start()) << "no simulator";
        b.radio = &b_radio;
        TwoStationsTwoNetworks::SetUp();
    }
    // Steps B's radio through its channels to `name`.
    void put_b_on(const std::string& name) {
        for (int i = 0; i < 3 && radio_channel(b).name() != name; ++i) {
            RadioControllerCtrlMsg up;
            up.set_type(CHANNEL_UP);
            ASSERT_EQ(ws_reply_type(*b.ws, CHANNEL_UP, up), OK);
        }
        ASSERT_EQ(radio_channel(b).name(), name);
    }
    // Each time B keyed, the channel the radio controller had last reported
    // tuned ("name/mode"), or "none".
    std::vector<std::string> b_keyed_on() {
        std::vector<std::string> out;
        std::string on = "none";
        bool keyed = false;
        // A text member of a radio event's JSON (names hold no quotes).
        auto text = [](const std::string& json, const std::string& key) {
            const std::string k = "\"" + key + "\":\"";
            const std::size_t at = json.find(k);
            if (at == std::string::npos) return std::string("?");
            const std::size_t from = at + k.size();
            return json.substr(from, json.find('"', from) - from);
        };
        for (const auto& f : b.ws->frames()) {
            if (f.type() == CHANNEL) on = text(f.data(), "name") + "/" + text(f.data(), "mode");
            if (f.type() != PTT) continue;
            const bool now = f.data().find("\"ptt\":true") != std::string::npos;
            if (now && !keyed) out.push_back(on);
            keyed = now;
        }
        return out;
    }
    sim_radio b_radio;  // outlives the stations: TearDown stops them first
};

TEST_F(TwoStationsCalledRadio, AnAleCallIsAnsweredOnItsNetworksChannelInItsMode) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    put_b_on("VOICE1");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(state_field(b_radio.state(), "mode"), "1") << "B's radio is not in LSB";
    a.transmit(ale_call("BRAVO"));
    ASSERT_TRUE(eventually([&] { return !a.lc_events(LCEVT_CALL_LINKED).empty(); }, link_ms))
        << "A never linked";
    ASSERT_TRUE(eventually([&] { return !b.lc_events(LCEVT_CALL_LINKED).empty(); }, link_ms))
        << "B never linked";
    const std::string keyed = b_radio.state();
    EXPECT_EQ(state_field(keyed, "keyed_mode"), "2") << "B answered outside USB: " << keyed;
    EXPECT_EQ(state_field(keyed, "keyed_freq"), "7102000") << keyed;
    const auto on = b_keyed_on();
    EXPECT_FALSE(on.empty()) << "B never keyed";
    for (const auto& c : on) EXPECT_EQ(c, "CH1/USB");

    LinkControllerTxMsg hup;
    hup.set_type(LCTX_MIL_STD_188_141A_ALE);
    hup.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_HUP);
    a.transmit(hup);
    ASSERT_TRUE(eventually([&] { return !a.lc_events(LCEVT_CALL_HUNGUP).empty(); }, link_ms))
        << "A never left the link";
    ASSERT_TRUE(eventually([&] { return !b.lc_events(LCEVT_CALL_HUNGUP).empty(); }, link_ms))
        << "B never left the link";
    // After the call the called radio does what the caller's does.
    for (station* s : {&a, &b}) {
        SCOPED_TRACE(s->address());
        const ::Channel c = radio_channel(*s);
        EXPECT_EQ(c.name(), "CH1");
        EXPECT_EQ(c.mode(), "USB");
    }
    const std::string after = b_radio.state();
    EXPECT_EQ(state_field(after, "mode"), "2") << after;
    EXPECT_EQ(state_field(after, "freq"), "7102000") << after;
}

// The same for a selective call on the other network: B sits on the ALE
// channel in USB and reverts on the selective-call network's channel, in
// LSB.
TEST_F(TwoStationsCalledRadio, ASelectiveCallIsRevertedOnItsNetworksChannelInItsMode) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    put_b_on("CH1");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(state_field(b_radio.state(), "mode"), "2") << "B's radio is not in USB";
    LinkControllerTxMsg call;
    call.set_type(LCTX_CCIR_493_4_OPEN);
    call.set_subtype(LinkControllerTxMsg::CCIR_493_4_SELECTIVE);
    call.set_to_address(b.selcall_address());
    call.set_from_address(a.selcall_address());
    call.set_network("SEL1");
    call.add_channels()->set_name("VOICE1");
    call.set_ignore_lbt(true);
    a.transmit(call);
    ASSERT_TRUE(eventually([&] { return !b.lc_events(LCEVT_REVERTIVE_SENT).empty(); }, link_ms))
        << "B never sent its revertive";
    ASSERT_TRUE(eventually([&] { return b_radio.state().find(" ptt=0 ") != std::string::npos; }))
        << "B's radio stayed keyed";
    const std::string keyed = b_radio.state();
    EXPECT_EQ(state_field(keyed, "keyed_mode"), "1") << "B reverted outside LSB: " << keyed;
    EXPECT_EQ(state_field(keyed, "keyed_freq"), "7102000") << keyed;
    const auto on = b_keyed_on();
    EXPECT_FALSE(on.empty()) << "B never keyed";
    for (const auto& c : on) EXPECT_EQ(c, "VOICE1/LSB");
    EXPECT_TRUE(eventually(
        [&] { return !a.lc_events(LCRX_CCIR_493_4_SELECTIVE_REVERTIVE).empty(); }, link_ms))
        << "A never heard the revertive";
}

// A sounding from A leaves an LQA row for A in B's database, as the sqlite3
// shell reads it from B's data folder.
TEST_F(TwoStations, SoundingLeavesAnLqaRowForTheSounderAtTheOtherStation) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    LinkControllerTxMsg sound;
    sound.set_type(LCTX_MIL_STD_188_141A_ALE);
    sound.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_SOUND);
    sound.set_network("NET1");
    sound.add_channels()->set_name("CH1");
    sound.set_ignore_lbt(true);
    a.transmit(sound);
    const std::string db = b.home.path + "/tavrel.app/db_1_2/lqa.db";
    std::string rows;
    EXPECT_TRUE(eventually(
        [&] {
            rows = shell("sqlite3 '" + db + "' \"SELECT address, name FROM LQA;\"");
            return rows.find("ALPHA|CH1") != std::string::npos;
        },
        link_ms))
        << "B's LQA rows: " << rows;
}

// An AQC-ALE call links both stations; inside the link A sends a data text
// message of 150 characters, cut into blocks on the air, that B reports
// whole. Both stations run with stock settings: each answer goes out the
// moment the other side's last word is decoded, while that side still plays
// the silence that closes its transmission, so this holds only when answers
// wait their turnaround and a station hears again as its last sound leaves.
class TwoStationsAqc : public TwoStations {
protected:
    void SetUp() override { start_stations(5); }
};

TEST_F(TwoStationsAqc, AqcCallLinksAndCarriesADataTextMessageWhole) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    LinkControllerTxMsg call;
    call.set_type(LCTX_MIL_STD_188_141A_AQC);
    call.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
    call.set_to_address("BRAVO");
    call.set_network("NET1");
    call.add_channels()->set_name("CH1");
    call.set_ignore_lbt(true);
    a.transmit(call);
    ASSERT_TRUE(eventually([&] { return !a.lc_events(LCEVT_CALL_LINKED).empty(); }, link_ms))
        << "A never linked";
    ASSERT_TRUE(eventually([&] { return !b.lc_events(LCEVT_CALL_LINKED).empty(); }, link_ms))
        << "B never linked";
    const auto lb = b.lc_events(LCEVT_CALL_LINKED).front();
    EXPECT_TRUE(lb.to_address() == "ALPHA" || lb.from_address() == "ALPHA")
        << lb.to_address() << " " << lb.from_address();

    std::string text;
    for (int i = 0; text.size() < 150; ++i) text += "MSG" + std::to_string(i) + " ";
    text.resize(150);
    LinkControllerTxMsg dtm;
    dtm.set_type(LCTX_MIL_STD_188_141A_AQC);
    dtm.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_DTM);
    dtm.set_to_address("BRAVO");
    dtm.set_network("NET1");
    dtm.add_channels()->set_name("CH1");
    dtm.set_ignore_lbt(true);
    dtm.set_message(text);
    a.transmit(dtm);
    EXPECT_TRUE(eventually([&] { return reported_message(b, text); }, message_ms))
        << "B never reported the whole message";
}

TEST_F(TwoStationsAqc, AbortDuringTheResponseLinksNeitherSide) {
    abort_during_the_response(aqc_call("BRAVO"), {0.3, 0.8});
}

TEST_F(TwoStationsAqc, AbortWhileTheCallGoesOutGoesIdleAtOnce) {
    abort_while_the_call_goes_out(aqc_call("BRAVO"), {0.3, 0.8});
}

// A CCIR 493-4 selective call from A's four-digit address to B's: B reports
// it as coming from A.
class TwoStationsSelcall : public TwoStations {
protected:
    void SetUp() override { start_stations(4); }
    // A's selective call to B.
    LinkControllerTxMsg selective_call() const {
        LinkControllerTxMsg call;
        call.set_type(LCTX_CCIR_493_4_OPEN);
        call.set_subtype(LinkControllerTxMsg::CCIR_493_4_SELECTIVE);
        call.set_to_address(b.selcall_address());
        call.set_from_address(a.selcall_address());
        call.set_network("NET1");
        call.add_channels()->set_name("CH1");
        call.set_ignore_lbt(true);
        return call;
    }
    // Waits for the first event of `type` at `s` and gives it.
    static bool first_event(station& s, int type, LinkControllerRxMsg& out) {
        return eventually(
            [&] {
                const auto got = s.lc_events(type);
                if (got.empty()) return false;
                out = got.front();
                return true;
            },
            link_ms);
    }
};

TEST_F(TwoStationsSelcall, SelectiveCallIsReportedAtTheOtherStationWithTheCallersAddress) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    const LinkControllerTxMsg call = selective_call();
    a.transmit(call);
    LinkControllerRxMsg heard;
    ASSERT_TRUE(first_event(b, LCRX_CCIR_493_4_SELECTIVE, heard)) << "B never reported the call";
    EXPECT_EQ(heard.from_address(), a.selcall_address());
    EXPECT_EQ(heard.to_address(), b.selcall_address());
    EXPECT_TRUE(heard.inbound());
}

// B answers A's selective call with its revertive only once A has let its
// transmitter go: the two transmitters are never keyed at once, and A hears
// the revertive and reports the call answered.
TEST_F(TwoStationsSelcall, TheCallerHearsTheRevertiveKeyedOnlyAfterItUnkeyed) {
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    const LinkControllerTxMsg call = selective_call();
    keyings air;
    a.transmit(call);
    ASSERT_TRUE(air.follow(
        a, b,
        [&] {
            const auto p = b.ptt_states();
            return air.keyed(b.address()) > 0 && !p.empty() && !p.back() &&
                   !b.lc_events(LCEVT_REVERTIVE_SENT).empty();
        },
        link_ms))
        << "B never sent its revertive\n"
        << air.list();
    EXPECT_EQ(air.keyed(a.address()), 1);
    EXPECT_EQ(air.overlaps(), "") << air.list();
    LinkControllerRxMsg answered;
    ASSERT_TRUE(first_event(a, LCRX_CCIR_493_4_SELECTIVE_REVERTIVE, answered))
        << "A never heard the revertive";
    EXPECT_EQ(answered.from_address(), b.selcall_address());
    EXPECT_EQ(a.lc_events(LCRX_CCIR_493_4_SELECTIVE_REVERTIVE).size(), 1u);
}

}  // namespace tavrel

// A JACK server of the test's own against a client that falls behind. In
// synchronous mode a late client makes the period late and loses nothing;
// in the default mode it misses periods, and the audio played in them never
// reaches it. The station tests' air (two engines, or two station programs,
// on one server) relies on the first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "modem/audio/tests/jack/jack_util.h"
#include "modem/audio/tests/test_support.h"
#include "modem/sim/wav.h"

namespace tavrel {

namespace {

using namespace jack_test;

constexpr int clicks_per_minute = 600;
constexpr long click_spacing = 48000L * 60 / clicks_per_minute;  // samples

// Where the clicks of a recording begin: a sample above `level` after at
// least `quiet` samples below it (so a click cut by the recording's start
// is not counted).
std::vector<long> click_onsets(const std::vector<float>& x, float level, long quiet) {
    std::vector<long> onsets;
    long below = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const bool loud = x[i] > level || x[i] < -level;
        if (loud && below >= quiet) onsets.push_back(static_cast<long>(i));
        below = loud ? 0 : below + 1;
    }
    return onsets;
}

// jack_metro clicks ten times a second into jack_rec, which records two
// seconds; the recorder is stopped for 100 ms (some five periods of 1024
// frames) three times. The spacings of the recorded clicks, in samples.
std::vector<long> spacings_with_a_late_recorder(bool synchronous) {
    const std::string name = "tavrel_late_" + std::to_string(getpid()) + (synchronous ? "s" : "a");
    private_server server(name, {"-p", "1024"}, false, synchronous);
    EXPECT_TRUE(server.start()) << server.failure();
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    const std::string metro = "metro_" + std::to_string(getpid());
    const std::string port = metro + ":" + std::to_string(clicks_per_minute) + "_bpm";
    const pid_t m = spawn({"jack_metro", "-n", metro, "-b", std::to_string(clicks_per_minute), "-D",
                           "5", "-f", "1000", "-A", "0.5"});
    const auto ports_hold = [](const std::string& p) {
        return shell("jack_lsp 2>/dev/null").find(p) != std::string::npos;
    };
    EXPECT_TRUE(audio_test::eventually([&] { return ports_hold(port); })) << "no metronome";
    const std::string wav = testing::TempDir() + "/" + name + ".wav";
    const pid_t rec = spawn({"jack_rec", "-f", wav, "-d", "2", "-b", "16", port});
    // Recording once the recorder's port is wired to the metronome.
    EXPECT_TRUE(audio_test::eventually([&] {
        return shell("jack_lsp -c 2>/dev/null").find("   " + port) != std::string::npos;
    })) << "the recorder never connected";
    for (int i = 0; i < 3; ++i) {
        usleep(200000);
        kill(rec, SIGSTOP);
        usleep(100000);
        kill(rec, SIGCONT);
    }
    waitpid(rec, nullptr, 0);
    kill(m, SIGTERM);
    waitpid(m, nullptr, 0);
    std::vector<float> x;
    int rate = 0;
    std::string error;
    EXPECT_TRUE(sim::read_wav(wav, x, rate, error)) << error;
    std::remove(wav.c_str());
    const auto on = click_onsets(x, 0.1f, 200);
    std::vector<long> spacing;
    for (std::size_t i = 1; i < on.size(); ++i) spacing.push_back(on[i] - on[i - 1]);
    return spacing;
}

// The longest stop of the server's periods that jackd reported in `log`
// (its "XRun = N usec" lines), in microseconds.
long longest_xrun_us(const std::string& log) {
    long longest = 0;
    const std::string mark = "XRun = ";
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
        longest = std::max(longest, std::atol(log.c_str() + at + mark.size()));
    return longest;
}

}  // namespace

TEST(JackServerOfATest, ALateClientLosesNoAudioOnASynchronousServerOnly) {
    for (const bool synchronous : {true, false}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "default mode");
        const auto spacing = spacings_with_a_late_recorder(synchronous);
        ASSERT_GE(spacing.size(), 15u) << "too few clicks recorded";
        long off = 0;
        for (const long s : spacing) off += s != click_spacing;
        if (synchronous) {
            EXPECT_EQ(off, 0) << "clicks not " << click_spacing << " samples apart";
        } else {
            // The fixture's own check: the stops do cost a client periods.
            EXPECT_GT(off, 0) << "the stopped recorder lost nothing";
        }
    }
}

// A server killed outright keeps its slot in JACK's registry (eight in
// all; then no server starts on the machine): the slot of a server that is
// gone is freed, the slots of running servers are kept.
TEST(JackServerOfATest, ASlotLeftByAKilledServerIsFreedAndLiveOnesAreKept) {
    auto registered = [](const std::string& name) {
        std::ifstream in("/dev/shm/jack-shm-registry", std::ios::binary);
        const std::string reg((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        return reg.find(":" + name) != std::string::npos;
    };
    const std::string live = "tavrel_live_" + std::to_string(getpid()),
                      killed = "tavrel_killed_" + std::to_string(getpid());
    private_server keep(live), lost(killed);
    ASSERT_TRUE(keep.start()) << keep.log();
    ASSERT_TRUE(lost.start()) << lost.log();
    ASSERT_TRUE(registered(killed));
    // Killed only once it is idle: every JACK process on the machine shares
    // one Berkeley DB environment (JACK's metadata, /dev/shm/jack_db-<uid>),
    // and a server killed while it held that environment's lock (removing
    // the metadata of the client start() asked it through) would leave every
    // later client's open on the machine waiting for ever.
    usleep(500000);
    const pid_t jackd = lost.process();
    kill(jackd, SIGKILL);
    for (int i = 0; i < 500 && kill(jackd, 0) == 0; ++i) usleep(10000);  // reaped by its shell
    ASSERT_TRUE(registered(killed)) << "the killed server gave its slot back";
    EXPECT_GE(jack_test::reclaim_dead_server_slots(), 1);
    EXPECT_FALSE(registered(killed));
    EXPECT_TRUE(registered(live));
    EXPECT_EQ(shell("jack_wait -c -s '" + live + "' 2>/dev/null"), "running\n");
}

// A client that does not finish its period, frozen or gone with its process
// (a station that ends, a JACK tool stopped at its bound), holds a
// synchronous server's periods and every request behind them: for about a
// second each, not for the five or ten seconds in which the clients
// opening and closing behind it would outlive the tools' bound.
TEST(JackServerOfATest, AClientStoppedInsideTheGraphHoldsASynchronousServerBriefly) {
    const std::string name = "tavrel_held_" + std::to_string(getpid());
    private_server server(name, {"-p", "1024"}, true, true);
    ASSERT_TRUE(server.start()) << server.failure();
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    const std::string metro = "held_" + std::to_string(getpid());
    const pid_t m =
        spawn({"jack_metro", "-n", metro, "-b", "600", "-D", "5", "-f", "1000", "-A", "0.5"});
    const auto listed = [&] {
        return shell("jack_lsp 2>/dev/null").find(metro + ":") != std::string::npos;
    };
    ASSERT_TRUE(audio_test::eventually(listed)) << "no metronome";
    // Frozen for longer than a period would wait at the old time-out, then
    // killed inside the graph.
    kill(m, SIGSTOP);
    sleep(6);
    kill(m, SIGCONT);
    sleep(1);
    kill(m, SIGKILL);
    waitpid(m, nullptr, 0);
    EXPECT_TRUE(audio_test::eventually([&] { return !listed(); })) << "the metronome stayed";
    sleep(1);  // the last stop reported
    const std::string log = server.log();
    const long longest = longest_xrun_us(log);
    EXPECT_GE(longest, 500000L) << "the frozen client held no period (the fixture's own check):\n"
                                << log;
    EXPECT_LT(longest, 3000000L) << "a period held " << longest / 1000 << " ms; jackd said:\n"
                                 << log;
}

// What the station tests wire by: the listing tells a connection made
// from one not made, in either direction, and a server that gives no
// listing is no news of its ports rather than a server without them.
TEST(JackServerOfATest, TheListingTellsConnectionsAndASilentServerFromAnEmptyOne) {
    const std::string name = "tavrel_listing_" + std::to_string(getpid());
    private_server server(name);
    ASSERT_TRUE(server.start()) << server.failure();
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    ASSERT_TRUE(connect_and_check("system:capture_1", "system:playback_2", 20000));
    ASSERT_TRUE(connect_and_check("system:capture_1", "system:playback_2", 20000))
        << "a connection already made is not made again, and that is no failure";
    const port_listing made = list_ports();
    ASSERT_TRUE(made.answered);
    EXPECT_TRUE(made.connected("system:capture_1", "system:playback_2"));
    EXPECT_TRUE(made.connected("system:playback_2", "system:capture_1"));
    EXPECT_FALSE(made.connected("system:capture_2", "system:playback_2"));
    EXPECT_FALSE(made.connected("system:capture_1", "system:playback_1"));
    EXPECT_FALSE(made.connected("system:capture", "system:playback_2"));
    server.stop();
    const port_listing none = list_ports();
    EXPECT_FALSE(none.answered);
    EXPECT_TRUE(none.cards().empty());
    EXPECT_FALSE(connect_and_check("system:capture_2", "system:playback_1", 1000));
}

}  // namespace tavrel

// One engine process with its sound card on a JACK server of its own and a
// Kenwood TS-590 simulator on a socat pair, keyed by CAT. An outside client
// asks for an ALE call (nobody answers: the engine keeps calling) and, while
// the radio is keyed, the fault hits: the radio loses its answers, or the
// engine is stopped (SIGTERM). The simulator's own PTT state is read after
// each: unkeyed within 2 s; the PTT errors on the radio event stream are
// counted; a GET_SETTING is answered within 1 s throughout.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "backend/tests/engine_harness.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

namespace {

using namespace backend_test;
using steady = std::chrono::steady_clock;

int64_t ms_since(steady::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t).count();
}

// The simulator, its console on pipes: "state" answers "state ... ptt=N ...".
struct sim_radio {
    temp_dir dir;
    pty_pair line{dir.path};
    std::unique_ptr<child> sim;

    bool start() {
        if (!line.start()) return false;
        sim = std::make_unique<child>(std::vector<std::string>{TAVREL_KENWOOD_YAESU_SIM, "--port",
                                                               line.feed, "--model", "ts590"},
                                      std::vector<std::string>{});
        return sim->wait_line([](const std::string& l) { return starts_with(l, "ready "); }) >= 0;
    }
    std::string state() {
        const std::size_t before = sim->lines().size();
        sim->write_line("state");
        std::string state;
        const bool got = eventually(
            [&] {
                const auto lines = sim->lines();
                for (std::size_t i = before; i < lines.size(); ++i)
                    if (starts_with(lines[i], "state ")) {
                        state = lines[i];
                        return true;
                    }
                return false;
            },
            wait_ms);
        return got ? state : std::string();
    }
    bool keyed() {
        const std::string s = state();
        return !s.empty() && s.find(" ptt=0 ") == std::string::npos;
    }
    ~sim_radio() {
        if (sim) sim->stop(SIGTERM, wait_ms);
    }
};

class EnginePttFault : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(jack.start()) << "no JACK server " << jack.name;
        setenv("JACK_DEFAULT_SERVER", jack.name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        ASSERT_TRUE(radio.start()) << "no simulator";
        station.start({}, {}, {"rcevents"});
        ASSERT_FALSE(HasFatalFailure());
        ws = station.ws.get();
        configure();
    }
    void TearDown() override { station.stop(); }

    // A GET_SETTING's round trip, in ms.
    int64_t get_setting_ms() {
        SettingsDbCtrlMsg m;
        m.set_type(GET_SETTING);
        m.set_config_name("radioType");
        const auto t0 = steady::now();
        station.request(GET_SETTING, m, 1000);
        return ms_since(t0);
    }
    // The radio on CAT first, then the station's channel, network and
    // sound card.
    void configure() {
        station.setting("radioType", "Kenwood TS-590@FF");
        station.setting("catSerialDevice", radio.line.device);
        station.setting("pttMethod", "CAT");
        station.setting("radioAGC", "None");
        RadioControllerCtrlMsg open;
        open.set_type(OPEN_DRIVER);
        EXPECT_EQ(ws_reply_type(*ws, OPEN_DRIVER, open), OK) << "a fresh TS-590 opens";
        station_plan plan;
        plan.address = "ALPHA";
        station.configure(plan);
    }
    // An ALE call nobody answers: the engine transmits it, and again.
    void call() {
        LinkControllerTxMsg m;
        m.set_type(LCTX_MIL_STD_188_141A_ALE);
        m.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
        m.set_to_address("BRAVO");
        m.set_network("NET1");
        m.add_channels()->set_name("CH1");
        m.set_ignore_lbt(true);
        std::string data;
        m.SerializeToString(&data);
        ws->send(m.type(), data);
    }
    std::size_t ptt_errors() {
        std::size_t n = 0;
        for (const auto& f : ws->frames()) n += f.type() == PTT_ERROR;
        return n;
    }
    // Waits (bounded) until the radio shows unkeyed; the time from `t0`.
    int64_t unkeyed_after(steady::time_point t0, int ms) {
        while (ms_since(t0) <= ms)
            if (!radio.keyed()) return ms_since(t0);
        return -1;
    }

    jack_test::private_server jack{"tavrel_pttfault_" + std::to_string(getpid()), {"-p", "1024"}};
    sim_radio radio;
    engine_station station;
    ws_client* ws = nullptr;  // the station's client
};

}  // namespace

// The engine ends (SIGTERM, exit 0) in the middle of an ALE call: the radio
// is released before the engine is gone.
TEST_F(EnginePttFault, StoppedWhileCallingLeavesTheRadioUnkeyed) {
    ASSERT_FALSE(HasFatalFailure());
    call();
    ASSERT_TRUE(eventually([&] { return radio.keyed(); }, 60000)) << "the call never keyed";
    EXPECT_LE(get_setting_ms(), 1000);
    const auto t0 = steady::now();
    EXPECT_EQ(station.stop(), 0);
    const int64_t took = unkeyed_after(t0, 60000);
    std::printf("[ fault ] engine stopped while calling: unkeyed after %lld ms\n",
                static_cast<long long>(took));
    EXPECT_GE(took, 0);
    EXPECT_FALSE(radio.keyed());
}

// The radio keys but its answers are lost while keyed: each PTT ON of the
// call fails and is released at once (the radio's own record of its
// longest keying stays under 2 s), with a handful of PTT errors and the
// engine answering throughout.
TEST_F(EnginePttFault, LostAnswersWhileCallingLeaveTheRadioUnkeyed) {
    ASSERT_FALSE(HasFatalFailure());
    radio.sim->write_line("losekeyed on");
    const auto t0 = steady::now();
    call();
    ASSERT_TRUE(eventually([&] { return ptt_errors() > 0; }, 60000)) << "no PTT ON failed";
    // The call's next attempts meet the same fault.
    while (ms_since(t0) < 8000) EXPECT_LE(get_setting_ms(), 1000);
    const std::string state = radio.state();
    const auto at = state.find("longest_key_ms=");
    ASSERT_NE(at, std::string::npos) << state;
    const long longest = std::atol(state.c_str() + at + 15);
    std::printf("[ fault ] answers lost while calling: keyed at most %ld ms, %zu PTT errors\n",
                longest, ptt_errors());
    EXPECT_LE(longest, 2000);
    EXPECT_LE(ptt_errors(), 10u) << "about one a second at most";
    const auto t1 = steady::now();
    EXPECT_EQ(station.stop(), 0);
    EXPECT_GE(unkeyed_after(t1, 60000), 0);
}

}  // namespace tavrel

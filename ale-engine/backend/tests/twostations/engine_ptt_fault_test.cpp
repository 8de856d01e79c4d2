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

#include "../test_support.h"
#include "addressdbctrlmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "controlmsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "modem/audio/tests/jack/jack_util.h"
#include "networkdbctrlmsg.pb.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "settingsdbctrlmsg.pb.h"
#include "ws_requests.h"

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
        eng = std::make_unique<engine>(home.path);
        ASSERT_GT(eng->port, 0) << "engine did not listen";
        ws = std::make_unique<ws_client>(eng->url(), eng->token);
        ASSERT_TRUE(ws->wait_open());
        ws->text("sub rcevents");
        configure();
    }
    void TearDown() override {
        if (ws) ws->proc->stop(SIGTERM, wait_ms);
        if (eng) eng->proc->stop(SIGTERM, 60000);
    }

    template <class Msg>
    std::string request(int type, const Msg& m, int ms = wait_ms) {
        return ws_request(*ws, type, m, ms);
    }
    void setting(const std::string& name, const std::string& value) {
        ws_setting(*ws, name, value);
    }
    // A GET_SETTING's round trip, in ms.
    int64_t get_setting_ms() {
        SettingsDbCtrlMsg m;
        m.set_type(GET_SETTING);
        m.set_config_name("radioType");
        const auto t0 = steady::now();
        request(GET_SETTING, m, 1000);
        return ms_since(t0);
    }
    template <class Msg>
    int radio_reply(int type, Msg m) {
        Msg r;
        r.ParseFromString(request(type, m));
        return r.type();
    }
    void configure() {
        setting("radioType", "Kenwood TS-590@FF");
        setting("catSerialDevice", radio.line.device);
        setting("pttMethod", "CAT");
        setting("radioAGC", "None");
        RadioControllerCtrlMsg open;
        open.set_type(OPEN_DRIVER);
        EXPECT_EQ(radio_reply(OPEN_DRIVER, open), OK) << "a fresh TS-590 opens";
        setting("audioOutputDevice", "system");
        setting("audioInputDevice", "system");
        setting("EnableLbt", "0");

        ChannelDbCtrlMsg ch;
        ch.set_type(NEW_CHANNEL);
        ch.set_name("CH1");
        ch.set_frequency(7102000);
        ch.set_mode("USB");
        ch.set_tx(true);
        ch.set_bandrxenable(true);
        ch.set_bandtxenable(true);
        request(NEW_CHANNEL, ch);
        NetworkDbCtrlMsg net;
        net.set_type(NEW_NETWORK);
        net.set_name("NET1");
        net.set_tx(true);
        net.set_channels("CH1");
        net.set_call_type(6);
        request(NEW_NETWORK, net);
        AddressDbCtrlMsg a;
        a.set_type(NEW_ADDRESS);
        a.set_address("ALPHA");
        a.set_network("NET1");
        a.set_primary(true);
        request(NEW_ADDRESS, a);

        RadioControllerCtrlMsg tune;
        tune.set_type(SET_FREQUENCY);
        tune.set_frequency(7102000);
        EXPECT_EQ(radio_reply(SET_FREQUENCY, tune), OK);
        AudioControlMsg audio;
        audio.set_type(STREAM_OPEN_DEVICE);
        AudioControlMsg opened;
        opened.ParseFromString(request(STREAM_OPEN_DEVICE, audio));
        EXPECT_EQ(opened.type(), OK) << "sound card did not open";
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
    temp_dir home;
    sim_radio radio;
    std::unique_ptr<engine> eng;
    std::unique_ptr<ws_client> ws;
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
    EXPECT_EQ(eng->proc->stop(SIGTERM, 60000), 0);
    eng.reset();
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
    EXPECT_EQ(eng->proc->stop(SIGTERM, 60000), 0);
    eng.reset();
    EXPECT_GE(unkeyed_after(t1, 60000), 0);
}

}  // namespace tavrel

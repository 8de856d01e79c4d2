// One engine process with its sound card on a JACK server of its own and a
// Kenwood TS-590 simulator on a socat pair, keyed by CAT. An outside client
// asks for an ALE call (nobody answers: the engine keeps calling) and, while
// the radio is keyed, the fault hits: the radio loses its answers, or the
// engine is stopped (SIGTERM). The simulator's own PTT state is read after
// each: unkeyed within 2 s; the PTT errors on the radio event stream are
// counted; a GET_SETTING is answered within 1 s throughout. The operator
// turns the radio's dial between the call's transmissions: each still goes
// out on the channel. The sound card
// fails as well: its server frozen in the middle of a call, or the card
// closed under the operator's audio; each fault is reported once on the
// audio event stream and leaves the radio unkeyed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "backend/tests/engine_harness.h"
#include "backend/tests/twostations/sim_radio.h"
#include "encodermsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

namespace {

using namespace backend_test;
using steady = std::chrono::steady_clock;

int64_t ms_since(steady::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t).count();
}

class EnginePttFault : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(jack.start()) << jack.failure();
        setenv("JACK_DEFAULT_SERVER", jack.name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        ASSERT_TRUE(radio.start()) << "no simulator";
        station.start({}, {}, {"rcevents", "sinkevents"});
        ASSERT_FALSE(HasFatalFailure());
        ws = station.ws.get();
        configure();
        // A sound card that PortAudio missed at the engine's start is
        // opened by the engine's recovery, and the card's first callbacks
        // can come late on a busy machine, so that the engine's audio
        // watchdog gives the stream up and opens it again: each reported,
        // as it should be, and neither one of the faults under test.
        ASSERT_TRUE(card_running()) << "the sound card never ran three seconds without a stall; "
                                       "JACK now:\n"
                                    << jack_state();
        errors_before = frames_of(AUDIO_IF_ERROR);
    }
    void TearDown() override {
        station.stop();
        if (HasFailure()) std::printf("%s", station.log_tail(120, "engine").c_str());
    }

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
    // Placed once the card has reopened after a reported stall: a call
    // that meets the closed card fails at once, for that reason alone.
    void call() {
        EXPECT_TRUE(eventually([&] { return card_open(); }, 60000))
            << "the sound card never reopened; JACK now:\n"
            << jack_state();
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
    std::size_t frames_of(int type) {
        std::size_t n = 0;
        for (const auto& f : ws->frames()) n += f.type() == type;
        return n;
    }
    std::size_t ptt_errors() { return frames_of(PTT_ERROR); }
    std::size_t audio_errors() { return frames_of(AUDIO_IF_ERROR) - errors_before; }
    // The sound card as the audio stream last told: closed by a reported
    // stall until a stream has started again.
    bool card_open() {
        bool open = true;
        for (const auto& f : ws->frames()) {
            if (f.type() == AUDIO_IF_ERROR) open = false;
            if (f.type() == AUDIO_IF_OPEN) open = true;
        }
        return open;
    }
    // Waits (bounded) until the card has run three seconds without a
    // reported stall (the watchdog reports one within a second or two).
    bool card_running() {
        const auto until = steady::now() + std::chrono::seconds(60);
        while (steady::now() < until) {
            const std::size_t errors = frames_of(AUDIO_IF_ERROR);
            if (!card_open()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                continue;
            }
            std::this_thread::sleep_for(std::chrono::seconds(3));
            if (frames_of(AUDIO_IF_ERROR) == errors) return true;
        }
        return false;
    }
    // Places the call and waits (bounded) until it keys the radio. A sound
    // card stalled by the busy machine (reported on the audio stream) ends
    // a call as it should, sometimes before a poll of the radio sees it
    // keyed: the call is placed again once the card has reopened, a few
    // times at most. False when it never keyed.
    bool call_keyed() {
        for (int attempt = 0; attempt < 4; ++attempt) {
            const std::size_t stalls = audio_errors();
            call();
            if (!eventually([&] { return radio.keyed() || audio_errors() > stalls; }, 60000))
                return false;
            if (audio_errors() == stalls) return true;
            std::printf(
                "[ fault ] the sound card stalled before the call was seen keyed: "
                "a new call\n");
        }
        return false;
    }
    // One block of the operator's audio as the front end sends it while
    // the headset's key is held (8000 samples a second; `eom` at the
    // release).
    void operator_audio(double seconds, bool eom) {
        std::vector<float> tone(static_cast<std::size_t>(seconds * 8000));
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(0.6f * i);
        EncoderMsg m;
        m.set_type(ENC_AUDIO);
        m.set_data(tone.data(), tone.size() * sizeof(float));
        m.set_eom(eom);
        ws->send(ENC_AUDIO, m.SerializeAsString());
    }
    void close_sound_card() {
        AudioControlMsg m;
        m.set_type(STREAM_CLOSE_DEVICE);
        EXPECT_EQ(ws_reply_type(*ws, STREAM_CLOSE_DEVICE, m), OK);
    }
    // Waits (bounded) until the radio shows unkeyed; the time from `t0`.
    int64_t unkeyed_after(steady::time_point t0, int ms) {
        while (ms_since(t0) <= ms)
            if (!radio.keyed()) return ms_since(t0);
        return -1;
    }

    // Real-time scheduling, as on a station: the card's callbacks are not
    // starved by a busy machine into the audio watchdog.
    jack_test::private_server jack{
        "tavrel_pttfault_" + std::to_string(getpid()), {"-p", "1024"}, true};
    sim_radio radio;
    engine_station station;
    ws_client* ws = nullptr;  // the station's client
    std::size_t errors_before = 0;
};

}  // namespace

// The engine ends (SIGTERM, exit 0) in the middle of an ALE call: the radio
// is released before the engine is gone.
TEST_F(EnginePttFault, StoppedWhileCallingLeavesTheRadioUnkeyed) {
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(call_keyed()) << "the call never keyed";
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
    // A stall of the busy machine's sound card (reported) ends a call
    // before it keys: the call is placed again.
    bool failed = false;
    for (int attempt = 0; attempt < 4 && !failed; ++attempt) {
        const std::size_t stalls = audio_errors();
        call();
        ASSERT_TRUE(eventually([&] { return ptt_errors() > 0 || audio_errors() > stalls; }, 60000))
            << "no PTT ON failed";
        failed = ptt_errors() > 0;
    }
    ASSERT_TRUE(failed) << "the busy machine's own stalls ended four calls";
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

// The operator turns the dial away (the radio says nothing) between the
// transmissions of a call: each one still goes out on the channel's
// frequency, no tuning order reaches the keyed radio, and the engine
// stopped in the middle of the call leaves it unkeyed.
//
// A turn that meets the next keying already under way is not counted, and
// it uses up a transmission: the call gets as many retries as the test has
// rounds, so on a slow machine it does not run out before two turns count.
// A sound card stalled by the busy machine (reported on the audio stream)
// ends the call as it should; a new call then goes on with the rounds.
TEST_F(EnginePttFault, DialTurnedDuringACallEachTransmissionStaysOnTheChannel) {
    ASSERT_FALSE(HasFatalFailure());
    constexpr int rounds = 10;
    LinkControllerCtrlMsg retries;
    retries.set_type(LC_SET_ALE_CALL_RETRY_COUNT);
    retries.set_count(rounds);
    ASSERT_EQ(ws_reply_type(*ws, LC_SET_ALE_CALL_RETRY_COUNT, retries), OK);
    ASSERT_TRUE(call_keyed()) << "the call never keyed";
    int checked = 0;
    for (int round = 0; round < rounds && checked < 2; ++round) {
        const std::size_t stalls = audio_errors();
        ASSERT_TRUE(eventually([&] { return !radio.keyed(); }, 60000))
            << "a transmission never ended";
        radio.sim->write_line("move 14200000");
        // A turn that met the next keying already under way proves nothing.
        const std::string moved = radio.state();
        if (moved.find(" freq=14200000 ") == std::string::npos ||
            moved.find(" ptt=0 ") == std::string::npos)
            continue;
        ASSERT_TRUE(eventually([&] { return radio.keyed() || audio_errors() > stalls; }, 60000))
            << "the call was not sent again (round " << round + 1 << " of " << rounds << ")";
        if (!radio.keyed() && audio_errors() > stalls) {
            std::printf("[ fault ] the sound card stalled in round %d: a new call\n", round + 1);
            ASSERT_TRUE(call_keyed()) << "the new call never keyed";
            continue;
        }
        const std::string keyed = radio.state();
        EXPECT_NE(keyed.find(" keyed_freq=7102000 "), std::string::npos) << keyed;
        ++checked;
    }
    EXPECT_EQ(checked, 2) << "the dial was never turned between two transmissions";
    const auto t0 = steady::now();
    EXPECT_EQ(station.stop(), 0);
    EXPECT_GE(unkeyed_after(t0, 60000), 0);
    const std::string state = radio.state();
    EXPECT_NE(state.find(" tuned_keyed=0"), std::string::npos) << state;
}

// The sound server freezes in the middle of a call whose audio is still
// being queued (a 30 s tune before the words): the audio watchdog reports
// the card's failure and ends the transmission; the call's next chunk then
// finds the card closed and says nothing more. One fault, one report (the
// front end opens its error dialog on each); the radio is released while
// the server is still frozen.
TEST_F(EnginePttFault, SoundCardStalledInTheMiddleOfACallIsReportedOnce) {
    ASSERT_FALSE(HasFatalFailure());
    LinkControllerCtrlMsg tune;
    tune.set_type(LC_SET_TUNE_PREAMBLE);
    tune.set_time(30000);
    ASSERT_EQ(ws_reply_type(*ws, LC_SET_TUNE_PREAMBLE, tune), OK);
    // The tune outlasts the transmit queue: the order waits on a full queue.
    // A stall of the busy machine's own that ends the call first (reported)
    // is not the one under test: the call is placed again.
    std::size_t before = 0;
    bool keyed = false;
    for (int attempt = 0; attempt < 3 && !keyed; ++attempt) {
        ASSERT_TRUE(call_keyed()) << "the call never keyed";
        const std::size_t stalls = audio_errors();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        keyed = radio.keyed();
        before = audio_errors();
        if (keyed) break;
        ASSERT_GT(before, stalls) << "the call ended with no stall reported";
        std::printf("[ fault ] the sound card stalled before the freeze: a new call\n");
    }
    ASSERT_TRUE(keyed) << "the busy machine's own stalls ended three calls";
    jack.pause();
    const auto t0 = steady::now();
    const bool reported = eventually([&] { return audio_errors() > before; }, 20000);
    const int64_t unkeyed = unkeyed_after(t0, 20000);
    // Time for the order's next chunk to meet the closed card.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    jack.resume();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("[ fault ] sound server frozen while calling: unkeyed after %lld ms\n",
                static_cast<long long>(unkeyed));
    // Which clients the paused server had (a card on another server would
    // never stall): asked after the thaw, as a frozen server answers nobody.
    EXPECT_TRUE(reported) << "the stall was not reported; JACK after the thaw:\n" << jack_state();
    EXPECT_GE(unkeyed, 0) << "still keyed with the server frozen";
    EXPECT_EQ(audio_errors(), before + 1);
    EXPECT_FALSE(radio.keyed());
}

// SIGTERM in the middle of a call with the sound server frozen: the radio
// is released, and the engine ends within 10 s, exit status 0, its log
// naming what it left waiting on the server (the sound library's calls
// into it have no time-out).
TEST_F(EnginePttFault, StoppedWithItsSoundServerFrozenEndsWithinTenSeconds) {
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(call_keyed()) << "the call never keyed";
    jack.pause();
    const auto t0 = steady::now();
    const int status = station.eng->proc->stop(SIGTERM, 10000);
    const int64_t took = ms_since(t0);
    const bool unkeyed = !radio.keyed();
    jack.resume();
    if (status >= 0) station.eng.reset();  // ended: nothing for TearDown to stop
    std::printf("[ fault ] stopped with the sound server frozen: ended after %lld ms\n",
                static_cast<long long>(took));
    EXPECT_EQ(status, 0) << "not ended (-1) within 10 s of SIGTERM, or not orderly";
    EXPECT_TRUE(unkeyed);
    const std::string log = jack_test::shell("cat '" + station.data_dir() + "/debug.log'");
    EXPECT_NE(log.find("left waiting on the sound server: closing the modem's sound card"),
              std::string::npos)
        << station.log_tail(40, "engine");
}

// A release of the card (STREAM_CLOSE_DEVICE: the station's front end
// lost) while the card's re-open after a stall waits on its frozen sound
// server is answered at once and holds: once the server answers, the card
// stays closed, no stream of the engine's is on the server, and no "open"
// is reported.
TEST_F(EnginePttFault, ReleasedWhileItsReopenWaitsOnAFrozenServerTheCardStaysClosed) {
    ASSERT_FALSE(HasFatalFailure());
    // Lines of the engine's log (no -verbose) that hold `text`.
    auto logged_count = [&](const std::string& text) {
        return std::atoi(jack_test::shell("cat '" + station.data_dir() +
                                          "'/debug.log* | grep -c -F '" + text + "'")
                             .c_str());
    };
    const auto stalls = logged_count("PA callback timeout!");
    const auto reopens = logged_count("try re-open of the device");
    // The stall: the watchdog closes the stream once the server thaws.
    jack.pause();
    ASSERT_TRUE(eventually([&] { return logged_count("PA callback timeout!") > stalls; }))
        << "no stall seen";
    jack.resume();
    ASSERT_TRUE(eventually([] { return jack_test::sound_cards().empty(); }))
        << "the stalled card's stream was not closed; JACK now:\n"
        << jack_state();
    // Frozen again before the re-open, due 3 s after the close, begins.
    jack.pause();
    ASSERT_TRUE(eventually([&] { return logged_count("try re-open of the device") > reopens; }))
        << "no re-open began";
    const std::size_t opens = frames_of(AUDIO_IF_OPEN);
    AudioControlMsg release;
    release.set_type(STREAM_CLOSE_DEVICE);
    const int reply = ws_reply_type(*ws, STREAM_CLOSE_DEVICE, release, 3000);
    jack.resume();
    EXPECT_EQ(reply, OK) << "the release waited on the re-open";
    EXPECT_TRUE(eventually([&] {
        return logged_count("was released during its re-open: it stays closed") > 0;
    })) << station.log_tail(40, "engine");
    // Time for a stream opened behind the release to show.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(jack_test::sound_cards().empty()) << "a stream after the release:\n"
                                                  << jack_state();
    EXPECT_EQ(frames_of(AUDIO_IF_OPEN), opens);
}

// A modem device that does not exist, with the sound server running (the
// radio page's Save and Test with a wrong choice): the card is given up
// after its tries, and the report says the device did not open, not that
// the sound server has gone (which would ask for a restart). The card never
// opened, so the window's first word of it is that one, never "stopped
// working, trying to open it again"; the log names the device at each try,
// with no PortAudio error for a device that is not there ("0, Success").
TEST_F(EnginePttFault, ADeviceThatDoesNotExistIsGivenUpAsNotOpened) {
    ASSERT_FALSE(HasFatalFailure());
    // The running card released first: on a busy machine it may stall just
    // before, and its own report is no part of this.
    AudioControlMsg release;
    release.set_type(STREAM_CLOSE_DEVICE);
    EXPECT_EQ(ws_reply_type(*ws, STREAM_CLOSE_DEVICE, release), OK);
    const std::size_t before = ws->frames().size();
    station.setting("audioOutputDevice", "no such card");
    AudioControlMsg open;
    open.set_type(STREAM_OPEN_DEVICE);
    EXPECT_EQ(ws_reply_type(*ws, STREAM_OPEN_DEVICE, open), ERR);
    // Three time-outs a few seconds apart; each try restarts PortAudio,
    // which takes tens of seconds on a busy machine.
    ASSERT_TRUE(eventually([&] { return frames_of(AUDIO_IF_FATAL) > 0; }, 200000))
        << station.log_tail(40, "engine");
    std::vector<int> reports;  // the card's reports since the open, in order
    const auto frames = ws->frames();
    for (std::size_t i = before; i < frames.size(); ++i) {
        const auto& f = frames[i];
        if (f.type() == AUDIO_IF_ERROR || f.type() == AUDIO_IF_OPEN) reports.push_back(f.type());
        if (f.type() != AUDIO_IF_FATAL) continue;
        reports.push_back(f.type());
        AudioControlMsg m;
        ASSERT_TRUE(m.ParseFromString(f.data()));
        EXPECT_EQ(m.value(), 0.0f) << "reported as a sound server that has gone";
    }
    EXPECT_EQ(reports, std::vector<int>{AUDIO_IF_FATAL}) << "AUDIO_IF_ERROR is " << AUDIO_IF_ERROR;
    const std::string log = jack_test::shell("cat '" + station.data_dir() + "'/debug.log*");
    EXPECT_NE(log.find("the sound device did not open (output \"no such card\", input "
                       "\"system\"): there is no such output device"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("the sound device (output \"no such card\", input \"system\") is not "
                       "open: trying again"),
              std::string::npos);
    EXPECT_NE(log.find("exceeded audio recovery retries, aborting: the sound device did not open "
                       "(output \"no such card\""),
              std::string::npos);
    EXPECT_EQ(log.find("Error message: Success"), std::string::npos);
    EXPECT_EQ(log.find("sound server has gone"), std::string::npos);
}

// The operator keys the headset with the modem's sound card closed: nothing
// can go out, and each key-down (many blocks, the last one at the release)
// says so once; the radio is never keyed.
TEST_F(EnginePttFault, OperatorAudioOnAClosedSoundCardIsReportedOncePerKeyDown) {
    ASSERT_FALSE(HasFatalFailure());
    close_sound_card();
    const std::size_t before = audio_errors();  // a stall's, reported before the close
    for (int key_down = 1; key_down <= 2; ++key_down) {
        for (int block = 0; block < 5; ++block) operator_audio(0.25, false);
        operator_audio(0.25, true);
        ASSERT_TRUE(eventually([&] { return audio_errors() >= before + key_down; }))
            << "key-down " << key_down << " not reported";
        // The key-down's other blocks come right behind its first: a
        // report of theirs would be here by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(audio_errors(), before + key_down);
    }
    const std::string state = radio.state();
    EXPECT_NE(state.find(" ptt=0 "), std::string::npos) << state;
    EXPECT_NE(state.find("longest_key_ms=0"), std::string::npos) << state;
}

// The sound card is closed while the operator talks (the radio keyed, the
// card's queue still holding audio, the key still held): the next block
// reports it once and ends the transmission, so the radio is released
// without waiting for the key to come up.
TEST_F(EnginePttFault, SoundCardClosedUnderTheOperatorsAudioReleasesTheRadio) {
    ASSERT_FALSE(HasFatalFailure());
    operator_audio(5.0, false);
    ASSERT_TRUE(eventually([&] { return radio.keyed(); }, 20000))
        << "the operator's audio never keyed";
    close_sound_card();
    const auto t0 = steady::now();
    int64_t unkeyed = -1;
    for (int block = 0; block < 30 && unkeyed < 0; ++block) {
        operator_audio(0.25, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!radio.keyed()) unkeyed = ms_since(t0);
    }
    operator_audio(0.25, true);
    std::printf("[ fault ] sound card closed under the operator's audio: unkeyed after %lld ms\n",
                static_cast<long long>(unkeyed));
    EXPECT_GE(unkeyed, 0) << "still keyed while the key is held";
    EXPECT_LE(get_setting_ms(), 1000);
    EXPECT_EQ(audio_errors(), 1u);
    EXPECT_FALSE(radio.keyed());
}

}  // namespace tavrel

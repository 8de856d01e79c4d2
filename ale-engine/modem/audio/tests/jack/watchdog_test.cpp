// The PortAudio channel's watchdog against a JACK server of the test's own
// that is frozen, or killed, under a running stream. Time-outs are driven on
// the manual clock through watchdog_tick(); the audio itself runs in real time.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "bus/clock.h"
#include "modem/audio/portaudio_audioif.h"
#include "modem/audio/portaudio_runtime.h"
#include "modem/audio/tests/jack/jack_util.h"
#include "modem/audio/tests/test_support.h"

namespace tavrel {

using namespace audio_test;
using namespace jack_test;
namespace pa = tavrel::portaudio;

namespace {

// A second PortAudio user in the process, as the operator's headset audio
// is: an output stream on the same device, suspended and resumed around a
// restart.
class headset : public pa::user {
public:
    headset() {
        pa::attach(this);
        open();
    }
    ~headset() override {
        close();
        pa::detach(this);
    }
    void pa_suspend() override { close(); }
    void pa_resume() override { open(); }
    bool is_open() const { return stream != nullptr; }
    std::atomic<uint64_t> calls{0};

private:
    static int callback(const void*, void* out, unsigned long n, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self) {
        static_cast<headset*>(self)->calls.fetch_add(1);
        std::fill_n(static_cast<float*>(out), n, 0.0f);
        return paContinue;
    }
    void open() {
        auto lib = pa::use();
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
            const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
            if (std::string(d->name) != "system" || d->maxOutputChannels < 1) continue;
            PaStreamParameters op{i, 1, paFloat32, d->defaultLowOutputLatency, nullptr};
            if (Pa_OpenStream(&stream, nullptr, &op, 48000.0, 64, paClipOff, &callback, this) !=
                paNoError) {
                stream = nullptr;
                return;
            }
            Pa_StartStream(stream);
            generation = pa::generation();
            return;
        }
    }
    void close() {
        auto lib = pa::use();
        if (stream && generation == pa::generation()) {
            Pa_StopStream(stream);
            Pa_CloseStream(stream);
        }
        stream = nullptr;
    }
    PaStream* stream = nullptr;
    uint64_t generation = 0;
};

class Watchdog : public testing::Test {
protected:
    void SetUp() override {
        setenv("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
        ASSERT_TRUE(server.start());
        mailbox::drain_all();
        tavrel::clock::install_manual();
        ai = std::make_unique<portaudio_audioif>(false);
        ASSERT_EQ(ai->load_config(), 0);
        ASSERT_EQ(ai->open_device(), 0);
        ASSERT_TRUE(eventually([&] { return ai->callbacks() > 10; }));
        ai->watchdog_tick();
    }
    void TearDown() override {
        server.resume();  // a case that failed with it frozen
        ai.reset();
        tavrel::clock::use_steady();
    }
    // Waits until the stream has gone quiet.
    void quiet() {
        ASSERT_TRUE(eventually([&] {
            uint64_t c = ai->callbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return ai->callbacks() == c;
        }));
        ai->watchdog_tick();  // the callbacks seen before the stop
    }
    void step(int ms) {
        tavrel::clock::advance_ms(ms);
        ai->watchdog_tick();
    }
    // The stream's time-out passes with the server frozen: the close waits
    // for the server, which thaws a moment later.
    void time_out_while_frozen() {
        server.pause();
        quiet();
        std::thread thaw([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            server.resume();
        });
        step(portaudio_audioif::watchdog_ms + 1);
        thaw.join();
    }
    // The re-open is due: the watchdog hands it to its own thread; this
    // waits for it to return.
    void reopen() {
        step(portaudio_audioif::reopen_ms + 1);
        ASSERT_TRUE(eventually([&] { return !ai->reopening(); }, 30000));
    }
    // Lets a stream that was just (re-)opened run before anything closes it:
    // closing a JACK client whose port registrations libjack is still
    // handing round can crash inside libjack.
    void settle() {
        uint64_t c = ai->callbacks();
        ASSERT_TRUE(eventually([&] { return ai->callbacks() > c + 10; }));
    }

    private_server server{"tavrel_wd_" + std::to_string(getpid())};
    settings_standin settings{settings_for("system")};
    std::unique_ptr<portaudio_audioif> ai;
};

}  // namespace

// A server that stops calling back and then comes back: the watchdog reports
// the error, ends the transmission, and its re-open restarts PortAudio for
// the whole process, so the other user (the headset) is back as well.
TEST_F(Watchdog, StalledServerThatComesBackIsFoundAgainByBothPortAudioUsers) {
    headset hs;
    ASSERT_TRUE(hs.is_open());
    ASSERT_TRUE(eventually([&] { return hs.calls > 10; }));

    std::vector<float> tx(480000, 0.1f);  // 10 s: still playing when the server stalls
    ai->push(tx.data(), tx.size(), true);
    std::vector<int> seen;
    ASSERT_TRUE(await_event(TX_ACTIVE, seen));

    // The close at the time-out waits for the frozen server to acknowledge.
    time_out_while_frozen();
    EXPECT_FALSE(ai->is_opened());
    for (auto* box : event_boxes()) {
        if (box != &mailbox::sink_event_modem()) {
            EXPECT_EQ(next_event(*box), TX_ACTIVE);
        }
        EXPECT_EQ(next_event(*box), AUDIO_IF_ERROR) << box->get_name();
        EXPECT_EQ(next_event(*box), TX_COMPLETE) << box->get_name();
    }

    // A client that appears while the stream is down is a new device: only a
    // real re-initialisation of PortAudio (not one that the other user's
    // hold turns into nothing) lists it.
    pid_t metro = spawn({"jack_metro", "-n", "metro", "-b", "120"});
    ASSERT_GT(metro, 0);
    ASSERT_TRUE(eventually(
        [] {
            return run({"sh", "-c", "jack_lsp | grep -q '^metro:'"}) == 0;
        },
        5000));
    auto listed = [&] {
        auto in = ai->get_input_devices();
        return std::find(in.begin(), in.end(), "metro") != in.end();
    };
    EXPECT_FALSE(listed());

    reopen();
    EXPECT_TRUE(listed());
    kill(metro, SIGTERM);
    waitpid(metro, nullptr, 0);
    EXPECT_TRUE(ai->is_opened());
    EXPECT_TRUE(hs.is_open());
    uint64_t mine = ai->callbacks(), theirs = hs.calls;
    EXPECT_TRUE(eventually([&] { return ai->callbacks() > mine + 10; }));
    EXPECT_TRUE(eventually([&] { return hs.calls > theirs + 10; }));
    EXPECT_EQ(ai->get_retries(), 3);
    ai->watchdog_tick();
    mine = ai->callbacks();
    ASSERT_TRUE(eventually([&] { return ai->callbacks() > mine; }));
    step(portaudio_audioif::watchdog_ms + 1);  // a callback since: no time-out
    EXPECT_TRUE(ai->is_opened());
}

// A server frozen mid-transmission: the close at the time-out waits for it
// to thaw, but the transmission ends first (AUDIO_IF_ERROR and TX_COMPLETE
// while it is still frozen, so the modem releases PTT), and nothing else
// waits behind the close: a push is refused at once, a control request is
// answered, another PortAudio user's restart can suspend the channel, and
// stop() returns.
TEST_F(Watchdog, FrozenServerEndsTheTransmissionBeforeTheCloseReturns) {
    std::vector<float> tx(480000, 0.1f);  // 10 s
    ai->push(tx.data(), tx.size(), true);
    std::vector<int> seen;
    ASSERT_TRUE(await_event(TX_ACTIVE, seen));

    server.pause();
    quiet();
    tavrel::clock::advance_ms(portaudio_audioif::watchdog_ms + 1);
    std::atomic<bool> ticked{false};
    std::thread tick([&] {
        ai->watchdog_tick();  // the time-out: its close waits for the server
        ticked = true;
    });
    // Run in the background, so a wedged one fails the test instead of
    // hanging it; each must be done within 3 s while the server is frozen.
    std::vector<std::thread> others;
    auto within_3s = [&](std::function<void()> f) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        others.emplace_back([f, done] {
            f();
            *done = true;
        });
        return eventually([&] { return done->load(); }, 3000);
    };
    EXPECT_EQ(next_event(mailbox::sink_event_modem(), 3000), AUDIO_IF_ERROR);
    EXPECT_EQ(next_event(mailbox::sink_event_modem(), 3000), TX_COMPLETE);
    EXPECT_FALSE(ai->is_opened());
    EXPECT_TRUE(within_3s([&] {
        float one = 0.1f;
        ai->push(&one, 1, true);  // "NOT OPENED": ended at once
    }));
    EXPECT_EQ(next_event(mailbox::sink_event_modem(), 3000), TX_COMPLETE);
    EXPECT_TRUE(within_3s([&] { EXPECT_EQ(control(SET_OUTPUT_LEVEL, 0.5f).type(), OK); }));
    EXPECT_TRUE(within_3s([&] { EXPECT_EQ(control(STREAM_CLOSE_DEVICE).type(), OK); }));
    EXPECT_TRUE(within_3s([&] { ai->pa_suspend(); }));  // what a restart asks first
    EXPECT_TRUE(within_3s([&] { ai->stop(); }));
    // All of it happened while the close was still waiting for the server.
    EXPECT_FALSE(ticked.load());

    server.resume();
    tick.join();
    for (auto& t : others) t.join();
    EXPECT_TRUE(ticked.load());
    EXPECT_TRUE(queued_events(mailbox::sink_event_modem()).empty());
}

// A re-open that the sound server keeps waiting (PortAudio's restart and
// open wait for a frozen server as for one that no longer answers its
// clients) does not hold the watchdog up: past its bound the operator hears
// of it while it still waits, nothing can be keyed meanwhile, and once the
// server answers the card runs again.
TEST_F(Watchdog, AReopenThatDoesNotReturnIsReportedAndTheCardComesBack) {
    settle();
    time_out_while_frozen();  // the time-out: closed
    EXPECT_EQ(next_event(mailbox::sink_event_modem()), AUDIO_IF_ERROR);
    mailbox::log().drain();

    server.pause();
    // Each tick on a thread of its own, so a watchdog that waits inside the
    // re-open fails the test instead of hanging it.
    std::vector<std::thread> ticks;
    auto tick_within_3s = [&](int ms) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        ticks.emplace_back([this, ms, done] {
            step(ms);
            *done = true;
        });
        return eventually([&] { return done->load(); }, 3000);
    };
    EXPECT_TRUE(tick_within_3s(portaudio_audioif::reopen_ms + 1));  // begins, and waits
    EXPECT_TRUE(ai->reopening());
    EXPECT_TRUE(tick_within_3s(portaudio_audioif::reopen_bound_ms + 1));
    EXPECT_EQ(next_event(mailbox::sink_event_modem(), 3000), AUDIO_IF_ERROR);
    std::string line;
    bool told = false;
    while (mailbox::log().fetch(line)) told = told || line.find("is not back") != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_FALSE(ai->can_play());
    float one = 0.1f;
    ai->push(&one, 1, true);  // refused: ended at once
    EXPECT_EQ(next_event(mailbox::sink_event_modem(), 3000), TX_COMPLETE);
    EXPECT_TRUE(tick_within_3s(portaudio_audioif::reopen_bound_ms + 1));  // told once
    EXPECT_TRUE(queued_events(mailbox::sink_event_modem()).empty());

    server.resume();
    for (auto& t : ticks) t.join();
    // Back by this re-open, or by the next one when this one failed.
    uint64_t seen = 0;
    ASSERT_TRUE(eventually(
        [&] {
            if (ai->reopening()) return false;
            if (!ai->is_opened()) {
                step(portaudio_audioif::watchdog_ms + 1);
                step(portaudio_audioif::reopen_ms + 1);
                return false;
            }
            if (seen == 0) seen = ai->callbacks() + 1;
            return ai->callbacks() > seen + 10;
        },
        30000))
        << "the sound card did not come back";
    ai->watchdog_tick();
    EXPECT_TRUE(ai->is_opened());
    for (int type : queued_events(mailbox::sink_event_modem())) EXPECT_NE(type, AUDIO_IF_FATAL);
}

// A release of the card (the station's front end lost, say) or the
// channel's stop that comes while the watchdog's re-open waits on a frozen
// server is done at once, and holds: once the server answers, the re-open
// opens nothing, and no callback comes after.
TEST_F(Watchdog, AReleaseOrAStopDuringAReopenOnAFrozenServerLeavesTheCardClosed) {
    for (const bool release : {true, false}) {
        SCOPED_TRACE(release ? "release" : "stop");
        if (!ai->is_opened()) {  // released by the case before
            ASSERT_EQ(ai->load_config(), 0);
            ASSERT_EQ(ai->open_device(), 0);
        }
        settle();
        time_out_while_frozen();  // the time-out: closed
        mailbox::drain_all();

        server.pause();
        step(portaudio_audioif::reopen_ms + 1);  // begins, and waits for the server
        ASSERT_TRUE(ai->reopening());
        // Done on a thread of its own: one that waits on the re-open fails
        // the test rather than hang it.
        auto done = std::make_shared<std::atomic<int>>(-1);
        std::thread asker([&, done] {
            if (release) {
                ASSERT_TRUE(eventually([] { return mailbox::audio_ctrl_req().has_consumer(); }));
                *done = control(STREAM_CLOSE_DEVICE).type();
            } else {
                ai->stop();
                *done = OK;
            }
        });
        const bool answered = eventually([&] { return done->load() != -1; }, 3000);
        server.resume();
        asker.join();
        EXPECT_TRUE(answered) << "waited on the re-open";
        EXPECT_EQ(done->load(), OK);
        ASSERT_TRUE(eventually([&] { return !ai->reopening(); }, 30000));
        const uint64_t calls = ai->callbacks();
        for (int i = 0; i < 2; ++i) {
            step(portaudio_audioif::watchdog_ms + 1);
            step(portaudio_audioif::reopen_ms + 1);
            ASSERT_TRUE(eventually([&] { return !ai->reopening(); }, 30000));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(ai->is_opened());
        EXPECT_EQ(ai->callbacks(), calls)
            << "the card called back after it was " << (release ? "released" : "stopped");
        for (int type : queued_events(mailbox::sink_event_modem())) EXPECT_NE(type, AUDIO_IF_OPEN);
        if (!release) ai.reset();
    }
}

// A server killed mid-transmission and left down: the error and the end of
// the transmission at once, the fatal event at the third time-out, and the
// watchdog never waits on the stream the server took with it.
TEST_F(Watchdog, ServerLeftDownIsFatalAtTheThirdTimeOut) {
    std::vector<float> tx(480000, 0.1f);
    ai->push(tx.data(), tx.size(), true);
    std::vector<int> seen;
    ASSERT_TRUE(await_event(TX_ACTIVE, seen));
    server.stop();
    quiet();
    step(portaudio_audioif::watchdog_ms + 1);  // first time-out
    EXPECT_EQ(next_event(mailbox::sink_event_modem()), AUDIO_IF_ERROR);
    EXPECT_EQ(next_event(mailbox::sink_event_modem()), TX_COMPLETE);
    mailbox::log().drain();
    reopen();  // re-open fails
    std::string line;
    bool failed = false;
    while (mailbox::log().fetch(line))
        failed = failed || line.find("Failed to open device...") != std::string::npos;
    EXPECT_TRUE(failed);
    step(portaudio_audioif::watchdog_ms + 1);  // second: no event after a failed re-open
    reopen();
    EXPECT_TRUE(queued_events(mailbox::sink_event_modem()).empty());
    mailbox::log().drain();
    step(portaudio_audioif::watchdog_ms + 1);  // third
    // The log says what helps: a restart, not cables or settings.
    bool told = false;
    while (mailbox::log().fetch(line))
        told = told || line.find("restart the program") != std::string::npos;
    EXPECT_TRUE(told);
    for (auto* box : event_boxes()) {
        if (box != &mailbox::sink_event_modem()) {
            EXPECT_EQ(next_event(*box), TX_ACTIVE);
            EXPECT_EQ(next_event(*box), AUDIO_IF_ERROR);
            EXPECT_EQ(next_event(*box), TX_COMPLETE);
        }
        EXPECT_EQ(next_event(*box), AUDIO_IF_FATAL) << box->get_name();
    }
    // Given up: nothing more happens.
    for (int i = 0; i < 3; ++i) reopen();
    EXPECT_TRUE(queued_events(mailbox::sink_event_modem()).empty());
}

// Closed on request, a silent device is no fault; a late callback between
// two time-outs gives the stream its three tries back.
TEST_F(Watchdog, ClosedOnRequestIsIdleAndALateCallbackRestoresTheTries) {
    ASSERT_TRUE(eventually([] { return mailbox::audio_ctrl_req().has_consumer(); }));
    EXPECT_EQ(control(STREAM_CLOSE_DEVICE).type(), OK);
    for (int i = 0; i < 4; ++i) reopen();
    EXPECT_FALSE(ai->is_opened());
    EXPECT_TRUE(queued_events(mailbox::sink_event_modem()).empty());

    EXPECT_EQ(control(STREAM_OPEN_DEVICE).type(), OK);
    EXPECT_TRUE(ai->is_opened());
    EXPECT_FALSE(ai->is_user_closed());
    settle();

    time_out_while_frozen();  // first time-out: closes
    EXPECT_EQ(ai->get_retries(), 2);
    EXPECT_EQ(next_event(mailbox::sink_event_modem()), AUDIO_IF_ERROR);
    reopen();  // re-open: callbacks again
    ASSERT_TRUE(eventually([&] { return ai->get_retries() == 3; }));
}

// An open that takes longer than the watchdog's time-out (the sound server
// slow to answer on a busy machine; here frozen for the while) is no stall:
// the time-out is judged once the open is done, from its stream's start, so
// the stream it opened stays open and the only notice is its "open" (not a
// failure reported before it, with the card then closed behind it).
TEST_F(Watchdog, AnOpenSlowerThanTheTimeOutIsNoStall) {
    settle();
    ai->close_device();
    quiet();  // the closed stream's callbacks counted: the next tick judges
    mailbox::drain_all();
    server.pause();
    std::atomic<pid_t> opener_tid{0};
    std::atomic<int> opened{-2};
    std::thread opener([&] {
        opener_tid = static_cast<pid_t>(syscall(SYS_gettid));
        opened = ai->open_device();
    });
    // The open waits for the frozen server once its thread sleeps for good
    // (nothing else in the process holds what it takes before that).
    auto sleeping = [&] {
        std::ifstream stat("/proc/self/task/" + std::to_string(opener_tid.load()) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t paren = line.rfind(')');
        return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'S';
    };
    ASSERT_TRUE(eventually([&] {
        if (opener_tid.load() == 0) return false;
        for (int i = 0; i < 10; ++i) {
            if (!sleeping()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }));
    std::thread thaw([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.resume();
    });
    step(portaudio_audioif::watchdog_ms + 1);  // expired while the open runs
    thaw.join();
    opener.join();
    EXPECT_EQ(opened.load(), 0);
    EXPECT_TRUE(ai->is_opened());
    std::vector<int> types;
    std::string raw;
    while (mailbox::sink_event_modem().fetch(raw)) {
        AudioControlMsg m;
        ASSERT_TRUE(m.ParseFromString(raw));
        types.push_back(m.type());
    }
    EXPECT_EQ(types, std::vector<int>{AUDIO_IF_OPEN});
    EXPECT_EQ(ai->get_retries(), 3);
    settle();
    ai->watchdog_tick();  // the stream's callbacks: no time-out
    EXPECT_TRUE(ai->is_opened());
}

// A channel being stopped closes its stream itself: its watchdog neither
// reports the silence nor restarts PortAudio or opens the device again (the
// engine's stop waits for this thread).
TEST_F(Watchdog, AStoppedChannelIsLeftClosed) {
    settle();
    const uint64_t generation = pa::generation();
    ai->stop();
    for (int i = 0; i < 3; ++i) {
        step(portaudio_audioif::watchdog_ms + 1);
        reopen();
    }
    EXPECT_EQ(pa::generation(), generation);
    EXPECT_FALSE(ai->is_opened());
    EXPECT_TRUE(queued_events(mailbox::sink_event_modem()).empty());
}

// A test process that dies without its destructors (a crash, the time-out's
// kill), even while its JACK server is frozen, takes that server with it.
TEST(JackServerOfATest, DiesWithTheTestProcess) {
    const std::string name = "tavrel_orphan_" + std::to_string(getpid());
    const std::string pid_file = testing::TempDir() + "/" + name + ".pid";
    std::remove(pid_file.c_str());
    EXPECT_EXIT(
        {
            private_server server(name);
            setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);  // as jack_wait reads it
            if (!server.start()) std::_Exit(3);
            std::ofstream(pid_file) << server.process() << std::endl;
            server.pause();  // dies with the server frozen, as under the watchdog
            raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    std::remove(pid_file.c_str());
    std::remove(private_server::log_path(name).c_str());  // the child never came to stop()
    ASSERT_GT(pid, 0);
    // Gone, or a zombie left for a parent that does not reap.
    auto alive = [pid] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_field, comm, state;
        if (!(stat >> pid_field >> comm >> state)) return false;
        return state != "Z";
    };
    bool gone = eventually([&] { return !alive(); }, 5000);
    if (!gone) {  // ended cleanly, so it leaves no slot in JACK's registry behind
        kill(pid, SIGCONT);
        kill(pid, SIGTERM);
    }
    EXPECT_TRUE(gone) << "jackd " << pid << " outlived its test";
}

}  // namespace tavrel

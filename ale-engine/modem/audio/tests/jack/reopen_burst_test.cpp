// Device changes as fast as they come, on a JACK server of the test's own:
// the PortAudio channel opened, closed, reopened by request and stopped from
// several threads at once, then deleted; and a second PortAudio user of the
// process opening and closing beside it. CI runs this suite under
// AddressSanitizer as well, where a callback that reached a deleted channel
// is reported as such; here, a deleted channel must leave no port on the
// server and a live one must still be called back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bus/mailboxes.h"
#include "bus/request.h"
#include "controlmsg.pb.h"
#include "modem/audio/portaudio_audioif.h"
#include "modem/audio/portaudio_runtime.h"
#include "modem/audio/tests/jack/jack_util.h"
#include "modem/audio/tests/test_support.h"

namespace tavrel {

using namespace audio_test;
namespace pa = tavrel::portaudio;

namespace {

// Another PortAudio user, as the operator's headset audio is: an output
// stream on the same server, opened and closed from its own thread.
class second_user : public pa::user {
public:
    second_user() { pa::attach(this); }
    ~second_user() override {
        close();
        pa::detach(this);
    }
    void pa_suspend() override { close(); }
    void pa_resume() override { open(); }
    bool open() {
        auto lib = pa::streams();
        if (stream) return true;
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
            const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
            if (std::string(d->name) != "system" || d->maxOutputChannels < 1) continue;
            PaStreamParameters op{i, 1, paFloat32, d->defaultLowOutputLatency, nullptr};
            PaStream* s = nullptr;
            if (Pa_OpenStream(&s, nullptr, &op, 48000.0, 64, paClipOff, &callback, this) !=
                paNoError)
                return false;
            if (Pa_StartStream(s) != paNoError) {
                Pa_CloseStream(s);
                return false;
            }
            stream = s;
            generation = pa::generation();
            return true;
        }
        return false;
    }
    void close() {
        auto lib = pa::streams();
        if (stream && generation == pa::generation()) {
            Pa_StopStream(stream);
            Pa_CloseStream(stream);
        }
        stream = nullptr;
    }
    std::atomic<uint64_t> calls{0};

private:
    static int callback(const void*, void* out, unsigned long n, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self) {
        static_cast<second_user*>(self)->calls.fetch_add(1);
        std::fill_n(static_cast<float*>(out), n, 0.0f);
        return paContinue;
    }
    PaStream* stream = nullptr;
    uint64_t generation = 0;
};

class SoundCardBursts : public testing::Test {
protected:
    void SetUp() override {
        setenv("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        ASSERT_TRUE(server.start());
        mailbox::drain_all();
    }
    // Releases the threads of one burst together.
    static void together(std::vector<std::function<void()>> work) {
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (auto& w : work)
            threads.emplace_back([&go, w] {
                while (!go.load()) std::this_thread::yield();
                w();
            });
        go.store(true);
        for (auto& t : threads) t.join();
    }
    // The sound card's ports on the server, "" when there are none.
    static std::string ports() {
        return jack_test::shell("jack_lsp 2>/dev/null | grep -v '^system:'");
    }

    jack_test::private_server server{"tavrel_burst_" + std::to_string(getpid())};
    settings_standin settings{settings_for("system")};
};

}  // namespace

// A stop meets reopens already under way on the control thread (requests)
// and on another thread (the watchdog's or a restart's reopen): whatever
// the order, once the channel is stopped it stays closed, and deleting it
// leaves nothing calling it back.
TEST_F(SoundCardBursts, StopAmidReopensLeavesNothingOfTheDeletedChannel) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto ai = std::make_unique<portaudio_audioif>(false);
        ASSERT_EQ(ai->load_config(), 0);
        ASSERT_EQ(ai->open_device(), 0);
        together({[&] {
                      for (int i = 0; i < 4; ++i) {
                          ai->close_device();
                          ai->open_device();
                      }
                  },
                  [&] {
                      for (int i = 0; i < 4; ++i) {
                          AudioControlMsg m;
                          m.set_type(STREAM_OPEN_DEVICE);
                          mailbox::request(mailbox::audio_pair(), m, mailbox::identity::frontend,
                                           nullptr, 5000);
                      }
                  },
                  [&] {
                      // Later in each round, so the stop lands at a
                      // different step of the reopens.
                      std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
                      ai->stop();
                  }});
        EXPECT_FALSE(ai->is_opened());
        ai.reset();
        // Many periods: a stream left behind would be called back by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(ports(), "");
    }
}

// The channel and another PortAudio user of the process change their
// streams at the same moments: each order reaches the server whole, and
// both streams run at the end.
TEST_F(SoundCardBursts, TwoUsersReopeningAtOnceBothEndUpRunning) {
    auto ai = std::make_unique<portaudio_audioif>(false);
    ASSERT_EQ(ai->load_config(), 0);
    second_user headset;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        together({[&] {
                      for (int i = 0; i < 3; ++i) {
                          ai->close_device();
                          ai->open_device();
                      }
                  },
                  [&] {
                      for (int i = 0; i < 3; ++i) {
                          headset.close();
                          headset.open();
                      }
                  }});
        ASSERT_TRUE(ai->is_opened());
        const uint64_t mine = ai->callbacks(), theirs = headset.calls.load();
        EXPECT_TRUE(eventually([&] {
            return ai->callbacks() > mine + 10 && headset.calls.load() > theirs + 10;
        })) << ports();
    }
    ai->stop();
    ai.reset();
    headset.close();
    EXPECT_EQ(ports(), "");
}

}  // namespace tavrel

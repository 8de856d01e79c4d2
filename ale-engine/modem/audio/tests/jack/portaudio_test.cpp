// The PortAudio channel on a real JACK server (dummy driver, 48 kHz): what it
// plays is recorded by jack_rec, what it plays is looped back to its input,
// device names are matched against the real device list, and the watchdog
// meets a server that dies and comes back (or does not).
#include <gtest/gtest.h>
#include <pa_jack.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "bus/clock.h"
#include "modem/audio/portaudio_audioif.h"
#include "modem/audio/tests/jack/jack_util.h"
#include "modem/audio/tests/test_support.h"
#include "modem/sim/wav.h"

namespace tavrel {

using namespace audio_test;
using namespace jack_test;

namespace {

std::vector<float> tone(double hz, float amplitude, std::size_t n) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * i / 48000.0));
    return s;
}

// Frequency and peak amplitude of the part of `s` louder than a quarter of
// its loudest sample. A loaded machine makes JACK skip whole cycles of an
// outside recorder, so its file has holes that jump the phase; the frequency
// is therefore the median of the single periods (rising zero crossing to the
// next, interpolated between samples), which holes only spoil one at a time.
// The amplitude is the median RMS over 20-ms windows.
void measure(const std::vector<float>& s, double& hz, double& amplitude) {
    hz = amplitude = 0;
    float peak = 0;
    for (float v : s) peak = std::max(peak, std::fabs(v));
    std::size_t first = s.size(), last = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::fabs(s[i]) > peak / 4) {
            first = std::min(first, i);
            last = i;
        }
    if (first >= last) return;
    std::vector<double> periods;
    double previous = -1;
    for (std::size_t i = first + 1; i <= last; ++i) {
        if (!(s[i - 1] < 0 && s[i] >= 0)) continue;
        double t = double(i - 1) + s[i - 1] / double(s[i - 1] - s[i]);
        if (previous >= 0) periods.push_back(t - previous);
        previous = t;
    }
    if (periods.empty()) return;
    std::sort(periods.begin(), periods.end());
    hz = 48000.0 / periods[periods.size() / 2];
    const std::size_t win = 960;  // 20 ms
    std::vector<double> amps;
    for (std::size_t b = first; b + win <= last; b += win) {
        double sq = 0;
        for (std::size_t i = b; i < b + win; ++i) sq += double(s[i]) * s[i];
        amps.push_back(std::sqrt(sq / double(win)) * std::sqrt(2.0));
    }
    if (amps.empty()) return;
    std::sort(amps.begin(), amps.end());
    amplitude = amps[amps.size() / 2];
}

bool log_has(const std::string& text) {
    std::string line;
    bool found = false;
    while (mailbox::log().fetch(line))
        if (line.find(text) != std::string::npos) found = true;
    return found;
}

// The name the JACK server gave this process's PortAudio client
// ("PortAudio" on a server of the test's own).
std::string own_client() {
    const char* name = nullptr;
    if (PaJack_GetClientName(&name) != paNoError || !name) return "";
    return name;
}

std::string radio_event(int type, double frequency) {
    return "{\"type\":" + std::to_string(type) + ",\"frequency\":" + std::to_string(frequency) +
           "}";
}

class JackChannel : public testing::Test {
protected:
    void SetUp() override {
        setenv("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        ASSERT_TRUE(server.start()) << server.failure();
        mailbox::drain_all();
        settings = std::make_unique<settings_standin>(settings_for("system"));
    }
    void TearDown() override {
        ai.reset();
        tavrel::clock::use_steady();
    }
    void make_channel() {
        ai = std::make_unique<portaudio_audioif>(false);
        ASSERT_EQ(ai->load_config(), 0);
        ASSERT_TRUE(eventually([] { return mailbox::audio_ctrl_req().has_consumer(); }));
    }
    private_server server{"tavrel_jc_" + std::to_string(getpid())};
    std::unique_ptr<settings_standin> settings;
    std::unique_ptr<portaudio_audioif> ai;
};

}  // namespace

TEST_F(JackChannel, ToneIsPlayedAtItsLevelAndLoopsBackWithTheFrequency) {
    settings->set("audioOutputLevel", "50");
    make_channel();
    ASSERT_EQ(ai->open_device(), 0);
    ASSERT_TRUE(ai->is_opened());
    ASSERT_TRUE(eventually([&] { return ai->callbacks() > 10; }));

    mailbox::deliver_radio_event(radio_event(CHANNEL, 7102000.0));
    ASSERT_TRUE(eventually([&] { return ai->get_freq() == 7102000.0; }));
    const std::string client = own_client();
    ASSERT_FALSE(client.empty());
    const std::string out = client + ":out_0";
    ASSERT_EQ(run({"jack_connect", out, client + ":in_0"}), 0);

    // Named for this process: another run's test on this machine must not
    // remove or overwrite the recording under the recorder.
    std::string wav = testing::TempDir() + "/played_" + std::to_string(getpid()) + ".wav";
    std::remove(wav.c_str());
    // The recorder's ring holds the whole recording (2 s at 48 kHz and
    // more), so a starved disk thread on a loaded machine drops nothing.
    pid_t rec = spawn({"jack_rec", "-f", wav, "-d", "2", "-b", "16", "-B", "262144", out});
    ASSERT_GT(rec, 0);
    // The recorder counts its 2 s from its connection on, which a server
    // busy with clients coming and going makes late: the tone starts once
    // recorded frames reach the file, not when the recorder's port appears.
    ASSERT_TRUE(eventually(
        [&] {
            struct stat st {};
            return stat(wav.c_str(), &st) == 0 && st.st_size > 4096;
        },
        5000));

    // Let the queue hold only what arrives from now on.
    {
        std::vector<float> s(audioif::source_limit);
        std::vector<double> f(s.size());
        int n = static_cast<int>(ai->source_size());
        bool m;
        ai->pull(s.data(), f.data(), n, m);
    }

    std::vector<float> t = tone(1000.0, 0.8f, 24000);  // 0.5 s
    ai->push(t.data(), t.size(), true);
    std::vector<int> seen;
    ASSERT_TRUE(await_event(TX_ACTIVE, seen));
    std::vector<float> s(1440);
    std::vector<double> f(1440);
    int n = 1440;
    bool muted = false;
    ai->pull(s.data(), f.data(), n, muted);
    EXPECT_TRUE(muted);
    ASSERT_TRUE(await_event(TX_COMPLETE, seen));
    EXPECT_EQ(seen, (std::vector<int>{TX_ACTIVE, TX_COMPLETE}));

    // Looped back: pulled after the transmission, at the input level (1.0),
    // each sample with the frequency it was received on.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<float> rx(ai->source_size());
    std::vector<double> rf(rx.size());
    n = static_cast<int>(rx.size());
    ai->pull(rx.data(), rf.data(), n, muted);
    EXPECT_FALSE(muted);
    double hz, amp;
    measure(rx, hz, amp);
    EXPECT_NEAR(hz, 1000.0, 10.0);
    EXPECT_NEAR(amp, 0.4, 0.02);
    EXPECT_EQ(rf.back(), 7102000.0);

    int status = 0;
    waitpid(rec, &status, 0);
    std::vector<float> played;
    int rate = 0;
    std::string err;
    ASSERT_TRUE(sim::read_wav(wav, played, rate, err)) << err;
    EXPECT_EQ(rate, 48000);
    measure(played, hz, amp);
    EXPECT_NEAR(hz, 1000.0, 10.0) << wav;
    EXPECT_NEAR(amp, 0.4, 0.02);
    if (!HasFailure()) std::remove(wav.c_str());
}

TEST_F(JackChannel, DeviceIsChosenByNameOrOneTrailingCharacterMore) {
    make_channel();
    struct Case {
        const char* configured;
        int result;
        bool opens;
        const char* log;
    };
    const Case cases[] = {
        {"system", 0, true, "Sink device number = 0"},
        {"syste", 0, true, "Sink device number = 0"},
        {"syst", -1, false, "No such output device: syst"},
        {"--", 0, false, "No valid audio devices set yet."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        settings->set("audioOutputDevice", c.configured);
        mailbox::log().drain();
        AudioControlMsg r = control(STREAM_OPEN_DEVICE);
        EXPECT_EQ(r.type(), c.result == 0 ? OK : ERR);
        EXPECT_EQ(ai->is_opened(), c.opens);
        EXPECT_TRUE(log_has(c.log));
        // A stream runs a moment before it is closed: closing a JACK client
        // whose port registrations libjack is still handing round can crash
        // inside libjack.
        if (c.opens) {
            uint64_t calls = ai->callbacks();
            EXPECT_TRUE(eventually([&] { return ai->callbacks() > calls + 10; }));
        }
        ai->close_device();
    }
    // The lists the front end is offered.
    AudioControlMsg out = control(SINK_GET_DEVICES);
    ASSERT_EQ(out.devices_size(), 1);
    EXPECT_EQ(out.devices(0), "system");

    // First match in device order; placeholders keep later indices.
    const std::vector<std::string> names = {"NO", "Radio", "Radio 2", "Radio ", "Radio  "};
    EXPECT_EQ(portaudio_audioif::find_device(names, "Radio"), 1);
    EXPECT_EQ(portaudio_audioif::find_device(names, "Radio "), 2);  // "Radio 2" comes first
    EXPECT_EQ(portaudio_audioif::find_device(names, "Radi"), 1);
    EXPECT_EQ(portaudio_audioif::find_device(names, "Rad"), -1);
}

// A device with no capture ports: "NI" holds its place in the input list, and
// the channel cannot open on it.
TEST(JackPlaceholders, DeviceWithoutInputIsListedAsNI) {
    private_server server("tavrel_pl_" + std::to_string(getpid()), {"-C", "0"});
    setenv("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
    ASSERT_TRUE(server.start());
    mailbox::drain_all();
    settings_standin settings(settings_for("system"));
    portaudio_audioif ai(false);
    ASSERT_EQ(ai.load_config(), 0);
    ASSERT_TRUE(eventually([] { return mailbox::audio_ctrl_req().has_consumer(); }));
    AudioControlMsg in = control(SOURCE_GET_DEVICES);
    ASSERT_EQ(in.devices_size(), 1);
    EXPECT_EQ(in.devices(0), "NI");
    AudioControlMsg out = control(SINK_GET_DEVICES);
    ASSERT_EQ(out.devices_size(), 1);
    EXPECT_EQ(out.devices(0), "system");
    mailbox::log().drain();
    EXPECT_EQ(ai.open_device(), -1);
    EXPECT_TRUE(log_has("No such input device. system"));
}

}  // namespace tavrel

// The operator's headset on PortAudio, through a JACK server of the test's
// own with the dummy driver at 8 kHz (one JACK server has one rate; the
// modem's tests use 48 kHz): a prompt played and recorded back with
// jack_rec, the microphone fed by jack_metro, device names found in the
// lists, and a stalled callback reported once (the watchdog on the manual
// clock); and through the bridge: push-to-talk sends the microphone, the
// channel's audio and decoded digital voice are heard.
#include "qt_common/portaudio_operator_audioif.h"

#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "backendmsg.pb.h"
#include "bus/clock.h"
#include "bus/mailboxes.h"
#include "encodermsg.pb.h"
#include "modem/audio/tests/jack/jack_util.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/tests/jack/headset_util.h"
#include "qt_common/tests/test_support.h"
#include "rawdatamsg.pb.h"

namespace tavrel {

namespace {

using namespace qt_test;
using namespace jack_test;

class Headset : public testing::Test {
protected:
    void SetUp() override {
        ensure_app();
        setenv("JACK_DEFAULT_SERVER", server.name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        ASSERT_TRUE(server.start());
        mailbox::drain_all();
        tavrel::clock::install_manual();
        audio = std::make_unique<portaudio_operator_audioif>(false);
        ASSERT_TRUE(audio->is_running());
    }
    void TearDown() override {
        if (audio) audio->stop();
        audio.reset();
        tavrel::clock::use_steady();
    }
    // Opens the headset on the JACK device and lets the stream run a while
    // (a JACK stream closed soon after it opened can crash libjack).
    void open(const std::string& input) {
        audio->set_output_device("system", 8000);
        audio->set_input_device(input, 8000);
        ASSERT_EQ(audio->open_device(), 0);
        ASSERT_TRUE(audio->is_open());
        ASSERT_TRUE(wait_for([] { return !headset_port("out").empty(); }, 5000));
        QTest::qWait(200);
    }

    // jack_metro's clicks (1000 Hz, 0.5) into the headset's microphone;
    // its PID, or -1.
    pid_t metro_into_microphone() {
        pid_t metro = spawn(
            {"jack_metro", "-n", "metro", "-b", "600", "-D", "20", "-f", "1000", "-A", "0.5"});
        if (metro <= 0 || !wait_for([] { return has_port("metro:"); }, 5000)) return -1;
        std::string metro_port;
        for (const auto& p : jack_ports())
            if (starts_with(p, "metro:")) metro_port = p;
        return run({"jack_connect", metro_port, headset_port("in")}) == 0 ? metro : -1;
    }
    // jack_rec recording the headset's output for `secs` seconds.
    pid_t record(const std::string& path, int secs) {
        pid_t rec = spawn(
            {"jack_rec", "-f", path, "-d", std::to_string(secs), "-b", "16", headset_port("out")});
        EXPECT_TRUE(wait_for([] { return has_port("jackrec"); }, 5000));
        QTest::qWait(100);
        return rec;
    }
    bool finished(pid_t pid) {
        int status = -1;
        return wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 15000);
    }

    private_server server{"tavrel_hs_" + std::to_string(getpid()), {"-r", "8000"}};
    std::unique_ptr<portaudio_operator_audioif> audio;
};

}  // namespace

TEST_F(Headset, a_prompt_played_to_the_headset_is_recorded_back_as_it_was_written) {
    open("None");
    EXPECT_TRUE(headset_port("in").empty());  // output only
    QTemporaryDir dir;
    std::vector<int16_t> tone(2000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(12000 * std::sin(2 * M_PI * 500 * i / 8000.0) + 100 + (i % 7) * 100);
    const std::string prompt = dir.filePath("tone.wav").toStdString();
    write_tone(prompt, tone);
    const std::string recording = dir.filePath("rec.wav").toStdString();
    pid_t rec = spawn({"jack_rec", "-f", recording, "-d", "2", "-b", "16", headset_port("out")});
    ASSERT_GT(rec, 0);
    ASSERT_TRUE(wait_for([] { return has_port("jackrec"); }, 5000));
    QTest::qWait(100);

    audio->set_beep_level(1.0f);
    audio->play(QString::fromStdString(prompt));
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return waitpid(rec, &status, WNOHANG) == rec; }, 10000));

    // The recording holds the prompt's samples unchanged and in order. A
    // JACK server without real-time scheduling may lose whole periods under
    // load (the graph plays silence, or the recorder misses a cycle), so
    // the prompt may come with gaps; every sample that did arrive must be
    // the prompt's next, or its continuation after a gap.
    const std::vector<int16_t> got = wav_samples(recording);
    ASSERT_GT(got.size(), tone.size());
    auto same = [](int a, int b) { return std::abs(a - b) <= 1; };  // the float round trip
    std::size_t j = 0, matched = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] == 0) continue;  // silence: before, after or inside a gap
        ASSERT_LT(j, tone.size()) << "sample " << i << " after the whole prompt";
        if (!same(got[i], tone[j])) {
            std::size_t k = j + 1;
            for (; k < tone.size(); ++k) {
                bool run = true;
                for (std::size_t d = 0; d < 4 && run; ++d)
                    run =
                        i + d < got.size() && k + d < tone.size() && same(got[i + d], tone[k + d]);
                if (run) break;
            }
            ASSERT_LT(k, tone.size())
                << "sample " << i << " (" << got[i] << ") is not the prompt's";
            j = k;
        }
        ++j;
        ++matched;
    }
    EXPECT_GE(matched, tone.size() / 2);
}

TEST_F(Headset, the_microphone_delivers_whole_blocks_until_the_audio_stops) {
    open("system");
    ASSERT_FALSE(headset_port("in").empty());
    const pid_t metro = metro_into_microphone();
    ASSERT_GT(metro, 0);

    audio->set_mic_level(1.0f);
    std::vector<float> block(4000);
    unsigned int n = 4000;
    audio->pull(block.data(), n);
    ASSERT_EQ(n, 4000u);
    float peak = 0;
    for (float s : block) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.2f);  // half a second holds five clicks of 0.5

    // A pull waiting on the microphone is released by stop().
    std::atomic<unsigned int> got{0};
    std::thread mic([&] {
        unsigned int want = 80000;
        audio->pull(block.data(), want);
        got = want;
    });
    QTest::qWait(100);
    audio->stop();
    mic.join();
    EXPECT_EQ(got.load(), operator_audioif::stop_mark);
    EXPECT_FALSE(audio->is_open());
    kill(metro, SIGTERM);
    waitpid(metro, nullptr, 0);
}

TEST_F(Headset, push_to_talk_sends_the_microphone_to_the_engine_until_released) {
    open("system");
    const pid_t metro = metro_into_microphone();
    ASSERT_GT(metro, 0);

    backend_stub_qt bridge(nullptr, audio.get());
    std::vector<EncoderMsg> frames;
    QObject scope;
    QObject::connect(&bridge, &backend_stub_qt::sendToWsSocket, &scope, [&](QByteArray f) {
        BackendMsg env;
        ASSERT_TRUE(env.ParseFromArray(f.constData(), f.size()));
        EncoderMsg m;
        ASSERT_TRUE(m.ParseFromString(env.data()));
        frames.push_back(m);
    });
    bridge.set_operator_mic_level(1.0f);
    bridge.operatorPtt(true);
    ASSERT_TRUE(wait_for([&] { return frames.size() >= 2; }, 10000));
    bridge.operatorPtt(false);
    ASSERT_TRUE(wait_for([&] { return !frames.empty() && frames.back().eom(); }, 10000));
    QTest::qWait(400);  // and nothing more after the closing block
    ASSERT_GE(frames.size(), 3u);
    float peak = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].type(), ENC_AUDIO);
        EXPECT_EQ(frames[i].eom(), i + 1 == frames.size()) << i;
        ASSERT_EQ(frames[i].data().size(), 8000u);
        const float* s = reinterpret_cast<const float*>(frames[i].data().data());
        for (int k = 0; k < 2000; ++k) peak = std::max(peak, std::fabs(s[k]));
    }
    EXPECT_GT(peak, 0.2f);  // the clicks of 0.5 came through
    kill(metro, SIGTERM);
    waitpid(metro, nullptr, 0);
}

TEST_F(Headset, the_channel_and_digital_voice_are_heard_on_the_headset) {
    open("None");
    backend_stub_qt bridge(nullptr, audio.get());
    bridge.set_operator_channel_level(1.0f);
    bridge.setChannelAudio(true);
    bridge.setChannelAudioDV(true);
    auto raw = [&](int type, const std::string& data, bool eom) {
        RawDataMsg m;
        m.set_type(static_cast<MessageType>(type));
        m.set_data(data);
        m.set_eom(eom);
        bridge.raw_data_handler(m.SerializeAsString());
    };
    QTemporaryDir dir;

    // Received audio, as the modem hands it on: heard unchanged.
    const std::vector<short> speech = voice(1600);
    std::vector<float> channel(speech.size());
    for (std::size_t i = 0; i < speech.size(); ++i) channel[i] = speech[i] / 32768.0f;
    const std::string rec1 = dir.filePath("channel.wav").toStdString();
    pid_t rec = record(rec1, 1);
    raw(RAW_SOURCE_DATA,
        std::string(reinterpret_cast<const char*>(channel.data()), channel.size() * sizeof(float)),
        false);
    ASSERT_TRUE(finished(rec));
    EXPECT_GT(best_match(wav_samples(rec1), speech), 0.95);

    // Digital voice as the modem decodes it: what Debian's c2dec makes of
    // the same frames.
    const std::string coded = codec2_tool("c2enc", pcm_bytes(voice(8 * 320)));
    ASSERT_EQ(coded.size(), 48u);
    const std::string decoded = codec2_tool("c2dec", coded);
    ASSERT_EQ(decoded.size(), 8u * 320 * 2);
    std::vector<short> ref(decoded.size() / 2);
    std::memcpy(ref.data(), decoded.data(), decoded.size());
    const std::string rec2 = dir.filePath("voice.wav").toStdString();
    rec = record(rec2, 2);
    raw(DEC_AUDIO_DV, coded.substr(0, 20), false);
    raw(DEC_AUDIO_DV, coded.substr(20), true);
    ASSERT_TRUE(finished(rec));
    EXPECT_GT(best_match(wav_samples(rec2), ref), 0.95);
}

TEST_F(Headset, device_names_are_found_in_the_lists_or_refused) {
    const auto outputs = audio->get_output_devices();
    const auto inputs = audio->get_input_devices();
    ASSERT_GE(outputs.size(), 2u);
    EXPECT_EQ(outputs.front(), "Default");
    EXPECT_EQ(*inputs.begin(), "None");
    EXPECT_EQ(*std::next(inputs.begin()), "Default");
    // Every PortAudio device keeps its position in both lists.
    EXPECT_EQ(inputs.size(), outputs.size() + 1);

    {
        logged_lines out;
        audio->set_output_device("--", 8000);
        EXPECT_EQ(audio->open_device(), 0);
        EXPECT_FALSE(audio->is_open());
        EXPECT_EQ(out.count("No valid audio devices set yet."), 1);
    }
    {
        captured_stream err(std::cerr);
        audio->set_output_device("no such sound card", 8000);
        EXPECT_EQ(audio->open_device(), -1);
        EXPECT_FALSE(audio->is_open());
        EXPECT_EQ(err.count("Error: No such output device: no such sound card"), 1);
    }
    // A stored name that has since gained one character still opens.
    audio->set_output_device("syste", 8000);
    audio->set_input_device("None", 8000);
    EXPECT_EQ(audio->open_device(), 0);
    EXPECT_TRUE(audio->is_open());
    bool matched = false;
    std::string line;
    while (mailbox::log().have_mail() && mailbox::log().fetch(line))
        matched =
            matched || line.find("found match with single trailing space") != std::string::npos;
    EXPECT_TRUE(matched);
    QTest::qWait(200);
}

// A restart of PortAudio (for headsets attached since) leaves the headset
// closed and able to open again on the same names.
TEST_F(Headset, a_restart_of_portaudio_finds_the_devices_again) {
    open("system");
    {
        logged_lines log;
        audio->reinitialize();
        EXPECT_EQ(log.count("Portaudio operator audio reinitialized."), 1);
    }
    EXPECT_FALSE(audio->is_open());
    const auto outputs = audio->get_output_devices();
    EXPECT_NE(std::find(outputs.begin(), outputs.end(), "system"), outputs.end());
    ASSERT_EQ(audio->open_device(), 0);
    EXPECT_TRUE(audio->is_open());
    ASSERT_TRUE(wait_for([&] { return audio->callback_seen(); }, 10000));
    QTest::qWait(200);
}

TEST_F(Headset, a_stalled_callback_is_reported_once) {
    open("None");
    captured_stream err(std::cerr);
    auto called_back = [&] { return wait_for([&] { return audio->callback_seen(); }, 10000); };
    ASSERT_TRUE(called_back());
    EXPECT_FALSE(audio->watchdog_tick());
    tavrel::clock::advance_ms(portaudio_operator_audioif::watchdog_ms + 1);
    ASSERT_TRUE(called_back());
    EXPECT_FALSE(audio->watchdog_tick());  // a second without a stall

    server.pause();
    QTest::qWait(300);
    audio->watchdog_tick();  // the calls that came before the freeze
    int reports = 0;
    for (int i = 0; i < 5; ++i) {
        tavrel::clock::advance_ms(portaudio_operator_audioif::watchdog_ms + 1);
        reports += audio->watchdog_tick();
    }
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(err.count(": callback timeout!"), 1);

    // Callbacks resume: the watch starts over, and a running stream is not
    // reported again.
    server.resume();
    ASSERT_TRUE(called_back());
    EXPECT_FALSE(audio->watchdog_tick());
    tavrel::clock::advance_ms(portaudio_operator_audioif::watchdog_ms + 1);
    ASSERT_TRUE(called_back());
    EXPECT_FALSE(audio->watchdog_tick());
    EXPECT_EQ(err.count(": callback timeout!"), 1);
}

}  // namespace tavrel

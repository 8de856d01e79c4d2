// Digital voice from one operator to another through two real engines: the
// engines' sound cards cross-wired on a 48 kHz JACK server (the air), the
// operators' headsets on an 8 kHz server (a JACK server has one rate), the
// bridges set up and keyed as the station program does. Operator A's
// microphone hears speech played from a WAV file (A's headset output wired
// into its input); A holds the key while it plays. B listens to the channel
// with digital voice on; B's engine must decode the very frames A's bridge
// sent, and B's headset, recorded with jack_rec, must hold what Debian's
// c2dec makes of them.
#include <QSignalSpy>
#include <QTemporaryDir>

#include "backend/tests/engine_harness.h"
#include "backendmsg.pb.h"
#include "encodermsg.pb.h"
#include "modem/audio/tests/jack/jack_util.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/portaudio_operator_audioif.h"
#include "qt_common/tests/jack/headset_util.h"
#include "qt_common/tests/test_support.h"
#include "rawdatamsg.pb.h"

namespace tavrel {

namespace {

using qt_test::wait_for;

constexpr int link_ms = 30000;  // an engine to start, a sound card to open

// One operator: an engine of its own on the air server, the bridge to it,
// and a headset on the headset server.
struct operator_station {
    backend_test::engine_station station;
    std::unique_ptr<portaudio_operator_audioif> headset;
    std::unique_ptr<backend_stub_qt> bridge;
    std::string out_port, in_port;  // the headset's ports on the headset server

    // The engine on `air`; its sound card is opened later by the bridge.
    void start_engine(const std::string& air) {
        station.start({}, {"JACK_DEFAULT_SERVER=" + air, "JACK_NO_START_SERVER=1"}, {});
    }

    // The headset opened at 8 kHz (with or without microphone); its new
    // ports are found by comparing the port lists.
    void open_headset(bool microphone) {
        const auto before = qt_test::jack_ports();
        headset = std::make_unique<portaudio_operator_audioif>(false);
        headset->set_output_device("system", 8000);
        headset->set_input_device(microphone ? "system" : "None", 8000);
        ASSERT_EQ(headset->open_device(), 0);
        ASSERT_TRUE(wait_for(
            [&] {
                for (const auto& p : qt_test::jack_ports()) {
                    if (std::find(before.begin(), before.end(), p) != before.end()) continue;
                    if (p.find(":out") != std::string::npos) out_port = p;
                    if (p.find(":in") != std::string::npos) in_port = p;
                }
                return !out_port.empty() && (!microphone || !in_port.empty());
            },
            5000));
    }

    // The engine set up as a station with a channel (the radio keys only on
    // a channel it knows) and the radio tuned to it; then the bridge
    // connected, digital voice on and the sound card opened by the bridge, as
    // the station program does.
    void connect_and_set_up() {
        backend_test::station_plan plan;
        plan.open_sound_card = false;
        station.configure(plan);
        ASSERT_FALSE(testing::Test::HasFailure());
        bridge = std::make_unique<backend_stub_qt>(nullptr, headset.get());
        QSignalSpy connected(bridge.get(), &backend_stub_qt::ctrlConnected);
        bridge->setWsToken(QString::fromStdString(station.eng->token));
        bridge->setWsUrl(QString::fromStdString(station.eng->url()));
        bridge->openCtrlConnection();
        ASSERT_TRUE(wait_for([&] { return connected.count() == 1; }, link_ms));
        bridge->setChannelAudioDV(true);
        bridge->stream_open_device();
    }

    void stop() {
        bridge.reset();
        if (headset) headset->stop();
        headset.reset();
        station.stop(qt_test::wait_ms);
    }
};

class DigitalVoice : public testing::Test {
protected:
    void SetUp() override {
        qt_test::ensure_app();
        setenv("JACK_NO_START_SERVER", "1", 1);
        ASSERT_TRUE(air.start());
        ASSERT_TRUE(ears.start());
        a.start_engine(air.name);
        b.start_engine(air.name);
        ASSERT_FALSE(HasFatalFailure());
        // The headsets' PortAudio (in this process) comes up on the 8 kHz
        // server; the engines run on the air's.
        on(ears);
        a.open_headset(true);
        ASSERT_FALSE(HasFatalFailure());
        b.open_headset(false);
        ASSERT_FALSE(HasFatalFailure());
    }
    void TearDown() override {
        if (HasFailure())
            for (auto* s : {&a, &b}) std::printf("%s", s->station.log_tail(100, "engine").c_str());
        b.stop();
        a.stop();
    }
    // The server that the JACK tools talk to from now on.
    static void on(const jack_test::private_server& s) {
        setenv("JACK_DEFAULT_SERVER", s.name.c_str(), 1);
    }

    // The two engines' sound cards, each one's output into the other's input.
    void cross_wire() {
        on(air);
        std::vector<std::pair<std::string, std::string>> cards;  // out, in
        ASSERT_TRUE(wait_for(
            [&] {
                cards = jack_test::sound_cards();
                return cards.size() == 2;
            },
            link_ms))
            << "the two sound cards are not both on the air";
        ASSERT_TRUE(jack_test::connect(cards[0].first, cards[1].second));
        ASSERT_TRUE(jack_test::connect(cards[1].first, cards[0].second));
        on(ears);
    }

    jack_test::private_server air{
        "tavrel_dv_air_" + std::to_string(getpid()), {"-p", "1024"}, true};
    // The headsets' server in real time and synchronous, as the air's: a
    // headset client late on a busy machine would otherwise miss periods,
    // and A's microphone would lose speech that the bridge never saw.
    jack_test::private_server ears{
        "tavrel_dv_ears_" + std::to_string(getpid()), {"-r", "8000", "-p", "256"}, true, true};
    operator_station a, b;
};

}  // namespace

TEST_F(DigitalVoice, speech_at_one_microphone_is_heard_at_the_other_headset) {
    a.connect_and_set_up();
    ASSERT_FALSE(HasFatalFailure());
    b.connect_and_set_up();
    ASSERT_FALSE(HasFatalFailure());
    cross_wire();
    ASSERT_FALSE(HasFatalFailure());
    b.bridge->set_operator_channel_level(1.0f);
    b.bridge->setChannelAudio(true);
    a.bridge->set_operator_mic_level(1.0f);
    a.bridge->set_operator_beep_level(1.0f);

    // A's microphone hears A's own headset, which plays the speech.
    ASSERT_TRUE(jack_test::connect(a.out_port, a.in_port));
    QTemporaryDir dir;
    const std::string speech_wav = dir.filePath("speech.wav").toStdString();
    const std::vector<short> speech = qt_test::voice(2 * 8000);
    qt_test::write_tone(speech_wav, speech);

    // The frames A's bridge sends to its engine.
    std::string sent;
    bool closed = false;
    QObject scope;
    QObject::connect(a.bridge.get(), &backend_stub_qt::sendToWsSocket, &scope, [&](QByteArray f) {
        BackendMsg env;
        EncoderMsg m;
        if (!env.ParseFromArray(f.constData(), f.size()) || env.type() != ENC_AUDIO_DV ||
            !m.ParseFromString(env.data()))
            return;
        sent += m.data();
        closed = closed || m.eom();
    });

    const std::string recording = dir.filePath("b.wav").toStdString();
    const pid_t rec =
        jack_test::spawn({"jack_rec", "-f", recording, "-d", "8", "-b", "16", b.out_port});
    ASSERT_GT(rec, 0);
    ASSERT_TRUE(wait_for([] { return qt_test::has_port("jackrec"); }, 5000));

    // What B's engine decodes, as its raw-data stream carries it.
    backend_test::ws_client b_raw(b.station.eng->url(), b.station.eng->token);
    ASSERT_TRUE(b_raw.wait_open());
    b_raw.text("sub rawdata");
    // Subscribed once the channel's audio flows to it.
    ASSERT_TRUE(wait_for([&] { return !b_raw.frames().empty(); }, link_ms));
    // The key is held until A's microphone has heard 2.3 s (the speech and
    // a little more): a headset stream on a busy server delivers less than
    // the wall clock, and what counts is what it delivered.
    constexpr uint64_t key_down = 23 * 8000 / 10;
    const uint64_t heard_from = a.headset->microphone_samples();
    a.bridge->operatorPtt(true);
    a.headset->play(QString::fromStdString(speech_wav));
    ASSERT_TRUE(
        wait_for([&] { return a.headset->microphone_samples() - heard_from >= key_down; }, link_ms))
        << "A's microphone delivered " << a.headset->microphone_samples() - heard_from
        << " samples in " << link_ms << " ms";
    const uint64_t key_down_heard = a.headset->microphone_samples() - heard_from;
    a.bridge->operatorPtt(false);
    ASSERT_TRUE(wait_for([&] { return closed; }, 10000)) << "A's bridge never closed the voice";
    ASSERT_EQ(sent.size() % 6, 0u);
    // Every 40 ms frame of what the microphone delivered while the key was
    // held went out (the closing frame carries the rest, padded); frames of
    // the microphone's queue from before the key only add to them.
    EXPECT_GE(sent.size() / 6, key_down_heard / 320)
        << key_down_heard << " samples heard while the key was held, " << sent.size() / 6
        << " frames sent";

    int status = -1;
    ASSERT_TRUE(wait_for([&] { return waitpid(rec, &status, WNOHANG) == rec; }, 30000));

    // B's engine decoded the very frames A's bridge sent, and ended the
    // reception.
    std::string received;
    bool ended = false;
    for (const auto& f : b_raw.frames()) {
        RawDataMsg m;
        if (f.type() == RAW_SINK_DATA && m.ParseFromString(f.data()) && m.type() == DEC_AUDIO_DV) {
            received += m.data();
            ended = ended || m.eom();
        }
    }
    EXPECT_EQ(qt_test::hex(received), qt_test::hex(sent));
    EXPECT_TRUE(ended);

    // What an independent codec2 decoder makes of A's frames, against
    // what B heard. The comparison starts where the speech has begun.
    const std::string decoded = qt_test::codec2_tool("c2dec", sent);
    ASSERT_EQ(decoded.size(), sent.size() / 6 * 320 * 2);
    std::vector<short> ref(decoded.size() / 2);
    std::memcpy(ref.data(), decoded.data(), decoded.size());
    std::size_t first = 0;
    while (first < ref.size() && std::abs(ref[first]) < 2000) ++first;
    ASSERT_LT(first + 2000, ref.size()) << "A's microphone never heard the speech";
    const std::vector<int16_t> heard = qt_test::wav_samples(recording);
    const double match = qt_test::best_match(heard, ref, first + 800);
    std::printf("B's headset against c2dec of A's frames: %.3f\n", match);
    EXPECT_GT(match, 0.9);
}

}  // namespace tavrel

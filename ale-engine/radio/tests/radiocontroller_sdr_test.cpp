// The radio controller with the example SDR driver and the real SDR audio
// channel and modem of channel 0, in a temporary folder: received samples
// reach the modem's receive chain, a transmission reaches the transmit file
// between PTT on and off, and a driver change while the modem waits to key
// the radio completes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>

#include "decodermsg.pb.h"
#include "encodermsg.pb.h"
#include "modem/ale/mil_std_188_141a_encoder.h"
#include "modem/audio/sdr_audioif.h"
#include "modem/channel/modem.h"
#include "modem/sim/channel.h"
#include "modem/sim/signals.h"
#include "radio/drivers/example_radio_driver.h"
#include "rawdatamsg.pb.h"
#include "test_support.h"

namespace tavrel {

using namespace radio_test;

namespace {

constexpr double pi = 3.14159265358979323846;

std::vector<float> tone(double hz, size_t n, float amplitude) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2 * pi * hz * i / 48000.0));
    return v;
}

// Zero crossings per second of a stretch of samples at 48 kHz.
double frequency_of(const std::vector<float>& v, size_t from, size_t to) {
    size_t crossings = 0;
    for (size_t i = from + 1; i < to; ++i) crossings += (v[i - 1] < 0) != (v[i] < 0);
    return crossings / 2.0 / ((to - from) / 48000.0);
}

// An ALE call at 48 kHz with half a second of quiet before and one second
// after it, as the example driver's raw file of a channel.
void write_ale_call(const std::string& path, const std::string& to, const std::string& from) {
    mil_std_188_141a_encoder enc;
    ASSERT_EQ(enc.encode_ale_call_probe(0, to, from, 0, 0, 0, false, 0, 0, false, false, 0, false,
                                        false, 0, 0, false, false, 0),
              0);
    std::vector<float> audio(4000, 0.0f), block(8000);
    for (int n; (n = enc.work(block.data(), static_cast<int>(block.size()))) > 0;)
        audio.insert(audio.end(), block.begin(), block.begin() + n);
    audio.resize(audio.size() + 8000, 0.0f);
    std::vector<float> x = sim::interpolate_to_48k(audio);
    // With light noise, as the air brings it: 0.0025 of noise power over the
    // whole 24 kHz band, that is 0.0025 * 3 / 24 in 3 kHz.
    for (auto& v : x) v *= 0.5f;
    sim::channel_settings air;
    air.rate = 48000;
    air.signal_power = 0.0025 * 3.0 / 24.0;
    air.snr_db = 0;
    air.seed = 7;
    x = sim::apply_channel(x, air);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * 4));
}

double rms(const float* v, size_t n) {
    double p = 0;
    for (size_t i = 0; i < n; ++i) p += v[i] * v[i];
    return n ? std::sqrt(p / n) : 0;
}

struct SdrRadio : ::testing::Test {
    bench b{settings_map{{"radioType", "SDRExample@"}}};
    std::atomic<int> modems_made{0};

    void SetUp() override {
        add_channel({"Alpha", 7100000, "USB"});
        std::vector<float> rx = tone(1000, 48000, 0.5f);
        std::ofstream f(b.dir.path + "/example_driver_test_rx_chan0.raw", std::ios::binary);
        f.write(reinterpret_cast<const char*>(rx.data()),
                static_cast<std::streamsize>(rx.size() * 4));
    }

    radio_options options() {
        radio_options o = b.options();
        const std::string folder = b.dir.path;
        o.example_driver = [folder] { return std::make_unique<ExampleRadioDriver>(folder); };
        o.sdr_audio = {};  // the real SDR channel
        o.make_modem = [this](dataif* audio, uint32_t channel) {
            ++modems_made;
            return std::make_unique<modem>(audio, channel);
        };
        return o;
    }

    void start() {
        b.start(options());
        ASSERT_TRUE(eventually([&] { return b.rc->modem_count() == 1; }));
    }

    static void order_tune(int ms) {
        EncoderMsg o;
        o.set_type(ENC_CW);
        o.set_subtype(EncoderMsg::TUNE);
        o.set_tune_preamble(ms);
        std::string bytes;
        o.SerializeToString(&bytes);
        mailbox::encodermsg().deliver(bytes);
    }
};

}  // namespace

TEST_F(SdrRadio, ReceivedSamplesReachTheModemsReceiveChain) {
    start();
    EXPECT_TRUE(b.rc->cat_open());
    // The modem's tap of its receive chain (8 kHz after decimation) carries
    // the file's tone at its level times the input gain (0.75).
    double level = 0;
    ASSERT_TRUE(eventually([&] {
        for (const std::string& raw : take(mailbox::rawdatamsg())) {
            RawDataMsg m;
            if (!m.ParseFromString(raw) || m.type() != RAW_SOURCE_DATA) continue;
            const size_t n = m.data().size() / 4;
            std::vector<float> v(n);
            std::memcpy(v.data(), m.data().data(), n * 4);
            level = std::max(level, rms(v.data(), n));
        }
        return level > 0.2;
    })) << level;
    EXPECT_LT(level, 0.5 * 0.75 / std::sqrt(2.0) * 1.2);
}

TEST_F(SdrRadio, ATransmissionReachesTheFileBetweenPttOnAndOff) {
    start();
    take_events();
    order_tune(500);
    // The modem keys the radio through the controller, plays, and releases
    // PTT once the driver has written the last block.
    std::vector<std::string> events;
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : take_events()) events.push_back(e);
        return std::count(events.begin(), events.end(), event_json(PTT, false, false)) > 0;
    }));
    const std::vector<std::string> ptt = {event_json(PTT, false, true), event_json(PTT)};
    std::vector<std::string> seen;
    for (const auto& e : events)
        if (e.find("\"type\":745") != std::string::npos) seen.push_back(e);
    EXPECT_EQ(seen, ptt);

    std::ifstream f(b.dir.path + "/example_driver_test_tx_chan0.raw", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // 500 ms of tone and 200 ms of silence, in whole blocks.
    const size_t samples = 24000 + 9600;
    ASSERT_EQ(bytes.size(), (samples + 1023) / 1024 * 4096);
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), bytes.size());
    EXPECT_NEAR(frequency_of(v, 1000, 23000), 750.0, 5.0);
    EXPECT_GT(rms(v.data() + 1000, 22000), 0.1);
    EXPECT_EQ(rms(v.data() + 24000, v.size() - 24000), 0.0);
}

// The front end asks for a driver change holding the request lock; the
// modem's transmit thread meanwhile waits for that lock to key the radio.
// The change is answered, the old modem stopped and a new one made.
TEST_F(SdrRadio, ADriverChangeWhileTheModemWaitsToKeyCompletes) {
    start();
    std::unique_lock<std::mutex> held(mailbox::cat_ctrl_mutex());
    order_tune(500);
    ASSERT_TRUE(eventually([] { return mailbox::encodermsg().size() == 0; }));
    // Give the transmit thread time to reach the lock; the test holds either
    // way, and only shows the wait when it has been reached.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    RadioControllerCtrlMsg m;
    m.set_type(CHANGE_DRIVER);
    m.set_radio_name("SDRExample@");
    m.set_reply_to(mailbox::identity::frontend);
    std::string bytes;
    m.SerializeToString(&bytes);
    mailbox::cat_ctrl_rep().drain();
    mailbox::cat_ctrl_req().deliver(bytes);
    std::string reply;
    ASSERT_TRUE(eventually([&] { return mailbox::cat_ctrl_rep().fetch(reply); }));
    held.unlock();
    RadioControllerCtrlMsg r;
    ASSERT_TRUE(r.ParseFromString(reply));
    EXPECT_EQ(r.type(), OK);

    ASSERT_TRUE(eventually([&] { return modems_made.load() == 2 && b.rc->modem_count() == 1; }));
    EXPECT_EQ(radio_request(SCAN_STATUS).type(), OK);
    // The replaced radio opens again and receives.
    EXPECT_EQ(radio_request(OPEN_DRIVER).type(), OK);
    EXPECT_TRUE(b.rc->cat_open());
}

// Two auxiliary receivers, each on the named channel of its network: every
// one decodes the call recorded in its own file and reports it with its
// logical channel and the frequency it was tuned to.
TEST(SdrAuxiliaryChannels, EachDecodesItsOwnFileAndReportsItsChannel) {
    bench b(settings_map{{"radioType", "SDRExample@"},
                         {"auxRxNetworkList", "NET1,NET2"},
                         {"auxRxChannelList", "ONE-B,TWO-A"}});
    // The decoders' settings (the radio's are the bench's).
    for (const auto& [name, value] :
         std::map<std::string, std::string>{{"myCall", "BASE"},
                                            {"AleCallDetectThreshold", "30"},
                                            {"ScCallDetectThreshold", "50"},
                                            {"selCalDetectThreshold", "8"},
                                            {"selCalEnable", "0"},
                                            {"selCal32Enable", "0"},
                                            {"selCallEnable", "0"},
                                            {"TuneToneAmplitude", "50"}})
        b.db->newSetting(name, value);
    add_channel({"Alpha", 7100000, "USB"});
    add_channel({"ONE-A", 3600000, "USB"});
    add_channel({"ONE-B", 3700000, "USB"});
    add_channel({"TWO-A", 10100000, "USB"});
    add_network({"NET1", 0, 6, 0, 0, false, true, "ONE-A,ONE-B"});
    add_network({"NET2", 0, 6, 0, 0, false, true, "TWO-A"});
    write_ale_call(b.dir.path + "/example_driver_test_rx_chan1.raw", "BASE", "ONE");
    write_ale_call(b.dir.path + "/example_driver_test_rx_chan2.raw", "BASE", "TWO");
    {
        std::vector<float> silence(48000, 0.0f);
        std::ofstream f(b.dir.path + "/example_driver_test_rx_chan0.raw", std::ios::binary);
        f.write(reinterpret_cast<const char*>(silence.data()),
                static_cast<std::streamsize>(silence.size() * 4));
    }
    radio_options o = b.options();
    const std::string folder = b.dir.path;
    o.example_driver = [folder] { return std::make_unique<ExampleRadioDriver>(folder); };
    o.sdr_audio = {};
    o.make_modem = {};
    b.start(std::move(o));
    ASSERT_TRUE(eventually([&] { return b.rc->modem_count() == 3; }));
    for (uint32_t k : {1u, 2u}) {
        ASSERT_NE(b.rc->channel_modem(k), nullptr);
        EXPECT_EQ(b.rc->channel_modem(k)->get_logical_channel(), k);
    }

    std::map<int, DecoderMsg> first;  // by logical channel
    ASSERT_TRUE(eventually(
        [&] {
            std::string raw;
            while (mailbox::decodermsg().fetch(raw)) {
                DecoderMsg m;
                if (m.ParseFromString(raw) && m.type() == DEC_MIL_STD_188_141A_ALE)
                    first.emplace(m.logical_channel(), m);
            }
            return first.count(1) && first.count(2);
        },
        30000));
    EXPECT_EQ(first.count(0), 0u);
    EXPECT_EQ(first[1].from_address(), "ONE");
    EXPECT_EQ(first[1].frequency(), 3700000);  // the channel named, not the first
    EXPECT_EQ(first[2].from_address(), "TWO");
    EXPECT_EQ(first[2].frequency(), 10100000);
    for (int k : {1, 2}) {
        ASSERT_EQ(first[k].to_address_size(), 1);
        EXPECT_EQ(first[k].to_address(0), "BASE");
    }
}

// A modem stopped before its audio channel (which delivers nothing) still
// leaves its receive thread.
TEST(ModemChannels, AModemStoppedBeforeItsSilentAudioChannelStops) {
    bench b;
    sdr_audioif audio(true);
    ASSERT_EQ(audio.load_config(), 0);
    audio.open_device();
    for (uint32_t channel : {1u, 0u}) {
        SCOPED_TRACE(channel);
        auto m = std::make_unique<modem>(&audio, channel);
        std::atomic<bool> done{false};
        std::thread stopper([&] {
            m->stop();
            done = true;
        });
        const bool stopped = eventually([&] { return done.load(); });
        if (!stopped) audio.stop();  // let the stopper finish before failing
        stopper.join();
        EXPECT_TRUE(stopped);
    }
    audio.stop();
}

}  // namespace tavrel

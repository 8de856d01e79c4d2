// The operator's own audio in the bridge, on a headset without a sound
// device (the buffers are the real ones; the test plays the sound card):
// push-to-talk frames through the stand-in engine, digital voice against
// Debian's c2enc and c2dec as the independent codec, and the raw-data blocks
// that reach the headset, its digital-voice decoder and the waterfall feed.
#include <cmath>

#include "backendmsg.pb.h"
#include "decoderctrlmsg.pb.h"
#include "encodermsg.pb.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/operator_audioif.h"
#include "qt_common/tests/test_support.h"
#include "rawdatamsg.pb.h"

namespace tavrel {

namespace {

using namespace qt_test;

// The headset's buffers without a device: the test feeds the microphone and
// drains the speaker as the sound library's callback would.
class bare_headset : public operator_audioif {
public:
    std::list<std::string> get_input_devices() override {
        return {"Default", "NI", "Line In", "NI"};
    }
    std::list<std::string> get_output_devices() override {
        return {"Default", "Speakers", "NO", "NO"};
    }
    void close_device() override {
        device_open.store(false);
        wake_microphone();
    }
    int open_device() override {
        device_open.store(true);
        return 0;
    }
    void reinitialize() override { ++reinitialized; }

    // Feeds the microphone, never faster than it is read, so nothing is
    // overwritten in its ring.
    void speak(const std::vector<float>& samples) {
        for (std::size_t at = 0; at < samples.size();) {
            ASSERT_TRUE(wait_for([&] { return mic_free() >= 100; }, 10000));
            const std::size_t n = std::min<std::size_t>(mic_free(), samples.size() - at);
            for (std::size_t i = 0; i < n; ++i) buf_push_back(samples[at + i]);
            at += n;
        }
    }
    int mic_free() {
        std::lock_guard<std::mutex> lk(mic_mutex);
        return mic_slots - 1 - int(mic_buffer.size());
    }
    std::vector<float> drain(std::size_t n) {
        std::vector<float> out(n);
        for (auto& s : out)
            if (!buf_pop_front(s)) s = 0.0f;
        return out;
    }
    std::size_t deep_size() {
        std::lock_guard<std::mutex> lk(speaker_mutex);
        return deep_buffer.size();
    }
    bool muted() const { return mute.load(); }

    int reinitialized = 0;
};

// A float sample that becomes exactly `v` in 16 bits (truncated toward zero).
float exact(int v) { return (v + (v < 0 ? -0.5f : 0.5f)) / 32767.0f; }

struct sent_frame {
    int type;
    EncoderMsg msg;
};

struct fixture : ::testing::Test {
    fixture() { ensure_app(); }
    void SetUp() override {
        headset.open_device();
        headset.set_mic_level(1.0f);
        headset.set_channel_level(1.0f);
        bridge = std::make_unique<backend_stub_qt>(nullptr, &headset);
    }
    void TearDown() override {
        headset.stop();
        bridge.reset();
    }
    // The encoder frames the engine received (other requests left out).
    std::vector<sent_frame> encoder_frames() {
        std::vector<sent_frame> r;
        for (const std::string& f : link->frames()) {
            const int type = std::stoi(f.substr(0, f.find(' ')));
            if (type != ENC_AUDIO && type != ENC_AUDIO_DV) continue;
            sent_frame s{type, {}};
            s.msg.ParseFromString(unhex(f.substr(f.find(' ') + 1)));
            r.push_back(s);
        }
        return r;
    }
    bool wait_frames(std::size_t n) {
        return wait_for([&] { return encoder_frames().size() >= n; }, 10000);
    }
    void connect_engine() {
        link = std::make_unique<standin_link>(*bridge);
        ASSERT_TRUE(link->connected);
    }
    static std::string raw(int type, const std::string& data, bool eom = false) {
        RawDataMsg m;
        m.set_type(static_cast<MessageType>(type));
        m.set_data(data);
        m.set_eom(eom);
        return m.SerializeAsString();
    }
    static std::string floats(const std::vector<float>& v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
    }

    bare_headset headset;
    std::unique_ptr<backend_stub_qt> bridge;
    std::unique_ptr<standin_link> link;
};

using backend_stub_qt_audio = fixture;

}  // namespace

TEST_F(backend_stub_qt_audio, plain_blocks_while_pressed_and_exactly_one_closing_block) {
    connect_engine();
    std::vector<float> block(2000);
    for (int i = 0; i < 2000; ++i) block[i] = 0.001f * (i % 500);
    bridge->operatorPtt(true);
    EXPECT_TRUE(headset.muted());  // the operator does not hear the channel meanwhile
    headset.speak(block);
    headset.speak(block);
    ASSERT_TRUE(wait_frames(2));
    bridge->operatorPtt(false);
    EXPECT_FALSE(headset.muted());
    headset.speak(block);
    ASSERT_TRUE(wait_frames(3));
    // After the closing block the microphone is not read.
    headset.speak(std::vector<float>(block.begin(), block.begin() + 1000));
    QTest::qWait(400);

    const auto frames = encoder_frames();
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].type, ENC_AUDIO);
        EXPECT_EQ(frames[i].msg.type(), ENC_AUDIO);
        EXPECT_EQ(frames[i].msg.eom(), i == 2) << i;
        ASSERT_EQ(frames[i].msg.data().size(), 8000u);
    }
    // The samples travel as they came, at the microphone level.
    std::vector<float> got(2000);
    std::memcpy(got.data(), frames[1].msg.data().data(), 8000);
    EXPECT_FLOAT_EQ(got[1], 0.001f);
    EXPECT_FLOAT_EQ(got[499], 0.499f);
}

TEST_F(backend_stub_qt_audio, a_release_on_a_closed_device_still_ends_the_transmission) {
    connect_engine();
    bridge->operatorPtt(true);
    headset.speak(std::vector<float>(2000, 0.1f));
    ASSERT_TRUE(wait_frames(1));
    headset.close_device();  // the operator closes the headset with the key down
    QTest::qWait(300);
    EXPECT_EQ(encoder_frames().size(), 1u);
    bridge->operatorPtt(false);
    ASSERT_TRUE(wait_frames(2));
    const auto frames = encoder_frames();
    EXPECT_FALSE(frames[0].msg.eom());
    EXPECT_TRUE(frames[1].msg.eom());
    EXPECT_TRUE(frames[1].msg.data().empty());
}

// The microphone stops delivering at the release, its device still open (a
// stream stalled on a busy sound server): the closing block goes out all the
// same, after a bounded wait, with what had come, so the modem ends the
// transmission. In plain audio and in digital voice.
TEST_F(backend_stub_qt_audio, a_microphone_that_stops_at_the_release_still_ends_the_transmission) {
    connect_engine();
    std::size_t before = 0;
    for (const bool dv : {false, true}) {
        SCOPED_TRACE(dv ? "digital voice" : "plain audio");
        bridge->setChannelAudioDV(dv);
        bridge->operatorPtt(true);
        headset.speak(std::vector<float>(dv ? 640 : 2000, 0.1f));
        ASSERT_TRUE(wait_frames(before + (dv ? 2 : 1)));
        bridge->operatorPtt(false);
        ASSERT_TRUE(wait_frames(before + (dv ? 3 : 2))) << "the transmission was never closed";
        const auto frames = encoder_frames();
        ASSERT_EQ(frames.size(), before + (dv ? 3 : 2));
        for (std::size_t i = before; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].msg.eom(), i + 1 == frames.size()) << i;
        EXPECT_EQ(frames.back().type, dv ? ENC_AUDIO_DV : ENC_AUDIO);
        before = frames.size();
    }
}

TEST_F(backend_stub_qt_audio, digital_voice_frames_are_codec2_1200_as_c2enc_codes_them) {
    connect_engine();
    bridge->setChannelAudioDV(true);
    // Five whole frames while pressed, then 100 samples and the release:
    // the last frame is padded with silence and closes the transmission.
    const std::vector<short> speech = voice(5 * 320 + 100);
    std::vector<float> mic(speech.size());
    for (std::size_t i = 0; i < speech.size(); ++i) mic[i] = exact(speech[i]);
    bridge->operatorPtt(true);
    headset.speak(std::vector<float>(mic.begin(), mic.begin() + 1600));
    ASSERT_TRUE(wait_frames(5));
    headset.speak(std::vector<float>(mic.begin() + 1600, mic.end()));
    QTest::qWait(100);
    bridge->operatorPtt(false);
    headset.close_device();  // the rest of the frame never comes
    ASSERT_TRUE(wait_frames(6));
    QTest::qWait(300);

    std::vector<short> padded = speech;
    padded.resize(6 * 320, 0);
    const std::string reference = codec2_tool("c2enc", pcm_bytes(padded));
    ASSERT_EQ(reference.size(), 36u);
    const auto frames = encoder_frames();
    ASSERT_EQ(frames.size(), 6u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].type, ENC_AUDIO_DV);
        EXPECT_EQ(frames[i].msg.subtype(), EncoderMsg::MIL_STD_188_110A_1200_SHORT);
        EXPECT_EQ(frames[i].msg.eom(), i == 5) << i;
        EXPECT_EQ(hex(frames[i].msg.data()), hex(reference.substr(6 * i, 6))) << "frame " << i;
    }
    // The request that switches the modem's digital-voice decoder.
    DecoderCtrlMsg dv;
    dv.set_type(DEC_SET_MS110_DV_ENABLE);
    dv.set_enable(true);
    dv.set_reply_to("127.0.0.1:5000");
    EXPECT_EQ(link->frames().front(), "514 " + hex(dv.SerializeAsString()));
}

TEST_F(backend_stub_qt_audio, full_scale_and_beyond_become_the_16_bit_extremes) {
    connect_engine();
    bridge->setChannelAudioDV(true);
    // Full scale, beyond it and NaN are held at +-32767; the codec of the
    // same 16-bit frame gives the same bytes.
    std::vector<float> mic(320);
    std::vector<short> expect(320);
    const float in[] = {1.0f, -1.0f, 0.5f, 3.0f, -7.0f, NAN};
    const short out[] = {32767, -32767, 16383, 32767, -32767, -32767};
    for (int i = 0; i < 320; ++i) {
        mic[i] = in[i % 6];
        expect[i] = out[i % 6];
    }
    bridge->operatorPtt(true);
    headset.speak(mic);
    ASSERT_TRUE(wait_frames(1));
    bridge->operatorPtt(false);
    headset.close_device();
    ASSERT_TRUE(wait_frames(2));
    expect.resize(640, 0);
    const std::string reference = codec2_tool("c2enc", pcm_bytes(expect));
    ASSERT_EQ(reference.size(), 12u);
    EXPECT_EQ(hex(encoder_frames()[0].msg.data()), hex(reference.substr(0, 6)));
}

TEST_F(backend_stub_qt_audio, channel_audio_reaches_the_headset_at_its_levels) {
    const std::vector<float> tone = {0.5f, -0.25f, 1.0f, 0.125f};
    bridge->raw_data_handler(raw(RAW_SOURCE_DATA, floats(tone)));
    EXPECT_EQ(headset.drain(4), std::vector<float>(4, 0.0f));  // channel audio off

    bridge->setChannelAudio(true);
    bridge->raw_data_handler(raw(RAW_SOURCE_DATA, floats(tone) + "xy"));  // remainder ignored
    EXPECT_EQ(headset.drain(4), tone);
    bridge->raw_data_handler(raw(RAW_SINK_DATA, floats(tone)));
    EXPECT_EQ(headset.drain(4), (std::vector<float>{0.125f, -0.0625f, 0.25f, 0.03125f}));

    // No type, another type, or no RawDataMsg at all: nothing is played.
    qt_messages log;
    bridge->raw_data_handler(raw(0, floats(tone)));
    bridge->raw_data_handler(raw(DEC_EVT_MODEM, floats(tone)));
    bridge->raw_data_handler(std::string("\xff\xff\xff", 3));
    EXPECT_EQ(headset.drain(4), std::vector<float>(4, 0.0f));
    EXPECT_EQ(log.count("FAILED TO PARSE"), 1);

    // The same blocks arrive as frames of the engine's raw-data stream.
    BackendMsg env;
    env.set_type(RAW_SINK_DATA);
    env.set_data(raw(RAW_SOURCE_DATA, floats(tone)));
    const std::string bytes = env.SerializeAsString();
    bridge->backend_recv(QByteArray(bytes.data(), int(bytes.size())));
    EXPECT_EQ(headset.drain(4), tone);
}

TEST_F(backend_stub_qt_audio, the_waterfall_feed_gets_audio_blocks_only_while_it_is_on) {
    std::vector<std::string> fed;
    bridge->setWaterfallFeed([&](const std::string& b) { fed.push_back(b); });
    const std::string sink = raw(RAW_SINK_DATA, floats({0.5f}));
    const std::string source = raw(RAW_SOURCE_DATA, floats({0.5f}));
    bridge->raw_data_handler(sink);
    EXPECT_TRUE(fed.empty());
    bridge->setWaterfallData(true);  // channel audio stays off
    bridge->raw_data_handler(sink);
    bridge->raw_data_handler(source);
    bridge->raw_data_handler(raw(DEC_AUDIO_DV, "abcdef"));
    EXPECT_EQ(fed, (std::vector<std::string>{sink, source}));
}

TEST_F(backend_stub_qt_audio, received_digital_voice_is_decoded_as_c2dec_decodes_it) {
    // Eight coded frames of speech, as c2enc makes them.
    const std::vector<short> speech = voice(8 * 320);
    const std::string coded = codec2_tool("c2enc", pcm_bytes(speech));
    ASSERT_EQ(coded.size(), 48u);
    const std::string decoded = codec2_tool("c2dec", coded);
    ASSERT_EQ(decoded.size(), 8u * 320 * 2);

    bridge->setChannelAudioDV(true);
    bridge->raw_data_handler(raw(DEC_AUDIO_DV, coded.substr(0, 12)));
    EXPECT_EQ(headset.deep_size(), 0u);  // channel audio off: not decoded

    bridge->setChannelAudio(true);
    bridge->raw_data_handler(raw(DEC_AUDIO_DV, coded.substr(0, 4)));
    EXPECT_EQ(headset.deep_size(), 0u);
    bridge->raw_data_handler(raw(DEC_AUDIO_DV, coded.substr(4, 8)));
    EXPECT_EQ(headset.deep_size(), 640u);  // two frames, nothing left over
    // Three bytes with the end of the transmission are dropped, so the next
    // transmission starts on a frame boundary.
    bridge->raw_data_handler(raw(DEC_AUDIO_DV, coded.substr(12, 3), true));
    EXPECT_EQ(headset.deep_size(), 640u);
    bridge->raw_data_handler(raw(DEC_AUDIO_DV, coded.substr(12, 36), true));
    ASSERT_EQ(headset.deep_size(), 8u * 320);

    // The deep buffer plays once it holds more than 2000 samples.
    const std::vector<float> heard = headset.drain(8 * 320);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        short ref;
        std::memcpy(&ref, decoded.data() + 2 * i, 2);
        ASSERT_FLOAT_EQ(heard[i], ref / 32768.0f) << "sample " << i;
    }
}

// The engine sends the channel's audio all the time, and channel audio has
// the headset first: during a voice reception and while its voice plays,
// the channel (the modem's signal) is held back, or the voice would never
// be heard. Without digital voice, or once the voice has played, the
// channel is heard again.
TEST_F(backend_stub_qt_audio, received_digital_voice_is_heard_over_the_channels_audio) {
    const std::string coded = codec2_tool("c2enc", pcm_bytes(voice(8 * 320)));
    ASSERT_EQ(coded.size(), 48u);
    const std::vector<float> warble(100, 0.5f);
    bridge->setChannelAudio(true);
    bridge->setChannelAudioDV(true);
    bridge->raw_data_handler(raw(RAW_SOURCE_DATA, floats(warble)));
    EXPECT_EQ(headset.drain(100), warble);  // no voice yet: the channel is heard

    bridge->raw_data_handler(raw(DEC_AUDIO_DV, coded.substr(0, 24)));
    bridge->raw_data_handler(raw(RAW_SOURCE_DATA, floats(warble)));
    bridge->raw_data_handler(raw(DEC_AUDIO_DV, coded.substr(24), true));
    bridge->raw_data_handler(raw(RAW_SOURCE_DATA, floats(warble)));  // the voice still plays
    std::vector<float> heard = headset.drain(8 * 320);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 0.5f), 0);
    EXPECT_EQ(headset.deep_size(), 0u);
    // Played out: the channel again.
    bridge->raw_data_handler(raw(RAW_SOURCE_DATA, floats(warble)));
    EXPECT_EQ(headset.drain(100), warble);

    // A reception whose end never comes gives the channel back after a
    // silence of two seconds.
    bridge->raw_data_handler(raw(DEC_AUDIO_DV, coded.substr(0, 6)));
    bridge->raw_data_handler(raw(RAW_SOURCE_DATA, floats(warble)));
    heard = headset.drain(400);  // the frame, and nothing of the channel
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 0.5f), 0);
    bridge->raw_data_handler(raw(RAW_SOURCE_DATA, floats(warble)));
    EXPECT_EQ(headset.drain(100), std::vector<float>(100, 0.0f));
    QTest::qWait(2100);
    bridge->raw_data_handler(raw(RAW_SOURCE_DATA, floats(warble)));
    EXPECT_EQ(headset.drain(100), warble);

    // Digital voice off: the channel is never held back.
    bridge->setChannelAudioDV(false);
    bridge->raw_data_handler(raw(RAW_SOURCE_DATA, floats(warble)));
    EXPECT_EQ(headset.drain(100), warble);
}

TEST_F(backend_stub_qt_audio, device_slots_pass_to_the_headset_without_placeholders) {
    EXPECT_EQ(bridge->get_operator_devices(), (QVariantList{"Default", "Speakers"}));
    EXPECT_EQ(bridge->get_operator_input_devices(), (QVariantList{"Default", "Line In"}));
    bridge->stop_operator_audio();
    EXPECT_FALSE(headset.is_open());
    bridge->start_operator_audio();
    EXPECT_TRUE(headset.is_open());
    bridge->reinitialize_audio();
    EXPECT_EQ(headset.reinitialized, 1);
    EXPECT_EQ(bridge->set_operator_channel_mute(true), 0);
    EXPECT_TRUE(headset.muted());
    EXPECT_EQ(bridge->set_operator_channel_mute(false), 0);
    EXPECT_EQ(bridge->set_operator_channel_level(0.5f), 0);
    bridge->setChannelAudio(true);
    bridge->raw_data_handler(raw(RAW_SOURCE_DATA, floats({0.5f})));
    EXPECT_FLOAT_EQ(headset.drain(1)[0], 0.25f);

    // A bridge without a headset (the engine alone) answers the same.
    backend_stub_qt bare(nullptr, nullptr);
    EXPECT_TRUE(bare.get_operator_devices().isEmpty());
    EXPECT_EQ(bare.set_operator_mic_level(1.0f), 0);
    bare.operatorPtt(true);
    bare.raw_data_handler(raw(RAW_SOURCE_DATA, floats({0.5f})));
    bare.operatorPtt(false);
}

}  // namespace tavrel

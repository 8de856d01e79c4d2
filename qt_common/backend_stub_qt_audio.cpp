// The operator's own audio in the bridge: the slots that pass device and
// level choices to the headset, push-to-talk, the microphone thread that
// sends the headset's microphone to the modem's encoder (plain samples, or
// codec2 digital voice carried by the 110A modem), and the handler of the
// engine's raw-data blocks, which feeds the headset and the waterfall.
//
// The microphone thread is the only user of codec_tx; the GUI thread (the
// raw-data handler) the only user of codec_rx.
#include <codec2/codec2.h>

#include <QDebug>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "backendmsg.pb.h"
#include "encodermsg.pb.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/operator_audioif.h"
#include "rawdatamsg.pb.h"

namespace tavrel {

namespace {

// Samples of one plain-audio block: 250 ms at 8000 Hz.
constexpr unsigned plain_block = 2000;
// The level at which the operator hears the own transmission.
constexpr float sidetone_level = 0.25f;
// Digital voice comes in bursts of one interleaver block (0.6 s at the
// voice rate); this much without a byte ends a reception that never
// brought its end.
constexpr auto dv_silence = std::chrono::seconds(2);
// After the release the closing block waits this long at most for the
// microphone (it takes 250 ms to fill a plain block): a stream that stopped
// delivering must not keep the transmission open.
constexpr auto closing_wait = std::chrono::seconds(1);

QVariantList without(const std::list<std::string>& names, const char* placeholder) {
    QVariantList out;
    for (const std::string& n : names)
        if (n != placeholder) out << QString::fromStdString(n);
    return out;
}

// A float sample to 16 bits, truncated toward zero. Samples beyond full
// scale are held at it: the product would not fit in 16 bits.
short to_pcm16(float s) {
    if (!(s >= -1.0f)) s = s > 0 ? 1.0f : -1.0f;  // NaN too
    if (s > 1.0f) s = 1.0f;
    return static_cast<short>(s * 32767.0f);
}

QByteArray envelope(MessageType type, const std::string& inner) {
    BackendMsg msg;
    msg.set_type(type);
    msg.set_data(inner);
    const std::string bytes = msg.SerializeAsString();
    return QByteArray(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

void backend_stub_qt::codec_deleter::operator()(CODEC2* c) const { codec2_destroy(c); }

backend_stub_qt::codec_ptr backend_stub_qt::new_voice_codec() {
    codec_ptr c(codec2_create(CODEC2_MODE_1200));
    if (c) codec2_set_natural_or_gray(c.get(), 1);
    return c;
}

// Slots.

void backend_stub_qt::setChannelAudio(bool val) { channel_audio.store(val); }

void backend_stub_qt::setChannelAudioDVCrypto(bool val) { dv_privacy.store(val); }

void backend_stub_qt::operatorPtt(bool val) {
    if (audio) audio->set_mute(val);
    ptt.store(val);
    // A pull waiting on the microphone learns of the release now.
    if (audio && !val) audio->wake_microphone();
}

QVariantList backend_stub_qt::get_operator_devices() {
    return audio ? without(audio->get_output_devices(), "NO") : QVariantList();
}

QVariantList backend_stub_qt::get_operator_input_devices() {
    return audio ? without(audio->get_input_devices(), "NI") : QVariantList();
}

void backend_stub_qt::start_operator_audio() {
    if (audio) audio->open_device();
}

void backend_stub_qt::stop_operator_audio() {
    if (audio) audio->close_device();
}

void backend_stub_qt::reinitialize_audio() {
    if (audio) audio->reinitialize();
}

void backend_stub_qt::operator_play(QString filename) {
    if (audio) audio->play(filename);
}

int backend_stub_qt::set_operator_output_device(QString name, int rate) {
    if (audio) audio->set_output_device(name.toLocal8Bit().toStdString(), rate);
    return 0;
}

int backend_stub_qt::set_operator_input_device(QString name, int rate) {
    if (audio) audio->set_input_device(name.toLocal8Bit().toStdString(), rate);
    return 0;
}

int backend_stub_qt::set_operator_beep_level(float level) {
    if (audio) audio->set_beep_level(level);
    return 0;
}

int backend_stub_qt::set_operator_mic_level(float level) {
    if (audio) audio->set_mic_level(level);
    return 0;
}

int backend_stub_qt::set_operator_channel_level(float level) {
    if (audio) audio->set_channel_level(level);
    return 0;
}

int backend_stub_qt::set_operator_channel_mute(bool val) {
    if (audio) audio->set_mute(val);
    return 0;
}

// The microphone thread.

void backend_stub_qt::operator_mic_audio_loop() {
    const unsigned frame = codec_tx ? unsigned(codec2_samples_per_frame(codec_tx.get())) : 320;
    const unsigned coded = codec_tx ? unsigned((codec2_bits_per_frame(codec_tx.get()) + 7) / 8) : 6;
    std::vector<float> block(std::max(frame, plain_block));
    std::vector<short> speech(frame);
    std::vector<unsigned char> bits(coded);
    std::deque<float> queue;
    bool was_ptt = false;
    qDebug().noquote() << "operator Mic Audio thread running";

    auto nap = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    while (running.load()) {
        if (!ptt.load() && !was_ptt) {
            nap();
            continue;
        }
        const bool dv = channel_audio_dv.load() && codec_tx;
        unsigned got = dv ? frame : plain_block;
        if (audio)
            audio->pull(block.data(), got, ptt, closing_wait);
        else
            got = 0;
        if (got == operator_audioif::stop_mark) got = 0;
        const bool now = ptt.load();
        // The key is up and this transmission has begun (an earlier block,
        // or samples of this one): this block closes it.
        const bool release = !now && (was_ptt || got > 0);
        // Nothing from the microphone: wait while the key is held. At the
        // release the closing frame goes out all the same, so the modem
        // always learns that the transmission has ended.
        if (got == 0 && !release) {
            nap();
            continue;
        }
        if (dv) {
            queue.insert(queue.end(), block.begin(), block.begin() + got);
            // The closing block is padded to whole frames, so nothing of
            // this transmission is left to start the next one.
            if (release)
                while (queue.empty() || queue.size() % frame != 0) queue.push_back(0.0f);
            while (queue.size() >= frame) {
                for (unsigned i = 0; i < frame; ++i) {
                    speech[i] = to_pcm16(queue.front());
                    queue.pop_front();
                }
                codec2_encode(codec_tx.get(), bits.data(), speech.data());
                EncoderMsg m;
                m.set_type(ENC_AUDIO_DV);
                m.set_subtype(EncoderMsg::MIL_STD_188_110A_1200_SHORT);
                m.set_data(bits.data(), bits.size());
                m.set_eom(!now && queue.size() < frame);
                Q_EMIT sendToWsSocket(envelope(ENC_AUDIO_DV, m.SerializeAsString()));
            }
        } else {
            EncoderMsg m;
            m.set_type(ENC_AUDIO);
            m.set_data(block.data(), got * sizeof(float));
            m.set_eom(!now);
            Q_EMIT sendToWsSocket(envelope(ENC_AUDIO, m.SerializeAsString()));
        }
        was_ptt = now;
    }
}

// Raw data from the engine.

void backend_stub_qt::raw_data_handler(const std::string& block) {
    RawDataMsg m;
    if (!m.ParseFromString(block)) {
        qWarning().noquote() << QString("%1:%2 FAILED TO PARSE").arg(__func__).arg(__LINE__);
        return;
    }
    const int type = m.type();
    const bool audio_block = type == RAW_SINK_DATA || type == RAW_SOURCE_DATA;
    // The waterfall's feed.
    if (audio_block && waterfall_data.load() && waterfall_feed) waterfall_feed(block);

    if (!channel_audio.load() || !audio) return;
    const std::string& data = m.data();
    // While digital voice is received and until its queue has played, the
    // channel's own audio (the modem's signal) is not played: the headset
    // gives channel audio priority, and the engine sends it all the time,
    // so the voice would never be heard. A reception whose end never came
    // gives the channel back after a silence of a few interleaver blocks.
    if (type == RAW_SOURCE_DATA && channel_audio_dv.load()) {
        if (dv_receiving && std::chrono::steady_clock::now() - dv_last_bytes > dv_silence)
            dv_receiving = false;
        if (dv_receiving || audio->deep_pending()) return;
    }
    if (audio_block) {
        std::vector<float> samples(data.size() / sizeof(float));
        std::memcpy(samples.data(), data.data(), samples.size() * sizeof(float));
        if (type == RAW_SINK_DATA)
            for (float& s : samples) s *= sidetone_level;
        audio->push(samples.data(), samples.size());
        return;
    }
    if (type != DEC_AUDIO_DV || !channel_audio_dv.load() || !codec_rx) return;
    dv_receiving = !m.eom();
    dv_last_bytes = std::chrono::steady_clock::now();
    const unsigned frame = unsigned(codec2_samples_per_frame(codec_rx.get()));
    const unsigned coded = unsigned((codec2_bits_per_frame(codec_rx.get()) + 7) / 8);
    rx_voice.insert(rx_voice.end(), data.begin(), data.end());
    std::vector<unsigned char> bits(coded);
    std::vector<short> speech(frame);
    std::vector<float> out(frame);
    while (rx_voice.size() >= coded) {
        std::copy_n(rx_voice.begin(), coded, bits.begin());
        rx_voice.erase(rx_voice.begin(), rx_voice.begin() + coded);
        codec2_decode(codec_rx.get(), speech.data(), bits.data());
        for (unsigned i = 0; i < frame; ++i) out[i] = speech[i] / 32768.0f;
        audio->push_deep(out.data(), out.size());
    }
    if (m.eom()) rx_voice.clear();
}

}  // namespace tavrel

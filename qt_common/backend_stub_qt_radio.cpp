// Requests to the radio controller, the modem's encoder and decoder, and the
// modem's sound-card interface: one message per slot, arguments copied
// unchanged (the services decide what they accept). Answers come back as
// replies of the same type through the dispatcher.
#include <QDebug>

#include "controlmsg.pb.h"
#include "decoderctrlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "qt_common/backend_stub_qt.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace tavrel {

namespace {

// Builds requests for four message classes through one template, send_msg(), which the helpers
// rc(), enc(), dec() and audio_if() bind to a class each. A slot picks the helper for its service,
// names the type and, where there are arguments, passes a lambda that copies them in; the bytes
// then go to send(). The plain on/off radio settings use rc_send_bool() from the link controller
// file instead, so this requester must stay equal to the one there, or replies to radio requests
// would be addressed in two ways.
const char* const requester = "127.0.0.1:5000";
std::string utf8(const QString& s) { return s.toStdString(); }

// Msg has to be named by the caller, since it cannot be deduced from a lambda passed as a
// std::function. It needs set_reply_to(), set_type() and SerializeAsString(). With reply_to false
// the requester field stays unset.
template <class Msg>
void send_msg(backend_stub_qt& b, MessageType type, const std::function<void(Msg&)>& fill,
              bool reply_to = true) {
    Msg m;
    if (reply_to) m.set_reply_to(requester);
    m.set_type(type);
    if (fill) fill(m);
    b.send(type, m.SerializeAsString());
}

// Without a fill the message carries just requester and type, which is enough for commands such as
// OPEN_DRIVER. The 0 is fixed and tells nothing about the radio controller's answer.
int rc(backend_stub_qt& b, MessageType type,
       const std::function<void(RadioControllerCtrlMsg&)>& fill = nullptr) {
    send_msg<RadioControllerCtrlMsg>(b, type, fill);
    return 0;
}

int enc(backend_stub_qt& b, MessageType type,
        const std::function<void(EncoderCtrlMsg&)>& fill = nullptr) {
    send_msg<EncoderCtrlMsg>(b, type, fill);
    return 0;
}

// fill has no default here, unlike in rc() and enc(): the decoder requests below all carry a
// value.
int dec(backend_stub_qt& b, MessageType type, const std::function<void(DecoderCtrlMsg&)>& fill) {
    send_msg<DecoderCtrlMsg>(b, type, fill);
    return 0;
}

void audio_if(backend_stub_qt& b, MessageType type,
              const std::function<void(AudioControlMsg&)>& fill = nullptr) {
    send_msg<AudioControlMsg>(b, type, fill);
}

}  // namespace

// Radio controller.

int backend_stub_qt::changeCatControl(QString radio) {
    // Only names the radio; opening the driver is a separate request, sent by openCat().
    return rc(*this, CHANGE_DRIVER,
              [&](RadioControllerCtrlMsg& m) { m.set_radio_name(utf8(radio)); });
}

int backend_stub_qt::openCat() { return rc(*this, OPEN_DRIVER); }

int backend_stub_qt::changeCatSerialDevice(QString name, int baud, int bits, int parity,
                                           int stopbits, bool rtscts) {
    // "None" is the settings' word for no CAT port.
    if (name == QLatin1String("None")) return 0;
    // The port and its line settings travel together as one devices entry. The entry belongs to m,
    // so d must not be kept beyond the lambda. The comparison above is exact: "none" or an empty
    // name gets this far and is sent as a port name.
    return rc(*this, CHANGE_SERIAL_DEVICE, [&](RadioControllerCtrlMsg& m) {
        SerialDevice* d = m.add_devices();
        d->set_name(utf8(name));
        d->set_baud(baud);
        d->set_bits(bits);
        d->set_parity(parity);
        d->set_stopbits(stopbits);
        d->set_rtscts(rtscts);
    });
}

int backend_stub_qt::changePttSerialDevice(QString device) {
    // Only the name is set in the entry, no line settings. "None" has no special case here and is
    // sent like any other name.
    return rc(*this, CHANGE_PTT_DEVICE,
              [&](RadioControllerCtrlMsg& m) { m.add_devices()->set_name(utf8(device)); });
}

int backend_stub_qt::setPttControlType(QString type) {
    return rc(*this, CHANGE_PTT_TYPE,
              [&](RadioControllerCtrlMsg& m) { m.set_ptt_type(utf8(type)); });
}

void backend_stub_qt::setPullRtsHigh(bool val) { rc_send_bool(SET_PULL_RTS_HIGH, val); }
void backend_stub_qt::setPullDtrHigh(bool val) { rc_send_bool(SET_PULL_DTR_HIGH, val); }
void backend_stub_qt::setUseDataMode(bool val) { rc_send_bool(SET_USE_DATA_MODE, val); }

void backend_stub_qt::getSerialDevices() {
    qDebug().noquote() << "void backend_stub_qt::getSerialDevices(): Called!";
    rc(*this, GET_SERIAL_DEVICES);
}

void backend_stub_qt::getSupportedRadios() { rc(*this, GET_SUPPORTED_RADIOS); }
void backend_stub_qt::getChannel() { rc(*this, GET_CHANNEL); }
void backend_stub_qt::getRadioCaps() { rc(*this, GET_RADIO_CAPS); }

// The null QString counts as empty in tuneChannel(), so setFrequency(7100.0) sends frequency
// 7100.0 and logical channel 0 with no channels entry.
int backend_stub_qt::setFrequency(double newFreq) { return tuneChannel(QString(), newFreq); }

// The radio controller selects the channel named when it is on the
// frequency, else tunes by the frequency (an empty name: by it alone).
int backend_stub_qt::tuneChannel(QString name, double freq) {
    // The frequency is set even when a name is given, because the radio controller needs it to
    // check the named channel and to fall back on.
    return rc(*this, SET_FREQUENCY, [&](RadioControllerCtrlMsg& m) {
        m.set_frequency(freq);
        m.set_logical_channel(0);
        if (!name.isEmpty()) m.add_channels()->set_name(utf8(name));
    });
}

int backend_stub_qt::channelUp() { return rc(*this, CHANNEL_UP); }
int backend_stub_qt::channelDown() { return rc(*this, CHANNEL_DOWN); }
int backend_stub_qt::setMemMode() { return rc(*this, SET_MEM_MODE); }

int backend_stub_qt::changeMode(QString newmode) {
    return rc(*this, CHANGE_MODE, [&](RadioControllerCtrlMsg& m) { m.set_mode(utf8(newmode)); });
}

int backend_stub_qt::changeAgc(QString newagc) {
    return rc(*this, CHANGE_AGC, [&](RadioControllerCtrlMsg& m) { m.set_agc(utf8(newagc)); });
}

int backend_stub_qt::changeSql(QString newsql) {
    return rc(*this, CHANGE_SQUELCH,
              [&](RadioControllerCtrlMsg& m) { m.set_squelch(utf8(newsql)); });
}

int backend_stub_qt::setModeData() { return rc(*this, SET_MODE_DATA); }
int backend_stub_qt::setModeVoice() { return rc(*this, SET_MODE_VOICE); }

int backend_stub_qt::setScan(bool value) {
    // Starting and stopping share this type; the boolean tells them apart.
    return rc(*this, SET_SCAN, [&](RadioControllerCtrlMsg& m) {
        m.set_boolean(value);
        m.set_logical_channel(0);
    });
}

int backend_stub_qt::volumeUp() { return rc(*this, VOLUME_UP); }
int backend_stub_qt::volumeDown() { return rc(*this, VOLUME_DOWN); }

int backend_stub_qt::volumeSet(float level) {
    // The level is absolute and is not clamped here, while volumeUp() and volumeDown() send no
    // amount at all.
    return rc(*this, VOLUME_SET, [&](RadioControllerCtrlMsg& m) { m.set_level(level); });
}

// Sent without a requester: the radio controller's reply to it is not routed
// back to this connection.
int backend_stub_qt::setMuteDisabled(bool val) {
    // Calls send_msg() directly because rc() has no way to leave out the requester.
    send_msg<RadioControllerCtrlMsg>(
        *this, USER_MUTE_DISABLE, [&](RadioControllerCtrlMsg& m) { m.set_boolean(val); }, false);
    return 0;
}

// Modem encoder and decoder.

int backend_stub_qt::enc_set_id(QString id) {
    // Reaches the encoder only; the decoder's id is set separately, through dec_set_id().
    return enc(*this, ENC_SET_ID, [&](EncoderCtrlMsg& m) { m.set_id(utf8(id)); });
}

int backend_stub_qt::dec_set_id(QString id) {
    return dec(*this, DEC_SET_ID, [&](DecoderCtrlMsg& m) { m.set_id(utf8(id)); });
}

// The modem decodes digital voice only while the operator listens to it.
void backend_stub_qt::setChannelAudioDV(bool val) {
    // Stored before the message goes out, so that by the time the decoder can act on the change,
    // readers of the flag already see the new value.
    channel_audio_dv.store(val);
    dec(*this, DEC_SET_MS110_DV_ENABLE, [&](DecoderCtrlMsg& m) { m.set_enable(val); });
}

int backend_stub_qt::set_call_detect_threshold(float threshold) {
    // This threshold and the selcall one below have their own type and their own field, so type
    // and setter must be changed as a pair.
    return dec(*this, DEC_SET_CALL_DETECT_THRESHOLD,
               [&](DecoderCtrlMsg& m) { m.set_call_detect_threshold(threshold); });
}

int backend_stub_qt::set_selcall_call_detect_threshold(float threshold) {
    return dec(*this, DEC_SET_SC_CALL_DETECT_THRESHOLD,
               [&](DecoderCtrlMsg& m) { m.set_sc_call_detect_threshold(threshold); });
}

// Goes to the encoder alone. sink_tx_abort() is the audio interface's own abort, and neither slot
// calls the other.
int backend_stub_qt::abort_message() { return enc(*this, TX_ABORT); }

// Modem audio interface.

void backend_stub_qt::sink_get_devices() { audio_if(*this, SINK_GET_DEVICES); }
void backend_stub_qt::source_get_devices() { audio_if(*this, SOURCE_GET_DEVICES); }
void backend_stub_qt::stream_open_device() { audio_if(*this, STREAM_OPEN_DEVICE); }
void backend_stub_qt::stream_close_device() { audio_if(*this, STREAM_CLOSE_DEVICE); }

void backend_stub_qt::set_output_level(float val) {
    // Output and input level fill the same value field, so only the type says which one is meant.
    audio_if(*this, SET_OUTPUT_LEVEL, [&](AudioControlMsg& m) { m.set_value(val); });
}

void backend_stub_qt::set_input_level(float val) {
    audio_if(*this, SET_INPUT_LEVEL, [&](AudioControlMsg& m) { m.set_value(val); });
}

void backend_stub_qt::sink_tx_abort() { audio_if(*this, SINK_TX_ABORT); }

}  // namespace tavrel

// Replies of the radio controller, the audio interface, the encoder and the
// decoder, and the radio, audio and log events. A reply that does not parse
// takes its error path; a radio event that is not a JSON object raises
// nothing.
#include <QDebug>
#include <exception>
#include <iostream>

#include "bus/log.h"
#include "controlmsg.pb.h"
#include "decoderctrlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/qt_message_rule.h"
#include "radio/radio_event.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace tavrel {

namespace {

// Text fields reach QML up to their first zero byte.
QString text(const std::string& s) { return QString::fromUtf8(s.c_str()); }

// True when the reply parsed and its type is `success`; otherwise the
// diagnostic line with `prefix` and false.
template <class Msg>
bool succeeded(Msg& m, const std::string& data, int success, const char* prefix) {
    // A failed parse can leave fields half filled, so the parse result is tested before the type.
    // On a failure the type is still printed, with the "(unparsed)" mark telling the reader not to
    // rely on it.
    const bool parsed = m.ParseFromString(data);
    if (parsed && m.type() == success) return true;
    TAVREL_LOGS(WARNING) << prefix << int(m.type()) << (parsed ? "" : " (unparsed)") << std::endl;
    return false;
}

// Not limited to radio replies: the sink's device list and the codec replies below log with this
// prefix too.
const char* const rc_prefix = "backend_stub_qt: unexpected response: ";
const char* const sink_prefix = "audiostream_sink_stub_qt unexpected response: ";
const char* const rc_failed = "Radio control command failed";

}  // namespace

// Folds two kinds of failure into one result: deserialize_json may return false or throw, and
// either way the caller sees false. An exception not derived from std::exception would still pass
// through.
bool backend_stub_qt::radioEventMsgParse(const std::string& data, RadioEventMsgB& event) {
    try {
        return event.deserialize_json(data);
    } catch (const std::exception& e) {
        TAVREL_LOGS(ERROR) << "failed to deserialize_json: " << e.what() << std::endl;
        return false;
    }
}

// `type` is the request being answered, while the type inside the message tells success or
// failure. The message is parsed once, ahead of the switch, so each case only decides what a good
// or a failed reply means for the pages. The list and channel requests fail with no more than the
// log line; the others also raise an error signal.
void backend_stub_qt::rc_reply(int type, const std::string& data) {
    RadioControllerCtrlMsg m;
    const bool ok = succeeded(m, data, OK, rc_prefix);
    switch (type) {
        case GET_SERIAL_DEVICES: {
            // A failed list leaves the pages' previous one standing.
            if (!ok) return;
            QVariantList names;
            for (const SerialDevice& d : m.devices()) {
                names << text(d.name());
                TAVREL_LOGS(DEBUG) << ": got serial device name " << d.name().c_str() << std::endl;
            }
            Q_EMIT radioControllerGetSerialDevices(names);
            return;
        }
        case GET_SUPPORTED_RADIOS: {
            if (!ok) return;
            QVariantList names;
            for (const SupportedRadio& r : m.radios()) names << text(r.name());
            Q_EMIT radioControllerGetSupportedRadios(names);
            return;
        }
        // A good reply ends in catConnected whether or not a channel came with it. When there is
        // one, its signal goes out first, so the pages have the channel before they hear of the
        // connection.
        case GET_CHANNEL: {
            if (!ok) return;
            // The radio controller answered: its assets are up, with or
            // without a channel (a fresh station has none yet).
            if (m.channels_size() == 0) {
                TAVREL_LOGS(DEBUG) << "Channel list is empty!" << std::endl;
                Q_EMIT catConnected();
                return;
            }
            // The first entry alone is read; further ones in the reply are ignored.
            const ::Channel& c = m.channels(0);
            Q_EMIT channel(text(c.name()), text(c.net()), text(c.mode()), c.frequency(), c.voice());
            Q_EMIT catConnected();
            return;
        }
        // A failure raises two signals: the error carries the message text, and catDisconnected
        // resets the connection state. Dropping the second would leave the pages showing whatever
        // state they had before the attempt.
        case OPEN_DRIVER:
            if (ok) {
                Q_EMIT catConnected();
            } else {
                Q_EMIT radioControllerError(rc_failed);
                Q_EMIT catDisconnected();
            }
            return;
        // The reply's boolean is the resulting release state: true means released and is shown as
        // disconnected, false means taken back and is shown as connected. A failed command counts
        // as disconnected, since the state is then not known to be good.
        case SET_RELEASE:
            if (!ok) {
                Q_EMIT radioControllerError(rc_failed);
                Q_EMIT catDisconnected();
            } else if (m.boolean()) {
                Q_EMIT catDisconnected();
            } else {
                Q_EMIT catConnected();
            }
            return;
        // A failure here raises the error but leaves the connection state alone, unlike
        // OPEN_DRIVER and SET_RELEASE.
        case GET_RADIO_CAPS:
            if (ok)
                Q_EMIT radioCaps({text(m.cap_modes()), text(m.cap_agc_levels()),
                                  m.cap_volume_ctrl(), m.cap_network_select()});
            else
                Q_EMIT radioControllerError(rc_failed);
            return;
        // Plain commands land here: success is silent, and a failure raises the common error text
        // without touching the connection state.
        default:
            if (!ok) Q_EMIT radioControllerError(rc_failed);
    }
}

// The envelope's type picks the signal and with it the fields that are read; the event object
// holds fields for several kinds of event. Parsing comes first, so a broken event changes neither
// the pages nor scan_active.
void backend_stub_qt::radio_event(int type, const std::string& data) {
    RadioEventMsgB ev;
    if (!radioEventMsgParse(data, ev)) {
        TAVREL_LOGS(WARNING) << "FAILED to parse radio event" << std::endl;
        return;
    }
    switch (type) {
        case CHANNEL:
            Q_EMIT channel(text(ev.name()), text(ev.net()), text(ev.mode()), ev.frequency(),
                           ev.voice());
            break;
        // scan_active follows the signal, so a slot that runs during the emit still reads the
        // previous value. Keep that in mind before swapping the two lines.
        case SCANNING:
            if (ev.scanning()) {
                Q_EMIT scanning();
                scan_active = true;
            } else {
                Q_EMIT notScanning();
                scan_active = false;
            }
            break;
        case STATUS:
            Q_EMIT catStatus(text(ev.status()));
            break;
        // Reads the same scanning() field as SCANNING but reports the user's scan mode, so
        // scan_active stays as it is.
        case USER_SCAN_MODE:
            Q_EMIT userScanMode(ev.scanning());
            break;
        case VOICE_MODE:
            Q_EMIT voiceModeChange(ev.voice());
            break;
        case SQUELCH_CHANGED:
            Q_EMIT squelchChanged(text(ev.squelch()));
            break;
        // Both kinds carry their message in the status field, the one STATUS uses, but raise
        // catError instead of catStatus.
        case ERR:
        case PTT_ERROR:
            Q_EMIT catError(text(ev.status()));
            break;
        default:  // PTT, CYCLE_COMPLETE
            break;
    }
}

// Works in two passes. The first switch answers notices from their type and returns, so a notice
// with an empty or odd body still gets through. What remains is a reply, whose body must parse and
// carry the expected success type.
void backend_stub_qt::audio_reply(int type, const std::string& data) {
    // Notices that carry nothing but their type.
    switch (type) {
        case TX_COMPLETE:
            Q_EMIT txComplete();
            return;
        case TX_ACTIVE:
            Q_EMIT txActive();
            return;
        case AUDIO_IF_ERROR:
            Q_EMIT audioInterfaceError();
            return;
        case AUDIO_IF_FATAL: {
            // An event without the flag (an older engine) is taken as the
            // device not opening.
            AudioControlMsg m;
            // The flag travels in a numeric field, hence the threshold: 1 gives true, 0 gives
            // false. A body that does not parse short-circuits to false, and the signal goes out
            // all the same.
            Q_EMIT audioInterfaceFatal(m.ParseFromString(data) && m.value() > 0.5f);
            return;
        }
        case AUDIO_IF_OPEN:
            Q_EMIT audioInterfaceOpen();
            return;
        default:
            break;
    }

    AudioControlMsg m;
    switch (type) {
        // Success for a device list is DEVICE_LIST, not OK; a reply of type OK would take the
        // error path here.
        case SINK_GET_DEVICES: {
            if (!succeeded(m, data, DEVICE_LIST, rc_prefix)) {
                Q_EMIT sinkError("Sink get devices failed");
                return;
            }
            QVariantList devices;
            // An entry that is exactly "NO" is left out. If nothing else remains, the signal still
            // goes out with an empty list, which clears a stale one.
            for (const std::string& d : m.devices())
                if (d != "NO") devices << text(d);
            Q_EMIT sinkGetDevices(devices);
            return;
        }
        case SOURCE_GET_DEVICES: {
            // A failed source list is reported through sinkError as well; the text is what tells
            // the two directions apart.
            if (!succeeded(m, data, DEVICE_LIST, "backend_stub: unexpected response: ")) {
                Q_EMIT sinkError("Source get devices failed");
                return;
            }
            TAVREL_LOGS(DEBUG) << "INPUT DEVICE_LIST SIZE: " << m.devices_size() << std::endl;
            QVariantList devices;
            for (const std::string& d : m.devices()) {
                // The input list's counterpart of the "NO" entry in the sink list.
                if (d == "NI") continue;
                TAVREL_LOGS(DEBUG) << "backend_stub: got device " << d.c_str() << std::endl;
                devices << text(d);
            }
            Q_EMIT sourceGetDevices(devices);
            return;
        }
        case SET_OUTPUT_LEVEL:
        case STREAM_CLOSE_DEVICE:
        case STREAM_OPEN_DEVICE:
            if (!succeeded(m, data, OK, sink_prefix)) Q_EMIT sinkError("Sink command failed");
            return;
        case SET_INPUT_LEVEL:
            if (!succeeded(m, data, OK, sink_prefix)) Q_EMIT sinkError("Source command failed");
            return;
        // Unlike the level and stream commands above, an abort is also confirmed on success,
        // through txAbort.
        case SINK_TX_ABORT:
            if (succeeded(m, data, OK, sink_prefix))
                Q_EMIT txAbort();
            else
                Q_EMIT sinkError("Sink abort failed");
            return;
        default:
            return;
    }
}

// Serves two message classes. TX_ABORT and ENC_SET_ID are parsed as encoder messages and return
// early; whatever else arrives is parsed as a decoder message. A new encoder type must be added to
// the first test, or its body would be read as the wrong class. Decoder failures also go out
// through encoderError.
void backend_stub_qt::codec_reply(int type, const std::string& data) {
    if (type == TX_ABORT || type == ENC_SET_ID) {
        EncoderCtrlMsg m;
        const bool ok = succeeded(m, data, OK, rc_prefix);
        if (type == TX_ABORT) {
            if (ok)
                Q_EMIT messageAbort();
            else
                Q_EMIT encoderError("Encoder abort command failed");
        } else if (!ok) {
            Q_EMIT encoderError("Encoder SET_ID command failed");
        }
        return;
    }
    DecoderCtrlMsg m;
    if (!succeeded(m, data, OK, rc_prefix)) Q_EMIT encoderError("Decoder command failed");
}

void backend_stub_qt::log_event(const std::string& data) {
    // Built from pointer and length, so a zero byte does not cut the line short as it would in
    // text().
    const QString line = QString::fromUtf8(data.data(), static_cast<int>(data.size()));
    // The engine's own line, to the front end's own messages: never to the
    // engine's log, which would send it back here.
    qCDebug(engine_log_echo).noquote() << (line.endsWith('\n') ? line.left(line.size() - 1) : line);
    // The page receives the line unchanged, with its line end; the debug output above drops one
    // because qCDebug adds its own.
    Q_EMIT appendLog(line);
}

}  // namespace tavrel

// Replies of the radio controller, the audio interface, the encoder and the
// decoder, and the radio, audio and log events.
#include "qt_common/backend_stub_qt.h"
#include "radio/radio_event.h"

namespace tavrel {

bool backend_stub_qt::radioEventMsgParse(const std::string& data, RadioEventMsgB& event) {
    return event.deserialize_json(data);
}

void backend_stub_qt::rc_reply(int, const std::string&) {}

void backend_stub_qt::radio_event(int, const std::string&) {}

void backend_stub_qt::audio_reply(int, const std::string&) {}

void backend_stub_qt::codec_reply(int, const std::string&) {}

}  // namespace tavrel

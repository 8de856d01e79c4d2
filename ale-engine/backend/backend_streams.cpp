// The event streams: each thread takes what its service published for the
// front ends and sends it, unchanged, to every connection subscribed to its
// stream. A message is taken whether or not anybody listens.
#include "backend/backend.h"
#include "backendmsg.pb.h"
#include "bus/log.h"
#include "bus/mailboxes.h"
#include "bus/parse.h"
#include "controlmsg.pb.h"
#include "decodermsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "radio/radio_event.h"

namespace tavrel {

namespace {

template <class Msg>
bool protobuf_type(const std::string& bytes, int& type, const char* from) {
    Msg m;
    if (!parse_message(m, bytes, from, "event dropped")) return false;
    type = m.type();
    return true;
}

}  // namespace

void backend::stream_loop(mailbox::mailbox& box, uint32_t bit,
                          const std::function<bool(const std::string&, int&)>& type_of) {
    std::string bytes;
    while (running.load()) {
        box.wait();
        if (!running.load()) break;
        while (box.fetch(bytes)) {
            int type = 0;
            if (!type_of(bytes, type)) continue;
            forward(bit, type, bytes);
        }
    }
}

void backend::forward(uint32_t bit, int type, const std::string& bytes) {
    std::lock_guard<std::mutex> lk(connections_mutex);
    for (auto& c : connections) {
        if (!(c.second.subscriptions & bit)) continue;
        // Audio that a client is too far behind to take is dropped, not
        // queued ahead of what it asked for (raw_data_buffer_limit).
        if (bit == raw_data_bit && !raw_data_may_queue_locked(c.first, c.second, bytes.size()))
            continue;
        event_msg(c.first, c.second, type, bytes);
    }
}

void backend::event_msg(websocketpp::connection_hdl hdl, connection_data& d, int type,
                        const std::string& bytes) {
    BackendMsg msg;
    msg.set_type(static_cast<MessageType>(type));
    msg.set_data(bytes);
    send_locked(hdl, d, msg.SerializeAsString());
}

void backend::lc_event_loop() {
    stream_loop(mailbox::selcallcontroller_rxmsg(), 0x02, [](const std::string& b, int& t) {
        return protobuf_type<LinkControllerRxMsg>(b, t, "selcallcontroller_rxmsg");
    });
}

void backend::rc_event_loop() {
    stream_loop(mailbox::cat_events_stub(), 0x20, [](const std::string& b, int& t) {
        RadioEventMsgB ev;
        if (!ev.deserialize_json(b)) {
            // The text may be anything; it reaches the log only stripped.
            std::string reason = "not a JSON object with an integer type: " + b.substr(0, 80);
            TAVREL_LOG(ERROR, "failed to deserialize_json: " + reason);
            return false;
        }
        t = ev.type();
        return true;
    });
}

void backend::dec_event_loop() {
    stream_loop(mailbox::decodermsg_stub(), 0x10, [](const std::string& b, int& t) {
        return protobuf_type<DecoderMsg>(b, t, "decodermsg_stub");
    });
}

void backend::sink_event_loop() {
    stream_loop(mailbox::sink_event_stub(), 0x08, [](const std::string& b, int& t) {
        return protobuf_type<AudioControlMsg>(b, t, "sink_event_stub");
    });
}

void backend::raw_data_loop() {
    // Audio blocks go out unparsed, all under one frame type; the block's
    // own type tells received from transmitted audio.
    stream_loop(mailbox::rawdatamsg(), raw_data_bit, [](const std::string&, int& t) {
        t = RAW_SINK_DATA;
        return true;
    });
}

}  // namespace tavrel

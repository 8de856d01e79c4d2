/*
 * Turns one decoder report into a single line of JSON, walking its fields in a fixed order. Most
 * fields go through a small helper chosen by kind (text, whole number, real, flag), and these
 * helpers skip a value that is empty, zero or false, so a reader of the output must take a missing
 * key as that value. The type, the address list and the capabilities block are written directly
 * because they follow other rules. All of it appends to one rapidjson writer, which needs a value
 * after each key: code that returns early must do so before the key is written.
 */
#include "decoder_json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>

namespace tavrel {

namespace modemtool {

namespace {

using writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Text is written as 7-bit data: a byte that is no ASCII becomes "?" so the
// line always is valid JSON (control characters are escaped by the writer).
void text(writer& w, const char* key, const std::string& value) {
    // An empty field and one that was not set look the same in the output: no key at all.
    if (value.empty()) return;
    std::string ascii = value;
    for (char& c : ascii)
        if (static_cast<unsigned char>(c) > 0x7F) c = '?';
    w.Key(key);
    // The length is passed explicitly, so a zero byte inside the text is escaped and does not cut
    // the string short.
    w.String(ascii.c_str(), static_cast<rapidjson::SizeType>(ascii.size()));
}
// Negative values are not zero and are written. The 64-bit parameter holds signed and unsigned
// 32-bit fields without loss.
void number(writer& w, const char* key, long long v) {
    if (!v) return;
    w.Key(key);
    w.Int64(v);
}
// JSON has no NaN or infinity: such a value is written as null, so the
// key keeps a value and the line stays a valid document.
void real(writer& w, const char* key, double v) {
    // NaN compares unequal to 0, so it passes this test and reaches the null branch below;
    // negative zero compares equal and is left out.
    if (v == 0) return;
    w.Key(key);
    // With its default flags the rapidjson writer refuses a NaN or infinity and writes nothing,
    // which would leave the key just written without a value.
    if (std::isfinite(v))
        w.Double(v);
    else
        w.Null();
}
void flag(writer& w, const char* key, bool v) {
    if (!v) return;
    w.Key(key);
    w.Bool(true);
}

}  // namespace

std::string decoder_msg_json(const DecoderMsg& m) {
    rapidjson::StringBuffer buf;
    writer w(buf);
    w.StartObject();
    w.Key("type");
    // Written even when 0, as the number of the enum value and not its name, so a reader can
    // classify each line by this key.
    w.Int(m.type());
    // The key is left out for an empty list, but within a list empty entries are kept, so
    // positions hold: "AB" and "" give ["AB",""].
    if (m.to_address_size()) {
        w.Key("to_address");
        w.StartArray();
        for (const auto& a : m.to_address()) {
            // The same byte replacement as in text(), done here because an array element has no
            // key of its own.
            std::string ascii = a;
            for (char& c : ascii)
                if (static_cast<unsigned char>(c) > 0x7F) c = '?';
            w.String(ascii.c_str(), static_cast<rapidjson::SizeType>(ascii.size()));
        }
        w.EndArray();
    }
    text(w, "from_address", m.from_address());
    text(w, "from_address_type", m.from_address_type());
    text(w, "message", m.message());
    number(w, "message_type", m.message_type());
    number(w, "ber", m.ber());
    number(w, "sinad", m.sinad());
    number(w, "catagory", m.catagory());
    number(w, "arq", m.arq());
    // A coordinate of exactly 0 is left out like other zeros: latitude 0 with longitude 10 prints
    // gps_lon alone.
    real(w, "gps_lat", m.gps_lat());
    real(w, "gps_lon", m.gps_lon());
    number(w, "gps_status", m.gps_status());
    real(w, "frequency", m.frequency());
    text(w, "id", m.id());
    flag(w, "aqc_ack", m.aqc_ack());
    flag(w, "aqc_nak", m.aqc_nak());
    flag(w, "aqc_im_inlink", m.aqc_im_inlink());
    flag(w, "aqc_link_terminate", m.aqc_link_terminate());
    flag(w, "aqc_should_ack", m.aqc_should_ack());
    flag(w, "aqc_should_nak", m.aqc_should_nak());
    flag(w, "lqa_report", m.lqa_report());
    number(w, "lqa_ber", m.lqa_ber());
    number(w, "lqa_sinad", m.lqa_sinad());
    flag(w, "lqa_ka1", m.lqa_ka1());
    text(w, "call_type", m.call_type());
    text(w, "call_address", m.call_address());
    number(w, "sound_samples", m.sound_samples());
    flag(w, "dtm_null", m.dtm_null());
    flag(w, "dtm_kd1", m.dtm_kd1());
    flag(w, "dtm_kd2", m.dtm_kd2());
    number(w, "selcall_type", m.selcall_type());
    real(w, "timestamp", m.timestamp());
    flag(w, "version_requested", m.version_requested());
    number(w, "version_comps", m.version_comps());
    number(w, "version_formats", m.version_formats());
    flag(w, "caps_requested", m.caps_requested());
    flag(w, "version_response", m.version_response());
    flag(w, "caps_response", m.caps_response());
    // Presence is tested on the block itself, and its members then bypass number(): a block of
    // thirteen zeros still prints thirteen keys, so it can be told from a report without
    // capabilities.
    if (m.has_caps()) {
        const Caps& c = m.caps();
        w.Key("caps");
        w.StartObject();
        const std::pair<const char*, int> values[] = {{"scan_rate", c.scan_rate()},
                                                      {"chans_scanned", c.chans_scanned()},
                                                      {"max_tune_time", c.max_tune_time()},
                                                      {"turnaround_time", c.turnaround_time()},
                                                      {"activity_timeout", c.activity_timeout()},
                                                      {"listen_time", c.listen_time()},
                                                      {"polling", c.polling()},
                                                      {"lp_levels", c.lp_levels()},
                                                      {"lp_time", c.lp_time()},
                                                      {"ale_protos", c.ale_protos()},
                                                      {"alqa", c.alqa()},
                                                      {"orderwire", c.orderwire()},
                                                      {"sched", c.sched()}};
        for (const auto& v : values) {
            w.Key(v.first);
            w.Int(v.second);
        }
        w.EndObject();
    }
    flag(w, "freq_select", m.freq_select());
    number(w, "freq_designator", m.freq_designator());
    flag(w, "respond_and_wait", m.respond_and_wait());
    number(w, "respond_and_wait_time", m.respond_and_wait_time());
    flag(w, "location_report", m.location_report());
    flag(w, "location_request", m.location_request());
    real(w, "location_lat", m.location_lat());
    real(w, "location_lon", m.location_lon());
    flag(w, "location_abn", m.location_abn());
    number(w, "resource_type", m.resource_type());
    number(w, "logical_channel", m.logical_channel());
    w.EndObject();
    // The text is copied into the returned string before the buffer is destroyed. It carries no
    // line break; the caller adds one.
    return buf.GetString();
}

}  // namespace modemtool

}  // namespace tavrel

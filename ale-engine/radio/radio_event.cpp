/*
 * Builds the JSON text of a radio event by appending to a string, and reads such a text back
 * through RapidJSON. The two directions share no state: the setters fill fields that
 * serialize_json writes, while the getters look in the document left by deserialize_json. A value
 * just set is therefore not seen by its getter until the text has been written and parsed.
 */
#include "radio_event.h"

#include <sys/time.h>

#include <cstdio>

namespace tavrel {

namespace {

// Fifteen digits write 7100000.0 as 7100000, but a timestamp with ten digits before the point
// keeps five decimals: 1797206400.123456 becomes 1797206400.12346. The value must be finite, as
// JSON has no form for infinity or NaN.
void append_number(std::string& out, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    out += buf;
}

// A JSON string: quote, backslash and control characters escaped; other
// bytes (UTF-8 included) as they are.
void append_string(std::string& out, const std::string& s) {
    out += '"';
    // Unsigned, because as a negative char a UTF-8 byte such as 0xC3 would pass the c < 0x20 test
    // and be escaped.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// k is copied unescaped, so it must hold no quote, backslash or control character.
void key(std::string& out, const char* k, bool first = false) {
    if (!first) out += ',';
    out += '"';
    out += k;
    out += "\":";
}

}  // namespace

void RadioEventMsgB::serialize_json(std::string& out) const {
    out.clear();
    out += '{';
    key(out, "type", true);
    out += std::to_string(type_);
    key(out, "voice");
    out += voice_ ? "true" : "false";
    key(out, "ptt");
    out += ptt_ ? "true" : "false";
    key(out, "scanning");
    out += scanning_ ? "true" : "false";
    key(out, "frequency");
    append_number(out, frequency_);
    key(out, "timestamp");
    append_number(out, timestamp_);
    key(out, "name");
    append_string(out, name_);
    key(out, "net");
    append_string(out, net_);
    key(out, "mode");
    append_string(out, mode_);
    key(out, "status");
    append_string(out, status_);
    key(out, "squelch");
    append_string(out, squelch_);
    out += '}';
}

bool RadioEventMsgB::deserialize_json(const std::string& text) {
    doc.Parse(text.c_str(), text.size());
    // The order matters: RapidJSON asserts when HasMember is called on a non-object or [] names a
    // missing key. IsInt rejects 744.0 as well as a quoted 744.
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("type") || !doc["type"].IsInt()) {
        // Emptying the document makes the getters give their defaults, not parts of a rejected
        // text.
        doc.SetObject();
        return false;
    }
    return true;
}

bool RadioEventMsgB::read_bool(const char* k) const {
    // Before the first parse the document is null, not an object, so the key reads as false.
    if (!doc.IsObject() || !doc.HasMember(k) || !doc[k].IsBool()) return false;
    return doc[k].GetBool();
}

double RadioEventMsgB::read_double(const char* k) const {
    // IsNumber also accepts integers, needed because append_number writes whole values without a
    // point.
    if (!doc.IsObject() || !doc.HasMember(k) || !doc[k].IsNumber()) return 0.0;
    return doc[k].GetDouble();
}

std::string RadioEventMsgB::read_string(const char* k) const {
    if (!doc.IsObject() || !doc.HasMember(k) || !doc[k].IsString()) return std::string();
    // The explicit length keeps any text after an embedded zero byte.
    return std::string(doc[k].GetString(), doc[k].GetStringLength());
}

int RadioEventMsgB::type() const {
    if (!doc.IsObject() || !doc.HasMember("type") || !doc["type"].IsInt()) return 0;
    return doc["type"].GetInt();
}
bool RadioEventMsgB::voice() const { return read_bool("voice"); }
bool RadioEventMsgB::ptt() const { return read_bool("ptt"); }
bool RadioEventMsgB::scanning() const { return read_bool("scanning"); }
double RadioEventMsgB::frequency() const { return read_double("frequency"); }
double RadioEventMsgB::timestamp() const { return read_double("timestamp"); }
std::string RadioEventMsgB::name() const { return read_string("name"); }
std::string RadioEventMsgB::net() const { return read_string("net"); }
std::string RadioEventMsgB::mode() const { return read_string("mode"); }
std::string RadioEventMsgB::status() const { return read_string("status"); }
std::string RadioEventMsgB::squelch() const { return read_string("squelch"); }

double RadioEventMsgB::now_timestamp() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 0.000001;
}

}  // namespace tavrel

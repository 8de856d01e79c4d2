// RadioEventMsgB: one radio event, written as one line of JSON with all
// eleven keys in a fixed order and no blanks:
//   {"type":744,"voice":false,"ptt":false,"scanning":false,
//    "frequency":7100000,"timestamp":1797206400.12346,"name":"A","net":"N",
//    "mode":"USB","status":"","squelch":""}
// Numbers use the general notation with 15 significant digits. The reading
// side (consumers of the event streams) parses a text back and reads its
// members. An object belongs to one thread.
#pragma once

#include <rapidjson/document.h>

#include <string>

namespace tavrel {

class RadioEventMsgB {
public:
    void set_type(int v) { type_ = v; }
    void set_voice(bool v) { voice_ = v; }
    void set_ptt(bool v) { ptt_ = v; }
    void set_scanning(bool v) { scanning_ = v; }
    void set_frequency(double v) { frequency_ = v; }
    void set_timestamp(double v) { timestamp_ = v; }
    void set_name(const std::string& v) { name_ = v; }
    void set_net(const std::string& v) { net_ = v; }
    void set_mode(const std::string& v) { mode_ = v; }
    void set_status(const std::string& v) { status_ = v; }
    void set_squelch(const std::string& v) { squelch_ = v; }

    // Replaces `out` with the JSON text.
    void serialize_json(std::string& out) const;

    // Parses a received text; false (and nothing read) unless it is a JSON
    // object with an integer "type".
    bool deserialize_json(const std::string& text);
    // Members of the parsed text; a missing or mistyped key reads as the
    // initial value.
    int type() const;
    bool voice() const;
    bool ptt() const;
    bool scanning() const;
    double frequency() const;
    double timestamp() const;
    std::string name() const;
    std::string net() const;
    std::string mode() const;
    std::string status() const;
    std::string squelch() const;

    // Seconds since 1970 with microseconds, from the system clock.
    static double now_timestamp();

private:
    bool read_bool(const char* key) const;
    double read_double(const char* key) const;
    std::string read_string(const char* key) const;

    rapidjson::Document doc;
    int type_ = 0;
    bool voice_ = false;
    bool ptt_ = false;
    bool scanning_ = false;
    double frequency_ = 0.0;
    double timestamp_ = 0.0;
    std::string name_;
    std::string net_;
    std::string mode_;
    std::string status_;
    std::string squelch_;
};

}  // namespace tavrel

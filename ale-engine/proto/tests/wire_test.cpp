// The wire format of every message, checked by an outside decoder.
//
// Each message is filled with a value of its own in every field, serialised,
// and handed to `protoc --decode_raw`, which knows nothing of our schemas.
// What it shows must match the field tables below: field numbers in number
// order, the wire type that the field's declared type implies, and at each
// number the value that was given to the field the table names there. The
// tables are written from the message definitions as published to peers,
// field by field, not from what our code happens to emit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "addressdbctrlmsg.pb.h"
#include "addressdbeventmsg.pb.h"
#include "alenetdbctrlmsg.pb.h"
#include "alenetdbeventmsg.pb.h"
#include "backendmsg.pb.h"
#include "caps.pb.h"
#include "capsdbctrlmsg.pb.h"
#include "channeldbctrlmsg.pb.h"
#include "channeldbeventmsg.pb.h"
#include "controlmsg.pb.h"
#include "decoderctrlmsg.pb.h"
#include "decodermsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "encodermsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "lqadbctrlmsg.pb.h"
#include "networkdbctrlmsg.pb.h"
#include "networkdbeventmsg.pb.h"
#include "radiocontrollerctrlmsg.pb.h"
#include "radioeventmsg.pb.h"
#include "rawdatamsg.pb.h"
#include "settingsdbctrlmsg.pb.h"

namespace tavrel {

namespace {

// ---------------------------------------------------------------------------
// Published field tables: "number name type" triples, a trailing * on the
// type for repeated. A type that names another table is a nested message.

const std::map<std::string, std::string> kTables = {
    {"BackendMsg", "1 type enum, 2 data bytes"},
    {"DbAddress", "1 address string, 2 network string, 3 primary bool"},
    {"AddressDbCtrlMsg",
     "1 type enum, 2 old_address string, 3 old_network string, 4 address string, 5 network string, "
     "6 primary bool, 7 addresses DbAddress*, 8 cerror bool, 100 reply_to string"},
    {"AddressDbEventMsg", "1 type enum, 2 address string, 3 network string, 4 primary bool"},
    {"DbAleNet",
     "1 name string, 2 address string, 3 network string, 4 link int32, 5 response int32, 6 members "
     "string"},
    {"AleNetDbCtrlMsg",
     "1 type enum, 2 name string, 3 address string, 4 network string, 5 link int32, 6 response "
     "int32, 7 members string, 8 nets DbAleNet*, 100 reply_to string"},
    {"AleNetDbEventMsg",
     "1 type enum, 2 name string, 3 address string, 4 network string, 5 link int32, 6 response "
     "int32, 7 members string, 8 delete_ bool"},
    {"DbNet",
     "1 name string, 2 scan int32, 3 type int32, 4 sound int32, 5 dwell int32, 6 preamble int32, 7 "
     "report_sys string, 8 voice bool, 9 tx bool, 10 filter_short_addrs bool, 11 channels string"},
    {"NetworkDbCtrlMsg",
     "1 type enum, 2 name string, 3 scan int32, 4 dwell int32, 5 call_type int32, 6 sound int32, 7 "
     "preamble int32, 8 report_sys string, 9 voice bool, 10 tx bool, 11 filter_short_addrs bool, "
     "12 channels string, 13 networks DbNet*, 100 reply_to string"},
    {"NetworkDbEventMsg",
     "1 type enum, 2 name string, 3 scan int32, 4 call_type int32, 5 sound bool, 6 preamble bool, "
     "7 report_sys string, 8 voice bool, 9 tx bool, 10 filter_short_addrs bool, 11 channels "
     "string, 12 delete_ bool"},
    {"Caps",
     "1 scan_rate int32, 2 chans_scanned int32, 3 max_tune_time int32, 4 turnaround_time int32, 5 "
     "activity_timeout int32, 6 listen_time int32, 7 polling int32, 8 lp_levels int32, 9 lp_time "
     "int32, 10 ale_protos int32, 11 alqa int32, 12 orderwire int32, 13 sched int32"},
    {"CapsDbCtrlMsg", "1 type enum, 2 address string, 3 caps Caps, 4 timestamp int64"},
    {"SettingsDbCtrlMsg",
     "1 type enum, 2 config_name string, 3 config_value string, 100 reply_to string"},
    {"DbChannel",
     "1 name string, 2 frequency double, 3 mode string, 4 scan int32, 5 tx bool, 6 bandrxenable "
     "bool, 7 bandtxenable bool, 8 traffic bool"},
    {"ChannelDbCtrlMsg",
     "1 type enum, 2 name string, 3 frequency double, 4 frequencies double*, 5 mode string, 6 scan "
     "int32, 7 tx bool, 8 bandrxenable bool, 9 bandtxenable bool, 10 traffic bool, 11 channels "
     "DbChannel*, 100 reply_to string"},
    {"ChannelDbEventMsg",
     "1 type enum, 2 name string, 3 frequency double, 4 mode string, 5 scan int32, 6 tx bool, 7 "
     "bandrxenable bool, 8 bandtxenable bool, 9 delete_ bool"},
    {"Lqa", "1 name string, 2 frequency double, 3 ber int32, 4 sinad int32"},
    {"HistoricalLqa", "1 lqa int32"},
    {"LqaDbCtrlMsg",
     "1 type enum, 2 address string, 3 name string, 4 frequency double, 5 ber int32, 6 sinad "
     "int32, 7 max_count int32, 8 frequencies double*, 9 days int32, 10 window_hours int32, 11 "
     "offset_hours int32, 12 sorted bool, 13 lqa Lqa*, 14 historical_lqa HistoricalLqa*, 100 "
     "reply_to string"},
    {"SupportedRadio", "1 name string"},
    {"SerialDevice",
     "1 name string, 2 baud int32, 3 bits int32, 4 parity int32, 5 stopbits int32, 6 rtscts bool"},
    {"Channel",
     "1 name string, 2 mode string, 3 frequency double, 4 net string, 5 scan int32, 6 type int32, "
     "7 sound bool, 8 preamble int32, 9 report bool, 10 voice bool, 11 tx bool, 12 band_rx bool, "
     "13 band_tx bool"},
    {"Network",
     "1 name string, 2 scan int32, 3 type int32, 4 sound bool, 5 preamble int32, 6 voice bool, 7 "
     "tx bool, 8 channels string"},
    {"RadioControllerCtrlMsg",
     "1 type enum, 2 scanning bool, 3 frequency double, 4 radio_name string, 5 ptt_type string, 6 "
     "devices SerialDevice*, 7 channels Channel*, 8 scan_on_hangup bool, 9 scan_rate float, 10 "
     "mode string, 11 agc string, 12 squelch string, 13 radios SupportedRadio*, 14 boolean bool, "
     "15 networks Network*, 16 level float, 17 cap_modes string, 18 cap_agc_levels string, 19 "
     "cap_volume_ctrl bool, 20 cap_network_select bool, 21 time int32, 22 logical_channel int32, "
     "100 reply_to string"},
    {"RadioEventMsg",
     "1 type enum, 2 name string, 3 net string, 4 mode string, 5 frequency double, 6 ptt bool, 7 "
     "scanning bool, 8 status string, 9 voice bool, 10 squelch string, 11 timestamp double"},
    {"EncoderMsg",
     "1 type enum, 2 subtype enum, 3 preamble_length int32, 4 allcall_preamble bool, 5 to_address "
     "string*, 6 from_address string, 7 from_address_type int32, 8 message bytes, 9 cw_wpm int32, "
     "10 gps_lat double, 11 gps_lon double, 12 gps_status int32, 13 tune_preamble int32, 14 "
     "vox_preamble int32, 15 silence_preamble int32, 16 lqa_report bool, 17 lqa_ber int32, 18 "
     "lqa_sinad int32, 19 block_number int32, 20 dtm_null bool, 21 version_request bool, 22 "
     "version_comps int32, 23 version_formats int32, 24 version_response bool, 25 version_str "
     "string, 26 caps_request bool, 27 caps_response bool, 28 caps Caps, 29 freq_select bool, 30 "
     "freq_designator int32, 31 respond_and_wait bool, 32 location_report bool, 33 "
     "location_request bool, 34 location_lat double, 35 location_lon double, 36 location_abn bool, "
     "37 respond_and_wait_time int32, 38 eom bool, 39 data bytes, 40 resource_type int32"},
    {"EncoderCtrlMsg", "1 type enum, 2 id string, 3 enable bool, 100 reply_to string"},
    {"DecoderCtrlMsg",
     "1 type enum, 2 id string, 3 call_detect_threshold float, 4 sc_call_detect_threshold float, 5 "
     "count int32, 6 enable bool, 100 reply_to string"},
    {"AudioControlMsg",
     "1 type enum, 2 device bytes, 3 rate int32, 4 devices bytes*, 5 value float, 100 reply_to "
     "string"},
    {"RawDataMsg", "1 type enum, 2 id string, 3 data bytes, 4 eom bool"},
    {"DecoderMsg",
     "1 type enum, 2 to_address string*, 3 from_address string, 4 from_address_type string, 5 "
     "message bytes, 6 message_type int32, 7 ber int32, 8 sinad int32, 9 catagory int32, 10 arq "
     "int32, 11 gps_lat double, 12 gps_lon double, 13 gps_status int32, 14 frequency double, 15 id "
     "string, 16 aqc_ack bool, 17 aqc_nak bool, 18 aqc_im_inlink bool, 19 aqc_link_terminate bool, "
     "20 aqc_should_ack bool, 21 aqc_should_nak bool, 22 lqa_report bool, 23 lqa_ber int32, 24 "
     "lqa_sinad int32, 25 lqa_ka1 bool, 26 call_type string, 27 call_address string, 28 "
     "sound_samples int32, 29 dtm_null bool, 30 dtm_kd1 bool, 31 dtm_kd2 bool, 32 selcall_type "
     "int32, 33 timestamp double, 34 version_requested bool, 35 version_comps int32, 36 "
     "version_formats int32, 37 caps_requested bool, 38 version_response bool, 39 caps_response "
     "bool, 40 caps Caps, 41 freq_select bool, 42 freq_designator int32, 43 respond_and_wait bool, "
     "44 respond_and_wait_time int32, 45 location_report bool, 46 location_request bool, 47 "
     "location_lat double, 48 location_lon double, 49 location_abn bool, 50 resource_type int32, "
     "51 logical_channel int32"},
    {"CallChannel",
     "1 name string, 2 mode string, 3 frequency double, 4 net string, 5 scan bool, 6 type int32, 7 "
     "sound bool, 8 preamble int32, 9 report bool, 10 voice bool, 11 lqa_ber int32, 12 lqa_sinad "
     "int32, 13 tx bool, 14 band_rx bool, 15 band_tx bool"},
    {"LinkControllerTxMsg",
     "1 type enum, 2 subtype enum, 3 preamble_length int32, 5 to_address string, 6 from_address "
     "string, 8 message bytes, 9 cw_wpm int32, 10 gps_lat float, 11 gps_lon float, 12 gps_status "
     "int32, 13 tune_preamble int32, 14 channels CallChannel*, 15 ignore_lbt bool, 16 network "
     "string, 17 qsy_traffic bool, 18 lqa_polling bool, 19 lqa_polling_link bool, 20 resource_type "
     "int32, 21 nolink bool"},
    {"AleNet",
     "1 name string, 2 address string, 3 network string, 4 link int32, 5 response int32, 6 members "
     "string*"},
    {"AleAddress", "1 address string, 2 network string, 3 primary bool"},
    {"ScChannel",
     "1 name string, 2 mode string, 3 frequency double, 4 net string, 5 scan int32, 6 type int32, "
     "7 sound int32, 8 preamble int32, 9 report bool, 10 voice bool, 11 tx bool, 12 band_rx bool, "
     "13 band_tx bool, 14 traffic bool"},
    {"ScNetwork",
     "1 name string, 2 scan int32, 3 type int32, 4 sound int32, 5 preamble int32, 6 voice bool, 7 "
     "tx bool, 8 channels string"},
    {"LinkControllerCtrlMsg",
     "1 type enum, 2 address string, 3 callsign string, 4 relayaddress string, 5 gps_lat float, 6 "
     "gps_lon float, 7 gps_status int32, 8 gps_enable bool, 9 count int32, 10 time int32, 11 "
     "boolean bool, 12 ale_nets AleNet*, 13 address6 string, 14 ale_address AleAddress*, 15 "
     "channels ScChannel*, 16 networks ScNetwork*, 17 key string, 18 url string, 19 gps_automatic "
     "bool, 100 reply_to string"},
    {"LinkControllerRxMsg",
     "1 type enum, 2 inbound bool, 3 to_address string, 4 from_address string, 5 message bytes, 6 "
     "message_type int32, 7 ber int32, 8 sinad int32, 9 catagory int32, 10 arq int32, 11 "
     "gps_status int32, 12 gps_lat double, 13 gps_lon double, 14 link_activity bool, 15 frequency "
     "double, 16 channel_name string, 17 msg_inbound bool, 18 lqa_ber_inbound int32, 19 "
     "lqa_ber_outbound int32, 20 lqa_sinad_inbound int32, 21 lqa_sinad_outbound int32, 22 "
     "group_call int32, 23 group_name string, 24 from_address_type string, 25 aqc bool, 26 "
     "network_name string, 27 timestamp int64, 28 call_type int32, 29 resource_type int32"},
};

// What --decode_raw prints for each wire type.
enum class Wire { varint, fixed64, fixed32, length, message };

// These words go into the lines that compare writes, and CheckerCatchesAWrongNumberTypeOrValue
// looks for one such line letter by letter, so a changed word here must be changed there too.
const char* wire_name(Wire w) {
    switch (w) {
        case Wire::varint:
            return "varint";
        case Wire::fixed64:
            return "fixed64";
        case Wire::fixed32:
            return "fixed32";
        case Wire::length:
            return "length-delimited";
        case Wire::message:
            return "message";
    }
    return "?";
}

// One row of a published table after parsing. The samples use it to choose and check values, and
// compare uses it to judge what the outside decoder printed, so both sides work from the same
// reading of the table.
struct Expected {
    int number;
    std::string name;
    std::string type;  // as in the table, without the *
    Wire wire;
    // Empty for a plain field. sub and compare use this name to go down into the nested table.
    std::string nested;  // table name for a message field
    bool repeated;
};

// Splits the table at its commas and reads three words from each piece, skipping the blanks
// between them. "7 addresses DbAddress*" becomes number 7, repeated, wire type message, nested
// table DbAddress. Rows keep the table's order, which compare relies on being ascending by number.
// An unknown table name makes at() throw.
std::vector<Expected> expected_fields(const std::string& table) {
    std::vector<Expected> out;
    std::stringstream in(kTables.at(table));
    std::string item;
    while (std::getline(in, item, ',')) {
        std::stringstream f(item);
        Expected e{};
        std::string type;
        f >> e.number >> e.name >> type;
        // The star has to go before the type is compared below, or "double*" would fall through to
        // the last branch and be taken for a nested table.
        e.repeated = !type.empty() && type.back() == '*';
        if (e.repeated) type.pop_back();
        e.type = type;
        // Four declared types share the varint wire type, so the wire type alone cannot tell them
        // apart and the values have to. Further down, a repeated double becomes one
        // length-delimited record because proto3 packs repeated numbers. Doubles are the one
        // repeated number type in the tables; a repeated int32 would need the same treatment.
        if (type == "enum" || type == "int32" || type == "int64" || type == "bool")
            e.wire = Wire::varint;
        else if (type == "double")
            e.wire = e.repeated ? Wire::length : Wire::fixed64;  // packed
        else if (type == "float")
            e.wire = Wire::fixed32;
        else if (type == "string" || type == "bytes")
            e.wire = Wire::length;
        else {
            // A type not matched above is taken as the name of another table, so a misspelt type
            // ends up here and makes expected_fields throw when that table is looked up.
            e.wire = Wire::message;
            e.nested = type;
        }
        out.push_back(e);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Sample values. A field's value is made from the number the published table
// gives its name, so a field that travels under another number shows a value
// that is not the one expected there, whatever its type. Strings start with a
// letter whose byte is no valid protobuf tag, so the outside decoder cannot
// mistake them for nested messages. A bool has one value that shows, so each
// sample is serialised once per pass, and a table's k-th bool is set in the
// passes where bit `pass` of k + 1 is set: every bool is seen set at least
// once, and no two bools are set in the same passes.

constexpr int kPasses = 5;  // up to 31 bools in one table
// Marks a field that must not appear in the output. The decoder prints digits, 0x numbers or
// quoted strings as values, so this text cannot be mistaken for one of them.
const char* const kAbsent = "(absent)";

// The outside decoder's text for a string or bytes value.
std::string shown_text(const std::string& v) {
    // The result is compared as text with what protoc prints, so the quotes and each escape must
    // come out exactly as protoc writes them.
    std::string out = "\"";
    // The bytes are read as unsigned: a signed 0xff would reach the octal format as a negative int
    // and print far more than three digits.
    for (unsigned char c : v) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\'':
                out += "\\'";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                // Three octal digits each time, so a digit that follows is not drawn into the
                // escape: byte 0xff and then the character 2 give \3772. The buffer holds the
                // backslash, three digits and the terminating zero.
                if (c < 0x20 || c >= 0x7f) {
                    char buf[5];
                    std::snprintf(buf, sizeof buf, "\\%03o", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

// Gives the bits of a float or double as the decoder prints a fixed32 or fixed64 field, in hex
// padded with zeros to 8 or 16 digits. 9.5f gives 0x41180000 and the double 3.125 gives
// 0x4009000000000000.
template <class T>
std::string hex_bits(T v) {
    using U = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    U u;
    // Copying the bytes reads the bit pattern without a pointer cast, which the aliasing rules
    // forbid.
    std::memcpy(&u, &v, sizeof u);
    char buf[24];
    std::snprintf(buf, sizeof buf, sizeof(T) == 8 ? "0x%016llx" : "0x%08llx",
                  static_cast<unsigned long long>(u));
    return buf;
}

// What the outside decoder must show at each field ("DecoderMsg.40.7"),
// filled in as a sample sets its fields.
struct Expect {
    // Must be set before a sample runs, since it decides which bools the sample sets.
    int pass = 0;
    // Keyed by the path of field numbers, with the decoder's text as the value. compare builds the
    // same keys as it walks the tables.
    std::map<std::string, std::string> at;
};

// Hands out the value of each field of one table by the field's name, and
// notes what the outside decoder must show for it.
class Fields {
public:
    // Keeps a reference to the Expect, so copies passed by value to the fill functions all write
    // into the same map, and that map must outlive them. A top-level message uses its table name
    // as path; sub passes a path such as "DecoderMsg.40" for a nested one.
    Fields(Expect& x, const std::string& table, const std::string& path = "")
        : x(x), table(table), path(path.empty() ? table : path), fields(expected_fields(table)) {}

    // Field 23 is given 123 and field 24 is given 124, so two int32 fields with swapped numbers
    // show each other's values.
    int32_t i(const std::string& name) { return int32_t(note(name, "int32", 100)); }
    // Negative: ten bytes on the wire, shown as the unsigned 64-bit value.
    int32_t neg(const std::string& name) { return -int32_t(note(name, "int32", 100, true)); }
    // The base of 2^40 needs more than 32 bits, so a field declared int32 could not carry it
    // although its wire type is also varint. Field 4 is given 1099511627780.
    int64_t l(const std::string& name) { return note(name, "int64", int64_t(1) << 40); }
    // The fraction would be lost in an integer, and 0.125 is exact in binary, so the expected bits
    // follow directly from the field number. Field 3 is given 3.125.
    double d(const std::string& name) {
        double v = number(name, "double", false) + 0.125;
        put(name, hex_bits(v));
        return v;
    }
    // One element of a packed repeated double: one record of its bytes.
    double packed(const std::string& name) {
        // The payload is the eight bytes of the double, which the decoder prints as a quoted
        // string. Field 8 is given 8.25, shown as "\000\000\000\000\000\200 @". The bytes are
        // copied in host order, so the expectation holds on a little-endian machine, as the wire
        // is little-endian. A leading zero byte is no valid tag, so the payload is not read as a
        // nested message.
        double v = number(name, "double", true) + 0.25;
        std::string bytes(8, '\0');
        std::memcpy(&bytes[0], &v, 8);
        put(name, shown_text(bytes));
        return v;
    }
    // Small whole numbers plus one half are exact in a float, so the expected bits do not depend
    // on rounding.
    float f(const std::string& name) {
        float v = float(number(name, "float")) + 0.5f;
        put(name, hex_bits(v));
        return v;
    }
    // The W is byte 0x57, whose low three bits are 7, a wire type protobuf does not have. Field 5
    // is given "W5".
    std::string s(const std::string& name) {
        std::string v = "W" + std::to_string(number(name, "string"));
        put(name, shown_text(v));
        return v;
    }
    // Not UTF-8: only a bytes field carries it.
    std::string b(const std::string& name) {
        // Byte 0xff occurs in no UTF-8 text. The digits are joined at run time; written inside the
        // literal they would be read as more hex digits of the escape.
        std::string v = "N\xff" + std::to_string(number(name, "bytes"));
        put(name, shown_text(v));
        return v;
    }
    // Turns the bool's place among the bools of its table into a binary code and sets the bool in
    // the passes whose bit is on. The first bool has code 1 and is set in pass 0, the second has
    // code 2 and is set in pass 1, the third has code 3 and is set in both.
    bool on(const std::string& name) {
        // Called for its check that the table declares a bool; the field number itself is not
        // needed for the value.
        number(name, "bool");
        int k = 0;
        for (const Expected& e : fields) {
            if (e.name == name) break;
            if (e.type == "bool") ++k;
        }
        // With five passes the codes run from 1 to 31. A code of 32 would have none of its bits in
        // a pass, and that bool would never be seen set.
        if (k + 1 >= 1 << kPasses)
            ADD_FAILURE() << path << ": more bools than the passes tell apart";
        bool v = ((k + 1) >> x.pass) & 1;
        // Proto3 leaves a false bool out of the bytes, so the expectation is that the field is
        // absent, not that it shows 0.
        put(name, v ? "1" : kAbsent);
        return v;
    }
    template <class E>
    E e(const std::string& name, E v) {
        // The caller chooses the enumerator, because a number made from the field number need not
        // belong to the enum. It must not be zero: proto3 would leave the field out and compare
        // would miss it.
        number(name, "enum");
        put(name, std::to_string(int(v)));
        return v;
    }
    // Gives the Fields for a nested message, with the parent's field number added to the path, so
    // polling inside DecoderMsg's caps is noted under "DecoderMsg.40.7". A field that is no
    // message is reported, and the parent's own table then stands in, because looking up an empty
    // table name would throw.
    Fields sub(const std::string& name) {
        const Expected& e = field(name);
        if (e.nested.empty()) ADD_FAILURE() << path << "." << name << " is no message";
        // The text itself is not compared. The entry tells compare that the sample did set this
        // field; the contents are checked by their own entries.
        put(name, "(message)");
        return Fields(x, e.nested.empty() ? table : e.nested,
                      path + "." + std::to_string(e.number));
    }

private:
    // An unknown name is reported as a test failure and answered with a blank row, so the sample
    // runs on and further mistakes show in the same run.
    const Expected& field(const std::string& name) {
        for (const Expected& e : fields)
            if (e.name == name) return e;
        ADD_FAILURE() << path << " has no field " << name << " in its table";
        // Static, because the function returns a reference that must stay valid after it ends.
        static const Expected none{};
        return none;
    }
    // Looks up the field number and reports a sample that uses a setter of another type than the
    // table declares. For doubles the star counts as well, since a single one is fixed64 and a
    // repeated one is a packed record. For strings, bytes and messages it is not checked: one
    // element looks the same on the wire as a single field.
    int number(const std::string& name, const char* type, bool repeated_double = false) {
        const Expected& e = field(name);
        if (e.type != type || (e.type == "double" && e.repeated != repeated_double))
            ADD_FAILURE() << path << "." << name << " is " << e.type << (e.repeated ? "*" : "")
                          << ", the sample sets it as " << type;
        return e.number;
    }
    // Returns the positive value even when negative is asked for; neg changes the sign, while the
    // expectation noted here is already that of the negated number. Field 4 sent as -104 is shown
    // as 18446744073709551512, which is 2^64 - 104, because protobuf extends a negative int32 to
    // 64 bits.
    int64_t note(const std::string& name, const char* type, int64_t base, bool negative = false) {
        int64_t v = base + number(name, type);
        put(name, negative ? std::to_string(uint64_t(-v)) : std::to_string(v));
        return v;
    }
    void put(const std::string& name, const std::string& shown) {
        // One entry for each path: a second call for the same field would replace the first. The
        // samples therefore give each repeated field a single element.
        x.at[path + "." + std::to_string(field(name).number)] = shown;
    }

    // Shared with the copies and with the Fields that sub makes, so the whole message ends up in
    // one map.
    Expect& x;
    std::string table;
    std::string path;
    std::vector<Expected> fields;
};

// One field as the outside decoder printed it.
struct Seen {
    int number = 0;
    Wire wire = Wire::varint;
    std::string value;  // as printed: digits, 0x..., or a quoted string
    // Filled just for Wire::message, in which case value stays empty.
    std::vector<Seen> children;
};

// Reads the decoder's text line by line up to the brace that closes its own level, or to the end
// of the text. Nested levels read from the same stream, so when a child call returns, the next
// line is the sibling after the nested message.
std::vector<Seen> parse_raw(std::istream& in) {
    std::vector<Seen> out;
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(' ');
        if (i == std::string::npos) continue;
        line = line.substr(i);
        if (line == "}") break;
        Seen s;
        // atoi stops at the first character that is no digit, so "40 {" and "40: 5" both give 40.
        // A line of error text gives 0, which decode_raw reports because its envelope has no field
        // 0.
        s.number = std::atoi(line.c_str());
        size_t sep = line.find_first_not_of("0123456789");
        std::string rest = line.substr(sep);
        // Without a colon, a number and an open brace start a nested message, and the lines up to
        // its closing brace belong to the child.
        if (rest == " {") {
            s.wire = Wire::message;
            s.children = parse_raw(in);
        } else {
            // Drops the colon and the blank, leaving the text in the form that the Fields methods
            // note.
            s.value = rest.substr(2);
            // The quote is tested first, so a string that contains 0x is not read as a number.
            // After 0x the decoder pads to 16 digits for fixed64 and 8 for fixed32, which is how
            // the two are told apart; plain digits are a varint.
            if (rest.rfind(": \"", 0) == 0)
                s.wire = Wire::length;
            else if (rest.rfind(": 0x", 0) == 0)
                s.wire = rest.size() - 4 == 16 ? Wire::fixed64 : Wire::fixed32;
            else
                s.wire = Wire::varint;
        }
        out.push_back(std::move(s));
    }
    return out;
}

// The outside decoder's view of each message. It starts once for them all:
// each goes in as one field of an envelope, which it shows as a nested
// message.
std::vector<std::vector<Seen>> decode_raw(const std::vector<std::string>& messages) {
    // Base-128 with the low seven bits first and the top bit set on each byte but the last. The
    // tag of envelope field 16 is 130, written as 0x82 0x01.
    auto varint = [](uint64_t v) {
        std::string out;
        for (; v >= 0x80; v >>= 7) out += char(v | 0x80);
        return out + char(v);
    };
    // Message i travels as length-delimited field i + 1, since protobuf has no field number 0.
    // Tag, length and bytes are written by hand, so no schema of ours takes part in the envelope.
    std::string envelope;
    for (size_t i = 0; i < messages.size(); ++i)
        envelope += varint((i + 1) << 3 | 2) + varint(messages[i].size()) + messages[i];
    std::string path = testing::TempDir() + "tavrel_wire_XXXXXX";
    // mkstemp replaces the six X characters in place, so the path must be a string that can be
    // written to, and the shell command can be built after this call and not before.
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, envelope.data(), envelope.size()), static_cast<ssize_t>(envelope.size()));
    close(fd);
    // Standard error is joined to the output, so a message from the shell or from protoc reaches
    // the parser and is quoted in the failure below.
    std::string cmd = std::string("protoc --decode_raw < ") + path + " 2>&1";
    // The deleter is pclose, which also waits for the child process, so the pipe is closed
    // whichever way the function is left.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0) text.append(buf, n);
    // The loop above has read to the end of the output, so protoc has no more use for its input
    // file.
    unlink(path.c_str());
    std::istringstream in(text);
    // Sized in advance: a message that the decoder did not show keeps an empty list, and compare
    // then reports its first expected field as missing.
    std::vector<std::vector<Seen>> out(messages.size());
    // Each top-level record must be a nested message with a number that was sent. Number n goes to
    // index n - 1, so the results stand in the order of the input even if some are lacking.
    for (Seen& s : parse_raw(in))
        if (s.number >= 1 && size_t(s.number) <= messages.size() && s.wire == Wire::message)
            out[s.number - 1] = std::move(s.children);
        else
            ADD_FAILURE() << "outside decoder: " << text.substr(0, 200);
    return out;
}

// The differences between a published table, with the values the sample
// gave, and what the outside decoder showed, one line each; empty when they
// agree.
void compare(const std::string& table, const std::vector<Seen>& seen, const Expect& x,
             const std::string& where, std::vector<std::string>& problems) {
    // Walks the table and the printed fields in step. j moves on just when a record is taken for a
    // table row, so the check covers the order of the fields as well as their presence.
    size_t j = 0;
    for (const auto& e : expected_fields(table)) {
        std::string at = where + "." + std::to_string(e.number);
        auto want = x.at.find(at);
        // The sample did not set this field. Reporting it makes a field added to a table fail
        // until a sample covers it. There is no record to take for it, so the walk goes on with
        // the next row.
        if (want == x.at.end()) {
            problems.push_back(at + ": the sample gives " + e.name + " no value");
            continue;
        }
        if (want->second == kAbsent) {  // a bool left false in this pass
            // The next record may belong to a later row, so it is looked at here but not taken.
            if (j < seen.size() && seen[j].number == e.number)
                problems.push_back(at + ": present, expected absent (" + e.name + " false)");
            continue;
        }
        if (j >= seen.size()) {
            problems.push_back(at + ": missing");
            // The printed fields are used up, so one line is enough and the remaining rows are not
            // listed.
            return;
        }
        const Seen& s = seen[j++];
        if (s.number != e.number) {
            problems.push_back(at + ": found field " + std::to_string(s.number) +
                               " (out of order or misnumbered)");
            // Once the numbers disagree the two lists are out of step and later lines would mean
            // little. Stopping here also gives the renumbering check below exactly one problem
            // line.
            return;
        }
        // The wire type comes before the value, as texts of different wire types cannot be
        // compared usefully. For a nested message the same function goes on with the nested table,
        // and the path in at then leads to that table's entries.
        if (s.wire != e.wire)
            problems.push_back(at + ": " + wire_name(s.wire) + ", expected " + wire_name(e.wire));
        else if (e.wire == Wire::message)
            compare(e.nested, s.children, x, at, problems);
        else if (s.value != want->second)
            problems.push_back(at + ": " + s.value + ", expected " + want->second + " (" + e.name +
                               ")");
    }
    // Reached when each row of the table was dealt with. Records still left have numbers beyond
    // the table's last one.
    for (; j < seen.size(); ++j)
        problems.push_back(where + ": field " + std::to_string(seen[j].number) +
                           " that the table does not have");
}

// Starts the path with the table name, as Fields does for a top-level message. The two must agree,
// or no key would be found.
std::vector<std::string> compare(const std::string& table, const std::vector<Seen>& seen,
                                 const Expect& x) {
    std::vector<std::string> problems;
    compare(table, seen, x, table, problems);
    return problems;
}

// Starts protoc for this one message. Where many messages are checked, they are decoded together
// and the overload above is used.
std::vector<std::string> compare(const std::string& table, const std::string& wire,
                                 const Expect& x) {
    return compare(table, decode_raw({wire}).front(), x);
}

// ---------------------------------------------------------------------------
// Samples: every field of every message, set by name.

void fill(::DbAddress& m, Fields v) {
    // The Fields comes by value with the path of this nested message, so its values are made from
    // the record's own numbers: address is "W1" here whatever the parent's address field holds.
    m.set_address(v.s("address")), m.set_network(v.s("network")), m.set_primary(v.on("primary"));
}

// The leading :: takes the generated class from the global namespace even if tavrel declares the
// same name.
void fill(::DbAleNet& m, Fields v) {
    m.set_name(v.s("name")), m.set_address(v.s("address")), m.set_network(v.s("network")),
        m.set_link(v.i("link")), m.set_response(v.i("response")), m.set_members(v.s("members"));
}

// sound is an int32 in this record but a bool in Network, so the method called on v has to follow
// this record's table.
void fill(::DbNet& m, Fields v) {
    m.set_name(v.s("name")), m.set_scan(v.i("scan")), m.set_type(v.i("type")),
        m.set_sound(v.i("sound")), m.set_dwell(v.i("dwell")), m.set_preamble(v.i("preamble")),
        m.set_report_sys(v.s("report_sys")), m.set_voice(v.on("voice")), m.set_tx(v.on("tx")),
        m.set_filter_short_addrs(v.on("filter_short_addrs")), m.set_channels(v.s("channels"));
}

// Thirteen int32 fields of one wire type, told apart by their values alone: scan_rate is 101 and
// sched is 113.
void fill(::Caps& m, Fields v) {
    m.set_scan_rate(v.i("scan_rate")), m.set_chans_scanned(v.i("chans_scanned")),
        m.set_max_tune_time(v.i("max_tune_time")), m.set_turnaround_time(v.i("turnaround_time")),
        m.set_activity_timeout(v.i("activity_timeout")), m.set_listen_time(v.i("listen_time")),
        m.set_polling(v.i("polling")), m.set_lp_levels(v.i("lp_levels")),
        m.set_lp_time(v.i("lp_time")), m.set_ale_protos(v.i("ale_protos")), m.set_alqa(v.i("alqa")),
        m.set_orderwire(v.i("orderwire")), m.set_sched(v.i("sched"));
}

// The four bools have codes 1 to 4: tx is set in pass 0, bandrxenable in pass 1, bandtxenable in
// both of these and traffic in pass 2. In passes 3 and 4 all four are absent.
void fill(::DbChannel& m, Fields v) {
    m.set_name(v.s("name")), m.set_frequency(v.d("frequency")), m.set_mode(v.s("mode")),
        m.set_scan(v.i("scan")), m.set_tx(v.on("tx")), m.set_bandrxenable(v.on("bandrxenable")),
        m.set_bandtxenable(v.on("bandtxenable")), m.set_traffic(v.on("traffic"));
}

void fill(::Lqa& m, Fields v) {
    m.set_name(v.s("name")), m.set_frequency(v.d("frequency")), m.set_ber(v.i("ber")),
        m.set_sinad(v.i("sinad"));
}

void fill(::HistoricalLqa& m, Fields v) { m.set_lqa(v.i("lqa")); }

void fill(::SerialDevice& m, Fields v) {
    m.set_name(v.s("name")), m.set_baud(v.i("baud")), m.set_bits(v.i("bits")),
        m.set_parity(v.i("parity")), m.set_stopbits(v.i("stopbits")), m.set_rtscts(v.on("rtscts"));
}

// scan is an int32 and sound a bool here; CallChannel has both as bools and ScChannel has both as
// int32.
void fill(::Channel& m, Fields v) {
    m.set_name(v.s("name")), m.set_mode(v.s("mode")), m.set_frequency(v.d("frequency")),
        m.set_net(v.s("net")), m.set_scan(v.i("scan")), m.set_type(v.i("type")),
        m.set_sound(v.on("sound")), m.set_preamble(v.i("preamble")), m.set_report(v.on("report")),
        m.set_voice(v.on("voice")), m.set_tx(v.on("tx")), m.set_band_rx(v.on("band_rx")),
        m.set_band_tx(v.on("band_tx"));
}

void fill(::SupportedRadio& m, Fields v) { m.set_name(v.s("name")); }

// The same fields as ScNetwork, but with sound as a bool.
void fill(::Network& m, Fields v) {
    m.set_name(v.s("name")), m.set_scan(v.i("scan")), m.set_type(v.i("type")),
        m.set_sound(v.on("sound")), m.set_preamble(v.i("preamble")), m.set_voice(v.on("voice")),
        m.set_tx(v.on("tx")), m.set_channels(v.s("channels"));
}

// The two lqa fields take numbers 11 and 12, so tx, band_rx and band_tx sit two higher than in
// Channel and ScChannel.
void fill(::CallChannel& m, Fields v) {
    m.set_name(v.s("name")), m.set_mode(v.s("mode")), m.set_frequency(v.d("frequency")),
        m.set_net(v.s("net")), m.set_scan(v.on("scan")), m.set_type(v.i("type")),
        m.set_sound(v.on("sound")), m.set_preamble(v.i("preamble")), m.set_report(v.on("report")),
        m.set_voice(v.on("voice")), m.set_lqa_ber(v.i("lqa_ber")),
        m.set_lqa_sinad(v.i("lqa_sinad")), m.set_tx(v.on("tx")), m.set_band_rx(v.on("band_rx")),
        m.set_band_tx(v.on("band_tx"));
}

// members is a repeated string here and a single one in DbAleNet. With one element added, both put
// the same kind of record on the wire.
void fill(::AleNet& m, Fields v) {
    m.set_name(v.s("name")), m.set_address(v.s("address")), m.set_network(v.s("network")),
        m.set_link(v.i("link")), m.set_response(v.i("response")), m.add_members(v.s("members"));
}

void fill(::AleAddress& m, Fields v) {
    m.set_address(v.s("address")), m.set_network(v.s("network")), m.set_primary(v.on("primary"));
}

// Unlike Channel it has sound as an int32, and it ends with a traffic bool at 14.
void fill(::ScChannel& m, Fields v) {
    m.set_name(v.s("name")), m.set_mode(v.s("mode")), m.set_frequency(v.d("frequency")),
        m.set_net(v.s("net")), m.set_scan(v.i("scan")), m.set_type(v.i("type")),
        m.set_sound(v.i("sound")), m.set_preamble(v.i("preamble")), m.set_report(v.on("report")),
        m.set_voice(v.on("voice")), m.set_tx(v.on("tx")), m.set_band_rx(v.on("band_rx")),
        m.set_band_tx(v.on("band_tx")), m.set_traffic(v.on("traffic"));
}

void fill(::ScNetwork& m, Fields v) {
    m.set_name(v.s("name")), m.set_scan(v.i("scan")), m.set_type(v.i("type")),
        m.set_sound(v.i("sound")), m.set_preamble(v.i("preamble")), m.set_voice(v.on("voice")),
        m.set_tx(v.on("tx")), m.set_channels(v.s("channels"));
}

// Maps a table name to a function that fills one message, notes the expected text in the Expect
// and returns the bytes. The key must be the table's name, as the tests pass it on to compare.
// Functions are stored, not bytes, because the bools differ from pass to pass.
std::map<std::string, std::function<std::string(Expect&)>> samples() {
    std::map<std::string, std::function<std::string(Expect&)>> out;
    out["BackendMsg"] = [](Expect& x) {
        Fields v(x, "BackendMsg");
        BackendMsg m;
        m.set_type(v.e("type", LOG_EVENT)), m.set_data(v.b("data"));
        return m.SerializeAsString();
    };
    out["AddressDbCtrlMsg"] = [](Expect& x) {
        Fields v(x, "AddressDbCtrlMsg");
        AddressDbCtrlMsg m;
        // The setters, the calls of fill and the commas form one statement, evaluated from left to
        // right. The order has no effect on the bytes, since the generated code writes the fields
        // by number.
        m.set_type(v.e("type", NEW_ADDRESS)), m.set_old_address(v.s("old_address")),
            m.set_old_network(v.s("old_network")), m.set_address(v.s("address")),
            m.set_network(v.s("network")), m.set_primary(v.on("primary")),
            fill(*m.add_addresses(), v.sub("addresses")), m.set_cerror(v.on("cerror")),
            m.set_reply_to(v.s("reply_to"));
        return m.SerializeAsString();
    };
    out["AddressDbEventMsg"] = [](Expect& x) {
        Fields v(x, "AddressDbEventMsg");
        AddressDbEventMsg m;
        m.set_type(v.e("type", ADDRESS_UPDATE)), m.set_address(v.s("address")),
            m.set_network(v.s("network")), m.set_primary(v.on("primary"));
        return m.SerializeAsString();
    };
    out["AleNetDbCtrlMsg"] = [](Expect& x) {
        Fields v(x, "AleNetDbCtrlMsg");
        AleNetDbCtrlMsg m;
        // Outer and nested fields of one name have different numbers: name is "W2" in the message
        // and "W1" in the nets record, so the two levels cannot be confused.
        m.set_type(v.e("type", NEW_NET)), m.set_name(v.s("name")), m.set_address(v.s("address")),
            m.set_network(v.s("network")), m.set_link(v.i("link")), m.set_response(v.i("response")),
            m.set_members(v.s("members")), fill(*m.add_nets(), v.sub("nets")),
            m.set_reply_to(v.s("reply_to"));
        return m.SerializeAsString();
    };
    out["AleNetDbEventMsg"] = [](Expect& x) {
        Fields v(x, "AleNetDbEventMsg");
        AleNetDbEventMsg m;
        m.set_type(v.e("type", ALENET_UPDATE)), m.set_name(v.s("name")),
            m.set_address(v.s("address")), m.set_network(v.s("network")), m.set_link(v.i("link")),
            m.set_response(v.i("response")), m.set_members(v.s("members")),
            m.set_delete_(v.on("delete_"));
        return m.SerializeAsString();
    };
    out["NetworkDbCtrlMsg"] = [](Expect& x) {
        Fields v(x, "NetworkDbCtrlMsg");
        NetworkDbCtrlMsg m;
        // dwell is sent negative, as -104, to cover the ten-byte form of an int32.
        m.set_type(v.e("type", NEW_NETWORK)), m.set_name(v.s("name")), m.set_scan(v.i("scan")),
            m.set_dwell(v.neg("dwell")), m.set_call_type(v.i("call_type")),
            m.set_sound(v.i("sound")), m.set_preamble(v.i("preamble")),
            m.set_report_sys(v.s("report_sys")), m.set_voice(v.on("voice")), m.set_tx(v.on("tx")),
            m.set_filter_short_addrs(v.on("filter_short_addrs")), m.set_channels(v.s("channels")),
            fill(*m.add_networks(), v.sub("networks")), m.set_reply_to(v.s("reply_to"));
        return m.SerializeAsString();
    };
    out["NetworkDbEventMsg"] = [](Expect& x) {
        Fields v(x, "NetworkDbEventMsg");
        NetworkDbEventMsg m;
        // sound and preamble are bools here, though they are int32 in NetworkDbCtrlMsg. scan is
        // sent as -103.
        m.set_type(v.e("type", NETWORK_UPDATE)), m.set_name(v.s("name")), m.set_scan(v.neg("scan")),
            m.set_call_type(v.i("call_type")), m.set_sound(v.on("sound")),
            m.set_preamble(v.on("preamble")), m.set_report_sys(v.s("report_sys")),
            m.set_voice(v.on("voice")), m.set_tx(v.on("tx")),
            m.set_filter_short_addrs(v.on("filter_short_addrs")), m.set_channels(v.s("channels")),
            m.set_delete_(v.on("delete_"));
        return m.SerializeAsString();
    };
    out["CapsDbCtrlMsg"] = [](Expect& x) {
        Fields v(x, "CapsDbCtrlMsg");
        CapsDbCtrlMsg m;
        // caps is a single nested message, so it is reached through mutable_caps, which creates
        // it, where a repeated field would use an add_ call. timestamp is an int64 and gets a
        // value above 2^40.
        m.set_type(v.e("type", NEW_CAPS)), m.set_address(v.s("address")),
            fill(*m.mutable_caps(), v.sub("caps")), m.set_timestamp(v.l("timestamp"));
        return m.SerializeAsString();
    };
    out["SettingsDbCtrlMsg"] = [](Expect& x) {
        Fields v(x, "SettingsDbCtrlMsg");
        SettingsDbCtrlMsg m;
        // Strings and one enum with no bools, so its bytes are alike in each pass. The checker
        // test below relies on this sample for its renumbered field.
        m.set_type(v.e("type", MOD_SETTING)), m.set_config_name(v.s("config_name")),
            m.set_config_value(v.s("config_value")), m.set_reply_to(v.s("reply_to"));
        return m.SerializeAsString();
    };
    out["ChannelDbCtrlMsg"] = [](Expect& x) {
        Fields v(x, "ChannelDbCtrlMsg");
        ChannelDbCtrlMsg m;
        // A single and a repeated double side by side: frequency is 3.125 as fixed64, and
        // frequencies holds 4.25 in a packed record.
        m.set_type(v.e("type", NEW_CHANNEL)), m.set_name(v.s("name")),
            m.set_frequency(v.d("frequency")), m.add_frequencies(v.packed("frequencies")),
            m.set_mode(v.s("mode")), m.set_scan(v.i("scan")), m.set_tx(v.on("tx")),
            m.set_bandrxenable(v.on("bandrxenable")), m.set_bandtxenable(v.on("bandtxenable")),
            m.set_traffic(v.on("traffic")), fill(*m.add_channels(), v.sub("channels")),
            m.set_reply_to(v.s("reply_to"));
        return m.SerializeAsString();
    };
    out["ChannelDbEventMsg"] = [](Expect& x) {
        Fields v(x, "ChannelDbEventMsg");
        ChannelDbEventMsg m;
        m.set_type(v.e("type", CHANNEL_UPDATE)), m.set_name(v.s("name")),
            m.set_frequency(v.d("frequency")), m.set_mode(v.s("mode")), m.set_scan(v.i("scan")),
            m.set_tx(v.on("tx")), m.set_bandrxenable(v.on("bandrxenable")),
            m.set_bandtxenable(v.on("bandtxenable")), m.set_delete_(v.on("delete_"));
        return m.SerializeAsString();
    };
    out["LqaDbCtrlMsg"] = [](Expect& x) {
        Fields v(x, "LqaDbCtrlMsg");
        LqaDbCtrlMsg m;
        // frequency and frequencies again differ in wire form, and the two repeated records get
        // one element each. The days and hours are plain field-derived numbers such as 109, not
        // realistic ones.
        m.set_type(v.e("type", LQA_GET_SORTED)), m.set_address(v.s("address")),
            m.set_name(v.s("name")), m.set_frequency(v.d("frequency")), m.set_ber(v.i("ber")),
            m.set_sinad(v.i("sinad")), m.set_max_count(v.i("max_count")),
            m.add_frequencies(v.packed("frequencies")), m.set_days(v.i("days")),
            m.set_window_hours(v.i("window_hours")), m.set_offset_hours(v.i("offset_hours")),
            m.set_sorted(v.on("sorted")), fill(*m.add_lqa(), v.sub("lqa")),
            fill(*m.add_historical_lqa(), v.sub("historical_lqa")), m.set_reply_to(v.s("reply_to"));
        return m.SerializeAsString();
    };
    out["RadioControllerCtrlMsg"] = [](Expect& x) {
        Fields v(x, "RadioControllerCtrlMsg");
        RadioControllerCtrlMsg m;
        // The two floats are scan_rate at 9.5 and level at 16.5. Each of the four repeated records
        // gets one element, so its number appears once in the output.
        m.set_type(v.e("type", SET_FREQUENCY)), m.set_scanning(v.on("scanning")),
            m.set_frequency(v.d("frequency")), m.set_radio_name(v.s("radio_name")),
            m.set_ptt_type(v.s("ptt_type")), fill(*m.add_devices(), v.sub("devices")),
            fill(*m.add_channels(), v.sub("channels")),
            m.set_scan_on_hangup(v.on("scan_on_hangup")), m.set_scan_rate(v.f("scan_rate")),
            m.set_mode(v.s("mode")), m.set_agc(v.s("agc")), m.set_squelch(v.s("squelch")),
            fill(*m.add_radios(), v.sub("radios")), m.set_boolean(v.on("boolean")),
            fill(*m.add_networks(), v.sub("networks")), m.set_level(v.f("level")),
            m.set_cap_modes(v.s("cap_modes")), m.set_cap_agc_levels(v.s("cap_agc_levels")),
            m.set_cap_volume_ctrl(v.on("cap_volume_ctrl")),
            m.set_cap_network_select(v.on("cap_network_select")), m.set_time(v.i("time")),
            m.set_logical_channel(v.i("logical_channel")), m.set_reply_to(v.s("reply_to"));
        return m.SerializeAsString();
    };
    out["RadioEventMsg"] = [](Expect& x) {
        Fields v(x, "RadioEventMsg");
        RadioEventMsg m;
        // timestamp is a double here, but an int64 in CapsDbCtrlMsg and LinkControllerRxMsg.
        m.set_type(v.e("type", CHANNEL)), m.set_name(v.s("name")), m.set_net(v.s("net")),
            m.set_mode(v.s("mode")), m.set_frequency(v.d("frequency")), m.set_ptt(v.on("ptt")),
            m.set_scanning(v.on("scanning")), m.set_status(v.s("status")),
            m.set_voice(v.on("voice")), m.set_squelch(v.s("squelch")),
            m.set_timestamp(v.d("timestamp"));
        return m.SerializeAsString();
    };
    out["EncoderMsg"] = [](Expect& x) {
        Fields v(x, "EncoderMsg");
        EncoderMsg m;
        // type and subtype come from different enums, which is why e is a template. Of the
        // thirteen bools eom is the last, with code 13, so it is set in passes 0, 2 and 3.
        m.set_type(v.e("type", ENC_MIL_STD_188_141A_ALE)),
            m.set_subtype(v.e("subtype", EncoderMsg::MIL_STD_188_141A_RESPONSE)),
            m.set_preamble_length(v.i("preamble_length")),
            m.set_allcall_preamble(v.on("allcall_preamble")), m.add_to_address(v.s("to_address")),
            m.set_from_address(v.s("from_address")),
            m.set_from_address_type(v.i("from_address_type")), m.set_message(v.b("message")),
            m.set_cw_wpm(v.i("cw_wpm")), m.set_gps_lat(v.d("gps_lat")),
            m.set_gps_lon(v.d("gps_lon")), m.set_gps_status(v.i("gps_status")),
            m.set_tune_preamble(v.i("tune_preamble")), m.set_vox_preamble(v.i("vox_preamble")),
            m.set_silence_preamble(v.i("silence_preamble")), m.set_lqa_report(v.on("lqa_report")),
            m.set_lqa_ber(v.i("lqa_ber")), m.set_lqa_sinad(v.i("lqa_sinad")),
            m.set_block_number(v.i("block_number")), m.set_dtm_null(v.on("dtm_null")),
            m.set_version_request(v.on("version_request")),
            m.set_version_comps(v.i("version_comps")),
            m.set_version_formats(v.i("version_formats")),
            m.set_version_response(v.on("version_response")), m.set_version_str(v.s("version_str")),
            m.set_caps_request(v.on("caps_request")), m.set_caps_response(v.on("caps_response")),
            fill(*m.mutable_caps(), v.sub("caps")), m.set_freq_select(v.on("freq_select")),
            m.set_freq_designator(v.i("freq_designator")),
            m.set_respond_and_wait(v.on("respond_and_wait")),
            m.set_location_report(v.on("location_report")),
            m.set_location_request(v.on("location_request")),
            m.set_location_lat(v.d("location_lat")), m.set_location_lon(v.d("location_lon")),
            m.set_location_abn(v.on("location_abn")),
            m.set_respond_and_wait_time(v.i("respond_and_wait_time")), m.set_eom(v.on("eom")),
            m.set_data(v.b("data")), m.set_resource_type(v.i("resource_type"));
        return m.SerializeAsString();
    };
    out["EncoderCtrlMsg"] = [](Expect& x) {
        Fields v(x, "EncoderCtrlMsg");
        EncoderCtrlMsg m;
        m.set_type(v.e("type", ENC_SET_ID)), m.set_id(v.s("id")), m.set_enable(v.on("enable")),
            m.set_reply_to(v.s("reply_to"));
        return m.SerializeAsString();
    };
    out["DecoderCtrlMsg"] = [](Expect& x) {
        Fields v(x, "DecoderCtrlMsg");
        DecoderCtrlMsg m;
        // The two thresholds are floats of neighbouring numbers, 3.5 and 4.5, so a swap between
        // them shows.
        m.set_type(v.e("type", DEC_SET_ID)), m.set_id(v.s("id")),
            m.set_call_detect_threshold(v.f("call_detect_threshold")),
            m.set_sc_call_detect_threshold(v.f("sc_call_detect_threshold")),
            m.set_count(v.i("count")), m.set_enable(v.on("enable")),
            m.set_reply_to(v.s("reply_to"));
        return m.SerializeAsString();
    };
    out["AudioControlMsg"] = [](Expect& x) {
        Fields v(x, "AudioControlMsg");
        AudioControlMsg m;
        // The device names are bytes, not strings, so they are given values that are not UTF-8.
        // device holds the digit 2 and devices the digit 4.
        m.set_type(v.e("type", DEVICE_LIST)), m.set_device(v.b("device")), m.set_rate(v.i("rate")),
            m.add_devices(v.b("devices")), m.set_value(v.f("value")),
            m.set_reply_to(v.s("reply_to"));
        return m.SerializeAsString();
    };
    out["RawDataMsg"] = [](Expect& x) {
        Fields v(x, "RawDataMsg");
        RawDataMsg m;
        // id is a string and data is bytes. Both are length-delimited, so their first letters, W
        // and N, tell them apart as well as their numbers.
        m.set_type(v.e("type", DEC_EVT_MODEM)), m.set_id(v.s("id")), m.set_data(v.b("data")),
            m.set_eom(v.on("eom"));
        return m.SerializeAsString();
    };
    out["DecoderMsg"] = [](Expect& x) {
        Fields v(x, "DecoderMsg");
        DecoderMsg m;
        // Twenty bools, which is why five passes are needed: four would give just 15 codes.
        // from_address_type is a string here, where EncoderMsg has an int32.
        m.set_type(v.e("type", DEC_MIL_STD_188_141A_ALE)), m.add_to_address(v.s("to_address")),
            m.set_from_address(v.s("from_address")),
            m.set_from_address_type(v.s("from_address_type")), m.set_message(v.b("message")),
            m.set_message_type(v.i("message_type")), m.set_ber(v.i("ber")),
            m.set_sinad(v.i("sinad")), m.set_catagory(v.i("catagory")), m.set_arq(v.i("arq")),
            m.set_gps_lat(v.d("gps_lat")), m.set_gps_lon(v.d("gps_lon")),
            m.set_gps_status(v.i("gps_status")), m.set_frequency(v.d("frequency")),
            m.set_id(v.s("id")), m.set_aqc_ack(v.on("aqc_ack")), m.set_aqc_nak(v.on("aqc_nak")),
            m.set_aqc_im_inlink(v.on("aqc_im_inlink")),
            m.set_aqc_link_terminate(v.on("aqc_link_terminate")),
            m.set_aqc_should_ack(v.on("aqc_should_ack")),
            m.set_aqc_should_nak(v.on("aqc_should_nak")), m.set_lqa_report(v.on("lqa_report")),
            m.set_lqa_ber(v.i("lqa_ber")), m.set_lqa_sinad(v.i("lqa_sinad")),
            m.set_lqa_ka1(v.on("lqa_ka1")), m.set_call_type(v.s("call_type")),
            m.set_call_address(v.s("call_address")), m.set_sound_samples(v.i("sound_samples")),
            m.set_dtm_null(v.on("dtm_null")), m.set_dtm_kd1(v.on("dtm_kd1")),
            m.set_dtm_kd2(v.on("dtm_kd2")), m.set_selcall_type(v.i("selcall_type")),
            m.set_timestamp(v.d("timestamp")), m.set_version_requested(v.on("version_requested")),
            m.set_version_comps(v.i("version_comps")),
            m.set_version_formats(v.i("version_formats")),
            m.set_caps_requested(v.on("caps_requested")),
            m.set_version_response(v.on("version_response")),
            m.set_caps_response(v.on("caps_response")), fill(*m.mutable_caps(), v.sub("caps")),
            m.set_freq_select(v.on("freq_select")), m.set_freq_designator(v.i("freq_designator")),
            m.set_respond_and_wait(v.on("respond_and_wait")),
            m.set_respond_and_wait_time(v.i("respond_and_wait_time")),
            m.set_location_report(v.on("location_report")),
            m.set_location_request(v.on("location_request")),
            m.set_location_lat(v.d("location_lat")), m.set_location_lon(v.d("location_lon")),
            m.set_location_abn(v.on("location_abn")), m.set_resource_type(v.i("resource_type")),
            m.set_logical_channel(v.i("logical_channel"));
        return m.SerializeAsString();
    };
    out["LinkControllerTxMsg"] = [](Expect& x) {
        Fields v(x, "LinkControllerTxMsg");
        LinkControllerTxMsg m;
        // The table has no fields 4 and 7. compare goes by the table's rows, so the gaps are fine,
        // while a record with one of these numbers would be reported. gps_lat and gps_lon are
        // floats, not doubles as in EncoderMsg.
        m.set_type(v.e("type", LCTX_MIL_STD_188_141A_ALE)),
            m.set_subtype(v.e("subtype", LinkControllerTxMsg::MIL_STD_188_141A_CALL)),
            m.set_preamble_length(v.i("preamble_length")), m.set_to_address(v.s("to_address")),
            m.set_from_address(v.s("from_address")), m.set_message(v.b("message")),
            m.set_cw_wpm(v.i("cw_wpm")), m.set_gps_lat(v.f("gps_lat")),
            m.set_gps_lon(v.f("gps_lon")), m.set_gps_status(v.i("gps_status")),
            m.set_tune_preamble(v.i("tune_preamble")), fill(*m.add_channels(), v.sub("channels")),
            m.set_ignore_lbt(v.on("ignore_lbt")), m.set_network(v.s("network")),
            m.set_qsy_traffic(v.on("qsy_traffic")), m.set_lqa_polling(v.on("lqa_polling")),
            m.set_lqa_polling_link(v.on("lqa_polling_link")),
            m.set_resource_type(v.i("resource_type")), m.set_nolink(v.on("nolink"));
        return m.SerializeAsString();
    };
    out["LinkControllerCtrlMsg"] = [](Expect& x) {
        Fields v(x, "LinkControllerCtrlMsg");
        LinkControllerCtrlMsg m;
        // Four repeated records at 12, 14, 15 and 16, each with one element and a table of its
        // own. The position is again a pair of floats, 5.5 and 6.5.
        m.set_type(v.e("type", LC_SET_ADDRESS)), m.set_address(v.s("address")),
            m.set_callsign(v.s("callsign")), m.set_relayaddress(v.s("relayaddress")),
            m.set_gps_lat(v.f("gps_lat")), m.set_gps_lon(v.f("gps_lon")),
            m.set_gps_status(v.i("gps_status")), m.set_gps_enable(v.on("gps_enable")),
            m.set_count(v.i("count")), m.set_time(v.i("time")), m.set_boolean(v.on("boolean")),
            fill(*m.add_ale_nets(), v.sub("ale_nets")), m.set_address6(v.s("address6")),
            fill(*m.add_ale_address(), v.sub("ale_address")),
            fill(*m.add_channels(), v.sub("channels")), fill(*m.add_networks(), v.sub("networks")),
            m.set_key(v.s("key")), m.set_url(v.s("url")),
            m.set_gps_automatic(v.on("gps_automatic")), m.set_reply_to(v.s("reply_to"));
        return m.SerializeAsString();
    };
    out["LinkControllerRxMsg"] = [](Expect& x) {
        Fields v(x, "LinkControllerRxMsg");
        LinkControllerRxMsg m;
        // arq is sent as -110. The position is a pair of doubles, unlike the floats of the other
        // two link controller messages, and timestamp is 1099511627803, too large for 32 bits.
        m.set_type(v.e("type", LCRX_MIL_STD_188_141A_ALE)), m.set_inbound(v.on("inbound")),
            m.set_to_address(v.s("to_address")), m.set_from_address(v.s("from_address")),
            m.set_message(v.b("message")), m.set_message_type(v.i("message_type")),
            m.set_ber(v.i("ber")), m.set_sinad(v.i("sinad")), m.set_catagory(v.i("catagory")),
            m.set_arq(v.neg("arq")), m.set_gps_status(v.i("gps_status")),
            m.set_gps_lat(v.d("gps_lat")), m.set_gps_lon(v.d("gps_lon")),
            m.set_link_activity(v.on("link_activity")), m.set_frequency(v.d("frequency")),
            m.set_channel_name(v.s("channel_name")), m.set_msg_inbound(v.on("msg_inbound")),
            m.set_lqa_ber_inbound(v.i("lqa_ber_inbound")),
            m.set_lqa_ber_outbound(v.i("lqa_ber_outbound")),
            m.set_lqa_sinad_inbound(v.i("lqa_sinad_inbound")),
            m.set_lqa_sinad_outbound(v.i("lqa_sinad_outbound")),
            m.set_group_call(v.i("group_call")), m.set_group_name(v.s("group_name")),
            m.set_from_address_type(v.s("from_address_type")), m.set_aqc(v.on("aqc")),
            m.set_network_name(v.s("network_name")), m.set_timestamp(v.l("timestamp")),
            m.set_call_type(v.i("call_type")), m.set_resource_type(v.i("resource_type"));
        return m.SerializeAsString();
    };
    return out;
}

}  // namespace

// Every top-level message of the 25 schema files; their records are checked
// where they are nested, Caps in three places.
TEST(WireFormat, EveryMessageMatchesItsPublishedTableUnderAnOutsideDecoder) {
    auto all = samples();
    // Guards the list itself: a sample that is dropped, or that overwrites another under the same
    // key, would otherwise leave a message unchecked without a failure.
    EXPECT_EQ(all.size(), 23u);
    struct Sample {
        std::string name;
        Expect x;
    };
    std::vector<Sample> sent;
    std::vector<std::string> wires;
    for (const auto& [name, serialise] : all)
        for (int pass = 0; pass < kPasses; ++pass) {
            Sample s{name, {}};
            // Set before the sample runs, because each bool is decided while the message is being
            // filled.
            s.x.pass = pass;
            wires.push_back(serialise(s.x));
            // Stored after serialising, when the Expect is full, and in step with wires, so that
            // index i means the same message and pass in both vectors.
            sent.push_back(std::move(s));
        }
    // 23 samples in 5 passes make 115 messages, decoded by a single run of protoc.
    auto seen = decode_raw(wires);
    // Comparing with an empty list, not just testing for one, makes a failure print each problem
    // line.
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(compare(sent[i].name, seen[i], sent[i].x), std::vector<std::string>{})
            << sent[i].name << ", pass " << sent[i].x.pass;
}

TEST(WireFormat, CheckerCatchesAWrongNumberTypeOrValue) {
    // The outside view of a message that is off by one field, one type or
    // two swapped numbers must fail the check, or the test above proves
    // nothing.
    auto all = samples();
    Expect x;
    x.pass = 1;
    std::string good = all["SettingsDbCtrlMsg"](x);
    std::string renumbered = good;
    // 0x1a is 3 << 3 | 2 and 0x22 is 4 << 3 | 2, the tags of length-delimited fields 3 and 4. This
    // relies on the first 0x1a in the bytes being that tag. Field 4 still lies between 2 and 100,
    // so the number is the one thing that changes.
    renumbered[renumbered.find('\x1a')] = '\x22';  // field 3 -> field 4
    // The unchanged message must pass first; otherwise the failures after it could have some other
    // cause.
    EXPECT_EQ(compare("SettingsDbCtrlMsg", good, x), std::vector<std::string>{});
    EXPECT_EQ(compare("SettingsDbCtrlMsg", renumbered, x),
              std::vector<std::string>{
                  "SettingsDbCtrlMsg.3: found field 4 (out of order or misnumbered)"});
    // The same bytes against a table whose field 3 is an int32.
    Expect y;
    // Fields 1 and 2 have the same types in both tables. Their expectations are copied under the
    // other table's name, so that compare gets past them and reaches field 3.
    for (int n : {1, 2}) {
        const std::string no = std::to_string(n);
        y.at["NetworkDbEventMsg." + no] = x.at["SettingsDbCtrlMsg." + no];
    }
    // The entry has to exist for compare to look at the record, but its text is not reached
    // because the wire type already differs. The table's later fields have no entries and add
    // lines of their own, so the check asks for one line among several.
    y.at["NetworkDbEventMsg.3"] = "103";
    EXPECT_THAT(compare("NetworkDbEventMsg", good, y),
                testing::Contains("NetworkDbEventMsg.3: length-delimited, expected varint"));

    // Two fields of one type whose numbers are swapped travel in number
    // order with each other's values.
    struct Swap {
        const char* table;
        const char* path_a;
        const char* path_b;
    };
    const Swap swaps[] = {
        {"DecoderMsg", "DecoderMsg.23", "DecoderMsg.24"},      // lqa_ber, lqa_sinad
        {"DecoderMsg", "DecoderMsg.40.7", "DecoderMsg.40.8"},  // caps polling, lp_levels
        {"DecoderMsg", "DecoderMsg.16", "DecoderMsg.17"},      // two bools
    };
    std::vector<Expect> expects;
    std::vector<std::string> wires;
    for (const Swap& s : swaps)
        for (int pass = 0; pass < kPasses; ++pass) {
            Expect sx;
            sx.pass = pass;
            wires.push_back(all[s.table](sx));
            // The expectations are swapped and the message is left alone, which gives the same
            // disagreement as a schema with the two numbers exchanged.
            std::swap(sx.at[s.path_a], sx.at[s.path_b]);
            expects.push_back(sx);
        }
    auto seen = decode_raw(wires);
    for (size_t i = 0; i < wires.size(); ++i) {
        // Five passes were pushed for each swap, so index 7 belongs to the second swap, pass 2.
        const Swap& s = swaps[i / kPasses];
        const Expect& sx = expects[i];
        // aqc_ack has code 1 and aqc_nak code 2, so they differ in passes 0 and 1. In passes 2 to
        // 4 both are absent and swapping them changes nothing.
        if (sx.at.at(s.path_a) == sx.at.at(s.path_b)) continue;  // two bools alike in this pass
        EXPECT_FALSE(compare(s.table, seen[i], sx).empty())
            << s.path_a << " <-> " << s.path_b << ", pass " << sx.pass;
    }
}

// Proto3 text rules as peers rely on them: a string field carrying bytes that
// are not UTF-8 is refused by the reader; a bytes field carries anything.
TEST(WireFormat, NonUtf8InStringFieldsIsRefusedAndBytesFieldsCarryAnything) {
    // 0xc3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, which would lie
    // between 0x80 and 0xbf.
    const std::string bad("\xc3\x28", 2);
    struct Case {
        const char* what;
        std::string wire;
        std::function<bool(const std::string&)> parses;
    };
    // Writes the tag and the length as one byte each, so it holds for field numbers up to 15 and
    // values up to 127 bytes. Field 8 gives the tag 0x42.
    auto field = [](int number, const std::string& v) {
        return std::string(1, char(number << 3 | 2)) + char(v.size()) + v;
    };
    // Field 100 needs a two-byte tag: 100 << 3 | 2 is 802, which as a varint is 0xa2 0x06.
    std::string reply_to = std::string("\xa2\x06", 2) + char(bad.size()) + bad;
    // Covers a high field number, a record that is elsewhere nested, a plain string and a repeated
    // one. Each message class has its own parse call, hence the lambdas.
    const Case cases[] = {
        {"AddressDbCtrlMsg.reply_to", reply_to,
         [](const std::string& w) { return AddressDbCtrlMsg().ParseFromString(w); }},
        {"DbAddress.address", field(1, bad),
         [](const std::string& w) { return DbAddress().ParseFromString(w); }},
        {"RawDataMsg.id", field(2, bad),
         [](const std::string& w) { return RawDataMsg().ParseFromString(w); }},
        {"DecoderMsg.to_address", field(2, bad),
         [](const std::string& w) { return DecoderMsg().ParseFromString(w); }},
    };
    for (const auto& c : cases) EXPECT_FALSE(c.parses(c.wire)) << c.what;

    // The same two bytes in bytes fields, one of them repeated, must be accepted and come back
    // unchanged. This also shows that the refusals above come from the text and not from the
    // hand-made framing.
    RawDataMsg raw;
    ASSERT_TRUE(raw.ParseFromString(field(3, bad)));
    EXPECT_EQ(raw.data(), bad);
    AudioControlMsg ctl;
    ASSERT_TRUE(ctl.ParseFromString(field(4, bad)));
    EXPECT_EQ(ctl.devices(0), bad);
    EncoderMsg enc;
    ASSERT_TRUE(enc.ParseFromString(field(8, bad)));
    EXPECT_EQ(enc.message(), bad);
}

}  // namespace tavrel

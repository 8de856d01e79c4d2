// The wire format of every message, checked by an outside decoder.
//
// Each message is filled with a non-zero value in every field, serialised, and
// handed to `protoc --decode_raw`, which knows nothing of our schemas. What it
// shows must match the field tables below: field numbers in number order, and
// the wire type that the field's declared type implies. The tables are written
// from the message definitions as published to peers, type by type, not from
// what our code happens to emit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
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
// Published field tables: "number type" pairs, a trailing * for repeated.
// A type that names another table is a nested message.

const std::map<std::string, std::string> kTables = {
    {"BackendMsg", "1 enum, 2 bytes"},
    {"DbAddress", "1 string, 2 string, 3 bool"},
    {"AddressDbCtrlMsg",
     "1 enum, 2 string, 3 string, 4 string, 5 string, 6 bool, 7 DbAddress*, 8 bool, 100 string"},
    {"AddressDbEventMsg", "1 enum, 2 string, 3 string, 4 bool"},
    {"DbAleNet", "1 string, 2 string, 3 string, 4 int32, 5 int32, 6 string"},
    {"AleNetDbCtrlMsg",
     "1 enum, 2 string, 3 string, 4 string, 5 int32, 6 int32, 7 string, 8 DbAleNet*, 100 string"},
    {"AleNetDbEventMsg",
     "1 enum, 2 string, 3 string, 4 string, 5 int32, 6 int32, 7 string, 8 bool"},
    {"DbNet",
     "1 string, 2 int32, 3 int32, 4 int32, 5 int32, 6 int32, 7 string, 8 bool, 9 bool, 10 bool, "
     "11 string"},
    {"NetworkDbCtrlMsg",
     "1 enum, 2 string, 3 int32, 4 int32, 5 int32, 6 int32, 7 int32, 8 string, 9 bool, 10 bool, "
     "11 bool, 12 string, 13 DbNet*, 100 string"},
    {"NetworkDbEventMsg",
     "1 enum, 2 string, 3 int32, 4 int32, 5 bool, 6 bool, 7 string, 8 bool, 9 bool, 10 bool, "
     "11 string, 12 bool"},
    {"Caps",
     "1 int32, 2 int32, 3 int32, 4 int32, 5 int32, 6 int32, 7 int32, 8 int32, 9 int32, 10 int32, "
     "11 int32, 12 int32, 13 int32"},
    {"CapsDbCtrlMsg", "1 enum, 2 string, 3 Caps, 4 int64"},
    {"SettingsDbCtrlMsg", "1 enum, 2 string, 3 string, 100 string"},
    {"DbChannel", "1 string, 2 double, 3 string, 4 int32, 5 bool, 6 bool, 7 bool, 8 bool"},
    {"ChannelDbCtrlMsg",
     "1 enum, 2 string, 3 double, 4 double*, 5 string, 6 int32, 7 bool, 8 bool, 9 bool, 10 bool, "
     "11 DbChannel*, 100 string"},
    {"ChannelDbEventMsg",
     "1 enum, 2 string, 3 double, 4 string, 5 int32, 6 bool, 7 bool, 8 bool, 9 bool"},
    {"Lqa", "1 string, 2 double, 3 int32, 4 int32"},
    {"HistoricalLqa", "1 int32"},
    {"LqaDbCtrlMsg",
     "1 enum, 2 string, 3 string, 4 double, 5 int32, 6 int32, 7 int32, 8 double*, 9 int32, "
     "10 int32, 11 int32, 12 bool, 13 Lqa*, 14 HistoricalLqa*, 100 string"},
    {"SupportedRadio", "1 string"},
    {"SerialDevice", "1 string, 2 int32, 3 int32, 4 int32, 5 int32, 6 bool"},
    {"Channel",
     "1 string, 2 string, 3 double, 4 string, 5 int32, 6 int32, 7 bool, 8 int32, 9 bool, 10 bool, "
     "11 bool, 12 bool, 13 bool"},
    {"Network", "1 string, 2 int32, 3 int32, 4 bool, 5 int32, 6 bool, 7 bool, 8 string"},
    {"RadioControllerCtrlMsg",
     "1 enum, 2 bool, 3 double, 4 string, 5 string, 6 SerialDevice*, 7 Channel*, 8 bool, 9 float, "
     "10 string, 11 string, 12 string, 13 SupportedRadio*, 14 bool, 15 Network*, 16 float, "
     "17 string, 18 string, 19 bool, 20 bool, 21 int32, 22 int32, 100 string"},
    {"RadioEventMsg",
     "1 enum, 2 string, 3 string, 4 string, 5 double, 6 bool, 7 bool, 8 string, 9 bool, "
     "10 string, 11 double"},
    {"EncoderMsg",
     "1 enum, 2 enum, 3 int32, 4 bool, 5 string*, 6 string, 7 int32, 8 bytes, 9 int32, "
     "10 double, 11 double, 12 int32, 13 int32, 14 int32, 15 int32, 16 bool, 17 int32, 18 int32, "
     "19 int32, 20 bool, 21 bool, 22 int32, 23 int32, 24 bool, 25 string, 26 bool, 27 bool, "
     "28 Caps, 29 bool, 30 int32, 31 bool, 32 bool, 33 bool, 34 double, 35 double, 36 bool, "
     "37 int32, 38 bool, 39 bytes, 40 int32"},
    {"EncoderCtrlMsg", "1 enum, 2 string, 3 bool, 100 string"},
    {"DecoderCtrlMsg", "1 enum, 2 string, 3 float, 4 float, 5 int32, 6 bool, 100 string"},
    {"AudioControlMsg", "1 enum, 2 bytes, 3 int32, 4 bytes*, 5 float, 100 string"},
    {"RawDataMsg", "1 enum, 2 string, 3 bytes, 4 bool"},
    {"DecoderMsg",
     "1 enum, 2 string*, 3 string, 4 string, 5 bytes, 6 int32, 7 int32, 8 int32, 9 int32, "
     "10 int32, 11 double, 12 double, 13 int32, 14 double, 15 string, 16 bool, 17 bool, 18 bool, "
     "19 bool, 20 bool, 21 bool, 22 bool, 23 int32, 24 int32, 25 bool, 26 string, 27 string, "
     "28 int32, 29 bool, 30 bool, 31 bool, 32 int32, 33 double, 34 bool, 35 int32, 36 int32, "
     "37 bool, 38 bool, 39 bool, 40 Caps, 41 bool, 42 int32, 43 bool, 44 int32, 45 bool, 46 bool, "
     "47 double, 48 double, 49 bool, 50 int32, 51 int32"},
    {"CallChannel",
     "1 string, 2 string, 3 double, 4 string, 5 bool, 6 int32, 7 bool, 8 int32, 9 bool, 10 bool, "
     "11 int32, 12 int32, 13 bool, 14 bool, 15 bool"},
    {"LinkControllerTxMsg",
     "1 enum, 2 enum, 3 int32, 5 string, 6 string, 8 bytes, 9 int32, 10 float, 11 float, "
     "12 int32, 13 int32, 14 CallChannel*, 15 bool, 16 string, 17 bool, 18 bool, 19 bool, "
     "20 int32, 21 bool"},
    {"AleNet", "1 string, 2 string, 3 string, 4 int32, 5 int32, 6 string*"},
    {"AleAddress", "1 string, 2 string, 3 bool"},
    {"ScChannel",
     "1 string, 2 string, 3 double, 4 string, 5 int32, 6 int32, 7 int32, 8 int32, 9 bool, "
     "10 bool, 11 bool, 12 bool, 13 bool, 14 bool"},
    {"ScNetwork", "1 string, 2 int32, 3 int32, 4 int32, 5 int32, 6 bool, 7 bool, 8 string"},
    {"LinkControllerCtrlMsg",
     "1 enum, 2 string, 3 string, 4 string, 5 float, 6 float, 7 int32, 8 bool, 9 int32, "
     "10 int32, 11 bool, 12 AleNet*, 13 string, 14 AleAddress*, 15 ScChannel*, 16 ScNetwork*, "
     "17 string, 18 string, 19 bool, 100 string"},
    {"LinkControllerRxMsg",
     "1 enum, 2 bool, 3 string, 4 string, 5 bytes, 6 int32, 7 int32, 8 int32, 9 int32, 10 int32, "
     "11 int32, 12 double, 13 double, 14 bool, 15 double, 16 string, 17 bool, 18 int32, "
     "19 int32, 20 int32, 21 int32, 22 int32, 23 string, 24 string, 25 bool, 26 string, "
     "27 int64, 28 int32, 29 int32"},
};

// What --decode_raw prints for each wire type.
enum class Wire { varint, fixed64, fixed32, length, message };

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

struct Expected {
    int number;
    Wire wire;
    std::string nested;  // table name for a message field
    bool repeated;
};

std::vector<Expected> expected_fields(const std::string& table) {
    std::vector<Expected> out;
    std::stringstream in(kTables.at(table));
    std::string item;
    while (std::getline(in, item, ',')) {
        std::stringstream f(item);
        Expected e{};
        std::string type;
        f >> e.number >> type;
        e.repeated = !type.empty() && type.back() == '*';
        if (e.repeated) type.pop_back();
        if (type == "enum" || type == "int32" || type == "int64" || type == "bool")
            e.wire = Wire::varint;
        else if (type == "double")
            e.wire = e.repeated ? Wire::length : Wire::fixed64;  // packed
        else if (type == "float")
            e.wire = Wire::fixed32;
        else if (type == "string" || type == "bytes")
            e.wire = Wire::length;
        else {
            e.wire = Wire::message;
            e.nested = type;
        }
        out.push_back(e);
    }
    return out;
}

// One field as the outside decoder printed it.
struct Seen {
    int number = 0;
    Wire wire = Wire::varint;
    std::vector<Seen> children;
};

std::vector<Seen> parse_raw(std::istream& in) {
    std::vector<Seen> out;
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(' ');
        if (i == std::string::npos) continue;
        line = line.substr(i);
        if (line == "}") break;
        Seen s;
        s.number = std::atoi(line.c_str());
        size_t sep = line.find_first_not_of("0123456789");
        std::string rest = line.substr(sep);
        if (rest == " {") {
            s.wire = Wire::message;
            s.children = parse_raw(in);
        } else if (rest.rfind(": \"", 0) == 0) {
            s.wire = Wire::length;
        } else if (rest.rfind(": 0x", 0) == 0) {
            s.wire = rest.size() - 4 == 16 ? Wire::fixed64 : Wire::fixed32;
        } else {
            s.wire = Wire::varint;
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<Seen> decode_raw(const std::string& wire) {
    char path[] = "/tmp/tavrel_wire_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
    close(fd);
    std::string cmd = std::string("protoc --decode_raw < ") + path + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0) text.append(buf, n);
    unlink(path);
    std::istringstream in(text);
    return parse_raw(in);
}

// The differences between a published table and what the outside decoder
// showed, one line each; empty when they agree.
void compare(const std::string& table, const std::vector<Seen>& seen, const std::string& where,
             std::vector<std::string>& problems) {
    auto want = expected_fields(table);
    size_t j = 0;
    for (const auto& e : want) {
        std::string at = where + "." + std::to_string(e.number);
        if (j >= seen.size()) {
            problems.push_back(at + ": missing");
            return;
        }
        const Seen& s = seen[j++];
        if (s.number != e.number) {
            problems.push_back(at + ": found field " + std::to_string(s.number) +
                               " (out of order or misnumbered)");
            return;
        }
        if (s.wire != e.wire)
            problems.push_back(at + ": " + wire_name(s.wire) + ", expected " + wire_name(e.wire));
        else if (e.wire == Wire::message)
            compare(e.nested, s.children, at, problems);
        // A sample carries one element of each repeated field; packed
        // doubles travel as one record anyway.
    }
    for (; j < seen.size(); ++j)
        problems.push_back(where + ": field " + std::to_string(seen[j].number) +
                           " that the table does not have");
}

std::vector<std::string> compare(const std::string& table, const std::string& wire) {
    std::vector<std::string> problems;
    compare(table, decode_raw(wire), table, problems);
    return problems;
}

// ---------------------------------------------------------------------------
// Samples: every field set to a value that is not its zero. Strings start
// with a letter whose byte is no valid protobuf tag, so the outside decoder
// cannot mistake them for nested messages.

const std::string S = "W1AW";
const std::string B = std::string("N\xff\x01", 3);
constexpr int I = 7;
constexpr double D = 7.125;
constexpr float F = 0.5f;

void fill(Caps& c) {
    c.set_scan_rate(1), c.set_chans_scanned(2), c.set_max_tune_time(3), c.set_turnaround_time(4);
    c.set_activity_timeout(5), c.set_listen_time(6), c.set_polling(7), c.set_lp_levels(8);
    c.set_lp_time(9), c.set_ale_protos(10), c.set_alqa(11), c.set_orderwire(12), c.set_sched(13);
}

void fill(DbAddress& m) { m.set_address(S), m.set_network(S), m.set_primary(true); }
void fill(AleAddress& m) { m.set_address(S), m.set_network(S), m.set_primary(true); }

void fill(DbAleNet& m) {
    m.set_name(S), m.set_address(S), m.set_network(S), m.set_link(I), m.set_response(I);
    m.set_members(S);
}

void fill(DbNet& m) {
    m.set_name(S), m.set_scan(I), m.set_type(I), m.set_sound(I), m.set_dwell(I), m.set_preamble(I);
    m.set_report_sys(S), m.set_voice(true), m.set_tx(true), m.set_filter_short_addrs(true);
    m.set_channels(S);
}

void fill(DbChannel& m) {
    m.set_name(S), m.set_frequency(D), m.set_mode(S), m.set_scan(I), m.set_tx(true);
    m.set_bandrxenable(true), m.set_bandtxenable(true), m.set_traffic(true);
}

std::map<std::string, std::function<std::string()>> samples() {
    std::map<std::string, std::function<std::string()>> out;
    out["BackendMsg"] = [] {
        BackendMsg m;
        m.set_type(LOG_EVENT), m.set_data(B);
        return m.SerializeAsString();
    };
    out["AddressDbCtrlMsg"] = [] {
        AddressDbCtrlMsg m;
        m.set_type(NEW_ADDRESS), m.set_old_address(S), m.set_old_network(S), m.set_address(S);
        m.set_network(S), m.set_primary(true), fill(*m.add_addresses()), m.set_cerror(true);
        m.set_reply_to(S);
        return m.SerializeAsString();
    };
    out["AddressDbEventMsg"] = [] {
        AddressDbEventMsg m;
        m.set_type(ADDRESS_UPDATE), m.set_address(S), m.set_network(S), m.set_primary(true);
        return m.SerializeAsString();
    };
    out["AleNetDbCtrlMsg"] = [] {
        AleNetDbCtrlMsg m;
        m.set_type(NEW_NET), m.set_name(S), m.set_address(S), m.set_network(S), m.set_link(I);
        m.set_response(I), m.set_members(S), fill(*m.add_nets()), m.set_reply_to(S);
        return m.SerializeAsString();
    };
    out["AleNetDbEventMsg"] = [] {
        AleNetDbEventMsg m;
        m.set_type(ALENET_UPDATE), m.set_name(S), m.set_address(S), m.set_network(S);
        m.set_link(I), m.set_response(I), m.set_members(S), m.set_delete_(true);
        return m.SerializeAsString();
    };
    out["NetworkDbCtrlMsg"] = [] {
        NetworkDbCtrlMsg m;
        m.set_type(NEW_NETWORK), m.set_name(S), m.set_scan(I), m.set_dwell(-200);
        m.set_call_type(I), m.set_sound(I), m.set_preamble(I), m.set_report_sys(S);
        m.set_voice(true), m.set_tx(true), m.set_filter_short_addrs(true), m.set_channels(S);
        fill(*m.add_networks()), m.set_reply_to(S);
        return m.SerializeAsString();
    };
    out["NetworkDbEventMsg"] = [] {
        NetworkDbEventMsg m;
        m.set_type(NETWORK_UPDATE), m.set_name(S), m.set_scan(-500), m.set_call_type(I);
        m.set_sound(true), m.set_preamble(true), m.set_report_sys(S), m.set_voice(true);
        m.set_tx(true), m.set_filter_short_addrs(true), m.set_channels(S), m.set_delete_(true);
        return m.SerializeAsString();
    };
    out["CapsDbCtrlMsg"] = [] {
        CapsDbCtrlMsg m;
        m.set_type(NEW_CAPS), m.set_address(S), fill(*m.mutable_caps());
        m.set_timestamp(int64_t(1) << 40);
        return m.SerializeAsString();
    };
    out["SettingsDbCtrlMsg"] = [] {
        SettingsDbCtrlMsg m;
        m.set_type(MOD_SETTING), m.set_config_name(S), m.set_config_value(S), m.set_reply_to(S);
        return m.SerializeAsString();
    };
    out["ChannelDbCtrlMsg"] = [] {
        ChannelDbCtrlMsg m;
        m.set_type(NEW_CHANNEL), m.set_name(S), m.set_frequency(D), m.add_frequencies(D);
        m.add_frequencies(D), m.set_mode(S), m.set_scan(I), m.set_tx(true);
        m.set_bandrxenable(true), m.set_bandtxenable(true), m.set_traffic(true);
        fill(*m.add_channels()), m.set_reply_to(S);
        return m.SerializeAsString();
    };
    out["ChannelDbEventMsg"] = [] {
        ChannelDbEventMsg m;
        m.set_type(CHANNEL_UPDATE), m.set_name(S), m.set_frequency(D), m.set_mode(S);
        m.set_scan(I), m.set_tx(true), m.set_bandrxenable(true), m.set_bandtxenable(true);
        m.set_delete_(true);
        return m.SerializeAsString();
    };
    out["LqaDbCtrlMsg"] = [] {
        LqaDbCtrlMsg m;
        m.set_type(LQA_GET_SORTED), m.set_address(S), m.set_name(S), m.set_frequency(D);
        m.set_ber(I), m.set_sinad(I), m.set_max_count(I), m.add_frequencies(D);
        m.add_frequencies(D), m.set_days(I), m.set_window_hours(I), m.set_offset_hours(I);
        m.set_sorted(true);
        Lqa* l = m.add_lqa();
        l->set_name(S), l->set_frequency(D), l->set_ber(I), l->set_sinad(I);
        m.add_historical_lqa()->set_lqa(I);
        m.set_reply_to(S);
        return m.SerializeAsString();
    };
    out["RadioControllerCtrlMsg"] = [] {
        RadioControllerCtrlMsg m;
        m.set_type(SET_FREQUENCY), m.set_scanning(true), m.set_frequency(D);
        m.set_radio_name(S), m.set_ptt_type(S);
        SerialDevice* d = m.add_devices();
        d->set_name(S), d->set_baud(I), d->set_bits(I), d->set_parity(I), d->set_stopbits(I);
        d->set_rtscts(true);
        Channel* c = m.add_channels();
        c->set_name(S), c->set_mode(S), c->set_frequency(D), c->set_net(S), c->set_scan(I);
        c->set_type(I), c->set_sound(true), c->set_preamble(I), c->set_report(true);
        c->set_voice(true), c->set_tx(true), c->set_band_rx(true), c->set_band_tx(true);
        m.set_scan_on_hangup(true), m.set_scan_rate(F), m.set_mode(S), m.set_agc(S);
        m.set_squelch(S), m.add_radios()->set_name(S), m.set_boolean(true);
        Network* n = m.add_networks();
        n->set_name(S), n->set_scan(I), n->set_type(I), n->set_sound(true), n->set_preamble(I);
        n->set_voice(true), n->set_tx(true), n->set_channels(S);
        m.set_level(F), m.set_cap_modes(S), m.set_cap_agc_levels(S), m.set_cap_volume_ctrl(true);
        m.set_cap_network_select(true), m.set_time(I), m.set_logical_channel(I);
        m.set_reply_to(S);
        return m.SerializeAsString();
    };
    out["RadioEventMsg"] = [] {
        RadioEventMsg m;
        m.set_type(CHANNEL), m.set_name(S), m.set_net(S), m.set_mode(S), m.set_frequency(D);
        m.set_ptt(true), m.set_scanning(true), m.set_status(S), m.set_voice(true);
        m.set_squelch(S), m.set_timestamp(D);
        return m.SerializeAsString();
    };
    out["EncoderMsg"] = [] {
        EncoderMsg m;
        m.set_type(ENC_MIL_STD_188_141A_ALE), m.set_subtype(EncoderMsg::MIL_STD_188_141A_RESPONSE);
        m.set_preamble_length(I), m.set_allcall_preamble(true), m.add_to_address(S);
        m.set_from_address(S), m.set_from_address_type(I), m.set_message(B), m.set_cw_wpm(I);
        m.set_gps_lat(D), m.set_gps_lon(D), m.set_gps_status(I), m.set_tune_preamble(I);
        m.set_vox_preamble(I), m.set_silence_preamble(I), m.set_lqa_report(true);
        m.set_lqa_ber(I), m.set_lqa_sinad(I), m.set_block_number(I), m.set_dtm_null(true);
        m.set_version_request(true), m.set_version_comps(I), m.set_version_formats(I);
        m.set_version_response(true), m.set_version_str(S), m.set_caps_request(true);
        m.set_caps_response(true), fill(*m.mutable_caps()), m.set_freq_select(true);
        m.set_freq_designator(I), m.set_respond_and_wait(true), m.set_location_report(true);
        m.set_location_request(true), m.set_location_lat(D), m.set_location_lon(D);
        m.set_location_abn(true), m.set_respond_and_wait_time(I), m.set_eom(true);
        m.set_data(B), m.set_resource_type(I);
        return m.SerializeAsString();
    };
    out["EncoderCtrlMsg"] = [] {
        EncoderCtrlMsg m;
        m.set_type(ENC_SET_ID), m.set_id(S), m.set_enable(true), m.set_reply_to(S);
        return m.SerializeAsString();
    };
    out["DecoderCtrlMsg"] = [] {
        DecoderCtrlMsg m;
        m.set_type(DEC_SET_ID), m.set_id(S), m.set_call_detect_threshold(F);
        m.set_sc_call_detect_threshold(F), m.set_count(I), m.set_enable(true);
        m.set_reply_to(S);
        return m.SerializeAsString();
    };
    out["AudioControlMsg"] = [] {
        AudioControlMsg m;
        m.set_type(DEVICE_LIST), m.set_device(B), m.set_rate(I), m.add_devices(B);
        m.set_value(F), m.set_reply_to(S);
        return m.SerializeAsString();
    };
    out["RawDataMsg"] = [] {
        RawDataMsg m;
        m.set_type(DEC_EVT_MODEM), m.set_id(S), m.set_data(B), m.set_eom(true);
        return m.SerializeAsString();
    };
    out["DecoderMsg"] = [] {
        DecoderMsg m;
        m.set_type(DEC_MIL_STD_188_141A_ALE), m.add_to_address(S), m.set_from_address(S);
        m.set_from_address_type(S), m.set_message(B), m.set_message_type(I), m.set_ber(I);
        m.set_sinad(I), m.set_catagory(I), m.set_arq(I), m.set_gps_lat(D), m.set_gps_lon(D);
        m.set_gps_status(I), m.set_frequency(D), m.set_id(S), m.set_aqc_ack(true);
        m.set_aqc_nak(true), m.set_aqc_im_inlink(true), m.set_aqc_link_terminate(true);
        m.set_aqc_should_ack(true), m.set_aqc_should_nak(true), m.set_lqa_report(true);
        m.set_lqa_ber(I), m.set_lqa_sinad(I), m.set_lqa_ka1(true), m.set_call_type(S);
        m.set_call_address(S), m.set_sound_samples(I), m.set_dtm_null(true);
        m.set_dtm_kd1(true), m.set_dtm_kd2(true), m.set_selcall_type(I), m.set_timestamp(D);
        m.set_version_requested(true), m.set_version_comps(I), m.set_version_formats(I);
        m.set_caps_requested(true), m.set_version_response(true), m.set_caps_response(true);
        fill(*m.mutable_caps()), m.set_freq_select(true), m.set_freq_designator(I);
        m.set_respond_and_wait(true), m.set_respond_and_wait_time(I);
        m.set_location_report(true), m.set_location_request(true), m.set_location_lat(D);
        m.set_location_lon(D), m.set_location_abn(true), m.set_resource_type(I);
        m.set_logical_channel(I);
        return m.SerializeAsString();
    };
    out["LinkControllerTxMsg"] = [] {
        LinkControllerTxMsg m;
        m.set_type(LCTX_MIL_STD_188_141A_ALE);
        m.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_CALL), m.set_preamble_length(I);
        m.set_to_address(S), m.set_from_address(S), m.set_message(B), m.set_cw_wpm(I);
        m.set_gps_lat(F), m.set_gps_lon(F), m.set_gps_status(I), m.set_tune_preamble(I);
        CallChannel* c = m.add_channels();
        c->set_name(S), c->set_mode(S), c->set_frequency(D), c->set_net(S), c->set_scan(true);
        c->set_type(I), c->set_sound(true), c->set_preamble(I), c->set_report(true);
        c->set_voice(true), c->set_lqa_ber(I), c->set_lqa_sinad(I), c->set_tx(true);
        c->set_band_rx(true), c->set_band_tx(true);
        m.set_ignore_lbt(true), m.set_network(S), m.set_qsy_traffic(true);
        m.set_lqa_polling(true), m.set_lqa_polling_link(true), m.set_resource_type(I);
        m.set_nolink(true);
        return m.SerializeAsString();
    };
    out["LinkControllerCtrlMsg"] = [] {
        LinkControllerCtrlMsg m;
        m.set_type(LC_SET_ADDRESS), m.set_address(S), m.set_callsign(S), m.set_relayaddress(S);
        m.set_gps_lat(F), m.set_gps_lon(F), m.set_gps_status(I), m.set_gps_enable(true);
        m.set_count(I), m.set_time(I), m.set_boolean(true);
        AleNet* n = m.add_ale_nets();
        n->set_name(S), n->set_address(S), n->set_network(S), n->set_link(I);
        n->set_response(I), n->add_members(S);
        m.set_address6(S), fill(*m.add_ale_address());
        ScChannel* c = m.add_channels();
        c->set_name(S), c->set_mode(S), c->set_frequency(D), c->set_net(S), c->set_scan(I);
        c->set_type(I), c->set_sound(I), c->set_preamble(I), c->set_report(true);
        c->set_voice(true), c->set_tx(true), c->set_band_rx(true), c->set_band_tx(true);
        c->set_traffic(true);
        ScNetwork* w = m.add_networks();
        w->set_name(S), w->set_scan(I), w->set_type(I), w->set_sound(I), w->set_preamble(I);
        w->set_voice(true), w->set_tx(true), w->set_channels(S);
        m.set_key(S), m.set_url(S), m.set_gps_automatic(true), m.set_reply_to(S);
        return m.SerializeAsString();
    };
    out["LinkControllerRxMsg"] = [] {
        LinkControllerRxMsg m;
        m.set_type(LCRX_MIL_STD_188_141A_ALE), m.set_inbound(true), m.set_to_address(S);
        m.set_from_address(S), m.set_message(B), m.set_message_type(I), m.set_ber(I);
        m.set_sinad(I), m.set_catagory(I), m.set_arq(-1), m.set_gps_status(I);
        m.set_gps_lat(D), m.set_gps_lon(D), m.set_link_activity(true), m.set_frequency(D);
        m.set_channel_name(S), m.set_msg_inbound(true), m.set_lqa_ber_inbound(I);
        m.set_lqa_ber_outbound(I), m.set_lqa_sinad_inbound(I), m.set_lqa_sinad_outbound(I);
        m.set_group_call(I), m.set_group_name(S), m.set_from_address_type(S), m.set_aqc(true);
        m.set_network_name(S), m.set_timestamp(int64_t(1) << 33), m.set_call_type(I);
        m.set_resource_type(I);
        return m.SerializeAsString();
    };
    return out;
}

}  // namespace

// Every top-level message of the 25 schema files; their records are checked
// where they are nested, Caps in three places.
TEST(WireFormat, EveryMessageMatchesItsPublishedTableUnderAnOutsideDecoder) {
    auto all = samples();
    EXPECT_EQ(all.size(), 23u);
    for (const auto& [name, serialise] : all)
        EXPECT_EQ(compare(name, serialise()), std::vector<std::string>{}) << name;
}

TEST(WireFormat, CheckerCatchesAWrongNumberOrType) {
    // The outside view of a message that is off by one field or one type
    // must fail the check, or the test above proves nothing.
    SettingsDbCtrlMsg m;
    m.set_type(GET_SETTING), m.set_config_name(S), m.set_config_value(S), m.set_reply_to(S);
    std::string good = m.SerializeAsString();
    std::string renumbered = good;
    renumbered[renumbered.find('\x1a')] = '\x22';  // field 3 -> field 4
    EXPECT_EQ(compare("SettingsDbCtrlMsg", good), std::vector<std::string>{});
    EXPECT_EQ(compare("SettingsDbCtrlMsg", renumbered),
              std::vector<std::string>{
                  "SettingsDbCtrlMsg.3: found field 4 (out of order or misnumbered)"});
    // The same bytes against a table whose field 3 is an int32.
    EXPECT_EQ(compare("NetworkDbEventMsg", good),
              (std::vector<std::string>{
                  "NetworkDbEventMsg.3: length-delimited, expected varint",
                  "NetworkDbEventMsg.4: found field 100 (out of order or misnumbered)"}));
}

// Proto3 text rules as peers rely on them: a string field carrying bytes that
// are not UTF-8 is refused by the reader; a bytes field carries anything.
TEST(WireFormat, NonUtf8InStringFieldsIsRefusedAndBytesFieldsCarryAnything) {
    const std::string bad("\xc3\x28", 2);
    struct Case {
        const char* what;
        std::string wire;
        std::function<bool(const std::string&)> parses;
    };
    auto field = [](int number, const std::string& v) {
        return std::string(1, char(number << 3 | 2)) + char(v.size()) + v;
    };
    std::string reply_to = std::string("\xa2\x06", 2) + char(bad.size()) + bad;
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

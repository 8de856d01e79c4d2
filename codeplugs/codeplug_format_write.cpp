// Writing a code plug: CodePlugData to property tree, section by section.
//
// The format has no quoting or escaping, so a value that its reader would
// split, cut or lose (a field separator inside a field, a line break, a "]"
// or an empty name where a name becomes a section header, two networks or
// nets sharing one section) is refused with the entry named instead of
// being written wrongly. Key values are never part of a message.
#include <QString>
#include <boost/property_tree/ptree.hpp>
#include <cmath>
#include <set>
#include <string>

#include "codeplug_format.h"

namespace tavrel {
namespace codeplug {

namespace pt_ = boost::property_tree;

namespace {

std::string s(const QString& v) { return v.toStdString(); }
std::string flag(bool b) { return b ? "1" : "0"; }

struct Writer {
    const CodePlugData& d;
    pt_::ptree& pt;
    std::string error;

    // Every value as the reader gets it back: the reader trims white space
    // from both ends of a value and ends it at a line break, so a value with
    // either is refused here. The value itself stays out of the message (it
    // may be a key).
    void put(const std::string& section, const std::string& key, const std::string& value) {
        if (error.empty() && !value.empty() &&
            (is_ini_space(value.front()) || is_ini_space(value.back())))
            error = "cannot save [" + section + "] " + key +
                    ": its value begins or ends with white space, which the code-plug file "
                    "does not keep";
        else if (error.empty() && value.find_first_of("\r\n") != std::string::npos)
            error = "cannot save [" + section + "] " + key +
                    ": its value holds a line break, which the code-plug file cannot carry";
        pt.put(section + "." + key, value);
    }

    // A text that goes into a value: no line break, and none of the
    // separators of the value it sits in. what names the entry; show says
    // whether the text itself may appear in the message.
    bool check(const std::string& text, const char* seps, const std::string& what,
               bool show = true) {
        if (!error.empty()) return false;
        const char* bad = nullptr;
        if (text.find_first_of("\r\n") != std::string::npos)
            bad = "a line break";
        else
            for (const char* c = seps; *c && !bad; ++c)
                if (text.find(*c) != std::string::npos) bad = *c == ',' ? "\",\"" : "\";\"";
        if (!bad) return true;
        error = "cannot save " + what + (show ? " \"" + text + "\"" : std::string()) +
                ": it holds " + bad + ", which the code-plug file cannot carry";
        return false;
    }

    // A name that becomes part of a section header.
    bool check_section_name(const std::string& name, const std::string& what) {
        if (!check(name, ",", what)) return false;
        if (name.find(']') != std::string::npos)
            error = "cannot save " + what + " \"" + name +
                    "\": it holds \"]\", which cannot stand in a section name";
        else if (name.find_first_not_of(" \t\v\f") == std::string::npos)
            error = "cannot save " + what + ": an empty name cannot name its section";
        return error.empty();
    }

    // The reader drops "\x2F," from channel and band values.
    bool check_escape(const std::string& value, const std::string& what, const char* seq) {
        if (!error.empty()) return false;
        if (value.find(seq) == std::string::npos) return true;
        error = "cannot save " + what + ": it holds \"" + std::string(seq) +
                "\", which the reader removes";
        return false;
    }

    void general() {
        put("General", "Version", d.version_);
        put("General", "Date", d.date_);
        put("General", "FormatVersion", d.format_version_);
        put("General", "Created", d.created_);
        put("General", "Comment", d.comment_);
    }

    void controls() {
        for (int n = 1; n <= 40; ++n)
            for (const auto& c : kControls) {
                if (c.written_as != n) continue;
                std::string v;
                if (c.member) {
                    v = std::to_string(d.*(c.member));
                } else {
                    v = s(d.cfg_selcall_emergency_call_address_);
                    check(v, ",", "the emergency call address");
                }
                put("Controls", "Control" + std::to_string(n), std::string(c.name) + "," + v);
            }
    }

    void radio() {
        for (const auto& k : kRadioKeys) {
            check(s(d.*(k.member)), "", std::string("the radio's ") + k.key);
            put("Radio", k.key, s(d.*(k.member)));
        }
    }

    void audio() {
        struct {
            const char* key;
            const QString* value;
        } const order[] = {
            {"AudioInputDevice", &d.audio_input_device_},
            {"AudioOutputDevice", &d.audio_output_device_},
            {"AudioInputLevel", &d.audio_input_level_},
            {"AudioOutputLevel", &d.audio_output_level_},
            {"OperatorAudioEnable", nullptr},
            {"OperatorAudioInputDevice", &d.operator_audio_input_device_},
            {"OperatorAudioOutputDevice", &d.operator_audio_output_device_},
            {"OperatorAudioInputLevel", &d.operator_audio_input_level_},
            {"OperatorAudioOutputLevel", &d.operator_audio_output_level_},
        };
        for (const auto& k : order) {
            if (!k.value) {
                put("Audio", k.key, std::to_string(d.operator_audio_enable_));
                continue;
            }
            check(s(*k.value), "", std::string("the audio setting ") + k.key);
            put("Audio", k.key, s(*k.value));
        }
    }

    void channels() {
        int n = 0;
        for (const auto& c : d.channels_) {
            ++n;
            std::string what = "channel " + std::to_string(n);
            std::string f = std::to_string(c.frequency);
            std::string v = s(c.name) + "," + f + "," + f + "," + flag(c.scan) + "," + flag(c.tx) +
                            "," + flag(c.traffic);
            check(s(c.name), ",", what);
            check_escape(v, what, "\\x2F,");
            put("Channels", "Channel" + std::to_string(n), v);
        }
    }

    void bands() {
        int n = 0;
        for (const auto& b : d.bands_) {
            ++n;
            std::string what = "band " + std::to_string(n);
            std::string v = s(b.name) + "," + std::to_string(b.start_frequency) + "," +
                            std::to_string(b.stop_frequency) + "," + flag(b.rx_enable) + "," +
                            flag(b.tx_enable);
            check(s(b.name), ",", what);
            check_escape(v, what, "\\x2F,");
            put("Bands", "Band" + std::to_string(n), v);
        }
    }

    // Networks or nets whose lists would share one section (same name).
    template <class List, class Items>
    void check_shared_sections(const List& list, Items items, const char* kind) {
        std::set<QString> seen, with_items;
        for (const auto& r : list) {
            if (!(r.*items).isEmpty()) with_items.insert(r.name);
        }
        for (const auto& r : list) {
            if (!seen.insert(r.name).second && with_items.count(r.name) && error.empty())
                error = std::string("cannot save two ") + kind + " named \"" + s(r.name) +
                        "\": they would share one section and read back as one list";
        }
    }

    void networks() {
        int n = 0;
        for (const auto& w : d.networks_) {
            ++n;
            std::string what = "network " + std::to_string(n);
            check(s(w.name), ",", what);
            if (error.empty() && (w.type < kMinNetworkType || w.type > kMaxNetworkType))
                error = "cannot save " + what + " \"" + s(w.name) + "\": its type " +
                        std::to_string(w.type) + " lies outside " +
                        std::to_string(kMinNetworkType) + " to " + std::to_string(kMaxNetworkType) +
                        ", which the code-plug file carries";
            check(s(w.report_system), ",", what + " report system");
            put("Networks", "Network" + std::to_string(n),
                s(w.name) + "," + flag(w.scan_enable) + "," + std::to_string(w.type) + "," +
                    std::to_string(w.dwell_time) + "," + std::to_string(w.sound_interval) + "," +
                    std::to_string(w.preamble) + "," + s(w.report_system) + "," + flag(w.voice) +
                    "," + flag(w.tx) + "," + flag(w.filter));
        }
        check_shared_sections(d.networks_, &Network::channels, "networks");
        int chan = 0;
        for (const auto& w : d.networks_) {
            if (w.channels.isEmpty()) continue;
            check_section_name(s(w.name), "network \"" + s(w.name) + "\"'s channel list");
            for (const auto& c : w.channels) {
                std::string what = "channel \"" + s(c) + "\" of network \"" + s(w.name) + "\"";
                if (check(s(c), ",", what, false)) check_escape(s(c), what, "\\x2F");
                put(s(w.name) + " Channels", "Chan" + std::to_string(++chan),
                    s(c) + "," + channel_mode_of(c, what));
            }
        }
    }

    // The mode a network's channel line carries: the plug's channel of that
    // name gives it (the channel line has no place for it); a channel the
    // plug does not hold keeps the "USB" that files have always carried.
    // A mode the channel page does not offer would not load again.
    std::string channel_mode_of(const QString& name, const std::string& what) {
        for (const auto& c : d.channels_) {
            if (c.name != name) continue;
            const std::string mode = s(c.mode);
            const char* known = channel_mode(mode);
            if (error.empty() && (!known || mode != known))
                error = "cannot save " + what + ": its mode \"" + mode +
                        "\" is none of the channel page's (USB, LSB, FM, AM)";
            return mode;
        }
        return "USB";
    }

    void self_addresses() {
        int n = 0;
        for (const auto& a : d.self_addresses_) {
            ++n;
            std::string what = "self address " + std::to_string(n);
            check(s(a.address), ",", what);
            check(s(a.network), ",", what + " network");
            put("ALE Self Addresses", "SelfAddr" + std::to_string(n),
                s(a.address) + "," + s(a.network) + "," + flag(a.primary));
        }
    }

    void ale_nets() {
        int n = 0;
        for (const auto& a : d.ale_nets_) {
            ++n;
            std::string what = "ALE net " + std::to_string(n);
            check(s(a.name), ",", what);
            check(s(a.address), ",", what + " address");
            check(s(a.network), ",", what + " network");
            put("ALE Nets", "Net" + std::to_string(n),
                s(a.name) + "," + s(a.address) + "," + s(a.network) + "," + std::to_string(a.link) +
                    "," + flag(a.response) + "," + std::to_string(a.tune_time) + ",");
        }
        check_shared_sections(d.ale_nets_, &AleNet::members, "ALE nets");
        for (const auto& a : d.ale_nets_) {
            if (a.members.isEmpty()) continue;
            check_section_name(s(a.name), "ALE net \"" + s(a.name) + "\"'s member list");
            int m = 0;
            for (const auto& member : a.members) {
                check(s(member), ",", "member of ALE net \"" + s(a.name) + "\"");
                put(s(a.name) + " Members", "Memb" + std::to_string(++m), s(member));
            }
        }
    }

    void contacts() {
        int n = 0;
        for (const auto& c : d.addresses_) {
            ++n;
            std::string what = "contact " + std::to_string(n);
            check(s(c.name), ";", what);
            check(s(c.title), ";", what + " title");
            check(s(c.networks), ";", what + " networks");
            check(s(c.addresses), "", what + " addresses");
            std::string v = s(c.name) + ";" + s(c.title) + ";";
            // The i-th address group goes with the i-th network; a network
            // without a group has no address to pair with and is left out.
            auto nets = split_fields(s(c.networks), ',');
            auto groups = split_fields(s(c.addresses), ',');
            bool first = true;
            for (std::size_t i = 0; i < nets.size() && i < groups.size(); ++i)
                for (const auto& addr : split_fields(groups[i], ';')) {
                    if (!first) v += ";";
                    v += nets[i] + ";" + addr;
                    first = false;
                }
            put("Contacts", "Contact" + std::to_string(n), v);
        }
    }

    // A key or URL value as its reader takes it: no control, format or
    // separator character (NEL among them), no white space at an end. The
    // value stays out of the message.
    void check_printable(const std::string& value, const std::string& what) {
        if (error.empty() && !printable_text(value))
            error = "cannot save " + what +
                    ": it holds a control, format or separator character, or white space at "
                    "an end, which the code-plug reader refuses";
    }

    void keys() {
        int n = 0;
        for (const auto& k : d.keys_) {
            ++n;
            std::string what = "reporting key " + std::to_string(n);
            check(s(k.name), ",", what);
            check(s(k.value), ",", what + " (\"" + s(k.name) + "\") value", false);
            check_printable(s(k.value), what + " (\"" + s(k.name) + "\") value");
            put("Keys", "Key" + std::to_string(n), s(k.name) + "," + s(k.value) + ",");
        }
    }

    void urls() {
        int n = 0;
        for (const auto& u : d.reporting_urls_) {
            ++n;
            std::string what = "reporting URL " + std::to_string(n);
            check(s(u.name), ",", what);
            check(s(u.address), ",", what + " (\"" + s(u.name) + "\") address", false);
            check_printable(s(u.address), what + " (\"" + s(u.name) + "\") address");
            put("Reporting URLs", "URL" + std::to_string(n), s(u.name) + "," + s(u.address) + ",");
        }
    }

    void location() {
        // The coordinates as written decide whether they are set, so a value
        // that rounds to 0 is left out now as it will be after reading back.
        // NaN or infinity is no position at all (no fix yet): left out like
        // 0; a finite one off the earth is refused.
        const bool finite = std::isfinite(d.location_lat_) && std::isfinite(d.location_lon_);
        if (finite && !valid_coordinates(d.location_lat_, d.location_lon_)) {
            if (error.empty())
                error =
                    "cannot save the location: the coordinates are no latitude within 90 "
                    "and longitude within 180 degrees";
            return;
        }
        const std::string lat = s(QString::number(d.location_lat_, 'f', 6));
        const std::string lon = s(QString::number(d.location_lon_, 'f', 6));
        double lat_back = 0, lon_back = 0;
        if (finite && get_float_value2(lat + "," + lon, lat_back, lon_back) && lat_back != 0.0 &&
            lon_back != 0.0)
            put("Location", "Coordinates", lat + "," + lon);
        if (!d.operator_grid_.empty() && d.operator_grid_ != "--") {
            check(d.operator_grid_, "", "the grid square");
            put("Location", "Gridsquare", d.operator_grid_);
        }
    }
};

}  // namespace

namespace {

// A user and password before the host, or a query (where tokens go).
bool url_holds_credential(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t host = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = url.find_first_of("/?#", host);
    return url.find('@', host) < end || url.find('?') != std::string::npos;
}

}  // namespace

bool plug_holds_keys(const CodePlugData& d, PlugKind kind) {
    if ((kind == PlugKind::complete || kind == PlugKind::station) && !d.keys_.isEmpty())
        return true;
    if (kind == PlugKind::complete || kind == PlugKind::system)
        for (const auto& u : d.reporting_urls_)
            if (url_holds_credential(s(u.address))) return true;
    return false;
}

std::string build_codeplug_tree(const CodePlugData& d, PlugKind kind, pt_::ptree& pt) {
    pt.clear();
    Writer w{d, pt, {}};
    w.general();
    switch (kind) {
        case PlugKind::complete:
            w.controls();
            w.radio();
            w.audio();
            w.channels();
            w.bands();
            w.networks();
            w.self_addresses();
            w.ale_nets();
            w.contacts();
            w.keys();
            w.urls();
            w.location();
            break;
        case PlugKind::system:
            w.controls();
            w.channels();
            w.bands();
            w.networks();
            w.ale_nets();
            w.urls();
            break;
        case PlugKind::station:
            w.radio();
            w.audio();
            w.self_addresses();
            w.keys();
            w.location();
            break;
        case PlugKind::directory:
            w.contacts();
            break;
    }
    if (!w.error.empty()) pt.clear();
    return w.error;
}

}  // namespace codeplug
}  // namespace tavrel

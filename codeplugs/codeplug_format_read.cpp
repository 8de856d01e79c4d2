// Reading a code plug: INI text to property tree to CodePlugData.
//
// Sections are read in a fixed order whatever their order in the file. A
// fatal field ends the read with -1; a missing section is reported and
// passed over. Reporting keys and URL addresses (which may carry keys) are
// never printed.
#include <algorithm>
#include <boost/algorithm/string/erase.hpp>
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>

#include "bus/log.h"
#include "codeplug_format.h"
#include "modem/ale/ale_words.h"

namespace tavrel {
namespace codeplug {

namespace pt_ = boost::property_tree;

namespace {

constexpr std::size_t kChannelFields = 6;
constexpr std::size_t kBandFields = 5;

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_ini_space(s[b])) ++b;
    while (e > b && is_ini_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// A byte-order mark, as editors write one at the start of a file.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool begins_with_byte_order_mark(const std::string& s) {
    return s.compare(0, 3, kByteOrderMark) == 0;
}

// UTF-8 to text, a U+FEFF at the start kept: Qt's own conversion drops it
// there, so "\uFEFFCH9" would be taken, and stored, as "CH9".
QString q(const std::string& s) {
    if (!begins_with_byte_order_mark(s)) return QString::fromStdString(s);
    return QString(QChar(0xFEFF)) + q(s.substr(3));
}

QVector<uint> code_points(const std::string& s) { return q(s).toUcs4(); }

// The longest channel, network, ALE-net, self-address name the settings
// pages take, and the longest ALE-net address (characters as the pages
// count them); a longer one would be cut by the page that edits it.
constexpr int kMaxNameLength = 30;
constexpr int kMaxNetAddressLength = 12;
// The longest contact address the contact pages take.
constexpr int kMaxContactAddressLength = 30;

bool parse_flag(const std::string& s, bool& val) {
    int v = 0;
    if (!parse_int(s, v)) return false;
    val = v != 0;
    return true;
}

// Text for a message: every character outside printable text shown as its
// code point.
std::string shown_text(const std::string& text) {
    std::string out;
    for (uint c : code_points(text)) {
        const QChar::Category cat = QChar::category(c);
        if (cat == QChar::Other_Control || cat == QChar::Other_Format ||
            cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph ||
            (QChar::isSpace(c) && c != ' '))
            out += QString::asprintf("<U+%04X>", c).toStdString();
        else
            out += QString::fromUcs4(&c, 1).toStdString();
    }
    return out;
}

// The grid square as the operator page stores it: none ("" or "--"), or a
// Maidenhead locator of letter and digit pairs (field A-R, square 0-9,
// subsquare A-X, then digits and letters in turn), in either case.
bool grid_square(const std::string& g) {
    if (g.empty() || g == "--") return true;
    if (g.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < g.size(); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(g[i])));
        const std::size_t pair = i / 2;
        const bool ok =
            pair % 2 == 1 ? (c >= '0' && c <= '9') : (c >= 'A' && c <= (pair == 0 ? 'R' : 'X'));
        if (!ok) return false;
    }
    return true;
}

// One read: the data it fills and the source for messages.
struct Reader {
    const pt_::ptree& pt;
    CodePlugData& d;
    const CodePlugSource& src;
    bool emergency_read = false;

    // A fatal entry: the message, with the file and line when known.
    int fatal(const std::string& section, const std::string& key, const std::string& msg) {
        int line = src.lines ? src.lines->line_of(section, key) : 0;
        std::string text = msg;
        if (line > 0) text = src.name + "(" + std::to_string(line) + "): " + msg;
        d.error_string_ = text;
        TAVREL_LOGS(ERROR) << text;
        return -1;
    }

    // A name as the settings pages make it. A channel, network, ALE net or
    // self-address name (refused = ",;[]"): the station keeps these in
    // lists joined with "," and ";" (a network's channels, a contact's
    // networks and addresses), where a name holding either would come
    // apart into two, and a network's or net's name heads a section of its
    // own, which a "[" or "]" would end early; a contact's name and title
    // (refused = ",;") are kept in the contact's own fields. A control,
    // format or separator character (a line break, a tab, a direction mark,
    // U+FEFF) would make a name that reads as another one and that no plug
    // can save again; white space at either end makes a second name that
    // the pages, which trim what is typed, take for the first one; a name
    // longer than max_length (0: no limit) would be cut by the page that
    // edits it. Such a plug is refused whole.
    int page_text(const std::string& section, const std::string& key, const std::string& what,
                  const std::string& name, const char* refused, int max_length) {
        const std::size_t at = name.find_first_of(refused);
        if (at != std::string::npos)
            return fatal(section, key,
                         what + " \"" + shown_text(name) + "\" holds \"" + name[at] +
                             "\", which a name in the station's lists cannot hold");
        bool hidden = false, separator = false;
        std::string shown;
        const QVector<uint> u = code_points(name);
        for (uint c : u) {
            const QChar::Category cat = QChar::category(c);
            const bool sep = cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
            if (cat == QChar::Other_Control || cat == QChar::Other_Format || sep) {
                hidden = hidden || !sep;
                separator = separator || sep;
                shown += QString::asprintf("<U+%04X>", c).toStdString();
            } else {
                shown += QString::fromUcs4(&c, 1).toStdString();
            }
        }
        if (hidden)
            return fatal(section, key,
                         what + " \"" + shown +
                             "\" holds a control or format character, which a name cannot hold");
        if (separator)
            return fatal(section, key,
                         what + " \"" + shown +
                             "\" holds a line or paragraph separator, which a name cannot hold");
        if (!u.isEmpty() && (QChar::isSpace(u.first()) || QChar::isSpace(u.last())))
            return fatal(section, key,
                         what + " \"" + shown_text(name) +
                             "\" begins or ends with white space, which a name cannot hold");
        const int length = q(name).size();
        if (max_length > 0 && length > max_length)
            return fatal(section, key,
                         what + " \"" + name + "\" is " + std::to_string(length) +
                             " characters long; the settings pages take at most " +
                             std::to_string(max_length));
        return 0;
    }

    // A channel, network, ALE net or self-address name, as a name or as a
    // reference to one.
    int listable(const std::string& section, const std::string& key, const std::string& what,
                 const std::string& name) {
        return page_text(section, key, what, name, ",;[]", kMaxNameLength);
    }

    // A name the section gives once: `seen` holds the names before, each
    // with the key of its line, named when one comes again.
    int first_time(std::map<std::string, std::string>& seen, const std::string& section,
                   const std::string& key, const std::string& what, const std::string& name) {
        const auto at = seen.find(name);
        if (at != seen.end())
            return fatal(section, key,
                         what + " \"" + name + "\" is given twice (first as " + at->second + ")");
        seen.emplace(name, key);
        return 0;
    }

    // A name the station creates from this line: listable and not empty.
    int new_name(const std::string& section, const std::string& key, const std::string& what,
                 const std::string& name) {
        if (name.empty()) return fatal(section, key, what + " has no name");
        return listable(section, key, what, name);
    }

    // An ALE address (a net's address or member) as the ALE-net CSV import
    // takes it: lower-case letters made capitals, then only the 38
    // characters of the basic address set; at most max_length characters
    // (0: no limit), as the ALE-net page takes a net's address.
    int ale_address(const std::string& section, const std::string& key, const std::string& what,
                    std::string& address, int max_length = 0) {
        if (address.empty()) return fatal(section, key, what + " is empty");
        for (char& c : address)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        for (char c : address)
            if (!char_validate38(c)) {
                const std::string shown = shown_text(address);
                return fatal(section, key,
                             what + " \"" + shown +
                                 "\" holds a character outside the ALE address set (A-Z, 0-9, "
                                 "@ and ?)");
            }
        if (max_length > 0 && address.size() > static_cast<std::size_t>(max_length))
            return fatal(section, key,
                         what + " \"" + address + "\" is " + std::to_string(address.size()) +
                             " characters long; the settings pages take at most " +
                             std::to_string(max_length));
        return 0;
    }

    // Text of ASCII letters, digits and the characters of `also` only;
    // `allowed` says so in the message.
    int only_chars(const std::string& section, const std::string& key, const std::string& what,
                   const std::string& text, const char* also, const char* allowed) {
        for (uint c : code_points(text)) {
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') ||
                            (c > 0 && c < 128 && std::strchr(also, static_cast<char>(c)));
            if (!ok)
                return fatal(section, key,
                             what + " \"" + shown_text(text) + "\" holds \"" +
                                 shown_text(QString::fromUcs4(&c, 1).toStdString()) +
                                 "\", which it cannot hold (" + allowed + " only)");
        }
        return 0;
    }

    // Every save leaves out some sections (the directory plug all but
    // [Contacts], every plug an empty list and [Modes]), so an absent
    // section is no fault of the file; a key missing from a section that
    // is there is one.
    void missing(const std::string& what, bool section_absent) {
        d.error_string_ = what;
        if (section_absent)
            TAVREL_LOGS(DEBUG) << "Codeplug loader: " << what;
        else
            TAVREL_LOGS(WARNING) << "Codeplug loader: " << what;
    }

    // The section, or null after reporting it missing.
    const pt_::ptree* section(const std::string& name) {
        try {
            return &pt.get_child(name);
        } catch (const pt_::ptree_bad_path& e) {
            missing(e.what(), true);
            return nullptr;
        }
    }

    int general();
    void radio();
    int audio();
    int controls();
    int modes();
    int channels();
    int bands();
    int networks();
    int ale_nets();
    int self_addresses();
    int pair_line(const std::string& section, const std::string& key, const char* what,
                  const std::vector<std::string>& f);
    int keys();
    int urls();
    int contacts();
    int location();
};

int Reader::general() {
    static const char* keys[] = {"Version", "Date", "FormatVersion", "Created", "Comment"};
    static const char* names[] = {"version", "date", "format_version", "created", "comment"};
    std::string* dst[] = {&d.version_, &d.date_, &d.format_version_, &d.created_, &d.comment_};
    for (int i = 0; i < 5; ++i) {
        std::string err;
        if (!load_value(pt, std::string("General.") + keys[i], *dst[i], err)) {
            d.error_string_ = err;
            TAVREL_LOGS(ERROR) << "Codeplug loader: reading value failed: " << err << std::endl;
            return -1;
        }
    }
    for (int i = 0; i < 5; ++i) TAVREL_LOGS(DEBUG) << names[i] << ": " << *dst[i];
    return 0;
}

void Reader::radio() {
    // The CAT device comes last: a section cut short keeps the keys before.
    static const char* order[] = {"RadioType",
                                  "AlePttMethod",
                                  "PttSerialDevice",
                                  "CatSerialDeviceBaud",
                                  "CatSerialDeviceBits",
                                  "CatSerialDeviceParity",
                                  "CatSerialDeviceStopbits",
                                  "CatSerialDeviceRtscts",
                                  "CatSerialDevice"};
    for (const char* key : order) {
        const TextKey* tk = nullptr;
        for (const auto& k : kRadioKeys)
            if (std::strcmp(k.key, key) == 0) tk = &k;
        try {
            d.*(tk->member) = q(pt.get<std::string>(std::string("Radio.") + key));
        } catch (const pt_::ptree_bad_path& e) {
            missing(e.what(), !pt.get_child_optional("Radio"));
            return;
        }
    }
    d.loaded_radio_ = true;
}

int Reader::audio() {
    struct {
        const char* key;
        QString CodePlugData::*member;
    } static const order[] = {
        {"AudioInputDevice", &CodePlugData::audio_input_device_},
        {"AudioOutputDevice", &CodePlugData::audio_output_device_},
        {"AudioInputLevel", &CodePlugData::audio_input_level_},
        {"AudioOutputLevel", &CodePlugData::audio_output_level_},
        {"OperatorAudioEnable", nullptr},
        {"OperatorAudioInputDevice", &CodePlugData::operator_audio_input_device_},
        {"OperatorAudioOutputDevice", &CodePlugData::operator_audio_output_device_},
        {"OperatorAudioInputLevel", &CodePlugData::operator_audio_input_level_},
        {"OperatorAudioOutputLevel", &CodePlugData::operator_audio_output_level_},
    };
    for (const auto& k : order) {
        std::string v;
        try {
            v = pt.get<std::string>(std::string("Audio.") + k.key);
        } catch (const pt_::ptree_bad_path& e) {
            missing(e.what(), !pt.get_child_optional("Audio"));
            return 0;
        }
        if (k.member) {
            d.*(k.member) = q(v);
        } else if (!parse_int(v, d.operator_audio_enable_)) {
            return fatal("Audio", k.key, "failed to parse " + v);
        }
    }
    d.loaded_audio_ = true;
    return 0;
}

int Reader::controls() {
    int rc = 0;
    if (const pt_::ptree* s = section("Controls")) {
        for (const auto& kv : *s) {
            const std::string& v = kv.second.data();
            const ControlDef* def = nullptr;
            for (const auto& c : kControls)
                if (v.compare(0, std::strlen(c.name), c.name) == 0) {
                    def = &c;
                    break;
                }
            if (!def) continue;
            if (def->member) {
                if (!get_int_value1(v, d.*(def->member))) {
                    rc = fatal("Controls", kv.first, "failed to parse " + v);
                    break;
                }
            } else {
                auto f = split_fields(v, ',');
                if (f.size() < 2) {
                    rc = fatal("Controls", kv.first, "failed to parse " + v);
                    break;
                }
                d.cfg_selcall_emergency_call_address_ = q(f[1]);
                emergency_read = true;
            }
        }
        if (rc == 0) d.loaded_controls_ = true;
    }
    if (rc == 0) {
        for (const auto& c : kControls) {
            if (c.member)
                TAVREL_LOGS(DEBUG) << c.name << ": " << d.*(c.member);
            else
                TAVREL_LOGS(DEBUG)
                    << c.name << ": " << d.cfg_selcall_emergency_call_address_.toStdString();
        }
    }
    return rc;
}

int Reader::modes() {
    const pt_::ptree* s = section("Modes");
    if (!s) return 0;
    for (const auto& kv : *s) {
        auto f = split_fields(kv.second.data(), ',');
        if (f.size() < 2)
            return fatal("Modes", kv.first,
                         "the mode line holds 1 field; a mode has 2 (name, bandwidth)");
        Mode m;
        m.name = q(f[0]);
        if (!parse_int(f[1], m.bandwidth))
            return fatal("Modes", kv.first, "failed to parse " + kv.second.data());
        TAVREL_LOGS(DEBUG) << "new mode name: " << f[0] << std::endl;
        d.modes_.append(m);
    }
    d.loaded_modes_ = true;
    return 0;
}

int Reader::channels() {
    const pt_::ptree* s = section("Channels");
    if (!s) return 0;
    std::map<std::string, std::string> names;  // name, key of its line
    for (const auto& kv : *s) {
        std::string v = boost::algorithm::erase_all_copy(kv.second.data(), "\\x2F,");
        auto f = split_fields(v, ',');
        if (f.size() < 5)
            return fatal("Channels", kv.first,
                         "the channel line holds " + std::to_string(f.size()) +
                             " fields; a channel has at least 5 (name, frequency, frequency, "
                             "scan, transmit)");
        // Six fields are what a save writes (five in older files); one more
        // means a "," inside a field, and the fields after it would be
        // taken for the wrong ones (a name cut short, its frequency).
        if (f.size() > kChannelFields)
            return fatal("Channels", kv.first,
                         "the channel line holds " + std::to_string(f.size()) +
                             " fields; a channel has at most " + std::to_string(kChannelFields) +
                             " (name, frequency, frequency, scan, transmit, traffic)");
        if (new_name("Channels", kv.first, "the channel", f[0]) != 0) return -1;
        if (QString::fromStdString(f[0]).compare("AUTO", Qt::CaseInsensitive) == 0)
            return fatal("Channels", kv.first,
                         "the channel \"" + f[0] +
                             "\" is named AUTO, which stands for the automatic choice of "
                             "channel");
        Channel c;
        c.name = q(f[0]);
        if (!parse_int(f[1], c.frequency))
            return fatal("Channels", kv.first, "failed to parse " + v);
        if (c.frequency <= 0)
            return fatal("Channels", kv.first,
                         "the channel \"" + f[0] + "\" has the frequency " + f[1] +
                             ", which is not above 0 Hz");
        // The station keeps one channel of a name: a second one would
        // replace the first on a merge, and be refused on an overwrite.
        if (first_time(names, "Channels", kv.first, "the channel", f[0]) != 0) return -1;
        if (!parse_flag(f[3], c.scan)) TAVREL_LOGS(DEBUG) << "scan disabled" << std::endl;
        if (!parse_flag(f[4], c.tx)) TAVREL_LOGS(DEBUG) << "not tx" << std::endl;
        if (f.size() > 5 && !parse_flag(f[5], c.traffic))
            TAVREL_LOGS(DEBUG) << "not traffic" << std::endl;
        TAVREL_LOGS(DEBUG) << "new channel name: " << f[0] << std::endl;
        d.channels_.append(c);
        d.loaded_channels_ = true;
    }
    return 0;
}

int Reader::bands() {
    const pt_::ptree* s = section("Bands");
    if (!s) return 0;
    std::map<std::string, std::string> names;  // name, key of its line
    for (const auto& kv : *s) {
        std::string v = boost::algorithm::erase_all_copy(kv.second.data(), "\\x2F,");
        auto f = split_fields(v, ',');
        // A save writes five fields; a sixth means a "," inside a field,
        // and the fields after it would be taken for the wrong ones (a
        // name cut short taken for the band, its start for its stop).
        if (f.size() != kBandFields)
            return fatal("Bands", kv.first,
                         "the band line holds " + std::to_string(f.size()) +
                             (f.size() == 1 ? " field" : " fields") +
                             "; a band has 5 (name, start, stop, receive, transmit)");
        // The band's name as the other names of the plug: bands are kept
        // by name, and a name the pages could not show or edit whole would
        // be a band nobody can tell from another.
        if (new_name("Bands", kv.first, "the band", f[0]) != 0) return -1;
        // The station keeps one band of a name: a second one would be
        // refused when the plug is applied, or taken for the first.
        if (first_time(names, "Bands", kv.first, "the band", f[0]) != 0) return -1;
        Band b;
        b.name = q(f[0]);
        if (!parse_int(f[1], b.start_frequency) || !parse_int(f[2], b.stop_frequency))
            return fatal("Bands", kv.first, "failed to parse " + v);
        bool rx = false, tx = false;
        if (!parse_flag(f[3], rx)) TAVREL_LOGS(DEBUG) << "RX disabled" << std::endl;
        if (!parse_flag(f[4], tx)) TAVREL_LOGS(DEBUG) << "TX disabled" << std::endl;
        b.rx_enable = rx;
        b.tx_enable = rx && tx;
        TAVREL_LOGS(DEBUG) << "new band start frequency: " << b.start_frequency << std::endl;
        d.bands_.append(b);
        d.loaded_bands_ = true;
    }
    return 0;
}

int Reader::networks() {
    const pt_::ptree* s = section("Networks");
    if (!s) return 0;
    int first = d.networks_.size();
    for (const auto& kv : *s) {
        const std::string& v = kv.second.data();
        auto f = split_fields(v, ',');
        if (f.size() < 10)
            return fatal("Networks", kv.first,
                         "the network line holds " + std::to_string(f.size()) +
                             " fields; a network has 10 (name, scan, type, dwell, sounding "
                             "interval, preamble, report system, voice, transmit, filter)");
        if (new_name("Networks", kv.first, "the network", f[0]) != 0) return -1;
        Network n;
        n.name = q(f[0]);
        if (!parse_flag(f[1], n.scan_enable) || !parse_int(f[2], n.type) ||
            n.type < kMinNetworkType || n.type > kMaxNetworkType ||
            !parse_int(f[3], n.dwell_time) || !parse_int(f[4], n.sound_interval))
            return fatal("Networks", kv.first, "failed to parse " + v);
        if (!parse_int(f[5], n.preamble)) {
            n.preamble = 0;
            TAVREL_LOGS(DEBUG) << "preamble set to zero" << std::endl;
        }
        n.report_system = q(f[6]);
        if (!parse_flag(f[7], n.voice)) TAVREL_LOGS(DEBUG) << "not voice" << std::endl;
        if (!parse_flag(f[8], n.tx)) TAVREL_LOGS(DEBUG) << "not tx" << std::endl;
        if (!parse_flag(f[9], n.filter)) TAVREL_LOGS(DEBUG) << "not filter" << std::endl;
        TAVREL_LOGS(DEBUG) << "new network report system: " << f[6] << std::endl;
        d.networks_.append(n);
        d.loaded_networks_ = true;
    }
    // A channel's mode travels on its lines in the networks' channel
    // sections (the channel line has no place for it): each line gives the
    // mode of the plug's channel of that name, and every line of one
    // channel gives the same.
    std::map<std::string, std::pair<std::string, std::string>> modes;  // channel: mode, line
    for (int i = first; i < d.networks_.size(); ++i) {
        Network& n = d.networks_[i];
        const pt_::ptree* cs = section(n.name.toStdString() + " Channels");
        if (!cs) continue;
        for (const auto& kv : *cs) {
            std::string v = boost::algorithm::erase_all_copy(kv.second.data(), "\\x2F");
            auto f = split_fields(v, ',');
            const std::string sname = n.name.toStdString() + " Channels";
            const std::string what = "network " + n.name.toStdString() + "'s channel";
            // A third field means a "," inside the name or the mode, which
            // would be taken for another channel or another mode.
            if (f.size() != 2)
                return fatal(sname, kv.first,
                             what + " line holds " + std::to_string(f.size()) +
                                 (f.size() == 1 ? " field" : " fields") +
                                 "; a network's channel has 2 (name, mode)");
            if (listable(sname, kv.first, what, f[0]) != 0) return -1;
            const char* mode = channel_mode(f[1]);
            if (!mode)
                return fatal(sname, kv.first,
                             what + " \"" + f[0] + "\" has the mode \"" + shown_text(f[1]) +
                                 "\", none of the channel page's (USB, LSB, FM, AM)");
            const auto seen = modes.find(f[0]);
            if (seen != modes.end() && seen->second.first != mode)
                return fatal(sname, kv.first,
                             what + " \"" + f[0] + "\" has the mode " + mode + ", but " +
                                 seen->second.first + " in " + seen->second.second +
                                 "; a channel has one mode");
            if (seen == modes.end())
                modes.emplace(f[0],
                              std::make_pair(std::string(mode), "[" + sname + "] " + kv.first));
            for (Channel& c : d.channels_)
                if (c.name == q(f[0])) c.mode = QString::fromLatin1(mode);
            n.channels.append(q(f[0]));
        }
    }
    return 0;
}

int Reader::ale_nets() {
    const pt_::ptree* s = section("ALE Nets");
    if (!s) return 0;
    int first = d.ale_nets_.size();
    for (const auto& kv : *s) {
        const std::string& v = kv.second.data();
        TAVREL_LOGS(DEBUG) << kv.first << "+" << v << std::endl;
        auto f = split_fields(v, ',');
        if (f.size() < 7)
            return fatal("ALE Nets", kv.first,
                         "the ALE net line holds " + std::to_string(f.size()) +
                             " fields; an ALE net has 7 (name, address, network, link, "
                             "response, tune time, then the empty field after the last \",\")");
        if (new_name("ALE Nets", kv.first, "the ALE net", f[0]) != 0 ||
            ale_address("ALE Nets", kv.first, "ALE net " + f[0] + "'s address", f[1],
                        kMaxNetAddressLength) != 0 ||
            listable("ALE Nets", kv.first, "ALE net " + f[0] + "'s network", f[2]) != 0)
            return -1;
        AleNet n;
        n.name = q(f[0]);
        n.address = q(f[1]);
        n.network = q(f[2]);
        if (!parse_int(f[3], n.link) || !parse_flag(f[4], n.response) ||
            !parse_int(f[5], n.tune_time))
            return fatal("ALE Nets", kv.first, "failed to parse " + v);
        d.ale_nets_.append(n);
        d.loaded_ale_nets_ = true;
    }
    std::vector<std::string> keys;
    for (const auto& kv : *s)
        if (split_fields(kv.second.data(), ',').size() >= 7) keys.push_back(kv.first);
    for (int i = first; i < d.ale_nets_.size(); ++i) {
        AleNet& n = d.ale_nets_[i];
        const std::string name = n.name.toStdString();
        const std::string sname = name + " Members";
        // Every net has members (its own station among them): a net
        // without its section would be taken with none.
        const pt_::ptree* ms = pt.get_child_optional(sname).get_ptr();
        if (!ms)
            return fatal("ALE Nets", keys[i - first],
                         "the ALE net \"" + name + "\" has no [" + sname + "] section");
        // A member's slot is its place in the net's calls: it is taken from
        // its key (Memb1 to Memb32), and the slots run from 1 without a gap.
        std::map<int, std::pair<std::string, std::string>> slots;  // slot: key, member
        for (const auto& kv : *ms) {
            int slot = 0;
            if (kv.first.compare(0, 4, "Memb") != 0 || kv.first.size() == 4 ||
                kv.first.find_first_not_of("0123456789", 4) != std::string::npos ||
                !parse_int(kv.first.substr(4), slot) || slot < 1 || slot > 32)
                return fatal(sname, kv.first,
                             "the key " + kv.first + " names no member slot of ALE net " + name +
                                 " (Memb1 to Memb32)");
            const auto mf = split_fields(kv.second.data(), ',');
            std::string member = mf[0];
            const std::string what =
                "ALE net " + name + "'s member in slot " + std::to_string(slot);
            // A save writes the member alone: a second field is a second
            // member on the same line, which no slot would hold.
            if (mf.size() > 1)
                return fatal(sname, kv.first,
                             what + ": the line holds " + std::to_string(mf.size()) +
                                 " fields; a member line holds the member alone");
            if (slots.count(slot))
                return fatal(sname, kv.first,
                             what + " is given twice (first as " + slots[slot].first + ")");
            if (ale_address(sname, kv.first, what, member) != 0) return -1;
            slots[slot] = {kv.first, member};
        }
        int expect = 1;
        for (const auto& sl : slots) {
            if (sl.first != expect)
                return fatal(sname, sl.second.first,
                             "ALE net " + name + "'s member in slot " + std::to_string(sl.first) +
                                 " leaves slot " + std::to_string(expect) + " empty");
            ++expect;
            TAVREL_LOGS(DEBUG) << "new ale net member: " << sl.second.second << std::endl;
            n.members.append(q(sl.second.second));
            d.loaded_ale_net_members_ = true;
        }
    }
    return 0;
}

int Reader::self_addresses() {
    const pt_::ptree* s = section("ALE Self Addresses");
    if (!s) return 0;
    for (const auto& kv : *s) {
        const std::string& v = kv.second.data();
        auto f = split_fields(v, ',');
        if (f.size() < 3)
            return fatal("ALE Self Addresses", kv.first,
                         "Self Addresses: expected 3 fields, found " + std::to_string(f.size()));
        const std::string section = "ALE Self Addresses";
        // The self-address page takes letters (in capitals), digits,
        // spaces, "\\", "." and "?": a "-" or "/" is no address of this
        // station's calls.
        if (new_name(section, kv.first, "the self address", f[0]) != 0 ||
            only_chars(section, kv.first, "the self address", f[0], " \\.?",
                       "letters, digits, spaces, \"\\\", \".\" and \"?\"") != 0 ||
            listable(section, kv.first, "self address " + f[0] + "'s network", f[1]) != 0)
            return -1;
        SelfAddress a;
        a.address = q(f[0]);
        a.network = q(f[1]);
        if (!parse_flag(f[2], a.primary))
            return fatal("ALE Self Addresses", kv.first, "failed to parse " + v);
        d.self_addresses_.append(a);
        d.loaded_ale_self_addrs_ = true;
    }
    return 0;
}

// A key or URL line holds a name and a value, then the empty field after
// the "," that a save ends it with (older files leave that "," out). A
// further field means a "," inside the value or a line of another form:
// its first two fields would load as a wrong name and value, so the line
// is refused. The message gives the count alone: the fields may be a key.
int Reader::pair_line(const std::string& section, const std::string& key, const char* what,
                      const std::vector<std::string>& f) {
    if (f.size() < 2)
        return fatal(section, key,
                     section + ": expected 2 fields, found " + std::to_string(f.size()));
    if (f.size() == 2 || (f.size() == 3 && f[2].empty())) return 0;
    return fatal(section, key,
                 std::string("the ") + what + " line holds " + std::to_string(f.size()) +
                     " fields; a " + what + " line has 2 (name, " + what +
                     "), then the empty field after the last \",\"");
}

int Reader::keys() {
    const pt_::ptree* s = section("Keys");
    if (!s) return 0;
    for (const auto& kv : *s) {
        auto f = split_fields(kv.second.data(), ',');
        if (pair_line("Keys", kv.first, "key", f) != 0 ||
            new_name("Keys", kv.first, "the key", f[0]) != 0)
            return -1;
        // The key as the reporting page takes it; the message never
        // shows the key itself.
        if (!printable_text(f[1]))
            return fatal("Keys", kv.first,
                         "the key \"" + f[0] +
                             "\" holds a control, format or separator character, or begins or "
                             "ends with white space, which a key cannot hold");
        TAVREL_LOGS(DEBUG) << "new key name: " << f[0] << std::endl;
        d.keys_.append(Key{q(f[0]), q(f[1])});
        d.loaded_keys_ = true;
    }
    return 0;
}

int Reader::urls() {
    const pt_::ptree* s = section("Reporting URLs");
    if (!s) return 0;
    for (const auto& kv : *s) {
        auto f = split_fields(kv.second.data(), ',');
        if (pair_line("Reporting URLs", kv.first, "URL", f) != 0 ||
            new_name("Reporting URLs", kv.first, "the URL", f[0]) != 0)
            return -1;
        // The address as the engine sends it out: a control, format or
        // separator character (NEL among them) has no place in a URL. The
        // message never shows the address: it may carry a key.
        if (!printable_text(f[1]))
            return fatal("Reporting URLs", kv.first,
                         "the URL \"" + f[0] +
                             "\" holds a control, format or separator character, or begins or "
                             "ends with white space, which a URL cannot hold");
        TAVREL_LOGS(DEBUG) << "new url name: " << f[0] << std::endl;
        d.reporting_urls_.append(ReportingUrl{q(f[0]), q(f[1])});
        d.loaded_urls_ = true;
    }
    return 0;
}

int Reader::contacts() {
    const pt_::ptree* s = section("Contacts");
    if (!s) return 0;
    std::map<std::string, std::string> names;  // name, key of its line
    for (const auto& kv : *s) {
        auto f = split_fields(kv.second.data(), ';');
        if (f.size() < 3)
            return fatal("Contacts", kv.first,
                         "Addresses: expected 3 fields, found " + std::to_string(f.size()));
        // The contact as the contact pages make it: a name, unique in the
        // Directory (the Directory takes no second contact of a name), and
        // a name and title without "," or what a name cannot hold.
        if (f[0].empty()) return fatal("Contacts", kv.first, "the contact has no name");
        if (page_text("Contacts", kv.first, "the contact", f[0], ",;", 0) != 0 ||
            page_text("Contacts", kv.first, "contact " + f[0] + "'s title", f[1], ",;", 0) != 0)
            return -1;
        if (first_time(names, "Contacts", kv.first, "the contact", f[0]) != 0) return -1;
        if ((f.size() - 2) % 2 != 0)
            return fatal("Contacts", kv.first,
                         "the contact \"" + f[0] + "\" holds " + std::to_string(f.size() - 2) +
                             " fields after its name and title; they come in pairs (network, "
                             "address)");
        // The contact keeps its networks and address groups as ","-joined
        // lists, so a "," inside one would split it into two on the next
        // save.
        for (std::size_t i = 2; i < f.size(); ++i)
            if (f[i].find(',') != std::string::npos)
                return fatal("Contacts", kv.first,
                             "Addresses: the " + std::string(i % 2 ? "address" : "network") +
                                 " \"" + f[i] + "\" of " + f[0] +
                                 " holds \",\", which a contact cannot keep");
        // One empty pair is a contact without addresses, as a save writes
        // it; any other pair names a network as the network page would and
        // an address as the contact pages take it.
        const bool no_addresses = f.size() == 4 && f[2].empty() && f[3].empty();
        for (std::size_t i = 2; !no_addresses && i + 1 < f.size(); i += 2) {
            const std::string what = "contact " + f[0] + "'s address";
            if (new_name("Contacts", kv.first, "contact " + f[0] + "'s network", f[i]) != 0)
                return -1;
            if (f[i + 1].empty())
                return fatal("Contacts", kv.first, what + " on " + f[i] + " is empty");
            // The new-contact page takes a space inside an address, never
            // at an end.
            const std::string& a = f[i + 1];
            if (a.front() == ' ' || a.back() == ' ')
                return fatal("Contacts", kv.first,
                             what + " \"" + a +
                                 "\" begins or ends with white space, which an address "
                                 "cannot hold");
            if (only_chars("Contacts", kv.first, what, a, " .?\\",
                           "letters, digits, spaces, \".\", \"?\" and \"\\\"") != 0)
                return -1;
            if (f[i + 1].size() > static_cast<std::size_t>(kMaxContactAddressLength))
                return fatal("Contacts", kv.first,
                             what + " \"" + f[i + 1] + "\" is " + std::to_string(f[i + 1].size()) +
                                 " characters long; the contact pages take at most " +
                                 std::to_string(kMaxContactAddressLength));
        }
        // Pairs of one network join under its first pair, in order.
        std::vector<std::string> nets, groups;
        for (std::size_t i = 2; i + 1 < f.size(); i += 2) {
            std::size_t j = 0;
            for (; j < nets.size(); ++j) {
                TAVREL_LOGS(DEBUG)
                    << "Checking Network name " << nets[j] << " against " << f[i] << '\n';
                if (nets[j] == f[i]) break;
            }
            if (j < nets.size()) {
                TAVREL_LOGS(DEBUG)
                    << "Network name " << f[i] << " joins, and addrs before: " << groups[j] << '\n';
                groups[j] += ";" + f[i + 1];
                TAVREL_LOGS(DEBUG) << "and addrs after: " << groups[j] << '\n';
            } else {
                nets.push_back(f[i]);
                groups.push_back(f[i + 1]);
            }
        }
        Address a;
        a.name = q(f[0]);
        a.title = q(f[1]);
        std::string addrs, networks;
        for (std::size_t j = 0; j < nets.size(); ++j) {
            if (j) {
                addrs += ",";
                networks += ",";
            }
            addrs += groups[j];
            networks += nets[j];
        }
        a.addresses = q(addrs);
        a.networks = q(networks);
        TAVREL_LOGS(DEBUG) << "new addresses: " << addrs << ", new networks: " << networks
                           << std::endl;
        d.addresses_.append(a);
        d.loaded_directory_ = true;
    }
    return 0;
}

int Reader::location() {
    const pt_::ptree* s = section("Location");
    if (!s) return 0;
    for (const auto& kv : *s) {
        const std::string& v = kv.second.data();
        if (kv.first.compare(0, 11, "Coordinates") == 0) {
            if (!get_float_value2(v, d.location_lat_, d.location_lon_))
                return fatal("Location", kv.first, "failed to parse " + v);
            if (!valid_coordinates(d.location_lat_, d.location_lon_))
                return fatal("Location", kv.first,
                             "the coordinates " + v +
                                 " are no latitude within 90 and longitude within 180 degrees");
            d.loaded_location_ = true;
        } else if (kv.first.compare(0, 10, "Gridsquare") == 0) {
            if (!grid_square(v))
                return fatal("Location", kv.first,
                             "the grid square \"" + shown_text(v) +
                                 "\" is no Maidenhead locator (such as IO91wl)");
            d.operator_grid_ = v;
            d.loaded_location_ = true;
        }
    }
    return 0;
}

}  // namespace

const char* const kChannelModes[4] = {"USB", "LSB", "FM", "AM"};

const char* channel_mode(const std::string& text) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* m : kChannelModes)
        if (upper == m) return m;
    return nullptr;
}

bool printable_text(const std::string& text) {
    const QVector<uint> u = code_points(text);
    if (!u.isEmpty() && (QChar::isSpace(u.first()) || QChar::isSpace(u.last()))) return false;
    for (uint c : u) {
        const QChar::Category cat = QChar::category(c);
        if (cat == QChar::Other_Control || cat == QChar::Other_Format ||
            cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

std::string without_byte_order_mark(const std::string& text) {
    return begins_with_byte_order_mark(text) ? text.substr(3) : text;
}

bool is_ini_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool valid_coordinates(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90.0 &&
           std::fabs(lon) <= 180.0;
}

int IniLines::line_of(const std::string& section, const std::string& key) const {
    auto it = keys.find({section, key});
    if (it != keys.end()) return it->second;
    auto s = sections.find(section);
    return s == sections.end() ? 0 : s->second;
}

IniLines index_ini_lines(const std::string& text) {
    IniLines idx;
    std::istringstream in(without_byte_order_mark(text));
    std::string line, section;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            auto end = line.find(']');
            if (end == std::string::npos) continue;
            section = trim(line.substr(1, end - 1));
            idx.sections[section] = n;
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        idx.keys[{section, trim(line.substr(0, eq))}] = n;
    }
    return idx;
}

bool parse_ini_text(const std::string& whole, const std::string& name, pt_::ptree& pt,
                    std::string& error) {
    const std::string text = without_byte_order_mark(whole);
    std::istringstream in(text);
    try {
        pt_::read_ini(in, pt);
    } catch (const pt_::ini_parser_error& e) {
        error = pt_::ini_parser_error(e.message(), name, e.line()).what();
        return false;
    }
    // A carriage return inside a line stays in its value, where no save
    // could write it again.
    std::size_t from = 0;
    for (unsigned long line = 1; from <= text.size(); ++line) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::size_t b = from, e = end;
        while (b < e && is_ini_space(text[b])) ++b;
        while (e > b && is_ini_space(text[e - 1])) --e;
        if (std::find(text.begin() + b, text.begin() + e, '\r') != text.begin() + e) {
            error = pt_::ini_parser_error("carriage return inside a line", name, line).what();
            pt.clear();
            return false;
        }
        from = end + 1;
    }
    return true;
}

std::vector<std::string> split_fields(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t b = 0;
    for (;;) {
        std::size_t e = s.find(sep, b);
        if (e == std::string::npos) {
            out.push_back(s.substr(b));
            return out;
        }
        out.push_back(s.substr(b, e - b));
        b = e + 1;
    }
}

bool parse_int(const std::string& s, int& val) {
    int v = 0;
    const char* e = s.data() + s.size();
    auto r = std::from_chars(s.data(), e, v);
    if (r.ec != std::errc() || r.ptr != e) return false;
    val = v;
    return true;
}

namespace {
bool parse_double(const std::string& s, double& val) {
    double v = 0;
    const char* e = s.data() + s.size();
    auto r = std::from_chars(s.data(), e, v);
    if (r.ec != std::errc() || r.ptr != e) return false;
    val = v;
    return true;
}
}  // namespace

bool load_value(const pt_::ptree& pt, const std::string& key, std::string& val,
                std::string& error) {
    try {
        val = pt.get<std::string>(key);
        return true;
    } catch (const pt_::ptree_bad_path& e) {
        error = e.what();
        return false;
    }
}

bool get_int_value1(const std::string& pstr, int& val) {
    auto f = split_fields(pstr, ',');
    if (f.size() < 2) return false;
    if (parse_int(f[1], val)) return true;
    val = 0;
    return false;
}

bool get_float_value2(const std::string& pstr, double& val1, double& val2) {
    auto f = split_fields(pstr, ',');
    if (f.size() < 2) return false;
    return parse_double(f[0], val1) && parse_double(f[1], val2);
}

int read_codeplug(const pt_::ptree& pt, CodePlugData& d, const CodePlugSource& src) {
    d.clear_lists();
    Reader r{pt, d, src};
    if (r.general() != 0) return -1;
    r.radio();
    if (r.audio() != 0 || r.controls() != 0 || r.modes() != 0 || r.channels() != 0 ||
        r.bands() != 0 || r.networks() != 0 || r.ale_nets() != 0 || r.self_addresses() != 0 ||
        r.keys() != 0 || r.urls() != 0 || r.contacts() != 0 || r.location() != 0)
        return -1;
    // What the file gave must save as it was read. The radio, audio and
    // location values of a file always do; what the file did not set is
    // the caller's and not this file's fault.
    CodePlugData as_read = d;
    const CodePlugData none;
    for (const auto& k : kRadioKeys) as_read.*(k.member) = none.*(k.member);
    for (QString CodePlugData::*m :
         {&CodePlugData::audio_input_device_, &CodePlugData::audio_output_device_,
          &CodePlugData::audio_input_level_, &CodePlugData::audio_output_level_,
          &CodePlugData::operator_audio_input_device_, &CodePlugData::operator_audio_output_device_,
          &CodePlugData::operator_audio_input_level_, &CodePlugData::operator_audio_output_level_})
        as_read.*m = none.*m;
    as_read.location_lat_ = as_read.location_lon_ = 0.0;
    as_read.operator_grid_.clear();
    if (!r.emergency_read) as_read.cfg_selcall_emergency_call_address_.clear();
    boost::property_tree::ptree unused;
    const std::string why = build_codeplug_tree(as_read, PlugKind::complete, unused);
    if (!why.empty()) {
        d.error_string_ = src.name +
                          ": the code plug is refused, since it would not save as it "
                          "reads (" +
                          why + ")";
        TAVREL_LOGS(ERROR) << d.error_string_ << std::endl;
        return -1;
    }
    return 0;
}

}  // namespace codeplug
}  // namespace tavrel

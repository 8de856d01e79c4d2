// The code-plug file (INI text, extension ".oxp"): its reader and its
// writers, on Boost's property tree and its INI parser.
//
// The property tree keeps no line numbers, so the text is also indexed
// (IniLines) and a fatal entry's error names its line. Every function here
// is plain and re-entrant; the loader calls them on the Qt GUI thread.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "codeplug_data.h"

namespace tavrel {
namespace codeplug {

// Where each section header and key line of an INI text stands (1-based),
// found by the same line rules as Boost's INI parser (after a byte-order
// mark at its start).
struct IniLines {
    std::map<std::string, int> sections;
    std::map<std::pair<std::string, std::string>, int> keys;
    // 0 when unknown.
    int line_of(const std::string& section, const std::string& key) const;
};
IniLines index_ini_lines(const std::string& text);

// What the reader is reading: the file name for messages ("<unspecified
// file>" for a download) and, when known, the line index of its text.
struct CodePlugSource {
    std::string name = "<unspecified file>";
    const IniLines* lines = nullptr;
};

// The text without the byte-order mark that editors may write at its very
// start (the plug reads as the same plug without it).
std::string without_byte_order_mark(const std::string& text);

// Parses INI text as Boost's parser does (after a byte-order mark at its
// start); on failure returns false and sets
// error to the parser's message with name in place of the file name. A
// carriage return inside a line (not at its end) is refused the same way,
// with its line: it would stay inside a value that no save can write.
bool parse_ini_text(const std::string& text, const std::string& name,
                    boost::property_tree::ptree& pt, std::string& error);

// Reads a parsed code plug into d: clears d's lists and flags, then fills
// what the file carries. Returns 0, or -1 on a fatal error (d.error_string_
// says which, with the line when src has lines). Missing sections set
// d.error_string_ and still return 0. A plug whose values would not save
// as they were read (build_codeplug_tree refuses them) is refused with -1
// too, so whatever is accepted saves and reads back the same. On -1 d is
// half filled: callers read into a copy.
int read_codeplug(const boost::property_tree::ptree& pt, CodePlugData& d,
                  const CodePlugSource& src = CodePlugSource());

// The helpers of the reader, on their own.
// "No such node (key)" in error when the path is missing.
bool load_value(const boost::property_tree::ptree& pt, const std::string& key, std::string& val,
                std::string& error);
// The second ","-field of pstr as a decimal int; 0 and false when it does not parse.
bool get_int_value1(const std::string& pstr, int& val);
// The first two ","-fields as decimal reals.
bool get_float_value2(const std::string& pstr, double& val1, double& val2);

// The white space that the INI parser trims from the ends of lines, keys
// and values (the classic locale's).
bool is_ini_space(char c);

// The network types the file carries: 4 selective calling, 5 AQC-ALE, 6
// ALE, 7 SELCAL and the lower ones of the call-type code. SELCAL32
// networks (type 8) have no place in it: readers refuse the type, so the
// writers refuse to write it.
constexpr int kMinNetworkType = 0;
constexpr int kMaxNetworkType = 7;

// Text without control, format or separator characters (NEL, a line
// break, a direction mark, U+FEFF) and without white space at either end:
// what the settings pages store of a reporting key or URL.
bool printable_text(const std::string& text);

// The modes (sidebands) the channel page offers, the only ones a network's
// channel line carries: the reader takes them in any case, the writers
// write them as they are.
extern const char* const kChannelModes[4];
// The mode of kChannelModes that text names, in any case; null for none.
const char* channel_mode(const std::string& text);

// Finite, latitude within +-90 and longitude within +-180 degrees.
bool valid_coordinates(double lat, double lon);

// Splits at sep, empty fields kept ("" gives one empty field).
std::vector<std::string> split_fields(const std::string& s, char sep);
// A whole decimal integer (optional "-"), nothing else.
bool parse_int(const std::string& s, int& val);

enum class PlugKind { complete, system, station, directory };

// Fills pt with the sections of the plug kind, from d (whose [General]
// strings the caller has set). Returns the empty string, or the reason why
// a value cannot be written so that the reader gets it back (a separator,
// a line break or "]" in a name or text, colliding section names); nothing
// is written then.
std::string build_codeplug_tree(const CodePlugData& d, PlugKind kind,
                                boost::property_tree::ptree& pt);

// Whether the plug kind writes a credential (a reporting key, or a reporting
// URL with a user and password or a query) and so must be owner-only.
bool plug_holds_keys(const CodePlugData& d, PlugKind kind);

}  // namespace codeplug
}  // namespace tavrel

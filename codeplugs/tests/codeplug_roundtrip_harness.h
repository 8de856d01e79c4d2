// The round trip of a code plug, as one function for the fuzzer and for the
// test over its corpus: whatever text the reader accepts must save, the
// saved text must read back, and saving that again must give the same
// text. Plain functions of the format, no files, no Qt event loop.
#pragma once

#include <boost/property_tree/ini_parser.hpp>
#include <sstream>
#include <string>

#include "codeplugs/codeplug_format.h"

namespace tavrel {
namespace cptest {

// The text a save of d makes, with fixed [General] values (a save stamps
// the time); false with why when the save refuses.
inline bool save_text(codeplug::CodePlugData d, std::string& text, std::string& why) {
    d.version_ = d.format_version_ = "1.0";
    d.date_ = "6 August 2019";
    d.created_ = "00:00:00 Thursday 01 Jan 1970";
    d.comment_ = "-- ADD COMMENT HERE --";
    boost::property_tree::ptree pt;
    why = codeplug::build_codeplug_tree(d, codeplug::PlugKind::complete, pt);
    if (!why.empty()) return false;
    try {
        std::ostringstream out;
        boost::property_tree::write_ini(out, pt);
        text = out.str();
    } catch (const boost::property_tree::ptree_error& e) {
        why = e.what();
        return false;
    }
    return true;
}

// 0 when the text is refused; 1 when it was read into d.
inline int load_text(const std::string& text, codeplug::CodePlugData& d) {
    boost::property_tree::ptree pt;
    std::string error;
    if (!codeplug::parse_ini_text(text, "plug", pt, error)) return 0;
    codeplug::IniLines lines = codeplug::index_ini_lines(text);
    codeplug::CodePlugSource src;
    src.name = "plug";
    src.lines = &lines;
    return codeplug::read_codeplug(pt, d, src) == 0 ? 1 : 0;
}

// Empty when the round trip holds (or the reader refuses the text), else
// what went wrong.
inline std::string roundtrip_failure(const std::string& text) {
    codeplug::CodePlugData first;
    if (!load_text(text, first)) return "";
    std::string saved, why;
    if (!save_text(first, saved, why)) return "an accepted plug does not save: " + why;
    codeplug::CodePlugData second;
    if (!load_text(saved, second))
        return "its save does not load: " + second.error_string_ + "\n" + saved;
    std::string again;
    if (!save_text(second, again, why)) return "its save, loaded, does not save: " + why;
    if (again != saved) return "the second save differs:\n" + saved + "---\n" + again;
    return "";
}

}  // namespace cptest
}  // namespace tavrel

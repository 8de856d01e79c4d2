/*
 * Builds log lines and puts them into the log mailbox. The stream, printf and ostream front ends
 * each gather their text first and end in log_line, which filters by level, formats, copies errors
 * and warnings to standard error and delivers. Control characters are replaced while formatting,
 * so no front end has to do it.
 */
#include "log.h"

#include <date/date.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <vector>

#include "log_ostream.h"
#include "mailboxes.h"

namespace tavrel {

namespace {
std::atomic<bool> debug_on{true};
}

void set_debug_logging(bool on) { debug_on.store(on); }
bool debug_logging() { return debug_on.load(); }

std::string time_of_day_stamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // "%T" gives eight characters, such as 14:05:09, plus the terminating zero.
    char buf[16];
    std::strftime(buf, sizeof buf, "%T", &tm);
    return std::string("[") + buf + "]";
}

std::string strip_control(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        // Where char is signed, bytes from 0x80 up would compare as negative and be replaced too;
        // the cast keeps UTF-8 text intact.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = '?';
    }
    return out;
}

std::string format_log_line(const char* level, const char* where, int line,
                            const std::string& text) {
    using namespace std::chrono;
    // This time is UTC, unlike the local time of time_of_day_stamp. Flooring to milliseconds is
    // what gives the three decimals.
    std::string t = date::format("%T", floor<milliseconds>(system_clock::now()));
    return "[" + t + "] [" + level + "] " + where + ":" + std::to_string(line) + " " +
           strip_control(text) + "\n";
}

void log_line(const char* level, const char* where, int line, const std::string& text) {
    if (!log_level_on(level)) return;
    std::string l = format_log_line(level, where, line, text);
    std::string lv(level);
    if (lv == "ERROR" || lv == "WARNING") std::cerr << l << std::flush;
    // Before the backend consumes the log (tools, tests) the queue would only
    // overflow and print an overflow line per log line: drop quietly instead.
    if (!mailbox::log().has_consumer() && mailbox::log().size() >= mailbox::mailbox::capacity)
        return;
    mailbox::log().deliver(l);
}

std::string url_for_log(const std::string& url) {
    std::string out = url;
    const size_t q = out.find_first_of("?#");
    if (q != std::string::npos) out.erase(q);
    const size_t scheme = out.find("://");
    const size_t host = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t slash = out.find('/', host);
    const size_t at = out.rfind('@', slash == std::string::npos ? out.size() : slash);
    if (at != std::string::npos && at >= host) out.erase(host, at + 1 - host);
    return out;
}

log_stream::~log_stream() {
    std::string text = out.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    log_line(level, where, line, text);
}

log_ostream::log_ostream(const char* level, const char* where)
    : std::ostream(nullptr), buf(level, where) {
    // The base class is built before buf exists, so it starts with no buffer and gets it here,
    // which also clears the error state that a null buffer sets.
    rdbuf(&buf);
}

log_ostream::~log_ostream() { buf.emit(); }

void log_ostream::line_buf::emit() {
    // Empty lines produce no log line.
    if (!pending.empty()) log_line(level, where, 0, pending);
    pending.clear();
}

// No put area is ever set, so every character written to the stream arrives here.
log_ostream::line_buf::int_type log_ostream::line_buf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (traits_type::to_char_type(c) == '\n')
        emit();
    else
        pending.push_back(traits_type::to_char_type(c));
    return c;
}

void log_format(const char* level, const char* where, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf only measures and uses up args, so the second needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (n > 0) {
        std::vector<char> buf(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, again);
        text.assign(buf.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    log_line(level, where, line, text);
}

}  // namespace tavrel

// Log lines of the engine and the front end. Every component formats its
// lines the same way and hands them to the log mailbox; the backend writes
// them to the log file and forwards them to the front ends.
//
//   TAVREL_LOG(INFO, "text");   levels: INFO, DEBUG, WARNING, ERROR
//
// DEBUG lines are dropped while debug logging is off: the programs switch it
// off at start unless the operator asks for it (-verbose); a library on its
// own (tests) keeps them. WARNING and ERROR lines also go to standard error,
// which is all the terminal shows.
#pragma once

#include <sstream>
#include <string>

namespace tavrel {

// "[" HH:MM:SS.mmm "] [" level "] " where ":" line " " text "\n", with control
// characters in text replaced: text may come from the air or the websocket.
std::string format_log_line(const char* level, const char* where, int line,
                            const std::string& text);

// Formats and delivers one line to mailbox::log(). WARNING and ERROR lines are
// also written to standard error.
void log_line(const char* level, const char* where, int line, const std::string& text);

// Whether DEBUG lines are kept. Any thread.
void set_debug_logging(bool on);
bool debug_logging();

// "[" HH:MM:SS "]" in local time: the prefix of the station log lines that
// the modem's receivers and the link controller write.
std::string time_of_day_stamp();

// Replaces every control character (and DEL) by '?', so outside text cannot
// forge log lines or terminal sequences.
std::string strip_control(const std::string& text);

// A URL as a log line may show it: scheme, host and path, without the user
// information, query or fragment, where a password, key or token could
// hide. Every URL that goes into a log line goes through this.
std::string url_for_log(const std::string& url);

// The text is not built at all for a DEBUG line that would be dropped.
#define TAVREL_LOG(level, text)                                                \
    do {                                                                       \
        if (::tavrel::log_level_on(#level))                                    \
            ::tavrel::log_line(#level, __PRETTY_FUNCTION__, __LINE__, (text)); \
    } while (0)

inline bool log_level_on(const char* level) {
    return debug_logging() || !(level[0] == 'D' && level[1] == 'E');
}

// One log line built with <<, delivered when the statement ends; line feeds
// at its end (std::endl) are dropped. For code that used to print to the
// terminal: TAVREL_LOGS(DEBUG) << "bin " << k << ": " << f;
class log_stream {
public:
    log_stream(const char* level, const char* where, int line)
        : level(level), where(where), line(line) {}
    ~log_stream();
    log_stream(const log_stream&) = delete;
    log_stream& operator=(const log_stream&) = delete;
    template <class T>
    log_stream& operator<<(const T& v) {
        out << v;
        return *this;
    }
    log_stream& operator<<(std::ostream& (*manip)(std::ostream&)) {
        manip(out);
        return *this;
    }

private:
    const char* level;
    const char* where;
    int line;
    std::ostringstream out;
};

// printf's format, for code that used to printf to the terminal.
void log_format(const char* level, const char* where, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Turns the stream expression into void, so the macro below is one
// expression: safe under an if without braces.
struct log_voidify {
    void operator&(const log_stream&) {}
};

// Nothing after the level is evaluated for a DEBUG line that is dropped.
#define TAVREL_LOGS(level)          \
    !::tavrel::log_level_on(#level) \
        ? (void)0                   \
        : ::tavrel::log_voidify() & ::tavrel::log_stream(#level, __PRETTY_FUNCTION__, __LINE__)

#define TAVREL_LOGF(level, ...)                                                       \
    do {                                                                              \
        if (::tavrel::log_level_on(#level))                                           \
            ::tavrel::log_format(#level, __PRETTY_FUNCTION__, __LINE__, __VA_ARGS__); \
    } while (0)

}  // namespace tavrel

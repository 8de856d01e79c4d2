// Log lines of the engine and the front end. Every component formats its
// lines the same way and hands them to the log mailbox; the backend writes
// them to the log file and forwards them to the front ends.
//
//   TAVREL_LOG(INFO, "text");   levels: INFO, DEBUG, WARNING, ERROR
#pragma once

#include <string>

namespace tavrel {

// "[" HH:MM:SS.mmm "] [" level "] " where ":" line " " text, with control
// characters in text replaced: text may come from the air or the websocket.
std::string format_log_line(const char* level, const char* where, int line,
                            const std::string& text);

// Formats and delivers one line to mailbox::log(). WARNING and ERROR lines are
// also written to standard error.
void log_line(const char* level, const char* where, int line, const std::string& text);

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

#define TAVREL_LOG(level, text) ::tavrel::log_line(#level, __PRETTY_FUNCTION__, __LINE__, (text))

}  // namespace tavrel

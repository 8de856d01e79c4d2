// The engine's log files in one folder: "debug.log", turned over once it
// grows past a size into "debug.log.0" (newest) .. "debug.log.3" (oldest).
// Used by the backend's log writer only, on its one thread; the writer holds
// the connections lock around turn_over() so no event is sent meanwhile.
#pragma once

#include <string>

namespace tavrel {

class log_files {
public:
    static constexpr long default_limit = 102400;
    static constexpr int kept = 4;

    // `folder` ends in "/". Opens (appending to) or creates debug.log, never
    // through a link (one in its place is not followed: a user who could put
    // it there would have the engine write where they chose); a file that
    // cannot be opened leaves the writer without one (lines are then only
    // forwarded), with a warning.
    explicit log_files(const std::string& folder, long limit = default_limit);

    // Appends one line as it is and flushes.
    void append(const std::string& line);
    // True when the file holds more than `limit` bytes.
    bool over_limit();
    // Closes the file with its marker, shifts the older files by one (the
    // oldest is removed) and opens a new debug.log with its marker.
    void turn_over();

    bool is_open() const { return fd >= 0; }

    ~log_files();
    log_files(const log_files&) = delete;
    log_files& operator=(const log_files&) = delete;

private:
    void open_file();
    void write_all(const std::string& text);

    std::string base;
    long limit;
    int fd = -1;
};

}  // namespace tavrel

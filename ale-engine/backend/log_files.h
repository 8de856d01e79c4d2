// The engine's log files in one folder: "debug.log", turned over once it
// grows past a size into "debug.log.0" (newest) .. "debug.log.3" (oldest).
// Used by the backend's log writer only, on its one thread; the writer holds
// the connections lock around turn_over() so no event is sent meanwhile.
#pragma once

#include <fstream>
#include <string>

namespace tavrel {

class log_files {
public:
    static constexpr long default_limit = 102400;
    static constexpr int kept = 4;

    // `folder` ends in "/". Opens (appending to) or creates debug.log; a file
    // that cannot be opened leaves the writer without one (lines are then
    // only forwarded).
    explicit log_files(const std::string& folder, long limit = default_limit);

    // Appends one line as it is and flushes.
    void append(const std::string& line);
    // True when the file holds more than `limit` bytes.
    bool over_limit();
    // Closes the file with its marker, shifts the older files by one (the
    // oldest is removed) and opens a new debug.log with its marker.
    void turn_over();

    bool is_open() const { return file.is_open(); }

private:
    void open_file();

    std::string base;
    long limit;
    std::ofstream file;
};

}  // namespace tavrel

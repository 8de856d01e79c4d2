// VersionManager: compares the running version with the newest entry of a
// published change log.
//
// The change log is plain text; each entry starts with a line "* " and the
// version, the newest first, and the lines up to the next entry are its
// release notes. checkVersion() downloads it (a plain GET with connect and
// total time-outs, no redirect followed, http or https only, at most
// `max_body` bytes) and blocks its caller for the whole download; it keeps
// nothing between calls and may run on any thread.
//
// What comes back is plain text: control characters other than line feed
// and tab are removed from the version and the notes.
#pragma once

#include <cstddef>
#include <string>

namespace tavrel {

class VersionManager {
public:
    VersionManager() = default;
    ~VersionManager() = default;

    // True when the site names a version other than `current` (compared on
    // the length of the shorter of the two): `new_version` and `notes` are
    // then set. False on any failure (logged on standard error), on a
    // response other than 200, on a change log without an entry at its
    // start, and when the versions agree; the outputs are then untouched.
    bool checkVersion(const std::string& url, const std::string& current, std::string& new_version,
                      std::string& notes);

    long connect_timeout_ms = 10000;
    long total_timeout_ms = 30000;
    std::size_t max_body = 1 << 20;
};

}  // namespace tavrel

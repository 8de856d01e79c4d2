// Reading a whole local file that an operator picked (a code plug, an
// ALE-net CSV file) with a bound on its size, so a huge file or a device
// such as /dev/zero cannot hold the GUI thread or fill the memory.
#pragma once

#include <cstddef>
#include <string>

namespace tavrel {
namespace codeplug {

// The most a code plug or an ALE-net CSV file may hold, read from disk or
// downloaded: either is a few kilobytes. A save that would write more is
// refused, so every plug the station saves loads again.
constexpr std::size_t kMaxFileBytes = 4u << 20;

// Opens path for reading only when it is a regular file, without blocking:
// a named pipe or a device is refused before anything waits on it. The
// descriptor (close-on-exec, blocking reads) or -1. Plain and re-entrant.
int open_regular_file(const std::string& path);

// Reads the regular file at path into text. False with why set to "cannot
// open file" (absent, unreadable or not a regular file), "read error" or
// "larger than N bytes"; text is then empty. Plain and re-entrant.
bool read_bounded_file(const std::string& path, std::size_t max_bytes, std::string& text,
                       std::string& why);

}  // namespace codeplug
}  // namespace tavrel

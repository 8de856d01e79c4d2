// Whole files read with a size bound: the file is checked to be a regular
// file before anything is read (and opened so that a pipe cannot block), and reading stops one byte
// past the bound (a file may grow while it is read).
#include "codeplugs/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavrel {
namespace codeplug {

int open_regular_file(const std::string& path) {
    if (path.empty()) return -1;
    // O_NONBLOCK: opening a named pipe for reading would wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool read_bounded_file(const std::string& path, std::size_t max_bytes, std::string& text,
                       std::string& why) {
    text.clear();
    int fd = open_regular_file(path);
    if (fd < 0) {
        why = "cannot open file";
        return false;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "read error";
            break;
        }
        if (n == 0) {
            ::close(fd);
            return true;
        }
        if (text.size() + static_cast<std::size_t>(n) > max_bytes) {
            why = "larger than " + std::to_string(max_bytes) + " bytes";
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    text.clear();
    return false;
}

}  // namespace codeplug
}  // namespace tavrel

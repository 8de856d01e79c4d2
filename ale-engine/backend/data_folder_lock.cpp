/*
 * Claims a data folder through an flock on a file inside it. The constructor tries the lock
 * without waiting and writes its process id only once it holds it; when refused, it reads the id
 * found there for the message. The destructor closes the descriptor, which lets the lock go.
 */
#include "backend/data_folder_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace tavrel {

data_folder_lock::data_folder_lock(const std::string& folder) {
    const std::string path = folder + "/" + file_name;
    // Opening changes nothing in a file another engine holds.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot open the lock file " + path + ": " + strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because pread and close may overwrite errno.
        const int err = errno;
        char buf[32] = {};
        const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        ::close(fd);
        fd = -1;
        if (err != EWOULDBLOCK)
            throw std::runtime_error("cannot lock " + path + ": " + strerror(err));
        std::string pid;
        // "4711\n" gives 4711; an empty file or a failed read (n is -1) gives no id.
        for (ssize_t i = 0; i < n && std::isdigit(static_cast<unsigned char>(buf[i])); ++i)
            pid.push_back(buf[i]);
        throw data_folder_in_use("the data folder " + folder + " is in use by another engine" +
                                 (pid.empty() ? std::string() : " (process " + pid + ")"));
    }
    ::fchmod(fd, 0600);
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Without the id the lock still holds; a second engine then names no
    // process.
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
        (void)n;
    }
}

data_folder_lock::~data_folder_lock() {
    if (fd >= 0) ::close(fd);
}

}  // namespace tavrel

#include "database/private_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bus/log.h"
#include "database/database.h"

namespace tavrel {

namespace {

// A link in place of the folder that this user or root made.
bool trusted_link(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

}  // namespace

bool make_private_folder(const std::string& folder, std::string* problem) {
    const auto refuse = [&](const std::string& why) {
        if (problem) *problem = "cannot use the folder " + folder + ": " + why;
        return false;
    };
    // Another user's link is refused before anything is made through it.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !trusted_link(st))
        return refuse("it is a link made by another user (uid " + std::to_string(st.st_uid) +
                      "); remove it, or make the link yourself");
    if (!database::make_data_folder(folder)) {
        const int err = errno;
        if (::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            return refuse("it is not a folder");
        return refuse(strerror(err));
    }
    // Opened without following a link: what is checked is what is changed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (!trusted_link(st)) return refuse("it is a link made by another user");
        TAVREL_LOG(WARNING,
                   "the folder " + folder +
                       " is a link: the folder it leads to is used, its mode left as it is");
        return true;
    }
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        return refuse(strerror(err));
    }
    if (st.st_uid != ::geteuid()) {
        TAVREL_LOG(WARNING, "the folder " + folder + " belongs to another user (uid " +
                                std::to_string(st.st_uid) + "): its mode is left as it is");
    } else if ((st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0) {
        // A file system without modes, or a read-only one.
        TAVREL_LOG(WARNING, "cannot make the folder " + folder +
                                " readable by its owner only: " + strerror(errno));
    }
    ::close(fd);
    return true;
}

}  // namespace tavrel

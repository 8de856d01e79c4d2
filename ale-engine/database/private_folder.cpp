#include "database/private_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <deque>
#include <vector>

#include "bus/log.h"

namespace tavrel {

namespace {

// Whose folders and links are taken.
struct owners {
    uid_t self = ::geteuid();
    bool sudo = false;
    uid_t invoker = 0;

    owners() {
        // Only root started through sudo: anyone else could set the variable
        // to make another user's folders count as theirs.
        const char* s = self == 0 ? ::getenv("SUDO_UID") : nullptr;
        if (!s || !*s || std::strlen(s) > 10) return;
        unsigned long v = 0;
        for (const char* c = s; *c; ++c) {
            if (!std::isdigit(static_cast<unsigned char>(*c))) return;
            v = v * 10 + static_cast<unsigned long>(*c - '0');
        }
        if (v > 0 && v < static_cast<unsigned long>(static_cast<uid_t>(-1))) {
            sudo = true;
            invoker = static_cast<uid_t>(v);
        }
    }
    // The operator's own: the folder itself must be.
    bool own(uid_t u) const { return u == self || (sudo && u == invoker); }
    // Above the folder, and links: root could have put anything there anyway.
    bool trusted(uid_t u) const { return own(u) || u == 0; }
};

std::string user_named(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[1024];
    const std::string id = "uid " + std::to_string(uid) + ")";
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        return "(" + std::string(found->pw_name) + ", " + id;
    return "(" + id;
}

std::deque<std::string> steps_of(const std::string& path) {
    std::deque<std::string> steps;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string step = path.substr(at, end - at);
        if (!step.empty() && step != ".") steps.push_back(step);
        at = end + 1;
    }
    return steps;
}

std::string joined(const std::vector<std::string>& steps) {
    std::string path;
    for (const std::string& s : steps) path += "/" + s;
    return path.empty() ? "/" : path;
}

class descriptor {
public:
    explicit descriptor(int fd = -1) : fd(fd) {}
    ~descriptor() { reset(); }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    void reset(int to = -1) {
        if (fd >= 0) ::close(fd);
        fd = to;
    }
    int get() const { return fd; }
    int release() {
        const int was = fd;
        fd = -1;
        return was;
    }

private:
    int fd;
};

// The kernel's own bound on links followed in one path.
constexpr int max_links = 40;

}  // namespace

bool make_private_folder(const std::string& folder, std::string* problem, std::string* real) {
    const auto refuse = [&](const std::string& why) {
        if (problem) *problem = "cannot use the folder " + folder + ": " + why;
        return false;
    };
    if (folder.empty()) return refuse("it has no name");
    const owners who;

    std::string start = "/";
    if (folder[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return refuse(strerror(errno));
        start = cwd;
    }
    std::deque<std::string> todo = steps_of(start + "/" + folder);
    descriptor at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) return refuse(strerror(errno));
    std::vector<std::string> walked;  // the real path so far
    int links = 0;
    bool through_link = false;  // the folder itself is a link
    struct stat st {};
    while (!todo.empty()) {
        const std::string step = todo.front();
        todo.pop_front();
        const bool last = todo.empty();
        const std::string here = (walked.empty() ? "" : joined(walked)) + "/" + step;
        if (step != "..") {
            if (::fstatat(at.get(), step.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT) return refuse(here + ": " + strerror(errno));
                // Made in a folder already checked: only trusted users can
                // have put anything in its place meanwhile.
                if (::mkdirat(at.get(), step.c_str(), 0700) != 0 && errno != EEXIST)
                    return refuse("cannot make " + here + ": " + strerror(errno));
                if (::fstatat(at.get(), step.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                    return refuse(here + ": " + strerror(errno));
            }
            if (S_ISLNK(st.st_mode)) {
                if (!who.trusted(st.st_uid)) {
                    if (last && !through_link)
                        return refuse("it is a link made by another user " + user_named(st.st_uid) +
                                      "; remove it, or make the link yourself");
                    return refuse("the link " + here + " on its path was made by another user " +
                                  user_named(st.st_uid));
                }
                if (++links > max_links) return refuse(strerror(ELOOP));
                char target[PATH_MAX];
                const ssize_t n = ::readlinkat(at.get(), step.c_str(), target, sizeof target - 1);
                if (n <= 0) return refuse(here + ": " + strerror(errno));
                target[n] = '\0';
                if (last) through_link = true;
                const std::deque<std::string> more = steps_of(target);
                todo.insert(todo.begin(), more.begin(), more.end());
                if (target[0] == '/') {
                    at.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                    if (at.get() < 0) return refuse(strerror(errno));
                    walked.clear();
                }
                continue;
            }
        }
        // What is checked is the folder opened: a link swapped in after the
        // look above is not followed (ENOTDIR).
        descriptor next(
            ::openat(at.get(), step.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0 || ::fstat(next.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            const int err = errno;
            if (next.get() >= 0 || err == ENOTDIR)
                return refuse(last && !through_link ? std::string("it is not a folder")
                                                    : here + " is not a folder");
            return refuse(here + ": " + strerror(err));
        }
        if (!last && !who.trusted(st.st_uid))
            return refuse("the folder " + here + " on its path belongs to another user " +
                          user_named(st.st_uid));
        if (step == "..") {
            if (!walked.empty()) walked.pop_back();
        } else {
            walked.push_back(step);
        }
        at.reset(next.release());
    }
    const std::string path = joined(walked);
    // The folder reached (also where a link to "/" or "." leads).
    if (::fstat(at.get(), &st) != 0) return refuse(strerror(errno));
    if (!who.own(st.st_uid)) {
        if (through_link)
            return refuse("it is a link to " + path + ", a folder of another user " +
                          user_named(st.st_uid));
        return refuse("it belongs to another user " + user_named(st.st_uid));
    }

    if (through_link) {
        TAVREL_LOG(WARNING, "the folder " + folder + " is a link: the folder it leads to (" + path +
                                ") is used, its mode left as it is");
    } else if (st.st_uid == who.self && (st.st_mode & 07777) != 0700) {
        // A descriptor opened with O_PATH takes no fchmod; its /proc entry
        // leads to the very folder checked, also one too tight to open.
        const std::string self = "/proc/self/fd/" + std::to_string(at.get());
        if (::chmod(self.c_str(), 0700) != 0)
            TAVREL_LOG(WARNING, "cannot make the folder " + folder +
                                    " readable by its owner only: " + strerror(errno));
    }
    if (real) *real = path;
    return true;
}

}  // namespace tavrel

#include "database/private_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "bus/log.h"

namespace tavrel {

namespace {

// Whose folders and links are taken. A run on a user's behalf (sudo, doas,
// pkexec) has become that user before it gets here
// (backend/invoking_user.h): only the process's own user counts.
struct owners {
    uid_t self = ::geteuid();

    // The operator's own: the folder itself must be.
    bool own(uid_t u) const { return u == self; }
    // Above the folder, and links: root could have put anything there anyway.
    bool trusted(uid_t u) const { return own(u) || u == 0; }
};

// The group `gid` holds no user but `owner`: neither in its member list
// nor as anyone's primary group (a user's private group; root's group 0 on
// a usual system). A group that cannot be looked up is not taken as one.
bool group_of_owner_alone(gid_t gid, uid_t owner) {
    std::vector<char> buf(16384);
    struct group gr {};
    struct group* found = nullptr;
    int rc = 0;
    while ((rc = ::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found)) == ERANGE &&
           buf.size() < (1u << 22))
        buf.resize(buf.size() * 2);
    if (rc != 0 || !found) return false;
    std::vector<char> pbuf(4096);
    for (char** m = found->gr_mem; m && *m; ++m) {
        struct passwd pw {};
        struct passwd* who = nullptr;
        if (::getpwnam_r(*m, &pw, pbuf.data(), pbuf.size(), &who) != 0 || !who ||
            who->pw_uid != owner)
            return false;
    }
    // The user list is walked by one thread at a time: its position is the
    // process's.
    static std::mutex one_walk;
    std::lock_guard<std::mutex> hold(one_walk);
    ::setpwent();
    bool alone = true;
    struct passwd pw {};
    struct passwd* next = nullptr;
    while (::getpwent_r(&pw, pbuf.data(), pbuf.size(), &next) == 0 && next)
        if (next->pw_gid == gid && next->pw_uid != owner) {
            alone = false;
            break;
        }
    ::endpwent();
    return alone;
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

// The folder's access list (POSIX ACL), as the kernel keeps it in its
// system.posix_acl_access attribute: a header (version 2), then one entry
// of 8 bytes each, little-endian: tag (16 bits), permissions (16 bits), id
// (32 bits). Where it has none, or the file system keeps none, the mode
// says it all.
struct acl_entry {
    unsigned tag = 0, perm = 0;
    std::uint32_t id = 0;
};
constexpr unsigned acl_user = 0x02, acl_group_obj = 0x04, acl_group = 0x08, acl_mask = 0x10,
                   acl_other = 0x20, acl_write = 0x02;

// False, with `why`, when the folder open as `fd` (O_PATH is fine) has an
// access list that cannot be read.
bool access_list(int fd, std::vector<acl_entry>& entries, std::string& why) {
    entries.clear();
    const char* const name = "system.posix_acl_access";
    std::vector<unsigned char> buf(256);
    ssize_t n = -1;
    for (int tries = 0; tries < 4; ++tries) {
        // A descriptor opened with O_PATH takes no fgetxattr; its /proc
        // entry leads to the very folder checked. Without /proc, the folder
        // is opened for reading.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        n = ::getxattr(self.c_str(), name, buf.data(), buf.size());
        if (n < 0 && errno == ENOENT) {
            descriptor dir(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            n = dir.get() < 0 ? -1 : ::fgetxattr(dir.get(), name, buf.data(), buf.size());
        }
        if (n >= 0 || errno != ERANGE) break;
        buf.resize(buf.size() * 4);
    }
    if (n < 0) {
        if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return true;
        why = strerror(errno);
        return false;
    }
    const auto le = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int b = bytes - 1; b >= 0; --b) v = (v << 8) | buf[at + b];
        return v;
    };
    if (n < 4 || (n - 4) % 8 != 0 || le(0, 4) != 2) {
        why = "not in the form this program reads";
        return false;
    }
    for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(n); at += 8)
        entries.push_back({le(at, 2), le(at + 2, 2), le(at + 4, 4)});
    return true;
}

std::string group_said(gid_t gid) {
    struct group gr {};
    struct group* found = nullptr;
    char buf[4096];
    const std::string id = "gid " + std::to_string(gid);
    if (::getgrgid_r(gid, &gr, buf, sizeof buf, &found) == 0 && found && found->gr_name)
        return "the group " + strip_control(found->gr_name) + " (" + id +
               "), which holds users other than its owner";
    return "the group of " + id + ", not its owner's own";
}

std::string user_said(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[1024];
    const std::string id = "uid " + std::to_string(uid);
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        return "the user " + strip_control(found->pw_name) + " (" + id + ")";
    return "the user of " + id;
}

// Who, besides its owner and root, may write in the folder open as `fd`:
// every user by its mode, the users of a group that is not its owner's own,
// or a user or such a group named in its access list (each entry as its
// mask lets it). Empty when no one.
std::string who_may_write(int fd, const struct stat& st) {
    if (st.st_mode & S_IWOTH) return "every user";
    std::vector<acl_entry> acl;
    std::string why;
    if (!access_list(fd, acl, why))
        return "the users its access list (ACL) may name, which cannot be read (" + why + ")";
    // Without an access list the mode's group bits are its group's; with
    // one they are the list's mask, and its entries say who may write.
    if (acl.empty())
        return (st.st_mode & S_IWGRP) && !group_of_owner_alone(st.st_gid, st.st_uid)
                   ? group_said(st.st_gid)
                   : std::string();
    unsigned mask = 07;
    for (const acl_entry& e : acl)
        if (e.tag == acl_mask) mask = e.perm;
    const std::string through = ", through an ACL entry";
    for (const acl_entry& e : acl) {
        if (!(e.perm & acl_write)) continue;
        const bool writes = e.perm & mask & acl_write;
        if (e.tag == acl_other) return "every user";
        if (e.tag == acl_user && writes && e.id != st.st_uid && e.id != 0)
            return user_said(static_cast<uid_t>(e.id)) + through;
        if (e.tag == acl_group_obj && writes && !group_of_owner_alone(st.st_gid, st.st_uid))
            return group_said(st.st_gid);
        if (e.tag == acl_group && writes &&
            !group_of_owner_alone(static_cast<gid_t>(e.id), st.st_uid))
            return group_said(static_cast<gid_t>(e.id)) + through;
    }
    return std::string();
}

// Others may write in it, and no sticky bit keeps them from renaming what
// is in it: what was checked there can be swapped after the check.
bool open_to_all(int fd, const struct stat& st) {
    return !(st.st_mode & S_ISVTX) && !who_may_write(fd, st).empty();
}

std::string mode_of(const struct stat& st) {
    char m[8];
    std::snprintf(m, sizeof m, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return m;
}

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

// The kernel's own bound on links followed in one path.
constexpr int max_links = 40;

// Its mode, and what the sticky bit does not change: files may still be
// made in it by name beside the ones checked.
std::string mode_said(const struct stat& st) {
    return " (mode " + mode_of(st) + ((st.st_mode & S_ISVTX) ? ")" : ", no sticky bit)");
}

// The program's folder, or the mail file's, that others may write in.
std::string others_may_write_said(bool through_link, const std::string& path, int fd,
                                  const struct stat& st) {
    const std::string who = who_may_write(fd, st);
    const bool all = who == "every user";
    if (through_link)
        return "it is a link to " + path + ", a folder that " +
               (all ? "every user may write in" : "may be written by " + who) + mode_said(st);
    return (all ? "every user may write in it" : "it may be written by " + who) + mode_said(st);
}

// A folder on the path that open_to_all() refuses.
std::string open_to_all_on_path_said(const std::string& here, int fd, const struct stat& st) {
    return "the folder " + here + " on its path may be written by " + who_may_write(fd, st) +
           mode_said(st);
}

// The folder `folder` reached from "/" as the header says, made when
// missing (`make`); `at` receives it opened, `path` its real path.
bool reach(const std::string& folder, const owners& who, bool make,
           const std::function<bool(const std::string&)>& refuse, descriptor& at, std::string& path,
           bool& through_link, struct stat& st) {
    if (folder.empty()) return refuse("it has no name");
    std::string start = "/";
    if (folder[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) return refuse(strerror(errno));
        start = cwd;
    }
    std::deque<std::string> todo = steps_of(start + "/" + folder);
    at.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0 || ::fstat(at.get(), &st) != 0) return refuse(strerror(errno));
    if (!todo.empty() && open_to_all(at.get(), st))
        return refuse(open_to_all_on_path_said("/", at.get(), st));
    std::vector<std::string> walked;  // the real path so far
    int links = 0;
    through_link = false;  // the folder itself is a link
    while (!todo.empty()) {
        const std::string step = todo.front();
        todo.pop_front();
        const bool last = todo.empty();
        const std::string here = (walked.empty() ? "" : joined(walked)) + "/" + step;
        if (step != "..") {
            if (::fstatat(at.get(), step.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT || !make) return refuse(here + ": " + strerror(errno));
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
                    if (at.get() < 0 || ::fstat(at.get(), &st) != 0) return refuse(strerror(errno));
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
        if (!last && open_to_all(next.get(), st))
            return refuse(open_to_all_on_path_said(here, next.get(), st));
        if (step == "..") {
            if (!walked.empty()) walked.pop_back();
        } else {
            walked.push_back(step);
        }
        at.reset(next.release());
    }
    path = joined(walked);
    // The folder reached (also where a link to "/" or "." leads).
    if (::fstat(at.get(), &st) != 0) return refuse(strerror(errno));
    return true;
}

// Why a folder of another user is refused, and how it was reached.
std::string not_its_own_said(bool through_link, const std::string& path, const struct stat& st) {
    if (through_link)
        return "it is a link to " + path + ", a folder of another user " + user_named(st.st_uid);
    return "it belongs to another user " + user_named(st.st_uid);
}

// The entry `name` of the folder `path`, another user's.
std::string planted_said(const std::string& path, const std::string& name, const struct stat& st) {
    return "it holds " + (path == "/" ? "" : path) + "/" + strip_control(name) + ", " +
           (S_ISLNK(st.st_mode)   ? "a link made by another user "
            : S_ISDIR(st.st_mode) ? "a folder of another user "
                                  : "a file of another user ") +
           user_named(st.st_uid) + "; remove it";
}

// What another user put in the folder (opened as `at`, its real path
// `path`) while it stood open to them, or at any time before: a link they
// made, a file or folder of theirs. Qt and SQLite follow links and take
// what they find, so one such entry is enough to refuse the folder; its
// first one is named. Empty when there is none.
std::string planted_in(int at, const std::string& path, const owners& who) {
    descriptor list(::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* d = list.get() < 0 ? nullptr : ::fdopendir(list.get());
    if (!d) return std::string("cannot read it: ") + strerror(errno);
    list.release();
    std::string said;
    while (const struct dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            who.trusted(st.st_uid))
            continue;
        said = planted_said(path, name, st);
        break;
    }
    ::closedir(d);
    return said;
}

}  // namespace

bool make_private_folder(const std::string& folder, std::string* problem, std::string* real) {
    const auto refuse = [&](const std::string& why) {
        if (problem) *problem = "cannot use the folder " + folder + ": " + why;
        return false;
    };
    const owners who;
    descriptor at;
    std::string path;
    bool through_link = false;
    struct stat st {};
    if (!reach(folder, who, true, refuse, at, path, through_link, st)) return false;
    if (!who.own(st.st_uid)) {
        return refuse(not_its_own_said(through_link, path, st));
    }
    const bool tighten = !through_link && st.st_uid == who.self;
    // A folder whose mode is kept must be no one else's to write in, sticky
    // or not: SQLite and Qt make files in it by name (a database's journal
    // beside it), and one another user made first would be taken.
    if (!tighten && !who_may_write(at.get(), st).empty())
        return refuse(others_may_write_said(through_link, path, at.get(), st));

    if (through_link) {
        TAVREL_LOG(WARNING, "the folder " + folder + " is a link: the folder it leads to (" + path +
                                ") is used, its mode left as it is");
    } else if (tighten && (st.st_mode & 07777) != 0700) {
        // A descriptor opened with O_PATH takes no fchmod; its /proc entry
        // leads to the very folder checked, also one too tight to open.
        // With an access list, the group bits set its mask: its entries
        // then let no one else in.
        const std::string self = "/proc/self/fd/" + std::to_string(at.get());
        if (::chmod(self.c_str(), 0700) != 0)
            TAVREL_LOG(WARNING, "cannot make the folder " + folder +
                                    " readable by its owner only: " + strerror(errno));
    }
    // Looked at once no one else may add anything (a folder that stood open
    // has just been tightened), before anything opens a file in it.
    if (const std::string planted = planted_in(at.get(), path, who); !planted.empty())
        return refuse(planted);
    if (real) *real = path;
    return true;
}

bool check_file_folder(const std::string& folder, std::string* problem, std::string* real,
                       const std::vector<std::string>& beside) {
    const auto refuse = [&](const std::string& why) {
        if (problem) *problem = "cannot use the folder " + folder + ": " + why;
        return false;
    };
    const owners who;
    descriptor at;
    std::string path;
    bool through_link = false;
    struct stat st {};
    if (!reach(folder, who, false, refuse, at, path, through_link, st)) return false;
    if (!who.trusted(st.st_uid)) {
        return refuse(not_its_own_said(through_link, path, st));
    }
    // Sticky or not: the file's opener makes its side files there by name.
    if (!who_may_write(at.get(), st).empty())
        return refuse(others_may_write_said(through_link, path, at.get(), st));
    for (const std::string& name : beside) {
        struct stat side {};
        if (::fstatat(at.get(), name.c_str(), &side, AT_SYMLINK_NOFOLLOW) == 0 &&
            !who.trusted(side.st_uid))
            return refuse(planted_said(path, name, side));
    }
    if (real) *real = path;
    return true;
}

std::string owner_problem(unsigned owner) {
    const owners who;
    if (who.own(static_cast<uid_t>(owner))) return std::string();
    return "it belongs to another user " + user_named(static_cast<uid_t>(owner));
}

}  // namespace tavrel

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
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "bus/log.h"

namespace tavrel {

namespace {

// Whose folders and links are taken.
struct owners {
    uid_t self = ::geteuid();
    bool sudo = false;
    uid_t invoker = 0;
    gid_t invoker_group = static_cast<gid_t>(-1);  // -1: left as it is

    owners() {
        // Only root started through sudo: anyone else could set the variable
        // to make another user's folders count as theirs.
        unsigned long v = 0;
        if (self != 0 || !number(::getenv("SUDO_UID"), v)) return;
        if (v > 0 && v < static_cast<unsigned long>(static_cast<uid_t>(-1))) {
            sudo = true;
            invoker = static_cast<uid_t>(v);
            unsigned long g = 0;
            if (number(::getenv("SUDO_GID"), g) && g < static_cast<gid_t>(-1))
                invoker_group = static_cast<gid_t>(g);
        }
    }
    static bool number(const char* s, unsigned long& v) {
        if (!s || !*s || std::strlen(s) > 10) return false;
        v = 0;
        for (const char* c = s; *c; ++c) {
            if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
            v = v * 10 + static_cast<unsigned long>(*c - '0');
        }
        return true;
    }
    // The operator's own: the folder itself must be.
    bool own(uid_t u) const { return u == self || (sudo && u == invoker); }
    // Above the folder, and links: root could have put anything there anyway.
    bool trusted(uid_t u) const { return own(u) || u == 0; }
    // A link of the invoking user is followed as root only into their own
    // folders: it must not lead root's writes into root's.
    bool invokers_link(uid_t link_owner) const {
        return sudo && link_owner == invoker && invoker != self;
    }
    // What root makes in the invoking user's folder under sudo becomes
    // theirs: their own next run is to use it, not meet a folder of root's.
    void hand_over(int at, const char* name, uid_t folder_owner) const;
};

void note_tree(int dir, const owners& who);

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
    uid_t at_owner = st.st_uid;
    if (!todo.empty() && open_to_all(at.get(), st))
        return refuse(open_to_all_on_path_said("/", at.get(), st));
    std::vector<std::string> walked;  // the real path so far
    int links = 0;
    through_link = false;  // the folder itself is a link
    // Under sudo, the invoking user's links being followed: each one's
    // destination, reached when only `left` steps remain, must be theirs.
    struct invokers_link {
        std::size_t left;
        std::string name;
    };
    std::vector<invokers_link> followed;
    const auto destinations_checked = [&]() {
        while (!followed.empty() && todo.size() <= followed.back().left) {
            struct stat dest {};
            if (::fstat(at.get(), &dest) != 0) return refuse(strerror(errno));
            if (dest.st_uid != who.invoker)
                return refuse("the link " + followed.back().name +
                              ", made by the user who ran sudo, leads to " + joined(walked) +
                              ", a folder not theirs " + user_named(dest.st_uid));
            followed.pop_back();
        }
        return true;
    };
    while (!todo.empty()) {
        const std::string step = todo.front();
        todo.pop_front();
        const bool last = todo.empty();
        const std::string here = (walked.empty() ? "" : joined(walked)) + "/" + step;
        if (step != "..") {
            if (::fstatat(at.get(), step.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT || !make) return refuse(here + ": " + strerror(errno));
                if (!followed.empty() && at_owner != who.invoker)
                    return refuse("the link " + followed.back().name +
                                  ", made by the user who ran sudo, leads to " + here +
                                  ", in a folder not theirs " + user_named(at_owner));
                // Made in a folder already checked: only trusted users can
                // have put anything in its place meanwhile.
                if (::mkdirat(at.get(), step.c_str(), 0700) == 0)
                    who.hand_over(at.get(), step.c_str(), at_owner);
                else if (errno != EEXIST)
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
                if (who.invokers_link(st.st_uid)) followed.push_back({todo.size(), here});
                const std::deque<std::string> more = steps_of(target);
                todo.insert(todo.begin(), more.begin(), more.end());
                if (target[0] == '/') {
                    at.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                    if (at.get() < 0 || ::fstat(at.get(), &st) != 0) return refuse(strerror(errno));
                    at_owner = st.st_uid;
                    walked.clear();
                }
                if (!destinations_checked()) return false;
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
        at_owner = st.st_uid;
        at.reset(next.release());
        if (!destinations_checked()) return false;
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
    // Under sudo: what is root's in it now was not made by this run.
    note_tree(at.get(), who);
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

namespace {

// Under sudo, what this run made in the invoking user's folders, and only
// that, is handed to them. Made by this run means: root's, born after the
// process started where the file system keeps birth times, and not among
// root's entries that the folders held when the program first reached
// them (note_tree, before anything is made there). A file with another
// name elsewhere (a hard link the user made to a file of root's) is never
// handed over. Everything is done on descriptors opened without following
// a link, level by level: a folder swapped for a link while the walk runs
// is not entered.
struct sudo_run {
    std::mutex lock;
    // An entry by device, inode and birth time (zero where not kept), so
    // that a number that came free and was taken again is not mistaken.
    using key = std::tuple<dev_t, ino_t, long long, long>;
    // Root's entries that were there before, and the folders whose
    // contents are known (walked, or made by this run).
    std::set<key> before, noted;
    struct timespec began {};
    sudo_run() {
        ::clock_gettime(CLOCK_REALTIME, &began);
        // File systems stamp with a clock that may lag a tick behind.
        began.tv_sec -= 1;
    }
};

sudo_run& this_run() {
    static sudo_run run;
    return run;
}
// Taken when the program starts, before it makes anything.
const sudo_run& run_at_start = this_run();

// Bounds on the walks: deeper or larger trees are not the program's.
constexpr int max_depth = 32;
constexpr std::size_t max_entries = 100000;

// Calls `each` for every entry of the folder open as `dir` (a descriptor
// opened with O_PATH is fine) and of its folders, on the same file system:
// `fd` is the entry opened with O_PATH|O_NOFOLLOW (a link is its own
// entry), `st` its fstat. Folders are entered (by descriptor, never a link)
// when `enter` says so, after `each`.
void walk(int dir, dev_t dev, int depth, std::size_t& seen,
          const std::function<void(int fd, const struct stat& st)>& each,
          const std::function<bool(int fd, const struct stat& st)>& enter) {
    if (depth > max_depth) return;
    const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return;
    DIR* d = ::fdopendir(listed);
    if (!d) {
        ::close(listed);
        return;
    }
    while (const struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (++seen > max_entries) break;
        descriptor fd(::openat(dir, e->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) continue;
        each(fd.get(), st);
        if (S_ISDIR(st.st_mode) && st.st_dev == dev && enter(fd.get(), st))
            walk(fd.get(), dev, depth + 1, seen, each, enter);
    }
    ::closedir(d);
}

// The open entry's birth time, where the file system keeps one.
bool birth_of(int fd, struct timespec& born) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0 ||
        !(sx.stx_mask & STATX_BTIME))
        return false;
    born.tv_sec = sx.stx_btime.tv_sec;
    born.tv_nsec = static_cast<long>(sx.stx_btime.tv_nsec);
    return true;
}

sudo_run::key key_of(int fd, const struct stat& st) {
    struct timespec born {};
    if (!birth_of(fd, born)) born = {};
    return {st.st_dev, st.st_ino, static_cast<long long>(born.tv_sec), born.tv_nsec};
}

// What this run made, judged on the open entry.
bool made_in_run(int fd, const struct stat& st) {
    if (st.st_uid != 0) return false;
    if (!S_ISDIR(st.st_mode) && !(S_ISREG(st.st_mode) && st.st_nlink == 1)) return false;
    struct timespec born {};
    if (birth_of(fd, born)) {
        const struct timespec& began = run_at_start.began;
        if (born.tv_sec < began.tv_sec ||
            (born.tv_sec == began.tv_sec && born.tv_nsec < began.tv_nsec))
            return false;
    }
    sudo_run& run = this_run();
    std::lock_guard<std::mutex> hold(run.lock);
    return !run.before.count(key_of(fd, st));
}

// A folder (open for reading) that holds nothing.
bool empty_folder(int fd) {
    const int listed = ::dup(fd);
    DIR* d = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!d) {
        if (listed >= 0) ::close(listed);
        return false;
    }
    bool empty = true;
    while (const struct dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
    ::closedir(d);
    return empty;
}

void give(int fd, const owners& who, const std::string& what) {
    if (::fchownat(fd, "", who.invoker, who.invoker_group, AT_EMPTY_PATH) != 0)
        TAVREL_LOG(WARNING,
                   "cannot give " + what + " to the user who ran sudo: " + strerror(errno));
}

// Notes root's entries in the folder open as `dir` (and its folders) as
// there before this run, unless its contents are already known.
void note_tree(int dir, const owners& who) {
    if (!who.sudo) return;
    struct stat top {};
    if (::fstat(dir, &top) != 0) return;
    sudo_run& run = this_run();
    std::lock_guard<std::mutex> hold(run.lock);
    if (!run.noted.insert(key_of(dir, top)).second) return;
    std::size_t seen = 0;
    walk(
        dir, top.st_dev, 0, seen,
        [&](int fd, const struct stat& st) {
            if (st.st_uid == 0) run.before.insert(key_of(fd, st));
        },
        [&](int fd, const struct stat& st) { return run.noted.insert(key_of(fd, st)).second; });
}

}  // namespace

void owners::hand_over(int at, const char* name, uid_t folder_owner) const {
    if (!sudo || folder_owner != invoker) return;
    // The folder just made, as it is now: what the user may have put in its
    // place meanwhile (a folder of root's of theirs) is not given away.
    descriptor made(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (made.get() < 0 || ::fstat(made.get(), &st) != 0 || !made_in_run(made.get(), st) ||
        !empty_folder(made.get()))
        return;
    {
        // Nothing was there before in a folder made now.
        sudo_run& run = this_run();
        std::lock_guard<std::mutex> hold(run.lock);
        run.noted.insert(key_of(made.get(), st));
    }
    give(made.get(), *this, name);
}

std::string sudo_links_problem(const std::string& folder) {
    const owners who;
    if (!who.sudo) return std::string();
    std::string problem, path;
    const auto refuse = [&](const std::string& why) {
        problem = "cannot use the folder " + folder + ": " + why;
        return false;
    };
    descriptor at;
    bool through_link = false;
    struct stat st {};
    if (!reach(folder, who, false, refuse, at, path, through_link, st)) return problem;
    const int listed = ::openat(at.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!d) {
        if (listed >= 0) ::close(listed);
        refuse(strerror(errno));
        return problem;
    }
    while (const struct dirent* e = ::readdir(d)) {
        if (::fstatat(at.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode) ||
            !who.invokers_link(st.st_uid))
            continue;
        // What the toolkit would write, as root, where the link leads.
        const std::string link =
            "the link " + path + "/" + e->d_name + ", made by the user who ran sudo, leads to ";
        if (::fstatat(at.get(), e->d_name, &st, 0) != 0) {
            refuse(link + "no file of theirs");
            break;
        }
        if (st.st_uid != who.invoker) {
            refuse(link + "a file not theirs " + user_named(st.st_uid));
            break;
        }
    }
    ::closedir(d);
    return problem;
}

void give_to_sudo_user(int fd, const std::string& folder) {
    const owners who;
    if (!who.sudo) return;
    descriptor at(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (at.get() < 0 || ::fstat(at.get(), &st) != 0 || st.st_uid != who.invoker) return;
    if (::fstat(fd, &st) != 0 || !made_in_run(fd, st)) return;
    give(fd, who, "the file made in " + folder);
}

void give_tree_to_sudo_user(const std::string& folder) {
    const owners who;
    if (!who.sudo) return;
    // Reached as the program's folders are, and only when it is theirs.
    descriptor at;
    std::string path;
    bool through_link = false;
    struct stat top {};
    const auto refuse = [](const std::string&) { return false; };
    if (!reach(folder, who, false, refuse, at, path, through_link, top) ||
        top.st_uid != who.invoker)
        return;
    // One walk at a time: the program's stops and starts call it from the
    // thread that starts or stops it.
    static std::mutex one_walk;
    std::lock_guard<std::mutex> hold(one_walk);
    std::size_t seen = 0;
    walk(
        at.get(), top.st_dev, 0, seen,
        [&](int fd, const struct stat& st) {
            if (made_in_run(fd, st)) give(fd, who, "a file made in " + path);
        },
        // Folders of other users hold nothing that this run made.
        [&](int, const struct stat& st) { return st.st_uid == who.invoker || st.st_uid == 0; });
}

}  // namespace tavrel

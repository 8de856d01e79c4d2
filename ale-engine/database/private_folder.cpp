#include "database/private_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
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
    // What root makes in the invoking user's folder under sudo becomes
    // theirs: their own next run is to use it, not meet a folder of root's.
    void hand_over(int at, const char* name, uid_t folder_owner) const {
        if (!sudo || folder_owner != invoker) return;
        if (::fchownat(at, name, invoker, invoker_group, AT_SYMLINK_NOFOLLOW) != 0)
            TAVREL_LOG(WARNING, std::string("cannot give ") + name +
                                    " to the user who ran sudo: " + strerror(errno));
    }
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

// Others may write in it (every user by its mode, or the users of a group
// that is not its owner's own), and no sticky bit keeps them from renaming
// what is in it: what was checked there can be swapped after the check.
bool open_to_all(const struct stat& st) {
    if (st.st_mode & S_ISVTX) return false;
    if (st.st_mode & S_IWOTH) return true;
    return (st.st_mode & S_IWGRP) && !group_of_owner_alone(st.st_gid, st.st_uid);
}

// Who, besides its owner, may write in a folder that open_to_all() refuses.
std::string who_may_write(const struct stat& st) {
    if (st.st_mode & S_IWOTH) return "every user";
    struct group gr {};
    struct group* found = nullptr;
    char buf[4096];
    const std::string gid = "gid " + std::to_string(st.st_gid);
    if (::getgrgid_r(st.st_gid, &gr, buf, sizeof buf, &found) == 0 && found && found->gr_name)
        return "the group " + strip_control(found->gr_name) + " (" + gid +
               "), which holds users other than its owner";
    return "the group of " + gid + ", not its owner's own";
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

std::string open_to_all_said(bool through_link, const std::string& path, const struct stat& st) {
    const std::string mode = " (mode " + mode_of(st) + ", no sticky bit)";
    const std::string who = who_may_write(st);
    const bool all = who == "every user";
    if (through_link)
        return "it is a link to " + path + ", a folder that " +
               (all ? "every user may write in" : "may be written by " + who) + mode;
    return (all ? "every user may write in it" : "it may be written by " + who) + mode;
}

// A folder on the path that open_to_all() refuses.
std::string open_to_all_on_path_said(const std::string& here, const struct stat& st) {
    return "the folder " + here + " on its path may be written by " + who_may_write(st) +
           " (mode " + mode_of(st) + ", no sticky bit)";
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
    if (!todo.empty() && open_to_all(st)) return refuse(open_to_all_on_path_said("/", st));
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
                const std::deque<std::string> more = steps_of(target);
                todo.insert(todo.begin(), more.begin(), more.end());
                if (target[0] == '/') {
                    at.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                    if (at.get() < 0 || ::fstat(at.get(), &st) != 0) return refuse(strerror(errno));
                    at_owner = st.st_uid;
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
        if (!last && open_to_all(st)) return refuse(open_to_all_on_path_said(here, st));
        if (step == "..") {
            if (!walked.empty()) walked.pop_back();
        } else {
            walked.push_back(step);
        }
        at_owner = st.st_uid;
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
        const std::string entry = (path == "/" ? "" : path) + "/" + strip_control(name);
        said = "it holds " + entry + ", " +
               (S_ISLNK(st.st_mode)   ? "a link made by another user "
                : S_ISDIR(st.st_mode) ? "a folder of another user "
                                      : "a file of another user ") +
               user_named(st.st_uid) + "; remove it";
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
    // A folder whose mode is kept must not be open to all.
    if (!tighten && open_to_all(st)) return refuse(open_to_all_said(through_link, path, st));

    if (through_link) {
        TAVREL_LOG(WARNING, "the folder " + folder + " is a link: the folder it leads to (" + path +
                                ") is used, its mode left as it is");
    } else if (tighten && (st.st_mode & 07777) != 0700) {
        // A descriptor opened with O_PATH takes no fchmod; its /proc entry
        // leads to the very folder checked, also one too tight to open.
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

bool check_file_folder(const std::string& folder, std::string* problem, std::string* real) {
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
    if (open_to_all(st)) return refuse(open_to_all_said(through_link, path, st));
    if (real) *real = path;
    return true;
}

std::string owner_problem(unsigned owner) {
    const owners who;
    if (who.own(static_cast<uid_t>(owner))) return std::string();
    return "it belongs to another user " + user_named(static_cast<uid_t>(owner));
}

void give_to_sudo_user(const std::string& path) {
    const owners who;
    if (!who.sudo) return;
    const std::size_t cut = path.rfind('/');
    const std::string parent = cut == std::string::npos ? "."
                               : cut == 0               ? "/"
                                                        : path.substr(0, cut);
    descriptor at(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    const std::string name = path.substr(cut == std::string::npos ? 0 : cut + 1);
    if (at.get() < 0 || ::fstat(at.get(), &st) != 0) return;
    const uid_t folder_owner = st.st_uid;
    if (::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != 0) return;
    who.hand_over(at.get(), name.c_str(), folder_owner);
}

namespace {

const owners* tree_owners = nullptr;

int hand_over_entry(const char* path, const struct stat* st, int type, struct FTW* at) {
    (void)type;
    (void)at;
    if (st->st_uid == 0 && (S_ISDIR(st->st_mode) || S_ISREG(st->st_mode)) &&
        ::lchown(path, tree_owners->invoker, tree_owners->invoker_group) != 0)
        TAVREL_LOG(WARNING, std::string("cannot give ") + path +
                                " to the user who ran sudo: " + strerror(errno));
    return 0;
}

}  // namespace

void give_tree_to_sudo_user(const std::string& folder) {
    const owners who;
    if (!who.sudo) return;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != who.invoker)
        return;
    // One walk at a time: the program's stops and starts call it from the
    // thread that starts or stops it.
    static std::mutex one_walk;
    std::lock_guard<std::mutex> hold(one_walk);
    tree_owners = &who;
    ::nftw(folder.c_str(), hand_over_entry, 16, FTW_PHYS | FTW_MOUNT);
    tree_owners = nullptr;
}

}  // namespace tavrel

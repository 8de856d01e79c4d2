#include "backend/invoking_user.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "bus/log.h"

namespace tavrel {

namespace {

// The variables that name the user behind a run as root, by the tool that
// sets them; the first one set is taken.
struct invoker_variable {
    const char* name;
    const char* tool;
    bool by_name;  // a user name; otherwise a uid
};
constexpr invoker_variable variables[] = {
    {"SUDO_UID", "sudo", false},
    {"DOAS_USER", "doas", true},
    {"PKEXEC_UID", "pkexec", false},
};

// A value as a line may show it: bounded, control characters replaced.
std::string shown(const std::string& value) {
    std::string s = strip_control(value.substr(0, 64));
    if (value.size() > 64) s += "...";
    return "\"" + s + "\"";
}

bool uid_of(const std::string& text, uid_t& uid) {
    if (text.empty() || text.size() > 10) return false;
    unsigned long long v = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + static_cast<unsigned long long>(c - '0');
    }
    if (v >= static_cast<unsigned long long>(static_cast<uid_t>(-1))) return false;
    uid = static_cast<uid_t>(v);
    return true;
}

// The user's entry, copied out of the password database.
struct user_entry {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name, home;
};

// 0 when found, ENOENT when there is no such user, another errno when the
// database could not be read.
int look_up(const invoker_variable& var, const std::string& value, user_entry& user) {
    uid_t uid = 0;
    if (!var.by_name && !uid_of(value, uid)) return ENOENT;
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    int rc = 0;
    for (;;) {
        rc = var.by_name ? ::getpwnam_r(value.c_str(), &pw, buf.data(), buf.size(), &found)
                         : ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
        if (rc != ERANGE || buf.size() >= (1u << 22)) break;
        buf.resize(buf.size() * 2);
    }
    if (rc != 0 && rc != ENOENT && rc != ESRCH && rc != EBADF && rc != EPERM) return rc;
    if (!found || !found->pw_name) return ENOENT;
    user.uid = found->pw_uid;
    user.gid = found->pw_gid;
    user.name = found->pw_name;
    user.home = found->pw_dir ? found->pw_dir : "";
    return 0;
}

}  // namespace

std::string become_invoking_user() {
    if (::geteuid() != 0) return std::string();
    const invoker_variable* var = nullptr;
    std::string value;
    for (const invoker_variable& v : variables) {
        const char* set = ::getenv(v.name);
        if (set && *set) {
            var = &v;
            value = set;
            break;
        }
    }
    if (!var) return std::string();

    user_entry user;
    const int rc = look_up(*var, value, user);
    if (rc == ENOENT)
        return std::string(var->name) + " names no user of this system (" + shown(value) +
               "): the program does not run as root on an unknown user's behalf";
    if (rc != 0)
        return std::string("cannot look up the user that ") + var->name + " names (" +
               shown(value) + "): " + std::strerror(rc);
    // Root behind it: root's own run.
    if (user.uid == 0) return std::string();

    const std::string who = strip_control(user.name) + " (uid " + std::to_string(user.uid) + ")";
    const auto failed = [&](const char* step) {
        return "cannot become " + who + ", who ran " + var->tool + ": " + step + ": " +
               std::strerror(errno);
    };
    // Groups first: once the uid is the user's, they can no longer be set.
    if (::initgroups(user.name.c_str(), user.gid) != 0) return failed("initgroups");
    if (::setgid(user.gid) != 0) return failed("setgid");
    if (::setuid(user.uid) != 0) return failed("setuid");
    uid_t ru = 0, eu = 0, su = 0;
    gid_t rg = 0, eg = 0, sg = 0;
    if (::getresuid(&ru, &eu, &su) != 0 || ::getresgid(&rg, &eg, &sg) != 0 || ru != user.uid ||
        eu != user.uid || su != user.uid || rg != user.gid || eg != user.gid || sg != user.gid) {
        errno = EPERM;
        return failed("the ids left after setuid");
    }
    if (::setuid(0) == 0) {
        errno = EPERM;
        return failed("root could be taken back");
    }
    ::setenv("HOME", user.home.c_str(), 1);
    ::setenv("USER", user.name.c_str(), 1);
    ::setenv("LOGNAME", user.name.c_str(), 1);
    TAVREL_LOG(INFO, std::string("started as root through ") + var->tool + " by " + who +
                         ": running as that user (gid " + std::to_string(user.gid) +
                         ", their groups, home " + strip_control(user.home) + ")");
    return std::string();
}

}  // namespace tavrel

// The program's own folders: tightened when they are this user's real
// folders; a folder of another user, on the way or at the end, a link into
// one, or a link that another user made, refused with nothing made in it;
// only the process's own user counts, whatever SUDO_UID says. The other
// user's cases
// need root (as the tests run in CI) to hand a folder or a link to another
// uid.
#include "database/private_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "test_support.h"

namespace tavrel {

namespace {

constexpr uid_t other_uid = 12345;
constexpr int nogroup = 65534;

// group: -1 for the owner's uid as its gid (root's 0 left as it is).
void folder(const std::string& path, mode_t mode, uid_t owner = 0, int group = -1) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    if (owner || group >= 0) {
        ASSERT_EQ(::chown(path.c_str(), owner, group >= 0 ? static_cast<gid_t>(group) : owner), 0)
            << path;
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void link_to(const std::string& target, const std::string& path, uid_t owner = 0) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    if (owner) {
        ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
    }
}

struct folder_case {
    const char* name;
    bool needs_root;  // hands something to another uid
    // Prepares what the program's folder `dir` + "/" + `asked` meets.
    std::function<void(const std::string& dir)> setup;
    const char* asked;
    const char* problem;  // empty: usable; otherwise part of the refusal
    const char* real;     // where it leads, under `dir`
    mode_t mode;          // of that folder afterwards
    uid_t owner;          // of that folder (0: this process's user)
    const char* sudo_uid = nullptr;
};

}  // namespace

TEST(PrivateFolder, UsesOnlyThisUsersFoldersAndTightensOnlyRealOnes) {
    const std::string mark = "<dir>";
    const folder_case cases[] = {
        {"missing", false, [](const std::string&) {}, "f", "", "/f", 0700, 0},
        {"missing with missing parents", false, [](const std::string&) {}, "a/b/f", "", "/a/b/f",
         0700, 0},
        {"open to others", false, [](const std::string& d) { folder(d + "/f", 0777); }, "f", "",
         "/f", 0700, 0},
        // A link of this user is followed, its target never changed.
        {"own link to own folder", false,
         [](const std::string& d) {
             folder(d + "/t", 0755);
             link_to("t", d + "/f");
         },
         "f", "", "/t", 0755, 0},
        // Every user may rename what is in a folder open to all without the
        // sticky bit: nothing checked below it stays checked. As /tmp, a
        // sticky one is fine.
        {"open to all on the path", false, [](const std::string& d) { folder(d + "/o", 0777); },
         "o/f", "the folder <dir>/o on its path may be written by every user (mode 0777, no sticky",
         "/o", 0777, 0},
        {"open to all with the sticky bit on the path", false,
         [](const std::string& d) { folder(d + "/o", 01777); }, "o/f", "", "/o/f", 0700, 0},
        {"own link to own folder open to all", false,
         [](const std::string& d) {
             folder(d + "/t", 0777);
             link_to("t", d + "/f");
         },
         "f", "it is a link to <dir>/t, a folder that every user may write in (mode 0777, no", "/t",
         0777, 0},
        // Files are made in the folder itself by name: a sticky bit keeps no
        // one from making one first.
        {"own link to own folder open to all with the sticky bit", false,
         [](const std::string& d) {
             folder(d + "/t", 01777);
             link_to("t", d + "/f");
         },
         "f", "it is a link to <dir>/t, a folder that every user may write in (mode 1777)", "/t",
         01777, 0},
        {"own link on the path", false,
         [](const std::string& d) {
             folder(d + "/t", 0755);
             link_to(d + "/t", d + "/l");
         },
         "l/f", "", "/t/f", 0700, 0},
        // A group other than its owner's own (nogroup: nobody's and others'
        // primary group) counts as every user; root's group 0, which holds
        // root alone, as root.
        {"open to a group that holds others on the path", true,
         [](const std::string& d) { folder(d + "/o", 0770, 0, nogroup); }, "o/f",
         "the folder <dir>/o on its path may be written by the group nogroup (gid 65534), which "
         "holds users other than its owner (mode 0770, no sticky bit)",
         "/o", 0770, 0},
        {"a setgid folder of a shared group on the path", true,
         [](const std::string& d) { folder(d + "/o", 02775, 0, nogroup); }, "o/f",
         "the folder <dir>/o on its path may be written by the group nogroup (gid 65534)", "/o",
         02775, 0},
        {"open to its owner's own group on the path", true,
         [](const std::string& d) { folder(d + "/o", 0770, 0, 0); }, "o/f", "", "/o/f", 0700, 0},
        {"a shared group's with the sticky bit on the path", true,
         [](const std::string& d) { folder(d + "/o", 01770, 0, nogroup); }, "o/f", "", "/o/f", 0700,
         0},
        {"own folder open to a group that holds others", true,
         [](const std::string& d) { folder(d + "/f", 0770, 0, nogroup); }, "f", "", "/f", 0700, 0},
        {"own link to own folder open to a group that holds others", true,
         [](const std::string& d) {
             folder(d + "/t", 0770, 0, nogroup);
             link_to("t", d + "/f");
         },
         "f",
         "it is a link to <dir>/t, a folder that may be written by the group nogroup (gid 65534), "
         "which holds users other than its owner (mode 0770, no sticky bit)",
         "/t", 0770, 0},
        {"a file", false, [](const std::string& d) { std::ofstream(d + "/f") << "x"; }, "f",
         "it is not a folder", "", 0, 0},
        // Another user's: not used at all, nothing made in it.
        {"another user's", true, [](const std::string& d) { folder(d + "/f", 0755, other_uid); },
         "f", "it belongs to another user (uid 12345)", "/f", 0755, other_uid},
        {"another user's on the path", true,
         [](const std::string& d) { folder(d + "/o", 0777, other_uid); }, "o/f",
         "the folder <dir>/o on its path belongs to another user (uid 12345)", "/o", 0777,
         other_uid},
        {"own link to another user's folder", true,
         [](const std::string& d) {
             folder(d + "/t", 0755, other_uid);
             link_to(d + "/t", d + "/f");
         },
         "f", "it is a link to <dir>/t, a folder of another user (uid 12345)", "/t", 0755,
         other_uid},
        {"planted link to its maker's folder", true,
         [](const std::string& d) {
             folder(d + "/t", 0755, other_uid);
             link_to(d + "/t", d + "/f", other_uid);
         },
         "f", "it is a link made by another user (uid 12345); remove it", "/t", 0755, other_uid},
        {"planted link to nothing yet", true,
         [](const std::string& d) { link_to(d + "/t", d + "/f", other_uid); }, "f",
         "it is a link made by another user (uid 12345)", "", 0, 0},
        {"planted link on the path", true,
         [](const std::string& d) {
             folder(d + "/t", 0700);
             link_to(d + "/t", d + "/l", other_uid);
         },
         "l/f", "the link <dir>/l on its path was made by another user (uid 12345)", "/t", 0700, 0},
        // The programs become the user who ran sudo before they get here:
        // the variable alone makes no one else's folder root's own.
        {"the folder of SUDO_UID's user, run as root", true,
         [](const std::string& d) { folder(d + "/f", 0755, other_uid); }, "f",
         "it belongs to another user (uid 12345)", "/f", 0755, other_uid, "12345"},
    };
    int skipped = 0;
    for (const folder_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) {
            ++skipped;
            continue;
        }
        dbtest::temp_dir dir;
        c.setup(dir.path);
        if (c.sudo_uid)
            ::setenv("SUDO_UID", c.sudo_uid, 1);
        else
            ::unsetenv("SUDO_UID");
        std::string problem, real;
        const std::string asked = dir.path + "/" + c.asked;
        const bool usable = make_private_folder(asked, &problem, &real);
        ::unsetenv("SUDO_UID");
        std::string expected = c.problem;
        for (auto at = expected.find(mark); at != std::string::npos; at = expected.find(mark))
            expected.replace(at, mark.size(), dir.path);
        EXPECT_EQ(usable, expected.empty()) << problem;
        if (usable) {
            EXPECT_EQ(real, dir.path + c.real);
        } else {
            EXPECT_EQ(problem.find("cannot use the folder " + asked + ": " + expected), 0u)
                << problem;
        }
        struct stat st {};
        if (!*c.real) {
            // Nothing was made where a refused link leads.
            EXPECT_NE(::lstat((dir.path + "/t").c_str(), &st), 0);
            continue;
        }
        const std::string reached = dir.path + c.real;
        ASSERT_EQ(::stat(reached.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.owner ? c.owner : ::geteuid());
        // Nothing was made in a folder that was not to be used.
        if (!usable) {
            EXPECT_EQ(::rmdir(reached.c_str()), 0) << reached;
        }
    }
    if (skipped) GTEST_SKIP() << skipped << " cases need root to give folders to another user";
}

namespace {

// Adds `entries` to the access list of `path` with the acl tools.
// Empty when done; otherwise what setfacl said.
std::string set_acl(const std::string& entries, const std::string& path) {
    std::string said;
    FILE* p = ::popen(("setfacl -m '" + entries + "' '" + path + "' 2>&1").c_str(), "r");
    if (!p) return "cannot run setfacl";
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) said += buf;
    const int status = ::pclose(p);
    return status == 0 ? std::string() : said.empty() ? "setfacl failed" : said;
}

}  // namespace

// An entry of a folder's access list (ACL) that lets a user other than its
// owner and root, or a group that holds others, write counts as others
// writing, as its mask lets it; the refusal names that user or group. The
// program's own real folder is made 0700, which masks its entries.
TEST(PrivateFolder, AnAccessListEntryThatLetsOthersWriteCountsAsOthersWriting) {
    {
        dbtest::temp_dir probe;
        const std::string said = set_acl("u:65534:rwx", probe.path);
        if (said.find("not supported") != std::string::npos)
            GTEST_SKIP() << "the file system of " << probe.path << " keeps no access lists";
        ASSERT_EQ(said, "") << "setfacl (Debian's acl) is needed: scripts/install-deps.sh";
    }
    const std::string own = "u:0:rwx,u:" + std::to_string(::geteuid()) + ":rwx";
    // Another user: nobody, unless the tests run as nobody.
    const uid_t other = ::geteuid() == 65534 ? other_uid : 65534;
    const auto filled = [&](std::string text, const std::string& dir) {
        const std::pair<std::string, std::string> marks[] = {
            {"<dir>", dir},
            {"<u>", std::to_string(other)},
            {"<user>", other == 65534 ? "the user nobody (uid 65534)" : "the user of uid 12345"}};
        for (const auto& m : marks)
            for (auto at = text.find(m.first); at != std::string::npos; at = text.find(m.first))
                text.replace(at, m.first.size(), m.second);
        return text;
    };
    const struct {
        const char* name;
        const char* acl_on;  // under <dir>: the folder given the entries
        std::string acl;
        mode_t mode;       // of that folder, before its entries
        const char* link;  // made as <dir>/f, leading to acl_on; or nullptr
        const char* asked;
        bool mail_folder;     // checked as the mail file's folder
        const char* problem;  // empty: usable; <dir> stands for the folder
    } rows[] = {
        {"a user's entry on the path", "o", "u:<u>:rwx", 0755, nullptr, "o/f", false,
         "the folder <dir>/o on its path may be written by <user>, through "
         "an ACL entry (mode 0775, no sticky bit)"},
        {"a shared group's entry on the path", "o", "g:65534:rwx", 0755, nullptr, "o/f", false,
         "the folder <dir>/o on its path may be written by the group nogroup (gid 65534), which "
         "holds users other than its owner, through an ACL entry (mode 0775, no sticky bit)"},
        {"an entry its mask keeps from writing", "o", "u:<u>:rwx,m::r-x", 0755, nullptr, "o/f",
         false, ""},
        {"an entry that only reads", "o", "u:<u>:r-x", 0755, nullptr, "o/f", false, ""},
        {"entries of its owner and root", "o", own, 0755, nullptr, "o/f", false, ""},
        {"a sticky folder with a user's entry on the path", "o", "u:<u>:rwx", 01755, nullptr, "o/f",
         false, ""},
        {"own link to a folder with a user's entry", "t", "u:<u>:rwx", 0755, "t", "f", false,
         "it is a link to <dir>/t, a folder that may be written by <user>, "
         "through an ACL entry (mode 0775, no sticky bit)"},
        {"the mail file's folder with a user's entry", "m", "u:<u>:rwx", 0755, nullptr, "m", true,
         "it may be written by <user>, through an ACL entry (mode 0775, no "
         "sticky bit)"},
        {"the mail file's folder with an entry that only reads", "m", "u:<u>:r-x", 0755, nullptr,
         "m", true, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        dbtest::temp_dir dir;
        ::unsetenv("SUDO_UID");
        const std::string target = dir.path + "/" + r.acl_on;
        folder(target, r.mode);
        ASSERT_EQ(set_acl(filled(r.acl, dir.path), target), "");
        if (r.link) link_to(r.link, dir.path + "/f");
        const std::string asked = dir.path + "/" + r.asked;
        std::string problem;
        const bool usable = r.mail_folder ? check_file_folder(asked, &problem)
                                          : make_private_folder(asked, &problem);
        const std::string expected = filled(r.problem, dir.path);
        EXPECT_EQ(usable, expected.empty()) << problem;
        if (!usable) {
            EXPECT_EQ(problem, "cannot use the folder " + asked + ": " + expected);
            // Nothing was made in a folder not to be used.
            struct stat st {};
            EXPECT_NE(::lstat((target + "/f").c_str(), &st), 0);
        }
    }
    // The program's own folder, made 0700, no longer lets the entries write:
    // checked again as the mail file's folder, it passes.
    dbtest::temp_dir dir;
    const std::string f = dir.path + "/f";
    folder(f, 0777);
    ASSERT_EQ(set_acl("u:" + std::to_string(other) + ":rwx", f), "");
    std::string problem;
    ASSERT_TRUE(make_private_folder(f, &problem)) << problem;
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(check_file_folder(f, &problem)) << problem;
}

// What another user put in one of its folders while it stood open to them
// (a link, a file, a folder of theirs) is refused before anything opens a
// file there, naming the entry and its owner; the folder is still made the
// operator's alone, and what the link names is neither made nor changed.
// The operator's own links and files there stay; SUDO_UID's user's link is
// another user's.
TEST(PrivateFolder, WhatAnotherUserPutInItIsRefusedNamingItAndItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make entries of another user";
    const struct {
        const char* name;
        mode_t mode;  // of the folder f before the check
        std::function<void(const std::string& f, const std::string& d)> put;
        const char* problem;  // empty: usable; <f> stands for the folder
        const char* sudo_uid;
    } rows[] = {
        {"a link to another user's file", 0777,
         [](const std::string& f, const std::string& d) {
             link_to(d + "/theirs/file", f + "/TAVREL.conf", other_uid);
         },
         "it holds <f>/TAVREL.conf, a link made by another user (uid 12345); remove it", nullptr},
        {"a link to an absent file in their folder", 0777,
         [](const std::string& f, const std::string& d) {
             link_to(d + "/theirs/absent", f + "/store.sqlite3", other_uid);
         },
         "it holds <f>/store.sqlite3, a link made by another user (uid 12345)", nullptr},
        {"their file", 0770,
         [](const std::string& f, const std::string&) {
             std::ofstream(f + "/cache.qmlc") << "x";
             ASSERT_EQ(::chown((f + "/cache.qmlc").c_str(), other_uid, other_uid), 0);
         },
         "it holds <f>/cache.qmlc, a file of another user (uid 12345)", nullptr},
        {"their folder", 0777,
         [](const std::string& f, const std::string&) { folder(f + "/qmlcache", 0755, other_uid); },
         "it holds <f>/qmlcache, a folder of another user (uid 12345)", nullptr},
        {"a name that would write to the terminal", 0777,
         [](const std::string& f, const std::string& d) {
             link_to(d + "/theirs/file", f + "/a\x1b[2J\nb", other_uid);
         },
         "it holds <f>/a?[2J?b, a link made by another user (uid 12345)", nullptr},
        {"the operator's own link and file", 0700,
         [](const std::string& f, const std::string& d) {
             link_to(d + "/theirs/file", f + "/TAVREL.conf");
             std::ofstream(f + "/debug.log") << "x";
         },
         "", nullptr},
        {"the link of SUDO_UID's user, run as root", 0700,
         [](const std::string& f, const std::string& d) {
             link_to(d + "/theirs/file", f + "/TAVREL.conf", other_uid);
         },
         "it holds <f>/TAVREL.conf, a link made by another user (uid 12345)", "12345"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        dbtest::temp_dir dir;
        const std::string f = dir.path + "/f";
        folder(dir.path + "/theirs", 0755, other_uid);
        std::ofstream(dir.path + "/theirs/file") << "theirs";
        folder(f, r.mode);
        r.put(f, dir.path);
        if (r.sudo_uid)
            ::setenv("SUDO_UID", r.sudo_uid, 1);
        else
            ::unsetenv("SUDO_UID");
        std::string problem;
        const bool usable = make_private_folder(f, &problem);
        ::unsetenv("SUDO_UID");
        std::string expected = r.problem;
        if (const auto at = expected.find("<f>"); at != std::string::npos)
            expected.replace(at, 3, f);
        EXPECT_EQ(usable, expected.empty()) << problem;
        if (!usable) {
            EXPECT_EQ(problem.find("cannot use the folder " + f + ": " + expected), 0u) << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos);
            EXPECT_EQ(problem.find('\x1b'), std::string::npos);
        }
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_NE(::lstat((dir.path + "/theirs/absent").c_str(), &st), 0);
        std::ifstream theirs(dir.path + "/theirs/file");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");
    }
}

// A folder of this user left too tight to open (0300) is made 0700 again,
// as a user without root's rights meets it: the check runs in a child that
// has become another user.
TEST(PrivateFolder, AFolderTooTightToOpenIsMadePrivateAgain) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the check as another user";
    dbtest::temp_dir dir;
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    const std::string f = dir.path + "/f";
    folder(f, 0300, 65534);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        std::string problem;
        ::_exit(make_private_folder(f, &problem) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace tavrel

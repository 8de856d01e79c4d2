// The program's own folders: tightened when they are this user's real
// folders; a folder of another user, or anything reached through a link,
// left as it is; a link that another user put in place of the folder
// refused. The other user's cases need root (as the tests run in CI) to
// hand a folder or a link to another uid.
#include "database/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "test_support.h"

namespace tavrel {

namespace {

constexpr uid_t other_uid = 12345;

struct folder_case {
    const char* name;
    bool needs_root;  // hands something to another uid
    // Prepares `dir` + "/f" (the program's folder) and `dir` + "/t" (where a
    // link leads).
    std::function<void(const std::string& dir)> setup;
    bool usable;
    const char* problem;  // part of the refusal
    mode_t f_mode;        // of the folder "f" (through a link: its target)
    uid_t f_owner;        // 0: this process's user
    mode_t t_mode;        // of "t" when it exists (0: it must not exist)
};

void folder(const std::string& path, mode_t mode, uid_t owner = 0) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    if (owner) {
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
    }
}

void link_to(const std::string& target, const std::string& path, uid_t owner = 0) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    if (owner) {
        ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
    }
}

}  // namespace

TEST(PrivateFolder, TightensOnlyThisUsersRealFolders) {
    const folder_case cases[] = {
        {"missing", false, [](const std::string&) {}, true, "", 0700, 0, 0},
        {"open to others", false, [](const std::string& d) { folder(d + "/f", 0777); }, true, "",
         0700, 0, 0},
        {"another user's", true, [](const std::string& d) { folder(d + "/f", 0755, other_uid); },
         true, "", 0755, other_uid, 0},
        // A link of this user is followed, its target never changed.
        {"own link to own open folder", false,
         [](const std::string& d) {
             folder(d + "/t", 0777);
             link_to(d + "/t", d + "/f");
         },
         true, "", 0777, 0, 0777},
        {"own link to another user's folder", true,
         [](const std::string& d) {
             folder(d + "/t", 0755, other_uid);
             link_to(d + "/t", d + "/f");
         },
         true, "", 0755, other_uid, 0755},
        // A link planted by another user is not used at all.
        {"planted link to its maker's folder", true,
         [](const std::string& d) {
             folder(d + "/t", 0755, other_uid);
             link_to(d + "/t", d + "/f", other_uid);
         },
         false, "link made by another user (uid 12345)", 0755, other_uid, 0755},
        {"planted link to nothing yet", true,
         [](const std::string& d) { link_to(d + "/t", d + "/f", other_uid); }, false,
         "link made by another user", 0, 0, 0},
        {"a file", false, [](const std::string& d) { std::ofstream(d + "/f") << "x"; }, false,
         "it is not a folder", 0, 0, 0},
    };
    for (const folder_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) continue;
        dbtest::temp_dir dir;
        c.setup(dir.path);
        std::string problem;
        const std::string f = dir.path + "/f";
        EXPECT_EQ(make_private_folder(f, &problem), c.usable) << problem;
        if (!c.usable) {
            EXPECT_NE(problem.find("cannot use the folder " + f + ": "), std::string::npos)
                << problem;
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
        struct stat st {};
        if (c.f_mode) {
            ASSERT_EQ(::stat(f.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, c.f_mode);
            EXPECT_EQ(st.st_uid, c.f_owner ? c.f_owner : ::geteuid());
        }
        const std::string t = dir.path + "/t";
        if (c.t_mode) {
            ASSERT_EQ(::stat(t.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.t_mode);
            // Nothing was made in a folder that was not to be used.
            if (!c.usable) {
                EXPECT_EQ(::rmdir(t.c_str()), 0);
            }
        } else {
            EXPECT_NE(::lstat(t.c_str(), &st), 0);
        }
    }
}

}  // namespace tavrel

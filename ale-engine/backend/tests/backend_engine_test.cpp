// The engine program as a whole: its start in a fresh data folder (the
// settings defaults, read back with the sqlite3 shell), a restart that keeps
// a stored value, a stop on SIGTERM within a bound, and the starts it
// refuses: a bad command line, a data folder that is not its user's (or a
// link leads to one), a link in place of a file in it, a mail file that
// cannot be opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "backend/backend.h"
#include "test_support.h"

namespace tavrel {

namespace {

using namespace backend_test;

std::string shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::string settings_rows(const std::string& folder) {
    return shell("sqlite3 '" + folder +
                 "/settings.db' \"SELECT config_name || '=' || config_value FROM SETTINGS ORDER "
                 "BY rowid\"");
}

// Stops the engine as an operator would; its exit within the bound.
void stop_engine(engine& e) {
    EXPECT_EQ(e.proc->stop(SIGTERM, 20000), 0);
    EXPECT_GE(
        e.proc->wait_line(
            [](const std::string& l) { return l.find("engine stopped") != std::string::npos; },
            1000),
        0);
}

}  // namespace

TEST(backend_engine, seeds_every_default_keeps_stored_values_and_stops) {
    temp_dir home;
    const std::string folder = home.path + "/tavrel.app/db_1_2";
    std::string expected;
    for (const auto& row : backend::settings_defaults())
        expected += std::string(row.first) + "=" + row.second + "\n";
    ASSERT_EQ(backend::settings_defaults().size(), 85u);
    {
        engine e(home.path);
        ASSERT_GT(e.port, 0);
        struct stat st;
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        stop_engine(e);
    }
    EXPECT_EQ(settings_rows(folder), expected);

    // The operator's own value stays; a row that went missing comes back.
    shell("sqlite3 '" + folder +
          "/settings.db' \"UPDATE SETTINGS SET config_value='W1XYZ' WHERE config_name='myCall'; "
          "DELETE FROM SETTINGS WHERE config_name='LQADecay'\"");
    {
        engine e(home.path);
        ASSERT_GT(e.port, 0);
        stop_engine(e);
    }
    std::string rows = settings_rows(folder);
    EXPECT_NE(rows.find("myCall=W1XYZ\n"), std::string::npos);
    EXPECT_NE(rows.find("LQADecay=7\n"), std::string::npos);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 85);
    // The log went to the data folder.
    EXPECT_NE(shell("cat '" + folder + "/debug.log'").find("tavrel-engine starting up..."),
              std::string::npos);
}

TEST(backend_engine, a_port_in_use_is_reported_and_the_engine_exits) {
    temp_dir home;
    engine first(home.path);
    ASSERT_GT(first.port, 0);
    temp_dir home2;
    child second({TAVREL_ENGINE_EXE, "-port", std::to_string(first.port)},
                 {"HOME=" + home2.path, "XDG_DATA_HOME=" + home2.path});
    EXPECT_EQ(second.stop(0, 30000), 1);
    EXPECT_GE(second.wait_line([](const std::string& l) {
        return l.find("websocket cannot listen on 127.0.0.1:") != std::string::npos;
    }),
              0);
    stop_engine(first);
}

// A bad command line is refused, naming the option, before anything is
// made: an option without its value (alone, or followed by another option),
// and values held to the station program's rules (the two share the data
// folder and the port).
TEST(backend_engine, an_option_without_its_value_is_refused_naming_it) {
    const std::string profile = "-profile needs a profile name of 1 to 32 letters";
    const std::string port = "-port needs a port number from 0 to 65535";
    const std::string address = "-address needs a host name or an IP address";
    const struct {
        std::vector<std::string> args;
        std::string says;
    } rows[] = {
        {{"-port", "0", "-profile", "-verbose"}, profile},
        {{"-port", "0", "-maildb", "-profile", "B"}, "-maildb needs the path of the mail"},
        {{"-profile", "-port", "10524"}, profile},
        {{"-port", "0", "-address", "-verbose"}, address},
        {{"-port", "0", "-maildb", ""}, "-maildb needs the path of the mail"},
        {{"-profile", "B", "-port"}, port},
        {{"-port", "-1"}, port},
        {{"-port", "65536"}, port},
        {{"-port", "0", "-profile", "a/b"}, profile},
        {{"-port", "0", "-fullscreen"}, "unknown option -fullscreen"},
        // Alone.
        {{"-profile"}, profile},
        {{"-maildb"}, "-maildb needs the path of the mail"},
        {{"-port"}, port},
        {{"-address"}, address},
        // The station's rules.
        {{"-port", "0", "-profile", "a b"}, profile},
        {{"-port", "0", "-profile", "."}, profile},
        {{"-port", "0", "-profile", std::string(40, 'p')}, profile},
        {{"-port", "0", "-profile", std::string(5000, 'p')}, profile},
        {{"-port", " 80"}, port},
        {{"-port", "+80"}, port},
        {{"-port", "000080"}, port},
        {{"-port", "080"}, port},
        {{"-port", "0", "-address", std::string(5000, 'a')}, address},
        {{"-port", "0", "-address", "a b"}, address},
    };
    for (const auto& r : rows) {
        temp_dir home;
        std::vector<std::string> argv{TAVREL_ENGINE_EXE};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        child c(argv, {"HOME=" + home.path, "XDG_DATA_HOME=" + home.path});
        EXPECT_EQ(c.stop(0, 30000), 2) << r.says;
        EXPECT_GE(c.wait_line([&](const std::string& l) {
            return l.find("tavrel-engine: " + r.says) != std::string::npos && l.size() < 200;
        }),
                  0)
            << r.says;
        struct stat st {};
        EXPECT_NE(stat((home.path + "/tavrel.app").c_str(), &st), 0) << r.says;
        EXPECT_NE(stat((home.path + "/email.db").c_str(), &st), 0) << r.says;
    }
    // What the rules take.
    temp_dir home;
    child c({TAVREL_ENGINE_EXE, "-port", "0", "-profile", "Field_2-b", "-address", "localhost"},
            {"HOME=" + home.path, "XDG_DATA_HOME=" + home.path});
    EXPECT_GE(c.wait_line([](const std::string& l) {
        return l.find("websocket listening on localhost:") != std::string::npos;
    }),
              0);
    EXPECT_EQ(c.stop(SIGTERM, 20000), 0);
    struct stat st {};
    EXPECT_EQ(stat((home.path + "/tavrel.app/db_1_2Field_2-b/settings.db").c_str(), &st), 0);
}

namespace {

constexpr uid_t nobody = 65534;

void make_folder(const std::string& path, uid_t owner = 0) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), 0755), 0) << path;
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
}

}  // namespace

// A folder of the data path that another user owns, or that a link leads
// into, or a link that another user made: the engine stays out of it, says
// which folder and whose, and exits 1; the folder keeps its mode and owner
// and nothing is made in it. Handing folders to another user needs root, as
// the tests have in CI.
TEST(backend_engine, a_data_folder_that_is_not_its_users_is_refused_and_left_alone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
    const struct {
        const char* name;
        // Under the temporary folder H: prepares the data home H/share, and
        // the folder of another user that must stay untouched.
        std::function<void(const std::string& h)> setup;
        const char* theirs;
        const char* refused;  // the folder named
        const char* says;     // its reason, up to the owner's name
    } rows[] = {
        {"tavrel.app of another user",
         [](const std::string& h) {
             make_folder(h + "/share");
             make_folder(h + "/share/tavrel.app", nobody);
         },
         "/share/tavrel.app", "/share/tavrel.app", "it belongs to another user ("},
        {"the engine's folder of another user",
         [](const std::string& h) {
             make_folder(h + "/share");
             make_folder(h + "/share/tavrel.app");
             make_folder(h + "/share/tavrel.app/db_1_2", nobody);
         },
         "/share/tavrel.app/db_1_2", "/share/tavrel.app",
         "it holds <H>/share/tavrel.app/db_1_2, a folder of another user ("},
        {"root's link into another user's folder",
         [](const std::string& h) {
             make_folder(h + "/share");
             make_folder(h + "/share/tavrel.app");
             make_folder(h + "/theirs", nobody);
             ASSERT_EQ(symlink((h + "/theirs").c_str(), (h + "/share/tavrel.app/db_1_2").c_str()),
                       0);
         },
         "/theirs", "/share/tavrel.app/db_1_2",
         "it is a link to <H>/theirs, a folder of another user ("},
        {"another user's link",
         [](const std::string& h) {
             make_folder(h + "/share");
             make_folder(h + "/share/tavrel.app");
             make_folder(h + "/theirs", nobody);
             const std::string link = h + "/share/tavrel.app/db_1_2";
             ASSERT_EQ(symlink((h + "/theirs").c_str(), link.c_str()), 0);
             ASSERT_EQ(lchown(link.c_str(), nobody, nobody), 0);
         },
         "/theirs", "/share/tavrel.app",
         "it holds <H>/share/tavrel.app/db_1_2, a link made by another user ("},
        {"a data home of another user",
         [](const std::string& h) { make_folder(h + "/share", nobody); }, "/share",
         "/share/tavrel.app", "the folder <H>/share on its path belongs to another user ("},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir h;
        r.setup(h.path);
        std::string says = r.says;
        if (const auto at = says.find("<H>"); at != std::string::npos) says.replace(at, 3, h.path);
        const std::string expected = "cannot use the folder " + h.path + r.refused + ": " + says;
        // Not started through sudo, whatever ran the tests.
        child c({TAVREL_ENGINE_EXE, "-port", "0"},
                {"HOME=" + h.path, "XDG_DATA_HOME=" + h.path + "/share", "SUDO_UID="});
        EXPECT_EQ(c.stop(0, 30000), 1);
        EXPECT_GE(c.wait_line([&](const std::string& l) {
            return l.find(expected) != std::string::npos &&
                   l.find("uid 65534)") != std::string::npos;
        }),
                  0)
            << expected;
        const std::string theirs = h.path + r.theirs;
        struct stat st {};
        ASSERT_EQ(stat(theirs.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        EXPECT_EQ(st.st_uid, nobody);
        EXPECT_EQ(shell("ls -A '" + theirs + "'"), "");
        EXPECT_NE(stat((h.path + "/email.db").c_str(), &st), 0);
    }
}

// Its own folders left too tight to open (0300) are made 0700 again, as a
// user without root's rights meets them: the engine runs as another user.
TEST(backend_engine, its_folders_left_too_tight_to_open_are_made_private_again) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the engine as another user";
    temp_dir h;
    ASSERT_EQ(chmod(h.path.c_str(), 0755), 0);
    const std::string home = h.path + "/home";
    make_folder(home, nobody);
    for (const std::string f : {"/tavrel.app", "/tavrel.app/db_1_2"}) {
        make_folder(home + f, nobody);
        ASSERT_EQ(chmod((home + f).c_str(), 0300), 0);
    }
    engine e(home, {}, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_GT(e.port, 0);
    stop_engine(e);
    struct stat st {};
    for (const std::string f : {"/tavrel.app", "/tavrel.app/db_1_2"}) {
        ASSERT_EQ(stat((home + f).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << f;
    }
    ASSERT_EQ(stat((home + "/tavrel.app/db_1_2/settings.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
}

// What another user put in one of its folders while it stood open to them
// (a link in place of the log or a database, a file of theirs) stops the
// engine before it opens anything there, with one line naming the entry
// and its owner; the folder is made the operator's alone, and where the
// link leads nothing is made. As root, and as a plain user (nobody) whose
// folders another (uid 12345) wrote in.
TEST(backend_engine, what_another_user_put_in_its_folder_stops_it_with_one_line_naming_it) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make entries of another user";
    const std::string nobody_is = "(nobody, uid 65534)", other_is = "(uid 12345)";
    const struct {
        const char* in;  // the folder, under the data home, that stood open
        const char* name;
        bool link;       // a link to their absent file, else a file of theirs
        bool as_nobody;  // the engine runs as nobody; uid 12345 put the entry
    } rows[] = {
        {"/tavrel.app/db_1_2", "debug.log", true, false},
        {"/tavrel.app/db_1_2", "settings.db", true, false},
        {"/tavrel.app", "db_1_2Field", false, false},
        {"/tavrel.app/db_1_2", "ws_token", true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir h;
        ASSERT_EQ(chmod(h.path.c_str(), 0755), 0);
        const std::string them = r.as_nobody ? "12345" : "65534";
        const std::string as_them =
            "setpriv --reuid=" + them + " --regid=" + them + " --clear-groups ";
        ASSERT_EQ(shell("mkdir -p -m 0777 '" + h.path + "/tavrel.app/db_1_2' '" + h.path +
                        "/theirs' && chmod 0777 '" + h.path + "/tavrel.app' && chown " + them +
                        ":" + them + " '" + h.path + "/theirs'" +
                        (r.as_nobody ? " && chown -R 65534:65534 '" + h.path + "/tavrel.app'"
                                     : std::string())),
                  "");
        const std::string entry = h.path + r.in + "/" + r.name;
        ASSERT_EQ(shell(as_them + (r.link ? "ln -s '" + h.path + "/theirs/x' '" : "touch '") +
                        entry + "' 2>&1"),
                  "");
        std::vector<std::string> argv{TAVREL_ENGINE_EXE, "-port", "0"};
        if (r.as_nobody)
            argv.insert(argv.begin(),
                        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        child c(argv, {"HOME=" + h.path, "XDG_DATA_HOME=" + h.path, "SUDO_UID="});
        EXPECT_EQ(c.stop(0, 30000), 1);
        const std::string says = "the engine could not start: cannot use the folder " + h.path +
                                 r.in + ": it holds " + entry + ", a " +
                                 (r.link ? "link made by" : "file of") + " another user " +
                                 (r.as_nobody ? other_is : nobody_is) + "; remove it";
        EXPECT_EQ(c.lines(), std::vector<std::string>{says});
        struct stat st {};
        EXPECT_NE(lstat((h.path + "/theirs/x").c_str(), &st), 0);
        ASSERT_EQ(stat((h.path + r.in).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        ASSERT_EQ(lstat(entry.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, static_cast<uid_t>(std::stoul(them)));
    }
}

// A data home in a folder that a group holding another user may write in
// (here nogroup, nobody's): that user renames the data home and puts a link
// to their own tree in its place, again and again, while root's engine
// starts a dozen times. Each start is refused, naming the folder and its
// group, and nothing of root's (the token, the databases) reaches their
// tree.
TEST(backend_engine, a_data_home_that_a_shared_group_may_swap_is_refused_whatever_the_swaps) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a swapper as another user";
    temp_dir h;
    ASSERT_EQ(chmod(h.path.c_str(), 0755), 0);
    const std::string group = h.path + "/group", share = group + "/share";
    ASSERT_EQ(mkdir(group.c_str(), 0770), 0);
    ASSERT_EQ(chown(group.c_str(), 0, nobody), 0);
    ASSERT_EQ(chmod(group.c_str(), 0770), 0);
    ASSERT_EQ(shell("mkdir -p -m 0700 '" + share + "/tavrel.app/db_1_2' '" + h.path +
                    "/theirs/tavrel.app/db_1_2' && chown -R 65534:65534 '" + h.path + "/theirs'"),
              "");
    // Named before the fork: the child only makes system calls.
    const std::string away = group + "/away", theirs = h.path + "/theirs";
    const pid_t swapper = fork();
    if (swapper == 0) {
        if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
        for (;;) {
            if (rename(share.c_str(), away.c_str()) != 0) continue;
            if (symlink(theirs.c_str(), share.c_str()) == 0) {
                usleep(200);
                unlink(share.c_str());
            }
            rename(away.c_str(), share.c_str());
            usleep(200);
        }
    }
    ASSERT_GT(swapper, 0);
    const std::string says = "cannot use the folder " + share + "/tavrel.app: the folder " + group +
                             " on its path may be written by the group nogroup (gid 65534), which "
                             "holds users other than its owner (mode 0770, no sticky bit)";
    int refused = 0;
    for (int run = 0; run < 12; ++run) {
        child c({TAVREL_ENGINE_EXE, "-port", "0"},
                {"HOME=" + h.path, "XDG_DATA_HOME=" + share, "SUDO_UID="});
        // One that got through is stopped; a refused one ends by itself.
        c.wait_line([](const std::string& l) {
            return l.find("could not start") != std::string::npos ||
                   l.find("websocket listening") != std::string::npos;
        });
        const auto said = c.lines();
        const bool listening = std::any_of(said.begin(), said.end(), [](const std::string& l) {
            return l.find("websocket listening") != std::string::npos;
        });
        const int status = c.stop(listening ? SIGTERM : 0, 30000);
        const auto lines = c.lines();
        refused += status == 1 && lines.size() == 1 && lines[0].find(says) != std::string::npos;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_EQ(refused, 12);
    EXPECT_EQ(shell("find '" + h.path + "/theirs' -user 0"), "");
}

// A data home that the operator reached through a link of their own is
// used: the files are opened under its real path, where no link stands.
TEST(backend_engine, a_data_home_behind_its_users_own_link_is_used) {
    temp_dir h;
    ASSERT_EQ(mkdir((h.path + "/real").c_str(), 0700), 0);
    ASSERT_EQ(symlink((h.path + "/real").c_str(), (h.path + "/link").c_str()), 0);
    child c({TAVREL_ENGINE_EXE, "-port", "0"},
            {"HOME=" + h.path, "XDG_DATA_HOME=" + h.path + "/link"});
    EXPECT_GE(c.wait_line([](const std::string& l) {
        return l.find("websocket listening on 127.0.0.1:") != std::string::npos;
    }),
              0);
    EXPECT_EQ(c.stop(SIGTERM, 20000), 0);
    EXPECT_NE(settings_rows(h.path + "/real/tavrel.app/db_1_2"), "");
}

// Files in the data folder are never opened through a link, even one its
// owner made: the log, the token and the databases stay in the folder and
// what the links name is left as it was.
TEST(backend_engine, files_in_its_data_folder_are_never_opened_through_a_link) {
    temp_dir h;
    const std::string folder = h.path + "/tavrel.app/db_1_2";
    const std::string outside = h.path + "/outside";
    ASSERT_EQ(shell("mkdir -p '" + folder + "' '" + outside + "' && printf keep > '" + outside +
                    "/log' && printf keep > '" + outside + "/token'"),
              "");
    ASSERT_EQ(symlink((outside + "/log").c_str(), (folder + "/debug.log").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/token").c_str(), (folder + "/ws_token").c_str()), 0);
    {
        engine e(h.path);
        ASSERT_GT(e.port, 0);
        EXPECT_GE(e.proc->wait_line([&](const std::string& l) {
            return l.find("cannot open the log file " + folder + "/debug.log") != std::string::npos;
        }),
                  0);
        stop_engine(e);
    }
    EXPECT_EQ(read_file(outside + "/log"), "keep");
    EXPECT_EQ(read_file(outside + "/token"), "keep");
    struct stat st {};
    ASSERT_EQ(lstat((folder + "/ws_token").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // A database file that is a link: the engine does not start, and makes
    // nothing where the link leads.
    ASSERT_EQ(unlink((folder + "/settings.db").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/made.db").c_str(), (folder + "/settings.db").c_str()), 0);
    child c({TAVREL_ENGINE_EXE, "-port", "0"}, {"HOME=" + h.path, "XDG_DATA_HOME=" + h.path});
    EXPECT_EQ(c.stop(0, 30000), 1);
    EXPECT_GE(c.wait_line([&](const std::string& l) {
        return l.find("the engine could not start") != std::string::npos;
    }),
              0);
    EXPECT_NE(lstat((outside + "/made.db").c_str(), &st), 0);
}

// A mail file that cannot be opened stops the engine, naming the file
// (bounded: a path of thousands of characters is cut), once.
TEST(backend_engine, a_mail_file_that_cannot_be_opened_stops_it_naming_the_file) {
    temp_dir h;
    const struct {
        std::string file;
        std::string says;
    } rows[] = {
        {h.path + "/" + std::string(5000, 'm'), "File name too long"},
        {h.path + "/no folder/email.db", "No such file or directory"},
        {h.path + "/sticky/email.db", "every user may write in it (mode 1777)"},
    };
    ASSERT_EQ(mkdir((h.path + "/sticky").c_str(), 0700), 0);
    ASSERT_EQ(chmod((h.path + "/sticky").c_str(), 01777), 0);
    for (const auto& r : rows) {
        child c({TAVREL_ENGINE_EXE, "-port", "0", "-maildb", r.file},
                {"HOME=" + h.path, "XDG_DATA_HOME=" + h.path});
        EXPECT_EQ(c.stop(0, 30000), 1) << r.says;
        const std::string named = "cannot open the mail file " + r.file.substr(0, 200);
        EXPECT_GE(c.wait_line([&](const std::string& l) {
            return l.find(named) != std::string::npos && l.find(r.says) != std::string::npos &&
                   l.size() < 1000;
        }),
                  0)
            << r.says;
        int errors = 0;
        for (const auto& l : c.lines()) errors += l.find("ERROR") != std::string::npos;
        EXPECT_EQ(errors, 0) << r.says;
    }
}

}  // namespace tavrel

namespace tavrel {

// Run as root (as a station with serial-port rights may be) with HOME of
// another user, or a mail file or a folder on its paths that others
// control: the engine opens nothing there and exits 1, naming the file and
// the folder and why; what the other user owns is left as it was.
TEST(backend_engine, a_mail_file_or_folder_that_others_control_is_refused_and_left_alone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files and folders to another user";
    const struct {
        const char* name;
        // Under the temporary folder H (root's): HOME is H/home, the data
        // home H/share unless the row names another.
        std::function<void(const std::string& h)> setup;
        std::string mail;  // -maildb under H; empty: the default, HOME/email.db
        std::string share;
        std::string says;  // <H> stands for H
        std::string left;  // under H: what stays empty
    } rows[] = {
        {"HOME of another user", [](const std::string& h) { make_folder(h + "/home", nobody); }, "",
         "/share",
         "cannot open the mail file <H>/home/email.db: cannot use the folder <H>/home: it "
         "belongs to another user (",
         "/home"},
        {"a link in place of the mail file",
         [](const std::string& h) {
             make_folder(h + "/home");
             make_folder(h + "/elsewhere");
             ASSERT_EQ(symlink((h + "/elsewhere/mail.db").c_str(), (h + "/home/email.db").c_str()),
                       0);
         },
         "", "/share", "cannot open the mail file <H>/home/email.db: it is a link", "/elsewhere"},
        // SQLite makes and plays back its journal beside the file by name:
        // a sticky bit keeps no one from leaving one there first.
        {"another user's file in a folder open to all with the sticky bit",
         [](const std::string& h) {
             make_folder(h + "/home");
             make_folder(h + "/shared");
             ASSERT_EQ(chmod((h + "/shared").c_str(), 01777), 0);
             const std::string f = h + "/shared/mail.db";
             ASSERT_EQ(close(open(f.c_str(), O_WRONLY | O_CREAT, 0666)), 0);
             ASSERT_EQ(chmod(f.c_str(), 0666), 0);
             ASSERT_EQ(chown(f.c_str(), nobody, nobody), 0);
         },
         "/shared/mail.db", "/share",
         "cannot open the mail file <H>/shared/mail.db: cannot use the folder <H>/shared: every "
         "user may write in it (mode 1777)",
         ""},
        {"another user's journal beside the mail file",
         [](const std::string& h) {
             make_folder(h + "/home");
             const std::string f = h + "/home/email.db-journal";
             ASSERT_EQ(close(open(f.c_str(), O_WRONLY | O_CREAT, 0644)), 0);
             ASSERT_EQ(chown(f.c_str(), nobody, nobody), 0);
         },
         "", "/share",
         "cannot open the mail file <H>/home/email.db: cannot use the folder <H>/home: it holds "
         "<H>/home/email.db-journal, a file of another user (nobody, uid 65534); remove it",
         ""},
        {"the mail file below a folder open to all",
         [](const std::string& h) {
             make_folder(h + "/home");
             make_folder(h + "/open");
             ASSERT_EQ(chmod((h + "/open").c_str(), 0777), 0);
             make_folder(h + "/open/mail");
         },
         "/open/mail/mail.db", "/share",
         "cannot open the mail file <H>/open/mail/mail.db: cannot use the folder <H>/open/mail: "
         "the folder <H>/open on its path may be written by every user (mode 0777, no sticky "
         "bit)",
         "/open/mail"},
        {"the mail file in a folder that a group holding another user may write in",
         [](const std::string& h) {
             make_folder(h + "/home");
             make_folder(h + "/group");
             ASSERT_EQ(chown((h + "/group").c_str(), 0, nobody), 0);
             ASSERT_EQ(chmod((h + "/group").c_str(), 0770), 0);
         },
         "/group/mail.db", "/share",
         "cannot open the mail file <H>/group/mail.db: cannot use the folder <H>/group: it may be "
         "written by the group nogroup (gid 65534), which holds users other than its owner (mode "
         "0770, no sticky bit)",
         "/group"},
        {"the data home below a folder open to all",
         [](const std::string& h) {
             make_folder(h + "/home");
             make_folder(h + "/open");
             ASSERT_EQ(chmod((h + "/open").c_str(), 0777), 0);
         },
         "", "/open/share",
         "cannot use the folder <H>/open/share/tavrel.app: the folder <H>/open on its path may be "
         "written by every user (mode 0777, no sticky bit)",
         "/open"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir h;
        ASSERT_EQ(chmod(h.path.c_str(), 0755), 0);
        r.setup(h.path);
        std::string says = r.says;
        for (auto at = says.find("<H>"); at != std::string::npos; at = says.find("<H>"))
            says.replace(at, 3, h.path);
        std::vector<std::string> argv{TAVREL_ENGINE_EXE, "-port", "0"};
        if (!r.mail.empty()) argv.insert(argv.end(), {"-maildb", h.path + r.mail});
        child c(argv,
                {"HOME=" + h.path + "/home", "XDG_DATA_HOME=" + h.path + r.share, "SUDO_UID="});
        EXPECT_EQ(c.stop(0, 30000), 1);
        EXPECT_GE(c.wait_line([&](const std::string& l) {
            return l.find(says) != std::string::npos &&
                   (says.back() != '(' || l.find("uid 65534)") != std::string::npos);
        }),
                  0)
            << says;
        if (!r.left.empty()) {
            EXPECT_EQ(shell("ls -A '" + h.path + r.left + "'"), "");
        }
        struct stat st {};
        if (std::string(r.name).find("journal") != std::string::npos) {
            // No mail file was made beside it; their journal is left as it was.
            EXPECT_NE(lstat((h.path + "/home/email.db").c_str(), &st), 0);
            ASSERT_EQ(stat((h.path + "/home/email.db-journal").c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, nobody);
        }
        if (r.mail == "/shared/mail.db") {
            // The other user's file took no table.
            ASSERT_EQ(stat((h.path + r.mail).c_str(), &st), 0);
            EXPECT_EQ(st.st_size, 0);
            EXPECT_EQ(st.st_uid, nobody);
            EXPECT_EQ(st.st_mode & 07777, 0666u);
        }
    }
}

// An ACL entry that lets another user write in HOME (the mail file's
// folder, and on the data home's path) stops the engine, naming the user,
// before it makes anything there.
TEST(backend_engine, an_acl_entry_that_lets_another_user_write_in_home_stops_it) {
    const struct {
        const char* name;
        std::string share;  // the data home, under H
        std::string says;   // <H> stands for H
    } rows[] = {
        {"the mail file's folder", "/share",
         "cannot open the mail file <H>/home/email.db: cannot use the folder <H>/home: it may be "
         "written by the user nobody (uid 65534), through an ACL entry (mode 0775, no sticky "
         "bit)"},
        {"on the data home's path", "/home/.local/share",
         "cannot use the folder <H>/home/.local/share/tavrel.app: the folder <H>/home on its path "
         "may be written by the user nobody (uid 65534), through an ACL entry (mode 0775, no "
         "sticky bit)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir h;
        const std::string home = h.path + "/home";
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        const std::string said = shell("setfacl -m u:65534:rwx '" + home + "' 2>&1");
        if (said.find("not supported") != std::string::npos)
            GTEST_SKIP() << "the file system of " << h.path << " keeps no access lists";
        ASSERT_EQ(said, "") << "setfacl (Debian's acl) is needed: scripts/install-deps.sh";
        std::string says = r.says;
        for (auto at = says.find("<H>"); at != std::string::npos; at = says.find("<H>"))
            says.replace(at, 3, h.path);
        child c({TAVREL_ENGINE_EXE, "-port", "0"},
                {"HOME=" + home, "XDG_DATA_HOME=" + h.path + r.share, "SUDO_UID="});
        EXPECT_EQ(c.stop(0, 30000), 1);
        EXPECT_GE(
            c.wait_line([&](const std::string& l) { return l.find(says) != std::string::npos; }), 0)
            << says;
        EXPECT_EQ(shell("ls -A '" + home + "'"), "");
    }
}

namespace {

// What a folder holds, each entry with its owner, group, mode, size and
// time of change.
std::string listing(const std::string& folder) {
    return shell("find '" + folder + "' -printf '%p %u %g %m %s %T@\\n' | sort");
}

// The variables each tool sets for the user `u`, the others unset.
struct invoker {
    std::string tool;
    std::vector<std::string> env;
};
std::vector<invoker> invokers(const test_user& u) {
    const std::string id = std::to_string(u.uid);
    return {{"sudo",
             {"SUDO_UID=" + id, "SUDO_GID=" + std::to_string(u.gid), "SUDO_USER=" + u.name,
              "DOAS_USER", "PKEXEC_UID"}},
            {"doas", {"SUDO_UID", "SUDO_GID", "SUDO_USER", "DOAS_USER=" + u.name, "PKEXEC_UID"}},
            {"pkexec", {"SUDO_UID", "SUDO_GID", "SUDO_USER", "DOAS_USER", "PKEXEC_UID=" + id}}};
}

}  // namespace

// Run as root through sudo, doas or pkexec (here with root's HOME and no
// data home set, as sudo leaves them by default), the engine is the user
// who ran it while it runs: their uid and gid everywhere, their groups from
// the group list, their home from the password list. What it makes is in
// their home and all theirs; root's HOME is left as it was.
TEST(backend_engine, under_sudo_doas_or_pkexec_it_runs_as_the_user_who_ran_it) {
    test_user u;
    if (!u.why.empty()) GTEST_SKIP() << u.why;
    temp_dir roots;
    ASSERT_EQ(chmod(roots.path.c_str(), 0755), 0);
    const std::string before = listing(roots.path);
    for (const invoker& i : invokers(u)) {
        SCOPED_TRACE(i.tool);
        std::vector<std::string> env = i.env;
        env.insert(env.end(), {"HOME=" + roots.path, "USER=root", "LOGNAME=root", "XDG_DATA_HOME",
                               "XDG_RUNTIME_DIR=" + u.runtime});
        std::vector<std::string> argv = u.launcher();
        argv.insert(argv.end(), {TAVREL_ENGINE_EXE, "-port", "0"});
        child c(argv, env);
        ASSERT_GE(c.wait_line([](const std::string& l) {
            return l.find("websocket listening on") != std::string::npos;
        }),
                  0)
            << [&] {
                   std::string all;
                   for (const auto& l : c.lines()) all += l + "\n";
                   return all;
               }();
        EXPECT_EQ(test_user::ids_of(c.pid), u.ids());
        EXPECT_EQ(c.stop(SIGTERM, 20000), 0);
        const std::string data = u.home + "/.local/share/tavrel.app/db_1_2";
        EXPECT_NE(read_file(data + "/debug.log")
                      .find("started as root through " + i.tool + " by " + u.name + " (uid " +
                            std::to_string(u.uid) + "): running as that user"),
                  std::string::npos);
        struct stat st {};
        EXPECT_EQ(stat((data + "/settings.db").c_str(), &st), 0);
        EXPECT_EQ(stat((u.home + "/email.db").c_str(), &st), 0);
        EXPECT_EQ(shell("find '" + u.home + "' \\( ! -user " + std::to_string(u.uid) +
                        " -o ! -group " + std::to_string(u.gid) + " \\) -print"),
                  "");
        EXPECT_EQ(listing(roots.path), before);
    }
}

// A variable that names no user of the system, or a user the program
// cannot become (here root without the powers to change its ids), stops
// the engine with status 1 and one line before it makes anything: it never
// runs on as root.
TEST(backend_engine, under_sudo_a_user_it_cannot_become_stops_it_with_one_line) {
    test_user u;
    if (!u.why.empty()) GTEST_SKIP() << u.why;
    const std::string id = std::to_string(u.uid);
    const std::string unknown = "names no user of this system (";
    const std::vector<std::string> no_powers{"/usr/bin/setpriv", "--bounding-set",
                                             "-setuid,-setgid"};
    const struct {
        std::vector<std::string> env;
        bool user_exists;  // run where the test's user is known
        std::vector<std::string> launcher;
        std::string says;
    } rows[] = {
        // Outside the namespace, the test's user is no user of the system.
        {{"SUDO_UID=" + id}, false, {}, "SUDO_UID " + unknown + "\"" + id + "\")"},
        {{"SUDO_UID", "DOAS_USER=" + u.name}, false, {}, "DOAS_USER " + unknown},
        {{"SUDO_UID", "PKEXEC_UID=12x"}, true, {}, "PKEXEC_UID " + unknown + "\"12x\")"},
        {{"SUDO_UID=\x1b[2J" + std::string(300, '1')}, true, {}, "SUDO_UID " + unknown + "\"?[2J1"},
        {{"SUDO_UID=" + id},
         true,
         no_powers,
         "cannot become " + u.name + " (uid " + id +
             "), who ran sudo: initgroups: Operation not permitted"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.says);
        temp_dir h;
        std::vector<std::string> argv = r.user_exists ? u.launcher() : std::vector<std::string>{};
        argv.insert(argv.end(), r.launcher.begin(), r.launcher.end());
        argv.insert(argv.end(), {TAVREL_ENGINE_EXE, "-port", "0"});
        std::vector<std::string> env = r.env;
        env.insert(env.end(), {"HOME=" + h.path, "XDG_DATA_HOME=" + h.path});
        child c(argv, env);
        EXPECT_EQ(c.stop(0, 30000), 1);
        const auto lines = c.lines();
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0] + "\n" + lines.back());
        EXPECT_EQ(lines[0].find("tavrel-engine: " + r.says), 0u) << lines[0];
        EXPECT_LT(lines[0].size(), 300u);
        EXPECT_EQ(lines[0].find('\x1b'), std::string::npos);
        EXPECT_EQ(shell("ls -A '" + h.path + "'"), "");
    }
}

// Run as root through sudo, a mail file the user names in a folder of
// root's, or their link to a folder of root's in place of the data folder,
// stops the engine (status 1, one line naming it) and root's folder is left
// as it was: no file made, changed, tightened or given a table.
TEST(backend_engine, under_sudo_a_mail_file_or_link_into_roots_folder_changes_nothing_there) {
    test_user u;
    if (!u.why.empty()) GTEST_SKIP() << u.why;
    const std::string roots = u.top.path + "/roots";
    make_folder(roots);
    ASSERT_EQ(shell("sqlite3 '" + roots +
                    "/mail.db' 'CREATE TABLE t(x); INSERT INTO t VALUES(1)' "
                    "&& echo notes > '" +
                    roots + "/notes.txt' && chmod 0644 '" + roots + "/mail.db' '" + roots +
                    "/notes.txt' && echo ok"),
              "ok\n");
    const std::string before = listing(roots);
    const std::string data_link = u.home + "/.local/share/tavrel.app/db_1_2";
    const struct {
        std::string mail;  // -maildb; empty: the default
        bool link;         // the data folder is the user's link to root's
        std::string says;
    } rows[] = {
        {roots + "/mail.db", false, "cannot open the mail file " + roots + "/mail.db: "},
        {roots + "/notes.txt", false, "cannot open the mail file " + roots + "/notes.txt: "},
        {roots + "/new.db", false, "cannot open the mail file " + roots + "/new.db: "},
        {"", true,
         "cannot use the folder " + data_link + ": it is a link to " + roots +
             ", a folder of another user (root, uid 0)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.says);
        if (r.link) {
            // In place of the data folder the rows before have made.
            ASSERT_EQ(shell("rm -rf '" + data_link + "' && mkdir -p '" + u.home +
                            "/.local/share/tavrel.app' && ln -s '" + roots + "' '" + data_link +
                            "' && chown -R -h " + std::to_string(u.uid) + ":" +
                            std::to_string(u.gid) + " '" + u.home + "/.local' && echo ok"),
                      "ok\n");
        }
        std::vector<std::string> argv = u.launcher();
        argv.insert(argv.end(), {TAVREL_ENGINE_EXE, "-port", "0"});
        if (!r.mail.empty()) argv.insert(argv.end(), {"-maildb", r.mail});
        child c(argv, {"SUDO_UID=" + std::to_string(u.uid), "HOME=" + u.home, "XDG_DATA_HOME"});
        EXPECT_EQ(c.stop(0, 30000), 1);
        const auto lines = c.lines();
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines.back());
        EXPECT_NE(lines[0].find(r.says), std::string::npos) << lines[0];
        EXPECT_EQ(listing(roots), before);
    }
    EXPECT_EQ(shell("sqlite3 '" + roots + "/mail.db' .tables"), "t\n");
}

}  // namespace tavrel

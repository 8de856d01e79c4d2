// The engine program as a whole: its start in a fresh data folder (the
// settings defaults, read back with the sqlite3 shell), a restart that keeps
// a stored value, a stop on SIGTERM within a bound, and the starts it
// refuses: a bad command line, a data folder that another user's link
// stands in for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

// An option that takes a value never takes the next option as its value:
// the command line is refused, naming the option, before anything starts.
TEST(backend_engine, an_option_without_its_value_is_refused_naming_it) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } rows[] = {
        {{"-port", "0", "-profile", "-verbose"}, "-profile needs a value"},
        {{"-port", "0", "-maildb", "-profile", "B"}, "-maildb needs a value"},
        {{"-profile", "-port", "10524"}, "-profile needs a value"},
        {{"-port", "0", "-address", "-verbose"}, "-address needs a value"},
        {{"-port", "0", "-maildb", ""}, "-maildb needs a value"},
        {{"-profile", "B", "-port"}, "-port needs a value"},
        {{"-port", "-1"}, "-port needs a value"},
        {{"-port", "65536"}, "-port needs a port number"},
        {{"-port", "0", "-profile", "a/b"}, "-profile cannot hold '/'"},
        {{"-port", "0", "-fullscreen"}, "unknown option -fullscreen"},
    };
    for (const auto& r : rows) {
        temp_dir home;
        std::vector<std::string> argv{TAVREL_ENGINE_EXE};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        child c(argv, {"HOME=" + home.path, "XDG_DATA_HOME=" + home.path});
        EXPECT_EQ(c.stop(0, 30000), 2) << r.says;
        EXPECT_GE(c.wait_line([&](const std::string& l) {
            return l.find("tavrel-engine: " + r.says) != std::string::npos;
        }),
                  0)
            << r.says;
        struct stat st {};
        EXPECT_NE(stat((home.path + "/tavrel.app").c_str(), &st), 0) << r.says;
    }
}

// A link that another user put in place of the data folder: the engine
// stays out of it and says why; the folder it leads to keeps its mode and
// its owner, and nothing is made in it. Handing the link to another user
// needs root, as the tests have in CI.
TEST(backend_engine, a_link_of_another_user_for_its_data_folder_is_refused_and_left_alone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    temp_dir home;
    const std::string target = home.path + "/theirs";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(chmod(target.c_str(), 0755), 0);
    ASSERT_EQ(chown(target.c_str(), 12345, 12345), 0);
    ASSERT_EQ(mkdir((home.path + "/tavrel.app").c_str(), 0700), 0);
    const std::string folder = home.path + "/tavrel.app/db_1_2";
    ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0);
    ASSERT_EQ(lchown(folder.c_str(), 12345, 12345), 0);

    child c({TAVREL_ENGINE_EXE, "-port", "0"}, {"HOME=" + home.path, "XDG_DATA_HOME=" + home.path});
    EXPECT_EQ(c.stop(0, 30000), 1);
    EXPECT_GE(c.wait_line([&](const std::string& l) {
        return l.find("cannot use the folder " + folder + ": it is a link made by another user") !=
               std::string::npos;
    }),
              0);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(shell("ls -A '" + target + "'"), "");
}

}  // namespace tavrel

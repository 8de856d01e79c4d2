// The engine program as a whole: its start in a fresh data folder (the
// settings defaults, read back with the sqlite3 shell), a restart that keeps
// a stored value, and a stop on SIGTERM within a bound.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace tavrel

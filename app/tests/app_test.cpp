// The station program: its command line and file places, and the process
// itself started in a temporary home on the offscreen platform, connected
// to its own engine and stopped again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "ale-engine/backend/tests/test_support.h"
#include "app/app_options.h"

namespace tavrel {

namespace {

struct row {
    std::vector<std::string> args;
    std::string profile;
    bool fullscreen;
    std::string maildb;
    bool refused;
};

}  // namespace

TEST(app_options, command_lines) {
    const std::vector<row> rows = {
        {{}, "", false, "", false},
        {{"-fullscreen"}, "", false, "", false},  // alone: ignored
        // Alone, an option that needs a value is refused as at the end.
        {{"-profile"}, "", false, "", true},
        {{"-maildb"}, "", false, "", true},
        {{"-port"}, "", false, "", true},
        {{"-fullscreen", "-verbose"}, "", true, "", false},
        {{"-maildb", "/tmp/m.db", "-fullscreen"}, "", true, "/tmp/m.db", false},
        {{"-profile", "field"}, "field", false, "", false},
        {{"-profile", "a_b-9"}, "a_b-9", false, "", false},
        {{"-fullscreen", "-profile"}, "", true, "", true},  // no name after it
        // Words that are no option of the program, as the engine program
        // refuses them: option words are matched whole.
        {{"-x"}, "", false, "", true},
        {{"-fullscreen", "-x"}, "", false, "", true},
        {{"-profileX", "B"}, "", false, "", true},
        {{"-profileX"}, "", false, "", true},
        {{"-maildbX", "m.db"}, "", false, "", true},
        {{"-fullscreenX", "-port", "0"}, "", false, "", true},
        {{"--profile", "B"}, "", false, "", true},
        {{"-profile", "B", "C"}, "", false, "", true},
        {{"B"}, "", false, "", true},
        {{""}, "", false, "", true},
        // The toolkit's own options are left to it, with their values.
        {{"-platform", "offscreen", "-profile", "B"}, "B", false, "", false},
        {{"-style", "Fusion", "-reverse", "-fullscreen"}, "", true, "", false},
        {{"-style=Fusion", "-stylesheet=s.qss", "-qmljsdebugger=port:3768"}, "", false, "", false},
        {{"-display", ":1", "-qwindowgeometry", "800x600+0+0", "-port", "0"}, "", false, "", false},
        {{"-platform"}, "", false, "", true},
        {{"-platform", "-profile", "B"}, "", false, "", true},
        {{"-style="}, "", false, "", true},
        {{"-platformX", "offscreen"}, "", false, "", true},
        {{"-fullscreen", "-maildb"}, "", true, "", true},
        {{"-profile", "../x"}, "", false, "", true},
        {{"-profile", "a b"}, "", false, "", true},
        {{"-profile", std::string(33, 'p')}, "", false, "", true},
        {{"-profile", std::string(32, 'p')}, std::string(32, 'p'), false, "", false},
        {{"-profile", std::string(5000, 'p')}, "", false, "", true},
        {{"-port", "70000"}, "", false, "", true},
        {{"-port", "x1"}, "", false, "", true},
        {{"-port", " 80"}, "", false, "", true},
        {{"-port", "+80"}, "", false, "", true},
        {{"-port", "000080"}, "", false, "", true},
        // An option is never the value of the one before it.
        {{"-profile", "-port", "10524"}, "", false, "", true},
        {{"-maildb", "-profile", "B"}, "", false, "", true},
        {{"-maildb", "", "-fullscreen"}, "", false, "", true},
        {{"-port", "-fullscreen"}, "", false, "", true},
        {{"-maildb", "./-m.db", "-profile", "B"}, "B", false, "./-m.db", false},
    };
    for (const row& r : rows) {
        std::string name;
        for (const auto& a : r.args) name += a + " ";
        const app_options o = parse_app_options(r.args);
        EXPECT_EQ(!o.error.empty(), r.refused) << name << o.error;
        if (r.refused) continue;
        EXPECT_EQ(o.profile, r.profile) << name;
        EXPECT_EQ(o.fullscreen, r.fullscreen) << name;
        EXPECT_EQ(o.maildb, r.maildb) << name;
    }
    EXPECT_EQ(parse_app_options({"-port", "0"}).port, 0);
    EXPECT_EQ(parse_app_options({"-port", "10524", "-fullscreen"}).port, 10524);
    // The refusal names the option, never the value.
    EXPECT_EQ(parse_app_options({"-profile", std::string(5000, 'p')}).error,
              "-profile needs a profile name of 1 to 32 letters, digits, '_' or '-'");
    EXPECT_EQ(parse_app_options({"-profileX", "B"}).error, "unknown option -profileX");
    EXPECT_EQ(parse_app_options({"-platform", "-x"}).error, "-platform needs a value");
    // An unknown word is shown bounded, its control characters escaped.
    const std::string said = parse_app_options({"-\x1b[2J" + std::string(5000, 'x')}).error;
    EXPECT_EQ(said.compare(0, 26, "unknown option -\\x1b[2Jxxx"), 0) << said;
    EXPECT_LT(said.size(), 200u);
    EXPECT_EQ(said.find('\x1b'), std::string::npos);
    // Run as root, the toolkit's options that load code are refused without
    // the usage line; the others pass as before.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-platformpluginpath", "/x"},
          {"-plugin", "x"},
          {"-testability"},
          {"-qmljsdebugger", "port:1"},
          {"-qmljsdebugger=port:1"}}) {
        const app_options o = parse_app_options(args, true);
        EXPECT_EQ(
            o.error.find(args[0].substr(0, args[0].find('=')) + " is refused when run as root"), 0u)
            << o.error;
        EXPECT_FALSE(o.usage);
        EXPECT_TRUE(parse_app_options(args).error.empty()) << args[0];
    }
    EXPECT_TRUE(parse_app_options({"-platform", "offscreen", "-style", "Fusion", "-reverse"}, true)
                    .error.empty());
    EXPECT_TRUE(parse_app_options({"-bogus"}, true).usage);
    // "-headless" counts alone as well as among others.
    EXPECT_TRUE(parse_app_options({"-headless"}).headless);
    EXPECT_TRUE(parse_app_options({"-port", "0", "-headless"}).headless);
    EXPECT_FALSE(parse_app_options({"-port", "0"}).headless);
    EXPECT_EQ(parse_app_options({"-fullscreen", "x"}).port, 10101);
    // So does "-verbose".
    EXPECT_TRUE(parse_app_options({"-verbose"}).verbose);
    EXPECT_TRUE(parse_app_options({"-port", "0", "-verbose"}).verbose);
    EXPECT_FALSE(parse_app_options({"-port", "0", "-headless"}).verbose);
}

TEST(app_options, file_places) {
    EXPECT_EQ(engine_data_folder("/h/.local/share", "field"),
              "/h/.local/share/tavrel.app/db_1_2field");
    EXPECT_EQ(engine_data_folder("/h/.local/share", ""), "/h/.local/share/tavrel.app/db_1_2");
    EXPECT_EQ(frontend_db_name("field"), "_1_2fieldtavrel_1_1.sqlite3");
    EXPECT_EQ(frontend_db_name(""), "_1_2tavrel_1_1.sqlite3");
}

namespace {

// The program in a temporary home, its output (both streams) in a file.
class program {
public:
    // mask: the umask the program starts with (-1: this process's);
    // before: run on the temporary home before the program starts;
    // env: "NAME=VALUE" set, "NAME" unset, after the defaults below;
    // launcher: what runs the program (its path and `args` follow).
    explicit program(const std::vector<std::string>& args, int mask = -1,
                     const std::function<void(const std::string&)>& before = {},
                     const std::vector<std::string>& env = {},
                     const std::vector<std::string>& launcher = {}) {
        std::string tmpl = testing::TempDir() + "tavrel-app-XXXXXX";
        home = mkdtemp(tmpl.data());
        if (before) before(home);
        out = home + "/output.txt";
        pid = fork();
        if (pid == 0) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", home.c_str(), 1);
            setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            // A desktop session's runtime folder, so that Qt does not warn
            // of its absence.
            const std::string runtime = home + "/runtime";
            mkdir(runtime.c_str(), 0700);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            if (mask >= 0) umask(static_cast<mode_t>(mask));
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("QT_QUICK_BACKEND", "software", 1);
            for (std::string e : env) {
                const auto eq = e.find('=');
                if (eq == std::string::npos) {
                    unsetenv(e.c_str());
                } else {
                    e[eq] = '\0';
                    setenv(e.c_str(), e.c_str() + eq + 1, 1);
                }
            }
            std::vector<char*> argv;
            for (const auto& a : launcher) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(const_cast<char*>(TAVREL_APP_EXE));
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~program() {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::system(("rm -rf '" + home + "'").c_str());
    }
    std::string output() const {
        std::ifstream f(out);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool wait_file(const std::string& path, int ms = 30000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        struct stat st {};
        while (std::chrono::steady_clock::now() < end) {
            if (stat(path.c_str(), &st) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool wait_output(const std::string& text, int ms = 30000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The exit status, or -1 when it did not end within `ms`.
    int wait_exit(int ms = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    std::string home, out;
    pid_t pid = -1;
    bool reaped = false;
};

// Waits up to 30 s for `text` in the profile's debug.log.
bool logged(const program& p, const std::string& text, const std::string& profile = "") {
    const std::string log = p.home + "/tavrel.app/db_1_2" + profile + "/debug.log";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::ifstream f(log);
        std::stringstream s;
        s << f.rdbuf();
        if (s.str().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

// The whole station: the engine starts, the bridge reaches it with the
// run's token, and a stop request ends the event loop and every thread.
// Without -verbose the front end's Qt and QML chatter stays off the
// terminal (the Xvfb walk reads it with -verbose).
TEST(app_process, starts_the_engine_and_the_bridge_and_quits_cleanly) {
    program p({"-port", "0", "-profile", "field"});
    const std::string folder = p.home + "/tavrel.app/db_1_2field";
    ASSERT_TRUE(p.wait_file(folder + "/ws_token")) << p.output();
    ASSERT_TRUE(p.wait_file(p.home + "/tavrel.app/TAVREL/_1_2fieldtavrel_1_1.sqlite3"))
        << p.output();
    EXPECT_EQ(p.output().find("websocket connected"), std::string::npos) << p.output();
    EXPECT_EQ(p.output().find("qml:"), std::string::npos) << p.output();
    struct stat st {};
    ASSERT_EQ(stat((folder + "/ws_token").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(stat((p.home + "/tavrel.app/TAVREL/_1_2fieldtavrel_1_1.sqlite3").c_str(), &st), 0);

    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.output();
    EXPECT_NE(p.output().find("tavrel stopped"), std::string::npos);
    // The start-up lines reached the engine's log file in the data folder.
    std::ifstream log(folder + "/debug.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("tavrel/0.9.8.3 (Macintosh; Intel Mac OS X 10) starting up..."),
              std::string::npos);
    EXPECT_NE(text.str().find("SQLDatabase is at "), std::string::npos);
}

// A fresh station (no channel, no network yet) is normal: its start, up to
// the bridge's load answered by the engine (the empty channel list, a
// DEBUG line of the log file), puts no error and no warning on the
// terminal.
TEST(app_process, a_fresh_station_starts_without_errors_or_warnings) {
    program p({"-port", "0", "-verbose"});
    ASSERT_TRUE(logged(p, "Channel list is empty!")) << p.output();
    EXPECT_TRUE(logged(p, "can't load networks without any channels!"));
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.output();
    // The offscreen platform the tests run on cannot raise a window, and
    // says so; a desktop's can.
    std::string out;
    std::istringstream lines(p.output());
    for (std::string line; std::getline(lines, line);)
        if (line.find("This plugin does not support raise()") == std::string::npos)
            out += line + "\n";
    EXPECT_EQ(out.find("[ERROR]"), std::string::npos) << out;
    EXPECT_EQ(out.find("[WARNING]"), std::string::npos) << out;
}

// Headless: the engine alone serves its websocket; no window, no display.
// The terminal shows no chatter, and the log keeps DEBUG lines only when
// asked (-verbose).
TEST(app_process, headless_runs_the_engine_alone) {
    for (const bool verbose : {false, true}) {
        std::vector<std::string> args{"-headless", "-port", "0"};
        if (verbose) args.push_back("-verbose");
        program p(args);
        ASSERT_TRUE(p.wait_output("the engine runs headless on port ")) << p.output();
        kill(p.pid, SIGTERM);
        EXPECT_EQ(p.wait_exit(), 0) << p.output();
        const std::string out = p.output();
        EXPECT_NE(out.find("tavrel stopped"), std::string::npos);
        EXPECT_EQ(out.find("qml:"), std::string::npos) << out;
        EXPECT_EQ(out.find("DB path is"), std::string::npos) << out;
        EXPECT_EQ(out.find("[DEBUG]"), std::string::npos) << out;
        struct stat st {};
        EXPECT_NE(stat((p.home + "/tavrel.app/TAVREL/_1_2tavrel_1_1.sqlite3").c_str(), &st), 0);
        std::ifstream log(p.home + "/tavrel.app/db_1_2/debug.log");
        std::stringstream text;
        text << log.rdbuf();
        EXPECT_NE(text.str().find("DB path is "), std::string::npos) << text.str();
        EXPECT_EQ(text.str().find("[DEBUG]") != std::string::npos, verbose) << text.str();
    }
}

// Started with a umask of 000, the program still makes nothing that others
// may write: Qt's compiled-QML cache (folders and files) among the rest.
TEST(app_process, nothing_it_makes_is_writable_by_others_under_umask_000) {
    program p({"-port", "0", "-verbose"}, 0);
    ASSERT_TRUE(logged(p, "Channel list is empty!")) << p.output();
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.output();
    const auto find = [&](const std::string& test) {
        std::string out;
        FILE* f = popen(("find '" + p.home + "' " + test + " 2>&1").c_str(), "r");
        char buf[512];
        while (f && fgets(buf, sizeof buf, f)) out += buf;
        if (f) pclose(f);
        return out;
    };
    EXPECT_NE(find("-path '*qmlcache*' -type f"), "") << "no compiled QML was cached";
    EXPECT_EQ(find("-perm /022 ! -type l"), "");
}

// The names of the configuration stores (QML local storage) in a home.
std::vector<std::string> config_stores(const std::string& home) {
    std::vector<std::string> names;
    const std::string dir = home + "/tavrel.app/TAVREL/QML/OfflineStorage/Databases";
    FILE* f = popen(("cat '" + dir + "'/*.ini 2>/dev/null").c_str(), "r");
    char buf[512];
    while (f && fgets(buf, sizeof buf, f)) {
        std::string line(buf);
        if (line.compare(0, 5, "Name=") == 0) names.push_back(line.substr(5, line.find('\n') - 5));
    }
    if (f) pclose(f);
    return names;
}

// The configuration store is the profile's, whatever the order of the
// options and whatever else the command line holds (the toolkit's own
// options too); without a profile it is the one a station without options
// always had.
TEST(app_process, the_configuration_store_is_named_after_the_profile_in_any_order) {
    const struct {
        std::vector<std::string> args;
        std::string profile;
    } rows[] = {
        {{"-port", "0"}, ""},
        {{"-profile", "B", "-port", "0"}, "B"},
        {{"-port", "0", "-profile", "B"}, "B"},
        // The toolkit's own options go to it.
        {{"-fullscreen", "-platform", "offscreen", "-port", "0", "-profile", "B"}, "B"},
    };
    for (const auto& r : rows) {
        std::vector<std::string> args = r.args;
        args.push_back("-verbose");
        program p(args);
        // The window's whole first load has used the store.
        ASSERT_TRUE(logged(p, "Channel list is empty!", r.profile)) << p.output();
        kill(p.pid, SIGTERM);
        EXPECT_EQ(p.wait_exit(), 0) << p.output();
        EXPECT_EQ(config_stores(p.home), std::vector<std::string>{r.profile + "PelloxMessengerDB"})
            << args[0] << " " << args[1] << " " << args[2];
    }
}

// Folders of the program made open to everyone before its first start are
// the operator's alone once it has started.
TEST(app_process, its_own_folders_made_open_before_the_first_start_are_made_private) {
    const std::vector<std::string> folders = {"/tavrel.app",
                                              "/tavrel.app/db_1_2",
                                              "/tavrel.app/TAVREL",
                                              "/tavrel.app/TAVREL/QML",
                                              "/tavrel.app/TAVREL/QML/OfflineStorage",
                                              "/tavrel.app/TAVREL/QML/OfflineStorage/Databases"};
    program p({"-port", "0", "-verbose"}, -1, [&](const std::string& home) {
        for (const auto& f : folders) {
            mkdir((home + f).c_str(), 0777);
            chmod((home + f).c_str(), 0777);
        }
    });
    ASSERT_TRUE(logged(p, "Channel list is empty!")) << p.output();
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.output();
    EXPECT_EQ(config_stores(p.home), std::vector<std::string>{"PelloxMessengerDB"});
    struct stat st {};
    for (const auto& f : folders) {
        ASSERT_EQ(stat((p.home + f).c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
    }
}

namespace {

constexpr uid_t nobody = 65534;

// What a shell command printed on standard output.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

void their_folder(const std::string& path, uid_t owner = nobody) {
    mkdir(path.c_str(), 0755);
    chmod(path.c_str(), 0755);
    EXPECT_EQ(chown(path.c_str(), owner, owner), 0) << path;
}

}  // namespace

// A folder of its data path that another user owns, or that a link leads
// into, or a link that another user made in place of one: the program stops
// before it opens anything there, naming the folder and its owner; the
// folder keeps its mode and owner, and stays empty. Handing folders to
// another user needs root, as the tests have in CI.
TEST(app_process, a_folder_of_another_user_stops_it_naming_the_folder_and_its_owner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
    unsetenv("SUDO_UID");  // not started through sudo, whatever ran the tests
    const std::string app = "/tavrel.app", front = "/tavrel.app/TAVREL";
    const struct {
        const char* name;
        std::function<void(const std::string& home)> setup;
        std::string theirs, refused, says;
    } rows[] = {
        {"tavrel.app", [&](const std::string& h) { their_folder(h + app); }, app, app,
         "it belongs to another user ("},
        // One in a folder of its own is named in the folder that holds it.
        {"the front end's folder",
         [&](const std::string& h) {
             their_folder(h + app, 0);
             their_folder(h + front);
         },
         front, app, "it holds <H>" + front + ", a folder of another user ("},
        {"the configuration store's",
         [&](const std::string& h) {
             their_folder(h + app, 0);
             their_folder(h + front, 0);
             their_folder(h + front + "/QML");
         },
         front + "/QML", front, "it holds <H>" + front + "/QML, a folder of another user ("},
        {"root's link into another user's folder",
         [&](const std::string& h) {
             their_folder(h + app, 0);
             their_folder(h + front, 0);
             their_folder(h + "/theirs");
             symlink((h + "/theirs").c_str(), (h + front + "/QML").c_str());
         },
         "/theirs", front + "/QML", "it is a link to <H>/theirs, a folder of another user ("},
        {"another user's link in place of the store",
         [&](const std::string& h) {
             for (const char* f : {"", "/QML", "/QML/OfflineStorage"})
                 their_folder(h + front + f, 0);
             their_folder(h + "/theirs");
             const std::string link = h + front + "/QML/OfflineStorage/Databases";
             symlink((h + "/theirs").c_str(), link.c_str());
             EXPECT_EQ(lchown(link.c_str(), nobody, nobody), 0);
         },
         "/theirs", front + "/QML/OfflineStorage",
         "it holds <H>" + front + "/QML/OfflineStorage/Databases, a link made by another user ("},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        program p({"-port", "0"}, -1, [&](const std::string& home) {
            mkdir((home + app).c_str(), 0700);
            r.setup(home);
        });
        EXPECT_NE(p.wait_exit(), 0);
        std::string says = r.says;
        if (const auto at = says.find("<H>"); at != std::string::npos) says.replace(at, 3, p.home);
        const std::string out = p.output();
        EXPECT_NE(out.find("tavrel: cannot use the folder " + p.home + r.refused + ": " + says),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("uid 65534)"), std::string::npos) << out;
        const std::string theirs = p.home + r.theirs;
        struct stat st {};
        ASSERT_EQ(stat(theirs.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        EXPECT_EQ(st.st_uid, nobody);
        FILE* ls = popen(("ls -A '" + theirs + "'").c_str(), "r");
        char buf[256] = {};
        EXPECT_EQ(fgets(buf, sizeof buf, ls), nullptr) << buf;
        pclose(ls);
    }
}

// What another user put in one of its folders while it stood open to them
// (0777) stops the station, run as root, before Qt or SQLite opens
// anything there: one line names the entry and its owner. A link in place
// of the settings file or the front end's store leaves what it names as it
// was (absent stays absent), and a compiled-QML file of theirs is not taken.
TEST(app_process, what_another_user_put_in_its_folders_stops_it_naming_the_entry) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make entries of another user";
    unsetenv("SUDO_UID");
    const struct {
        const char* folder;  // under the home; made 0777 with its parents
        const char* name;
        const char* leads_to;  // under the home; nullptr: a file of theirs
    } rows[] = {
        {"/config/tavrel.app", "TAVREL.conf", "/theirs/file"},
        {"/tavrel.app/TAVREL", "_1_2tavrel_1_1.sqlite3", "/theirs/absent"},
        {"/tavrel.app/TAVREL/QML/OfflineStorage/Databases", "store.sqlite", "/theirs/absent"},
        {"/cache/tavrel.app/TAVREL/qmlcache", "main.qmlc", nullptr},
        {"/tavrel.app/db_1_2", "debug.log", "/theirs/absent"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        program p({"-port", "0"}, -1, [&](const std::string& home) {
            their_folder(home + "/theirs");
            std::ofstream(home + "/theirs/file") << "theirs";
            const std::string f = home + r.folder;
            EXPECT_EQ(std::system(("mkdir -p '" + f + "' && chmod 0777 '" + f + "'").c_str()), 0);
            const std::string entry = f + "/" + r.name;
            if (r.leads_to) {
                EXPECT_EQ(symlink((home + r.leads_to).c_str(), entry.c_str()), 0);
            } else {
                std::ofstream(entry) << "theirs";
            }
            EXPECT_EQ(lchown(entry.c_str(), nobody, nobody), 0);
        });
        EXPECT_EQ(p.wait_exit(), 1) << p.output();
        const std::string f = p.home + r.folder;
        EXPECT_EQ(p.output(), "tavrel: cannot use the folder " + f + ": it holds " + f + "/" +
                                  r.name + (r.leads_to ? ", a link made by" : ", a file of") +
                                  " another user (nobody, uid 65534); remove it\n");
        struct stat st {};
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_NE(lstat((p.home + "/theirs/absent").c_str(), &st), 0);
        std::ifstream theirs(p.home + "/theirs/file");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");
    }
}

// A link in place of one of its folders (here made by the operator) is
// followed, but what it leads to keeps its mode: the program never changes
// a folder through a link.
TEST(app_process, a_link_in_place_of_its_folder_is_used_and_its_target_left_as_it_is) {
    const std::string link = "/tavrel.app/TAVREL/QML";
    program p({"-port", "0", "-verbose"}, -1, [&](const std::string& home) {
        mkdir((home + "/elsewhere").c_str(), 0755);
        chmod((home + "/elsewhere").c_str(), 0755);
        mkdir((home + "/tavrel.app").c_str(), 0700);
        mkdir((home + "/tavrel.app/TAVREL").c_str(), 0700);
        symlink((home + "/elsewhere").c_str(), (home + link).c_str());
    });
    ASSERT_TRUE(logged(p, "Channel list is empty!")) << p.output();
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0) << p.output();
    EXPECT_EQ(config_stores(p.home), std::vector<std::string>{"PelloxMessengerDB"});
    struct stat st {};
    ASSERT_EQ(lstat((p.home + link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat((p.home + "/elsewhere").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_NE(p.output().find("the folder " + p.home + link + " is a link"), std::string::npos)
        << p.output();
}

// The command line is refused before anything starts, naming the option
// (an unknown one too, as the engine program refuses it); an option is
// never taken as the value of the one before it.
TEST(app_process, a_bad_command_line_ends_with_a_message) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } rows[] = {
        {{"-fullscreen", "-profile"}, "-profile needs a profile name"},
        {{"-profile", "-port", "10524"}, "-profile needs a profile name"},
        {{"-maildb", "-profile", "B"}, "-maildb needs the path of the mail database file"},
        {{"-profile", "B", "-port", "-headless"}, "-port needs a port number"},
        // Alone.
        {{"-profile"}, "-profile needs a profile name"},
        {{"-maildb"}, "-maildb needs the path of the mail database file"},
        {{"-port"}, "-port needs a port number"},
        {{"-profile", std::string(5000, 'p')}, "-profile needs a profile name"},
        {{"-port", "000080"}, "-port needs a port number"},
        // Words that are no option of the program.
        {{"-bogus"}, "unknown option -bogus"},
        {{"-profileX", "B"}, "unknown option -profileX"},
        {{"-port", "0", "-headless", "B"}, "unknown option B"},
        {{"-port", "0", "-platform"}, "-platform needs a value"},
    };
    for (const auto& r : rows) {
        program p(r.args);
        EXPECT_EQ(p.wait_exit(), 2) << r.says;
        EXPECT_NE(p.output().find("tavrel: " + r.says), std::string::npos) << p.output();
        EXPECT_LT(p.output().size(), 1000u) << r.says;
        struct stat st {};
        EXPECT_NE(stat((p.home + "/tavrel.app").c_str(), &st), 0) << r.says;
        EXPECT_NE(stat((p.home + "/email.db").c_str(), &st), 0) << r.says;
    }
}

// A folder it cannot use (here a file in its place, which stops root as
// well) or its own database that cannot be opened ends the program with
// status 1 and the one line that names it, as the engine program ends; no
// abort, no second line.
TEST(app_process, a_folder_it_cannot_use_ends_it_with_one_line_and_status_1) {
    const struct {
        const char* file;     // made a file (or a folder, ending in '/')
        const char* refused;  // what the line names
        const char* says;
    } rows[] = {
        {"/tavrel.app", "use the folder <H>/tavrel.app", "it is not a folder"},
        {"/tavrel.app/db_1_2B", "use the folder <H>/tavrel.app/db_1_2B", "it is not a folder"},
        {"/tavrel.app/TAVREL", "use the folder <H>/tavrel.app/TAVREL", "it is not a folder"},
        {"/tavrel.app/TAVREL/QML", "use the folder <H>/tavrel.app/TAVREL/QML",
         "it is not a folder"},
        {"/tavrel.app/TAVREL/QML/OfflineStorage/Databases",
         "use the folder <H>/tavrel.app/TAVREL/QML/OfflineStorage/Databases", "it is not a folder"},
        {"/tavrel.app/TAVREL/_1_2Btavrel_1_1.sqlite3/",
         "open the database <H>/tavrel.app/TAVREL/_1_2Btavrel_1_1.sqlite3", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        program p({"-port", "0", "-profile", "B"}, -1, [&](const std::string& home) {
            std::string path = home + r.file;
            const bool folder = path.back() == '/';
            if (folder) path.pop_back();
            std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
            if (folder)
                mkdir(path.c_str(), 0700);
            else
                std::ofstream(path).flush();
        });
        EXPECT_EQ(p.wait_exit(), 1);
        std::string named = r.refused;
        named.replace(named.find("<H>"), 3, p.home);
        const std::string out = p.output();
        EXPECT_EQ(out.find("tavrel: cannot " + named + ": " + r.says), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}

// A mail file that cannot be opened stops the program, naming the file
// (cut, when it runs to thousands of characters), and why: one in a folder
// that others may write in, sticky or not (as /tmp), is refused, since
// SQLite makes and plays back its journal beside the file by name.
TEST(app_process, a_mail_file_that_cannot_be_opened_stops_it_naming_the_file) {
    std::string tmpl = testing::TempDir() + "tavrel-app-mail-XXXXXX";
    const std::string top = mkdtemp(tmpl.data());
    ASSERT_EQ(mkdir((top + "/sticky").c_str(), 0700), 0);
    ASSERT_EQ(chmod((top + "/sticky").c_str(), 01777), 0);
    const std::string name(5000, 'm');
    const struct {
        std::string file, says;
    } rows[] = {
        {top + "/" + name, "File name too long"},
        {top + "/sticky/email.db",
         "cannot use the folder " + top + "/sticky: every user may write in it (mode 1777)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.says);
        program p({"-headless", "-port", "0", "-maildb", r.file});
        EXPECT_EQ(p.wait_exit(), 1);
        const std::string out = p.output();
        EXPECT_NE(out.find("the engine could not start: cannot open the mail file " +
                           r.file.substr(0, 200)),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(r.says), std::string::npos) << out;
        EXPECT_EQ(out.find(name), std::string::npos) << "the whole name was printed";
        EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    }
    struct stat st {};
    EXPECT_NE(lstat((top + "/sticky/email.db").c_str(), &st), 0);
    std::system(("rm -rf '" + top + "'").c_str());
}

// An ACL entry that lets another user write in HOME stops the station
// before it makes anything under it, naming that user.
TEST(app_process, an_acl_entry_that_lets_another_user_write_in_home_stops_it) {
    std::string said;
    program p({"-port", "0"}, -1, [&](const std::string& home) {
        FILE* f = popen(("setfacl -m u:65534:rwx '" + home + "' 2>&1").c_str(), "r");
        char buf[512];
        while (f && fgets(buf, sizeof buf, f)) said += buf;
        if (f) pclose(f);
    });
    const int status = p.wait_exit();
    if (said.find("not supported") != std::string::npos)
        GTEST_SKIP() << "the file system of " << p.home << " keeps no access lists";
    ASSERT_EQ(said, "") << "setfacl (Debian's acl) is needed: scripts/install-deps.sh";
    EXPECT_EQ(status, 1);
    const std::string out = p.output();
    EXPECT_NE(
        out.find("tavrel: cannot use the folder " + p.home + "/tavrel.app: the folder " + p.home +
                 " on its path may be written by the user nobody (uid 65534), through an "
                 "ACL entry (mode 0770, no sticky bit)"),
        std::string::npos)
        << out;
    struct stat st {};
    EXPECT_NE(lstat((p.home + "/tavrel.app").c_str(), &st), 0);
}

// Run as root (as a station with serial-port rights may be) with HOME of
// another user and the data home elsewhere: the folders of Qt's compiled-QML
// cache and settings file (by default under HOME) and the mail file (by
// default in HOME) are held to the data folder's rules, so the program stops
// naming the folder and its owner, and writes nothing into HOME.
TEST(app_process, a_home_of_another_user_stops_it_before_qt_or_the_mail_file_write_there) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another user";
    const struct {
        const char* name;
        std::vector<std::string> env;  // <H> stands for the program's home
        std::string says;
    } rows[] = {
        {"the compiled-QML cache",
         {"XDG_CACHE_HOME", "XDG_CONFIG_HOME=<H>/config"},
         "tavrel: cannot use the folder <H>/user/.cache/tavrel.app/TAVREL: the folder <H>/user on "
         "its path belongs to another user ("},
        {"the settings file",
         {"XDG_CONFIG_HOME"},
         "tavrel: cannot use the folder <H>/user/.config/tavrel.app: the folder <H>/user on its "
         "path belongs to another user ("},
        {"the mail file",
         {},
         "the engine could not start: cannot open the mail file <H>/user/email.db: cannot use the "
         "folder <H>/user: it belongs to another user ("},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Only the temporary home's name is known before the start: the
        // program's own folder "user" stands for HOME.
        std::string tmpl = testing::TempDir() + "tavrel-app-home-XXXXXX";
        const std::string top = mkdtemp(tmpl.data());
        std::vector<std::string> env{"HOME=" + top + "/user", "SUDO_UID"};
        for (std::string e : r.env) {
            if (const auto at = e.find("<H>"); at != std::string::npos) e.replace(at, 3, top);
            env.push_back(e);
        }
        program p(
            {"-port", "0"}, -1,
            [&](const std::string& home) {
                chmod(home.c_str(), 0755);
                chmod(top.c_str(), 0755);
                their_folder(top + "/user");
            },
            env);
        EXPECT_NE(p.wait_exit(), 0);
        std::string says = r.says;
        for (auto at = says.find("<H>"); at != std::string::npos; at = says.find("<H>"))
            says.replace(at, 3, top);
        const std::string out = p.output();
        EXPECT_NE(out.find(says), std::string::npos) << out;
        EXPECT_NE(out.find("uid 65534)"), std::string::npos) << out;
        FILE* ls = popen(("ls -A '" + top + "/user'").c_str(), "r");
        char buf[256] = {};
        EXPECT_EQ(fgets(buf, sizeof buf, ls), nullptr) << buf;
        pclose(ls);
        std::system(("rm -rf '" + top + "'").c_str());
    }
}

// Run as root through sudo (here with root's HOME and no data, cache or
// configuration home set, as sudo leaves them by default), the station is
// the user who ran it while it runs: their uid and gid everywhere, their
// groups, their home; what the run makes is in their home and all theirs.
// A Qt Quick Controls style folder of theirs (-style) whose QML imports a
// plugin runs that plugin as them (it is no QML plugin, so the window then
// does not load). A mail file they name in a folder of root's stops it.
// Root's HOME and root's folder are left as they were.
TEST(app_process, under_sudo_the_station_runs_as_the_user_who_ran_it) {
    backend_test::test_user u;
    if (!u.why.empty()) GTEST_SKIP() << u.why;
    const std::string uid = std::to_string(u.uid), gid = std::to_string(u.gid);
    const std::string style = u.home + "/style/Plain", mark = u.home + "/mark";
    ASSERT_EQ(run("mkdir -p '" + style + "/evil' && cp '" TAVREL_MARKER_PLATFORM "' '" + style +
                  "/evil/libmarker.so' && printf 'plugin marker\\n' > '" + style +
                  "/evil/qmldir' && printf 'import QtQuick 2.15\\nimport QtQuick.Templates 2.15 "
                  "as T\\nimport \"evil\"\\nT.Button {}\\n' > '" +
                  style + "/Button.qml' && chown -R " + uid + ":" + gid + " '" + u.home +
                  "/style' && echo ok"),
              "ok\n");
    const std::string roots = u.top.path + "/roots";
    ASSERT_EQ(run("mkdir -m 0755 '" + roots + "' && sqlite3 '" + roots +
                  "/mail.db' 'CREATE TABLE t(x)' && chmod 0644 '" + roots + "/mail.db' && echo ok"),
              "ok\n");
    const std::string roots_listing = "find '" + roots + "' -printf '%p %u %g %m %s %T@\\n'";
    const std::string roots_before = run(roots_listing);
    const std::vector<std::string> env{"SUDO_UID=" + uid,
                                       "SUDO_GID=" + gid,
                                       "SUDO_USER=" + u.name,
                                       "HOME=" + roots,
                                       "USER=root",
                                       "XDG_DATA_HOME",
                                       "XDG_CACHE_HOME",
                                       "XDG_CONFIG_HOME",
                                       "XDG_RUNTIME_DIR=" + u.runtime,
                                       "TAVREL_TEST_PLUGIN_MARK=" + mark};
    {
        program p({"-port", "0", "-verbose"}, -1, {}, env, u.launcher());
        const std::string log = u.home + "/.local/share/tavrel.app/db_1_2/debug.log";
        ASSERT_TRUE(backend_test::eventually(
            [&] {
                return backend_test::read_file(log).find("Channel list is empty!") !=
                       std::string::npos;
            },
            30000))
            << p.output();
        EXPECT_EQ(backend_test::test_user::ids_of(p.pid), u.ids());
        kill(p.pid, SIGTERM);
        EXPECT_EQ(p.wait_exit(), 0) << p.output();
        EXPECT_NE(backend_test::read_file(log).find("started as root through sudo by " + u.name),
                  std::string::npos);
    }
    struct stat st {};
    for (const std::string f : {"/.local/share/tavrel.app/db_1_2/settings.db",
                                "/.local/share/tavrel.app/TAVREL/_1_2tavrel_1_1.sqlite3",
                                "/email.db", "/.cache/tavrel.app/TAVREL", "/.config/tavrel.app"})
        EXPECT_EQ(stat((u.home + f).c_str(), &st), 0) << f;
    EXPECT_EQ(
        run("find '" + u.home + "' \\( ! -user " + uid + " -o ! -group " + gid + " \\) -print"),
        "");
    {
        program p({"-port", "0", "-style", style}, -1, {}, env, u.launcher());
        EXPECT_EQ(p.wait_exit(), 1) << p.output();
        EXPECT_NE(p.output().find("plugin cannot be loaded"), std::string::npos) << p.output();
        EXPECT_EQ(backend_test::read_file(mark),
                  "the plugin's code ran as uid " + uid + " euid " + uid + "\n");
    }
    {
        program p({"-port", "0", "-maildb", roots + "/mail.db"}, -1, {}, env, u.launcher());
        EXPECT_EQ(p.wait_exit(), 1);
        EXPECT_NE(p.output().find("cannot open the mail file " + roots + "/mail.db: "),
                  std::string::npos)
            << p.output();
    }
    EXPECT_EQ(run(roots_listing), roots_before);
}

// Run as root (root's own run), the options that have Qt load code from a
// path or by a name of the command line, or open a debugging service on a
// port it names, are refused in one line with status 2 before anything is
// made: a platform plugin in a folder of another user's (built by the test)
// never runs as root. Run through sudo by that user, the program is theirs
// before it reads its command line: the same command line loads the plugin
// as them (its mark says so), and the program, left without a platform,
// ends with status 1 and one line.
TEST(app_process, run_as_root_the_options_that_load_code_are_refused) {
    backend_test::test_user u;
    if (!u.why.empty()) GTEST_SKIP() << u.why;
    const std::string uid = std::to_string(u.uid);
    const std::string plugins = u.home + "/plugins", mark = u.home + "/mark";
    ASSERT_EQ(run("mkdir '" + plugins + "' && cp '" TAVREL_MARKER_PLATFORM "' '" + plugins +
                  "/libmarker.so' && chown -R " + uid + ":" + std::to_string(u.gid) + " '" +
                  plugins + "' && echo ok"),
              "ok\n");
    const struct {
        std::vector<std::string> args;
        const char* option;
    } rows[] = {
        {{"-platformpluginpath", plugins, "-platform", "tavreltest"}, "-platformpluginpath"},
        {{"-port", "0", "-platform", "tavreltest", "-platformpluginpath", plugins},
         "-platformpluginpath"},
        {{"-plugin", "tavreltest"}, "-plugin"},
        {{"-testability"}, "-testability"},
        {{"-qmljsdebugger", "port:3768,block"}, "-qmljsdebugger"},
        {{"-qmljsdebugger=port:3768,block"}, "-qmljsdebugger"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.option);
        program p(r.args, -1, {},
                  {"TAVREL_TEST_PLUGIN_MARK=" + mark, "SUDO_UID", "DOAS_USER", "PKEXEC_UID"});
        EXPECT_EQ(p.wait_exit(), 2);
        const std::string out = p.output();
        EXPECT_EQ(out.find(std::string("tavrel: ") + r.option + " is refused when run as root: "),
                  0u)
            << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        struct stat st {};
        EXPECT_NE(stat(mark.c_str(), &st), 0) << "the plugin ran as root";
        EXPECT_NE(stat((p.home + "/tavrel.app").c_str(), &st), 0);
    }
    program p(
        {"-port", "0", "-platformpluginpath", plugins, "-platform", "tavreltest"}, -1, {},
        {"SUDO_UID=" + uid, "HOME=" + u.home, "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
         "XDG_RUNTIME_DIR=" + u.runtime, "TAVREL_TEST_PLUGIN_MARK=" + mark},
        u.launcher());
    EXPECT_EQ(p.wait_exit(), 1);
    const std::string out = p.output();
    EXPECT_EQ(out.find("tavrel: the window system cannot start: "), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(backend_test::read_file(mark),
              "the plugin's code ran as uid " + uid + " euid " + uid + "\n");
}

// A platform the toolkit cannot start on (one not installed, a display it
// cannot reach, a framebuffer that is not there) ends the program with
// status 1 and one line saying why, as its other refusals do: no abort.
TEST(app_process, a_platform_it_cannot_start_on_ends_it_with_one_line_and_status_1) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* says;
    } rows[] = {
        {{"-platform", "nosuchplatform"}, {}, "the Qt platform plugin \"nosuchplatform\""},
        {{"-port", "0", "-platform", "xcb"}, {"DISPLAY"}, "could not connect to display"},
        // A framebuffer that is not there, or not one: linuxfb starts
        // without a screen (its input devices left alone here).
        {{"-port", "0", "-platform", "linuxfb:fb=/nonexistent/fb0"},
         {"QT_QPA_FB_DISABLE_INPUT=1"},
         "the platform linuxfb has no screen"},
        {{"-port", "0", "-platform", "linuxfb:fb=/dev/null"},
         {"QT_QPA_FB_DISABLE_INPUT=1"},
         "the platform linuxfb has no screen"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.says);
        program p(r.args, -1, {}, r.env);
        EXPECT_EQ(p.wait_exit(), 1);
        const std::string out = p.output();
        EXPECT_EQ(out.find("tavrel: the window system cannot start: "), 0u) << out;
        EXPECT_NE(out.find(r.says), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}

}  // namespace tavrel

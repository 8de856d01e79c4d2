// Shared pieces of the code-plug tests: a temporary folder, the Qt core
// application, Python's strict INI reader as an outside witness, running
// outside programs, and the local HTTP(S) server.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QUrl>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bus/mailboxes.h"

extern char** environ;

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tavrel {
namespace cptest {

// The log lines since the last call, joined.
inline std::string take_log() {
    std::string all, line;
    while (mailbox::log().fetch(line)) all += line;
    return all;
}

struct temp_dir {
    std::string path;
    temp_dir() {
        std::string tmpl = testing::TempDir() + "tavrel_cp_XXXXXX";
        path = mkdtemp(tmpl.data());
    }
    ~temp_dir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// One application object per test process (each test runs in its own).
inline QCoreApplication& core_app() {
    static int argc = 1;
    static char name[] = "codeplugs_tests";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QCoreApplication app(argc, argv);
    return app;
}

// The URL that the pages' file dialogs hand over for a local file.
inline QString file_url(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString();
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string data_file(const std::string& name) {
    return std::string(CODEPLUGS_TEST_DIR) + "/data/" + name;
}

// Runs a shell command and returns what it printed and its exit status.
inline std::pair<std::string, int> run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    return {out, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

// What Python's strict INI reader reads from a file: (section, key) to
// value. ok is false when it refused the file.
struct IniWitness {
    bool ok = false;
    std::string message;
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::vector<std::string> sections;  // in file order
};

inline IniWitness ini_witness(const std::string& path) {
    IniWitness w;
    auto r = run(std::string(TAVREL_PYTHON3) + " " + CODEPLUGS_TEST_DIR + "/ini_dump.py '" + path +
                 "' 2>&1");
    w.ok = r.second == 0;
    if (!w.ok) w.message = r.first;
    std::istringstream in(r.first);
    std::string line;
    while (w.ok && std::getline(in, line)) {
        auto a = line.find('\t');
        auto b = line.find('\t', a + 1);
        std::string s = line.substr(0, a);
        if (w.sections.empty() || w.sections.back() != s) w.sections.push_back(s);
        w.values[{s, line.substr(a + 1, b - a - 1)}] = line.substr(b + 1);
    }
    return w;
}

// The local HTTP(S) server (tests/http_server.py), stopped by its process id.
struct http_server {
    pid_t pid = -1;
    int port = 0;
    std::string log;

    http_server(const std::string& dir, const std::string& log_file, const std::string& cert = "",
                const std::string& key = "", long big = 1 << 20)
        : log(log_file) {
        std::vector<std::string> a = {
            TAVREL_PYTHON3, std::string(CODEPLUGS_TEST_DIR) + "/http_server.py",
            "--dir",        dir,
            "--log",        log_file,
            "--big",        std::to_string(big)};
        if (!cert.empty()) a.insert(a.end(), {"--cert", cert, "--key", key});
        std::vector<char*> argv;
        for (auto& s : a) argv.push_back(&s[0]);
        argv.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        // The first line is the port; a server that never says it fails the test.
        std::string line;
        struct pollfd p = {fds[0], POLLIN, 0};
        char c;
        while (pid > 0 && poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        port = line.empty() ? 0 : std::stoi(line);
    }
    ~http_server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string url(const std::string& scheme, const std::string& path) const {
        return scheme + "://127.0.0.1:" + std::to_string(port) + path;
    }
    std::string requests() const {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// A throwaway self-signed certificate for 127.0.0.1.
inline bool make_certificate(const std::string& cert, const std::string& key) {
    std::string cmd = std::string(TAVREL_OPENSSL) +
                      " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                      " -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
                      " -keyout '" +
                      key + "' -out '" + cert + "' 2>&1";
    return run(cmd).second == 0;
}

inline mode_t file_mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace cptest
}  // namespace tavrel

// Shared pieces of the database tests: a temporary data folder, the sqlite3
// shell as an outside witness, a settable wall clock, and the log lines.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bus/mailboxes.h"
#include "bus/request.h"
#include "database/database.h"

namespace tavrel {

namespace dbtest {

struct temp_dir {
    std::string path;
    temp_dir() {
        std::string tmpl = testing::TempDir() + "tavrel_db_XXXXXX";
        path = mkdtemp(tmpl.data());
    }
    ~temp_dir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// Runs the sqlite3 shell on a file and returns what it printed.
inline std::string shell(const std::string& file, const std::string& sql) {
    std::string cmd = "sqlite3 -batch '" + file + "' 2>&1 <<'EOF'\n" + sql + "\nEOF\n";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The engine's log lines since the last call.
inline std::vector<std::string> take_log() {
    std::vector<std::string> lines;
    std::string l;
    while (mailbox::log().fetch(l)) lines.push_back(l);
    return lines;
}

inline bool logged(const std::vector<std::string>& lines, const std::string& end) {
    for (std::string l : lines) {
        if (!l.empty() && l.back() == '\n') l.pop_back();  // every log line ends with one
        if (l.size() >= end.size() && l.compare(l.size() - end.size(), end.size(), end) == 0)
            return true;
    }
    return false;
}

// Everything queued on a mailbox.
inline std::vector<std::string> take(mailbox::mailbox& m) {
    std::vector<std::string> out;
    std::string s;
    while (m.fetch(s)) out.push_back(s);
    return out;
}

constexpr int64_t midnight = 1'797'206'400'000;  // 2026-12-14 00:00:00 UTC
constexpr int64_t hour = 3'600'000;
constexpr int64_t day = 86'400'000;

// Milliseconds since the epoch, set by the test.
inline std::atomic<int64_t>& wall() {
    static std::atomic<int64_t> t{0};
    return t;
}

// A database on a fresh folder with the test's wall clock.
struct database_test : ::testing::Test {
    temp_dir dir;
    std::unique_ptr<database> db;
    void SetUp() override {
        mailbox::drain_all();
        wall() = midnight;
        db = std::make_unique<database>(dir.path, [] { return wall().load(); });
    }
    void TearDown() override { db.reset(); }
    std::string file(const char* name) const { return dir.path + "/" + name; }
};

template <class Msg>
Msg ask(const mailbox::request_pair& pair, Msg msg) {
    EXPECT_EQ(mailbox::request(pair, msg, mailbox::identity::frontend), mailbox::REQUEST_OK);
    return msg;
}

}  // namespace dbtest

}  // namespace tavrel

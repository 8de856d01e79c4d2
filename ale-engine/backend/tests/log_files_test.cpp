// The log files: turn-over strictly past the limit, the two markers, and the
// four older files kept.
#include "backend/log_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_support.h"

namespace tavrel {

namespace {

using backend_test::read_file;

// Tests by opening for reading, so a file that is there but unreadable counts as missing.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Both markers end in CRLF while the appended lines end in a bare LF; read_file opens in binary,
// so the comparisons hold byte for byte.
const std::string turned = "=== Log file turned over ===\r\n";
const std::string fresh = "=== New log file starting ===\r\n";

}  // namespace

TEST(log_files, turns_over_only_past_the_limit_with_its_markers) {
    backend_test::temp_dir dir;
    log_files files(dir.path + "/", 100);
    const std::string base = dir.path + "/debug.log";

    files.append(std::string(99, 'a') + "\n");  // exactly 100 bytes
    EXPECT_FALSE(files.over_limit());
    // Two more bytes make 102, past the limit of 100; the append leaves them in the same file, and
    // turn_over() is a separate call.
    files.append("b\n");
    ASSERT_TRUE(files.over_limit());
    files.turn_over();

    EXPECT_EQ(read_file(base + ".0"), std::string(99, 'a') + "\nb\n" + turned);
    files.append("c\n");
    EXPECT_EQ(read_file(base), fresh + "c\n");
    EXPECT_FALSE(exists(base + ".1"));
}

TEST(log_files, keeps_four_older_files_and_drops_the_oldest) {
    backend_test::temp_dir dir;
    // Each line below is 18 bytes, so a single append passes this limit in every round.
    log_files files(dir.path + "/", 10);
    const std::string base = dir.path + "/debug.log";
    for (int i = 0; i < 6; ++i) {
        files.append("line " + std::to_string(i) + " of the log\n");
        ASSERT_TRUE(files.over_limit());
        files.turn_over();
    }
    files.append("last\n");
    // Newest first: .0 holds the sixth file, .3 the third; the first two
    // are gone.
    for (int k = 0; k < 4; ++k) {
        std::string text = read_file(base + "." + std::to_string(k));
        EXPECT_NE(text.find("line " + std::to_string(5 - k) + " of the log\n"), std::string::npos)
            << k;
        EXPECT_EQ(text.substr(text.size() - turned.size()), turned);
    }
    EXPECT_FALSE(exists(base + ".4"));
    EXPECT_EQ(read_file(base), fresh + "last\n");
}

TEST(log_files, appends_to_an_existing_file) {
    backend_test::temp_dir dir;
    { std::ofstream(dir.path + "/debug.log") << "earlier\n"; }
    // The temporary stream above is already closed, so its text is on disk before the log appends.
    log_files files(dir.path + "/");
    files.append("later\n");
    EXPECT_EQ(read_file(dir.path + "/debug.log"), "earlier\nlater\n");
}

}  // namespace tavrel

// The version check against change logs served by a local HTTP server: a
// newer entry with its notes, versions that count as the same, notes that
// end at the next entry or at the end of the file, and every failure (404,
// a redirect, garbage, a body too large, a site that never answers) giving
// false with the outputs untouched.
#include "backend/reporting/version_manager.h"

#include <gtest/gtest.h>

#include "reporting_test_support.h"

namespace tavrel {

using namespace reporting_test;

TEST(version_manager, finds_a_new_version_and_its_notes) {
    report_server server;
    ASSERT_GT(server.port, 0);
    struct row {
        const char* name;
        std::string log;
        bool result;
        std::string version, notes;
    };
    const std::vector<row> rows = {
        {"newer", "* 0.9.8.4\nFixed the scan.\nFaster start.\n* 0.9.8.3\nOld notes.\n", true,
         "0.9.8.4", "Fixed the scan.\nFaster start.\n"},
        {"same, longer", "* 0.9.8.3 beta\nNotes.\n", false, "", ""},
        {"spaces dropped", "* 0.9. 8.4\n", true, "0.9.8.4", ""},
        {"last line without its line feed", "* 0.9.9\nOne note\nlast note", true, "0.9.9",
         "One note\nlast note"},
        {"older counts too", "* 0.9.8.2\nBack.\n", true, "0.9.8.2", "Back.\n"},
        {"no entry at the start", "Changes\n* 0.9.9\n", false, "", ""},
        {"empty", "", false, "", ""},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false, "", ""},
        // Plain text: no terminal sequences or carriage returns come back.
        {"control characters", "* 0.9.9\r\nNote \x1b[31mred\x1b[0m\x07\tdone\r\n", true, "0.9.9",
         "Note [31mred[0m\tdone\n"},
    };
    for (const row& r : rows) {
        server.file(std::to_string(&r - rows.data()), r.log);
        std::string version = "untouched", notes = "untouched";
        VersionManager vm;
        const bool got =
            vm.checkVersion(server.base() + "/files/" + std::to_string(&r - rows.data()), "0.9.8.3",
                            version, notes);
        EXPECT_EQ(got, r.result) << r.name;
        EXPECT_EQ(version, r.result ? r.version : "untouched") << r.name;
        EXPECT_EQ(notes, r.result ? r.notes : "untouched") << r.name;
    }
}

TEST(version_manager, failures_leave_the_outputs_untouched) {
    report_server server;
    ASSERT_GT(server.port, 0);
    server.file("log", "* 0.9.9\nNotes.\n");
    server.file("big", "* 0.9.9\n" + std::string(4096, 'x') + "\n");
    struct row {
        const char* what;
        std::string url;
        std::string stderr_text;
    };
    const std::vector<row> rows = {
        {"404", server.base() + "/status/404",
         "changelog file could not be retrieved from 127.0.0.1: code = 404"},
        {"redirect not followed", server.base() + "/redirect/log", ": code = 302"},
        {"too large", server.base() + "/files/big", "changelog larger than 1000 bytes"},
        {"never answers", server.base() + "/hang/log", "curl_easy_perform() failed: Timeout"},
        {"not http", "file:///etc/passwd", "not an http or https URL"},
    };
    for (const row& r : rows) {
        std::string version = "untouched", notes = "untouched";
        VersionManager vm;
        vm.max_body = 1000;
        vm.total_timeout_ms = 500;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(vm.checkVersion(r.url, "0.9.8.3", version, notes)) << r.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(r.stderr_text), std::string::npos) << r.what << ": " << err;
        EXPECT_EQ(version, "untouched") << r.what;
        EXPECT_EQ(notes, "untouched") << r.what;
    }
}

}  // namespace tavrel

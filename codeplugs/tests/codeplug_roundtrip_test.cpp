// The round trip over the fuzzer's corpus and every plug fixture: whatever
// the reader accepts saves, reads back, and saves again to the same text.
#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codeplug_roundtrip_harness.h"
#include "codeplugs_test_support.h"

namespace tavrel {
namespace {

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CodePlugRoundTrip, EveryAcceptedPlugSavesLoadsAndSavesTheSame) {
    std::vector<std::string> files = files_in(cptest::data_file("roundtrip"));
    ASSERT_FALSE(files.empty());
    for (const auto& f : files_in(std::string(CODEPLUGS_TEST_DIR) + "/data"))
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".oxp") == 0) files.push_back(f);
    int accepted = 0;
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        const std::string text = cptest::read_text(f);
        codeplug::CodePlugData d;
        accepted += cptest::load_text(text, d);
        EXPECT_EQ(cptest::roundtrip_failure(text), "");
    }
    EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace tavrel

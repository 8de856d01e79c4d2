// The round trip over the fuzzer's corpus and every plug fixture: whatever
// the reader accepts saves, reads back, and saves again to the same text.
#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codeplug_roundtrip_harness.h"
#include "codeplugs/oxcodeplugloader.h"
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

// The same through the loader object and real files, as the pages use it:
// a second save of what the first saved is the same text but for its time.
TEST(CodePlugRoundTrip, TheLoaderSavesWhatItLoadedTheSameTwice) {
    cptest::core_app();
    cptest::temp_dir dir;
    auto without_created = [](std::string t) {
        const auto at = t.find("\nCreated=");
        if (at != std::string::npos) t.erase(at, t.find('\n', at + 1) - at);
        return t;
    };
    int saved = 0;
    for (const auto& f : files_in(cptest::data_file("roundtrip"))) {
        SCOPED_TRACE(f);
        OxCodePlugLoader first;
        if (first.loadCodePlugFile(cptest::file_url(f)) != 0) continue;
        const std::string one = dir.file("one.oxp"), two = dir.file("two.oxp");
        ASSERT_EQ(first.saveCodePlug(cptest::file_url(one)), 0)
            << first.get_errorString().toStdString();
        OxCodePlugLoader second;
        ASSERT_EQ(second.loadCodePlugFile(cptest::file_url(one)), 0)
            << second.get_errorString().toStdString();
        ASSERT_EQ(second.saveCodePlug(cptest::file_url(two)), 0);
        EXPECT_EQ(without_created(cptest::read_text(two)), without_created(cptest::read_text(one)));
        ++saved;
    }
    EXPECT_GT(saved, 0);
}

}  // namespace
}  // namespace tavrel

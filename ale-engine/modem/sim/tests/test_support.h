// What the modem's tests share for their files: a folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace tavrel {

namespace sim_test {

// A new folder under the tests' temporary folder (TMPDIR), removed with
// everything in it when the object goes, whether the test passed or failed:
// other runs share the temporary folder, and a run leaves nothing there.
struct temp_dir {
    std::string path;
    explicit temp_dir(const std::string& prefix = "tavrel_modem_") {
        std::string tmpl = testing::TempDir() + prefix + "XXXXXX";
        if (mkdtemp(tmpl.data())) path = tmpl;
    }
    ~temp_dir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

}  // namespace sim_test

}  // namespace tavrel

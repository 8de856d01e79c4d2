// The real engine in this process, on a fresh temporary folder: what the
// bridge's tests against the engine share.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "backend/backend.h"
#include "database/database.h"
#include "qt_common/tests/test_support.h"

namespace tavrel {

namespace qt_test {

struct engine_in_process {
    std::string dir, folder;  // the temporary folder, and the engine's data in it
    std::unique_ptr<backend> engine;
    int port = -1;  // where it listens once started

    // Starts the engine on a new folder $TMPDIR/<prefix>-XXXXXX with `opts`
    // (its port and log folder set here).
    void start_engine(const std::string& prefix, backend_options opts = {}) {
        std::string tmpl = testing::TempDir() + prefix + "-XXXXXX";
        dir = mkdtemp(tmpl.data());
        folder = dir + "/db";
        ASSERT_TRUE(database::make_data_folder(folder));
        opts.ws_port = 0;
        opts.log_dir = folder;
        engine = std::make_unique<backend>(folder, dir + "/email.db", opts);
        port = engine->wait_listening(wait_ms);
        ASSERT_GT(port, 0);
    }
    // Stops it and removes the folder.
    void stop_engine() {
        if (engine) engine->stop();
        engine.reset();
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
};

}  // namespace qt_test

}  // namespace tavrel

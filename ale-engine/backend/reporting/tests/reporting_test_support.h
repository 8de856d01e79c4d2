// Shared by the reporting tests: the outside services on 127.0.0.1 (a
// Python standard-library HTTP server that records every request and
// answers as scripted by its path), and the requests it recorded, with the
// form fields as Python's own parser decoded them.
#pragma once

#include <rapidjson/document.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "backend/tests/test_support.h"

namespace tavrel {

namespace reporting_test {

struct request {
    std::string method, path, user_agent, content_type, body;
    std::vector<std::pair<std::string, std::string>> fields;
};

class report_server {
public:
    report_server() {
        proc = std::make_unique<backend_test::child>(
            std::vector<std::string>{
                "/usr/bin/python3",
                TAVREL_SOURCE_DIR "/ale-engine/backend/reporting/tests/report_server.py", dir.path},
            std::vector<std::string>{});
        const int i = proc->wait_line(
            [](const std::string& l) { return backend_test::starts_with(l, "listening "); });
        if (i >= 0) port = std::atoi(proc->lines()[static_cast<std::size_t>(i)].c_str() + 10);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    // A file the server hands out under /files/NAME.
    void file(const std::string& name, const std::string& bytes) {
        std::ofstream(dir.path + "/" + name, std::ios::binary) << bytes;
    }

    std::vector<request> requests() {
        std::vector<request> out;
        for (const auto& l : proc->lines()) {
            if (!backend_test::starts_with(l, "REQ\t")) continue;
            std::vector<std::string> f;
            std::size_t from = 4;
            for (;;) {
                const auto tab = l.find('\t', from);
                f.push_back(l.substr(from, tab - from));
                if (tab == std::string::npos) break;
                from = tab + 1;
            }
            if (f.size() != 6) continue;
            request r{f[0], f[1], f[2], f[3], f[4], {}};
            rapidjson::Document d;
            d.Parse(f[5].c_str());
            if (d.IsArray())
                for (const auto& kv : d.GetArray())
                    r.fields.emplace_back(kv[0].GetString(), kv[1].GetString());
            out.push_back(r);
        }
        return out;
    }
    // Waits until `n` requests were recorded.
    bool wait_requests(std::size_t n, int ms = backend_test::wait_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (requests().size() < n) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    int port = -1;

private:
    backend_test::temp_dir dir;
    std::unique_ptr<backend_test::child> proc;
};

}  // namespace reporting_test

}  // namespace tavrel

// A Kenwood TS-590 simulator on a socat pair of its own, its console on
// pipes, for the engine tests that give a station a radio on CAT. Needs
// TAVREL_KENWOOD_YAESU_SIM (the simulator program) defined by the build.
#pragma once

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/tests/test_support.h"

namespace tavrel {

namespace backend_test {

// The simulator, its console on pipes: "state" answers "state ... ptt=N ...".
struct sim_radio {
    temp_dir dir;
    pty_pair line{dir.path};
    std::unique_ptr<child> sim;

    bool start() {
        if (!line.start()) return false;
        sim = std::make_unique<child>(std::vector<std::string>{TAVREL_KENWOOD_YAESU_SIM, "--port",
                                                               line.feed, "--model", "ts590"},
                                      std::vector<std::string>{});
        return sim->wait_line([](const std::string& l) { return starts_with(l, "ready "); }) >= 0;
    }
    std::string state() {
        const std::size_t before = sim->lines().size();
        sim->write_line("state");
        std::string state;
        const bool got = eventually(
            [&] {
                const auto lines = sim->lines();
                for (std::size_t i = before; i < lines.size(); ++i)
                    if (starts_with(lines[i], "state ")) {
                        state = lines[i];
                        return true;
                    }
                return false;
            },
            wait_ms);
        return got ? state : std::string();
    }
    bool keyed() {
        const std::string s = state();
        return !s.empty() && s.find(" ptt=0 ") == std::string::npos;
    }
    ~sim_radio() {
        if (sim) sim->stop(SIGTERM, wait_ms);
    }
};

// The value of `key` in a simulator's "state" line ("" when absent).
inline std::string state_field(const std::string& state, const std::string& key) {
    const std::size_t at = state.find(" " + key + "=");
    if (at == std::string::npos) return std::string();
    const std::size_t from = at + key.size() + 2;
    return state.substr(from, state.find(' ', from) - from);
}

}  // namespace backend_test

}  // namespace tavrel

// Running modemtool as a program in the tool tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace tavrel {

namespace tool_test {

inline std::string tool() { return MODEMTOOL_PATH; }

// Runs the tool through the shell (`before` runs first in the same shell,
// the output of the command `input` is piped into it) and keeps its
// standard error. Returns the exit status, -1 when it did not exit.
inline int run_err(const std::string& before, const std::string& args, std::string& err,
                   const std::string& input = "") {
    const std::string cmd = "(" + before + (input.empty() ? "" : input + " | ") + tool() + " " +
                            args + ") 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    err.clear();
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) err.append(buf, n);
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The tool's memory is held to this where a test shows it bounded: its own
// size with its libraries and room for the decoders and encoders (it runs
// in 40 MB), but far less than the files and signals those tests make.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* memory_limit = "";  // sanitizers reserve far more address space
#else
constexpr const char* memory_limit = "ulimit -v 150000; ";
#endif

}  // namespace tool_test

}  // namespace tavrel

// JACK servers and clients for the PortAudio tests: the shared server that
// scripts/services.sh starts (JACK_DEFAULT_SERVER), private servers that a
// test starts and stops itself, and outside JACK tools run as children.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tavrel {

namespace jack_test {

// Runs a program with arguments; returns its pid (-1 on failure). The child
// is killed when the thread that started it ends, so a test that dies (a
// crash, the time-out's kill) leaves no JACK server or client behind: start
// children from the test's own thread.
inline pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child: only calls that are safe after fork() in a threaded process.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the parent died before the line above
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
    }
    execvp(argv[0], argv.data());
    _exit(127);
}

// Runs a program to its end; its exit status (-1 when it did not run).
inline int run(const std::vector<std::string>& args) {
    pid_t pid = spawn(args);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string server_name() {
    const char* n = std::getenv("JACK_DEFAULT_SERVER");
    return n ? n : "";
}

// A JACK server of the test's own, with the dummy driver at 48 kHz, stopped
// by its pid. The PortAudio tests that kill a server use one of these, so the
// shared server stays up for the others.
class private_server {
public:
    explicit private_server(std::string name, std::vector<std::string> driver_args = {})
        : name(std::move(name)), extra(std::move(driver_args)) {}
    ~private_server() { stop(); }

    bool start() {
        std::vector<std::string> args = {"jackd", "--no-realtime", "-n", name, "-d", "dummy",
                                         "-r",    "48000",         "-p", "64"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid = spawn(args);
        return pid > 0 && run({"timeout", "20", "jack_wait", "-w", "-s", name}) == 0;
    }
    // Freezes and thaws the server: its clients stop being called back.
    void pause() { kill(pid, SIGSTOP); }
    void resume() { kill(pid, SIGCONT); }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    pid_t process() const { return pid; }
    const std::string name;

private:
    std::vector<std::string> extra;
    pid_t pid = -1;
};

}  // namespace jack_test

}  // namespace tavrel

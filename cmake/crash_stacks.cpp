// Linked into every test program: when TAVREL_CRASH_STACKS is set (CI sets
// it for the main tree), a test process that crashes writes every thread's
// stack to its standard error before it dies, so that a crash that comes
// once in a hundred runs shows where it happened in ctest's output. gdb
// attaches from a child process; the crashing thread waits in the handler
// until it is done. (The sanitizer trees leave it unset: their own reports
// handle these signals.)
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>

namespace {

void write_text(const char* text) {
    std::size_t n = 0;
    while (text[n]) ++n;
    while (n > 0) {
        const ssize_t w = write(2, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

// Only calls that are safe in a signal handler.
void on_crash(int sig) {
    write_text("\n==== crash report: every thread's stack ====\n");
    // This process's id as text (a forked test process has its own).
    char pid_text[24];
    char* p = pid_text + sizeof pid_text - 1;
    *p = '\0';
    for (long id = static_cast<long>(getpid()); id > 0 || p == pid_text + sizeof pid_text - 1;
         id /= 10)
        *--p = static_cast<char>('0' + id % 10);
    const pid_t child = fork();
    if (child == 0) {
        dup2(2, 1);
        execlp("gdb", "gdb", "-p", p, "-batch", "-nx", "-ex", "set pagination off", "-ex",
               "thread apply all bt 40", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    write_text("==== end of the crash report ====\n");
    // SA_RESETHAND has put the default action back: the signal ends the
    // process as it would have.
    raise(sig);
}

__attribute__((constructor)) void install_crash_stacks() {
    const char* on = std::getenv("TAVREL_CRASH_STACKS");
    if (!on || !*on || *on == '0') return;
    // Where only a process's ancestors may trace it, its own child may too.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    struct sigaction sa {};
    sa.sa_handler = on_crash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &sa, nullptr);
}

}  // namespace

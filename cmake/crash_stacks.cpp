// Linked into every test program: when TAVREL_CRASH_STACKS is set (CI sets
// it for the main tree), a test process that crashes writes every thread's
// stack to its standard error before it dies, so that a crash that comes
// once in a hundred runs shows where it happened in ctest's output. gdb
// attaches from a child process; the crashing thread waits in the handler
// until it is done. (The sanitizer trees leave it unset: their own reports
// handle these signals.)
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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

// `id` as decimal text at the end of `buf`; returns where it starts.
char* decimal(long id, char* buf, std::size_t size) {
    char* p = buf + size - 1;
    *p = '\0';
    do {
        *--p = static_cast<char>('0' + id % 10);
        id /= 10;
    } while (id > 0 && p > buf);
    return p;
}

// The texts one after another into `buf` (cut to its size).
void join(char* buf, std::size_t size, std::initializer_list<const char*> texts) {
    std::size_t n = 0;
    for (const char* s : texts)
        for (; *s && n + 1 < size; ++s) buf[n++] = *s;
    buf[n] = '\0';
}

// Only calls that are safe in a signal handler.
void on_crash(int sig) {
    write_text("\n==== crash report: every thread's stack ====\n");
    // This process's id as text (a forked test process has its own), and
    // the crashing thread's: its stack comes again last, where the tail of
    // a long report shows it.
    char pid_text[24], tid_text[24], select[160];
    const char* p = decimal(static_cast<long>(getpid()), pid_text, sizeof pid_text);
    const char* t = decimal(static_cast<long>(syscall(SYS_gettid)), tid_text, sizeof tid_text);
    join(select, sizeof select,
         {"python [th.switch() for th in gdb.selected_inferior().threads() if th.ptid[1] == ", t,
          "]"});
    const pid_t child = fork();
    if (child == 0) {
        dup2(2, 1);
        execlp("gdb", "gdb", "-p", p, "-batch", "-nx", "-ex", "set pagination off", "-ex",
               "thread apply all bt 40", "-ex", "echo \\n==== the crashing thread ====\\n", "-ex",
               select, "-ex", "bt 40", static_cast<char*>(nullptr));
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

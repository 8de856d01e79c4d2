// The log writer: the one consumer of mailbox::log. Each line goes to
// debug.log and, unchanged, to every connection subscribed to "logevents";
// the file turns over past 102400 bytes, keeping debug.log.0 (newest) to
// debug.log.3 (oldest). Every file is readable by its owner only: the log
// tells what the station did and with whom.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "backend/backend.h"
#include "backend/log_files.h"
#include "bus/log.h"
#include "bus/mailboxes.h"
#include "messagetype.pb.h"

namespace tavrel {

log_files::log_files(const std::string& folder, long limit_bytes)
    : base(folder + "debug.log"), limit(limit_bytes) {
    open_file();
}

log_files::~log_files() {
    if (fd >= 0) ::close(fd);
}

void log_files::open_file() {
    // Created 0600 whatever the umask; an older file is tightened too.
    fd = ::open(base.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::fchmod(fd, 0600);
    else
        TAVREL_LOG(WARNING, "cannot open the log file " + base + ": " + std::strerror(errno));
}

void log_files::write_all(const std::string& text) {
    std::size_t done = 0;
    while (fd >= 0 && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void log_files::append(const std::string& line) { write_all(line); }

bool log_files::over_limit() {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > limit;
}

void log_files::turn_over() {
    write_all("=== Log file turned over ===\r\n");
    if (fd >= 0) ::close(fd);
    fd = -1;
    // Renaming and removing act on a link itself, never on what it names.
    std::remove((base + "." + std::to_string(kept - 1)).c_str());
    for (int i = kept - 1; i >= 0; --i) {
        const std::string from = i == 0 ? base : base + "." + std::to_string(i - 1);
        const std::string to = base + "." + std::to_string(i);
        // The older files do not exist yet on the first turn-overs.
        if (std::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT)
            TAVREL_LOG(WARNING, "Rename Error: " + std::string(std::strerror(errno)));
    }
    open_file();
    write_all("=== New log file starting ===\r\n");
}

void backend::log_event_loop() {
    mailbox::mailbox& box = mailbox::log();
    std::string line;
    while (running.load()) {
        box.wait();
        if (!running.load()) break;
        while (box.fetch(line)) write_log_line(line);
    }
    // What the stop itself said (a step it left waiting, say) is in the
    // file when the program ends.
    while (box.fetch(line)) write_log_line(line);
}

void backend::write_log_line(const std::string& given) {
    // One line feed ends every line, whoever built it.
    std::string line = given;
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    logs->append(line);
    std::lock_guard<std::mutex> lk(connections_mutex);
    for (auto& c : connections)
        if (c.second.subscriptions & 0x01) event_msg(c.first, c.second, LOG_EVENT, line);
    if (logs->over_limit()) logs->turn_over();
}

}  // namespace tavrel

// The log writer: the one consumer of mailbox::log. Each line goes to
// debug.log and, unchanged, to every connection subscribed to "logevents";
// the file turns over past 102400 bytes, keeping debug.log.0 (newest) to
// debug.log.3 (oldest).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "backend/backend.h"
#include "backend/log_files.h"
#include "bus/mailboxes.h"
#include "messagetype.pb.h"

namespace tavrel {

log_files::log_files(const std::string& folder, long limit_bytes)
    : base(folder + "debug.log"), limit(limit_bytes) {
    file.open(base, std::ios::out | std::ios::binary | std::ios::app);
}

void log_files::append(const std::string& line) {
    if (!file.is_open()) return;
    file << line;
    file.flush();
}

bool log_files::over_limit() {
    if (!file.is_open()) return false;
    file.seekp(0, std::ios::end);
    return static_cast<long>(file.tellp()) > limit;
}

void log_files::turn_over() {
    file << "=== Log file turned over ===\r\n";
    file.flush();
    file.close();
    std::remove((base + "." + std::to_string(kept - 1)).c_str());
    for (int i = kept - 1; i >= 0; --i) {
        const std::string from = i == 0 ? base : base + "." + std::to_string(i - 1);
        const std::string to = base + "." + std::to_string(i);
        if (std::rename(from.c_str(), to.c_str()) != 0)
            std::cout << "Rename Error: " << std::strerror(errno) << std::endl;
    }
    file.clear();
    file.open(base, std::ios::out | std::ios::binary | std::ios::app);
    file << "=== New log file starting ===\r\n";
}

void backend::log_event_loop() {
    mailbox::mailbox& box = mailbox::log();
    std::string line;
    while (running.load()) {
        box.wait();
        if (!running.load()) break;
        while (box.fetch(line)) write_log_line(line);
    }
}

void backend::write_log_line(const std::string& line) {
    logs->append(line);
    std::lock_guard<std::mutex> lk(connections_mutex);
    for (auto& c : connections)
        if (c.second.subscriptions & 0x01) event_msg(c.first, LOG_EVENT, line);
    if (logs->over_limit()) logs->turn_over();
}

}  // namespace tavrel

/*
 * Implements the queue with two separate locks, one for the messages and one for the wake flag,
 * which are never held together. A producer changes the queue first and then raises the flag, so a
 * consumer that wakes finds the message. The flag does not count: several deliveries may cause one
 * wake-up, so the consumer has to empty the queue before it waits again.
 */
#include "mailbox.h"

#include <chrono>
#include <iostream>

namespace tavrel {

namespace mailbox {

mailbox::mailbox(const std::string& n) : name(n) {}

bool mailbox::deliver(const std::string& message) {
    std::size_t n;
    bool dropped = false, first = false;
    {
        std::lock_guard<std::mutex> lk(queue_mutex);
        n = queue.size();
        if (n < capacity) {
            queue.push_back(message);
        } else {
            dropped = true;
            first = overflow_dropped++ == 0;
        }
    }
    // Wake the consumer even on overflow: it is the one that can make room.
    notify();
    // Printed after the lock is released, so slow terminal output does not hold up other threads
    // at the queue.
    if (first) std::cerr << "*** ERROR OVERFLOW (" << n << ") ON MAILBOX " << name << std::endl;
    return !dropped;
}

void mailbox::notify() {
    {
        std::lock_guard<std::mutex> lk(signal_mutex);
        signalled = 1;
    }
    signal_cv.notify_all();
}

void mailbox::wait() {
    std::unique_lock<std::mutex> lk(signal_mutex);
    signal_cv.wait(lk, [this] { return signalled == 1; });
    signalled = 0;
}

// Returns nothing, so the caller cannot tell a time-out from a wake-up and has to look at the
// queue. A flag that is already raised ends the wait at once.
void mailbox::wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lk(signal_mutex);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    signal_cv.wait_until(lk, until, [this] { return signalled == 1; });
    signalled = 0;
}

bool mailbox::have_mail() {
    std::lock_guard<std::mutex> lk(queue_mutex);
    return !queue.empty();
}

bool mailbox::fetch(std::string& dest) {
    unsigned long ended = 0;
    {
        std::lock_guard<std::mutex> lk(queue_mutex);
        if (queue.empty()) return false;
        dest = std::move(queue.front());
        queue.pop_front();
        // The overflow ends only at 500 waiting messages, not at 999; otherwise a queue hovering
        // at its limit would report a start and an end again and again.
        if (overflow_dropped > 0 && queue.size() <= capacity / 2) {
            ended = overflow_dropped;
            overflow_dropped = 0;
        }
    }
    if (ended > 0)
        std::cerr << "*** ERROR OVERFLOW (" << capacity << ") ON MAILBOX " << name
                  << " is over: " << ended << " messages were dropped" << std::endl;
    return true;
}

std::size_t mailbox::size() {
    std::lock_guard<std::mutex> lk(queue_mutex);
    return queue.size();
}

bool mailbox::take_owed_reply() {
    int n = owed.load();
    // A failed exchange reloads n, so the loop tests the fresh count and owed never drops below
    // zero, even with several threads here.
    while (n > 0)
        if (owed.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

bool mailbox::deliver_coalesced(const std::string& message) {
    bool appended = false;
    {
        std::lock_guard<std::mutex> lk(queue_mutex);
        if (queue.empty()) {
            queue.push_back(message);
            appended = true;
        }
    }
    notify();
    return appended;
}

void mailbox::drain() {
    owed.store(0);
    {
        std::lock_guard<std::mutex> lk(queue_mutex);
        queue.clear();
        overflow_dropped = 0;
    }
    std::lock_guard<std::mutex> lk(signal_mutex);
    signalled = 0;
}

}  // namespace mailbox

}  // namespace tavrel

/*
 * Implements both timers as a single absolute deadline compared with the clock on each call, with
 * 0 standing for stopped. A mutex in each object guards its fields, so calls from several threads
 * see a consistent state. Pausing turns the deadline into a saved remainder, and resuming turns it
 * back.
 */
#include "timer.h"

#include <iostream>

#include "bus/log.h"
#include "clock.h"

namespace tavrel {

using tavrel::clock::now_ms;
using tavrel::clock::now_us;

timer& timer::operator=(const timer& other) {
    // Without this check the same mutex would be locked twice below.
    if (this == &other) return *this;
    // Both locks at once: two timers assigned to each other from two threads
    // must not deadlock.
    std::scoped_lock both(lock, const_cast<timer&>(other).lock);
    deadline = other.deadline;
    paused_remaining = other.paused_remaining;
    started_with_ms = other.started_with_ms;
    return *this;
}

void timer::start(int ms) {
    std::lock_guard<std::mutex> lk(lock);
    started_with_ms = ms;
    deadline = now_ms() + ms;
}

void timer::stop() {
    std::lock_guard<std::mutex> lk(lock);
    deadline = 0;
}

bool timer::stopped() const {
    std::lock_guard<std::mutex> lk(lock);
    return deadline == 0;
}

bool timer::expired() {
    std::lock_guard<std::mutex> lk(lock);
    // Strict comparison: a timer started with 10 at time 500 is not expired at 510, but is at 511.
    return deadline != 0 && deadline < now_ms();
}

int64_t timer::remaining() const {
    std::lock_guard<std::mutex> lk(lock);
    return deadline - now_ms();
}

void timer::pause() {
    std::lock_guard<std::mutex> lk(lock);
    int64_t now = now_ms();
    if (deadline != 0 && deadline > now) {
        paused_remaining = deadline - now;
        deadline = 0;
    }
}

void timer::resume() {
    std::lock_guard<std::mutex> lk(lock);
    // With nothing saved the remainder is 0, so the timer expires as soon as the clock moves on.
    // The remainder is used up here, and a second resume does not add it again.
    deadline = now_ms() + paused_remaining;
    paused_remaining = 0;
}

void interval_timer::start(int us) {
    std::lock_guard<std::mutex> lk(lock);
    interval_us = us;
    deadline = now_us() + us;
    TAVREL_LOGS(DEBUG) << "usecs = " << us << " value: " << deadline << std::endl;
}

void interval_timer::stop() {
    std::lock_guard<std::mutex> lk(lock);
    deadline = 0;
}

bool interval_timer::stopped() {
    std::lock_guard<std::mutex> lk(lock);
    return deadline == 0;
}

int64_t interval_timer::remaining() {
    std::lock_guard<std::mutex> lk(lock);
    return deadline - now_us();
}

void interval_timer::next_interval() {
    std::lock_guard<std::mutex> lk(lock);
    // Adding to the old deadline rather than to now keeps small delays from accumulating: with a
    // period of 100, a call at 130 for the deadline 100 gives 200, not 230.
    deadline += interval_us;
    int64_t now = now_us();
    if (deadline != 0 && deadline < now) deadline = now + interval_us;
}

}  // namespace tavrel

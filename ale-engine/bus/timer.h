// timer: a thread-safe one-shot deadline in milliseconds that can be paused
// and resumed. interval_timer: a periodic deadline in microseconds for pacing
// sample output. Neither sleeps nor owns a thread: their users poll them.
// Both run on tavrel::clock (steady, or the tests' manual clock).
#pragma once

#include <cstdint>
#include <mutex>

namespace tavrel {

class timer {
public:
    timer() = default;
    timer(const timer&) = delete;  // owners build a stopped timer and assign
    timer& operator=(const timer& other);

    void start(int ms);  // restarts a running timer
    void stop();         // keeps a saved pause remainder
    bool stopped() const;
    bool expired();             // running and its deadline strictly passed
    int64_t remaining() const;  // may be negative; a stopped timer gives -now
    void pause();               // only a running, unexpired timer
    void resume();              // deadline = now + what was left at pause
    int started_with() const {
        std::lock_guard<std::mutex> lk(lock);
        return started_with_ms;
    }

private:
    int64_t deadline = 0;  // ms; 0 = stopped
    int64_t paused_remaining = 0;
    mutable std::mutex lock;
    int32_t started_with_ms = 0;
};

class interval_timer {
public:
    interval_timer() = default;
    interval_timer(const interval_timer&) = delete;
    interval_timer& operator=(const interval_timer&) = delete;

    void start(int us);
    void stop();
    bool stopped();
    int64_t remaining();  // µs; negative when the caller is late
    // Next period; a caller that fell a whole period behind skips the lost
    // periods instead of catching up with a burst.
    void next_interval();

private:
    int64_t deadline = 0;  // µs; 0 = stopped
    std::mutex lock;
    int32_t interval_us = 0;
};

}  // namespace tavrel

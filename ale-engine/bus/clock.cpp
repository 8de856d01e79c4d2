/*
 * Serves engine time from the steady clock, or from a settable counter shared by all threads while
 * the manual flag is up.
 */
#include "clock.h"

#include <atomic>
#include <chrono>

namespace tavrel {

namespace clock {

namespace {
std::atomic<bool> manual{false};
std::atomic<int64_t> manual_us{0};
}  // namespace

int64_t now_us() {
    if (manual.load(std::memory_order_acquire)) return manual_us.load();
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void install_manual(int64_t start_us) {
    // The start value goes in before the flag, so a thread that sees the flag also sees the value.
    manual_us.store(start_us);
    manual.store(true, std::memory_order_release);
}

void advance_us(int64_t us) { manual_us.fetch_add(us); }

void use_steady() { manual.store(false, std::memory_order_release); }

}  // namespace clock

}  // namespace tavrel

// The engine's clock for durations and time-outs: the steady clock, so a step
// of the wall clock neither fires nor stalls a time-out. Tests replace it with
// a manual clock and drive time-outs without sleeping.
#pragma once

#include <cstdint>

namespace tavrel {

namespace clock {

// Microseconds on the steady clock (or on the installed manual clock).
int64_t now_us();
inline int64_t now_ms() { return now_us() / 1000; }

// Manual clock for tests: once installed, now_us() only moves when advanced.
void install_manual(int64_t start_us = 1'000'000'000);
void advance_us(int64_t us);
inline void advance_ms(int64_t ms) { advance_us(ms * 1000); }
// Back to the steady clock.
void use_steady();

}  // namespace clock

}  // namespace tavrel

// The program's stop, bounded. A sound server that does not answer (a JACK
// server frozen or wedged) keeps every call of the sound library into it
// waiting, with no time-out: a stream's stop and close, PortAudio's restart
// and its last terminate. The programs (the engine alone, the station)
// begin the stop here when asked to end, after which:
//  - the stop names each of its steps (step()), so a stop held anywhere can
//    say where;
//  - work that may wait on the sound server goes through run_bounded(): past
//    its bound it is left to finish on a thread of its own, the log says so,
//    and the stop goes on (the databases are closed after it);
//  - a last guard ends the process `guard_ms` after the stop began, writing
//    which step held it to the terminal and to the log file: status 0 once
//    the stop has released PTT and closed the databases (orderly()), 1
//    before;
//  - finish(), last in main, returns when nothing was left behind, and
//    otherwise ends the process at once with the given status: what was
//    left may still run inside the sound library, and must not meet the
//    static destructors. A JACK server drops a client whose process ends.
// Before begin() (tests, a library on its own) run_bounded() runs its work
// in place and nothing is guarded.
#pragma once

#include <functional>
#include <string>

namespace tavrel {

namespace stopping {

// Within ten seconds of the request, with room for the last lines.
constexpr int guard_ms = 8000;
// A stream's stop and close take well under a second even on a busy machine.
constexpr int sound_bound_ms = 2500;

// The stop begins; `log_file` is the log the guard appends its line to.
void begin(const std::string& log_file, int guard = guard_ms);
// For a program whose stop signal is taken by a thread that may itself be
// held (the station's window thread, inside a sound-library call): readies
// the guard, idle, so that begin_from_signal() can start it.
void arm(const std::string& log_file, int guard = guard_ms);
// Async-signal-safe: a stop signal came; the guard of an armed program
// starts counting, whether or not the stop itself begins.
void begin_from_signal();
bool under_way();
// The step now under way (any thread; the guard names the latest).
void step(const std::string& what);
// PTT released and the databases closed: a stop ended by the guard from now
// on is still an orderly one.
void orderly();
// Runs `work`; while a stop is under way, on a thread of its own, waiting
// `ms` at most. False when it was left running (then logged, and named by
// finish()); the work must own everything it touches.
bool run_bounded(const std::string& what, std::function<void()> work, int ms = sound_bound_ms);
// What was left running, in order ("" when nothing).
std::string left_behind();
// Last in main: returns when nothing was left behind; otherwise writes what
// was to the log file and ends the process with `status`.
void finish(int status);

}  // namespace stopping

}  // namespace tavrel

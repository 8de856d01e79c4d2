// One PortAudio library per process, shared by every user of it (the modem's
// sound device and the operator's headset audio). PortAudio counts its
// initialisations, so one user's terminate-and-initialise does nothing while
// another holds it, and the device list is never read again: a sound server
// that went away and came back would stay invisible. A restart here is for
// the whole process: every user closes its streams, PortAudio is terminated
// and initialised once, and the users reopen.
#pragma once

#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace tavrel {

namespace portaudio {

class user {
public:
    virtual ~user() = default;
    // Before a restart: close every stream of this user.
    virtual void pa_suspend() = 0;
    // After a restart: reopen what pa_suspend closed.
    virtual void pa_resume() = 0;
};

// The first attach initialises PortAudio, the last detach terminates it
// (not once the program's stop has begun: see bus/stopping.h).
void attach(user* u);
void detach(user* u);

// Held (shared) around every PortAudio call: reading the device list here,
// stream calls through streams() below. A restart takes it exclusive.
std::shared_lock<std::shared_mutex> use();

// Held around every call that opens, starts, stops or closes a stream, by
// every user, so that one such call runs at a time in the process: a host
// API hands each of these orders to its audio thread through state of the
// whole library (JACK's through one slot per kind of order and one
// condition that every waiter shares), and two at once from two threads can
// lose or swap an order: a stream added or removed behind its opener's back,
// a stream freed while the audio thread still calls it. Device lists only
// need use(). A call blocked on a frozen sound server holds it: the other
// users' opens and closes wait too, as they would on that server anyway.
// Each order is followed by a short settling time before the next may
// start (see the destructor).
class stream_guard {
public:
    stream_guard();
    ~stream_guard();
    stream_guard(const stream_guard&) = delete;
    stream_guard& operator=(const stream_guard&) = delete;

private:
    std::shared_lock<std::shared_mutex> lib;
    std::unique_lock<std::mutex> one_at_a_time;
};
inline stream_guard streams() { return stream_guard(); }

// Counts restarts; a stream opened in an earlier generation no longer exists
// and must not be stopped or closed.
uint64_t generation();

// A user found a stream that its host shut down under it (a JACK server that
// went away): PortAudio cannot stop or close such a stream without waiting
// minutes for a callback that never comes, and terminating PortAudio closes
// every stream it still holds. The user forgets the stream instead and says
// so here; from then on this process cannot restart PortAudio.
void stream_lost();
bool restartable();

// Terminates and re-initialises PortAudio for the whole process. The
// initiator manages its own streams; every other user is suspended and
// resumed around the restart. Must not be called while holding use().
// False (nothing done) when a lost stream makes a restart impossible.
bool restart(user* initiator);

}  // namespace portaudio

}  // namespace tavrel

#include "portaudio_runtime.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "bus/log.h"
#include "bus/stopping.h"

namespace tavrel {

namespace portaudio {

namespace {
struct state {
    std::mutex users_mutex;  // the user list
    std::vector<user*> users;
    std::mutex restart_mutex;  // one restart at a time
    std::shared_mutex lib;     // PortAudio itself
    std::mutex streams;        // stream orders, one at a time (taken inside lib)
    std::atomic<uint64_t> gen{0};
    std::atomic<bool> lost{false};
};
state& st() {
    static state* s = new state;  // never destroyed: users may outlive statics
    return *s;
}
// Pa_Initialize probes every ALSA card and the JACK server; on a machine
// without a sound card (or without JACK) both libraries print dozens of lines
// to the terminal. What they say goes to the log as DEBUG lines instead: a
// device that cannot be opened is reported by PortAudio's own error, and
// -verbose shows the libraries' details.
void alsa_says(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    (void)file;
    (void)line;
    (void)err;
    TAVREL_LOGS(DEBUG) << "ALSA " << (function ? function : "") << ": " << text;
}
void jack_says(const char* text) { TAVREL_LOGS(DEBUG) << "JACK: " << text; }

void quiet_sound_libraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(alsa_says);
        jack_set_error_function(jack_says);
        jack_set_info_function(jack_says);
    });
}
}  // namespace

void attach(user* u) {
    state& s = st();
    std::lock_guard<std::mutex> r(s.restart_mutex);
    std::lock_guard<std::mutex> lk(s.users_mutex);
    if (s.users.empty()) {
        std::unique_lock<std::shared_mutex> x(s.lib);
        quiet_sound_libraries();
        PaError e = Pa_Initialize();
        if (e != paNoError)
            TAVREL_LOGS(ERROR) << "Pa_Initialize: " << Pa_GetErrorText(e) << std::endl;
    }
    s.users.push_back(u);
}

void detach(user* u) {
    state& s = st();
    std::lock_guard<std::mutex> r(s.restart_mutex);
    std::lock_guard<std::mutex> lk(s.users_mutex);
    auto it = std::find(s.users.begin(), s.users.end(), u);
    if (it == s.users.end()) return;
    s.users.erase(it);
    // At the program's stop the last user leaves PortAudio as it is: its
    // terminate closes the JACK client and waits for the server's answer,
    // with no time-out, and the server drops the client of a process that
    // ends anyway.
    if (s.users.empty() && stopping::under_way()) {
        TAVREL_LOG(DEBUG, "the program stops: PortAudio is left to the end of the process");
        return;
    }
    if (s.users.empty() && !s.lost.load()) {
        std::unique_lock<std::shared_mutex> x(s.lib);
        Pa_Terminate();
        s.gen.fetch_add(1);
    }
}

std::shared_lock<std::shared_mutex> use() { return std::shared_lock<std::shared_mutex>(st().lib); }

stream_guard::stream_guard() : lib(st().lib), one_at_a_time(st().streams) {}

// JACK's client library walks the client's list of ports on its own
// notification thread when the server recomputes latencies after a graph
// change (a port added, removed, connected), and takes no lock against the
// port registrations of the client's other threads. PortAudio's JACK host
// has one client for all of the process's streams, so an open or close
// that follows another at once changed that list under the walk the first
// one brought about, and the process died in libjack now and then (seen in
// bursts of reopens, and in code-plug loads that rebuild the sound card
// beside the headset's stream). The server sends those notifications
// within a few periods of the change: the next order waits that long.
stream_guard::~stream_guard() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

uint64_t generation() { return st().gen.load(); }

void stream_lost() { st().lost.store(true); }

bool restartable() { return !st().lost.load(); }

bool restart(user* initiator) {
    state& s = st();
    std::lock_guard<std::mutex> r(s.restart_mutex);
    if (s.lost.load()) return false;
    std::vector<user*> others;
    {
        std::lock_guard<std::mutex> lk(s.users_mutex);
        for (user* u : s.users)
            if (u != initiator) others.push_back(u);
    }
    for (user* u : others) u->pa_suspend();
    {
        std::unique_lock<std::shared_mutex> x(s.lib);
        Pa_Terminate();
        s.gen.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PaError e = Pa_Initialize();
        if (e != paNoError)
            TAVREL_LOGS(ERROR) << "Pa_Initialize: " << Pa_GetErrorText(e) << std::endl;
    }
    for (user* u : others) u->pa_resume();
    return true;
}

}  // namespace portaudio

}  // namespace tavrel

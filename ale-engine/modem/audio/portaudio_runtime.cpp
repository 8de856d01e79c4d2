#include "portaudio_runtime.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel {

namespace portaudio {

namespace {
struct state {
    std::mutex users_mutex;  // the user list
    std::vector<user*> users;
    std::mutex restart_mutex;  // one restart at a time
    std::shared_mutex lib;     // PortAudio itself
    std::atomic<uint64_t> gen{0};
    std::atomic<bool> lost{false};
};
state& st() {
    static state* s = new state;  // never destroyed: users may outlive statics
    return *s;
}
}  // namespace

void attach(user* u) {
    state& s = st();
    std::lock_guard<std::mutex> r(s.restart_mutex);
    std::lock_guard<std::mutex> lk(s.users_mutex);
    if (s.users.empty()) {
        std::unique_lock<std::shared_mutex> x(s.lib);
        PaError e = Pa_Initialize();
        if (e != paNoError) std::cerr << "Pa_Initialize: " << Pa_GetErrorText(e) << std::endl;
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
    if (s.users.empty() && !s.lost.load()) {
        std::unique_lock<std::shared_mutex> x(s.lib);
        Pa_Terminate();
        s.gen.fetch_add(1);
    }
}

std::shared_lock<std::shared_mutex> use() { return std::shared_lock<std::shared_mutex>(st().lib); }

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
        if (e != paNoError) std::cerr << "Pa_Initialize: " << Pa_GetErrorText(e) << std::endl;
    }
    for (user* u : others) u->pa_resume();
    return true;
}

}  // namespace portaudio

}  // namespace tavrel

// What the tests' small JACK clients (tavrel-air-noise, tavrel-air-play)
// share: their client opened on the tests' server, never starting one, and
// the signals that end them, which the main thread waits for.
#pragma once

#include <jack/jack.h>
#include <signal.h>

#include <cstdio>

namespace tavrel {

namespace jack_tool {

// SIGTERM and SIGINT blocked in every thread, for `wait_for_stop()`; then
// the client `name` opened exactly so named (nullptr, said on standard
// error, when it cannot be).
inline jack_client_t* open_client(const char* name, sigset_t& stop) {
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    jack_status_t status;
    jack_client_t* client = jack_client_open(
        name, static_cast<jack_options_t>(JackNoStartServer | JackUseExactName), &status);
    if (!client) std::fprintf(stderr, "cannot open JACK client %s (status 0x%x)\n", name, status);
    return client;
}

// Activates the client with `process`: false, said, when it cannot be
// (the client is then closed).
inline bool activate(jack_client_t* client, JackProcessCallback process) {
    jack_set_process_callback(client, process, nullptr);
    if (jack_activate(client) == 0) return true;
    std::fprintf(stderr, "cannot activate the JACK client\n");
    jack_client_close(client);
    return false;
}

// Says "ready", then waits for SIGTERM or SIGINT.
inline void serve_until_stopped(sigset_t& stop) {
    std::printf("ready\n");
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
}

// Takes the client away.
inline void close_client(jack_client_t* client) {
    jack_deactivate(client);
    jack_client_close(client);
}

}  // namespace jack_tool

}  // namespace tavrel

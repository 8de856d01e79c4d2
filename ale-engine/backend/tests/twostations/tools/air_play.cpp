// tavrel-air-play: another station on the air between two stations on a
// JACK server: plays a WAV file (at the server's rate) on its output port
// "out", which whoever starts it wires into the stations' inputs.
//
//   tavrel-air-play CLIENT_NAME FILE.wav [GAIN]
//
// Prints "ready" once its port exists. Each line "play" on standard input
// plays the file once from the next period, scaled by GAIN (default 0.5);
// "played" is printed when its last sample has gone out. Silent otherwise.
// Runs until SIGTERM or SIGINT, or until standard input ends.
#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "jack_tool.h"
#include "modem/sim/wav.h"

namespace {

jack_port_t* out_port = nullptr;
std::vector<float> audio;
float gain = 0.5f;
// The next sample to play; audio.size() when idle. Set by the main thread
// only while idle, advanced by the process callback only while playing.
std::atomic<size_t> next{0};

int process(jack_nframes_t n, void*) {
    float* out = static_cast<float*>(jack_port_get_buffer(out_port, n));
    size_t from = next.load();
    size_t at = from;
    for (jack_nframes_t i = 0; i < n; ++i) out[i] = at < audio.size() ? gain * audio[at++] : 0.0f;
    // A "play" that came meanwhile stands.
    next.compare_exchange_strong(from, at);
    return 0;
}

bool load(const char* path, std::vector<float>& samples, int& rate) {
    tavrel::sim::wav_reader r;
    std::string error;
    if (!r.open(path, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    rate = r.rate();
    std::vector<float> block(8192);
    for (long n; (n = r.read(block.data(), static_cast<long>(block.size()), error)) > 0;)
        samples.insert(samples.end(), block.begin(), block.begin() + n);
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    return error.empty() && !samples.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: tavrel-air-play CLIENT_NAME FILE.wav [GAIN]\n");
        return 2;
    }
    if (argc == 4) gain = static_cast<float>(std::atof(argv[3]));
    int file_rate = 0;
    if (!load(argv[2], audio, file_rate)) return 1;
    next = audio.size();

    sigset_t stop;
    jack_client_t* client = tavrel::jack_tool::open_client(argv[1], stop);
    if (!client) return 1;
    if (static_cast<int>(jack_get_sample_rate(client)) != file_rate) {
        std::fprintf(stderr, "the file's rate %d is not the server's %u\n", file_rate,
                     jack_get_sample_rate(client));
        jack_client_close(client);
        return 1;
    }
    out_port = jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!out_port) {
        std::fprintf(stderr, "cannot register the port\n");
        jack_client_close(client);
        return 1;
    }
    if (!tavrel::jack_tool::activate(client, process)) return 1;
    std::atomic<bool> done{false};
    // Standard input's commands, on a thread of their own; the main thread
    // waits for the signal that ends the program.
    std::thread commands([&] {
        std::string line;
        while (!done && std::getline(std::cin, line)) {
            if (line != "play") continue;
            if (next.load() < audio.size()) continue;  // playing already
            next = 0;
            while (!done && next.load() < audio.size())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::printf("played\n");
            std::fflush(stdout);
        }
        done = true;
        kill(getpid(), SIGTERM);
    });
    tavrel::jack_tool::serve_until_stopped(stop);
    done = true;
    tavrel::jack_tool::close_client(client);
    // The command thread may sit in a read that never returns.
    commands.detach();
    return 0;
}

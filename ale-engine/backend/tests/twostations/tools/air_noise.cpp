// tavrel-air-noise: the air between two stations on a JACK server, with
// white noise added. Two paths, each an input and an output port
// ("ab_in" -> "ab_out", "ba_in" -> "ba_out"); whoever starts it wires the
// stations' ports through them.
//
//   tavrel-air-noise CLIENT_NAME SNR_DB
//
// The signal on each path is a constant-envelope tone sequence, so its power
// is taken as the highest 20 ms average seen so far; until a signal has
// passed the path carries no noise. The noise is white over the whole band,
// its power set so that the signal-to-noise ratio in a 3 kHz channel is
// SNR_DB. Prints "ready" once its ports exist; runs until SIGTERM or SIGINT.
#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "jack_tool.h"

namespace {

struct path {
    jack_port_t* in = nullptr;
    jack_port_t* out = nullptr;
    double avg_power = 0;   // about 20 ms
    double peak_power = 0;  // the signal's power
    std::mt19937 rng;
    std::normal_distribution<float> gauss{0.0f, 1.0f};
};

path paths[2];
double noise_scale = 1;  // noise power over signal power, whole band
double avg_coeff = 0;

int process(jack_nframes_t n, void*) {
    for (path& p : paths) {
        const float* in = static_cast<const float*>(jack_port_get_buffer(p.in, n));
        float* out = static_cast<float*>(jack_port_get_buffer(p.out, n));
        for (jack_nframes_t i = 0; i < n; ++i) {
            const double x = in[i];
            p.avg_power += avg_coeff * (x * x - p.avg_power);
            if (p.avg_power > p.peak_power) p.peak_power = p.avg_power;
            const double sigma = std::sqrt(p.peak_power * noise_scale);
            out[i] = static_cast<float>(x + sigma * p.gauss(p.rng));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tavrel-air-noise CLIENT_NAME SNR_DB\n");
        return 2;
    }
    const double snr_db = std::atof(argv[2]);
    sigset_t stop;
    jack_client_t* client = tavrel::jack_tool::open_client(argv[1], stop);
    if (!client) return 1;
    const double rate = jack_get_sample_rate(client);
    noise_scale = std::pow(10.0, -snr_db / 10.0) * (rate / 2.0) / 3000.0;
    avg_coeff = 1.0 / (0.020 * rate);
    const char* names[2][2] = {{"ab_in", "ab_out"}, {"ba_in", "ba_out"}};
    for (int k = 0; k < 2; ++k) {
        paths[k].rng.seed(12345u + static_cast<unsigned>(k));
        paths[k].in =
            jack_port_register(client, names[k][0], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        paths[k].out =
            jack_port_register(client, names[k][1], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!paths[k].in || !paths[k].out) {
            std::fprintf(stderr, "cannot register ports\n");
            jack_client_close(client);
            return 1;
        }
    }
    if (!tavrel::jack_tool::activate(client, process)) return 1;
    tavrel::jack_tool::serve_until_stopped(stop);
    tavrel::jack_tool::close_client(client);
    return 0;
}

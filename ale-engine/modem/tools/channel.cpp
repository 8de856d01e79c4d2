// modemtool channel in.wav out.wav: a recording as another station would
// hear it over HF (noise, frequency offset, sample-clock error, fading),
// made by the simulator the tests and benchmarks use.
#include "modem/sim/channel.h"

#include <cmath>
#include <iostream>

#include "command.h"
#include "modem/sim/wav.h"

namespace tavrel {

namespace {

// Checks every option before touching a file, so bad arguments end with 2 and leave the output
// alone; failures in reading or writing end with 1.
int channel(const std::vector<std::string>& args) {
    modemtool::options o;
    if (!o.parse(args, {"snr", "offset", "clock", "fading", "delay", "doppler", "power", "seed"}))
        return 2;
    if (o.positional().size() != 2) {
        std::cerr << "modemtool: channel needs an input and an output WAV file\n";
        return 2;
    }
    sim::channel_settings s;
    // A typed infinity is refused by get_double, but a default is returned unchecked, so leaving
    // --snr out is the way to an infinite ratio.
    auto snr = o.get_double("snr", INFINITY);
    auto offset = o.get_double("offset", 0);
    auto clock = o.get_double("clock", 0);
    auto power = o.get_double("power", 0);
    auto seed = o.get_int("seed", 1);
    // The getters have already printed their message.
    if (!snr || !offset || !clock || !power || !seed) return 2;
    // Must come before --delay and --doppler are read, because the named setting supplies their
    // defaults: `--fading good --delay 2` keeps good's 0.1 Hz Doppler and replaces its 0.5 ms.
    if (!named_fading(o.get("fading", "none"), s)) {
        std::cerr << "modemtool: --fading must be none, good or poor\n";
        return 2;
    }
    auto delay = o.get_double("delay", s.delay_ms);
    auto doppler = o.get_double("doppler", s.doppler_hz);
    if (!delay || !doppler) return 2;
    // The ranges are written as negated comparisons so that a NaN, for which every comparison is
    // false, is refused too.
    if (!(std::fabs(*offset) <= 1000) || !(std::fabs(*clock) <= 10000) || !(*power >= 0) ||
        !(*delay >= 0 && *delay <= 20) || !(*doppler >= 0 && *doppler <= 20) || *seed < 0 ||
        std::isnan(*snr)) {
        std::cerr << "modemtool: --offset within +-1000 Hz, --clock within +-10000 ppm, --delay "
                     "0..20 ms, --doppler 0..20 Hz, --power and --seed not negative\n";
        return 2;
    }
    s.snr_db = *snr;
    s.offset_hz = *offset;
    s.clock_ppm = *clock;
    s.signal_power = *power;
    s.seed = static_cast<unsigned>(*seed);
    // Giving either value turns fading on, even with --fading none.
    if (o.has("delay") || o.has("doppler")) s.fading = true;
    s.delay_ms = *delay;
    s.doppler_hz = *doppler;

    std::vector<float> in;
    int rate = 0;
    std::string error;
    if (!sim::read_wav(o.positional()[0], in, rate, error)) {
        std::cerr << "modemtool: " << o.positional()[0] << ": " << error << "\n";
        return 1;
    }
    // The simulator works at the recording's own rate, and the output is written at that rate.
    s.rate = rate;
    if (!sim::write_wav(o.positional()[1], sim::apply_channel(in, s), rate)) {
        std::cerr << "modemtool: cannot write " << o.positional()[1] << "\n";
        return 1;
    }
    return 0;
}

// Constructed during static initialization, which puts the command into the registry before main
// runs.
modemtool::registrar r("channel", "",
                       "in.wav out.wav [--snr DB] [--offset HZ] [--clock PPM] "
                       "[--fading none|good|poor] [--delay MS] [--doppler HZ] [--power P] "
                       "[--seed N]",
                       channel);

}  // namespace

}  // namespace tavrel

// modemtool encode cw: CW identification on the modem's 1625 Hz keying tone.
#include <iostream>

#include "command.h"
#include "encode_ccir_common.h"
#include "modem/sim/signals.h"

namespace tavrel {

namespace {

constexpr float cw_tone_hz = 1625.0f;

int encode_cw(const std::vector<std::string>& args) {
    modemtool::options o;
    if (!o.parse(args, {"text", "wpm", "rate", "o"})) return 2;
    auto wpm = o.get_int("wpm", 20);
    auto rate = o.get_int("rate", 48000);
    if (!wpm || !rate || !modemtool::rate_ok(*rate)) return 2;
    if (!o.has("text") || !o.has("o")) {
        std::cerr << "modemtool: --text and -o out.wav are required\n";
        return 2;
    }
    if (*wpm < 1 || *wpm > 1000) {
        std::cerr << "modemtool: --wpm must be 1..1000\n";
        return 2;
    }
    ccir493_4_encoder enc;
    enc.init(0, 0, cw_tone_hz, 0.0f, ccir493_4::sample_rate, 1.0f);
    if (enc.encode_cw(static_cast<int>(*wpm), o.get("text").c_str()) != 0) return 1;
    std::vector<float> audio;
    if (!sim::drain_encoder(enc, audio)) return 1;
    return modemtool::write_encoded(o.get("o"), audio, *rate);
}

modemtool::registrar reg("encode", "cw", "--text TEXT [--wpm N] [--rate 48000|8000] -o out.wav",
                         encode_cw);

}  // namespace

}  // namespace tavrel

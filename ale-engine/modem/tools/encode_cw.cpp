// modemtool encode cw: CW identification on the modem's 1625 Hz keying tone.
#include <cmath>
#include <iostream>

#include "command.h"
#include "encode_ccir_common.h"
#include "modem/sim/signals.h"

namespace tavrel {

namespace {

// Passed to init as the tone frequency; the encoder makes the keyed signal from it.
constexpr float cw_tone_hz = 1625.0f;
// An identification is a call sign; this many characters is far beyond one
// and keeps what is queued before the length is checked small.
constexpr size_t max_characters = 500;

int encode_cw(const std::vector<std::string>& args) {
    modemtool::options o;
    if (!o.parse(args, {"text", "wpm", "rate", "o"})) return 2;
    auto wpm = o.get_int("wpm", 20);
    auto rate = o.get_int("rate", 48000);
    // The order matters: both results are tested before *rate is read, since a value that did not
    // parse leaves nothing to dereference.
    if (!wpm || !rate || !modemtool::rate_ok(*rate)) return 2;
    if (!o.has("text") || !o.has("o")) {
        std::cerr << "modemtool: --text and -o out.wav are required\n";
        return 2;
    }
    if (*wpm < 1 || *wpm > 1000) {
        std::cerr << "modemtool: --wpm must be 1..1000\n";
        return 2;
    }
    const std::string text = o.get("text");
    // Checked before encoding, so the queue that queued_seconds measures later comes from 500
    // characters at most.
    if (text.empty() || text.size() > max_characters) {
        std::cerr << "modemtool: --text must hold 1 to " << max_characters << " characters\n";
        return 2;
    }
    // Runs before the Morse check, whose message echoes the offending character as it stands.
    if (!modemtool::printable("text", text)) return 2;
    // A character without a Morse string stops the command here, with its position counted from 1,
    // instead of reaching the encoder. Text such as "AB-1" is turned down at character 3.
    for (size_t i = 0; i < text.size(); ++i) {
        if (!ccir493_4_encoder::get_morse_string(text[i])) {
            std::cerr << "modemtool: --text has '" << text[i] << "' at character " << i + 1
                      << ": CW sends capitals A-Z and digits 0-9 only\n";
            return 2;
        }
    }
    ccir493_4_encoder enc;
    enc.init(0, 0, cw_tone_hz, 0.0f, ccir493_4::sample_rate, 1.0f);
    if (enc.encode_cw(static_cast<int>(*wpm), text.c_str()) != 0) {
        std::cerr << "modemtool: the CW encoder refused the text\n";
        return 2;
    }
    // The length depends on the characters as well as the speed, so it is known only once the text
    // is queued. Testing it before the queue is drained means an overlong text costs no audio
    // memory.
    const double seconds = modemtool::queued_seconds(enc);
    if (seconds > modemtool::max_seconds) {
        std::cerr << "modemtool: this text at " << *wpm << " wpm would take "
                  << std::lround(seconds / 60) << " minutes; a transmission may last at most "
                  << modemtool::max_seconds / 60 << " minutes\n";
        return 2;
    }
    std::vector<float> audio;
    // Turns everything queued into samples; status 1 marks a failure while working, as against 2
    // for bad arguments.
    if (!sim::drain_encoder(enc, audio)) return 1;
    return modemtool::write_encoded(o.get("o"), audio, *rate);
}

// Constructed before main runs, which puts the command in the registry main searches. main strips
// "encode" and "cw", so encode_cw sees only the options.
modemtool::registrar reg("encode", "cw",
                         "--text TEXT [--wpm 1..1000] [--rate 48000|8000] -o out.wav\n"
                         "      (capitals and digits, at most 500 characters and 10 minutes: "
                         "about 50 characters at 1 wpm)",
                         encode_cw);

}  // namespace

}  // namespace tavrel

// modemtool encode tune / revertive: the 750 Hz tune tone and the selective
// (650 Hz) and test (800 Hz) revertive answers.
#include <iostream>

#include "command.h"
#include "encode_ccir_common.h"
#include "modem/sim/signals.h"

namespace tavrel {

namespace {

// Unlike the revertive answers, the tune tone is not queued and drained: encode_test_tone fills a
// buffer whose size sets the duration.
int encode_tune(const std::vector<std::string>& args) {
    modemtool::options o;
    if (!o.parse(args, {"seconds", "amplitude", "rate", "o"})) return 2;
    auto secs = o.get_double("seconds", 2.0);
    auto amp = o.get_double("amplitude", 31.6);  // percent, as the setting
    auto rate = o.get_int("rate", 48000);
    if (!secs || !amp || !rate || !modemtool::rate_ok(*rate)) return 2;
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    // It also bounds the buffer allocated below.
    if (!(*secs > 0 && *secs <= modemtool::max_seconds)) {
        std::cerr << "modemtool: --seconds must be more than 0 and at most "
                  << modemtool::max_seconds << "\n";
        return 2;
    }
    if (!(*amp >= 0 && *amp <= 100)) {
        std::cerr << "modemtool: --amplitude must be 0..100 percent\n";
        return 2;
    }
    if (!o.has("o")) {
        std::cerr << "modemtool: -o out.wav is required\n";
        return 2;
    }
    ccir493_4_encoder enc;
    // init takes the amplitude as a fraction of full scale: the default 31.6 percent becomes
    // 0.316.
    enc.init(0, 0, 750.0f, 0.0f, ccir493_4::sample_rate, static_cast<float>(*amp) / 100.0f);
    // The sample count is cut to a whole number. 1.25 s gives 10000 samples, filled below as one
    // block of 8000 and one of 2000; a time under one sample gives an empty buffer and the loop
    // does not run.
    std::vector<float> audio(static_cast<size_t>(*secs * ccir493_4::sample_rate));
    // In blocks of at most one second, as the transmit chain asks for it.
    for (size_t at = 0; at < audio.size(); at += 8000)
        enc.encode_test_tone(audio.data() + at,
                             static_cast<unsigned>(std::min<size_t>(8000, audio.size() - at)));
    return modemtool::write_encoded(o.get("o"), audio, *rate);
}

int encode_revertive(const std::vector<std::string>& args) {
    modemtool::options o;
    if (!o.parse(args, {"type", "rate", "o"})) return 2;
    auto rate = o.get_int("rate", 48000);
    if (!rate || !modemtool::rate_ok(*rate)) return 2;
    const std::string type = o.get("type", "selective");
    // Only these two types pass, so the else branch below can take anything but "selective" to
    // mean "test".
    if ((type != "selective" && type != "test") || !o.has("o")) {
        std::cerr << "modemtool: --type selective|test and -o are required\n";
        return 2;
    }
    ccir493_4_encoder enc;
    if (type == "selective") {
        // The tone frequency is set by init and has to be in place before the answer is encoded;
        // the two answers differ in frequency as well as in the call that queues them.
        enc.init(0, 0, 650.0f, 0.0f, ccir493_4::sample_rate, 1.0f);
        enc.encode_selective_revertive();
    } else {
        enc.init(0, 0, 800.0f, 0.0f, ccir493_4::sample_rate, 1.0f);
        enc.encode_test_revertive();
    }
    std::vector<float> audio;
    // The encode calls above only queue the answer; draining produces the samples.
    if (!sim::drain_encoder(enc, audio)) return 1;
    return modemtool::write_encoded(o.get("o"), audio, *rate);
}

// Two commands register from this one source, told apart by their second word.
modemtool::registrar tune("encode", "tune",
                          "[--seconds S (at most 600)] [--amplitude PERCENT (0..100)] "
                          "[--rate 48000|8000] -o out.wav",
                          encode_tune);
modemtool::registrar rev("encode", "revertive",
                         "[--type selective|test] [--rate 48000|8000] -o out.wav",
                         encode_revertive);

}  // namespace

}  // namespace tavrel

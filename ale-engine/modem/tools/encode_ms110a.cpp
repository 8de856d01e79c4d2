// modemtool encode ms110a: a file of bytes as one serial-tone transmission
// at 48 kHz, or a file of codec2 frames as digital voice, a frame a call as
// the modem's encoder thread hands them over.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>

#include "command.h"
#include "encode_ccir_common.h"
#include "modem/ms110a/mil_std_188_110a_encoder.h"
#include "modem/sim/wav.h"

namespace tavrel {

namespace {

// codec2 at 1200 bit/s: 48 bits every 40 ms.
constexpr size_t voice_frame = 6;

int rate_index(long bps, bool voice) {
    if (voice && bps != 1200 && bps != 2400) return -1;
    switch (bps) {
        case 2400:
            return voice ? 1 : 2;
        case 1200:
            return voice ? 8 : 3;
        case 600:
            return 4;
        case 300:
            return 5;
        case 150:
            return 6;
        case 75:
            return 7;
        default:
            return -1;
    }
}

int encode_ms110a(const std::vector<std::string>& args) {
    modemtool::options o;
    if (!o.parse(args, {"rate", "interleave", "i", "o"}, {"voice"})) return 2;
    auto bps = o.get_int("rate", 1200);
    if (!bps) return 2;
    const bool voice = o.has("voice");
    const int index = rate_index(*bps, voice);
    if (index < 0) {
        std::cerr << "modemtool: --rate must be 75, 150, 300, 600, 1200 or 2400"
                  << (voice ? " (1200 or 2400 with --voice)" : "") << "\n";
        return 2;
    }
    const std::string il = o.get("interleave", "short");
    if (il != "short" && il != "long") {
        std::cerr << "modemtool: --interleave must be short or long\n";
        return 2;
    }
    if (!o.has("i") || !o.has("o")) {
        std::cerr << "modemtool: -i data.bin and -o out.wav are required\n";
        return 2;
    }
    std::ifstream in(o.get("i"), std::ios::binary);
    if (!in) {
        std::cerr << "modemtool: cannot read " << modemtool::shown(o.get("i")) << "\n";
        return 1;
    }
    // Read no more than a transmission of the longest allowed time holds.
    const size_t limit =
        static_cast<size_t>(modemtool::max_seconds * static_cast<double>(*bps) / 8);
    std::vector<uint8_t> data;
    char buf[4096];
    while (in && data.size() <= limit) {
        in.read(buf, sizeof buf);
        data.insert(data.end(), buf, buf + in.gcount());
    }
    if (in.bad()) {
        std::cerr << "modemtool: cannot read " << modemtool::shown(o.get("i")) << "\n";
        return 1;
    }
    if (data.size() > limit) {
        std::cerr << "modemtool: at " << *bps << " bit/s a transmission may carry at most " << limit
                  << " bytes (" << modemtool::max_seconds / 60 << " minutes)\n";
        return 2;
    }
    if (voice && data.size() % voice_frame != 0) {
        std::cerr << "modemtool: --voice takes whole " << voice_frame
                  << "-byte codec2 frames (c2enc 1200); the file holds " << data.size()
                  << " bytes\n";
        return 2;
    }
    mil_std_188_110a_encoder enc;
    enc.set_rate(index);
    enc.set_long_interleave(il == "long");
    // A piece at a time, keeping only the real part of what each returns:
    // ten minutes of audio is then 115 MB, not several times that.
    const size_t piece = voice ? voice_frame : 256;
    std::vector<float> audio;
    std::vector<std::complex<float>> out;
    int rc = 0;
    size_t at = 0;
    do {
        const size_t n = std::min(piece, data.size() - at);
        out.clear();
        rc = enc.run(2, at + n == data.size(), data.data() + at, static_cast<unsigned>(n), out);
        for (const auto& x : out) audio.push_back(x.real());
        at += n;
    } while (rc == 0 && at < data.size());
    if (rc != 0) {
        std::cerr << "modemtool: the serial-tone transmitter refused the transmission\n";
        return 1;
    }
    if (!sim::write_wav(o.get("o"), audio, mil_std_188_110a_encoder::sample_rate)) {
        std::cerr << "modemtool: cannot write " << modemtool::shown(o.get("o")) << "\n";
        return 1;
    }
    return 0;
}

modemtool::registrar reg("encode", "ms110a",
                         "[--rate 75|150|300|600|1200|2400 (bit/s)] [--interleave short|long] "
                         "[--voice] -i data.bin -o out.wav\n"
                         "      (a 48 kHz transmission around 1800 Hz; --voice sends codec2 "
                         "frames of 6 bytes as digital voice, at 1200 or 2400 bit/s)",
                         encode_ms110a);

}  // namespace

}  // namespace tavrel

/*
 * Helpers the encode subcommands share around the encoder. A subcommand checks its rate and text
 * here before it encodes, can ask how long the queued transmission will last before any audio is
 * made, and at the end hands over its 8000 samples/s audio to be written. Messages go to standard
 * error.
 */
#include "encode_ccir_common.h"

#include <cmath>
#include <iostream>

#include "bus/log.h"
#include "modem/channel/tx_chain.h"
#include "modem/sim/wav.h"

namespace tavrel {

namespace modemtool {

bool rate_ok(long rate) {
    if (rate == 8000 || rate == 48000) return true;
    std::cerr << "modemtool: --rate must be 8000 (the encoder's own rate) or 48000\n";
    return false;
}

double queued_seconds(const ccir493_4_encoder& enc) {
    // A queued word counts as 10 bits. With 80 samples per bit, 100 words would be 80000 samples,
    // or 10 s at 8000 samples/s.
    return double(enc.queued_words().size()) * 10 * enc.get_samples_per_bit() /
           ccir493_4::sample_rate;
}

bool printable(const char* option, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a byte such as 0xC3 would be negative, and c >> 4 below would
        // index before the start of hex.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) {
            static const char hex[] = "0123456789ABCDEF";
            std::cerr << "modemtool: --" << option << " holds "
                      << (c < 0x20 || c == 0x7F ? "a control character" : "a byte that is no ASCII")
                      << " (0x" << hex[c >> 4] << hex[c & 15] << ") at character " << i + 1
                      << ": only printable ASCII characters can be sent\n";
            return false;
        }
    }
    return true;
}

void print_log_line(const std::string& line) { std::cerr << strip_control(line) << "\n"; }

int write_encoded(const std::string& path, const std::vector<float>& samples8k, long rate) {
    // At the audio channel's rate the file holds what the modem's transmit
    // chain would play.
    bool ok = rate == 48000
                  ? sim::write_wav(path, tavrel::tx_chain::channel_audio(samples8k), 48000)
                  : sim::write_wav(path, samples8k, 8000);
    if (!ok) {
        std::cerr << "modemtool: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}

}  // namespace modemtool

}  // namespace tavrel

/*
 * Formats the local time and numbers as text, and splits each block of received samples into
 * consecutive pieces of bounded length.
 */
#include "modem_rx.h"

#include <cstdio>
#include <ctime>

namespace tavrel {

std::string time_of_day_prefix() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    // Eight characters and the terminator fit the buffer, as in 13:05:09.
    std::strftime(buf, sizeof buf, "%T", &tm);
    return std::string("[") + buf + "]";
}

std::string fixed6(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

rx_chain::rx_chain() = default;

void rx_chain::decode(const float* samples, const double* freqs, int n, const rx_state& st,
                      rx_output& out) {
    // Samples and freqs advance together, so each sample keeps its own frequency; the last piece
    // may be shorter, and n <= 0 calls nothing.
    for (int done = 0; done < n;) {
        const int len = n - done < piece ? n - done : piece;
        decode_piece(samples + done, freqs + done, len, st, out);
        done += len;
    }
}

void rx_chain::decode_piece(const float*, const double*, int, const rx_state&, rx_output&) {}

}  // namespace tavrel

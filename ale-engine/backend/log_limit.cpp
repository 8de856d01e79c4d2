/*
 * Bounds the log in two ways: bounded_text() cuts and escapes one line's text, while log_limiter
 * thins out repeated lines and with_held() adds the number dropped to the next line that goes out.
 */
#include "backend/log_limit.h"

namespace tavrel {

std::string bounded_text(const std::string& text, std::size_t max) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    const std::size_t n = text.size() < max ? text.size() : max;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            out += "\\x";
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    if (n < text.size()) out += " ... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

bool log_limiter::admit(unsigned long& held, clock::time_point now) {
    std::lock_guard<std::mutex> lk(lock);
    // Only an admitted line moves the period on. With a period of 1000 ms, lines at 0, 300, 600
    // and 1000 let out the first and last, the last with held = 2.
    if (any && now - last < period) {
        ++count;
        return false;
    }
    any = true;
    last = now;
    held = count;
    count = 0;
    return true;
}

std::string with_held(const std::string& line, unsigned long held) {
    if (held == 0) return line;
    return line + " (" + std::to_string(held) + " more like it held back)";
}

}  // namespace tavrel

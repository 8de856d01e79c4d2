/*
 * Cuts incoming bytes into frames, checks them, and answers each request with a framed reply. feed
 * gathers bytes in partial_ across calls and hands each payload whose end byte and checksum are
 * right to handle, which logs it, stores its value and appends the reply to the caller's buffer.
 * The answer mode set on the radio decides whether a reply goes out and in what form.
 */
#include "micom3_sim.h"

#include <cstdio>

namespace tavrel {
namespace micom3sim {

namespace {

uint8_t sum(const std::vector<uint8_t>& bytes, size_t n) {
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i) s += bytes[i];
    return static_cast<uint8_t>(s & 0xFF);
}

uint32_t be32(const std::vector<uint8_t>& p, size_t at) {
    return (uint32_t(p[at]) << 24) | (uint32_t(p[at + 1]) << 16) | (uint32_t(p[at + 2]) << 8) |
           p[at + 3];
}

}  // namespace

std::vector<uint8_t> frame(const std::vector<uint8_t>& payload) {
    // The length byte counts the payload alone, so a payload must not exceed 255 bytes.
    std::vector<uint8_t> f = {0x24, static_cast<uint8_t>(payload.size()), 0x18};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(sum(f, f.size()));
    f.push_back(0x03);
    return f;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", v);
        out += b;
    }
    return out;
}

std::vector<uint8_t> responder::feed(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    for (uint8_t b : bytes) {
        if (partial_.empty() && b != 0x24) continue;
        partial_.push_back(b);
        if (partial_.size() < 2) continue;
        const size_t len = partial_[1];
        // Three leading bytes, the payload, the checksum and the end byte make len + 5: the NAK 24
        // 01 18 F4 31 03 has a payload of 1 and is 6 bytes long.
        if (partial_.size() < len + 5) continue;
        std::vector<uint8_t> f;
        // The swap empties partial_, so a rejected frame is dropped whole and the next one starts
        // clean.
        f.swap(partial_);
        if (f.back() != 0x03) {
            ++bad_;
            continue;
        }
        if (sum(f, len + 3) != f[len + 3]) {
            ++bad_;
            if (mode_ != answer::silent) {
                const auto nak = frame({0xF4});
                out.insert(out.end(), nak.begin(), nak.end());
            }
            continue;
        }
        handle(std::vector<uint8_t>(f.begin() + 3, f.begin() + 3 + static_cast<long>(len)), out);
    }
    return out;
}

void responder::handle(const std::vector<uint8_t>& p, std::vector<uint8_t>& out) {
    if (p.empty() || p[0] == 0xF3 || p[0] == 0xF4) return;  // never answered
    frames_.push_back(hex(p));
    // A silent or NAKing radio still logs the request but leaves its stored values as they were.
    if (mode_ == answer::silent) return;
    auto send = [&out](const std::vector<uint8_t>& payload) {
        const auto f = frame(payload);
        out.insert(out.end(), f.begin(), f.end());
    };
    if (mode_ == answer::nak) return send({0xF4});
    switch (p[0]) {
        case 0x03:
            if (p.size() >= 3) mode_byte_ = p[2];
            return send(p);
        case 0x05:
        case 0x07:
            // be32 reads bytes 2 to 5, hence the size check; 00 6C 5E 30 there gives 7102000. A
            // shorter request is echoed but stores nothing.
            if (p.size() >= 6) (p[0] == 0x05 ? freq_ : tx_) = be32(p, 2);
            return send(p);
        case 0x09:
            if (p.size() >= 3) squelch_ = p[2];
            return send(p);
        case 0x0D:
            if (p.size() >= 4) agc_ = p[3];
            // Only the report is falsified: a stored 01 goes out as 00, while describe still shows
            // 01.
            return send(
                {0x0D, 0x01, static_cast<uint8_t>(mode_ == answer::wrong_agc ? agc_ ^ 1 : agc_)});
        case 0x2B:
            if (p.size() >= 2) volume_ = p[1];
            return send({0xF3});
        case 0x36:
            ++keys_;
            return send({0xF3});
        default:
            return send(p);
    }
}

std::vector<uint8_t> responder::key_line(bool keyed) {
    // Set before the silent check, so describe shows the keying even when no report is sent.
    ptt_ = keyed;
    if (mode_ == answer::silent) return {};
    return frame({static_cast<uint8_t>(keyed ? 0x13 : 0x14)});
}

std::string responder::describe() const {
    char b[160];
    std::snprintf(b, sizeof b,
                  "freq=%u tx=%u mode=%02X agc=%02X volume=%02X squelch=%02X keys=%d ptt=%d", freq_,
                  tx_, mode_byte_, agc_, volume_, squelch_, keys_, ptt_ ? 1 : 0);
    return b;
}

}  // namespace micom3sim
}  // namespace tavrel

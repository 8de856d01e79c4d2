// The GPS receiver: the port handed between the control thread and the
// worker, the byte-by-byte sentence assembly, and the checks that stand
// between a received line and the fix.
#include "backend/gps/gps_if.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <vector>

#include "bus/log.h"
#include "radio/serial_ports.h"

namespace tavrel {

namespace {

constexpr int max_line = 99;

// An optional '-', digits, and optionally '.' and more digits: nothing else.
bool read_decimal(const std::string& s, double& out) {
    std::size_t i = s.empty() || s[0] != '-' ? 0 : 1;
    bool digits = false, point = false;
    for (std::size_t k = i; k < s.size(); ++k) {
        if (s[k] >= '0' && s[k] <= '9')
            digits = true;
        else if (s[k] == '.' && !point)
            point = true;
        else
            return false;
    }
    if (!digits) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::fixed);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// An empty field is one the receiver did not send (a 2D fix, no geoid
// model): NaN, never a made-up 0.
bool optional_decimal(const std::string& s, double& out) {
    if (s.empty()) {
        out = std::nan("");
        return true;
    }
    return read_decimal(s, out);
}

bool read_integer(const std::string& s, int32_t& out) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// hhmmss with optional decimals, a time that a day has (second 60 is a
// leap second).
bool time_of_day(const std::string& s) {
    if (s.size() < 6) return false;
    for (std::size_t k = 0; k < 6; ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    auto two = [&s](std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
    if (two(0) > 23 || two(2) > 59 || two(4) > 60) return false;
    if (s.size() == 6) return true;
    if (s[6] != '.' || s.size() == 7) return false;
    for (std::size_t k = 7; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    return true;
}

// ddmm.mmmm (or dddmm.mmmm) to signed decimal degrees.
double degrees(double nmea, bool negative) {
    const double v = nmea / 100.0;
    const double whole = std::floor(v);
    const double minutes = (v - whole) * 100.0;
    const double d = whole + minutes / 60.0;
    return negative ? -d : d;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void dropped(const std::string& why, const std::string& text) {
    TAVREL_LOG(WARNING, "GPS sentence dropped (" + why + "): " + text);
}

}  // namespace

GpsIf::GpsIf() : GpsIf(make_serial_line) {}

GpsIf::GpsIf(line_factory make) : make_line(std::move(make)), line_port(make_line()) {}

GpsIf::~GpsIf() {
    std::lock_guard<std::mutex> lk(port_lock);
    state = port_state::closed;
    close_port();
}

template <typename F>
auto GpsIf::with_port(F f) -> decltype(f()) {
    ++controllers;
    std::unique_lock<std::mutex> lk(port_lock);
    --controllers;
    ++generation;
    auto result = f();
    lk.unlock();
    changed.notify_all();
    return result;
}

void GpsIf::close_port() {
    try {
        if (line_port->isOpen()) line_port->close();
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("closing the GPS port: ") + e.what());
    }
}

int GpsIf::open_port(std::string& why) {
    close_port();
    // A path that is there but is no terminal device is never configured
    // as a port; an absent one may come (a receiver plugged in later).
    if (::access(want.port.c_str(), F_OK) == 0 && !is_terminal_device(want.port)) {
        why = "not a terminal device: " + want.port;
        return -2;
    }
    try {
        line_port->configure(want.port, want.baud, want.two_stop_bits, want.rtscts);
        line_port->open();
    } catch (const std::exception& e) {
        why = e.what();
        return -1;
    }
    if (!line_port->isOpen()) {
        why = "failed to open the serial device!";
        return -1;
    }
    return 0;
}

int GpsIf::openDriver(const std::string& port, int baud, int bits, int, int stopbits, bool rtscts) {
    if (port == "None") return 0;
    if (changeSerialDevice(port, baud, bits, stopbits, rtscts) == 0) return 0;
    TAVREL_LOG(ERROR, "failed to set up serial device");
    return -1;
}

int GpsIf::changeSerialDevice(const std::string& port, int baud, int bits, int stopbits,
                              bool rtscts) {
    TAVREL_LOG(DEBUG, port + " " + std::to_string(baud) + " " + std::to_string(bits) + " " +
                          std::to_string(stopbits) + " " + (rtscts ? "1" : "0"));
    return with_port([&] {
        close_port();
        state = port_state::closed;
        if (baud <= 0) {
            TAVREL_LOG(ERROR, "GPS: invalid speed " + std::to_string(baud));
            return -1;
        }
        want.port = port;
        want.baud = static_cast<uint32_t>(baud);
        want.two_stop_bits = stopbits == 2;
        want.rtscts = rtscts;
        std::string why;
        const int r = open_port(why);
        if (r == 0) {
            state = port_state::reading;
            return 0;
        }
        TAVREL_LOG(ERROR, why);
        if (r == -1) {
            TAVREL_LOG(ERROR, "COMM_FAILURE failed to open serial port");
            state = port_state::retrying;
        }
        return -1;
    });
}

void GpsIf::closeDriver() {
    with_port([&] {
        state = port_state::closed;
        close_port();
        return 0;
    });
}

int GpsIf::serialWork() {
    std::unique_lock<std::mutex> lk(port_lock);
    // A control call that waits for the port goes first.
    changed.wait(lk, [this] { return controllers.load() == 0; });
    if (state != port_state::reading) {
        const uint64_t seen = generation;
        changed.wait_for(lk, std::chrono::seconds(1), [&] { return generation != seen; });
        if (state == port_state::retrying && generation == seen) {
            std::string why;
            const int r = open_port(why);
            if (r == 0) {
                state = port_state::reading;
                TAVREL_LOG(INFO, "GPS device open again: " + want.port);
            } else if (r == -2) {
                TAVREL_LOG(ERROR, why);
                state = port_state::closed;
            }
        }
        return -1;
    }
    uint8_t c = 0;
    std::size_t n = 0;
    try {
        n = line_port->read(&c, 1);
    } catch (const std::exception& e) {
        // The device went away: it is closed here and tried again from the
        // next step on, about once a second.
        TAVREL_LOG(ERROR, e.what());
        TAVREL_LOG(ERROR, "COMM_FAILURE serial port error");
        close_port();
        state = port_state::retrying;
        return -1;
    }
    lk.unlock();
    if (n == 0) return -1;
    return assemble(c);
}

int GpsIf::assemble(uint8_t c) {
    // "$" only ever begins a sentence: what came before it without its CR
    // LF (a sentence cut short, a long run of noise) is dropped, and the
    // new sentence is read whole.
    if (c == '$') {
        if (lineLength > 2) {
            const std::string text(line, static_cast<std::size_t>(lineLength));
            dropped(overlong ? "longer than 99 characters" : "cut short", text);
        }
        lineLength = 0;
        line[0] = 0;
        overlong = unprintable = false;
        lineState = 0;
    }
    if (lineState == 0 && c == '\r') {
        lineState = 1;
        return -1;
    }
    if (lineState == 1 && c == '\n') {
        lineState = 2;
    } else {
        // A LF without its CR, and whatever follows a lone CR, are ordinary
        // bytes of the line; the lone CR itself is lost.
        if (lineLength < max_line) {
            line[lineLength++] = static_cast<char>(c);
            line[lineLength] = 0;
        } else {
            overlong = true;
        }
        if (c < 0x20 || c > 0x7e) unprintable = true;
        lineState = 0;
        return -1;
    }
    lineState = 0;
    const int r = parse_line();
    lineLength = 0;
    line[0] = 0;
    overlong = unprintable = false;
    return r;
}

int GpsIf::parse_line() {
    if (lineLength <= 2) return -1;
    const std::string text(line, static_cast<std::size_t>(lineLength));
    if (overlong) {
        dropped("longer than 99 characters", text);
        return -1;
    }
    if (unprintable) {
        // The log line replaces control bytes; the rest is said by the count.
        dropped("bytes that are not printable ASCII", text);
        return -1;
    }
    // "$" body "*" two hex digits, the XOR of the body's bytes.
    const std::size_t n = text.size();
    int hi = -1, lo = -1;
    if (n >= 4 && text[n - 3] == '*') {
        hi = hex_digit(text[n - 2]);
        lo = hex_digit(text[n - 1]);
    }
    if (text[0] != '$' || hi < 0 || lo < 0) {
        dropped("no checksum", text);
        return -1;
    }
    const std::string body = text.substr(1, n - 4);
    unsigned sum = 0;
    for (unsigned char b : body) sum ^= b;
    if (sum != static_cast<unsigned>(hi * 16 + lo)) {
        dropped("wrong checksum", text);
        return -1;
    }

    std::vector<std::string> f;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = body.find(',', from);
        f.push_back(body.substr(from, comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    // Other talkers and other sentences are none of our business.
    if (f[0] != "GPGGA") return -1;
    if (f.size() < 12) {
        dropped("missing fields", text);
        return -1;
    }
    int32_t quality = 0;
    if (!f[6].empty() && !read_integer(f[6], quality)) {
        dropped("fix quality", text);
        return -1;
    }
    if (quality < 1) return 0;
    // 1 to 8 are the kinds of fix that NMEA 0183 defines.
    if (quality > 8) {
        dropped("fix quality", text);
        return -1;
    }

    gps_fix next;
    double lat = 0, lon = 0;
    const char* bad = nullptr;
    if (!time_of_day(f[1]))
        bad = "time";
    else if (!read_decimal(f[2], lat) || lat < 0 || (f[3] != "N" && f[3] != "S"))
        bad = "latitude";
    else if (!read_decimal(f[4], lon) || lon < 0 || (f[5] != "E" && f[5] != "W"))
        bad = "longitude";
    else if (!read_integer(f[7], next.satellites) || next.satellites < 0)
        bad = "satellites";
    else if (!optional_decimal(f[9], next.altitude))
        bad = "altitude";
    else if (!optional_decimal(f[11], next.geoidSeparation))
        bad = "geoid separation";
    if (bad) {
        dropped(std::string("missing or malformed ") + bad, text);
        return -1;
    }
    // No place on earth: refused, as gpsd refuses it.
    if (degrees(lat, false) > 90.0 || degrees(lon, false) > 180.0) {
        dropped("position beyond 90 degrees latitude or 180 degrees longitude", text);
        return -1;
    }
    next.fixTime = f[1];
    next.latitude = degrees(lat, f[3] == "S");
    next.longitude = degrees(lon, f[5] == "W");
    last = next;
    return 1;
}

}  // namespace tavrel

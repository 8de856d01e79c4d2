/*
 * Lists the serial ports and vets device names and network addresses before they are used.
 * Failures come back as an empty list or false, and parse_host_port relies on valid_host_name for
 * the part before the colon.
 */
#include "serial_ports.h"

#include <fcntl.h>
#include <serial.h>
#include <unistd.h>

#include <cctype>

namespace tavrel {

std::vector<serial_port_info> list_serial_ports() {
    std::vector<serial_port_info> out;
    try {
        for (const serial::PortInfo& p : serial::list_ports())
            out.push_back({p.port, p.description, p.hardware_id});
    } catch (const std::exception&) {
        // A listing that fails shows no ports.
    }
    return out;
}

bool is_terminal_device(const std::string& name) {
    if (name.empty()) return false;
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the port
    // from becoming the process's controlling terminal.
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool tty = ::isatty(fd) == 1;
    ::close(fd);
    return tty;
}

bool valid_host_name(const std::string& h) {
    if (h.empty() || h.size() > 253 || h.front() == '.' || h.front() == '-' || h.back() == '-')
        return false;
    for (unsigned char c : h)
        if (!std::isalnum(c) && c != '-' && c != '.') return false;
    return h.find("..") == std::string::npos;
}

bool parse_host_port(const std::string& text, std::string& host, int& port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return false;
    const std::string h = text.substr(0, colon);
    const std::string p = text.substr(colon + 1);
    if (!valid_host_name(h)) return false;
    // Five digits at most keep v within 99999, so the sum below cannot overflow before the range
    // check. host and port are written after all checks pass.
    if (p.size() > 5) return false;
    long v = 0;
    for (unsigned char c : p) {
        if (!std::isdigit(c)) return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535) return false;
    host = h;
    port = static_cast<int>(v);
    return true;
}

}  // namespace tavrel

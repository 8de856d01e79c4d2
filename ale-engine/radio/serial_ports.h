// Serial ports as the radio controller sees them: the listing of the ports
// present, and the checks on names and addresses that arrive in requests.
#pragma once

#include <string>
#include <vector>

namespace tavrel {

struct serial_port_info {
    std::string port;  // device name, e.g. /dev/ttyUSB0
    std::string description;
    std::string hardware_id;
};

// The serial library's listing (sysfs), in its order.
std::vector<serial_port_info> list_serial_ports();

// True when `name` opens as a terminal device. Anything else (a plain file,
// a directory, a missing path) is refused before a port is configured with it.
bool is_terminal_device(const std::string& name);

// A host of letters, digits, '-' and '.' (a name or a dotted IPv4 address,
// at most 253 characters).
bool valid_host_name(const std::string& host);

// "host:port" with a host of letters, digits, '-' and '.' (a name or a
// dotted IPv4 address, at most 253 characters) and a decimal port from 1
// to 65535 with nothing after it.
bool parse_host_port(const std::string& text, std::string& host, int& port);

}  // namespace tavrel

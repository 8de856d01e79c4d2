// What every radio simulator program does with its serial line: open the
// terminal device raw, answer what the line brings with what the responder
// says (at once, or a set time later), and take control lines from the
// console until "quit" or until the console closes (then it runs on).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrel {

namespace sim_line {

// The terminal device opened raw and non-blocking; -1, with a message on
// standard error naming `program`, when it cannot be.
int open_raw(const std::string& program, const std::string& port, bool quiet = false);

// The bytes answered to bytes received from the line.
using feed_fn = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;
// One console line; bytes to send on the line go to `out`; false on "quit".
using control_fn = std::function<bool(const std::string& line, std::vector<uint8_t>& out)>;

// Serves the line until "quit" (0) or until the line fails (1). Answers go
// out `*late_ms` milliseconds after their command when `late_ms` points to
// more than 0 (the console may change it), in their order.
int serve(int fd, const std::string& program, const feed_fn& feed, const control_fn& control,
          const int* late_ms = nullptr);

// Serves `fd`, the terminal device `port` opened by open_raw (-1: opened
// here), as above. With `reopen`, a line that fails
// (the cable pulled: the pseudo-terminal pair gone) is waited for, the
// console still served, and served again once the device is back, the radio
// keeping its state; "gone" and "back" are printed as it happens. Without
// it, returns what serve returns (1 when the device does not open).
int serve_port(int fd, const std::string& port, const std::string& program, const feed_fn& feed,
               const control_fn& control, const int* late_ms, bool reopen);

}  // namespace sim_line

}  // namespace tavrel

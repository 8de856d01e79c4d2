// GpsIf: the GPS receiver on a serial port. It assembles the NMEA 0183
// sentences the receiver sends, one byte per step, and keeps the last
// position fix of the "$GPGGA" sentence: UTC time of day, latitude and
// longitude in signed decimal degrees, satellites in use, altitude above
// mean sea level and geoid separation.
//
// Threads: the owner's GPS thread alone calls serialWork() (again at once,
// whatever it returns) and reads fix() after a result of 1. The owner's
// control thread calls openDriver(), changeSerialDevice() and closeDriver()
// while the GPS thread is inside serialWork(): the port is handed over
// under port_lock, and a waiting control call always gets it before the
// worker's next read (at most one read, about 2 ms).
//
// What is refused, always with a log line and never half-applied: a device
// path that names no terminal device, a speed that is not positive; a line
// longer than 99 characters, one with bytes that are not printable ASCII, a
// sentence whose "*hh" checksum is missing or wrong, and a "$GPGGA" sentence
// with a fix whose time, position or satellites are missing, or whose
// fields are not numbers where numbers belong, or that no receiver can
// have: a time past 23:59:60, a latitude beyond 90 or longitude beyond 180
// degrees, fewer than no satellites, a fix quality above 8. A "$" always
// begins a new sentence: bytes before it that no CR LF ended (a sentence
// cut short, noise) are dropped, never joined to it. A device that fails while read (unplugged, its
// pseudo-terminal gone) is closed and opened again about once a second,
// with one log line when it goes and one when it is back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "backend/backend.h"
#include "radio/drivers/serial_line.h"

namespace tavrel {

// The last position fix, as the receiver sent it.
struct gps_fix {
    std::string fixTime;     // field 1, hhmmss.ss, as received
    double latitude = 0.0;   // degrees, north positive
    double longitude = 0.0;  // degrees, east positive
    int32_t satellites = 0;
    // Metres; NaN when the receiver left the field empty.
    double altitude = 0.0;  // above mean sea level
    double geoidSeparation = 0.0;
};

class GpsIf : public gps_port {
public:
    using line_factory = std::function<std::unique_ptr<SerialLine>()>;

    // The serial library's port, closed; reads nothing, starts no thread.
    GpsIf();
    explicit GpsIf(line_factory make_line);
    // The owner has stopped its GPS thread before.
    ~GpsIf() override;
    GpsIf(const GpsIf&) = delete;
    GpsIf& operator=(const GpsIf&) = delete;

    // "None": closes nothing new, opens nothing, 0. Otherwise
    // changeSerialDevice(); its failure is logged "failed to set up serial
    // device" and gives -1. The port always runs 8 data bits, no parity.
    int openDriver(const std::string& port, int baud, int bits, int parity, int stopbits,
                   bool rtscts) override;
    // Closes the port if open and opens it with these settings: two stop
    // bits when `stopbits` is 2, otherwise one; RTS/CTS flow control when
    // `rtscts`. 0 when the port is open. A device that is absent (or cannot
    // be opened) gives -1 and is tried again about once a second until it
    // opens or closeDriver() is called; a path that names something other
    // than a terminal device, or a speed that is not positive, gives -1 and
    // nothing is tried again.
    int changeSerialDevice(const std::string& port, int baud, int bits, int stopbits, bool rtscts);
    // Closes the port if open; later steps read nothing.
    void closeDriver() override;

    // One step: 1 a "$GPGGA" sentence with a fix was read (fix() is new), 0
    // one without a fix (fix() unchanged), -1 anything else. Returns after
    // one read of at most about 2 ms, or after at most a second when the
    // port is not being read (sooner when a control call changes it).
    int serialWork() override;

    // One received byte through the sentence assembly, as serialWork() does
    // with each byte it reads; GPS thread only.
    int assemble(uint8_t c);

    const gps_fix& fix() const { return last; }

private:
    enum class port_state { closed, reading, retrying };

    // Runs `f` holding the port, ahead of the worker's next read.
    template <typename F>
    auto with_port(F f) -> decltype(f());
    // Configures and opens the port from `want` (port_lock held): 0 open,
    // -1 not; `why` gets the reason.
    int open_port(std::string& why);
    void close_port();
    int parse_line();

    line_factory make_line;
    std::unique_ptr<SerialLine> line_port;

    struct settings {
        std::string port;
        uint32_t baud = 9600;
        bool two_stop_bits = false;
        bool rtscts = false;
    } want;

    std::mutex port_lock;
    std::condition_variable changed;
    std::atomic<int> controllers{0};  // control calls waiting for the port
    uint64_t generation = 0;          // bumped by each control call
    port_state state = port_state::closed;

    // Sentence assembly (GPS thread only).
    int lineState = 0;  // 0 collecting, 1 CR seen, 2 line complete
    char line[100] = {};
    int lineLength = 0;
    bool overlong = false;
    bool unprintable = false;

    gps_fix last;
};

}  // namespace tavrel

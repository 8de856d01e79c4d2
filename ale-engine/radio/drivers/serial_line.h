// SerialLine: the serial port as the CAT driver uses it, in front of the
// serial library so that tests can put a fake in its place (pseudo-terminals
// carry no RTS or DTR line). Failures arrive as exceptions derived from
// std::exception, as the library throws them. One thread reads while another
// writes; configure, open and close only while nobody reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "radio/commands/radio_command.h"

namespace tavrel {

enum class serial_parity { none, odd, even };

class SerialLine {
public:
    virtual ~SerialLine() = default;
    // 8 data bits, no parity; one or two stop bits; RTS/CTS flow control or
    // none; time-outs of 1 ms between bytes, 1 ms + 1 ms per byte on read
    // and 50 ms on write.
    virtual void configure(const std::string& port, uint32_t baud, bool two_stop_bits,
                           bool rtscts) = 0;
    // The Micom 3 link: 8 data bits with the parity given, one stop bit, no
    // flow control; 1 ms between bytes, read 1 ms + 1 ms per byte, write
    // 1 ms per byte. A line without parity support refuses other parities.
    virtual void configure_parity(const std::string& port, uint32_t baud, serial_parity parity) {
        if (parity != serial_parity::none) throw std::runtime_error("parity not supported");
        configure(port, baud, false, false);
    }
    virtual void open() = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // At most `size` bytes; 0 when nothing arrived within the read time-out.
    virtual size_t read(uint8_t* buffer, size_t size) = 0;
    virtual size_t write(const cmd_t& data) = 0;
    virtual void setRTS(bool level) = 0;
    virtual void setDTR(bool level) = 0;
};

// The serial library's port, closed.
std::unique_ptr<SerialLine> make_serial_line();

}  // namespace tavrel

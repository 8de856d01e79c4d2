#include "serial_line.h"

#include <fcntl.h>
#include <serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tavrel {

namespace {

class LibrarySerialLine : public SerialLine {
public:
    void configure(const std::string& port, uint32_t baud, bool two_stop_bits,
                   bool rtscts) override {
        serial::Timeout t(1, 1, 1, 50, 0);
        s.setPort(port);
        s.setBaudrate(baud);
        s.setBytesize(serial::eightbits);
        s.setParity(serial::parity_none);
        s.setStopbits(two_stop_bits ? serial::stopbits_two : serial::stopbits_one);
        s.setFlowcontrol(rtscts ? serial::flowcontrol_hardware : serial::flowcontrol_none);
        s.setTimeout(t);
        hardwareFlow = rtscts;
    }
    void configure_parity(const std::string& port, uint32_t baud, serial_parity parity) override {
        serial::Timeout t(1, 1, 1, 0, 1);
        s.setPort(port);
        s.setBaudrate(baud);
        s.setBytesize(serial::eightbits);
        s.setParity(parity == serial_parity::odd    ? serial::parity_odd
                    : parity == serial_parity::even ? serial::parity_even
                                                    : serial::parity_none);
        s.setStopbits(serial::stopbits_one);
        s.setFlowcontrol(serial::flowcontrol_none);
        s.setTimeout(t);
        hardwareFlow = false;
    }
    void open() override {
        s.open();
        hold_lines_low(s.getPort(), hardwareFlow);
    }
    bool isOpen() const override { return s.isOpen(); }
    void close() override { s.close(); }
    size_t read(uint8_t* buffer, size_t size) override { return s.read(buffer, size); }
    size_t write(const cmd_t& data) override { return s.write(data); }
    void setRTS(bool level) override { s.setRTS(level); }
    void setDTR(bool level) override { s.setDTR(level); }

private:
    // The kernel raises RTS and DTR when a terminal opens, and either can
    // key a transmitter: both go low at once (RTS stays with the flow
    // control when that is on). HUPCL is set, not inherited from the
    // previous owner, so the kernel drops the lines when the last
    // descriptor closes, even when the engine is killed. A descriptor of
    // our own reaches the terminal: the library does not lend its own, and
    // both settings belong to the terminal, not to a descriptor.
    static void hold_lines_low(const std::string& port, bool hardware_flow) {
        const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        int lines = TIOCM_DTR | (hardware_flow ? 0 : TIOCM_RTS);
        ::ioctl(fd, TIOCMBIC, &lines);
        termios t{};
        if (::tcgetattr(fd, &t) == 0 && !(t.c_cflag & HUPCL)) {
            t.c_cflag |= HUPCL;
            ::tcsetattr(fd, TCSANOW, &t);
        }
        ::close(fd);
    }

    serial::Serial s;
    bool hardwareFlow = false;
};

}  // namespace

std::unique_ptr<SerialLine> make_serial_line() { return std::make_unique<LibrarySerialLine>(); }

}  // namespace tavrel

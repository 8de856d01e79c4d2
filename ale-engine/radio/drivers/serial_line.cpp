#include "serial_line.h"

#include <serial.h>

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
    }
    void open() override { s.open(); }
    bool isOpen() const override { return s.isOpen(); }
    void close() override { s.close(); }
    size_t read(uint8_t* buffer, size_t size) override { return s.read(buffer, size); }
    size_t write(const cmd_t& data) override { return s.write(data); }
    void setRTS(bool level) override { s.setRTS(level); }
    void setDTR(bool level) override { s.setDTR(level); }

private:
    serial::Serial s;
};

}  // namespace

std::unique_ptr<SerialLine> make_serial_line() { return std::make_unique<LibrarySerialLine>(); }

}  // namespace tavrel

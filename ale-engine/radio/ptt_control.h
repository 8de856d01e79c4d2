// PttControl: the auxiliary PTT port, a serial port of its own whose RTS or
// DTR line keys the transmitter (PTT types AuxRTS and AuxDTR). It keys with
// the type it was given when its port was selected, not with the
// controller's current type. Destroying it lowers its line and closes the
// port; the serial line sets HUPCL on opening, so the kernel drops the lines
// too when the last descriptor closes (a killed engine included).
//
// Threads: no lock of its own. The radio controller makes, replaces and
// calls it only under its driver lock. A failure of the port is reported to
// the owner's failure callback (RadioController::driverError, ErrorType 4)
// from inside these calls, so the callback must not take the driver lock
// nor replace this object: the controller only flags the failure and its
// recovery thread reopens the port later.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "radio/drivers/radio_driver.h"
#include "radio/drivers/serial_line.h"

namespace tavrel {

class PttControl {
public:
    // `line`: the port, closed (tests: a fake that records the lines).
    // `on_error`: where port failures go (ErrorType, text).
    PttControl(std::unique_ptr<SerialLine> line,
               std::function<void(ErrorType, const std::string&)> on_error);
    ~PttControl();
    PttControl(const PttControl&) = delete;
    PttControl& operator=(const PttControl&) = delete;

    // Stores the name and type; opens the port, with both lines low, unless
    // the name is "None" or the type is VOX or CAT (0, nothing opened). An
    // empty name with type RTS or DTR is -1. A port that does not open, or
    // whose lines cannot be set, reports "serial error during open" or
    // "serial error during setRTS/DTR" and gives -1.
    int changePttSerialDevice(const std::string& name, PttControlType type);
    // Raises (on) or lowers (off) the line of the type: DTR for AuxDTR, RTS
    // for AuxRTS, nothing for any other type. -1 when the port is not open
    // or the line cannot be set ("serial error during setDTR"/"...setRTS").
    int onSetPttOn();
    int onSetPttOff();
    // Lowers the line of the type when the port is open; 0 when there is
    // nothing to lower, -1 when lowering failed (reported as above).
    int release();

    PttControlType type() const { return pttType; }
    const std::string& device() const { return deviceName; }

private:
    int set_line(bool on);

    std::unique_ptr<SerialLine> serialPort;
    PttControlType pttType = VOX;
    std::string deviceName;
    std::function<void(ErrorType, const std::string&)> report;
};

}  // namespace tavrel

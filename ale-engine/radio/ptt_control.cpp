/*
 * Keys a transmitter by switching the RTS or DTR line of a serial port. changePttSerialDevice
 * comes first: it stores the type that later decides the line, and onSetPttOn, onSetPttOff and
 * release all act through set_line. Exceptions from the port are caught here and turned into
 * return codes, log lines or reports, so callers need no handlers of their own.
 */
#include "ptt_control.h"

#include <iostream>

#include "bus/log.h"

namespace tavrel {

PttControl::PttControl(std::unique_ptr<SerialLine> line,
                       std::function<void(ErrorType, const std::string&)> on_error)
    : serialPort(std::move(line)), report(std::move(on_error)) {}

PttControl::~PttControl() {
    release();
    // An exception leaving a destructor would end the program, so a failed close is just logged.
    try {
        if (serialPort && serialPort->isOpen()) serialPort->close();
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, std::string("closing the PTT port: ") + e.what());
    }
}

// A closed port, or one whose state cannot be read, counts as nothing to lower; going straight to
// set_line would log an error and give -1.
int PttControl::release() {
    if (!serialPort || (pttType != AuxRTS && pttType != AuxDTR)) return 0;
    bool open = false;
    try {
        open = serialPort->isOpen();
    } catch (const std::exception&) {
    }
    return open ? set_line(false) : 0;
}

int PttControl::changePttSerialDevice(const std::string& name, PttControlType type) {
    deviceName = name;
    pttType = type;
    if (name.empty() && (type == RTS || type == DTR)) {
        TAVREL_LOG(ERROR, "Device string is empty!");
        return -1;
    }
    if (name == "None" || type == VOX || type == CAT) return 0;
    TAVREL_LOG(DEBUG, "User selected new serial port: " + strip_control(name) + ", " +
                          std::to_string(type));
    // Stays false when any step throws, so the one test below catches both an exception and a port
    // that is still closed without one.
    bool open = false;
    try {
        if (serialPort->isOpen()) serialPort->close();
        // 9600 baud, 8N1, no flow control; the port is never written.
        serialPort->configure(name, 9600, false, false);
        serialPort->open();
        open = serialPort->isOpen();
    } catch (const std::exception& e) {
        TAVREL_LOGS(ERROR) << e.what() << std::endl;
        if (report) report(ERROR_PTT_PORT, "serial error during open");
    }
    if (!open) {
        TAVREL_LOG(ERROR, "ERROR: FAILED TO OPEN SERIAL DEVICE!");
        if (report) report(ERROR_PTT_PORT, "serial error during open");
        return -1;
    }
    // Opening a serial port can raise both lines, so both are lowered whatever the type, before
    // any keying.
    try {
        serialPort->setDTR(false);
        serialPort->setRTS(false);
    } catch (const std::exception& e) {
        TAVREL_LOGS(ERROR) << e.what() << std::endl;
        if (report) report(ERROR_PTT_PORT, "serial error during setRTS/DTR");
        return -1;
    }
    TAVREL_LOG(DEBUG, "PTT serial device OPEN");
    return 0;
}

int PttControl::set_line(bool on) {
    bool open = false;
    try {
        open = serialPort->isOpen();
    } catch (const std::exception&) {
    }
    if (!open) {
        TAVREL_LOG(ERROR, "PTT serial device is not opened");
        return -1;
    }
    TAVREL_LOG(DEBUG, std::string("onSetPtt: ") + (on ? "ON" : "OFF") +
                          ", type: " + std::to_string(pttType) +
                          (on ? " device = " + strip_control(deviceName) : std::string()));
    // Comes after the open test, so a type with no line here gives 0 on an open port but -1 on a
    // closed one.
    const bool dtr = pttType == AuxDTR;
    if (!dtr && pttType != AuxRTS) return 0;
    try {
        if (dtr)
            serialPort->setDTR(on);
        else
            serialPort->setRTS(on);
    } catch (const std::exception& e) {
        TAVREL_LOGS(ERROR) << e.what() << std::endl;
        if (report)
            report(ERROR_PTT_PORT,
                   dtr ? "serial error during setDTR" : "serial error during setRTS");
        return -1;
    }
    return 0;
}

int PttControl::onSetPttOn() { return set_line(true); }
int PttControl::onSetPttOff() { return set_line(false); }

}  // namespace tavrel

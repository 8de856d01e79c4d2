// RadioDriver: the one interface through which the radio controller commands
// a transceiver. The controller owns exactly one driver, calls it only under
// its own driver lock (so a driver sees one operation at a time) and deletes
// it after closeDriver. A driver's own threads may call back into the
// controller (frequencyEvent, scanEvent, driverError) but never take the
// controller's driver lock.
//
// Results: negative (as a rule -1) is failure; 0 or a positive code is
// success. Operations never throw.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tavrel {

class dataif;

// How the transmitter is keyed.
enum PttControlType {
    VOX = 0,     // the radio keys itself on the transmitted audio
    RTS = 1,     // RTS line of the driver's own serial port
    DTR = 2,     // DTR line of the driver's own serial port
    AuxRTS = 3,  // RTS line of the separate PTT port the controller drives
    AuxDTR = 4,  // DTR line of that port
    CAT = 5,     // the radio's own PTT command
};

// The first argument of RadioController::driverError.
enum ErrorType {
    ERROR_STATUS = 1,       // publish the text to the operator
    ERROR_SERIAL_COMM = 2,  // the CAT link failed: start the serial recovery
    ERROR_PTT_PORT = 4,     // the auxiliary PTT port failed
};

class RadioDriver {
public:
    virtual ~RadioDriver() = default;

    // `channel` is the logical radio channel: 0 the transceiver, 1 and up
    // auxiliary receivers. A driver of a single radio ignores it.
    virtual int setPttOn(PttControlType type, uint32_t channel) = 0;
    virtual int setPttOff(PttControlType type, uint32_t channel) = 0;
    // Keys "name", "baud", "bits", "parity", "stopbits", "rtscts",
    // "init_volume", "agc".
    virtual int openDriver(std::map<std::string, std::string>& config) = 0;
    // Leaves no thread of the driver running and no call into the controller
    // pending: the controller may delete the driver right after.
    virtual int closeDriver() = 0;
    virtual int setModeData(uint32_t channel) = 0;
    virtual int setModeVoice(uint32_t channel) = 0;
    virtual int setMode(const std::string& mode, uint32_t channel) = 0;
    virtual int setVfoModeA(uint32_t channel) = 0;
    virtual int setVfoModeB(uint32_t channel) = 0;
    virtual int setRxFrequency(double hz, uint32_t channel) = 0;
    virtual int setTxFrequency(double hz, uint32_t channel) = 0;
    virtual int setAgc(const std::string& agc, uint32_t channel) = 0;
    virtual int setPullRtsHigh(bool /*high*/) { return 0; }
    virtual int setPullDtrHigh(bool /*high*/) { return 0; }
    virtual int setVolume(float volume, uint32_t channel) = 0;  // 0.0 to 1.0
    virtual int setVfoSplit(bool split, uint32_t channel) = 0;
    virtual int setSquelch(const std::string& squelch, uint32_t channel) = 0;  // "O" / "S"
    virtual int setHwScan(bool scan, uint32_t channel) = 0;
    // Comma-separated, no blanks; each entry is accepted by setMode / setAgc.
    virtual void getCapModes(std::string& modes) = 0;
    virtual void getCapAgcLevels(std::string& levels) = 0;
    virtual bool getCapVolumeCtrl() = 0;
    virtual bool getCapNetworkSelect() { return true; }
    virtual bool getPtt(uint32_t /*channel*/) { return false; }
    // What the radio says of its PTT: 1 keyed, 0 not, -1 it cannot tell (no
    // such query, no answer). The 500 ms poll keeps the engine's own state
    // on -1. Default: cannot tell.
    virtual int readPtt(uint32_t /*channel*/) { return -1; }
    virtual bool hasSquelch() { return false; }
    virtual bool hasHwScan() { return false; }
    virtual int customOpen() { return 0; }
    virtual int customClose() { return 0; }
    // The serial CAT driver: the model's radio-type name and its CI-V
    // address; the FlRig driver: the server's host and TCP port.
    virtual int changeRadio(const std::string& /*radio*/, int /*civ*/) { return 0; }
    // The audio interface of a logical channel, for a driver that carries
    // the audio itself. The controller removes a channel before it stops and
    // deletes the interface.
    virtual int addChannel(dataif* /*audio*/, uint32_t /*channel*/) { return 0; }
    virtual int removeChannel(uint32_t /*channel*/) { return 0; }
};

}  // namespace tavrel

// The None set: no controllable radio. It builds no command, so a serial CAT
// driver whose set is None never touches a port, and it answers any received
// byte with an acknowledgement.
#pragma once

#include "radio/commands/radio_command.h"

namespace tavrel {

class None : public RadioCommand {
public:
    None();
    bool cmdMode(const std::string& mode, cmd_t& cmd) override;
    bool cmdVfoModeA(cmd_t& cmd) override;
    bool cmdVfoModeB(cmd_t& cmd) override;
    bool cmdRxFrequency(double hz, cmd_t& cmd) override;
    bool cmdTxFrequency(double hz, cmd_t& cmd) override;
    bool cmdPtt(bool on, cmd_t& cmd) override;
    bool cmdPtt(cmd_t& cmd) override;
    bool cmdAgc(const std::string& agc, cmd_t& cmd) override;
    void getCapModes(std::string& modes) override;
    void getCapAgcLevels(std::string& levels) override;
    int onRxData(const cmd_t& data) override;
    bool cmdVolume(float volume, cmd_t& cmd) override;
    bool cmdVfoSplit(bool split, cmd_t& cmd) override;
};

}  // namespace tavrel

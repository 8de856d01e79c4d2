// A Codan CICS radio simulator: takes the text commands (ended by CR, LF
// ignored) and answers them as the radio does: "OK" for echo, scan and mute
// orders, a "FREQ:" line for the frequency order and query, "PTT:" lines for
// PTT. It can also send status lines of its own accord (FREQ:, CHAN:, SCAN:,
// anything) and be told to stay silent. The program cics_micom3_sim
// (tools/) runs it on one end of a pseudo-terminal pair.
#pragma once

#include <string>
#include <vector>

namespace tavrel {
namespace cicssim {

class responder {
public:
    // Bytes as they arrive from the line; what the radio sends back.
    std::string feed(const std::string& bytes);
    void set_silent(bool on) { silent_ = on; }
    // Every command heard, in order.
    const std::vector<std::string>& commands() const { return commands_; }
    // "freq=14070.0 scan=0 ptt=0 mute=off".
    std::string describe() const;
    std::string freq_line() const;

private:
    std::string handle(const std::string& command);

    bool silent_ = false;
    std::string partial_;
    std::vector<std::string> commands_;
    double khz_ = 7100.0;
    bool scan_ = false, ptt_ = false;
    std::string mute_ = "off";
};

}  // namespace cicssim
}  // namespace tavrel

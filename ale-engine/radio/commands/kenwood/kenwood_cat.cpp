/*
 * Formats values for Kenwood-style text commands and matches the radio's answers to them. A
 * builder passes its setting to readback, which arms the matcher and queues the setting with its
 * query; bytes later given to onRxData feed that same matcher, and a match is reported as
 * CAT_RX_ACK. Lines the matcher delivers are gathered into one log entry per call or written
 * singly, as the constructor's last argument says.
 */
#include <cmath>
#include <cstdio>
#include <iostream>

#include "bus/log.h"
#include "radio/commands/kenwood/kenwood_sets.h"

namespace tavrel {

namespace kenwood {

bool frequency_digits(double hz, std::string& digits) {
    if (!(hz >= 30000.0 && hz <= 59999990.0)) return false;
    char b[16];
    std::snprintf(b, sizeof b, "%011d", static_cast<int32_t>(hz));
    digits = b;
    return true;
}

char mode_code(const std::string& mode, bool has_fm) {
    if (mode == "LSB") return '1';
    if (mode == "USB") return '2';
    if (mode == "FM" && has_fm) return '4';
    if (mode == "AM") return '5';
    return '2';
}

std::string level_digits(float volume, double scale, int width) {
    double x = static_cast<double>(volume) * scale;
    // Only so that the conversion is defined: the controller's volume lies
    // between 0 and 1.
    if (!(x > -1e6)) x = 0.0;
    if (x > 1e6) x = 1e6;
    char b[32];
    std::snprintf(b, sizeof b, "%0*d", width, static_cast<int>(x));
    // With width 3, 7 becomes 007 and 1000 would be cut to 100.
    return std::string(b).substr(0, static_cast<size_t>(width));
}

}  // namespace kenwood

KenwoodCatSet::KenwoodCatSet(const char* model, char terminator, bool wildcard, lines w)
    : t(terminator),
      rx({static_cast<uint8_t>(terminator), wildcard,
          [this](const std::string& line) {
              // where is initialised after rx, so this function must not run before construction
              // is done.
              if (where == lines::logged)
                  gathered += (gathered.empty() ? "" : " | ") + line;
              else
                  TAVREL_LOGS(DEBUG) << line << std::endl;
          },
          [](const std::string& line) { TAVREL_LOGS(DEBUG) << line << std::endl; }, false}),
      where(w) {
    name = model;
}

int KenwoodCatSet::onRxData(const cmd_t& data) {
    const bool done = rx.feed(data);
    if (!gathered.empty()) {
        TAVREL_LOG(DEBUG, strip_control(gathered));
        gathered.clear();
    }
    return done ? CAT_RX_ACK : CAT_RX_NONE;
}

bool KenwoodCatSet::readback(cmd_t& cmd, const std::string& setting, const std::string& query) {
    // Armed before the caller gets the text to send, so the answer cannot come first: FR0;FR;
    // awaits FR0; back.
    rx.expect(setting);
    cmd.insert(cmd.end(), setting.begin(), setting.end());
    cmd.insert(cmd.end(), query.begin(), query.end());
    return true;
}

// False does not mean that nothing was appended; Flex6000::cmdPtt, for one, ignores it and returns
// true.
bool KenwoodCatSet::send(cmd_t& cmd, const std::string& text) {
    cmd.insert(cmd.end(), text.begin(), text.end());
    return false;
}

}  // namespace tavrel

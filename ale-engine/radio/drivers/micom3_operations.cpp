// The Micom 3 radio operations: request frames, the key sequences of data
// and voice operation, PTT by the RTS or DTR line confirmed by the radio's
// report, and the opening sequence.
#include <cmath>
#include <iostream>

#include "bus/log.h"
#include "radio/drivers/micom3.h"

namespace tavrel {

namespace {

// Front-panel key words; the two series differ only in step 13.
const uint32_t data_keys[16] = {
    0xFF7BEF00, 0xFF7BEF01, 0xFF73EF01, 0xFF7BEF01, 0xFF7BED01, 0xFF7BEF01, 0xFF7BED01, 0xFF7BEF01,
    0xFD7BEF01, 0xFF7BEF01, 0xFF7BCF01, 0xFF7BEF01, 0xFF7BCF01, 0xFF7BEF01, 0xFF7BED01, 0xFF7BEF01,
};
const uint32_t voice_keys[16] = {
    0xFF7BEF00, 0xFF7BEF01, 0xFF73EF01, 0xFF7BEF01, 0xFF7BED01, 0xFF7BEF01, 0xFF7BED01, 0xFF7BEF01,
    0xFD7BEF01, 0xFF7BEF01, 0xFF7BCF01, 0xFF7BEF01, 0xFF73EF01, 0xFF7BEF01, 0xFF7BED01, 0xFF7BEF01,
};

// Most significant byte first: 14074000 (0x00D6C090) becomes 00 D6 C0 90.
void put32(std::vector<uint8_t>& p, uint32_t v) {
    p.push_back(static_cast<uint8_t>(v >> 24));
    p.push_back(static_cast<uint8_t>(v >> 16));
    p.push_back(static_cast<uint8_t>(v >> 8));
    p.push_back(static_cast<uint8_t>(v));
}

}  // namespace

// An unsupported mode leaves the frame empty, and portCommand answers an empty frame with 0
// without touching the port.
bool Micom3::cmdMode(const std::string& mode, cmd_t& frame) {
    uint8_t m;
    if (mode == "LSB") {
        m = 0x00;
    } else if (mode == "USB") {
        m = 0x01;
    } else {
        TAVREL_LOGS(WARNING) << ": MODE " << mode << " NOT SUPPORTED" << std::endl;
        return false;
    }
    const cmd_t f = build_frame({0x03, 0x01, m});
    frame.insert(frame.end(), f.begin(), f.end());
    return true;
}

static bool frequency_frame(uint8_t op, double hz, cmd_t& frame) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. It
    // must come before the cast, which is defined only for values that fit 32 bits; a fraction of
    // a hertz is cut off.
    if (!(hz >= 30000.0 && hz <= 30000000.0)) return false;
    std::vector<uint8_t> p = {op, 0x01};
    put32(p, static_cast<uint32_t>(hz));
    const cmd_t f = Micom3::build_frame(p);
    frame.insert(frame.end(), f.begin(), f.end());
    return true;
}

bool Micom3::cmdRxFrequency(double hz, cmd_t& frame) { return frequency_frame(0x05, hz, frame); }
bool Micom3::cmdTxFrequency(double hz, cmd_t& frame) { return frequency_frame(0x07, hz, frame); }

bool Micom3::cmdAgc(const std::string& agc, cmd_t& frame) {
    // Only AGC-F gives 1; any other text gives 0.
    const uint8_t a = agc == "AGC-F" ? 0x01 : 0x00;
    // Stored before the frame is written, because the reader thread compares the radio's report
    // with it.
    expectedAgc.store(a);
    const cmd_t f = build_frame({0x0D, 0x01, 0x00, a});
    frame.insert(frame.end(), f.begin(), f.end());
    return true;
}

bool Micom3::cmdVolume(float volume, cmd_t& frame) {
    // Kept to the byte's range: a volume outside 0 to 1 has no byte.
    float v = std::floor(volume * 255.0f);
    // The negated test also turns NaN into 0. In range, 0.5 gives floor(127.5) = 127 and 1.0 gives
    // 255.
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    const cmd_t f = build_frame({0x2B, static_cast<uint8_t>(v), 0x00});
    frame.insert(frame.end(), f.begin(), f.end());
    // The radio answers this frame with an acknowledgement, so portCommand must not wait for a
    // result.
    return false;
}

bool Micom3::cmdVfoModeA(cmd_t&) { return false; }
bool Micom3::cmdVfoModeB(cmd_t&) { return false; }

int Micom3::setMode(const std::string& mode, uint32_t) {
    currentMode = mode;
    cmd_t f;
    const bool want = cmdMode(mode, f);
    return portCommand(f, want);
}

int Micom3::setRxFrequency(double hz, uint32_t) {
    cmd_t f;
    const bool want = cmdRxFrequency(hz, f);
    return portCommand(f, want);
}

int Micom3::setTxFrequency(double hz, uint32_t) {
    cmd_t f;
    const bool want = cmdTxFrequency(hz, f);
    return portCommand(f, want);
}

int Micom3::setAgc(const std::string& agc, uint32_t) {
    TAVREL_LOGS(DEBUG) << "virtual int Micom3::setAgc(const std::string &, uint32_t) " << agc
                       << std::endl;
    cmd_t f;
    cmdAgc(agc, f);
    // Succeeds only on a matching report: handle_frame turns one with another AGC value into -1,
    // and the command is written again, up to five times in all.
    const int r = portCommand(f, true);
    if (r >= 0) TAVREL_LOGS(DEBUG) << "AGC COMMAND OK, set AGC to " << agc;
    return r;
}

int Micom3::setVolume(float volume, uint32_t) {
    TAVREL_LOGS(DEBUG) << "virtual int Micom3::setVolume(float, uint32_t)" << std::endl;
    cmd_t f;
    const bool want = cmdVolume(volume, f);
    return portCommand(f, want);
}

int Micom3::setSquelch(const std::string& squelch, uint32_t) {
    TAVREL_LOGS(DEBUG) << "virtual int Micom3::setSquelch(const std::string &, uint32_t)"
                       << std::endl;
    // Only the text O sends 0; any other text sends 1.
    return setRadioSquelch(squelch == "O" ? 0 : 1);
}

int Micom3::setRadioSquelch(uint8_t squelch) {
    return portCommand(build_frame({0x09, 0x01, squelch}), true);
}

// One key word is one frame, written once and waited for by acknowledgement. It is not repeated on
// a timeout, so the caller sees -1 after a single wait.
int Micom3::sendKey(uint32_t key) {
    std::vector<uint8_t> p = {0x36};
    put32(p, key);
    return portCommand(build_frame(p), false);
}

int Micom3::setActiveChannel(int) {
    return portCommand(build_frame({0x01, 0x01, 0x00, 0x01}), true);
}
int Micom3::setChannelMode() { return portCommand(build_frame({0x17, 0x01, 0x03}), true); }
int Micom3::setFrequencyMode() { return portCommand(build_frame({0x17, 0x01, 0x02}), true); }
int Micom3::getCurrentParams() { return portCommand(build_frame({0x1D}), true); }

// Sends the sixteen key words in order, each after the one before was acknowledged. dataMode
// changes only after the last, so a sequence that broke off starts again from its first word at
// the next call.
int Micom3::setModeData(uint32_t) {
    if (dataMode) return 0;
    for (uint32_t k : data_keys) {
        const int r = sendKey(k);
        if (r < 0) return r;
    }
    dataMode = true;
    return 0;
}

// Mirrors setModeData: does nothing when voice is already selected, and leaves dataMode set if a
// key word goes unacknowledged.
int Micom3::setModeVoice(uint32_t) {
    if (!dataMode) return 0;
    for (uint32_t k : voice_keys) {
        const int r = sendKey(k);
        if (r < 0) return r;
    }
    dataMode = false;
    return 0;
}

bool Micom3::set_line(PttControlType type, bool level) {
    try {
        // Every type but RTS drives DTR, so ptt must turn other types away first.
        if (type == RTS)
            serialPort->setRTS(level);
        else
            serialPort->setDTR(level);
        return true;
    } catch (const std::exception& e) {
        TAVREL_LOG(ERROR, e.what());
        return false;
    }
}

int Micom3::ptt(PttControlType type, bool on) {
    // For other PTT types no line is touched and no report awaited; the call gives 0 and pttOn
    // stays as it was.
    if (type != RTS && type != DTR) return 0;
    // Only a report sent after the line changed counts.
    clear_reply();
    if (!set_line(type, on)) return -1;
    const int want = on ? 19 : 20;
    // There is one wait and no retry. Any other code, such as -1 or a 20 while 19 is wanted,
    // counts as unconfirmed.
    if (waitForResult(waitMs) == want) {
        pttOn.store(on);
        return 0;
    }
    if (!on) {
        // The line is low: the transmitter is not keyed by us.
        TAVREL_LOG(ERROR, "failed to turn OFF PTT!");
        return -1;
    }
    // Unconfirmed: lower the line again, so that a PTT-on reported as
    // failed never leaves the transmitter keyed.
    if (set_line(type, false)) {
        TAVREL_LOG(ERROR, "failed to turn ON PTT!");
        return -1;
    }
    // The line could not be lowered: the transmitter may be keyed, so the
    // order is reported done and the controller will turn it off.
    TAVREL_LOG(ERROR, "PTT ON unconfirmed and the line cannot be lowered");
    pttOn.store(true);
    return 0;
}

int Micom3::setPttOn(PttControlType type, uint32_t) { return ptt(type, true); }
int Micom3::setPttOff(PttControlType type, uint32_t) { return ptt(type, false); }
// Read from the caller's thread while the reader may be storing a report, hence the atomic.
bool Micom3::getPtt(uint32_t) { return pttOn.load(); }

int Micom3::initPttIO() { return gpio.open_output(gpio_ptt_pin); }

// Tries RTS and then DTR, lowering one line before raising the other; each PTT-on here really keys
// the transmitter if the radio obeys. A failed step does not stop the later ones, but one failure
// is enough for -1.
int Micom3::customOpen() {
    int result = 0;
    auto fail = [&result] { result = -1; };
    if (initPttIO() < 0) {
        TAVREL_LOGS(ERROR) << ": error configuring the PTT GPIO" << std::endl;
        fail();
    }
    if (setPttOn(RTS, 0) < 0) {
        TAVREL_LOG(ERROR, "error in setPttOn()");
        fail();
    }
    if (setPttOff(RTS, 0) < 0) {
        TAVREL_LOG(ERROR, "error in setPttOff()");
        fail();
    }
    if (setPttOn(DTR, 0) < 0) {
        TAVREL_LOG(ERROR, "error in setPttOn()");
        fail();
    }
    if (setPttOff(DTR, 0) < 0) {
        TAVREL_LOG(ERROR, "error in setPttOff()");
        fail();
    }
    // Always sent at opening: the radio's own state is not known.
    dataMode = false;
    // dataMode starts out true, so without clearing it first this call would return at once and
    // send no keys.
    if (setModeData(0) < 0) {
        TAVREL_LOG(ERROR, "error in setModeData()");
        fail();
    }
    if (result == 0) TAVREL_LOGS(DEBUG) << "init Micom3 control OK" << std::endl;
    return result;
}

// This and the following setters up to setPullDtrHigh send nothing to the radio and return 0, so
// callers carry on as after a completed command.
int Micom3::setVfoModeA(uint32_t) {
    TAVREL_LOGS(DEBUG) << "virtual int Micom3::setVfoModeA(uint32_t)" << std::endl;
    return 0;
}
int Micom3::setVfoModeB(uint32_t) {
    TAVREL_LOGS(DEBUG) << "virtual int Micom3::setVfoModeB(uint32_t)" << std::endl;
    return 0;
}
int Micom3::setVfoSplit(bool, uint32_t) {
    TAVREL_LOGS(DEBUG) << "virtual int Micom3::setVfoSplit(bool, uint32_t)" << std::endl;
    return 0;
}
int Micom3::setHwScan(bool, uint32_t) {
    TAVREL_LOGS(DEBUG) << "virtual int Micom3::setHwScan(bool, uint32_t)" << std::endl;
    return 0;
}
int Micom3::setPullRtsHigh(bool) {
    TAVREL_LOGS(DEBUG) << "virtual int Micom3::setPullRtsHigh(bool)" << std::endl;
    return 0;
}
int Micom3::setPullDtrHigh(bool) {
    TAVREL_LOGS(DEBUG) << "virtual int Micom3::setPullDtrHigh(bool)" << std::endl;
    return 0;
}
int Micom3::changeRadio(const std::string&, int) { return 0; }
void Micom3::getCapModes(std::string& modes) { modes = "USB,LSB"; }
void Micom3::getCapAgcLevels(std::string& levels) { levels = "AGC-F,AGC-S,AGC-O"; }

}  // namespace tavrel

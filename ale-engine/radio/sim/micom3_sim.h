// A Micom 3 radio simulator: the framed link ($, length, header, payload,
// checksum, 0x03). It answers each request of the driver as the radio does
// (the same opcode back, an AGC report, or an acknowledgement), acknowledges
// nothing that is itself an acknowledgement, NAKs a frame with a bad
// checksum, and can be told to stay silent, NAK everything, or report the
// AGC value wrong. A keying line raised or lowered gives a PTT report. The
// program micom3_sim (tools/) runs it on one end of a pseudo-terminal pair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {
namespace micom3sim {

enum class answer { normal, nak, silent, wrong_agc };

// A whole frame around a payload.
std::vector<uint8_t> frame(const std::vector<uint8_t>& payload);
std::string hex(const std::vector<uint8_t>& bytes);

class responder {
public:
    // Bytes as they arrive from the line; what the radio sends back.
    std::vector<uint8_t> feed(const std::vector<uint8_t>& bytes);
    // The keying line changed (RTS or DTR): the PTT report, unless silent.
    std::vector<uint8_t> key_line(bool keyed);

    void set_answer(answer a) { mode_ = a; }
    // Frames to us with a good checksum, as hex payloads, in order.
    const std::vector<std::string>& frames() const { return frames_; }
    int bad_frames() const { return bad_; }
    // "freq=7102000 tx=0 mode=01 agc=01 volume=7F squelch=01 keys=16 ptt=0".
    std::string describe() const;

private:
    void handle(const std::vector<uint8_t>& payload, std::vector<uint8_t>& out);

    answer mode_ = answer::normal;
    std::vector<uint8_t> partial_;
    std::vector<std::string> frames_;
    int bad_ = 0;
    uint32_t freq_ = 0, tx_ = 0;
    uint8_t mode_byte_ = 0, agc_ = 0, volume_ = 0, squelch_ = 0;
    int keys_ = 0;
    bool ptt_ = false;
};

}  // namespace micom3sim
}  // namespace tavrel

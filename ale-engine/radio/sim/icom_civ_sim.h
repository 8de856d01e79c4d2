// A CI-V radio simulator: one responder for the whole Icom dialect with a
// table of the models it can play. It answers frequency, mode, data mode,
// VFO, split, AGC, volume and PTT orders and their read-backs, and the read
// of its transceiver ID, as the radios do, and can be told to refuse
// everything (FA), stay silent, echo what it hears (a shared CI-V line), or
// answer from a wrong address. The operator can turn its dial: the radio
// then reports its new frequency on the line (CI-V transceive, a frame to
// address 00) unless transceive is off, or moves without a word. The program
// icom_civ_sim (tools/) runs it on one end of a pseudo-terminal pair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel {
namespace civsim {

struct model {
    const char* key;   // short name on the command line: "ic7300"
    const char* name;  // the radio-type name: "Icom IC7300"
    uint8_t address;   // factory CI-V address
    bool mode_26;      // mode, data mode and filter in command 26
    uint8_t data_sub;  // 1A sub-command of data mode: 06, 04 (IC7200), 0 none
    bool main_sub;     // VFO orders D0 / D1 (main and sub receiver)
    bool has_ptt;      // takes 1C 00
    bool f8101;        // frequency, mode, PTT, split and AGC under 1A
};

const std::vector<model>& models();
// By key or radio-type name; nullptr when unknown.
const model* find_model(const std::string& key_or_name);

enum class answer { normal, nak, silent };

struct radio_state {
    uint64_t frequency = 7074000;
    uint8_t mode = 0x01;  // USB (F8101: its own code, 0x19 USB-D)
    uint8_t data = 0;
    uint8_t filter = 1;
    uint8_t ptt = 0;
    uint8_t vfo = 0;
    uint8_t split = 0;
    uint8_t agc = 1;
    uint16_t volume = 0;           // four BCD digits as read, e.g. 0x0130
    uint64_t keyed_frequency = 0;  // the frequency when it was last keyed
    int tuned_keyed = 0;           // frequency or mode orders taken while keyed
    int frequency_orders = 0;      // frequency orders taken
};

class responder {
public:
    explicit responder(const model& m);

    // Bytes as they arrive from the line; returns what the radio sends back
    // (the echo first, when echoing).
    std::vector<uint8_t> feed(const std::vector<uint8_t>& bytes);

    void set_answer(answer a) { mode_ = a; }
    // Answers the radio gives while keyed are lost (it keys, but the
    // controller never hears that it did).
    void set_lose_keyed(bool on) { lose_keyed_ = on; }
    void set_echo(bool on) { echo_ = on; }
    void set_address(uint8_t a) { address_ = a; }
    // Replies carry this from-address instead of our own (the wrong-address
    // fault); 0 goes back to our own.
    void set_reply_from(uint8_t a) { reply_from_ = a; }
    // CI-V transceive: the radio reports a turn of its dial (on at first,
    // as the radios come).
    void set_transceive(bool on) { transceive_ = on; }
    // The operator turns the dial to `hz`; what the radio sends on its own
    // (the transceive frame FE FE 00 <address> 00 <frequency> FD, when
    // `report` and transceive is on).
    std::vector<uint8_t> dial(uint64_t hz, bool report);

    const radio_state& state() const { return state_; }
    // Every complete frame to us, in order, as hex text.
    const std::vector<std::string>& frames() const { return frames_; }
    // One line: "freq=7074000 mode=01 data=0 ...".
    std::string describe() const;

private:
    void handle(const std::vector<uint8_t>& frame, std::vector<uint8_t>& out);
    bool apply(uint8_t cmd, const std::vector<uint8_t>& d, std::vector<uint8_t>& reply);
    bool apply_f8101(const std::vector<uint8_t>& d, std::vector<uint8_t>& reply);
    bool tunes(uint8_t cmd, const std::vector<uint8_t>& d) const;
    static bool sets_frequency(uint8_t cmd, const std::vector<uint8_t>& d, bool f8101);

    const model& model_;
    uint8_t address_;
    uint8_t reply_from_ = 0;
    answer mode_ = answer::normal;
    bool lose_keyed_ = false;
    bool echo_ = false;
    bool transceive_ = true;
    radio_state state_;
    std::vector<uint8_t> partial_;
    std::vector<std::string> frames_;
};

std::string hex(const std::vector<uint8_t>& bytes);

}  // namespace civsim
}  // namespace tavrel

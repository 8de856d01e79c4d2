// A radio simulator for the Kenwood-style text dialect (Kenwood and Flex
// radios) and Yaesu's CAT (its ASCII language and its five-byte blocks),
// with a table of the models it can play. Text commands are taken up to the
// model's terminator: a setting changes the radio and is not answered, a
// query (the command letters alone, or with the receiver digit) is answered
// in the command's own form, anything the model does not take is answered
// "?" and the terminator. Five-byte blocks set the radio; the FT-897 answers
// its PTT and read orders with status bytes.
//
// The operator can turn its dial: the radio then reports its new frequency
// ("FA" and the digits) when its auto-information is on, or moves without a
// word. It can be told to answer every command with "?", to stay silent, to
// lose its answers while keyed, and the program (tools/kenwood_yaesu_sim_main.cpp)
// can send every answer late and survive its line going and coming back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavrel {
namespace kysim {

enum class dialect {
    kenwood,  // Kenwood-style text: FA 11 digits, IF status, RX to receive
    yaesu,    // Yaesu ASCII: MD0x, FA 8 or 9 digits, TX0 to receive
    ft897,    // five-byte blocks, frequency most significant pair first
    ft100,    // five-byte blocks, frequency least significant pair first
};

struct model {
    const char* key;   // short name on the command line: "ts590"
    const char* name;  // the radio-type name: "Kenwood TS-590"
    dialect kind;
    char terminator;       // ';' or '\r' (TK-90)
    const char* id;        // the answer to ID, without "ID" and terminator
    int frequency_digits;  // FA width
    uint64_t max_hz;       // highest frequency the radio tunes
    int agc_digits;        // GT width after its receiver digit (Yaesu) or alone
    bool data_modes;       // Kenwood: DA data mode; Yaesu: MD 8, A, C
    bool flex;             // the ZZ commands
    bool tx_vfo_23;        // FT set with 2 / 3, answered 0 / 1
};

const std::vector<model>& models();
// By key or radio-type name; nullptr when unknown.
const model* find_model(const std::string& key_or_name);

enum class answer { normal, error, silent };

struct radio_state {
    uint64_t frequency = 7074000;
    uint64_t frequency_b = 7074000;
    std::string mode = "2";  // MD code: Kenwood/Yaesu character, Flex two digits
    int data = 0;            // DA
    int vfo = 0;             // FR
    int tx_vfo = 0;          // FT
    int split = 0;           // ZZSW
    int ptt = 0;             // 0 receive, 1 keyed by CAT, 2 keyed by hand
    std::string agc = "1";
    int volume = 0;
    int ai = 1;
    std::map<std::string, std::string> menu;  // EX items
    int refused = 0;                          // commands answered "?"
    long longest_key_ms = 0;                  // the longest time keyed so far
    uint64_t keyed_frequency = 0;             // the frequency when it was last keyed
    std::string keyed_mode = "-";             // the MD code when it was last keyed
    int tuned_keyed = 0;                      // frequency or mode orders taken while keyed
    int frequency_orders = 0;                 // frequency orders taken
};

class responder {
public:
    explicit responder(const model& m);

    // Bytes as they arrive from the line; returns what the radio sends back.
    std::vector<uint8_t> feed(const std::vector<uint8_t>& bytes);

    void set_answer(answer a) { mode_ = a; }
    // Answers the radio gives while keyed by CAT are lost (it keys, but
    // the controller never hears that it did).
    void set_lose_keyed(bool on) { lose_keyed_ = on; }
    // The operator keys (true) or releases the radio by hand.
    void hand_key(bool on) {
        state_.ptt = on ? 2 : 0;
        note_keying();
    }
    // The operator turns the dial of VFO A to `hz`; what the radio sends on
    // its own: the FA report when `report` and auto-information is on (the
    // five-byte radios have none).
    std::vector<uint8_t> dial(uint64_t hz, bool report);
    // Auto-information switched on or off at the radio.
    void set_ai(bool on) { state_.ai = on ? (model_.kind == dialect::kenwood ? 2 : 1) : 0; }

    const radio_state& state() const { return state_; }
    // Every complete command, in order: text as received (terminator shown
    // as ";" or "\r" literally), blocks as hex.
    const std::vector<std::string>& commands() const { return commands_; }
    // One line: "freq=7074000 mode=2 data=0 vfo=0 ... longest_key_ms=N"
    // (the longest time keyed so far, the keying in progress included).
    std::string describe() const;

private:
    bool kenwood(const std::string& c, std::string& reply);
    bool yaesu(const std::string& c, std::string& reply);
    void block(const std::vector<uint8_t>& b, std::vector<uint8_t>& out);
    // A command that sets the frequency (`frequency_only`), or the
    // frequency or the mode (not a query).
    bool tunes(const std::string& c, bool frequency_only = false) const;

    const model& model_;
    answer mode_ = answer::normal;
    bool lose_keyed_ = false;
    radio_state state_;
    // When the radio was keyed (steady clock, ms), or -1.
    long keyed_at_ = -1;
    void note_keying();
    std::vector<uint8_t> partial_;
    std::vector<std::string> commands_;
};

}  // namespace kysim
}  // namespace tavrel

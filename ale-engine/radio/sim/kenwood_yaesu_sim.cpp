/*
 * Plays the radio's end of a Kenwood or Yaesu control line from a table of models. feed splits the
 * input by the model's dialect: text commands end at a terminator and go to kenwood or yaesu,
 * while the two oldest dialects use five-byte blocks that go to block. All three work on one
 * state, which describe prints and dial changes from the operator's side. After each batch
 * note_keying compares the PTT state with the last known one to record when and on what frequency
 * the radio was keyed.
 */
#include "kenwood_yaesu_sim.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace tavrel {
namespace kysim {

namespace {

// Demands exactly n characters. Callers rely on this to keep std::stoi and std::stoull from
// throwing on the text that follows.
bool all_digits(const std::string& s, size_t n) {
    if (s.size() != n) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Width is a minimum: 7074000 at width 11 gives 00007074000, but a longer number is not cut.
std::string zero_filled(uint64_t v, int width) {
    char b[32];
    std::snprintf(b, sizeof b, "%0*llu", width, static_cast<unsigned long long>(v));
    return b;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        if (!s.empty()) s += ' ';
        s += b;
    }
    return s;
}

// Gives a meaningful value just for two decimal digits; callers check bcd_ok first, since 0x1F
// would come out as 25.
unsigned bcd(uint8_t b) { return (b >> 4) * 10u + (b & 0x0F); }
bool bcd_ok(uint8_t b) { return (b >> 4) < 10 && (b & 0x0F) < 10; }

}  // namespace

// clang-format off
const std::vector<model>& models() {
    // find_model returns pointers into this table, so it is static and lives until the program
    // ends. The block dialects have no terminator, ID or digit count, hence their zeros and empty
    // texts. An empty ID on the TK-90 makes it refuse the ID query.
    static const std::vector<model> table = {
        // key       name               dialect           term  ID      FA  max Hz     GT  data   flex   FT 2/3
        {"kenwood", "Kenwood Generic", dialect::kenwood, ';',  "019",  11, 60000000,  3, false, false, false},
        {"ts590",   "Kenwood TS-590",  dialect::kenwood, ';',  "021",  11, 60000000,  3, true,  false, false},
        {"tk90",    "Kenwood TK-90",   dialect::kenwood, '\r', "",     11, 30000000,  3, false, false, false},
        {"flex6000","Flex 6000",       dialect::kenwood, ';',  "905",  11, 77000000,  1, false, true,  false},
        {"yaesu",   "Yaesu Generic",   dialect::yaesu,   ';',  "0241", 8,  60000000,  1, false, false, false},
        {"ft891",   "Yaesu FT891",     dialect::yaesu,   ';',  "0650", 9,  56000000,  1, false, false, false},
        {"ft991a",  "Yaesu FT991A",    dialect::yaesu,   ';',  "0570", 9,  470000000, 1, true,  false, true},
        {"ftdx10",  "Yaesu FTdx10",    dialect::yaesu,   ';',  "0761", 9,  75000000,  1, false, false, true},
        {"ft897",   "Yaesu FT897",     dialect::ft897,   0,    "",     0,  470000000, 0, false, false, false},
        {"ft100d",  "Yaesu FT-100D",   dialect::ft100,   0,    "",     0,  450000000, 0, false, false, false},
    };
    return table;
}
// clang-format on

const model* find_model(const std::string& key_or_name) {
    for (const model& m : models())
        if (key_or_name == m.key || key_or_name == m.name) return &m;
    return nullptr;
}

responder::responder(const model& m) : model_(m) {
    // These models use two-character mode codes. The FT-897 status answer also converts the text
    // back into a byte, so it must stay valid hexadecimal.
    if (m.flex) state_.mode = "01";
    if (m.kind == dialect::ft897 || m.kind == dialect::ft100) state_.mode = "01";
}

namespace {
// The steady clock is used because a change of the system time must not distort the measured
// keying time.
long steady_ms() {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
}
}  // namespace

// A negative keyed_at_ means not keyed, so each branch acts once per change of state. The
// comparison is made at the end of a feed call: a TX and RX that arrive in one batch leave no
// record, and the recorded frequency and mode are those in force when the batch ended.
void responder::note_keying() {
    const long now = steady_ms();
    if (state_.ptt != 0 && keyed_at_ < 0) {
        keyed_at_ = now;
        state_.keyed_frequency = state_.frequency;
        state_.keyed_mode = state_.mode;
    }
    if (state_.ptt == 0 && keyed_at_ >= 0) {
        state_.longest_key_ms = std::max(state_.longest_key_ms, now - keyed_at_);
        keyed_at_ = -1;
    }
}

std::string responder::describe() const {
    // A transmission still in progress counts towards the longest time printed, although
    // longest_key_ms itself is updated on release.
    const long keyed = keyed_at_ >= 0 ? steady_ms() - keyed_at_ : 0;
    char b[360];
    std::snprintf(b, sizeof b,
                  "freq=%llu freqb=%llu mode=%s data=%d vfo=%d txvfo=%d split=%d ptt=%d agc=%s "
                  "volume=%d ai=%d refused=%d commands=%zu longest_key_ms=%ld keyed_freq=%llu "
                  "tuned_keyed=%d freq_orders=%d keyed_mode=%s",
                  static_cast<unsigned long long>(state_.frequency),
                  static_cast<unsigned long long>(state_.frequency_b), state_.mode.c_str(),
                  state_.data, state_.vfo, state_.tx_vfo, state_.split, state_.ptt,
                  state_.agc.c_str(), state_.volume, state_.ai, state_.refused, commands_.size(),
                  std::max(state_.longest_key_ms, keyed),
                  static_cast<unsigned long long>(state_.keyed_frequency), state_.tuned_keyed,
                  state_.frequency_orders, state_.keyed_mode.c_str());
    return b;
}

std::vector<uint8_t> responder::feed(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    for (uint8_t b : bytes) {
        partial_.push_back(b);
        // Block commands have no terminator and are framed by count alone. The fifth byte is the
        // operation code, the four before it are parameters.
        if (model_.kind == dialect::ft897 || model_.kind == dialect::ft100) {
            if (partial_.size() == 5) {
                commands_.push_back(hex(partial_));
                const uint8_t op = partial_[4];
                // Frequency and mode operations both count as tuning: 01 and 07 on the FT-897, 0A
                // and 0C on the FT-100. The count is taken before the order runs and also when the
                // radio is silent.
                const bool tuning = model_.kind == dialect::ft897 ? op == 0x01 || op == 0x07
                                                                  : op == 0x0A || op == 0x0C;
                if (state_.ptt != 0 && tuning) ++state_.tuned_keyed;
                const uint8_t frequency_op = model_.kind == dialect::ft897 ? 0x01 : 0x0A;
                if (mode_ != answer::silent && op == frequency_op) ++state_.frequency_orders;
                // Marks where this command's answer begins, so that a lost answer can be cut off
                // without touching the replies to earlier commands in the same call. The order
                // itself has still been carried out.
                const size_t before = out.size();
                if (mode_ != answer::silent) block(partial_, out);
                if (lose_keyed_ && state_.ptt == 1) out.resize(before);
                partial_.clear();
            }
            continue;
        }
        if (b != static_cast<uint8_t>(model_.terminator)) {
            // Text without a terminator is thrown away once it passes 64 bytes, which bounds the
            // buffer.
            if (partial_.size() > 64) partial_.clear();
            continue;
        }
        const std::string c(partial_.begin(), partial_.end() - 1);
        partial_.clear();
        // A CR is recorded as the two visible characters \r, so the command log stays printable.
        commands_.push_back(c + (model_.terminator == '\r' ? "\\r" : ";"));
        // Taken before the silence check, so tuning while keyed is counted even when the radio
        // gives no answer. The frequency count below skips silent radios but includes orders that
        // end up refused.
        if (state_.ptt != 0 && tunes(c)) ++state_.tuned_keyed;
        if (mode_ == answer::silent) continue;
        if (tunes(c, true)) ++state_.frequency_orders;
        std::string reply;
        if (mode_ == answer::error) {
            // In error mode the handlers are not called, so the state does not change. refused
            // counts just the commands a handler turned down.
            reply = "?";
        } else {
            const bool taken =
                model_.kind == dialect::kenwood ? kenwood(c, reply) : yaesu(c, reply);
            if (!taken) {
                reply = "?";
                ++state_.refused;
            }
        }
        // An accepted setting leaves the reply empty and nothing is sent, not even a terminator.
        // With lose_keyed_ on, the answer to a command that leaves the radio keyed is dropped as
        // well.
        if (reply.empty() || (lose_keyed_ && state_.ptt == 1)) continue;
        reply += model_.terminator;
        out.insert(out.end(), reply.begin(), reply.end());
    }
    note_keying();
    return out;
}

std::vector<uint8_t> responder::dial(uint64_t hz, bool report) {
    state_.frequency = hz;
    std::vector<uint8_t> out;
    const bool text = model_.kind == dialect::kenwood || model_.kind == dialect::yaesu;
    // The frequency has changed by now in any case. A report goes out when the caller asks for it,
    // the dialect is a text one and the controller has switched on automatic information with AI.
    if (!report || !text || state_.ai == 0) return out;
    // The line has the same form as the answer to a frequency query: with nine digits, 14074000
    // gives FA014074000 and the terminator.
    const std::string line = (model_.flex ? "ZZFA" : "FA") +
                             zero_filled(hz, model_.frequency_digits) + model_.terminator;
    out.assign(line.begin(), line.end());
    return out;
}

bool responder::tunes(const std::string& c, bool frequency_only) const {
    // The first four set a frequency.
    static const char* const names[] = {"FA", "FB", "ZZFA", "ZZFB", "MD", "DA", "ZZMD"};
    // The shorter count stops after the four frequency names, so their place at the head of the
    // list must be kept.
    const size_t count = frequency_only ? 4 : sizeof names / sizeof names[0];
    for (size_t i = 0; i < count; ++i) {
        const std::string n = names[i];
        // A bare name is a query and does not tune; text has to follow it.
        if (c.compare(0, n.size(), n) != 0 || c.size() <= n.size()) continue;
        // Yaesu's MD0 alone is the query of the main receiver's mode.
        if (model_.kind == dialect::yaesu && n == "MD" && c.size() == 3) return false;
        return true;
    }
    return false;
}

// A setting leaves `reply` empty; a query fills it; false: not taken.
bool responder::kenwood(const std::string& c, std::string& r) {
    radio_state& s = state_;
    // Four-letter ZZ names exist just on the Flex. On other models "ZZFA" splits into the name
    // "ZZ", which matches nothing below and is refused, so most ZZ branches need no check of the
    // model.
    const bool zz = model_.flex && c.compare(0, 2, "ZZ") == 0;
    if (c.size() < 2 || (zz && c.size() < 4)) return false;
    const std::string name = c.substr(0, zz ? 4 : 2), p = c.substr(zz ? 4 : 2);
    const bool cr = model_.terminator == '\r';
    if (name == "ID" && p.empty() && *model_.id) {
        r = std::string("ID") + model_.id;
        return true;
    }
    if (name == "FA" || name == "FB" || name == "ZZFA" || name == "ZZFB") {
        // The last letter picks the VFO, which lets FA and ZZFA share this code. The reference
        // makes query and setting work on the same field.
        uint64_t& f = name.back() == 'A' ? s.frequency : s.frequency_b;
        if (p.empty()) {
            r = name + zero_filled(f, model_.frequency_digits);
            return true;
        }
        // The digit count must match the model exactly: with 11 digits, FA00014074000 is taken and
        // FA14074000 is refused. It also keeps std::stoull from throwing.
        if (!all_digits(p, static_cast<size_t>(model_.frequency_digits))) return false;
        const uint64_t v = std::stoull(p);
        // Out-of-range values are refused before the assignment, so the old frequency stays.
        if (v < 30000 || v > model_.max_hz) return false;
        f = v;
        return true;
    }
    if (name == "MD") {
        if (p.empty()) {
            r = "MD" + s.mode;
            return true;
        }
        // Mode 4 is refused on the CR-terminated radio, the TK-90; the others take 1 to 9.
        if (p.size() != 1 || p[0] < '1' || p[0] > '9' || (cr && p[0] == '4')) return false;
        s.mode = p;
        return true;
    }
    if (name == "ZZMD") {
        if (p.empty()) {
            r = "ZZMD" + s.mode;
            return true;
        }
        if (!all_digits(p, 2) || std::stoi(p) > 30) return false;
        s.mode = p;
        return true;
    }
    if (name == "DA" && model_.data_modes) {
        if (p.empty()) {
            r = "DA" + std::to_string(s.data);
            return true;
        }
        if (p != "0" && p != "1") return false;
        s.data = p[0] - '0';
        return true;
    }
    if (name == "FR" || name == "FT" || (name == "ZZSW" && model_.flex) || name == "AI") {
        // Four one-digit settings share the code below through this reference. Their ranges
        // differ: AI takes 0 to 4, the rest 0 or 1.
        int& v = name == "FR" ? s.vfo : name == "FT" ? s.tx_vfo : name == "AI" ? s.ai : s.split;
        if (p.empty()) {
            r = name + std::to_string(v);
            return true;
        }
        if (p.size() != 1 || p[0] < '0' || p[0] > (name == "AI" ? '4' : '1')) return false;
        v = p[0] - '0';
        return true;
    }
    // A bare TX is an order here, not a query, and the digits 0, 1 and 2 all key the radio alike.
    if (name == "TX" && (p.empty() || p == "0" || p == "1" || p == "2")) {
        s.ptt = 1;
        if (cr) r = c;  // the TK-90 acknowledges its PTT orders
        return true;
    }
    if (name == "RX" && p.empty()) {
        s.ptt = 0;
        if (cr) r = c;
        return true;
    }
    if (name == "ZZTX") {
        if (p.empty()) {
            r = "ZZTX" + std::to_string(s.ptt ? 1 : 0);
            return true;
        }
        if (p != "0" && p != "1") return false;
        s.ptt = p[0] - '0';
        return true;
    }
    // The fields ahead of the transmit state are 2 + 11 + 5 + 5 + 3 + 2 = 28 characters long,
    // which puts it 29th. The text built here has 37 characters; the terminator added by feed is
    // the 38th. The last character of the mode is used so that a two-digit Flex mode does not
    // shift the fields after it.
    if (name == "IF" && p.empty() && !cr) {
        // 38 characters, the transmit/receive state the 29th.
        r = "IF" + zero_filled(s.frequency, 11) + "00000" + "+0000" + "000" + "00" +
            (s.ptt ? "1" : "0") + s.mode.substr(s.mode.size() - 1) + std::to_string(s.vfo) + "0" +
            std::to_string(s.split) + "0" + "00" + "0";
        return true;
    }
    if (name == "GT" && !cr) {
        if (p.empty()) {
            r = "GT" + s.agc;
            return true;
        }
        // The width comes from the model: GT005 fits a three-digit radio, GT5 the Flex.
        if (!all_digits(p, static_cast<size_t>(model_.agc_digits))) return false;
        s.agc = p;
        return true;
    }
    if (name == "AG" && !cr) {
        // The main receiver's AF gain: AG0 and three digits, 0 to 255.
        if (p == "0") {
            r = "AG0" + zero_filled(static_cast<uint64_t>(s.volume), 3);
            return true;
        }
        // Of the four digits the first names the receiver and must be 0. "0128" therefore sets
        // 128, and "0300" is refused.
        if (!all_digits(p, 4) || p[0] != '0' || std::stoi(p) > 255) return false;
        s.volume = std::stoi(p);
        return true;
    }
    // The TK-90 form has no receiver digit: three digits, 0 to 100. The branch above excludes this
    // radio, so the two cannot both match.
    if (name == "AG" && cr) {
        if (p.empty()) {
            r = "AG" + zero_filled(static_cast<uint64_t>(s.volume), 3);
            return true;
        }
        if (!all_digits(p, 3) || std::stoi(p) > 100) return false;
        s.volume = std::stoi(p);
        return true;
    }
    if (name == "ZZAG" && model_.flex) {
        if (p.empty()) {
            r = "ZZAG" + zero_filled(static_cast<uint64_t>(s.volume), 3);
            return true;
        }
        if (!all_digits(p, 3) || std::stoi(p) > 100) return false;
        s.volume = std::stoi(p);
        return true;
    }
    if (name == "PS" && p.empty()) {
        r = "PS1";
        return true;
    }
    // The speed is accepted but not stored, so a later GT query is not affected by it.
    if (name == "GC" && model_.data_modes && p.size() == 1 && p[0] >= '0' && p[0] <= '3')
        return true;  // the TS-590's AGC speed
    return false;
}

// Same contract as kenwood: an empty reply for a setting, a filled one for a query, false for a
// refusal. Names are two letters long, and for several commands the first parameter digit selects
// the receiver, so a lone 0 is a query there.
bool responder::yaesu(const std::string& c, std::string& r) {
    radio_state& s = state_;
    if (c.size() < 2) return false;
    const std::string name = c.substr(0, 2), p = c.substr(2);
    if (name == "ID" && p.empty()) {
        r = std::string("ID") + model_.id;
        return true;
    }
    if (name == "FA" || name == "FB") {
        uint64_t& f = name == "FA" ? s.frequency : s.frequency_b;
        if (p.empty()) {
            r = name + zero_filled(f, model_.frequency_digits);
            return true;
        }
        // The nine-digit radios also take eight digits.
        const size_t width = static_cast<size_t>(model_.frequency_digits);
        // On a nine-digit radio FA14074000 and FA014074000 set the same frequency, while the query
        // answers with nine digits in both cases.
        if (!all_digits(p, width) && !(width == 9 && all_digits(p, 8))) return false;
        const uint64_t v = std::stoull(p);
        if (v < 30000 || v > model_.max_hz) return false;
        f = v;
        return true;
    }
    if (name == "MD") {
        if (p == "0" || p == "1") {
            // The receiver digit is echoed, but both receivers share one stored mode.
            r = "MD" + p + s.mode;
            return true;
        }
        if (p.size() != 2 || (p[0] != '0' && p[0] != '1')) return false;
        const char m = p[1];
        const bool plain = m >= '1' && m <= '9';
        // The letters A to E are valid just on models with data modes; "MD0C" then stores "C".
        const bool extra = model_.data_modes && m >= 'A' && m <= 'E';
        if (!plain && !extra) return false;
        s.mode = std::string(1, m);
        return true;
    }
    if (name == "FT") {
        if (p.empty()) {
            r = "FT" + std::to_string(s.tx_vfo);
            return true;
        }
        if (p.size() != 1) return false;
        const int v = p[0] - '0';
        // Some models number the transmit VFO 2 and 3 and refuse 0 and 1; the others take 0 to 3.
        // The low bit gives the stored value, so 2 becomes 0 and 3 becomes 1, and the query
        // answers 0 or 1.
        if (model_.tx_vfo_23 ? (v != 2 && v != 3) : (v < 0 || v > 3)) return false;
        s.tx_vfo = v & 1;
        return true;
    }
    if (name == "FR" || name == "VS" || name == "AI") {
        // FR and VS work on the same field, so one can be read back through the other.
        int& v = name == "AI" ? s.ai : s.vfo;
        if (p.empty()) {
            r = name + std::to_string(v);
            return true;
        }
        if (p.size() != 1 || p[0] < '0' || p[0] > (name == "FR" ? '7' : '1')) return false;
        v = p[0] - '0';
        return true;
    }
    if (name == "TX") {
        if (p.empty()) {
            r = "TX" + std::to_string(s.ptt);
            return true;
        }
        // Unlike the Kenwood dialect, a bare TX is a query and TX0 releases the key; there is no
        // RX order.
        if (p != "0" && p != "1") return false;
        s.ptt = p[0] - '0';
        return true;
    }
    if (name == "GT") {
        if (p == "0") {
            r = "GT0" + s.agc;
            return true;
        }
        if (p.size() != 2 || p[0] != '0' || p[1] < '0' || p[1] > '6') return false;
        // Drops the receiver digit, so GT03 stores "3" and the GT0 query answers GT03.
        s.agc = p.substr(1);
        return true;
    }
    if (name == "AG") {
        if (p == "0") {
            r = "AG0" + zero_filled(static_cast<uint64_t>(s.volume), 3);
            return true;
        }
        if (!all_digits(p, 4) || p[0] != '0' || std::stoi(p) > 255) return false;
        s.volume = std::stoi(p);
        return true;
    }
    if (name == "PS" && p.empty()) {
        r = "PS1";
        return true;
    }
    if (name == "IF" && p.empty()) {
        // The length depends on the model: with the terminator, 27 characters for eight frequency
        // digits and 28 for nine.
        r = "IF000" + zero_filled(s.frequency, model_.frequency_digits) + "+0000" + "00" + s.mode +
            "0000" + "0";
        return true;
    }
    if (name == "BS" && all_digits(p, 2)) return true;  // band select: nothing to keep
    // Filter width, narrow and roofing filter: always the default, settings
    // taken.
    const bool filter = name == "SH" || name == "NA" || name == "RF";
    // A lone receiver digit is a query: SH0 answers SH000 and NA0 answers NA00, whatever was set
    // before.
    if (filter && (p == "0" || p == "1")) {
        r = name + p + (name == "SH" ? "00" : "0");
        return true;
    }
    if (filter && p.size() >= 2 && (p[0] == '0' || p[0] == '1')) return true;
    // The first three digits name the item and the rest is its value. EX0312 stores "2" under
    // "031", and EX031 then answers EX0312.
    if (name == "EX" && p.size() >= 3 && all_digits(p.substr(0, 3), 3)) {
        // Menu items: kept as given, "0" until set.
        const std::string item = p.substr(0, 3);
        if (p.size() == 3) {
            const auto it = s.menu.find(item);
            r = "EX" + item + (it == s.menu.end() ? "0" : it->second);
            return true;
        }
        s.menu[item] = p.substr(3);
        return true;
    }
    return false;
}

// Handles one complete five-byte block. Refused or unknown blocks get no answer at all, since
// these dialects have no "?" reply, and in error mode nothing is applied either.
void responder::block(const std::vector<uint8_t>& b, std::vector<uint8_t>& out) {
    radio_state& s = state_;
    const uint8_t cmd = b[4];
    if (mode_ == answer::error) return;
    if (model_.kind == dialect::ft897) {
        switch (cmd) {
            case 0x01: {
                // One byte that is not BCD drops the whole order, before the sum below could turn
                // it into a false frequency.
                for (int i = 0; i < 4; ++i)
                    if (!bcd_ok(b[i])) return;
                // The four bytes hold the frequency in tens of hertz, highest pair first: 01 40 74
                // 00 gives 1407400, which is 14074000 Hz.
                const uint64_t tens =
                    bcd(b[0]) * 1000000ull + bcd(b[1]) * 10000ull + bcd(b[2]) * 100ull + bcd(b[3]);
                if (tens * 10 >= 30000 && tens * 10 <= model_.max_hz) s.frequency = tens * 10;
                return;
            }
            case 0x07: {
                char m[4];
                // The mode byte is kept as two hexadecimal digits, which the status answer turns
                // back into the same byte.
                std::snprintf(m, sizeof m, "%02X", b[0]);
                s.mode = m;
                return;
            }
            case 0x08:
            case 0x88: {
                // 00 when the order changed the state, F0 when it was so.
                const int want = cmd == 0x08 ? 1 : 0;
                // The answer compares the old state with the wanted one, so it has to be built
                // before ptt is overwritten.
                out.push_back((s.ptt != 0) == (want != 0) ? 0xF0 : 0x00);
                s.ptt = want;
                return;
            }
            case 0x03: {
                // The reverse of the frequency order: 14074000 Hz goes out as 01 40 74 00,
                // followed by the mode byte. The single hertz are lost.
                const uint64_t tens = s.frequency / 10;
                out.push_back(
                    static_cast<uint8_t>((tens / 10000000 % 10) << 4 | tens / 1000000 % 10));
                out.push_back(static_cast<uint8_t>((tens / 100000 % 10) << 4 | tens / 10000 % 10));
                out.push_back(static_cast<uint8_t>((tens / 1000 % 10) << 4 | tens / 100 % 10));
                out.push_back(static_cast<uint8_t>((tens / 10 % 10) << 4 | tens % 10));
                out.push_back(static_cast<uint8_t>(std::stoul(s.mode, nullptr, 16)));
                return;
            }
            case 0xE7:
                out.push_back(0x00);
                return;
            case 0xF7:
                // Bit 7 set while receiving.
                out.push_back(s.ptt ? 0x00 : 0x80);
                return;
            default:
                return;
        }
    }
    // Reached for the FT-100 alone, as each case of the switch above returns. No order in this
    // dialect produces an answer.
    switch (cmd) {
        case 0x0A: {
            for (int i = 0; i < 4; ++i)
                if (!bcd_ok(b[i])) return;
            // The bytes come lowest pair first, the opposite of the FT-897: 00 74 40 01 is
            // 14074000 Hz.
            const uint64_t tens =
                bcd(b[3]) * 1000000ull + bcd(b[2]) * 10000ull + bcd(b[1]) * 100ull + bcd(b[0]);
            if (tens * 10 >= 100000 && tens * 10 <= model_.max_hz) s.frequency = tens * 10;
            return;
        }
        case 0x0C:
            // One-byte parameters sit in the fourth byte, just before the operation code. A value
            // out of range is ignored and the old setting stays, here as in the cases below.
            if (b[3] <= 0x07) s.mode = zero_filled(b[3], 2);
            return;
        case 0x05:
            if (b[3] <= 1) s.vfo = b[3];
            return;
        case 0x01:
            if (b[3] <= 1) s.split = b[3];
            return;
        case 0x0F:
            if (b[3] <= 1) s.ptt = b[3];
            return;
        default:
            return;
    }
}

}  // namespace kysim
}  // namespace tavrel

/*
 * Plays the radio's end of a CI-V line from a table of models. feed cuts the byte stream into
 * frames and passes each to handle, which checks the address, updates the counters and lets apply,
 * or apply_f8101 for that model, change the state or build a read-back. handle then wraps the
 * result in a reply frame, unless the chosen answer mode or fault setting holds it back. dial
 * changes the same state from the operator's side, without a command.
 */
#include "icom_civ_sim.h"

#include <cstdio>

namespace tavrel {
namespace civsim {

namespace {

constexpr uint8_t FE = 0xFE, FD = 0xFD, OK = 0xFB, NG = 0xFA, controller = 0xE0;

// Writes ten decimal digits as five bytes, two digits each, lowest pair first. 7074000 becomes 00
// 40 07 07 00.
void bcd_frequency(uint64_t hz, std::vector<uint8_t>& out) {
    for (int i = 0; i < 5; ++i) {
        const unsigned lo = hz % 10, hi = (hz / 10) % 10;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
        hz /= 100;
    }
}

// Expects exactly five BCD bytes from index at to the end of the data. hz is written after all
// digits have passed, so callers can hand in the live state and a refused order leaves it
// unchanged.
bool frequency_of(const std::vector<uint8_t>& d, size_t at, uint64_t& hz) {
    if (d.size() != at + 5) return false;
    uint64_t v = 0, scale = 1;
    for (size_t i = at; i < at + 5; ++i) {
        const unsigned lo = d[i] & 0x0F, hi = d[i] >> 4;
        if (lo > 9 || hi > 9) return false;
        v += (lo + 10 * hi) * scale;
        scale *= 100;
    }
    hz = v;
    return true;
}

}  // namespace

// clang-format off
const std::vector<model>& models() {
    // The table is static because find_model returns pointers into it and a responder keeps a
    // reference to its model; the entries must outlive both.
    static const std::vector<model> table = {
        // key         name              addr  cmd26  data  main/sub PTT    F8101
        {"generic",   "Icom Generic",   0x94, false, 0x06, false,   true,  false},
        {"ic7000",    "Icom IC7000",    0x70, false, 0x00, false,   true,  false},
        {"ic7100",    "Icom IC7100",    0x88, false, 0x06, false,   true,  false},
        {"ic7200",    "Icom IC7200",    0x76, false, 0x04, false,   true,  false},
        {"ic7300",    "Icom IC7300",    0x94, true,  0x06, false,   true,  false},
        {"ic7610",    "Icom IC7610",    0x98, true,  0x06, true,    true,  false},
        {"ic706mkii", "Icom IC706MKII", 0x48, false, 0x00, false,   false, false},
        {"f8101",     "Icom F8101",     0x8A, false, 0x00, false,   false, true},
    };
    return table;
}
// clang-format on

const model* find_model(const std::string& key_or_name) {
    for (const model& m : models())
        if (key_or_name == m.key || key_or_name == m.name) return &m;
    return nullptr;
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

responder::responder(const model& m) : model_(m), address_(m.address) {
    if (m.f8101) state_.mode = 0x19;
}

std::string responder::describe() const {
    char b[200];
    std::snprintf(b, sizeof b,
                  "freq=%llu mode=%02X data=%u filter=%u ptt=%u vfo=%02X split=%u agc=%02X "
                  "volume=%04X frames=%zu keyed_freq=%llu tuned_keyed=%d freq_orders=%d",
                  static_cast<unsigned long long>(state_.frequency), state_.mode, state_.data,
                  state_.filter, state_.ptt, state_.vfo, state_.split, state_.agc, state_.volume,
                  frames_.size(), static_cast<unsigned long long>(state_.keyed_frequency),
                  state_.tuned_keyed, state_.frequency_orders);
    return b;
}

std::vector<uint8_t> responder::feed(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    for (uint8_t b : bytes) {
        // Bytes ahead of the first FE are line noise and are dropped. partial_ survives between
        // calls, so a frame may arrive in pieces.
        if (partial_.empty() && b != FE) continue;
        // A frame needs two FE bytes in a row. One FE followed by something else is discarded and
        // the search starts over.
        if (partial_.size() == 1 && b != FE) {
            partial_.clear();
            continue;
        }
        if (partial_.size() == 2 && b == FE) continue;  // a longer preamble
        partial_.push_back(b);
        if (b == FD) {
            handle(partial_, out);
            partial_.clear();
        } else if (partial_.size() > 64) {
            partial_.clear();
        }
    }
    return out;
}

void responder::handle(const std::vector<uint8_t>& frame, std::vector<uint8_t>& out) {
    // The echo comes before the length and address checks, so frames for other stations and frames
    // heard while silent are echoed too, as on a shared line.
    if (echo_) out.insert(out.end(), frame.begin(), frame.end());
    // The shortest usable frame is FE FE, to, from, command and FD: six bytes. The indexing below
    // depends on this check.
    if (frame.size() < 6) return;
    const uint8_t to = frame[2], from = frame[3], cmd = frame[4];
    // Address 00 is the broadcast address, so such frames are handled as if sent to this radio.
    if (to != address_ && to != 0x00) return;  // another station's frame
    frames_.push_back(hex(frame));
    const std::vector<uint8_t> data(frame.begin() + 5, frame.end() - 1);
    // The keying state is taken before the order runs. It decides whether a tuning order came
    // while keyed, and further down whether this very order did the keying.
    const uint8_t was_keyed = state_.ptt;
    if (was_keyed && tunes(cmd, data)) ++state_.tuned_keyed;
    if (mode_ == answer::silent) return;
    // The counters see different traffic. A silent radio still counts tuning while keyed above but
    // returns before this line, while a radio told to refuse counts the frequency order although
    // it is not applied.
    if (sets_frequency(cmd, data, model_.f8101)) ++state_.frequency_orders;
    std::vector<uint8_t> body;
    const bool accepted = mode_ == answer::normal && apply(cmd, data, body);
    // Recorded on the change from unkeyed to keyed, so a repeated PTT-on order does not overwrite
    // the frequency.
    if (!was_keyed && state_.ptt) state_.keyed_frequency = state_.frequency;
    if (!accepted) body = {NG};
    // The order has already taken effect here and just its answer is lost. An unkey order is still
    // answered, because ptt is 0 again by this point.
    if (lose_keyed_ && state_.ptt != 0) return;
    if (body.empty()) body = {OK};
    out.push_back(FE);
    out.push_back(FE);
    // The addresses swap places in the reply. With the address at 94, FE FE 94 E0 03 FD at 7074000
    // Hz gets FE FE E0 94 03 00 40 07 07 00 FD.
    out.push_back(from == 0 ? controller : from);
    out.push_back(reply_from_ ? reply_from_ : address_);
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(FD);
}

std::vector<uint8_t> responder::dial(uint64_t hz, bool report) {
    // The frequency moves even when nothing is reported, and the turn is not counted in
    // frequency_orders, which is for orders from the line.
    state_.frequency = hz;
    std::vector<uint8_t> out;
    if (!report || !transceive_) return out;
    out = {FE, FE, 0x00, address_, 0x00};
    bcd_frequency(hz, out);
    out.push_back(FD);
    return out;
}

// Tells an order from a query by its payload. Command 25 and the 1A 35 form carry a selector byte
// first, so they need more than one byte to count as an order. The digits are not checked here;
// apply may still refuse them.
bool responder::sets_frequency(uint8_t cmd, const std::vector<uint8_t>& d, bool f8101) {
    switch (cmd) {
        case 0x00:
        case 0x05:
            return !d.empty();
        case 0x25:
            return d.size() > 1;
        case 0x1A:
            return f8101 && d.size() > 1 && d[0] == 0x35;
        default:
            return false;
    }
}

// An order that sets the frequency or the mode (not a read-back).
bool responder::tunes(uint8_t cmd, const std::vector<uint8_t>& d) const {
    if (sets_frequency(cmd, d, model_.f8101)) return true;
    switch (cmd) {
        case 0x01:
        case 0x06:
            return !d.empty();
        case 0x26:
            return d.size() > 1;
        case 0x1A:
            return model_.f8101 && d.size() > 1 && d[0] == 0x36;
        default:
            return false;
    }
}

// Applies an order (empty reply: FB) or answers a read-back (reply with the
// command byte first); false for what the model does not take (FA).
bool responder::apply(uint8_t cmd, const std::vector<uint8_t>& d, std::vector<uint8_t>& r) {
    radio_state& s = state_;
    const size_t n = d.size();
    switch (cmd) {
        case 0x03:
            if (n) return false;
            r = {0x03};
            bcd_frequency(s.frequency, r);
            return true;
        case 0x05:
            // The live frequency is passed in directly, which works because frequency_of leaves it
            // alone on bad data.
            return frequency_of(d, 0, s.frequency);
        case 0x04:
            if (n) return false;
            r = {0x04, s.mode, s.filter};
            return true;
        case 0x06:
            if (n < 1 || n > 2) return false;
            s.mode = d[0];
            if (n == 2) s.filter = d[1];
            return true;
        case 0x07: {
            if (n != 1) return false;
            // Main/sub models take D0 and D1, the others 00 and 01. The accepted byte is kept as
            // it came.
            const uint8_t a = model_.main_sub ? 0xD0 : 0x00;
            if (d[0] != a && d[0] != a + 1) return false;
            s.vfo = d[0];
            return true;
        }
        case 0x0F:
            if (n == 0) {
                r = {0x0F, s.split};
                return true;
            }
            if (n != 1 || d[0] > 1) return false;
            s.split = d[0];
            return true;
        case 0x14:
            if (n == 1 && d[0] == 0x01) {
                // The two volume bytes are kept as BCD without conversion: 01 30 is stored as
                // 0x0130 and split back into 01 30 here.
                r = {0x14, 0x01, static_cast<uint8_t>(s.volume >> 8),
                     static_cast<uint8_t>(s.volume & 0xFF)};
                return true;
            }
            if (n != 3 || d[0] != 0x01) return false;
            s.volume = static_cast<uint16_t>(d[1] << 8 | d[2]);
            return true;
        case 0x16:
            if (model_.f8101 || n < 1 || d[0] != 0x12) return false;
            if (n == 1) {
                r = {0x16, 0x12, s.agc};
                return true;
            }
            if (n != 2) return false;
            s.agc = d[1];
            return true;
        case 0x19:
            // Read of the transceiver ID: its CI-V address, as the radios do.
            if (n != 1 || d[0] != 0x00) return false;
            r = {0x19, 0x00, address_};
            return true;
        case 0x1A:
            if (model_.f8101) return apply_f8101(d, r);
            // A data_sub of 0 means the model has no data-mode order, so command 1A is refused
            // altogether.
            if (n < 1 || model_.data_sub == 0 || d[0] != model_.data_sub) return false;
            if (n == 1) {
                r = {0x1A, d[0], s.data, s.filter};
                return true;
            }
            if (n > 3) return false;
            s.data = d[1];
            // A zero filter byte leaves the filter as it was: 1A 06 00 00 turns data mode off and
            // keeps the filter.
            if (n == 3 && d[2]) s.filter = d[2];
            return true;
        case 0x1C:
            // Models without has_ptt answer FA here; the F8101 is keyed through 1A 37 instead.
            if (!model_.has_ptt || n < 1 || d[0] != 0x00) return false;
            if (n == 1) {
                r = {0x1C, 0x00, s.ptt};
                return true;
            }
            if (n != 2 || d[1] > 1) return false;
            s.ptt = d[1];
            return true;
        case 0x25:
            if (!model_.mode_26 || n < 1 || d[0] > 1) return false;
            if (n == 1) {
                r = {0x25, d[0]};
                bcd_frequency(s.frequency, r);
                return true;
            }
            // The state holds one frequency. Selector 0 sets it; selector 1 is accepted when it
            // has the right length, one selector and five digit bytes, but nothing is stored.
            return d[0] == 0 ? frequency_of(d, 1, s.frequency) : n == 6;
        case 0x26:
            if (!model_.mode_26 || n < 1 || d[0] > 1) return false;
            if (n == 1) {
                r = {0x26, d[0], s.mode, s.data, s.filter};
                return true;
            }
            if (n != 4) return false;
            // As with command 25, an order for selector 1 is acknowledged without changing the
            // state.
            if (d[0] == 0) {
                s.mode = d[1];
                s.data = d[2];
                s.filter = d[3];
            }
            return true;
        default:
            return false;
    }
}

// d still starts with the sub-command, so the payload begins at index 1. Read-backs must put 1A in
// front of it themselves.
bool responder::apply_f8101(const std::vector<uint8_t>& d, std::vector<uint8_t>& r) {
    radio_state& s = state_;
    const size_t n = d.size();
    if (n < 1) return false;
    switch (d[0]) {
        case 0x35:
            if (n == 1) {
                r = {0x1A, 0x35};
                bcd_frequency(s.frequency, r);
                return true;
            }
            return frequency_of(d, 1, s.frequency);
        case 0x36:
            if (n == 1) {
                r = {0x1A, 0x36, 0x00, s.mode};
                return true;
            }
            if (n != 3 || d[1] != 0x00) return false;
            s.mode = d[2];
            // The data flag follows from the mode code: 0x19 gives 1, 0x01 gives 0.
            s.data = s.mode >= 0x18 ? 1 : 0;
            return true;
        case 0x37:
            if (n == 1) {
                r = {0x1A, 0x37, 0x00, s.ptt};
                return true;
            }
            if (n != 3 || d[1] != 0x00) return false;
            s.ptt = d[2];
            return true;
        case 0x05:
            // 1A 05 03 17 00 s: split; 1A 05 03 06 00 g: AGC.
            if (n < 3 || d[1] != 0x03 || (d[2] != 0x17 && d[2] != 0x06)) return false;
            if (n == 3) {
                // Both menu items share this path; the third byte picks split (17) or AGC (06) for
                // reading here and for writing below.
                r = {0x1A, 0x05, 0x03, d[2], 0x00, d[2] == 0x17 ? s.split : s.agc};
                return true;
            }
            if (n != 5 || d[3] != 0x00) return false;
            (d[2] == 0x17 ? s.split : s.agc) = d[4];
            return true;
        default:
            return false;
    }
}

}  // namespace civsim
}  // namespace tavrel

// ALE word decoders: called addresses (TO), the caller (TIS, TWAS, and FROM
// for a quick identification), the orderwire commands a call carries (link
// quality, frequency select, location, schedule, version, capabilities),
// the automatic message display text, and the average SINAD of a reception.
// They run when a transmission has ended, each consuming words from the
// front of the word buffer; the frame (mil_std_188_141a_decoder.cpp)
// decides the order and builds one record per caller found.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "ale_words.h"
#include "bus/log.h"
#include "caps_exchange.h"
#include "mil_std_188_141a_decoder.h"

namespace tavrel {

namespace {

// The first character of an address word lies in the 64 set exactly when
// bits 20 and 19 differ.
bool first_in_64(uint32_t w) { return ((w >> 20) & 1) != ((w >> 19) & 1); }

// Address fill: a first word gives its first character always, and the
// other two unchanged when that one is "@"; every other "@" is fill.
void add_fill(std::string& text, uint32_t w, bool first) {
    const char c[3] = {static_cast<char>(ale_word_c1(w)), static_cast<char>(ale_word_c2(w)),
                       static_cast<char>(ale_word_c3(w))};
    if (first) {
        text += c[0];
        for (int i = 1; i < 3; ++i)
            if (c[0] == ALE_FILL_ADDRESS || c[i] != ALE_FILL_ADDRESS) text += c[i];
    } else {
        for (char ch : c)
            if (ch != ALE_FILL_ADDRESS) text += ch;
    }
}

// All three characters in the basic 38 set.
bool chars_valid(uint32_t w) {
    return char_validate38(static_cast<char>(ale_word_c1(w))) &&
           char_validate38(static_cast<char>(ale_word_c2(w))) &&
           char_validate38(static_cast<char>(ale_word_c3(w)));
}

std::string hex(long v) {
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
}

// Five BCD digits in bits 19-0: tens of MHz down to kHz, in hertz. A digit
// above 9 enters with its own value.
int bcd_khz(uint32_t w) {
    int v = 0;
    for (int shift = 16; shift >= 0; shift -= 4) v = v * 10 + static_cast<int>((w >> shift) & 0xF);
    return v * 1000;
}

}  // namespace

// ---- addresses --------------------------------------------------------------------

// The called section b[begin, end) was received whole, but its last two
// copies may disagree: a valid word in the wrong place (the code let a
// wrong word through). When no copy length makes the last two copies equal,
// the shortest length at which both copies are one address (a TO word, then
// DATA, REP, ...) is taken, and each position where they differ is decided
// by the copy before them (the scanning part for the first word) when it
// sides with one of them; otherwise the position is lost in both copies,
// and the address is not listed. A group's addresses repeat as a whole, so
// an undamaged group section always has a length that makes them equal.
void mil_std_188_141a_decoder::doubt_disagreeing_copies(size_t begin, size_t end) {
    auto& b = rx_word_buffer_;
    auto word = [&](size_t i) { return static_cast<uint32_t>(b[i] & 0xFFFFFF); };
    const size_t n = end - begin;
    for (size_t len = 1; 2 * len <= n; ++len) {
        bool equal = true;
        for (size_t p = 0; p < len && equal; ++p)
            equal = word(end - 2 * len + p) == word(end - len + p);
        if (equal) return;
    }
    for (size_t len = 1; len <= 5 && 2 * len <= n; ++len) {
        bool one_address = true;
        for (size_t p = 0; p < len && one_address; ++p) {
            const int want = p == 0 ? ALE_TO : (p % 2 == 1 ? ALE_DATA : ALE_REP);
            one_address = ale_word_preamble(word(end - 2 * len + p)) == want &&
                          ale_word_preamble(word(end - len + p)) == want;
        }
        if (!one_address) continue;
        for (size_t p = 0; p < len; ++p) {
            const size_t i = end - 2 * len + p, j = end - len + p;
            if (word(i) == word(j)) continue;
            const bool witness = n >= 3 * len;
            const uint32_t k = witness ? word(end - 3 * len + p) : 0;
            if (witness && k == word(i)) {
                b[j] = b[i];
            } else if (witness && k == word(j)) {
                b[i] = b[j];
            } else {
                log("called address copies differ: " + shown_chars(word(i)) + " against " +
                    shown_chars(word(j)));
                b[i] = b[j] = MISSING_WORD;
            }
        }
        return;
    }
}

// A call sends its called address section twice after the scanning part.
// A word lost in the last two copies is taken from the other copy when the
// copies leave no doubt: exactly one copy length fits, every position was
// received in at least one copy, the copies agree wherever both were
// received and some position was received twice (in the two copies, or in
// one of them and the copy before), and the copy is one address (a TO word,
// then DATA, REP, DATA, REP). Anything else is left lost.
void mil_std_188_141a_decoder::fill_lost_address_words() {
    auto& b = rx_word_buffer_;
    auto type_of = [&](size_t i) { return ale_word_preamble(static_cast<uint32_t>(b[i])); };
    auto ends_section = [&](size_t i) {
        if (b[i] == MISSING_WORD) return false;
        const int t = type_of(i);
        return t == ALE_TIS || t == ALE_TWAS || t == ALE_FROM || t == ALE_CMD;
    };
    for (size_t end = 0; end < b.size(); ++end) {
        if (!ends_section(end)) continue;
        // The called section in front of this word.
        size_t begin = end;
        bool lost = false, called = false;
        while (begin > 0 && !ends_section(begin - 1)) {
            --begin;
            if (b[begin] == MISSING_WORD)
                lost = true;
            else if (type_of(begin) == ALE_TO)
                called = true;
        }
        if (!called) continue;
        auto word = [&](size_t i) { return b[i] & 0xFFFFFF; };
        if (!lost) {
            doubt_disagreeing_copies(begin, end);
            continue;
        }
        int fits = 0;
        size_t period = 0;
        for (size_t len = 1; len <= 5 && 2 * len <= end - begin; ++len) {
            bool ok = true, confirmed = false;
            for (size_t p = 0; p < len && ok; ++p) {
                const size_t i = end - 2 * len + p, j = end - len + p;
                const bool hx = b[i] == MISSING_WORD, hy = b[j] == MISSING_WORD;
                if (hx && hy) ok = false;
                if (!ok) break;
                if (!hx && !hy) {
                    if (word(i) != word(j)) ok = false;
                    confirmed = true;
                } else if (end - begin >= 3 * len) {
                    // The copy before the two (the scanning part when the
                    // address is one word) confirms the position.
                    const size_t k = end - 3 * len + p;
                    if (b[k] != MISSING_WORD && word(k) == word(hx ? j : i)) confirmed = true;
                }
                const int t = ale_word_preamble(static_cast<uint32_t>(word(hx ? j : i)));
                const int want = p == 0 ? ALE_TO : (p % 2 == 1 ? ALE_DATA : ALE_REP);
                if (t != want) ok = false;
            }
            if (ok && confirmed) {
                ++fits;
                period = len;
            }
        }
        if (fits != 1) continue;
        for (size_t p = 0; p < period; ++p) {
            uint64_t& x = b[end - 2 * period + p];
            uint64_t& y = b[end - period + p];
            if (x == MISSING_WORD) x = y;
            if (y == MISSING_WORD) y = x;
        }
    }
}

bool mil_std_188_141a_decoder::decode_ale_to_address() {
    uint32_t w = 0;
    uint64_t e = 0;
    int last_new_type = ALE_DATA;
    auto add_unique = [this](const std::string& text) {
        if (text.empty()) return false;
        for (const auto& a : to_addresses_)
            if (a == text) return false;
        to_addresses_.push_back(text);
        return true;
    };
    // The scanning part of a call repeats the address's first word as a TO
    // word of its own. Such a one-word address is listed once it has been
    // heard twice, so that one wrong word among the repetitions lists no
    // station; `scanned` holds the ones listed this way.
    std::vector<std::pair<std::string, int>> heard;
    std::vector<std::string> scanned;
    auto is_scanned = [&](const std::string& a) {
        return std::find(scanned.begin(), scanned.end(), a) != scanned.end();
    };
    // A longer address whose first word is a listed scanning entry takes that
    // entry's place: the entry was only its first word.
    auto replaces_scanned = [&](const std::string& text, const std::string& head) {
        for (auto it = to_addresses_.begin(); it != to_addresses_.end(); ++it) {
            if (*it != head || !is_scanned(*it)) continue;
            if (std::find(to_addresses_.begin(), to_addresses_.end(), text) != to_addresses_.end())
                to_addresses_.erase(it);
            else
                *it = text;
            return true;
        }
        return false;
    };
    // Set when a REP word ended an address out of turn: in a group call that
    // REP word is the first word of the next called address, so it is not
    // skipped like other stray words.
    bool rep_starts_next = false;
    for (;;) {
        if (!front_word(w, e)) return false;
        if (e == MISSING_WORD) {
            rx_word_buffer_pop_front();
            continue;
        }
        int t = ale_word_preamble(w);
        if (t == ALE_TO) called_words_ = true;
        if (!first_in_64(w)) return false;
        if (t == ALE_TIS || t == ALE_TWAS || t == ALE_FROM || t == ALE_CMD) return false;
        const bool group_member = t == ALE_REP && rep_starts_next;
        rep_starts_next = false;
        if (!group_member && (t == ALE_DATA || t == ALE_THRU || t == ALE_REP)) {
            rx_word_buffer_pop_front();
            continue;
        }
        if (!chars_valid(w)) {
            log("invalid ALE TO address character in " + shown_chars(w));
            rx_word_buffer_pop_front();
            continue;
        }
        const int c1 = ale_word_c1(w), c2 = ale_word_c2(w), c3 = ale_word_c3(w);
        if (!group_member && (c1 == '@' || (c1 == '?' && c2 == '@' && c3 == '?'))) {
            // One-word special addresses (all calls, any calls, "?@?").
            to_addresses_.clear();
            to_addresses_.push_back(
                std::string{static_cast<char>(c1), static_cast<char>(c2), static_cast<char>(c3)});
            call_mode = 1;
            rx_word_buffer_pop_front();
            return true;
        }
        std::string text;
        add_fill(text, w, true);
        const std::string head = text;
        // Begun by a TO word (not a group member's REP word).
        bool from_to = !group_member;
        rx_word_buffer_pop_front();
        int expected = ALE_DATA;
        bool first = false;
        // A lost word inside makes the address incomplete: it is never
        // listed, neither shortened nor as the fragment after the loss. The
        // word after a lost one may be DATA or REP.
        bool lost = false, either = false;
        int words = 1;
        // After an incomplete address, a scanning entry of the same first
        // word may be only a part of it: it stays listed only if the
        // scanning form is heard again.
        auto drop_incomplete = [&] {
            if (!from_to) return;
            for (auto it = to_addresses_.begin(); it != to_addresses_.end(); ++it)
                if (*it == head && is_scanned(*it)) {
                    to_addresses_.erase(it);
                    break;
                }
        };
        if (rx_word_buffer_.empty()) return false;
        bool restart = false;
        for (int examined = 0; examined < 4; ++examined) {
            if (!front_word(w, e)) return false;
            if (e == MISSING_WORD) {
                lost = true;
                either = true;
                rx_word_buffer_pop_front();
                continue;
            }
            t = ale_word_preamble(w);
            if (either && (t == ALE_DATA || t == ALE_REP)) expected = t;
            either = false;
            if (t == ALE_TIS || t == ALE_TWAS || t == ALE_FROM || t == ALE_CMD) {
                if (lost)
                    drop_incomplete();
                else if (words == 1 || !from_to || !replaces_scanned(text, head))
                    add_unique(text);
                call_mode = 1;
                return false;
            }
            if (t == ALE_REP && examined == 0) {
                // Star group: this REP word starts the next called address.
                if (add_unique(text)) last_new_type = ALE_REP;
                text.clear();
                call_mode = 1;
                expected = ALE_REP;
                first = true;
                from_to = false;
                words = 0;
            }
            if (t != expected) {
                call_mode = 1;
                rep_starts_next = t == ALE_REP;
                restart = true;
                if (lost) {
                    drop_incomplete();
                    break;
                }
                if (words == 1 && from_to && t == ALE_TO) {
                    // The scanning form: listed on its second hearing.
                    auto h = std::find_if(heard.begin(), heard.end(),
                                          [&](const auto& x) { return x.first == text; });
                    if (h == heard.end()) h = heard.insert(heard.end(), {text, 0});
                    if (++h->second < 2) break;
                    if (add_unique(text)) {
                        last_new_type = t;
                        scanned.push_back(text);
                    }
                    break;
                }
                if (words > 1 && from_to && replaces_scanned(text, head)) break;
                bool matched = false;
                for (auto& a : to_addresses_) {
                    if (a == text) {
                        matched = true;
                        break;
                    }
                    if (to_addresses_.size() == 1 && last_new_type == ALE_TO &&
                        a.substr(0, 3) == text.substr(0, 3)) {
                        if (!text.empty()) a = text;
                        matched = true;
                        break;
                    }
                }
                if (!matched && add_unique(text)) last_new_type = t;
                break;
            }
            if (!chars_valid(w)) {
                log("invalid ALE TO address character in " + shown_chars(w));
                rx_word_buffer_pop_front();
                continue;
            }
            add_fill(text, w, first);
            first = false;
            ++words;
            rx_word_buffer_pop_front();
            if (rx_word_buffer_.empty()) return false;
            expected = expected == ALE_DATA ? ALE_REP : ALE_DATA;
        }
        if (restart) continue;
        call_mode = 1;
        if (lost) {
            drop_incomplete();
            return false;
        }
        // A full five-word address replaces what its scanning part left: the
        // first entry equal to it or sharing its first three characters.
        // Only one entry takes its text, so it is never listed twice.
        if (!text.empty() && !(from_to && replaces_scanned(text, head))) {
            bool matched = false;
            for (auto& a : to_addresses_)
                if (a == text) matched = true;
            for (auto& a : to_addresses_)
                if (!matched && a.substr(0, 3) == text.substr(0, 3)) {
                    a = text;
                    matched = true;
                }
            if (!matched) to_addresses_.push_back(text);
        }
        return false;
    }
}

void mil_std_188_141a_decoder::read_caller_continuation(std::string& text, bool& lost,
                                                        const char* invalid_line,
                                                        const char* end_trace) {
    uint32_t w = 0;
    uint64_t e = 0;
    int expected = ALE_DATA;
    for (int i = 0; i < 4 && front_word(w, e); ++i) {
        if (e == MISSING_WORD) {  // skipped, and counted
            lost = true;
            rx_word_buffer_pop_front();
            continue;
        }
        if (ale_word_preamble(w) != expected) {
            if (end_trace) trace() << end_trace << "\n";
            break;
        }
        if (!chars_valid(w)) {
            log(invalid_line + shown_chars(w));
            rx_word_buffer_pop_front();
            continue;
        }
        // Fill only ends an address: "@" before another character is a word
        // read wrong, which stands where the real one was lost.
        const int c2 = ale_word_c2(w), c3 = ale_word_c3(w);
        if ((ale_word_c1(w) == ALE_FILL_ADDRESS &&
             (c2 != ALE_FILL_ADDRESS || c3 != ALE_FILL_ADDRESS)) ||
            (c2 == ALE_FILL_ADDRESS && c3 != ALE_FILL_ADDRESS)) {
            log("fill inside a caller's address word " + shown_chars(w));
            lost = true;
            rx_word_buffer_pop_front();
            continue;
        }
        add_fill(text, w, false);
        rx_word_buffer_pop_front();
        expected = expected == ALE_DATA ? ALE_REP : ALE_DATA;
    }
}

bool mil_std_188_141a_decoder::decode_ale_from_address() {
    std::string best;
    uint32_t w = 0;
    uint64_t e = 0;
    for (;;) {
        if (!front_word(w, e)) break;
        if ((e >> 32) == 0) {  // no radio frequency: not a word to go by
            rx_word_buffer_pop_front();
            continue;
        }
        if (e == MISSING_WORD) {
            rx_word_buffer_pop_front();
            continue;
        }
        frequency_ = static_cast<double>(e >> 32);
        const int t = ale_word_preamble(w);
        if (t != ALE_TIS && t != ALE_TWAS) break;
        source_.clear();
        call_type_ = t;
        std::string text;
        if (!first_in_64(w)) {
            trace() << "illegal address, dumped\n";
            rx_word_buffer_pop_front();
            continue;
        }
        if (!chars_valid(w)) {
            log("invalid ALE FROM address character in " + shown_chars(w));
            rx_word_buffer_pop_front();
            continue;
        }
        add_fill(text, w, true);
        rx_word_buffer_pop_front();
        // A lost word inside or right after the address leaves its end
        // unknown: it is no caller, never a shorter one.
        bool lost = false;
        read_caller_continuation(text, lost, "invalid ALE FROM address character in ", nullptr);
        // Its last word a whole one: the address may go on in the next word.
        // Only the start of another address (a sounding repeats its own) or
        // the tones heard to stop right after it end it; any other word
        // there (one the checks let through wrong, most likely) may stand
        // where a continuation was lost.
        if (!lost && text.size() % 3 == 0 && text.size() < 15) {
            uint32_t nw = 0;
            uint64_t ne = 0;
            const bool more = front_word(nw, ne);
            const int nt = more ? ale_word_preamble(nw) : -1;
            const bool ended =
                more ? (nt == ALE_TIS || nt == ALE_TWAS || nt == ALE_TO) && chars_valid(nw)
                     : end_heard_;
            if (!ended) {
                log("no end heard after caller " + text + ": not listed");
                lost = true;
            }
        }
        if (!lost && text.size() > best.size()) best = text;
        if (rx_word_buffer_.empty()) break;
    }
    if (best.empty()) return false;
    source_ = best;
    call_mode = 1;
    source_type_ = call_type_ == ALE_TIS ? "TIS" : "TWAS";
    return true;
}

bool mil_std_188_141a_decoder::decode_ale_quick_id_address() {
    uint32_t w = 0;
    uint64_t e = 0;
    if (call_mode != 1 || !front_word(w, e) || e == MISSING_WORD ||
        ale_word_preamble(w) != ALE_FROM)
        return false;
    source_.clear();
    call_type_ = ALE_FROM;
    if (!first_in_64(w)) {
        trace() << ": illegal address, ignored\n";
        return false;
    }
    if (!chars_valid(w)) {
        log("invalid ALE FROM (QUICK ID) address character in" + shown_chars(w));
        rx_word_buffer_pop_front();
        return false;
    }
    std::string text;
    add_fill(text, w, true);
    rx_word_buffer_pop_front();
    bool lost = false;
    read_caller_continuation(text, lost, "invalid ALE FROM (QUICK ID) address character in ",
                             ": possible end of address");
    call_mode = 1;
    if (lost) return true;  // its words are used up, but it names no caller
    source_ = text;
    source_type_ = "TIS";
    TAVREL_LOG(INFO, "QUICK ID: " + source_);
    return true;
}

// ---- orderwire commands ------------------------------------------------------------

// Shared gate of the command decoders: an ALE reception and, in front, a
// CMD word with this decoder's command character.
#define CMD_GATE(ch, ignoring_text)                                            \
    uint32_t w = 0;                                                            \
    uint64_t e = 0;                                                            \
    if (call_mode != 1 || !front_word(w, e) || e == MISSING_WORD ||            \
        ale_word_preamble(w) != ALE_CMD)                                       \
        return false;                                                          \
    const int c1 = ale_word_c1(w), c2 = ale_word_c2(w), c3 = ale_word_c3(w);   \
    (void)c2;                                                                  \
    (void)c3;                                                                  \
    if (c1 != (ch)) {                                                          \
        TAVREL_LOG(DEBUG, std::string(ignoring_text) + static_cast<char>(c1)); \
        return false;                                                          \
    }

bool mil_std_188_141a_decoder::decode_ale_lqa_word() {
    CMD_GATE(ALE_CMD_LQA, "ignoring non-CMD word ");
    lqa_ber_ = static_cast<int>(w & 0x1F);
    lqa_sinad_ = static_cast<int>((w >> 5) & 0x1F);
    lqa_mp_ = static_cast<int>((w >> 10) & 7);
    lqa_ka1_ = static_cast<int>((w >> 13) & 1);
    lqa_report_ = true;
    std::ostringstream s;
    s << "Received LQA Report: BER " << lqa_ber_ << " SINAD " << lqa_sinad_ << " KA1=" << lqa_ka1_
      << " MP=" << lqa_mp_;
    log(s.str());
    trace() << log_lines.back() << "\n";
    rx_word_buffer_pop_front();
    return true;
}

bool mil_std_188_141a_decoder::decode_ale_freq_select_cmd() {
    CMD_GATE(ALE_CMD_FREQ, "ignoring CMD word ");
    const int hundreds = static_cast<int>((w >> 4) & 0xF), tens = static_cast<int>(w & 0xF);
    rx_word_buffer_pop_front();
    if (!front_word(w, e) || e == MISSING_WORD || ale_word_preamble(w) != ALE_DATA) return false;
    freq_designator_ = bcd_khz(w) + hundreds * 100 + tens * 10;
    freq_select_ = true;
    log("Received frequency select CMD: " + std::to_string(freq_designator_));
    trace() << log_lines.back() << "\n";
    rx_word_buffer_pop_front();
    return true;
}

bool mil_std_188_141a_decoder::decode_ale_one_minute_location_cmd() {
    CMD_GATE(ALE_CMD_LOCATION, "ignoring CMD word ");
    const bool request = (w >> 13) & 1, airborne = (w >> 8) & 1, north = (w >> 7) & 1;
    const int lat_deg = static_cast<int>(w & 0x7F);
    rx_word_buffer_pop_front();
    if (!front_word(w, e) || e == MISSING_WORD || ale_word_preamble(w) != ALE_DATA) return false;
    const bool east = (w >> 20) & 1;
    const int lon_deg = static_cast<int>((w >> 12) & 0xFF);
    const int lon_min = static_cast<int>((w >> 6) & 0x3F);
    const int lat_min = static_cast<int>(w & 0x3F);
    double lat = lat_deg + lat_min / 60.0, lon = lon_deg + lon_min / 60.0;
    location_lat_ = static_cast<float>(north ? lat : -lat);
    location_lon_ = static_cast<float>(east ? lon : -lon);
    location_report_ = true;
    location_abn_ = airborne;
    location_request_ = request;
    rx_word_buffer_pop_front();
    return true;
}

bool mil_std_188_141a_decoder::decode_ale_sched_word() {
    CMD_GATE(ALE_CMD_SCHED, "ignoring CMD word ");
    if (c2 == ALE_SCHED_TIMESLOT) {
        timeslot_width_ = c3 <= 31 ? c3 : (c3 & 31) * 9;
        log("Received Schedule TS width: " + std::to_string(c3));
        trace() << log_lines.back() << "\n";
        trace() << "received set timeslot width command value: " << c3 << "\n";
        rx_word_buffer_pop_front();
        return true;
    }
    if (c2 == ALE_SCHED_MEETME) {
        decode_ale_meetme_cmd();
        return true;
    }
    if (c2 == ALE_SCHED_RESP_AND_WAIT) {
        decode_ale_resp_and_wait_cmd();
        return true;
    }
    trace() << "received unhandled Schedule command: " << strip_control(std::string(1, c2)) << "\n";
    rx_word_buffer_pop_front();
    return true;
}

bool mil_std_188_141a_decoder::decode_ale_meetme_cmd() {
    CMD_GATE(ALE_CMD_SCHED, "ignoring CMD word ");
    const int tc = c3;
    rx_word_buffer_pop_front();
    int freq_type = ALE_DATA;
    if (tc == 127) {
        if (!front_word(w, e) || e == MISSING_WORD || ale_word_preamble(w) != ALE_DATA) {
            TAVREL_LOG(WARNING, "unexpected word type");
            return false;
        }
        meetme_date_ = static_cast<int>(w & 0x1FFFFF);
        got_meetme_date_ = true;
        log("Received Meet-Me on DATE CMD: " + hex(meetme_date_));
        trace() << log_lines.back() << "\n";
        rx_word_buffer_pop_front();
        freq_type = ALE_REP;
    } else {
        meetme_time_ = tc;
        got_meetme_time_ = true;
        log("Received Meet-Me at TIME CMD: " + hex(tc));
        trace() << log_lines.back() << "\n";
    }
    if (!front_word(w, e) || e == MISSING_WORD || ale_word_preamble(w) != freq_type) return true;
    meetme_frequency_ = bcd_khz(w);
    if ((w >> 20) & 1) meetme_frequency_ = -meetme_frequency_;
    got_meetme_frequency_ = true;
    log("Received frequency select CMD: " + hex(meetme_frequency_));
    trace() << log_lines.back() << "\n";
    rx_word_buffer_pop_front();
    return true;
}

bool mil_std_188_141a_decoder::decode_ale_resp_and_wait_cmd() {
    CMD_GATE(ALE_CMD_SCHED, "ignoring CMD word ");
    respond_and_wait_ = true;
    respond_and_wait_time_ = c3 & 0x3F;
    log("Received Respond And Wait CMD: TC=" + hex(respond_and_wait_time_));
    trace() << log_lines.back() << "\n";
    rx_word_buffer_pop_front();
    return true;
}

bool mil_std_188_141a_decoder::decode_ale_version_cmd() {
    CMD_GATE(ALE_CMD_VERSION, "ignoring CMD word ");
    if (c2 != ALE_VERSION_REQUEST) {
        trace() << "received unhandled Version command: " << strip_control(std::string(1, c2))
                << "\n";
        return false;  // the capabilities decoder takes it
    }
    version_comps_ = static_cast<uint8_t>((c3 >> 4) & 7);
    version_formats_ = static_cast<uint8_t>(c3 & 15);
    version_requested_ = true;
    log("Received Version CMD: " + std::to_string(c3) + "COMPS: " + hex(version_comps_) +
        " FORMATS: " + hex(version_formats_));
    trace() << log_lines.back() << "\n";
    rx_word_buffer_pop_front();
    return true;
}

bool mil_std_188_141a_decoder::decode_ale_caps_cmd() {
    CMD_GATE(ALE_CMD_VERSION, "ignoring CMD word ");
    TAVREL_LOG(DEBUG, "C1=v");
    if (c2 != ALE_VERSION_CAPS) {
        trace() << "received unhandled Version command: " << strip_control(std::string(1, c2))
                << "\n";
        rx_word_buffer_pop_front();
        return true;
    }
    TAVREL_LOG(DEBUG, "C2=c");
    if (c3 == ALE_CAPS_QUERY) {
        TAVREL_LOG(DEBUG, "C3=q");
        caps_requested_ = true;
        log("Received Capabilities query");
        trace() << log_lines.back() << "\n";
        rx_word_buffer_pop_front();
        return true;
    }
    if (c3 == ALE_CAPS_RESPONSE) {
        TAVREL_LOG(DEBUG, "C3=r");
        rx_word_buffer_pop_front();
        for (int i = 0; i < caps_response_words; ++i) {
            const int want = caps_word_preamble(i);
            if (!front_word(w, e)) {
                trace() << " unexpected empty buffer!!\n";
                return false;
            }
            const int got = e == MISSING_WORD ? -1 : ale_word_preamble(w);
            if (got != want) {
                TAVREL_LOG(WARNING, "unexpected word type, got " + std::to_string(got) +
                                        " expecting " + std::to_string(want));
                return false;
            }
            caps_unpack_word(i, w, caps_);
            rx_word_buffer_pop_front();
        }
        caps_response_ = true;
        return true;
    }
    trace() << "received unhandled Version Capabilities command: "
            << strip_control(std::string(1, c3)) << "\n";
    rx_word_buffer_pop_front();
    return true;
}

#undef CMD_GATE

// ---- automatic message display --------------------------------------------------------

void mil_std_188_141a_decoder::char_validate64_sub(char& c) {
    const char before = c;
    tavrel::char_validate64_sub(c);
    if (c == ALE_SUB && before != ALE_SUB)
        TAVREL_LOG(DEBUG, "REPLACING " + strip_control(std::string(1, before)) + " WITH SUB");
}

void mil_std_188_141a_decoder::rtrim(std::string& s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
}

bool mil_std_188_141a_decoder::decode_ale_amd_message() {
    uint32_t w = 0;
    uint64_t e = 0;
    if (call_mode != 1 || !front_word(w, e) || e == MISSING_WORD || ale_word_preamble(w) != ALE_CMD)
        return false;
    const int c1 = ale_word_c1(w);
    const char* not_amd = nullptr;
    if (c1 == 'x' || c1 == 'y' || c1 == 'z' || c1 == '{')
        not_amd = "found ALE CRC word, not amd";
    else if (c1 == ALE_CMD_SCHED)
        not_amd = "found Schedule CMD word, not amd";
    else if (c1 == ALE_CMD_LQA)
        not_amd = "found LQA CMD word, not amd";
    else if (c1 == ALE_CMD_VERSION)
        not_amd = "found Version/Caps CMD word, not amd";
    else if (c1 == ALE_CMD_FREQ || c1 == ALE_CMD_LOCATION)
        // Commands with decoders of their own: a frequency select or location
        // that follows another command in one pass is not message text.
        not_amd = "found command word, not amd";
    if (not_amd) {
        trace() << not_amd << "\n";
        return false;
    }
    auto add3 = [this](std::string& text, uint32_t x) {
        for (int c : {ale_word_c1(x), ale_word_c2(x), ale_word_c3(x)}) {
            char ch = static_cast<char>(c);
            char_validate64_sub(ch);
            text += ch;
        }
    };
    std::string text;
    add3(text, w);
    rx_word_buffer_pop_front();
    int expected = ALE_DATA;
    for (int i = 0; i < 30 && front_word(w, e); ++i) {
        const int t = ale_word_preamble(w);
        if (e != MISSING_WORD && t != expected && (t == ALE_DATA || t == ALE_REP)) {
            // DATA and REP words alternate: the same kind twice means the word
            // between was lost (samples lost on the way can take a word
            // without leaving its slot empty). Marked lost, and the text goes on.
            text.append(3, ALE_SUB);
            expected = t;
            continue;
        }
        if (e != MISSING_WORD && t != expected) {
            const int f = ale_word_c1(w);
            if (f == ALE_CMD_LQA)
                trace() << "found LQA CMD word, not amd, ignored...\n";
            else if (f == 'x' || f == 'y' || f == 'z' || f == '{')
                trace() << "found ALE CRC word, not amd, ignored...\n";
            break;
        }
        add3(text, w);  // a lost word (three NULs) shows as three SUBs
        rx_word_buffer_pop_front();
        expected = expected == ALE_DATA ? ALE_REP : ALE_DATA;
    }
    rtrim(text);
    message_ = text;
    trace() << "Saving received AMD Message " << strip_control(text) << "\n";
    return true;
}

// ---- SINAD -------------------------------------------------------------------------

void mil_std_188_141a_decoder::compute_average_sinad() {
    double x = 10.0 * std::log10(sinad_ratio_sum_ / sinad_blocks_);
    if (x > 30) x = 30;
    if (x < 0) {
        trace() << "SINAD was neg\n";
        x = 0;
    }
    long r = std::isnan(x) ? 0 : std::lround(x);
    sinad_ = r < 0 ? 0 : static_cast<int>(r);
    sinad_ratio_sum_ = 0;
    sinad_blocks_ = 0;
}

}  // namespace tavrel

/*
 * Packs a station's capability values into 24-bit ALE words and takes them apart again. One set of
 * field widths serves both directions, and the shifts in response_word and read_word must match
 * pair by pair, or two stations would read different values from the same word. On receive,
 * classify looks at the CMD word first, and read_response then takes the five words after it. The
 * two functions at the end do the same one word at a time for the plain capabilities record,
 * converting through Caps.
 */
#include "modem/ale/caps_exchange.h"

#include "bus/log.h"

namespace tavrel {

namespace caps_exchange {

namespace {

// Over-the-air widths, in field order.
constexpr int width_scan_rate = 5, width_chans_scanned = 8, width_max_tune_time = 8,
              width_turnaround_time = 4, width_activity_timeout = 4, width_listen_time = 3,
              width_polling = 5, width_lp_levels = 5, width_lp_time = 6, width_ale_protos = 7,
              width_alqa = 8, width_orderwire = 8, width_sched = 21;

// Works in 64 bits so a negative or oversized value is still seen as such before the cast: 300 in
// 8 bits gives 255, -1 gives 0.
uint32_t fit(int64_t value, int bits) {
    const int64_t top = (int64_t(1) << bits) - 1;
    return static_cast<uint32_t>(value < 0 ? 0 : value > top ? top : value);
}

uint32_t field(uint32_t word, int low, int bits) { return (word >> low) & ((1u << bits) - 1); }

uint32_t make_word(int type, uint32_t payload) {
    return (static_cast<uint32_t>(type) << 21) | (payload & 0x1FFFFF);
}

// Three 7-bit characters fill the 21-bit payload, first one highest: with 'q' the word is
// 0xDDB1F1.
uint32_t cmd_vc(char third) {
    return make_word(word_cmd, uint32_t('v') << 14 | uint32_t('c') << 7 | uint32_t(third));
}

int word_type(uint32_t word) { return static_cast<int>((word >> 21) & 7); }

}  // namespace

uint32_t query_word() { return cmd_vc('q'); }

// Scan rate 2, 10 channels and tune time 20 make word 0 = 2 << 16 | 10 << 8 | 20 = 0x020A14.
uint32_t response_word(int i, const Caps& c) {
    switch (i) {
        case 0:
            return make_word(word_data, fit(c.scan_rate(), width_scan_rate) << 16 |
                                            fit(c.chans_scanned(), width_chans_scanned) << 8 |
                                            fit(c.max_tune_time(), width_max_tune_time));
        case 1:
            return make_word(word_rep, fit(c.turnaround_time(), width_turnaround_time) << 17 |
                                           fit(c.activity_timeout(), width_activity_timeout) << 13 |
                                           fit(c.listen_time(), width_listen_time) << 10 |
                                           fit(c.polling(), width_polling) << 5 |
                                           fit(c.lp_levels(), width_lp_levels));
        case 2:
            return make_word(word_data, fit(c.lp_time(), width_lp_time) << 15 |
                                            fit(c.ale_protos(), width_ale_protos) << 8 |
                                            fit(c.alqa(), width_alqa));
        case 3:
            // Only bits 13-20 are used here; the low 13 go out as zero and read_word ignores them.
            return make_word(word_rep, fit(c.orderwire(), width_orderwire) << 13);
        case 4:
            return make_word(word_data, fit(c.sched(), width_sched));
        default:
            // Zero is also a valid DATA word with an empty payload, so a caller can't tell a bad
            // index from it.
            return 0;
    }
}

// Doesn't check the word's type, so the caller must have done so. Fields carried by other words
// keep their values.
void read_word(int i, uint32_t w, Caps& c) {
    switch (i) {
        case 0:
            c.set_scan_rate(field(w, 16, width_scan_rate));
            c.set_chans_scanned(field(w, 8, width_chans_scanned));
            c.set_max_tune_time(field(w, 0, width_max_tune_time));
            break;
        case 1:
            c.set_turnaround_time(field(w, 17, width_turnaround_time));
            c.set_activity_timeout(field(w, 13, width_activity_timeout));
            c.set_listen_time(field(w, 10, width_listen_time));
            c.set_polling(field(w, 5, width_polling));
            c.set_lp_levels(field(w, 0, width_lp_levels));
            break;
        case 2:
            c.set_lp_time(field(w, 15, width_lp_time));
            c.set_ale_protos(field(w, 8, width_ale_protos));
            c.set_alqa(field(w, 0, width_alqa));
            break;
        case 3:
            c.set_orderwire(field(w, 13, width_orderwire));
            break;
        case 4:
            c.set_sched(field(w, 0, width_sched));
            break;
        default:
            break;
    }
}

std::array<uint32_t, 6> response_words(const Caps& c) {
    return {cmd_vc('r'),         response_word(0, c), response_word(1, c),
            response_word(2, c), response_word(3, c), response_word(4, c)};
}

command classify(uint32_t word) {
    // Either letter or the type differing means another kind of command; a "v" "c" with an unknown
    // third character is reported as unhandled instead.
    if (word_type(word) != word_cmd || field(word, 14, 7) != 'v' || field(word, 7, 7) != 'c')
        return command::not_caps;
    switch (field(word, 0, 7)) {
        case 'q':
            return command::query;
        case 'r':
            return command::response;
        default:
            return command::unhandled;
    }
}

response read_response(const uint32_t* words, size_t count) {
    static const int order[5] = {word_data, word_rep, word_data, word_rep, word_data};
    response r;
    for (int i = 0; i < 5; ++i) {
        // Tested before words[i] is read, so a short or empty buffer is never overrun; with count
        // 3 the loop stops at i = 3. Words past the fifth are ignored.
        if (static_cast<size_t>(i) >= count) {
            r.warning = "unexpected empty buffer!!";
            break;
        }
        if (word_type(words[i]) != order[i]) {
            r.warning = "unexpected word type, got " + std::to_string(word_type(words[i])) +
                        " expecting " + std::to_string(order[i]);
            break;
        }
    }
    if (!r.warning.empty()) {
        TAVREL_LOG(WARNING, "capabilities response: " + r.warning);
        return r;
    }
    // Fields are read only after all five types have matched, so a failed response never leaves
    // caps half filled.
    for (int i = 0; i < 5; ++i) read_word(i, words[i], r.caps);
    r.ok = true;
    return r;
}

}  // namespace caps_exchange

uint32_t caps_pack_word(int i, const capabilities& c) {
    return caps_exchange::response_word(i, to_caps(c));
}

void caps_unpack_word(int i, uint32_t w, capabilities& c) {
    // Starts from the present record, so values that word i doesn't carry are still in m when it
    // is written back.
    Caps m = to_caps(c);
    caps_exchange::read_word(i, w, m);
    from_caps(m, c);
}

}  // namespace tavrel

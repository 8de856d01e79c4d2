// The whitelist of the link state machine, as data: for each current state the
// states it may move to, the moves that only a call flag opens, and what a
// refused request does.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace tavrel {

namespace link_states {

enum class refusal : uint8_t {
    logged,   // ERROR "bad next state N", state unchanged
    to_idle,  // ERROR "error invalid next state N: going idle", state set to idle alone
    silent,   // nothing logged, state unchanged
};

// Which call flags open a gated move.
enum class gate : uint8_t {
    none,
    allcall_inbound,                // 0 -> 11
    allcall_outbound_or_inlink_tx,  // 12 -> 11
};

struct row {
    uint64_t accepted;  // bit s: state s may be requested
    uint64_t gated;     // bit s: state s may be requested while `opens` holds
    gate opens;
    refusal on_refusal;
};

constexpr uint64_t to(std::initializer_list<int> states) {
    uint64_t bits = 0;
    for (int s : states) bits |= uint64_t(1) << s;
    return bits;
}

// Indexed by the current state, 0 to 36.
constexpr row whitelist[37] = {
    /*  0 */ {to({1, 2, 3, 5, 6, 7, 8, 9, 10, 12, 14, 19, 21, 27, 29, 30, 31, 32, 33, 34, 35, 36}),
              to({11}), gate::allcall_inbound, refusal::logged},
    /*  1 */ {to({0, 5}), 0, gate::none, refusal::silent},
    /*  2 */ {to({0, 2, 8, 10}), 0, gate::none, refusal::to_idle},
    /*  3 */ {to({4}), 0, gate::none, refusal::silent},
    /*  4 */ {to({0, 3}), 0, gate::none, refusal::silent},
    /*  5 */ {to({0, 2, 5, 7, 8, 9, 10}), 0, gate::none, refusal::to_idle},
    /*  6 */ {to({0, 6, 9, 10}), 0, gate::none, refusal::to_idle},
    /*  7 */ {to({0, 5}), 0, gate::none, refusal::silent},
    /*  8 */ {to({0, 2, 5}), 0, gate::none, refusal::to_idle},
    /*  9 */ {to({0, 5}), 0, gate::none, refusal::to_idle},
    /* 10 */ {to({0}), 0, gate::none, refusal::to_idle},
    /* 11 */ {to({0, 12, 14, 17, 30, 31}), 0, gate::none, refusal::logged},
    /* 12 */ {to({13}), to({11}), gate::allcall_outbound_or_inlink_tx, refusal::logged},
    /* 13 */ {to({0, 11, 12, 15, 30}), 0, gate::none, refusal::logged},
    /* 14 */ {to({16}), 0, gate::none, refusal::logged},
    /* 15 */ {to({11}), 0, gate::none, refusal::logged},
    /* 16 */ {to({0, 11}), 0, gate::none, refusal::logged},
    /* 17 */ {to({0, 28}), 0, gate::none, refusal::logged},
    /* 18 */ {to({0, 21, 22, 24, 25}), 0, gate::none, refusal::logged},
    /* 19 */ {to({20}), 0, gate::none, refusal::logged},
    /* 20 */ {to({0, 19, 22, 25, 32}), 0, gate::none, refusal::logged},
    /* 21 */ {to({23}), 0, gate::none, refusal::logged},
    /* 22 */ {to({18}), 0, gate::none, refusal::logged},
    /* 23 */ {to({0, 18}), 0, gate::none, refusal::logged},
    /* 24 */ {to({0}), 0, gate::none, refusal::logged},
    /* 25 */ {to({26}), 0, gate::none, refusal::logged},
    /* 26 */ {to({18, 25}), 0, gate::none, refusal::logged},
    /* 27 */ {to({0, 27, 29, 36}), 0, gate::none, refusal::logged},
    /* 28 */ {to({0}), 0, gate::none, refusal::logged},
    /* 29 */ {to({0, 27}), 0, gate::none, refusal::logged},
    /* 30 */ {to({0, 12}), 0, gate::none, refusal::logged},
    /* 31 */ {to({0, 12}), 0, gate::none, refusal::logged},
    /* 32 */ {to({0, 19}), 0, gate::none, refusal::logged},
    /* 33 */ {to({0, 1}), 0, gate::none, refusal::logged},
    /* 34 */ {to({0, 5}), 0, gate::none, refusal::logged},
    /* 35 */ {to({0, 2}), 0, gate::none, refusal::logged},
    /* 36 */ {to({0, 27, 29}), 0, gate::none, refusal::logged},
};

// QSY-traffic sub-state: for each requested value, the current values it may
// be entered from (bit per value).
constexpr uint8_t qsy_from[4] = {
    /* idle     */ 0b1111,
    /* setup    */ 0b0001,
    /* ready    */ 0b0010,
    /* complete */ 0b0101,
};

}  // namespace link_states

}  // namespace tavrel

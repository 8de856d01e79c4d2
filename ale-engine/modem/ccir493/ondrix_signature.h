// The identification tag of ondrix calls: two symbols (P1, P2, each 0..99)
// computed from the calling station's own address and station-wide
// parameters. A receiver recomputes the tag from the received calling
// address and drops calls whose tag does not match, so stations that share
// the parameters hear each other's ondrix calls and ignore other traffic.
//
// It is an identification tag, not privacy and not authentication: the
// calls are sent in the clear, the tag depends only on the public calling
// address, and anyone who records one call from a station can replay its tag.
//
// The parameters are settings (the modem fills them in from the settings
// service); the defaults below are what every station uses unless the
// operators of a net agree on others. They are never written to a log line.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

namespace ondrix {

struct signature_params {
    std::string salt = "TVRLONDRX1";  // hashed after the address
    uint32_t multiplier = 16777619u;  // the hash's multiplier
    unsigned shift = 13;              // mixes the hash into P2 (0..31)
    int k1 = 37;                      // mixed into P1 (0..127)
    int k2 = 91;                      // mixed into P2 (0..127)
};

// Computes P1 and P2 (each 0..99) for `address`. Returns 0, or -1 for a
// missing address or out-of-range parameters (nothing is written then).
int signature(const char* address, const signature_params& params, int* p1, int* p2);

}  // namespace ondrix

}  // namespace tavrel

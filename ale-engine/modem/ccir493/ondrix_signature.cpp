/*
 * Hashes the address bytes, then the salt, into 32 bits and reduces the hash to two tag symbols
 * below 100; unsigned wraparound is part of the result.
 */
#include "ondrix_signature.h"

namespace tavrel {

namespace ondrix {

int signature(const char* address, const signature_params& params, int* p1, int* p2) {
    if (!address || !p1 || !p2) return -1;
    if (params.shift > 31 || params.k1 < 0 || params.k1 > 127 || params.k2 < 0 || params.k2 > 127)
        return -1;
    uint32_t h = 0;
    for (const char* c = address; *c; ++c)
        h = h * params.multiplier + static_cast<unsigned char>(*c);
    for (unsigned char c : params.salt) h = h * params.multiplier + c;
    uint32_t a = (h ^ static_cast<uint32_t>(params.k1)) % 100u;
    // P1 feeds into P2, so k1 affects both; a shift of 32 or more would be undefined, hence the
    // check above.
    uint32_t b = ((h >> params.shift) ^ a ^ static_cast<uint32_t>(params.k2)) % 100u;
    *p1 = static_cast<int>(a);
    *p2 = static_cast<int>(b);
    return 0;
}

}  // namespace ondrix

}  // namespace tavrel

/*
 * Turns a character into its alphabet index by pointer difference; NUL is refused first because
 * strchr would match the terminator.
 */
#include "ccir493_4_symbols.h"

#include <cstring>

namespace tavrel {

namespace ccir493_4 {

int char_to_ordinal_value(char c) {
    if (c == '\0') return -1;
    const char* p = std::strchr(alphabet, c);
    return p ? static_cast<int>(p - alphabet) : -1;
}

}  // namespace ccir493_4

}  // namespace tavrel

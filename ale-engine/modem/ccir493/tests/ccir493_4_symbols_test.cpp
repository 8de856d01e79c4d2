/*
 * Pins down two building blocks of the calls: the table of 10-bit code words with its character
 * helpers, and the hash that turns an address into a pair of tag numbers. The tests call plain
 * functions and share no state. Fixed values catch a change that is still consistent with itself,
 * while the loops check the rules over whole ranges.
 */
#include "modem/ccir493/ccir493_4_symbols.h"

#include <gtest/gtest.h>

#include "modem/ccir493/ondrix_signature.h"

namespace tavrel {

using namespace ccir493_4;

TEST(Ccir493Symbols, CodeTable) {
    // Known code words, then the rule for every entry: information bits
    // reversed into bits 9..3, zero count in bits 2..0.
    const std::pair<int, int> known[] = {{0, 7},     {1, 518},   {100, 156}, {104, 92},  {109, 730},
                                         {117, 698}, {120, 123}, {125, 761}, {127, 1016}};
    for (auto [sym, word] : known) EXPECT_EQ(code_word(sym), word) << sym;
    for (int v = 0; v < 128; ++v) {
        int zeros = 0, rev = 0;
        for (int b = 0; b < 7; ++b) {
            if ((v >> b) & 1)
                rev |= 1 << (6 - b);
            else
                ++zeros;
        }
        // For v = 1 just bit 0 is set, so rev is 64 and zeros is 6, giving 512 + 6 = 518 as in the
        // list above.
        EXPECT_EQ(code_word(v), (rev << 3) | zeros) << v;
        // A flipped information bit shifts the true zero count by one while the stored count
        // stays, and a flipped count bit does the reverse, so neither result is a code word.
        EXPECT_EQ(symbol_of_code_word(code_table[v]), v);
        // Every single-bit error is detected.
        for (int b = 0; b < 10; ++b) EXPECT_EQ(symbol_of_code_word(code_table[v] ^ (1u << b)), -1);
    }
    for (int bad : {-1, 128, 255, 1000}) EXPECT_EQ(code_word(bad), -1);
}

TEST(Ccir493Symbols, AlphabetAndTerminators) {
    EXPECT_EQ(char_to_ordinal_value('*'), 0);
    EXPECT_EQ(char_to_ordinal_value('A'), 13);
    EXPECT_EQ(char_to_ordinal_value('_'), 39);
    EXPECT_EQ(char_to_ordinal_value('a'), -1);
    EXPECT_EQ(char_to_ordinal_value('\0'), -1);
    for (char c : std::string("dfhtuyz}")) EXPECT_TRUE(is_address_terminator(c)) << c;
    for (char c : std::string("ABZ09a ")) EXPECT_FALSE(is_address_terminator(c)) << c;
}

TEST(OndrixSignature, RangeAndRefusals) {
    ondrix::signature_params p;
    // -1 lies outside the accepted range, so the first call has to write both numbers to pass.
    int p1 = -1, p2 = -1;
    for (const char* a : {"", "OWN1", "AB", "ZZZZZZZ", "\x7f"}) {
        ASSERT_EQ(ondrix::signature(a, p, &p1, &p2), 0);
        EXPECT_TRUE(p1 >= 0 && p1 < 100 && p2 >= 0 && p2 < 100) << a;
    }
    // Depends on the parameters: another salt gives another tag for most
    // addresses.
    int q1, q2, differ = 0;
    ondrix::signature_params other;
    other.salt = "0123456789";
    for (const char* a : {"OWN1", "AB", "N0CALL", "X"}) {
        ondrix::signature(a, p, &p1, &p2);
        ondrix::signature(a, other, &q1, &q2);
        differ += (p1 != q1 || p2 != q2);
    }
    // One of the four may coincide, since both tags are drawn from the same 100 x 100 pairs.
    EXPECT_GE(differ, 3);
    // The default parameters are what every station speaks: pin them.
    ondrix::signature("OWN1", p, &p1, &p2);
    EXPECT_EQ(std::make_pair(p1, p2), std::make_pair(16, 14));
    ondrix::signature("AB", p, &p1, &p2);
    EXPECT_EQ(std::make_pair(p1, p2), std::make_pair(78, 18));
    EXPECT_EQ(ondrix::signature(nullptr, p, &p1, &p2), -1);
    // Going back to the defaults leaves the shift as the one changed field, so the refusal cannot
    // come from the salt.
    other = p;
    other.shift = 32;
    EXPECT_EQ(ondrix::signature("A", other, &p1, &p2), -1);
    other = p;
    other.k2 = 128;
    EXPECT_EQ(ondrix::signature("A", other, &p1, &p2), -1);
}

}  // namespace tavrel

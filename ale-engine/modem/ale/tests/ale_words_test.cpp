// The shared word layer: Golay code, interleaving and tribits, character
// sets, AQC packing and the word CRCs, against the standard's vectors.
#include "modem/ale/ale_words.h"

#include <gtest/gtest.h>

#include <bitset>
#include <map>
#include <random>
#include <vector>

#include "modem/ale/golay.h"

namespace tavrel {

static int weight(uint32_t v) { return static_cast<int>(std::bitset<32>(v).count()); }

TEST(Golay, CodewordsHaveTheExtendedGolayWeightDistribution) {
    std::map<int, int> dist;
    // The shift shows that data sits in bits 23-12 and check bits in 11-0. The lowest nonzero
    // weight, 8, is what allows three errors to be corrected and four still to be recognised.
    for (unsigned m = 0; m < 4096; ++m) {
        uint32_t cw = golay_encode(m);
        ASSERT_EQ(cw >> 12, m);
        dist[weight(cw)]++;
    }
    EXPECT_EQ(dist, (std::map<int, int>{{0, 1}, {8, 759}, {12, 2576}, {16, 759}, {24, 1}}));
    EXPECT_EQ(golay_encode_table()[0x506], 0xAB7u);
    EXPECT_EQ(golay_encode_table()[0x143], 0x451u);
}

TEST(Golay, DecodeTableCoversEverySyndrome) {
    std::map<int, int> counts;
    // Bits 15-12 of an entry hold its error count. The five totals add up to 4096, one entry for
    // each 12-bit syndrome.
    for (uint32_t e : golay_decode_table()) counts[(e >> 12) & 0xF]++;
    // 1 + 24 + 276 + 2024 correctable patterns, the rest weight 4.
    EXPECT_EQ(counts, (std::map<int, int>{{0, 1}, {1, 24}, {2, 276}, {3, 2024}, {4, 1771}}));
}

TEST(Golay, DecodeCorrectsUpToThreeErrorsAndFlagsFour) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 4000; ++trial) {
        unsigned data = rng() & 0xFFF;
        int flips = trial % 5;  // 0..4
        uint32_t err = 0;
        while (weight(err) < flips) err |= 1u << (rng() % 24);
        unsigned count = 99;
        unsigned got = golay_decode(golay_encode(data) ^ err, &count);
        ASSERT_EQ(count, static_cast<unsigned>(flips)) << trial;
        // With four errors several codewords can be equally near, so only the count is checked,
        // not the returned data.
        if (flips <= 3) {
            ASSERT_EQ(got, data) << trial;
        }
    }
    // Bits above the 24 of a word cannot reach outside the tables.
    unsigned count = 99;
    EXPECT_EQ(golay_decode(0xFF000000ul | golay_encode(0x123), &count), 0x123u);
    EXPECT_EQ(count, 0u);
}

TEST(AleWords, HalvesAndTribitsOfTheStandardVectors) {
    uint32_t a, b;
    // Each 12-bit half is followed by its Golay check bits, and those of the second half are
    // inverted: 0x143 has check bits 0x451, which become 0xBAE. For the same reason word 0 gives
    // 0xFFF in b.
    ale_word_halves(0x506143, a, b);
    EXPECT_EQ(a, 0x506AB7u);
    EXPECT_EQ(b, 0x143BAEu);
    ale_word_halves(0, a, b);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0xFFFu);

    // The halves are interleaved bit by bit, a zero bit is added, and these 49 bits go out three
    // times, making 147 bits or 49 tribits. For word 0 the second copy therefore starts one bit
    // into tribit 16, which shifts its pattern and makes tribit 24 a 1.
    struct {
        uint32_t word;
        std::vector<int> head, tail;
    } cases[] = {
        {0,
         {0, 0, 0, 0, 0, 0, 0, 0, 2, 5, 2, 5, 2, 5, 2, 5, 0, 0, 0, 0, 0, 0, 0, 0, 1,
          2, 5, 2, 5, 2, 5, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 5, 2, 5, 2, 5, 2, 5, 2},
         {}},
        {0x506143, {1, 0, 6, 1, 0, 0, 5, 5, 6, 3}, {6, 7, 1, 6, 3, 7, 4}},
    };
    for (const auto& c : cases) {
        uint8_t t[ALE_SYMBOLS_PER_WORD];
        ale_word_to_tribits(c.word, t);
        std::vector<int> all(t, t + ALE_SYMBOLS_PER_WORD);
        EXPECT_EQ(std::vector<int>(all.begin(), all.begin() + c.head.size()), c.head);
        EXPECT_EQ(std::vector<int>(all.end() - c.tail.size(), all.end()), c.tail);
    }
    // Word bits above 23 are not sent.
    uint8_t t1[49], t2[49];
    ale_word_to_tribits(0x506143, t1);
    ale_word_to_tribits(0xFF506143, t2);
    EXPECT_EQ(std::vector<int>(t1, t1 + 49), std::vector<int>(t2, t2 + 49));
}

TEST(AleWords, ToneTableRowsAreWholeCyclesFromPhaseZero) {
    const auto& rows = ale_tone_table();
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(rows[s][0], ALE_TONE_AMPLITUDE);
        // A whole number of cycles per symbol lets any tone follow any other without a phase jump,
        // since each row starts and ends at phase zero.
        EXPECT_EQ(ale_tone_hz[s] * ALE_SAMPLES_PER_SYMBOL % ALE_SAMPLE_RATE, 0) << s;
    }
    EXPECT_EQ(rows[0][1], 22137);  // 26624 cos(2 pi 750 / 8000), rounded
}

TEST(AleWords, CharacterSets) {
    struct {
        std::string s;
        int v38, v64, v94;
    } cases[] = {
        {"", 0, 0, 0},
        {"0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 0, 0},
        {"AB-C", -1, 0, 0},
        {"abc", -1, -1, 0},
        {"A_ ", -1, 0, 0},
        {"`", -1, -1, -1},
        {"~", -1, -1, 0},
        {std::string(1, '\x7f'), -1, -1, -1},
        {std::string(1, '\xc3'), -1, -1, -1},
        {"A\tB", -1, -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(string_validate38(c.s), c.v38) << c.s;
        EXPECT_EQ(string_validate64(c.s), c.v64) << c.s;
        EXPECT_EQ(string_validate94(c.s), c.v94) << c.s;
    }
    struct {
        char in, out64, out94;
    } subs[] = {{'A', 'A', 'A'},    {'a', 0x1A, 'a'},   {0x7F, ' ', ' '},
                {'\t', 0x1A, 0x1A}, {'\r', 0x1A, '\r'}, {'\n', 0x1A, '\n'},
                {'`', 0x1A, 0x1A},  {'\0', 0x1A, 0x1A}, {'\xe9', 0x1A, 0x1A}};
    for (const auto& c : subs) {
        // The substitution works in place, so each set gets its own copy. Both turn DEL into a
        // space and other rejected characters into 0x1A, but only the 94 set keeps CR and LF.
        char a = c.in, b = c.in;
        char_validate64_sub(a);
        char_validate94_sub(b);
        EXPECT_EQ(a, c.out64) << int(c.in);
        EXPECT_EQ(b, c.out94) << int(c.in);
    }
}

TEST(AleWords, AqcPacking) {
    for (int i = 0; i < 40; ++i) EXPECT_EQ(aqc_char_to_ordinal(AQC_ALPHABET[i]), i);
    EXPECT_EQ(aqc_char_to_ordinal('a'), -1);
    EXPECT_EQ(aqc_char_to_ordinal('-'), -1);
    // Three ordinals form a base-40 number, first character highest: A, B, C are 13, 14, 15, so 13
    // * 1600 + 14 * 40 + 15 = 21375.
    EXPECT_EQ(aqc_pack3('A', 'B', 'C'), 21375);
    EXPECT_EQ(aqc_pack3('0', '0', '0'), 1641);
    EXPECT_EQ(aqc_pack3('Z', 'Z', 'Z'), 62358);
    EXPECT_EQ(aqc_pack3('A', '-', 'C'), -1);
    EXPECT_EQ(aqc_unpack3(62358), "ZZZ");
    // The preamble fills bits 23-21, the packed value bits 19-4 and the last argument bits 3-0: 2,
    // 0x537F (21375) and 3 give 0x4537F3.
    EXPECT_EQ(aqc_address_word(ALE_TO, 21375, 3), 0x4537F3u);
    EXPECT_EQ(aqc_address_word(AQC_PART2, 19692, 5), 0x84CEC5u);
    // From "I" on (and for the underscore) the value reaches bit 19: bit 20 follows it.
    for (char c : {'I', 'Z', '_'}) {
        // "IAA" packs to 34133, above 32767, so its top bit is set.
        uint32_t w = aqc_address_word(ALE_TO, aqc_pack3(c, 'A', 'A'), 0);
        EXPECT_EQ((w >> 19) & 3, 3u) << c;
    }
}

TEST(AleWords, WordCrcCheckValues) {
    std::deque<int> words{0x313233, 0x343536, 0x373839};  // "123456789"
    unsigned short crc = 0;
    // Both CRCs run over the same nine bytes but differ in result, so they are not
    // interchangeable. A return of 0 means crc was written.
    ASSERT_EQ(encode_ale_crc(words, crc), 0);
    EXPECT_EQ(crc, 0xD64E);
    ASSERT_EQ(encode_aqc_crc(words, crc), 0);
    EXPECT_EQ(crc, 0x2189);
    std::deque<uint64_t> empty;
    EXPECT_EQ(encode_aqc_crc(empty, crc), -1);
    EXPECT_EQ(encode_ale_crc(empty, crc), -1);
}

}  // namespace tavrel

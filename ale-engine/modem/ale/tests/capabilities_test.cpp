#include <gtest/gtest.h>

#include "modem/ale/caps_exchange.h"

namespace tavrel {

using tavrel::capabilities;

TEST(Capabilities, ResponseWordsCarryEveryFieldAndMaskOversizedValues) {
    capabilities c;
    c.scan_rate = 31;  // every field at its widest value
    c.chans_scanned = 255;
    c.max_tune_time = 255;
    c.turnaround_time = 15;
    c.activity_timeout = 15;
    c.listen_time = 7;
    c.polling = 31;
    c.lp_levels = 31;
    c.lp_time = 63;
    c.ale_protos = 127;
    c.alqa = 255;
    c.orderwire = 0xF0;
    c.sched = 0x1FFFFF;
    uint32_t w[5];
    for (int i = 0; i < 5; ++i) w[i] = tavrel::caps_pack_word(i, c);
    // Full fields fill bits 20-0 of each word (12-0 of the fourth stay zero).
    EXPECT_EQ(w[0], 0x1FFFFFu);
    EXPECT_EQ(w[1], 0xE00000u | 0x1FFFFF);
    EXPECT_EQ(w[2], 0x1FFFFFu);
    EXPECT_EQ(w[3], 0xE00000u | (0xF0u << 13));
    EXPECT_EQ(w[4], 0x1FFFFFu);

    capabilities back;
    for (int i = 0; i < 5; ++i) tavrel::caps_unpack_word(i, w[i], back);
    EXPECT_EQ(back.scan_rate, 31);
    EXPECT_EQ(back.listen_time, 7);
    EXPECT_EQ(back.ale_protos, 127);
    EXPECT_EQ(back.sched, 0x1FFFFF);

    // A value wider than its field cannot spill into its neighbours or the preamble.
    capabilities big;
    big.scan_rate = 0x3F;  // 6 bits into a 5-bit field
    big.orderwire = 0x1FF;
    EXPECT_EQ(tavrel::caps_pack_word(0, big), 0x1Fu << 16);
    EXPECT_EQ(tavrel::caps_pack_word(3, big), 0xE00000u | (0xFFu << 13));
}

}  // namespace tavrel

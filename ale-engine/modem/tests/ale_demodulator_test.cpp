/*
 * Turns one ALE call into audio, three TO words for ABC and a TIS word for XYZ, and expects the
 * decoder to give one record, from XYZ, with ABC listed once despite the repeats and ber 0.
 */
#include <gtest/gtest.h>

#include "ale_rx_support.h"

using namespace alerx_test;
using tavrel::ALE_TIS;
using tavrel::ALE_TO;

TEST(AleDemodulator, SmokeCall) {
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    auto r = receive(dec, words_audio({W(ALE_TO, "ABC"), W(ALE_TO, "ABC"), W(ALE_TO, "ABC"),
                                      W(ALE_TIS, "XYZ")}));
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].from_address, "XYZ");
    ASSERT_EQ(r.records[0].to_addresses.size(), 1u);
    EXPECT_EQ(r.records[0].to_addresses[0], "ABC");
    EXPECT_EQ(r.records[0].ber, 0);
    printf("sinad %d words %d act %d\n", r.records[0].sinad, r.words, r.activity);
    for (auto& m : r.records) printf("rec sinad %d\n", m.sinad);
}

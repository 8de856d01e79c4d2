// Orderwire commands, AMD text and SINAD averaging from known words.
#include <gtest/gtest.h>

#include <functional>

#include "test_support.h"

namespace tavrel {

using namespace alerx_test;

namespace {

// Builds ALE words bit by bit, has a decoder turn them into results and compares these with values
// worked out by hand. decode_call_with() wraps the words under test in a complete call, for the
// command table and the AMD length test; the remaining checks drive a decoder directly. cmd() puts
// the preamble from bit 21, the first character from bit 14 and the command's own 14 bits below,
// masked so that they cannot spill into the character.
uint32_t cmd(char c1, int rest14) {
    return (ALE_CMD << 21) | (uint32_t(c1) << 14) | (rest14 & 0x3FFF);
}

// A call to ABC from XYZ carrying the given words between the addresses.
record decode_call_with(const std::vector<uint32_t>& middle) {
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    std::vector<uint32_t> words = {W(ALE_TO, "ABC"), W(ALE_TO, "ABC")};
    words.insert(words.end(), middle.begin(), middle.end());
    words.push_back(W(ALE_TIS, "XYZ"));
    auto r = decode_words(dec, words);
    // EXPECT, since ASSERT cannot be used in a function that returns a value; with no record the
    // caller's checks run on a default one instead of reading past the end.
    EXPECT_EQ(r.records.size(), 1u);
    return r.records.empty() ? record{} : r.records[0];
}

}  // namespace

TEST(AleOrderwireDecoding, CommandWords) {
    struct c {
        const char* name;
        std::vector<uint32_t> words;
        std::function<void(const record&)> check;
    };
    const c cases[] = {
        {"LQA BER 31 SINAD 0 MP 7 KA1",
         {cmd('a', (1 << 13) | (7 << 10) | (0 << 5) | 31)},
         [](const record& m) {
             // From the top of the 14 bits: KA1 in bit 13, MP in 12-10, SINAD in 9-5, BER in 4-0.
             // The zero SINAD between two full fields shows up a wrong shift.
             EXPECT_TRUE(m.lqa_report);
             EXPECT_EQ(m.lqa_ber, 31);
             EXPECT_EQ(m.lqa_sinad, 0);
             EXPECT_EQ(m.lqa_mp, 7);
             EXPECT_EQ(m.lqa_ka1, 1);
         }},
        {"no LQA keeps 15s",
         {},
         [](const record& m) {
             EXPECT_FALSE(m.lqa_report);
             EXPECT_EQ(m.lqa_ber, 15);
         }},
        {"frequency select 7,102,520 Hz",
         {cmd('f', 0x52), 0x007102},
         [](const record& m) {
             EXPECT_TRUE(m.freq_select);
             // Both words hold decimal digits in hex: 0x7102 is 7102 kHz and 0x52 adds 52 x 10 Hz,
             // giving 7,102,520.
             EXPECT_EQ(m.freq_designator, 7102520);
         }},
        {"location 33.75 -117.5",
         {0xDB04A1, 0x0757AD},
         [](const record& m) {
             EXPECT_TRUE(m.location_report);
             EXPECT_FLOAT_EQ(m.location_lat, 33.75f);
             EXPECT_FLOAT_EQ(m.location_lon, -117.5f);
             EXPECT_FALSE(m.location_request);
             EXPECT_FALSE(m.location_abn);
         }},
        // Decoded in one pass after the location: not taken as AMD text.
        {"location then frequency select",
         {0xDB04A1, 0x0757AD, cmd('f', 0x00), 0x014109},
         [](const record& m) {
             EXPECT_TRUE(m.location_report);
             EXPECT_EQ(m.freq_designator, 14109000);
             EXPECT_EQ(m.message, "");
         }},
        {"timeslot width 40 -> 72",
         {cmd('t', ('w' << 7) | 40)},
         [](const record& m) { EXPECT_EQ(m.timeslot_width, 72); }},
        {"meet-me at time 5, negative frequency",
         {cmd('t', ('m' << 7) | 5), (1u << 20) | 0x07102},
         [](const record& m) {
             EXPECT_TRUE(m.got_meetme_time);
             EXPECT_EQ(m.meetme_time, 5);
             // Bit 20 of the second word is the sign; the digits below it are kHz.
             EXPECT_EQ(m.meetme_frequency, -7102000);
         }},
        {"meet-me on a date",
         {cmd('t', ('m' << 7) | 127), 0x012345, (ALE_REP << 21) | 0x07102},
         [](const record& m) {
             // Time 127 means that a date word comes before the frequency. The date keeps its raw
             // hex digits, while the frequency is converted to Hz.
             EXPECT_EQ(m.meetme_date, 0x12345);
             EXPECT_EQ(m.meetme_frequency, 7102000);
         }},
        {"respond and wait",
         {cmd('t', ('r' << 7) | 0x45)},
         [](const record& m) {
             EXPECT_TRUE(m.respond_and_wait);
             // 0x45 gives 5: bit 6 is not part of the time.
             EXPECT_EQ(m.respond_and_wait_time, 5);
         }},
        {"version request",
         {cmd('v', (ALE_VERSION_REQUEST << 7) | 0x25)},
         [](const record& m) {
             EXPECT_TRUE(m.version_requested);
             // 0x25 splits into 2 from bit 4 up and 5 below.
             EXPECT_EQ(m.version_comps, 2);
             EXPECT_EQ(m.version_formats, 5);
         }},
        {"capabilities query", {0xDDB1F1}, [](const record& m) { EXPECT_TRUE(m.caps_requested); }},
        {"capabilities response cut short: first two words kept",
         {0xDDB1F2, (3u << 16) | (10 << 8) | 30, (ALE_REP << 21) | (4u << 17), W(ALE_TO, "QQQ")},
         [](const record& m) {
             // The TO word breaks off the response, so the flag stays false although the fields
             // already read remain; a reader must test the flag first.
             EXPECT_FALSE(m.caps_response);
             EXPECT_EQ(m.caps.scan_rate, 3);
             EXPECT_EQ(m.caps.chans_scanned, 10);
             EXPECT_EQ(m.caps.turnaround_time, 4);
         }},
        {"AMD: lower case and DEL substituted, trailing spaces trimmed",
         {W(ALE_CMD, "hI "), W(ALE_DATA, "A\x7F "), W(ALE_REP, "   ")},
         [](const record& m) { EXPECT_EQ(m.message, "\x1AI A"); }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        tc.check(decode_call_with(tc.words));
    }
}

TEST(AleOrderwireDecoding, AmdHoldsAtMost31WordsAndNeedsAnAleCall) {
    std::vector<uint32_t> text = {W(ALE_CMD, "ABC")};
    // With the CMD word this makes 32 words; 31 x 3 = 93 characters are kept and the last word is
    // dropped.
    for (int i = 0; i < 31; ++i) text.push_back(W(i % 2 ? ALE_REP : ALE_DATA, "DEF"));
    record m = decode_call_with(text);
    EXPECT_EQ(m.message.size(), 93u);

    // With no ALE address first, command words are not decoded.
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    dec.accept_word(cmd('a', 31), 0, 7102000);
    EXPECT_FALSE(dec.decode_ale_lqa_word());
    mailbox::log().drain();
}

TEST(AleOrderwireDecoding, AverageSinad) {
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    struct {
        std::vector<double> ratios;
        int sinad;
    } cases[] = {{{1000}, 30}, {{}, 0}, {{0.5}, 0}, {{10, 30}, 13}};
    // One decoder serves all the cases, so each average must start afresh: the empty case gives 0
    // only if the 1000 before it is gone. Ratios are averaged before the conversion to dB: 10 and
    // 30 give 20, or 13 dB, where averaging their dB values would give about 12.4. A ratio of 0.5
    // is about -3 dB and is held at 0.
    for (const auto& c : cases) {
        for (double r : c.ratios) dec.add_sinad_ratio(r);
        dec.compute_average_sinad();
        EXPECT_EQ(dec.sinad(), c.sinad);
    }
}

}  // namespace tavrel

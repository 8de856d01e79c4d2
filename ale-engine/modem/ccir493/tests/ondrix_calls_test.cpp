// Ondrix calls: alphanumeric addresses and the identification tag.
#include <gtest/gtest.h>

#include <functional>

#include "modem/ccir493/ccir493_4_encoder.h"
#include "test_support.h"

namespace tavrel {

using ccir_test::call_symbols;
using ccir_test::fsk_encoder;
using ccir_test::interleave;

namespace {
// Takes the expected tag from the shared hash, so the sequences below check where the encoder puts
// it and not its value. EXPECT is needed here because ASSERT cannot be used in a function that
// returns a value.
std::pair<int, int> tag(const char* own, const ondrix::signature_params& p = {}) {
    int p1, p2;
    EXPECT_EQ(ondrix::signature(own, p, &p1, &p2), 0);
    return {p1, p2};
}
}  // namespace

TEST(OndrixCalls, SymbolSequences) {
    auto [p1, p2] = tag("OWN1");
    // The selective call from OWN1 to AB, as DX/RX pairs.
    auto enc = fsk_encoder();
    // The 2000 ms preamble becomes the 20 dot words passed to call_symbols() below, at 100 ms a
    // word.
    ASSERT_EQ(enc->encode_ondrix_selcall(2000, "AB", "OWN1"), 0);
    // Written out by hand instead of through interleave(), so the diversity rule itself is checked
    // once. Even positions carry DX and odd ones RX, which repeats the DX symbol of two pairs
    // earlier: 65 at index 2 comes back at index 7.
    EXPECT_EQ(call_symbols(*enc, 20),
              (std::vector<int>{124, 124, 65, 124, 66, 124, 100, 65,  79, 66,  87, 100, 78, 79, 49,
                                87,  117, 78, p1,  49, p2,  117, 117, p1, 117, p2, 117, 117}));

    // Address characters go out as their ASCII codes, page text as the code less 27. The flag of
    // the page call picks the closing symbol, 117 for true and 122 for false, and the page
    // acknowledgement closes with 122 too. Telephone digits travel in pairs with a zero filling an
    // odd last place, so 56789 ends in 56, 78, 90.
    const std::pair<std::function<int(ccir493_4_encoder&)>, std::vector<int>> cases[] = {
        {[](auto& e) { return e.encode_ondrix_testcall(0, "AB", "OWN1"); },
         interleave({127, 65, 66, 100, 79, 87, 78, 49, 117, p1, p2, 117, 117, 117})},
        {[](auto& e) { return e.encode_ondrix_pagecall(0, "AB", "OWN1", "HI", true); },
         interleave({127, 65, 66, 100, 79, 87, 78, 49, 102, 100, 72 - 27, 73 - 27, 117, p1, p2, 117,
                     117, 117})},
        {[](auto& e) { return e.encode_ondrix_pagecall(0, "AB", "OWN1", "HI", false); },
         interleave(
             {127, 65, 66, 100, 79, 87, 78, 49, 102, 100, 45, 46, 122, p1, p2, 122, 122, 122})},
        {[](auto& e) { return e.encode_ondrix_pagecall_ack(0, "AB", "OWN1"); },
         interleave({127, 65, 66, 100, 79, 87, 78, 49, 102, 126, 122, p1, p2, 122, 122, 122})},
        {[](auto& e) { return e.encode_ondrix_telcall(0, "AB", "OWN1", "56789"); },
         interleave(
             {124, 65, 66, 100, 79, 87, 78, 49, 100, 5, 56, 78, 90, 117, p1, p2, 117, 117, 117})},
        {[](auto& e) { return e.encode_ondrix_hangupcall(0, "AB", "OWN1"); },
         interleave({124, 65, 66, 100, 79, 87, 78, 49, 104, 105, 117, p1, p2, 117, 117, 117})},
    };
    for (const auto& [build, expected] : cases) {
        // The expected list starts right after the phasing, so an encoder still holding an earlier
        // call would not match.
        auto e = fsk_encoder();
        ASSERT_EQ(build(*e), 0);
        EXPECT_EQ(call_symbols(*e, 0), expected);
    }
}

// The tag follows the station's parameters (settings), and the encoder's
// own hash equals the shared one.
TEST(OndrixCalls, TagFollowsTheParameters) {
    ondrix::signature_params other;
    other.salt = "ABCDEFGHIJ";
    other.k1 = 5;
    auto [q1, q2] = tag("N0CALL", other);
    auto enc = fsk_encoder();
    enc->set_ondrix_params(other);
    ASSERT_EQ(enc->encode_ondrix_selcall(0, "X", "N0CALL"), 0);
    auto s = call_symbols(*enc, 0);
    // DX: 124 X 100 N 0 C A L L 117 P1 P2 ...: P1 is DX position 10.
    EXPECT_EQ(s[20], q1);
    // DX position i sits at index 2i, so position 11 is 22. Index 21 between the two tag numbers
    // is the RX repeat of DX position 8, the last L.
    EXPECT_EQ(s[22], q2);
    char c1, c2;
    // The constants are passed by hand and must equal those in `other`, while the salt comes from
    // set_ondrix_params(). Both results are below 100 and so fit a char.
    ASSERT_EQ(enc->ondrix_privhash("N0CALL", 5, char(other.k2), &c1, &c2), 0);
    EXPECT_EQ(std::make_pair(int(c1), int(c2)), std::make_pair(q1, q2));
    EXPECT_EQ(enc->ondrix_privhash(nullptr, 1, 2, &c1, &c2), -1);
}

TEST(OndrixCalls, RefusalsQueueNothing) {
    // The page lambdas capture these strings by reference and pass on c_str(), so they must
    // outlive both loops.
    std::string page92(92, 'A'), page91(91, 'A');
    // Read with the accepted list below, this fixes the length limits: 6 for both selcall
    // addresses, 6 and 7 for a testcall's target and own address, 7 for a telcall target, 91 for
    // page text. Terminator letters are refused because their codes double as control symbols: d
    // is 100, which follows the target address, and u is 117, which follows the own address.
    // Character 200 is beyond the 128 entries of the code table.
    const std::pair<const char*, std::function<int(ccir493_4_encoder&)>> refused[] = {
        {"selcall 7-char to", [](auto& e) { return e.encode_ondrix_selcall(0, "ABCDEFG", "X"); }},
        {"selcall 7-char own", [](auto& e) { return e.encode_ondrix_selcall(0, "X", "ABCDEFG"); }},
        {"testcall 7-char to", [](auto& e) { return e.encode_ondrix_testcall(0, "ABCDEFG", "X"); }},
        {"testcall 8-char own",
         [](auto& e) { return e.encode_ondrix_testcall(0, "X", "ABCDEFGH"); }},
        {"telcall 8-char to",
         [](auto& e) { return e.encode_ondrix_telcall(0, "ABCDEFGH", "X", "1"); }},
        {"page 7-char to",
         [](auto& e) { return e.encode_ondrix_pagecall(0, "ABCDEFG", "X", "M", true); }},
        {"page 92 chars",
         [&](auto& e) { return e.encode_ondrix_pagecall(0, "A", "X", page92.c_str(), true); }},
        {"page control char",
         [](auto& e) { return e.encode_ondrix_pagecall(0, "A", "X", "A\tB", true); }},
        {"page null", [](auto& e) { return e.encode_ondrix_pagecall(0, "A", "X", nullptr, true); }},
        {"null to", [](auto& e) { return e.encode_ondrix_selcall(0, nullptr, "X"); }},
        {"null own", [](auto& e) { return e.encode_ondrix_hangupcall(0, "X", nullptr); }},
        {"address char 200", [](auto& e) { return e.encode_ondrix_selcall(0, "A\xc8", "X"); }},
        {"terminator d in to", [](auto& e) { return e.encode_ondrix_selcall(0, "dX", "X"); }},
        {"terminator } in own", [](auto& e) { return e.encode_ondrix_testcall(0, "X", "A}"); }},
        {"terminator u in own", [](auto& e) { return e.encode_ondrix_hangupcall(0, "X", "u"); }},
        {"tel empty", [](auto& e) { return e.encode_ondrix_telcall(0, "A", "X", ""); }},
        {"tel null", [](auto& e) { return e.encode_ondrix_telcall(0, "A", "X", nullptr); }},
        {"tel letters", [](auto& e) { return e.encode_ondrix_telcall(0, "A", "X", "12B"); }},
    };
    for (const auto& [name, build] : refused) {
        auto e = fsk_encoder();
        EXPECT_EQ(build(*e), -1) << name;
        // A refused call must not leave even its dots or phasing behind, or they would go out with
        // the next transmission.
        EXPECT_TRUE(e->queued_words().empty()) << name;
    }
    // Lengths sit exactly on the limits, one below the refused ones. Lower-case letters such as a,
    // b, c, x and w pass because they are not address terminators.
    const std::pair<const char*, std::function<int(ccir493_4_encoder&)>> accepted[] = {
        {"selcall 6-char", [](auto& e) { return e.encode_ondrix_selcall(0, "ABCDEF", "GHIJKL"); }},
        {"testcall 7-char own",
         [](auto& e) { return e.encode_ondrix_testcall(0, "ABCDEF", "ABCDEFG"); }},
        {"telcall 7-char",
         [](auto& e) { return e.encode_ondrix_telcall(0, "ABCDEFG", "ABCDEFG", "1"); }},
        {"page 91 chars",
         [&](auto& e) { return e.encode_ondrix_pagecall(0, "A", "X", page91.c_str(), true); }},
        {"lower-case non-terminators",
         [](auto& e) { return e.encode_ondrix_selcall(0, "abc", "xw"); }},
    };
    for (const auto& [name, build] : accepted) {
        auto e = fsk_encoder();
        EXPECT_EQ(build(*e), 0) << name;
    }
}

TEST(OndrixCalls, LogLines) {
    auto e = fsk_encoder();
    // Has to come before the encode calls, as the lines are collected while calls are built.
    e->set_log_enable();
    e->encode_ondrix_selcall(0, "AB", "OWN1");
    e->encode_ondrix_pagecall_ack(0, "AB", "OWN1");
    std::vector<std::string> lines;
    // Lines come out oldest first until the call returns false. The selective call accounts for
    // two of the three and the acknowledgement for one, without addresses.
    for (std::string l; e->consume_log_line(l);) lines.push_back(l);
    EXPECT_EQ(lines, (std::vector<std::string>{"[CCIR 493-4 SELCALL]: ENCODE ONDRIX SELECTIVE",
                                               "[CCIR 493-4 SELCALL]: TO [AB] De [OWN1]",
                                               "[CCIR 493-4 SELCALL]: ENCODE CORVANE PAGE ACK"}));
}

}  // namespace tavrel

// ALE address decoding from known word sequences: called addresses (one-word
// specials, scanning calls, star groups, full-length addresses), callers,
// and what lost or malformed words do to them.
#include <gtest/gtest.h>

#include "test_support.h"

namespace tavrel {

using namespace alerx_test;

namespace {

struct address_case {
    const char* name;
    std::vector<uint32_t> words;
    std::vector<std::string> to;  // of the first record
    std::string from;
    std::string from_type;
    bool reported = true;
};

std::vector<uint32_t> scan(int n, std::vector<uint32_t> rest) {
    std::vector<uint32_t> v(n, W(ALE_TO, "ABC"));
    v.insert(v.end(), rest.begin(), rest.end());
    return v;
}

}  // namespace

TEST(AleAddressDecoding, CalledAndCallingAddresses) {
    const address_case cases[] = {
        {"all call", {W(ALE_TO, "@?@"), W(ALE_TIS, "ABC")}, {"@?@"}, "ABC", "TIS"},
        {"?@? is whole", {W(ALE_TO, "?@?"), W(ALE_TIS, "ABC")}, {"?@?"}, "ABC", "TIS"},
        {"?@A is ordinary",
         {W(ALE_TO, "?@A"), W(ALE_TO, "?@A"), W(ALE_TIS, "ABC")},
         {"?A"},
         "ABC",
         "TIS"},
        // The scanning part's word is the first word of ABCDEF, not a
        // station of its own.
        {"scanning call",
         scan(5, {W(ALE_TO, "ABC"), W(ALE_DATA, "DEF"), W(ALE_TIS, "XYZ")}),
         {"ABCDEF"},
         "XYZ",
         "TIS"},
        {"full address twice",
         scan(5, {W(ALE_TO, "ABC"), W(ALE_DATA, "DEF"), W(ALE_TO, "ABC"), W(ALE_DATA, "DEF"),
                  W(ALE_TIS, "XYZ")}),
         {"ABCDEF"},
         "XYZ",
         "TIS"},
        {"star group",
         {W(ALE_TO, "ABC"), W(ALE_REP, "DEF"), W(ALE_DATA, "GHI"), W(ALE_TIS, "XYZ")},
         {"ABC", "DEFGHI"},
         "XYZ",
         "TIS"},
        // Each REP word after a complete address starts the next one: a
        // group of three keeps its third member.
        {"group of three",
         {W(ALE_TO, "ABC"), W(ALE_REP, "DEF"), W(ALE_REP, "GHI"), W(ALE_DATA, "JK@"),
          W(ALE_TIS, "XYZ")},
         {"ABC", "DEF", "GHIJK"},
         "XYZ",
         "TIS"},
        {"response to a 3-character address",
         {W(ALE_TO, "ABC"), W(ALE_REP, "ABC"), W(ALE_TIS, "XYZ")},
         {"ABC"},
         "XYZ",
         "TIS"},
        {"15 characters",
         {W(ALE_TO, "ABC"), W(ALE_DATA, "DEF"), W(ALE_REP, "GHI"), W(ALE_DATA, "JKL"),
          W(ALE_REP, "MNO"), W(ALE_TIS, "XYZ")},
         {"ABCDEFGHIJKLMNO"},
         "XYZ",
         "TIS"},
        // Two listed addresses share the first three characters of a full
        // one: it takes the place of the first only, and is listed once.
        {"a full address replaces one entry",
         {W(ALE_TO, "ABC"), W(ALE_DATA, "DEF"), W(ALE_THRU, "QQQ"), W(ALE_TO, "ABC"),
          W(ALE_DATA, "XYZ"), W(ALE_THRU, "QQQ"), W(ALE_TO, "ABC"), W(ALE_DATA, "DEF"),
          W(ALE_REP, "GHI"), W(ALE_DATA, "JKL"), W(ALE_REP, "MNO"), W(ALE_TIS, "XYZ")},
         {"ABCDEFGHIJKLMNO", "ABCXYZ"},
         "XYZ",
         "TIS"},
        {"fill dropped",
         {W(ALE_TO, "AB@"), W(ALE_TO, "AB@"), W(ALE_TIS, "@@@")},
         {"AB"},
         "@@@",
         "TIS"},
        {"lower case inside a TO word: dropped, the rest decodes",
         {W(ALE_TO, "AbC"), W(ALE_TO, "ABC"), W(ALE_TO, "ABC"), W(ALE_TIS, "XYZ")},
         {"ABC"},
         "XYZ",
         "TIS"},
        {"sounding TWAS", {W(ALE_TWAS, "ABC"), W(ALE_TWAS, "ABC")}, {}, "ABC", "TWAS"},
        {"two TIS groups, the longest wins",
         {W(ALE_TIS, "ABC"), W(ALE_TIS, "ABC"), W(ALE_DATA, "DEF")},
         {},
         "ABCDEF",
         "TIS"},
        // A lost word inside a called address empties its text: no empty
        // address may be listed, and a call with no called address is
        // not reported.
        {"lost word inside a called address",
         {W(ALE_TO, "QRS"), LOST, W(ALE_TIS, "XYZ")},
         {},
         "",
         "",
         false},
        // "@Z0" for "3Z0": fill before a character is a word read wrong,
        // never "JORZ0".
        {"fill inside a caller's continuation word: no record",
         {W(ALE_TO, "ABC"), W(ALE_TO, "ABC"), W(ALE_TIS, "JOR"), W(ALE_DATA, "@Z0")},
         {},
         "",
         "",
         false},
        {"a called address of lower-case characters only: no record",
         {W(ALE_TO, "AbC"), W(ALE_TO, "AbC"), W(ALE_TIS, "XYZ")},
         {},
         "",
         "",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mil_std_188_141a_decoder dec;
        dec.set_trace_stream(nullptr);
        auto r = decode_words(dec, c.words);
        if (!c.reported) {
            EXPECT_TRUE(r.records.empty());
            continue;
        }
        ASSERT_EQ(r.result, 1);
        ASSERT_EQ(r.records.size(), 1u);
        EXPECT_EQ(r.records[0].to_addresses, c.to);
        EXPECT_EQ(r.records[0].from_address, c.from);
        EXPECT_EQ(r.records[0].from_address_type, c.from_type);
        EXPECT_EQ(r.records[0].call_mode, 1);
    }
}

TEST(AleAddressDecoding, RecordsPerCallerAndTransmissionsWithoutOne) {
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    // Two TWAS soundings of one station in one transmission: one record;
    // two TIS calls are not merged.
    auto twas = decode_words(dec, {W(ALE_TWAS, "ABC"), W(ALE_TO, "Q@@"), W(ALE_TWAS, "ABC")});
    EXPECT_EQ(twas.records.size(), 1u);
    auto tis = decode_words(
        dec, {W(ALE_TIS, "ABC"), W(ALE_TO, "Q@@"), W(ALE_TO, "Q@@"), W(ALE_TIS, "ABC")});
    EXPECT_EQ(tis.records.size(), 2u);

    // No caller: nothing to report, the modem reports an abort.
    auto none = decode_words(dec, {W(ALE_TO, "ABC"), W(ALE_TO, "ABC")});
    EXPECT_EQ(none.result, -1);
    EXPECT_TRUE(none.records.empty());

    // A lost word inside a caller's address, or right after its last word,
    // leaves its end unknown: no caller, never a shorter one.
    for (const auto& words :
         {std::vector<uint32_t>{W(ALE_TO, "ABC"), W(ALE_TO, "ABC"), W(ALE_TIS, "ABC"), LOST,
                                W(ALE_DATA, "DEF")},
          std::vector<uint32_t>{W(ALE_TO, "ABC"), W(ALE_TO, "ABC"), W(ALE_TIS, "N7Q"), LOST}}) {
        auto lost = decode_words(dec, words);
        EXPECT_EQ(lost.result, -1);
        EXPECT_TRUE(lost.records.empty());
    }

    // A TO word with only the buffer's end after it is no address.
    auto cut = decode_words(dec, {W(ALE_TIS, "XYZ"), W(ALE_TO, "ABC")});
    ASSERT_EQ(cut.records.size(), 1u);
    EXPECT_TRUE(cut.records[0].to_addresses.empty());

    // A word without a radio frequency is not taken as a caller.
    auto nofreq = decode_words(dec, {W(ALE_TIS, "XYZ")}, 0.0);
    EXPECT_EQ(nofreq.result, -1);
}

TEST(AleAddressDecoding, BerIsTheTruncatedMeanAndLastAddressIsData) {
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    dec.accept_word(W(ALE_TO, "ABC"), 1, 7102000);
    dec.accept_word(W(ALE_TIS, "XYZ"), 2, 7102000);
    std::string last;
    EXPECT_EQ(dec.LastAddress(last), 0);
    EXPECT_EQ(last, "XYZ");
    EXPECT_EQ(dec.LastWordType(), ALE_TIS);
    EXPECT_EQ(dec.on_demod_result(-1), 1);
    EXPECT_EQ(dec.get_decoded_messages().at(0).ber, 1);
    dec.ResetDecoder();

    // A lost word reads as three NULs: handed on as SUB, never as control bytes.
    EXPECT_EQ(dec.LastAddress(last), -1);
    dec.accept_missing_word();
    EXPECT_EQ(dec.LastAddress(last), 0);
    EXPECT_EQ(last, std::string(3, '\x1A'));
    EXPECT_EQ(dec.LastWordType(), ALE_DATA);
}

TEST(AleAddressDecoding, QuickIdOnlyInsideAnAleCall) {
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    // The AMD call's FROM word names the caller even without the closing TIS.
    auto r = decode_words(
        dec, {W(ALE_TO, "ABC"), W(ALE_TO, "ABC"), W(ALE_FROM, "XYZ"), W(ALE_DATA, "DEF")});
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].from_address, "XYZDEF");
    EXPECT_EQ(r.records[0].call_type, ALE_FROM);
    EXPECT_EQ(r.records[0].from_address_type, "TIS");
    // Without a called address first, a FROM word is not a quick identification.
    EXPECT_FALSE(dec.decode_ale_quick_id_address());
    dec.accept_word(W(ALE_FROM, "XYZ"), 0, 7102000);
    EXPECT_FALSE(dec.decode_ale_quick_id_address());
}

}  // namespace tavrel

// CCIR 493-4 decoder at the bit level: calls laid out word by word (dot
// pattern, phasing, DX/RX interleaving) from the shared code table, fed as
// hard bits. Audio round trips through the encoder are in
// ccir493_4_roundtrip_test.cpp.
#include "modem/ccir493/ccir493_4_decoder.h"

#include <gtest/gtest.h>

#include <set>

#include "modem/ccir493/ccir493_4_decoder_report.h"
#include "modem/ccir493/ccir493_4_symbols.h"
#include "modem/ccir493/ondrix_signature.h"
#include "test_support.h"

namespace tavrel {

namespace {

using words = std::vector<uint32_t>;
constexpr uint32_t all_mark = 1023;  // never a code word: fails its check

using ccir_test::interleave;  // DX[i], then RX[i] = DX[i-2] (the format for i < 2)

// Dot pattern, phasing, then the given symbols as code words.
words on_air(const std::vector<int>& symbols, int dot_words = 20) {
    words w(dot_words, ccir493_4::dot_word);
    for (int s : ccir493_4::phasing) w.push_back(ccir493_4::code_table[s]);
    for (int s : symbols) w.push_back(ccir493_4::code_table[s]);
    return w;
}

// Feeds the words (bit 9 first) and then `tail` all-space words; returns
// the first call result (1 or -1), or 0 when none came.
int feed(ccir493_4_decoder& d, const words& w, int tail = 8) {
    words all = w;
    all.insert(all.end(), tail, 0u);
    for (uint32_t word : all)
        for (int b = 9; b >= 0; --b) {
            int r = d.decode_bit((word >> b) & 1u);
            if (r == 1 || r == -1) return r;
        }
    return 0;
}

struct Ccir493Decoder : ::testing::Test {
    ccir493_4_decoder d;
    ondrix::signature_params params;  // the station defaults
    void SetUp() override {
        ASSERT_EQ(d.init(7'100'000.0, 0, 8000.0f, 80, params.k1, params.k2), 0);
        d.set_log_enable();
    }
    std::pair<int, int> sig(const std::string& own) {
        int p1 = -1, p2 = -1;
        EXPECT_EQ(ondrix::signature(own.c_str(), params, &p1, &p2), 0);
        return {p1, p2};
    }
    std::vector<std::string> logs() {
        std::vector<std::string> out;
        std::string l;
        while (d.consume_log_line(l)) out.push_back(l);
        return out;
    }
    bool logged(const std::string& tail) {
        for (const auto& l : logs())
            if (l == "[FRQ 7.1e+06][CCIR 493-4 SELCALL]: " + tail) return true;
        return false;
    }
};

std::vector<int> chars(const std::string& s) { return std::vector<int>(s.begin(), s.end()); }
// An ondrix DX sequence: format, TO, category 100, FROM, then the rest.
std::vector<int> ondrix_dx(int format, const std::string& to, const std::string& from,
                           const std::vector<int>& rest) {
    std::vector<int> dx{format};
    for (const auto& part : {chars(to), std::vector<int>{100}, chars(from), rest})
        dx.insert(dx.end(), part.begin(), part.end());
    return dx;
}
std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(Ccir493Words, CheckMatchesTheCodeTableAndCatchesEverySingleBitError) {
    for (int v = 0; v < 128; ++v) {
        uint32_t tx = ccir493_4::code_table[v];
        unsigned rx = 0;  // receive order: the first bit on the air in bit 0
        for (int b = 0; b < 10; ++b) rx |= ((tx >> (9 - b)) & 1u) << b;
        int e = ccir493_4_decoder::check_parity(rx);
        ASSERT_GE(e, 0) << v;
        ASSERT_EQ(e & 0x7F, v);
        for (int b = 0; b < 10; ++b) ASSERT_LT(ccir493_4_decoder::check_parity(rx ^ (1u << b)), 0);
    }
}

TEST(Ccir493Words, FormatVoteNeedsTwoAgreeingCopies) {
    const int bad = ccir493_4_decoder::check_parity(0);  // a word failing its check
    ASSERT_LT(bad, 0);
    struct {
        std::vector<int> copies;
        int voted;
    } cases[] = {
        {{120, 120, 120, 120}, 120},
        {{120, bad, bad, 120}, 120},  // two valid, two lost: the format
        {{bad, 124, bad, bad}, -1},   // one valid: the fillers win
        {{bad, bad, bad, bad}, -1},
        {{120, 124, 124, bad}, 124},
        {{120, 124, bad, bad}, -1},   // the two fillers outvote each single copy
        {{120, 120, 124, 124}, 120},  // tie: the first
    };
    for (const auto& c : cases) {
        int out[4] = {-1, -1, -1, -1};
        ccir493_4_decoder::bad_word_check(c.copies.data(), out, 4);
        EXPECT_EQ(ccir493_4_decoder::majority_vote(out), c.voted);
    }
    EXPECT_EQ(ccir493_4_decoder::get_and_validate(bad, 55), 55);
    EXPECT_EQ(ccir493_4_decoder::get_and_validate(bad, bad), -1);
}

TEST_F(Ccir493Decoder, PhasingNeedsDxAndRxMatches) {
    // Dots, then the phasing with some words replaced by failing words;
    // stop at the first sync.
    auto synced = [](std::set<int> kept) {
        ccir493_4_decoder dec;
        words w(20, ccir493_4::dot_word);
        for (int i = 0; i < 12; ++i)
            w.push_back(kept.count(i) ? ccir493_4::code_table[ccir493_4::phasing[i]] : all_mark);
        w.insert(w.end(), 4, all_mark);
        for (uint32_t word : w)
            for (int b = 9; b >= 0; --b)
                if (dec.decode_bit((word >> b) & 1u) == 3) return true;
        return false;
    };
    EXPECT_TRUE(synced({0, 1, 3}));      // one DX, two RX
    EXPECT_TRUE(synced({0, 2, 5}));      // two DX, one RX
    EXPECT_TRUE(synced({1, 3, 11}));     // three RX
    EXPECT_FALSE(synced({0, 2, 4, 6}));  // DX only
    EXPECT_FALSE(synced({0, 1}));
}

TEST_F(Ccir493Decoder, DecodesEveryFormatFromHandBuiltCalls) {
    auto p = sig("OWN1");
    auto pq = sig("PQ");
    struct call {
        const char* name;
        std::vector<int> air;  // after the phasing
        int type;
        const char* to;
        const char* from;
        const char* message;
        int arq;
    };
    const call calls[] = {
        {"four-digit", interleave({120, 12, 34, 100, 56, 78, 117, 117, 117}), 120, "1234", "5678",
         "", 117},
        {"six-digit", interleave({120, 12, 34, 56, 100, 56, 78, 90, 117, 117, 117}), 120, "123456",
         "567890", "", 117},
        {"one symbol", interleave({120, 12, 100, 56, 78, 117, 117, 117}), 120, "1200", "5678", "",
         117},
        {"test", interleave({123, 12, 34, 100, 56, 78, 117, 117, 117}), 123, "1234", "5678", "",
         117},
        {"status request", interleave({120, 12, 34, 100, 56, 78, 103, 103, 117, 117, 117}), 103,
         "1234", "5678", "", 117},
        {"location request", interleave({120, 12, 100, 56, 125, 125, 117, 117, 117}), 125, "1200",
         "5600", "", 117},
        {"open page",
         cat({interleave({120, 12, 34, 100, 56, 78, 116, 'H', 'E'}),
              {'L', 'L', 'O'},
              {117, 117, 117, 117, 117}}),
         116, "1234", "5678", "HELLO", 117},
        {"icom page",
         interleave(cat({{123, 12, 34, 100, 56, 78, 102, 100},
                         {'H' - 27, 'I' - 27, ' ' - 27},
                         {117, 117, 117}})),
         102, "1234", "5678", "HI ", 102},
        {"codan page",
         interleave(cat({{123, 12, 34, 100, 56, 78, 102, 100},
                         {'O' - 27, 'K' - 27},
                         {117, 78, 56, 117, 117, 117}})),
         102, "1234", "5678", "OK", 102},
        {"ondrix selective",
         interleave(ondrix_dx(124, "AB", "OWN1", {117, p.first, p.second, 117, 117, 117})), 124,
         "AB", "OWN1", "", 117},
        {"ondrix longer from",
         interleave(ondrix_dx(124, "PQ", "LONGER1",
                              {117, sig("LONGER1").first, sig("LONGER1").second, 117, 117, 117})),
         124, "PQ", "LONGER1", "", 117},
        {"ondrix test",
         interleave(ondrix_dx(127, "AB", "PQ", {117, pq.first, pq.second, 117, 117, 117})), 127,
         "AB", "PQ", "", 117},
        {"ondrix page",
         interleave(
             ondrix_dx(127, "AB", "PQ",
                       {102, 100, 'G' - 27, 'O' - 27, 117, pq.first, pq.second, 117, 117, 117})),
         102, "AB", "PQ", "GO", 102},
        {"ondrix page, no ack",
         interleave(ondrix_dx(127, "AB", "PQ",
                              {102, 100, 'G' - 27, 122, pq.first, pq.second, 122, 122, 122})),
         102, "AB", "PQ", "G", 102},
        {"ondrix page ack",
         interleave(
             ondrix_dx(127, "AB", "PQ", {102, 126, 122, pq.first, pq.second, 122, 122, 122})),
         126, "AB", "PQ", "", 102},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(feed(d, on_air(c.air)), 1);
        EXPECT_EQ(d.get_message_type(), c.type);
        EXPECT_EQ(d.get_to_addr(), c.to);
        EXPECT_EQ(d.get_from_addr(), c.from);
        EXPECT_EQ(d.get_message(), c.message);
        EXPECT_EQ(d.get_category(), 100);
        EXPECT_EQ(d.get_arq(), c.arq);
    }
}

TEST_F(Ccir493Decoder, RejectsBrokenCallsAndKeepsTheLastGoodOne) {
    ASSERT_EQ(feed(d, on_air(interleave({120, 12, 34, 100, 56, 78, 117, 117, 117}))), 1);
    auto other = sig("OTHER");
    const std::vector<std::vector<int>> rejected = {
        // signature of another station
        interleave(ondrix_dx(124, "AB", "OWN1", {117, other.first, other.second, 117, 117, 117})),
        // TO of seven characters
        interleave(ondrix_dx(124, "ABCDEFG", "PQ", {117, 1, 2, 117, 117, 117})),
        // FROM of eight characters
        interleave(ondrix_dx(124, "AB", "ABCDEFGH", {117, 1, 2, 117, 117, 117})),
        // unknown subtype of an open call
        interleave({120, 12, 34, 100, 56, 78, 104, 105, 117, 117, 117}),
        // position with a parity error
        interleave({120, 12, 100, 56, 121, 1, 5, 13, 0, 0, 0, 0, 75, 0, 67, 117, 117, 117}),
    };
    for (const auto& air : rejected) EXPECT_EQ(feed(d, on_air(air)), -1);
    EXPECT_EQ(d.get_message_type(), 120);
    EXPECT_EQ(d.get_to_addr(), "1234");
    EXPECT_EQ(d.get_from_addr(), "5678");
}

TEST_F(Ccir493Decoder, SurvivesEveryDxCopyLost) {
    // Position report to 51.5 N, 0.125 W: status 1, check 66.
    auto syms = interleave({120, 12, 100, 56, 121, 1, 5, 13, 0, 0, 0, 0, 75, 0, 66, 117, 117, 117});
    words w = on_air(syms);
    const size_t first = w.size() - syms.size();
    for (size_t i = first; i < w.size(); i += 2) w[i] = all_mark;  // every DX copy
    for (size_t i = 20; i < 32; i += 2) w[i] = all_mark;           // and the DX phasing
    ASSERT_EQ(feed(d, w), 1);
    EXPECT_EQ(d.get_message_type(), 121);
    EXPECT_EQ(d.get_to_addr(), "1200");
    EXPECT_EQ(d.get_GSB(), 1);
    EXPECT_EQ(d.get_GD(), (std::vector<int>{5, 13, 0, 0, 0, 0, 75, 0, 66}));

    // Both copies of one address symbol lost: rejected.
    w = on_air(interleave({120, 12, 34, 100, 56, 78, 117, 117, 117}));
    w[w.size() - 18 + 2] = all_mark;  // DX[1]
    w[w.size() - 18 + 7] = all_mark;  // RX[3] = DX[1]
    EXPECT_EQ(feed(d, w), -1);
}

TEST_F(Ccir493Decoder, CopiesThatDisagreeAreNotGuessed) {
    // 8152 calls 3907. DX words of the called address start 2 words after
    // the format; word k of the DX sequence is at on-air index 2k.
    const auto syms = interleave({120, 81, 52, 100, 39, 7, 117, 117, 117});
    const size_t first = on_air(syms).size() - syms.size();
    auto dx = [&](words& w, int k) -> uint32_t& { return w[first + 2 * k]; };

    // The DX copy of the first end of sequence lost: its RX copy, the last
    // word of the call, ends the calling address.
    words w = on_air(syms);
    dx(w, 6) = all_mark;
    ASSERT_EQ(feed(d, w), 1);
    EXPECT_EQ(d.get_from_addr(), "3907");
    EXPECT_EQ(d.get_to_addr(), "8152");

    // A DX copy replaced by another valid symbol while its RX copy is
    // intact: with nothing to choose between them the symbol is lost and
    // the call rejected, never reported from 3908.
    w = on_air(syms);
    dx(w, 5) = ccir493_4::code_table[8];
    EXPECT_EQ(feed(d, w), -1);
    EXPECT_EQ(d.get_from_addr(), "3907");  // the last good call
}

TEST(Ccir493Words, SoftValuesSettleTheCopies) {
    // Soft values in receive order (bit 9 of the code word first), 1 for a
    // clean bit; the `flipped` bits with the wrong sign, at `strength`.
    auto soft = [](int symbol, std::vector<int> flipped = {}, float strength = 0.2f) {
        std::vector<float> v(10);
        for (int b = 0; b < 10; ++b)
            v[b] = ((ccir493_4::code_table[symbol] >> (9 - b)) & 1u) ? 1.0f : -1.0f;
        for (int b : flipped) v[b] = v[b] > 0 ? -strength : strength;
        return v;
    };
    auto entry = [](const std::vector<float>& v) {
        unsigned w = 0;
        for (int b = 0; b < 10; ++b) w |= (v[b] > 0 ? 1u : 0u) << b;
        return ccir493_4_decoder::check_parity(w);
    };
    const std::vector<float> jammed(10, 1.0f);  // a steady mark tone
    struct {
        const char* name;
        std::vector<float> dx, rx;
        int symbol;
    } cases[] = {
        {"both clean", soft(39), soft(39), 39},
        {"dx lost, one bit", soft(39, {3}), soft(39), 39},
        {"dx jammed", jammed, soft(7), 7},
        // bits 2 and 3 flipped turn 7 into 11
        {"dx substituted by weak bits", soft(7, {2, 3}), soft(7), 7},
        {"rx substituted by weak bits", soft(7), soft(7, {2, 3}), 7},
        {"substituted by strong bits", soft(7, {2, 3}, 1.0f), soft(7), -1},
        {"both lost, one bit each", soft(39, {2}), soft(39, {8}), 39},
        {"both lost, the same bit, weak", soft(39, {2}), soft(39, {2}), 39},
        {"both lost, the same bit, strong", soft(39, {2}, 1.0f), soft(39, {2}, 1.0f), -1},
        {"both lost, two bits apart", soft(39, {2}, 1.0f), soft(39, {3, 4, 5}, 1.0f), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            ccir493_4_decoder::combine_copies(entry(c.dx), c.dx.data(), entry(c.rx), c.rx.data()),
            c.symbol);
    }
}

TEST_F(Ccir493Decoder, FormatCopiesMustAgree) {
    // Only the DX copy of the format specifier survives: unknown type.
    auto syms = interleave({120, 12, 34, 100, 56, 78, 117, 117, 117});
    words w = on_air(syms);
    const size_t f = w.size() - syms.size();
    w[f + 1] = w[f + 3] = w[f + 5] = all_mark;
    EXPECT_EQ(feed(d, w), 0);
    EXPECT_TRUE(logged("TYPE -1"));
    // DX copy and one RX copy: decoded.
    w = on_air(syms);
    w[f + 3] = w[f + 5] = all_mark;
    EXPECT_EQ(feed(d, w), 1);
    // Only the DX copy passes its check, the three RX copies are each one
    // bit off (each a different bit): their sum still names the format.
    w = on_air(syms);
    w[f + 1] ^= 1u << 2;
    w[f + 3] ^= 1u << 5;
    w[f + 5] ^= 1u << 8;
    EXPECT_EQ(feed(d, w), 1);
    EXPECT_EQ(d.get_to_addr(), "1234");
}

TEST_F(Ccir493Decoder, EndOfSequenceWithOneCopyOneBitOff) {
    // The DX copies of the second (and third) end of sequence one bit off, and words that
    // pass their check right after the call (traffic, or noise that happens
    // to): the call still ends at its own end of sequence. Ending only at
    // five bad words in a row, it stayed open for as long as the traffic
    // lasted.
    const auto syms = interleave({120, 81, 52, 100, 39, 7, 117, 117, 117});
    words w = on_air(syms);
    w[w.size() - syms.size() + 14] ^= 1u << 4;  // DX[7]
    w.insert(w.end(), 30, ccir493_4::code_table[60]);
    ASSERT_EQ(feed(d, w, 0), 1);
    EXPECT_EQ(d.get_to_addr(), "8152");
    EXPECT_EQ(d.get_from_addr(), "3907");
    w = on_air(syms);
    w[w.size() - syms.size() + 14] ^= 1u << 4;
    w[w.size() - syms.size() + 16] ^= 1u << 1;  // DX[8]
    w.insert(w.end(), 30, ccir493_4::code_table[60]);
    EXPECT_EQ(feed(d, w, 0), 1);

    // Two copies one bit off and the third too: no intact copy, no end
    // (five bad words in a row end it).
    w = on_air(syms);
    w[w.size() - syms.size() + 14] ^= 1u << 4;
    w[w.size() - syms.size() + 16] ^= 1u << 1;  // DX[8]
    w[w.size() - syms.size() + 17] ^= 1u << 6;  // RX[8] = DX[6]
    w.insert(w.end(), 30, ccir493_4::code_table[60]);
    EXPECT_EQ(feed(d, w, 0), 0);
}

TEST_F(Ccir493Decoder, StatusResponseEndsAtFiveBadWords) {
    // Its DX sequence closes with only two 117. Coded values: firmware 300
    // (2, 44), rx 12.0 V (112), tx 13.0 V (122), sig 9, swr 1.5 (15), Codan /
    // 911 tuner / 30 W (32 + 8 + 2), 50 C (0), last called 4321 (21, 43).
    auto syms = interleave(
        {120, 12, 34, 100, 56, 78, 110, 110, 2, 44, 112, 122, 9, 15, 42, 0, 21, 43, 117, 117});
    ASSERT_EQ(feed(d, on_air(syms)), 1);
    EXPECT_EQ(d.get_message_type(), 110);
    EXPECT_EQ(d.get_from_addr(), "5678");
    const auto& s = d.get_status();
    EXPECT_FLOAT_EQ(s.firmware_version, 3.0f);
    EXPECT_FLOAT_EQ(s.rx_voltage, 12.0f);
    EXPECT_FLOAT_EQ(s.tx_voltage, 13.0f);
    EXPECT_EQ(s.sig, 9);
    EXPECT_FLOAT_EQ(s.swr, 1.5f);
    EXPECT_STREQ(s.transceiver, "Codan");
    EXPECT_STREQ(s.antenna, "911Tuner");
    EXPECT_EQ(s.power, 30);
    EXPECT_EQ(s.temp, 50);
    EXPECT_EQ(s.lastCalledId, 4321);
}

TEST_F(Ccir493Decoder, AirTextLosesControlCharacters) {
    // An open page carrying ESC and BEL, and an ondrix address with a
    // line feed.
    auto syms = cat({interleave({120, 12, 34, 100, 56, 78, 116, 'A', 27}),
                     {7, 'B'},
                     {117, 117, 117, 117, 117}});
    ASSERT_EQ(feed(d, on_air(syms)), 1);
    EXPECT_EQ(d.get_message(), "A??B");
    auto p = sig("X\nY");
    ASSERT_EQ(feed(d, on_air(interleave(
                          ondrix_dx(124, "AB", "X\nY", {117, p.first, p.second, 117, 117, 117})))),
              1);
    EXPECT_EQ(d.get_from_addr(), "X?Y");
    for (const auto& l : logs())
        for (char c : l) EXPECT_FALSE(static_cast<unsigned char>(c) < 32) << l;
}

TEST(Ccir493Report, PositionFromTheDataSymbols) {
    const std::vector<int> gd = {5, 12, 34, 56, 0, 70, 90, 12, 0};
    struct {
        int status;
        double lat, lon;
    } cases[] = {{3, 51.390933, 7.1502}, {0, -51.390933, -7.1502}, {1, 51.390933, -7.1502}};
    for (const auto& c : cases) {
        auto p = ccir493_4_report::decode_position(c.status, gd);
        EXPECT_NEAR(p.lat, c.lat, 1e-6);
        EXPECT_NEAR(p.lon, c.lon, 1e-6);
    }
}

TEST_F(Ccir493Decoder, ReportsAndLogLines) {
    // Position report 51.5 N 0.125 W from 5600 to 1200.
    ASSERT_EQ(feed(d, on_air(interleave({120, 12, 100, 56, 121, 1, 5, 13, 0, 0, 0, 0, 75, 0, 66,
                                         117, 117, 117}))),
              1);
    DecoderMsg m = ccir493_4_report::call(d, "modem0", 2);
    EXPECT_EQ(m.type(), DEC_CCIR_493_4);
    ASSERT_EQ(m.to_address_size(), 1);
    EXPECT_EQ(m.to_address(0), "1200");
    EXPECT_EQ(m.from_address(), "5600");
    EXPECT_EQ(m.selcall_type(), 4);
    EXPECT_EQ(m.message_type(), 121);
    EXPECT_EQ(m.catagory(), 100);
    EXPECT_EQ(m.arq(), 117);
    EXPECT_EQ(m.ber(), 30);
    EXPECT_EQ(m.gps_status(), 1);
    EXPECT_DOUBLE_EQ(m.gps_lat(), 51.5);
    EXPECT_DOUBLE_EQ(m.gps_lon(), -0.125);
    EXPECT_EQ(m.frequency(), 7'100'000.0);
    EXPECT_EQ(m.logical_channel(), 2);
    std::string line = ccir493_4_report::call_log_line(d, "modem0");
    EXPECT_EQ(line.substr(10),
              "[modem0][FRQ 7100000.000000][CCIR 493-4 SELCALL]: GPS RESPONSE: "
              "TO [1200] De [5600]  LOCATION: 51.5, -0.125 (1)\n");

    // An ondrix call with an empty called address: no to_address entry.
    auto p = sig("PQ");
    ASSERT_EQ(feed(d, on_air(interleave(cat(
                          {{124, 100}, chars("PQ"), {117, p.first, p.second}, {117, 117, 117}})))),
              1);
    m = ccir493_4_report::call(d, "modem0", 0);
    EXPECT_EQ(m.to_address_size(), 0);
    EXPECT_EQ(m.from_address(), "PQ");
    EXPECT_EQ(m.gps_lat(), 0.0);
    EXPECT_EQ(m.message_type(), 124);
}

TEST_F(Ccir493Decoder, BlockLongerThanOneBitIsCut) {
    std::vector<float> x(81, 0.1f);
    std::vector<double> f(81, 7'100'000.0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(d.work(x.data(), f.data(), 81), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: called with len=81 (too long)\n"),
              std::string::npos);
    EXPECT_EQ(d.work(nullptr, nullptr, 0), 0);  // an empty block keeps the frequency
    EXPECT_EQ(d.getDecodeFrequency(), 7'100'000.0);
}

}  // namespace tavrel

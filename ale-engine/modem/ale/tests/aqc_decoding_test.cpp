// AQC-ALE decoding from known words: address pairs and their range, the
// INLINK fields, and DTM blocks with their CRC and second-pass repair.
#include <gtest/gtest.h>

#include "test_support.h"

namespace tavrel {

using namespace alerx_test;

namespace {

uint32_t pair1(int preamble, const char* three, int de) {
    return aqc_address_word(preamble, aqc_pack3(three[0], three[1], three[2]), de);
}
uint32_t part2(const char* three, int de) { return pair1(AQC_PART2, three, de); }

// Feeds words as the demodulator would and returns the first result 1 or -1.
int feed(mil_std_188_141a_decoder& dec, const std::vector<uint32_t>& words) {
    for (uint32_t w : words) {
        int r = w == LOST ? (dec.accept_missing_word(), 0) : dec.accept_word(w, 0, 7102000);
        if (r == 1 || r == -1) return dec.on_demod_result(r);
    }
    return 0;
}

std::string last_log(mil_std_188_141a_decoder& dec) {
    std::string line, last;
    while (dec.consume_log_line(line)) last = line;
    return last;
}

}  // namespace

TEST(AqcDecoding, AddressRangeAndCharacters) {
    struct c {
        unsigned packed;
        bool accepted;
        const char* address;
        const char* log;
    } cases[] = {
        {1641, true, "000", nullptr},
        {62358, true, "ZZZ", nullptr},
        {1640, false, nullptr, "ILLEGAL ADDRESS: 1640"},
        {62359, false, nullptr, "ILLEGAL ADDRESS: 62359"},
        // "A*B": inside the range, but the asterisk is no address character.
        {13 * 1600 + 0 * 40 + 14, false, nullptr, "INVALID CHARACTERS IN ADDRESS"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.packed);
        mil_std_188_141a_decoder dec;
        dec.set_trace_stream(nullptr);
        dec.accept_word(aqc_address_word(ALE_TO, tc.packed, 3), 0, 7102000);
        dec.accept_word(part2("@@@", 5), 0, 7102000);
        auto& to = dec.get_decoded_messages();
        EXPECT_TRUE(to.empty());
        std::string all, line;
        while (dec.consume_log_line(line)) all += line + "\n";
        if (tc.accepted) {
            // The pair was taken: a caller completes the message.
            EXPECT_EQ(feed(dec, {pair1(ALE_TIS, "XYZ", 15), part2("@@@", 15)}), 1);
            ASSERT_EQ(dec.get_decoded_messages().size(), 1u);
            const auto& m = dec.get_decoded_messages()[0];
            EXPECT_EQ(m.to_addresses, std::vector<std::string>{tc.address});
            EXPECT_EQ(m.inlink_resource, 5);
            EXPECT_EQ(m.call_mode, 2);
        } else {
            EXPECT_NE(all.find(tc.log), std::string::npos) << all;
        }
    }
}

TEST(AqcDecoding, PairsInlinkFieldsAndRepeatedAddresses) {
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    // The same TO address twice is listed once; A, B, A three times.
    EXPECT_EQ(feed(dec, {pair1(ALE_TO, "ABC", 1), part2("@@@", 0), pair1(ALE_TO, "ABC", 0),
                         part2("@@@", 0), pair1(ALE_TO, "DEF", 0), part2("GHI", 0),
                         pair1(ALE_TO, "ABC", 0), part2("@@@", 0), pair1(ALE_TWAS, "XYZ", 0),
                         part2("@@@", 15)}),
              1);
    auto m = dec.get_decoded_messages().at(0);
    EXPECT_EQ(m.to_addresses, (std::vector<std::string>{"ABC", "DEFGHI", "ABC"}));
    EXPECT_EQ(m.from_address_type, "TWAS");
    dec.ResetDecoder();

    // INLINK 0xB / PART2 0x9: ack requested, 3 CMD words, in link, code 1
    // (a message that ends with a CRC word: no result yet).
    EXPECT_EQ(feed(dec, {pair1(AQC_INLINK, "XYZ", 0xB), part2("@@@", 0x9)}), 0);
    EXPECT_TRUE(dec.ShouldAck());
    dec.display_message_info();
    dec.ResetDecoder();

    // Link termination, acknowledgement and negative acknowledgement end at once.
    struct {
        int code;
        bool mine;
    } codes[] = {{2, true}, {3, true}, {4, true}};
    for (auto c : codes) {
        EXPECT_EQ(feed(dec, {pair1(AQC_INLINK, "XYZ", 0), part2("@@@", c.code)}), 1);
        auto r = dec.get_decoded_messages().at(0);
        EXPECT_EQ(r.got_ack, c.code == 2);
        EXPECT_EQ(r.got_nak, c.code == 3);
        EXPECT_EQ(r.link_terminate, c.code == 4);
        EXPECT_EQ(r.from_address, "XYZ");
        dec.ResetDecoder();
    }
    // Operator acknowledgement (5) is not supported: the transaction is dropped.
    EXPECT_EQ(feed(dec, {pair1(AQC_INLINK, "XYZ", 0), part2("@@@", 5)}), 0);
    EXPECT_TRUE(dec.get_decoded_messages().empty());
}

namespace {

// A DTM block as sent: INLINK pair, header, data words, CRC word.
std::vector<uint32_t> dtm(const std::string& text, int kd1, bool with_crc = true) {
    std::deque<uint64_t> covered;
    std::vector<uint32_t> data;
    for (size_t i = 0; i < text.size(); i += 3) {
        char c[3] = {0x7F, 0x7F, 0x7F};
        for (size_t k = 0; k < 3 && i + k < text.size(); ++k) c[k] = text[i + k];
        data.push_back(ale_word((i / 3) % 2 ? ALE_REP : ALE_DATA, c[0], c[1], c[2]));
    }
    uint32_t header = (ALE_CMD << 21) | ('d' << 14) | (1 << 13) | (1 << 12) | (kd1 << 10) |
                      static_cast<uint32_t>(data.size());
    covered.push_back(header);
    for (uint32_t w : data) covered.push_back(w);
    unsigned short crc = 0;
    encode_aqc_crc(covered, crc);
    std::vector<uint32_t> out = {pair1(AQC_INLINK, "XYZ", 10), part2("@@@", 9), header};
    out.insert(out.end(), data.begin(), data.end());
    if (with_crc) out.push_back(ALE_CRC_WORD | crc);
    return out;
}

}  // namespace

TEST(AqcDecoding, DtmCrcCoversHeaderAndDataWords) {
    std::deque<uint64_t> words = {0xD90001, 0x106143};
    uint16_t crc = 0;
    ASSERT_EQ(mil_std_188_141a_decoder::encode_aqc_crc(words, crc), 0);
    unsigned short expect = 0;
    for (int b : {0xD9, 0x00, 0x01, 0x10, 0x61, 0x43}) expect = crc16_aqc_update(expect, char(b));
    EXPECT_EQ(crc, expect);
    EXPECT_EQ(mil_std_188_141a_decoder::encode_aqc_crc({}, crc), -1);

    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    ASSERT_EQ(feed(dec, dtm("HELLO`\r\n", 1)), 1);
    auto m = dec.get_decoded_messages().at(0);
    EXPECT_EQ(m.message_type, "DTM");
    // The grave accent is outside the text set; CR and LF are line breaks;
    // DEL fill of the last word is not text.
    EXPECT_EQ(m.message, "HELLO\x1A\r\n");
    EXPECT_FALSE(m.nak_this);
    EXPECT_TRUE(m.ack_this);
    EXPECT_EQ(m.dtm_kd1, 1);
    // Log lines carry the text with its control characters replaced.
    std::string log = last_log(dec);
    EXPECT_NE(log.find("(FCS OK)"), std::string::npos) << log;
    EXPECT_EQ(log.find_first_of("\r\n\x1A"), std::string::npos) << log;
}

TEST(AqcDecoding, DtmLostWordIsNakedThenRepairedByTheRetransmission) {
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    const std::string text = "THE QUICK BROWN FOX";
    auto first = dtm(text, 0);
    first[4] = LOST;  // second data word
    ASSERT_EQ(feed(dec, first), 1);
    auto m = dec.get_decoded_messages().at(0);
    EXPECT_TRUE(m.nak_this);
    EXPECT_EQ(m.message, "THE" + std::string(3, '\x1A') + "ICK BROWN FOX");
    dec.ResetDecoder();

    auto again = dtm(text, 1);
    again[3] = LOST;  // first data word this time
    ASSERT_EQ(feed(dec, again), 1);
    m = dec.get_decoded_messages().at(0);
    EXPECT_FALSE(m.nak_this);
    EXPECT_EQ(m.message, text);
    dec.ResetDecoder();

    // The saved copy is gone with the acknowledged message: a later block
    // with a lost word cannot be "repaired" from it.
    auto later = dtm(text, 0);
    later[3] = LOST;
    ASSERT_EQ(feed(dec, later), 1);
    EXPECT_TRUE(dec.get_decoded_messages().at(0).nak_this);
}

TEST(AqcDecoding, OversizedDtmBlockIsRefused) {
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    uint32_t header = (ALE_CMD << 21) | ('d' << 14) | (3 << 12) | 352;
    EXPECT_EQ(
        feed(dec, {pair1(AQC_INLINK, "XYZ", 10), part2("@@@", 9), header, W(ALE_DATA, "ABC")}), 0);
    EXPECT_TRUE(dec.word_buffer().size() <= 1);
    EXPECT_TRUE(dec.get_decoded_messages().empty());
}

}  // namespace tavrel

// DecoderMsg reports made from the ALE decoder's results.
#include <gtest/gtest.h>

#include "modem/ale/mil_std_188_141a_decoder_report.h"
#include "test_support.h"

namespace tavrel {

using namespace alerx_test;

// Fills a record by hand, turns it into a DecoderMsg twice, as an AQC and then as an ALE call, and
// checks which fields follow the call mode and the flags. A decoder fed single words then supplies
// the detection and abort reports. The record, the decoder and the message are reused from step to
// step, so the order of the steps matters.
TEST(AleReport, MessagesAndDetections) {
    record m;
    m.call_mode = 2;
    m.to_addresses = {"ABC", "DEF"};
    m.from_address = "XYZ";
    m.from_address_type = "INLINK";
    m.message = "TEXT";
    m.ack_this = true;
    m.nak_this = true;
    m.inlink_resource = 6;
    m.dtm_kd1 = 1;
    m.caps.scan_rate = 9;  // not a capabilities response: not reported
    DecoderMsg d = ale_report::message(m, "modem0", 3);
    EXPECT_EQ(d.type(), DEC_MIL_STD_188_141A_AQC);
    EXPECT_EQ(d.selcall_type(), 5);
    EXPECT_EQ(d.to_address_size(), 2);
    EXPECT_EQ(d.message(), "TEXT");
    EXPECT_EQ(d.message_type(), 120);
    // Both flags are set in the record: the nak wins and the ack is not reported.
    EXPECT_TRUE(d.aqc_should_nak());
    EXPECT_FALSE(d.aqc_should_ack());
    EXPECT_TRUE(d.dtm_kd1());
    EXPECT_EQ(d.resource_type(), 6);
    EXPECT_FALSE(d.has_caps());
    EXPECT_EQ(d.logical_channel(), 3);
    EXPECT_EQ(d.id(), "modem0");

    m.call_mode = 1;
    m.caps_response = true;
    m.nak_this = false;
    d = ale_report::message(m, "modem0", 0);
    EXPECT_EQ(d.type(), DEC_MIL_STD_188_141A_ALE);
    EXPECT_EQ(d.selcall_type(), 6);
    // The record still holds resource 6, but it is reported only for the AQC call.
    EXPECT_EQ(d.resource_type(), 0);
    EXPECT_TRUE(d.aqc_should_ack());
    ASSERT_TRUE(d.has_caps());
    EXPECT_EQ(d.caps().scan_rate(), 9);
    // Each called address is followed by a space, the last one too.
    EXPECT_NE(ale_report::message_log_line(m, "modem0").find(" TO [ABC DEF ] INLINK [XYZ] TEXT"),
              std::string::npos);

    // Call detections: a TO word names its address, a TWAS word does not.
    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    struct {
        uint32_t word;
        const char* call_type;
        const char* address;
    } cases[] = {{W(ALE_TO, "ABC"), "TO", "ABC"},
                 {W(ALE_TWAS, "ABC"), "TWS", ""},
                 {W(ALE_TIS, "ABC"), "TIS", ""},
                 {W(ALE_CMD, "ABC"), "UNK", ""}};
    // TO comes first on purpose of the check: its address is then in the reused message, and the
    // later cases must leave the field empty.
    for (auto c : cases) {
        dec.accept_word(c.word, 0, 7102000);
        EXPECT_TRUE(ale_report::detection(dec, 2, 0, d));
        EXPECT_EQ(d.type(), DEC_DECODER_CALL_DETECT_EVENT);
        EXPECT_EQ(d.call_type(), c.call_type);
        EXPECT_EQ(d.call_address(), c.address);
    }
    // The second argument selects the event: 2 gave a call detection, 4 gives a channel detection,
    // and 0 gives none and returns false.
    EXPECT_TRUE(ale_report::detection(dec, 4, 0, d));
    EXPECT_EQ(d.type(), DEC_DECODER_CHAN_DETECT_EVENT);
    EXPECT_FALSE(ale_report::detection(dec, 0, 0, d));
    const DecoderMsg a = ale_report::abort(dec, 2);
    EXPECT_EQ(a.type(), DEC_ALE_DECODER_ABORT_EVENT);
    EXPECT_EQ(a.frequency(), dec.getDecodeFrequency());  // where the decoder was listening
    EXPECT_EQ(a.selcall_type(), 6);
    mailbox::log().drain();
}

}  // namespace tavrel

// The JSON text of radio events: every kind, exactly; strings escaped; the
// reading side.
#include "radio/radio_event.h"

#include <gtest/gtest.h>

#include "messagetype.pb.h"
#include "test_support.h"

namespace tavrel {

using radio_test::event_json;

// Each setter fills a fresh event and the whole text is compared, so a member left out, added or
// moved fails the test. Members the setter leaves alone are still written, as false, 0 or an empty
// string.
TEST(RadioEventMsgB, EveryKindCarriesAllElevenMembersInOrder) {
    struct kind {
        std::function<void(RadioEventMsgB&)> set;
        std::string json;
    };
    const kind kinds[] = {
        {[](RadioEventMsgB& e) {
             e.set_type(CHANNEL);
             // Written with 15 significant digits: ten before the point leave five after it, so
             // .1234567 is rounded to .12346.
             e.set_timestamp(1797206400.1234567);
             e.set_name("Alpha");
             e.set_net("N1");
             e.set_mode("USB");
             // A whole number is written without a decimal point or exponent, although the member
             // also takes fractions, as the half hertz further down shows.
             e.set_frequency(7100000);
             e.set_voice(true);
         },
         "{\"type\":744,\"voice\":true,\"ptt\":false,\"scanning\":false,\"frequency\":7100000,"
         "\"timestamp\":1797206400.12346,\"name\":\"Alpha\",\"net\":\"N1\",\"mode\":\"USB\","
         "\"status\":\"\",\"squelch\":\"\"}"},
        {[](RadioEventMsgB& e) {
             e.set_type(CHANNEL);
             // A negative frequency passes through unchanged, neither clamped to 0 nor dropped.
             e.set_frequency(-1);
             e.set_name("none");
         },
         "{\"type\":744,\"voice\":false,\"ptt\":false,\"scanning\":false,\"frequency\":-1,"
         "\"timestamp\":0,\"name\":\"none\",\"net\":\"\",\"mode\":\"\",\"status\":\"\","
         "\"squelch\":\"\"}"},
        {[](RadioEventMsgB& e) {
             e.set_type(CHANNEL);
             e.set_frequency(7100000.5);
         },
         "{\"type\":744,\"voice\":false,\"ptt\":false,\"scanning\":false,\"frequency\":7100000.5,"
         "\"timestamp\":0,\"name\":\"\",\"net\":\"\",\"mode\":\"\",\"status\":\"\","
         "\"squelch\":\"\"}"},
        {[](RadioEventMsgB& e) {
             // The flags passed to event_json follow the order of the text: voice, ptt, scanning,
             // then the status and squelch strings.
             e.set_type(PTT);
             e.set_ptt(true);
         },
         event_json(PTT, false, true)},
        {[](RadioEventMsgB& e) {
             e.set_type(SCANNING);
             e.set_scanning(true);
         },
         event_json(SCANNING, false, false, true)},
        {[](RadioEventMsgB& e) {
             e.set_type(STATUS);
             e.set_status("Opened");
         },
         event_json(STATUS, false, false, false, "Opened")},
        {[](RadioEventMsgB& e) {
             // Uses the same scanning member as SCANNING, so a reader can tell the two apart only
             // by type.
             e.set_type(USER_SCAN_MODE);
             e.set_scanning(true);
         },
         event_json(USER_SCAN_MODE, false, false, true)},
        {[](RadioEventMsgB& e) { e.set_type(CYCLE_COMPLETE); }, event_json(CYCLE_COMPLETE)},
        {[](RadioEventMsgB& e) {
             e.set_type(VOICE_MODE);
             e.set_voice(true);
         },
         event_json(VOICE_MODE, true)},
        {[](RadioEventMsgB& e) {
             e.set_type(SQUELCH_CHANGED);
             e.set_squelch("S");
         },
         event_json(SQUELCH_CHANGED, false, false, false, "", "S")},
        {[](RadioEventMsgB& e) { e.set_type(CYCLE_ABORT); }, event_json(CYCLE_ABORT)},
        {[](RadioEventMsgB& e) {
             e.set_type(HW_CALL_DETECT);
             // Written out in full because the event_json calls here pass no timestamp. One half
             // is exact in binary, so no further digits appear.
             e.set_timestamp(1797206400.5);
         },
         "{\"type\":756,\"voice\":false,\"ptt\":false,\"scanning\":false,\"frequency\":0,"
         "\"timestamp\":1797206400.5,\"name\":\"\",\"net\":\"\",\"mode\":\"\",\"status\":\"\","
         "\"squelch\":\"\"}"},
        {[](RadioEventMsgB& e) {
             e.set_type(PTT_ERROR);
             e.set_status("PTT ON command failed!");
         },
         event_json(PTT_ERROR, false, false, false, "PTT ON command failed!")},
        {[](RadioEventMsgB& e) {
             // Carries the same status text as the STATUS row above; only the type marks it as an
             // error.
             e.set_type(ERR);
             e.set_status("Opened");
         },
         event_json(ERR, false, false, false, "Opened")},
    };
    for (const kind& k : kinds) {
        RadioEventMsgB e;
        k.set(e);
        // Filled beforehand to show that serialize_json replaces the string's content and does not
        // append to it.
        std::string out = "left over";
        e.serialize_json(out);
        EXPECT_EQ(out, k.json);
        RadioEventMsgB back;
        // Checks only that the reader accepts the writer's own output; the values read back are
        // compared in the next test.
        ASSERT_TRUE(back.deserialize_json(out)) << out;
    }
}

TEST(RadioEventMsgB, NamesWithQuotesAndControlsAreEscapedAndReadBack) {
    RadioEventMsgB e;
    e.set_type(CHANNEL);
    e.set_name("say \"hi\"\\ \n\x01 ok");
    // The tab is checked only by reading it back, not by its written form.
    e.set_net("N\t1");
    e.set_frequency(14100000);
    std::string out;
    e.serialize_json(out);
    EXPECT_NE(out.find("\"name\":\"say \\\"hi\\\"\\\\ \\n\\u0001 ok\""), std::string::npos) << out;
    RadioEventMsgB back;
    ASSERT_TRUE(back.deserialize_json(out));
    EXPECT_EQ(back.type(), CHANNEL);
    EXPECT_EQ(back.name(), "say \"hi\"\\ \n\x01 ok");
    EXPECT_EQ(back.net(), "N\t1");
    EXPECT_EQ(back.frequency(), 14100000.0);
    // Members that were never set come back with their defaults.
    EXPECT_FALSE(back.voice());
    EXPECT_EQ(back.status(), "");
}

TEST(RadioEventMsgB, ReadingRefusesTextsWithoutAnIntegerType) {
    RadioEventMsgB e;
    // The texts fail in different ways: nothing to parse, an array at the top, a type in quotes,
    // no type, an unclosed object and a fractional type. One event serves them all, so a value
    // kept from a refused text would show in the checks below; the 1 read before the missing
    // brace, for example, must not remain as the type.
    for (const char* bad :
         {"", "[1,2]", "{\"type\":\"744\"}", "{\"voice\":true}", "{\"type\":1", "{\"type\":7.5}"}) {
        EXPECT_FALSE(e.deserialize_json(bad)) << bad;
        EXPECT_EQ(e.type(), 0);
        EXPECT_EQ(e.name(), "");
    }
}

}  // namespace tavrel

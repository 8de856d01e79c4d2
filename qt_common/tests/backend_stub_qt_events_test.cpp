// Frames crafted as the engine writes them and pushed by the stand-in engine
// through the websocket: link-controller receptions and events, radio-control
// replies and radio events, audio-interface, encoder, decoder and log frames,
// and exactly the signals (with their records and texts) each one raises.
#include <QDateTime>

#include "backendmsg.pb.h"
#include "controlmsg.pb.h"
#include "decoderctrlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "linkcontrollerrxmsg.pb.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/tests/test_support.h"
#include "radio/radio_event.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace tavrel {

namespace {

using namespace qt_test;
using Rx = LinkControllerRxMsg;
using Rc = RadioControllerCtrlMsg;
using signals_t = std::vector<std::string>;

// Takes the payload as finished bytes and does not look into it, so the same helper carries
// serialized protobuf, JSON, plain log text and deliberately broken data. The type comes in as a
// plain int and is cast, which lets the tables below write types as numbers, including ones the
// bridge has no rule for.
std::string envelope(int type, const std::string& data) {
    BackendMsg m;
    m.set_type(static_cast<MessageType>(type));
    m.set_data(data);
    return m.SerializeAsString();
}

// Builds a reply with two different types: the envelope's names the request being answered, while
// the inner one carries the outcome, such as OK, ERR or DEVICE_LIST. So msg(76, EncoderCtrlMsg(),
// ERR) is envelope type 76 around a message whose own type is ERR. The message is taken by value,
// so setting the inner type leaves the caller's object alone.
template <class Msg>
std::string msg(int type, Msg m, int inner_type) {
    m.set_type(static_cast<MessageType>(inner_type));
    return envelope(type, m.SerializeAsString());
}

// A reception or event of the link controller, typed as the engine types it.
std::string lc(int type, const std::function<void(Rx&)>& fill = nullptr) {
    Rx m;
    // Unlike in msg(), the inner type repeats the envelope's type, because a reception or event
    // has no outcome to report.
    m.set_type(static_cast<MessageType>(type));
    // The fill function is optional: an event that carries no fields is sent with nothing but its
    // type, and calling an empty std::function would throw.
    if (fill) fill(m);
    return envelope(type, m.SerializeAsString());
}

// A radio event in the radio controller's own JSON form.
std::string radio(int type, const std::function<void(RadioEventMsgB&)>& fill = nullptr) {
    // The payload ends up as JSON text inside the protobuf envelope, so lc() and msg() cannot be
    // used for these events. Fields that fill does not touch keep the defaults of a fresh
    // RadioEventMsgB.
    RadioEventMsgB ev;
    ev.set_type(type);
    if (fill) fill(ev);
    std::string json;
    ev.serialize_json(json);
    return envelope(type, json);
}

// Bytes that do not parse as a protobuf message: a length beyond the end.
const std::string broken = "\x2a\x10zz";

struct fixture : ::testing::Test {
    fixture() { ensure_app(); }
    // The link is made here and not in the constructor because ASSERT_TRUE returns from the
    // function it stands in, which a constructor does not allow. When it fails, GoogleTest skips
    // the test body, so no test runs on a dead link.
    void SetUp() override {
        link = std::make_unique<standin_link>(bridge);
        ASSERT_TRUE(link->connected);
    }

    // Pushes one frame, then a log line that marks its end; the signals the
    // frame raised, in order.
    signals_t deliver(const std::string& frame) {
        // Entries left by the previous frame must go first, or they would be counted as raised by
        // this one.
        log.entries.clear();
        link->push(frame);
        // The marker travels the same way as the frame and behind it, so once its appendLog is
        // recorded the frame has been dealt with. That is what makes an empty expectation testable
        // without sleeping for a fixed time.
        link->push(envelope(LOG_EVENT, "--end--"));
        const std::string end = "appendLog(\"--end--\")";
        // The marker has to be the last entry, not just present. EXPECT_TRUE is used because this
        // function returns a value, which rules out the ASSERT macros; after a timeout the failure
        // is recorded and the run goes on.
        EXPECT_TRUE(wait_for([&] { return !log.entries.empty() && log.entries.back() == end; }));
        signals_t got = log.entries;
        // Takes the marker off again so that callers see the frame's own signals alone. The check
        // for an empty list matters after a timeout, since pop_back on an empty vector is
        // undefined.
        if (!got.empty()) got.pop_back();
        return got;
    }

    // One case of a table: a label for failure messages, the frame to push, and the complete list
    // of signals in the order they must come. An empty list states that the frame raises nothing.
    struct row {
        std::string name;
        std::string frame;
        signals_t expected;
    };
    // Rows run one after another on the same bridge, so a row can see state left by an earlier
    // one. A mismatch is reported under the row's name and the remaining rows still run.
    void check(const std::vector<row>& rows) {
        for (const row& r : rows) EXPECT_EQ(deliver(r.frame), r.expected) << r.name;
    }

    // Must stay declared before the recorder and the link, which both take it at construction.
    // Members are destroyed in reverse order, so the bridge also outlives both.
    backend_stub_qt bridge{nullptr, nullptr};
    signal_log log{&bridge};
    std::unique_ptr<standin_link> link;
};

using backend_stub_qt_events = fixture;

// The common fields of the receptions below.
void heard(Rx& m, const char* to, const char* from, double hz = 7100000) {
    // Gives every field a value other than its default, so a field that is lost or swapped shows
    // up in the expected record. BER and SINAD are left unset on purpose of the caller: the
    // selective call records below show 30 and 30 in those places.
    m.set_to_address(to);
    m.set_from_address(from);
    // Given in Hz. The records show it unchanged, as in 7100000d, while the message texts show
    // kHz, as in 7100 kHz.
    m.set_frequency(hz);
    m.set_channel_name("CH1");
    m.set_network_name("NET");
    m.set_catagory(3);
    m.set_arq(1);
    m.set_message_type(2);
    m.set_group_name("G1");
}

}  // namespace

// The called address, the inbound flag and the GPS status decide what a selective call reception
// raises. Plain calls, tests and pages give the record first, then the text line, then the inbound
// signal if there is one; location frames give a location signal and the text, with no record.
TEST_F(backend_stub_qt_events, selective_calls_tests_pages_and_locations) {
    // Reading along the record: four address places, the call type, the category 3, the time shown
    // as T, BER and SINAD, the ARQ value 1, the frequency, the message type 2, then message,
    // channel and network. Types 901 to 903 fill the second and fourth address places and have
    // call type 4; types 904 to 906 fill the first and third and have 7.
    const std::string rec_1000 =
        R"(["--", "2345", "--", "1000", 4, 3, T, 30, 30, 1, 7100000d, 2, "", "CH1", "NET"])";
    // For type 901 an empty called address becomes "--" in the record, although the text line
    // keeps it empty and so shows two spaces after TO. The ondrix test call further down keeps the
    // empty string in its record instead.
    const std::string rec_empty =
        R"(["--", "2345", "--", "--", 4, 3, T, 30, 30, 1, 14313500d, 2, "", "CH1", "NET"])";
    // The byte 0x1a in a received message comes out as the block character U+2588, so "A", 0x1a,
    // "B" is expected as three visible characters.
    const std::string page_1000 =
        "[\"--\", \"2345\", \"--\", \"1000\", 4, 3, T, 30, 30, 1, 7100000d, 2, \"A\u2588B\", "
        "\"CH1\", \"NET\"]";
    // Read before the first frame is pushed, so it is a lower bound for the time of each record
    // raised below.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    check({
        {"selective call to a group of this station",
         lc(901,
            [](Rx& m) {
                heard(m, "1000", "2345");
                // This flag is what adds the third signal, inboundCall. The called address 1000
                // gives its group size 3, and the ondrix call below, which leaves the flag unset,
                // stops after two signals.
                m.set_inbound(true);
            }),
         {"messageReceived(" + rec_1000 + ")",
          R"(scMessageReceived("RX SELCALL: TO 1000 FROM 2345 / 7100 kHz"))",
          "inboundCall(" + rec_1000 + ", 3, \"G1\", 120)"}},
        {"selective call without a called address",
         lc(901,
            [](Rx& m) {
                // A frequency that is not a whole number of kHz keeps its fraction in the text:
                // 14313500 Hz is shown as 14313.5 kHz.
                heard(m, "", "2345", 14313500);
                m.set_inbound(true);
            }),
         {"messageReceived(" + rec_empty + ")",
          R"(scMessageReceived("RX SELCALL: TO  FROM 2345 / 14313.5 kHz"))",
          "inboundCall(" + rec_empty + ", 0, \"G1\", 120)"}},
        {"ondrix selective call, not for this station",
         lc(905, [](Rx& m) { heard(m, "1234", "ABC"); }),
         {R"(messageReceived(["ABC", "--", "1234", "--", 7, 3, T, 30, 30, 1, 7100000d, 2, "", "CH1", "NET"]))",
          R"(scMessageReceived("RX SELCALL: TO 1234 FROM ABC / 7100 kHz"))"}},
        {"test call: never an inbound call",
         lc(902,
            [](Rx& m) {
                heard(m, "1000", "2345");
                // Set on purpose: the same flag that makes a 901 frame an inbound call must have
                // no effect on a test call, which stays at two signals.
                m.set_inbound(true);
            }),
         {"messageReceived(" + rec_1000 + ")",
          R"(scMessageReceived("RX SELCALL: TEST TO 1000 FROM 2345 / 7100 kHz"))"}},
        {"ondrix test call keeps an empty called address",
         lc(906, [](Rx& m) { heard(m, "", "ABC"); }),
         {R"(messageReceived(["ABC", "--", "", "--", 7, 3, T, 30, 30, 1, 7100000d, 2, "", "CH1", "NET"]))",
          R"(scMessageReceived("RX SELCALL: TEST TO  FROM ABC / 7100 kHz"))"}},
        {"page to this station at a group address",
         lc(903,
            [](Rx& m) {
                heard(m, "1000", "2345");
                // The literal is split because a hex escape takes as many hex digits as follow it.
                // Written in one piece, the B would be read as part of the escape instead of as a
                // letter.
                m.set_message(
                    "A\x1a"
                    "B");
                // With the flag set, the page counts as one to this station: inboundMsg carries
                // size 0 and an empty group name, even though 1000 is a group address and the
                // frame names the group G1. No inboundCall follows a page.
                m.set_inbound(true);
            }),
         {"messageReceived(" + page_1000 + ")",
          R"(scMessageReceived("RX SELCALL: PAGE TO 1000 FROM 2345 / 7100 kHz"))",
          "inboundMsg(" + page_1000 + ", 0, \"\")"}},
        {"page to a group, not for this station",
         lc(903,
            [](Rx& m) {
                // The same page without the inbound flag still raises inboundMsg, now as a group
                // page with the size 3 taken from 1000 and the group name G1. The page to 1234
                // below is neither inbound nor to a group and raises no inboundMsg.
                heard(m, "1000", "2345");
                m.set_message(
                    "A\x1a"
                    "B");
            }),
         {"messageReceived(" + page_1000 + ")",
          R"(scMessageReceived("RX SELCALL: PAGE TO 1000 FROM 2345 / 7100 kHz"))",
          "inboundMsg(" + page_1000 + ", 3, \"G1\")"}},
        {"page to another station",
         lc(904,
            [](Rx& m) {
                heard(m, "1234", "ABC");
                // Markup in a received message is passed on as it came, neither escaped nor
                // stripped, so whoever displays the record has to deal with it.
                m.set_message("<b>HI</b>");
            }),
         {R"(messageReceived(["ABC", "--", "1234", "--", 7, 3, T, 30, 30, 1, 7100000d, 2, "<b>HI</b>", "CH1", "NET"]))",
          R"(scMessageReceived("RX SELCALL: PAGE TO 1234 FROM ABC / 7100 kHz"))"}},
        {"location request",
         lc(909, [](Rx& m) { heard(m, "1000", "2345"); }),
         {R"(locationRequest("2345"))",
          R"(scMessageReceived("RX SELCALL: LOCATION REQ TO 1000 FROM 2345 / 7100 kHz"))"}},
        {"location response",
         lc(910,
            [](Rx& m) {
                heard(m, "1000", "2345");
                // Both coordinates are exact in binary, so their text form can be compared as a
                // string without rounding getting in the way.
                m.set_gps_lat(51.5);
                m.set_gps_lon(-0.125);
            }),
         {R"(locationMessage("1000", "2345", 51.5d, -0.125d))",
          R"(scMessageReceived("RX SELCALL: LOCATION TO 1000 FROM 2345 / 7100 kHz"))"}},
        {"location response without a GPS answer",
         lc(910,
            [](Rx& m) {
                heard(m, "1000", "2345");
                // With one of the GPS status values used in these rows, locationMessageError takes
                // the place of the location signal, and the status selects its text. The
                // scMessageReceived line follows just as it does for a good location.
                m.set_gps_status(0x14);
            }),
         {R"(locationMessageError("1000", "2345", "No response from GPS Unit"))",
          R"(scMessageReceived("RX SELCALL: LOCATION TO 1000 FROM 2345 / 7100 kHz"))"}},
        {"emergency location",
         lc(912,
            [](Rx& m) {
                heard(m, "0000", "2345");
                m.set_gps_lat(-33.25);
                m.set_gps_lon(151);
            }),
         {R"(emergencyLocationMessage("0000", "2345", -33.25d, 151d))",
          R"(scMessageReceived("RX SELCALL: EMERGENCY LOC TO 0000 FROM 2345 / 7100 kHz"))"}},
        {"emergency location without a GPS unit",
         lc(912,
            [](Rx& m) {
                heard(m, "0000", "2345");
                // The emergency type shares the error signal with the ordinary location response.
                // Only the text line, with EMERGENCY LOC, still tells the two apart.
                m.set_gps_status(0x3c);
            }),
         {R"(locationMessageError("0000", "2345", "No GPS Unit"))",
          R"(scMessageReceived("RX SELCALL: EMERGENCY LOC TO 0000 FROM 2345 / 7100 kHz"))"}},
        {"selective checksum error",
         lc(910, [](Rx& m) { m.set_gps_status(0x0c); }),
         {R"(locationMessageError("", "", "SELCALL Checksum Error"))",
          R"(scMessageReceived("RX SELCALL: LOCATION TO  FROM  / 0 kHz"))"}},
        {"GPS checksum error",
         lc(910, [](Rx& m) { m.set_gps_status(0x04); }),
         {R"(locationMessageError("", "", "GPS Unit Checksum Error"))",
          R"(scMessageReceived("RX SELCALL: LOCATION TO  FROM  / 0 kHz"))"}},
    });
    // The time of a record is the front end's clock when the frame arrived.
    ASSERT_FALSE(log.times.empty());
    // The records compared above show T where the time belongs, so the real values are checked
    // here. deliver() clears the entries but not the times, which is why one loop covers all the
    // rows.
    for (unsigned t : log.times) {
        EXPECT_GE(qint64(t), before);
        EXPECT_LE(qint64(t), QDateTime::currentSecsSinceEpoch());
    }
}

TEST_F(backend_stub_qt_events, the_group_size_of_a_selective_call_follows_its_called_address) {
    // Trailing zeros give the size for most addresses: 0000 has four, 1000 three, 100 two and 10
    // one. The addresses 9990, 9980 and 9970 end in a single zero and yet give 7, 6 and 5, so they
    // must be told apart before zeros are counted. An address without a trailing zero, or an empty
    // one, gives 0.
    const std::vector<std::pair<const char*, int>> sizes = {
        {"9990", 7}, {"9980", 6}, {"9970", 5}, {"0000", 4}, {"1000", 3},
        {"100", 2},  {"10", 1},   {"1234", 0}, {"", 0},
    };
    for (const auto& [to, size] : sizes) {
        // The init capture is needed because C++17 does not let a lambda capture a structured
        // binding by its name.
        const signals_t got = deliver(lc(901, [to = to](Rx& m) {
            m.set_to_address(to);
            m.set_inbound(true);
        }));
        // Guards the index below: inboundCall is the third signal, after messageReceived and
        // scMessageReceived. ASSERT ends the test here instead of reading past the end.
        ASSERT_EQ(got.size(), 3u) << to;
        const std::string& call = got[2];
        // Only the end of the signal is compared, as the record in front of it is covered by the
        // test above. For 9990 the tail is a 7, an empty group name because none was set, and 120.
        const std::string tail = ", " + std::to_string(size) + ", \"\", 120)";
        EXPECT_EQ(call.substr(call.size() - tail.size()), tail) << to;
    }
}

TEST_F(backend_stub_qt_events, ale_aqc_and_selcal_receptions) {
    // Base for the ALE and AQC rows. Each row calls it first and then overwrites what differs, so
    // the order of the calls inside a row matters.
    auto ale = [](Rx& m) {
        heard(m, "@@?", "K2XYZ");
        // These values take the places that hold 30 and 30 in the selective call records, and they
        // are repeated in the text line as BER 12 SN 20.
        m.set_ber(12);
        m.set_sinad(20);
        // Copied into the text line in front of the calling address, as in TIS K2XYZ.
        m.set_from_address_type("TIS");
    };
    const std::string any_rec =
        "[\"K2XYZ\", \"--\", \"@@?\", \"--\", 6, 3, T, 12, 20, 1, 7100000d, 2, \"HI \u2588\", "
        "\"CH1\", \"NET\"]";
    // AQC differs from ALE in two ways here: an empty called address is recorded as "?@?" rather
    // than "--", and the byte 0x1a becomes a space rather than a block character.
    const std::string aqc_rec =
        R"(["K2XYZ", "--", "?@?", "--", 5, 3, T, 12, 20, 1, 7100000d, 2, "A B", "CH1", "NET"])";
    check({
        {"ANYCALL with a message to this station",
         lc(915,
            [&](Rx& m) {
                ale(m);
                // The group call value picks the word in the text line: 8 gives ALLCALL, 9 ANYCALL
                // and 10 NETCALL, and without it the line has no such word. The same number is
                // handed on in inboundMsg and inboundCall.
                m.set_group_call(9);
                m.set_message("HI \x1a");
                // The ALE row sets this flag for the message as well as the one for the call and
                // gets both inbound signals, the message first. The AQC row below sets just the
                // call's flag and also gets both.
                m.set_msg_inbound(true);
                m.set_inbound(true);
            }),
         {"messageReceived(" + any_rec + ")", "inboundMsg(" + any_rec + ", 9, \"G1\")",
          "inboundCall(" + any_rec + ", 9, \"G1\", 120)",
          R"(aleMessageReceived("RX ALE: ANYCALL TO @@? TIS K2XYZ BER 12 SN 20 / 7100 kHz", false))"}},
        {"ALLCALL heard",
         lc(915,
            [&](Rx& m) {
                ale(m);
                m.set_to_address("@?@");
                m.set_group_call(8);
            }),
         {R"(messageReceived(["K2XYZ", "--", "@?@", "--", 6, 3, T, 12, 20, 1, 7100000d, 2, "", "CH1", "NET"]))",
          R"(aleMessageReceived("RX ALE: ALLCALL TO @?@ TIS K2XYZ BER 12 SN 20 / 7100 kHz", false))"}},
        {"NETCALL heard",
         lc(915,
            [&](Rx& m) {
                ale(m);
                m.set_to_address("NET1");
                m.set_group_call(10);
            }),
         {R"(messageReceived(["K2XYZ", "--", "NET1", "--", 6, 3, T, 12, 20, 1, 7100000d, 2, "", "CH1", "NET"]))",
          R"(aleMessageReceived("RX ALE: NETCALL TO NET1 TIS K2XYZ BER 12 SN 20 / 7100 kHz", false))"}},
        {"individual call with a message for another station",
         lc(915,
            [&](Rx& m) {
                ale(m);
                m.set_to_address("K1ABC");
                // A message alone does not make the reception inbound: it appears in the record,
                // but with neither flag set no inboundMsg is raised.
                m.set_message("X");
            }),
         {R"(messageReceived(["K2XYZ", "--", "K1ABC", "--", 6, 3, T, 12, 20, 1, 7100000d, 2, "X", "CH1", "NET"]))",
          R"(aleMessageReceived("RX ALE: TO K1ABC TIS K2XYZ BER 12 SN 20 / 7100 kHz", false))"}},
        {"sounding without a called address",
         lc(915,
            [&](Rx& m) {
                ale(m);
                // Without a called address the text line leaves out the TO part altogether,
                // instead of showing an empty one as the selective call lines do.
                m.set_to_address("");
            }),
         {R"(messageReceived(["K2XYZ", "--", "--", "--", 6, 3, T, 12, 20, 1, 7100000d, 2, "", "CH1", "NET"]))",
          R"(aleMessageReceived("RX ALE: TIS K2XYZ BER 12 SN 20 / 7100 kHz", false))"}},
        {"AQC data text message to this station",
         lc(916,
            [&](Rx& m) {
                ale(m);
                m.set_to_address("");
                m.set_message(
                    "A\x1a"
                    "B");
                m.set_inbound(true);
            }),
         {"messageReceived(" + aqc_rec + ")", "inboundMsg(" + aqc_rec + ", 0, \"G1\")",
          "inboundCall(" + aqc_rec + ", 0, \"G1\", 120)"}},
        {"AQC call for another station",
         lc(916,
            [&](Rx& m) {
                ale(m);
                // A called address that is present is recorded as it stands. AQC receptions raise
                // no aleMessageReceived, with or without the inbound flag.
                m.set_group_call(9);
            }),
         {R"(messageReceived(["K2XYZ", "--", "@@?", "--", 5, 3, T, 12, 20, 1, 7100000d, 2, "", "CH1", "NET"]))"}},
        {"SELCAL call to this aircraft",
         lc(920,
            [](Rx& m) {
                // Several fields set by heard() must not reach a SELCAL record: category, ARQ and
                // message type are 100, 0 and 0 there instead of 3, 1 and 2. The caller is shown
                // as GROUND, and inboundCall names the group NONE instead of G1.
                heard(m, "ABCD", "");
                // The call type is taken from the frame: 8 here, and 0 in the next row, which does
                // not set it.
                m.set_call_type(8);
                m.set_inbound(true);
            }),
         {R"(messageReceived(["GROUND", "--", "ABCD", "--", 8, 100, T, 30, 30, 0, 7100000d, 0, "", "CH1", "NET"]))",
          R"(inboundCall(["GROUND", "--", "ABCD", "--", 8, 100, T, 30, 30, 0, 7100000d, 0, "", "CH1", "NET"], 0, "NONE", 120))"}},
        {"SELCAL call to another",
         lc(920, [](Rx& m) { heard(m, "", ""); }),
         {R"(messageReceived(["GROUND", "--", "", "--", 0, 100, T, 30, 30, 0, 7100000d, 0, "", "CH1", "NET"]))"}},
        {"the called station's revertive",
         lc(913, [](Rx& m) { heard(m, "1000", "2345"); }),
         {"revertiveHeard()",
          R"(scMessageReceived("RX SELCALL: REVERTIVE FROM 2345 / 7100 kHz"))"}},
        {"receptions without a rule", lc(907, [](Rx& m) { m.set_inbound(true); }), {}},
        {"a reception that does not parse", envelope(901, broken), {}},
        {"an ALE reception that does not parse", envelope(915, broken), {}},
    });
}

TEST_F(backend_stub_qt_events, link_controller_events) {
    // Hides the fixture's member of the same name inside this test. deliver() is a member function
    // and still uses the real link.
    auto link = [](Rx& m) {
        m.set_to_address("K1ABC");
        m.set_from_address("K2XYZ");
        m.set_message("M");
        // Call type and message type differ so that their order can be seen: linked lists 6 and
        // then 120, while callStatus lists 120 and then 6.
        m.set_call_type(6);
        m.set_message_type(120);
        m.set_catagory(1);
        m.set_ber(10);
        m.set_sinad(22);
        m.set_frequency(7100000);
        m.set_channel_name("CH1");
        m.set_network_name("NET");
        // Larger than 32 bits can hold, so a timestamp cut short anywhere on the way would change
        // the record.
        m.set_timestamp(1797206400123LL);
    };
    // Each event type stands under its number, and the types that raise nothing are listed as
    // well, so a rule added by accident would fail here. Type 1036 is the one that raises two
    // signals, messageAbort before lbtAbort.
    std::vector<row> rows = {
        {"1020", lc(1020), {}},
        {"1021", lc(1021), {}},
        {"1022", lc(1022), {"callDetect()"}},
        {"1023", lc(1023), {"testSent()"}},
        {"1024", lc(1024), {"callSent()"}},
        {"1025", lc(1025), {"messageSent()"}},
        {"1026", lc(1026), {"messageAcked()"}},
        {"1027 has no rule", lc(1027), {}},
        {"1028", lc(1028), {"messageResending()"}},
        {"1029", lc(1029), {"cwIdSent()"}},
        {"1030", lc(1030), {"revertiveSent()"}},
        {"1031", lc(1031), {"messageAbort()"}},
        {"1032",
         lc(1032, [](Rx& m) { m.set_message("No response"); }),
         {R"(linkFailed("No response"))"}},
        {"1033",
         lc(1033, link),
         {R"(linked(["K1ABC", "K2XYZ", "M", 6, 120, 1, 10, 22, 7100000d, "CH1", "NET", 1797206400123L]))"}},
        {"1034", lc(1034, [](Rx& m) { m.set_frequency(14100000); }), {"notInLink(14100000d)"}},
        {"1035", lc(1035), {}},
        {"1036", lc(1036, link), {"messageAbort()", R"(lbtAbort("CH1", 7100000d))"}},
        {"1037", lc(1037, link), {R"(lbtDetect("CH1", 7100000d))"}},
        {"1038", lc(1038), {"sounding()"}},
        {"1039", lc(1039), {"soundingComplete()"}},
        {"1040",
         lc(1040, [](Rx& m) { m.set_message("<i>event</i>"); }),
         {R"(userEventMessage("<i>event</i>"))"}},
        {"1041",
         lc(1041,
            [](Rx& m) {
                // Four different numbers in the order of the signal's arguments: BER then SINAD
                // for inbound, then the same pair for outbound. Any swap would change
                // lqaExchange(1, 2, 3, 4).
                m.set_lqa_ber_inbound(1);
                m.set_lqa_sinad_inbound(2);
                m.set_lqa_ber_outbound(3);
                m.set_lqa_sinad_outbound(4);
            }),
         {"lqaExchange(1, 2, 3, 4)"}},
        {"1042", lc(1042), {"anycallLinking()"}},
        {"1043",
         lc(1043, [](Rx& m) { m.set_message("Sending CW..."); }),
         {R"(userStatusMessage("Sending CW..."))"}},
        {"1044", lc(1044), {"netcallLinking()"}},
        {"1045",
         lc(1045,
            [](Rx& m) {
                m.set_message("50%");
                m.set_inbound(true);
            }),
         {R"(dtmTransferStatus("50%", true))"}},
        {"1046", lc(1046), {"dtmMessageSent()"}},
        {"1047", lc(1047), {"dtmMessageAbort()"}},
        {"1048 has no rule", lc(1048), {}},
        {"1049", lc(1049), {"aleHandshakeComplete()"}},
        {"1050",
         lc(1050, link),
         {R"(callStatus(["K1ABC", "K2XYZ", "M", 120, 6, 1, 10, 22, 7100000d, "CH1", "NET", 1797206400123L]))"}},
        {"1051",
         lc(1051,
            [](Rx& m) {
                m.set_frequency(3600000);
                m.set_link_activity(true);
            }),
         {"aleTestSent(3600000d, true)"}},
    };
    // Events that carry fields raise nothing when they do not parse.
    for (int t : {1032, 1033, 1034, 1036, 1037, 1040, 1041, 1043, 1045, 1046, 1047, 1050, 1051})
        rows.push_back({std::to_string(t) + " broken", envelope(t, broken), {}});
    // Both recorders start just before the rows are delivered, so the counts below belong to these
    // frames.
    captured_stream err(std::cerr);
    // Hides the fixture's signal recorder in the rest of this test. check() and deliver() go on
    // using the member, so the two do not interfere.
    logged_lines log;
    check(rows);
    // One complaint for each of the 13 broken frames, on stderr and in the log alike. Types 1046
    // and 1047 are among them: their signals have no arguments, yet the payload is still parsed
    // and a bad one suppresses the signal.
    EXPECT_EQ(err.count("FAILED TO PARSE"), 13);
    EXPECT_EQ(log.count("FAILED TO PARSE"), 13);
    EXPECT_EQ(log.count("Received CCIR DECODER_ABORT_EVENT"), 1);
    EXPECT_EQ(log.count("Received ALE DECODER_ABORT_EVENT"), 1);
    EXPECT_EQ(log.count("inbound: BER: 1 SINAD: 2"), 1);
    EXPECT_EQ(log.count("outbound: BER: 3 SINAD: 4"), 1);
}

TEST_F(backend_stub_qt_events, radio_controller_replies_and_radio_events) {
    // The status goes in as the inner type through msg(), after fill has run, so a type set by
    // fill would be overwritten.
    auto rc = [](int type, int status, const std::function<void(Rc&)>& fill = nullptr) {
        Rc m;
        if (fill) fill(m);
        return msg(type, m, status);
    };
    auto chan = [](Rc& m, const char* name, double hz, bool voice) {
        ::Channel* c = m.add_channels();
        c->set_name(name);
        c->set_net("NET");
        c->set_mode("USB");
        c->set_frequency(hz);
        c->set_voice(voice);
    };
    // The shared text for failed commands. The rows show which requests use it: open, release,
    // caps, frequency and volume do, while the device, radio and channel queries fail without any
    // signal.
    const std::string failed = R"(radioControllerError("Radio control command failed"))";
    captured_stream err(std::cerr);
    logged_lines log;
    check({
        {"serial devices",
         rc(710, OK,
            [](Rc& m) {
                m.add_devices()->set_name("/dev/ttyUSB0");
                m.add_devices()->set_name("/dev/ttyS0");
            }),
         {R"(radioControllerGetSerialDevices(["/dev/ttyUSB0", "/dev/ttyS0"]))"}},
        {"serial devices failed", rc(710, ERR), {}},
        {"supported radios",
         rc(712, OK,
            [](Rc& m) {
                m.add_radios()->set_name("None@FF");
                m.add_radios()->set_name("FlRig@FF");
            }),
         {R"(radioControllerGetSupportedRadios(["None@FF", "FlRig@FF"]))"}},
        {"supported radios failed", rc(712, ERR), {}},
        {"channel: the first of two",
         rc(721, OK,
            [&](Rc& m) {
                // Of several channels just the first is signalled, followed by catConnected. An
                // ERR reply raises neither signal, even when it carries a channel.
                chan(m, "A", 7100000, true);
                chan(m, "B", 14100000, false);
            }),
         {R"(channel("A", "NET", "USB", 7100000d, true))", "catConnected()"}},
        // The radio controller answered for a station without channels yet:
        // its assets are up.
        {"no channel", rc(721, OK), {"catConnected()"}},
        {"channel failed", rc(721, ERR, [&](Rc& m) { chan(m, "A", 7100000, true); }), {}},
        {"open", rc(723, OK), {"catConnected()"}},
        {"open failed", rc(723, ERR), {failed, "catDisconnected()"}},
        {"released", rc(754, OK, [](Rc& m) { m.set_boolean(true); }), {"catDisconnected()"}},
        {"acquired", rc(754, OK), {"catConnected()"}},
        {"release failed",
         rc(754, ERR, [](Rc& m) { m.set_boolean(false); }),
         {failed, "catDisconnected()"}},
        {"caps",
         rc(755, OK,
            [](Rc& m) {
                // Two flags follow the two texts in the signal. The volume flag is set and comes
                // out true, the other is left unset and comes out false, so the row also fixes
                // their order.
                m.set_cap_modes("USB,LSB");
                m.set_cap_agc_levels("FAST,SLOW");
                m.set_cap_volume_ctrl(true);
            }),
         {R"(radioCaps(["USB,LSB", "FAST,SLOW", true, false]))"}},
        {"caps failed", rc(755, ERR), {failed}},
        {"data mode is not served", rc(738, ERR), {failed}},
        {"frequency", rc(705, OK), {}},
        {"frequency failed", rc(705, ERR), {failed}},
        {"volume that does not parse", envelope(753, broken), {failed}},
        {"channel event",
         radio(744,
               [](RadioEventMsgB& e) {
                   // An event brings the channel in fields of its own rather than in a list and
                   // raises channel without catConnected, unlike the reply of type 721.
                   e.set_name("CH1");
                   e.set_net("NET");
                   e.set_mode("LSB");
                   e.set_frequency(3600000);
                   e.set_voice(true);
               }),
         {R"(channel("CH1", "NET", "LSB", 3600000d, true))"}},
        {"ptt event", radio(745), {}},
        {"status",
         radio(747, [](RadioEventMsgB& e) { e.set_status("Opened"); }),
         {R"(catStatus("Opened"))"}},
        {"user scan mode",
         radio(748, [](RadioEventMsgB& e) { e.set_scanning(true); }),
         {"userScanMode(true)"}},
        {"cycle complete", radio(749), {}},
        {"voice mode",
         radio(750, [](RadioEventMsgB& e) { e.set_voice(true); }),
         {"voiceModeChange(true)"}},
        {"squelch",
         radio(751, [](RadioEventMsgB& e) { e.set_squelch("S"); }),
         {R"(squelchChanged("S"))"}},
        {"squelch missing", envelope(751, R"({"type":751})"), {R"(squelchChanged(""))"}},
        {"squelch of another type",
         envelope(751, R"({"type":751,"squelch":1})"),
         {R"(squelchChanged(""))"}},
        {"ptt error without a text", radio(758), {R"(catError(""))"}},
        {"error",
         radio(1, [](RadioEventMsgB& e) { e.set_status("CAT port lost"); }),
         {R"(catError("CAT port lost"))"}},
        {"not JSON", envelope(747, ""), {}},
        {"not an object", envelope(747, "[1,2]"), {}},
        {"cycle abort has no rule", radio(752), {}},
    });
    // The two are the empty payload and the JSON array, which is valid JSON but no object. A
    // squelch event whose field is missing or of another type is not a parse failure: it gives an
    // empty text.
    EXPECT_EQ(err.count("FAILED to parse radio event"), 2);
    EXPECT_EQ(log.count(": got serial device name /dev/ttyS0"), 1);
    EXPECT_EQ(err.count("Channel list is empty!"), 0);  // a fresh station is normal
    // One for each of the nine bad replies above: the eight with status ERR and the volume reply
    // that does not parse. Silent failures such as the device list are therefore still noted on
    // stderr.
    EXPECT_EQ(err.count("backend_stub_qt: unexpected response: "), 9);

    // The scanning flag follows the scanning events.
    EXPECT_EQ(deliver(radio(746, [](RadioEventMsgB& e) { e.set_scanning(true); })),
              signals_t{"scanning()"});
    // Can be read at once, because deliver() returns after the marker behind the event has come
    // through.
    EXPECT_TRUE(bridge.isScanning());
    // The flag is left at its default of false here, and that is what ends scanning: one event
    // type serves both directions.
    EXPECT_EQ(deliver(radio(746)), signals_t{"notScanning()"});
    EXPECT_FALSE(bridge.isScanning());
}

TEST_F(backend_stub_qt_events, audio_encoder_decoder_and_log_frames) {
    // A device query counts as answered when the status is DEVICE_LIST; plain OK is treated as a
    // failure even with devices in the reply.
    auto audio = [](int type, int status, std::initializer_list<const char*> devices = {}) {
        AudioControlMsg m;
        for (const char* d : devices) m.add_devices(d);
        return msg(type, m, status);
    };
    captured_stream err(std::cerr);
    logged_lines log;
    // The leading entry NO or NI is dropped from the list handed on, so a reply holding nothing
    // but NI gives an empty list. Failures on the input side are reported through sinkError too,
    // with Source in the text. Types 81 and 82 raise their signals whatever the payload holds.
    check({
        {"output devices",
         audio(70, DEVICE_LIST, {"NO", "Speakers", "USB Audio"}),
         {R"(sinkGetDevices(["Speakers", "USB Audio"]))"}},
        {"output devices answered OK",
         audio(70, OK, {"Speakers"}),
         {R"(sinkError("Sink get devices failed"))"}},
        {"input devices: none", audio(77, DEVICE_LIST, {"NI"}), {"sourceGetDevices([])"}},
        {"input devices", audio(77, DEVICE_LIST, {"NI", "Mic"}), {R"(sourceGetDevices(["Mic"]))"}},
        {"input devices failed", audio(77, ERR), {R"(sinkError("Source get devices failed"))"}},
        {"output level", audio(74, OK), {}},
        {"output level failed", audio(74, ERR), {R"(sinkError("Sink command failed"))"}},
        {"close failed", audio(75, ERR), {R"(sinkError("Sink command failed"))"}},
        {"open failed", audio(78, ERR), {R"(sinkError("Sink command failed"))"}},
        {"input level failed", audio(79, ERR), {R"(sinkError("Source command failed"))"}},
        {"sink abort", audio(85, OK), {"txAbort()"}},
        {"sink abort answered empty", envelope(85, ""), {R"(sinkError("Sink abort failed"))"}},
        {"transmit complete", envelope(81, broken), {"txComplete()"}},
        {"transmit active", envelope(82, ""), {"txActive()"}},
        {"audio interface error", envelope(10082, ""), {"audioInterfaceError()"}},
        {"audio interface fatal: the device did not open",
         envelope(10083, ""),
         {"audioInterfaceFatal(false)"}},
        {"audio interface fatal: the sound server has gone",
         envelope(10083,
                  [] {
                      AudioControlMsg m;
                      m.set_type(AUDIO_IF_FATAL);
                      // A value of 1 makes the signal's argument true, while the empty payload in
                      // the row above gives false.
                      m.set_value(1.0f);
                      return m.SerializeAsString();
                  }()),
         {"audioInterfaceFatal(true)"}},
        {"encoder abort", msg(76, EncoderCtrlMsg(), OK), {"messageAbort()"}},
        {"encoder abort failed",
         msg(76, EncoderCtrlMsg(), ERR),
         {R"(encoderError("Encoder abort command failed"))"}},
        {"encoder id", msg(601, EncoderCtrlMsg(), OK), {}},
        {"encoder id failed",
         msg(601, EncoderCtrlMsg(), ERR),
         {R"(encoderError("Encoder SET_ID command failed"))"}},
        {"decoder id failed",
         msg(500, DecoderCtrlMsg(), ERR),
         {R"(encoderError("Decoder command failed"))"}},
        {"threshold failed",
         msg(501, DecoderCtrlMsg(), ERR),
         {R"(encoderError("Decoder command failed"))"}},
        {"selective threshold", msg(502, DecoderCtrlMsg(), OK), {}},
        {"digital voice failed",
         msg(514, DecoderCtrlMsg(), ERR),
         {R"(encoderError("Decoder command failed"))"}},
        {"decoder frame", envelope(504, "x"), {}},
        {"received audio", envelope(84, std::string(320, '\0')), {}},
    });
    EXPECT_EQ(log.count("backend_stub: got device Mic"), 1);
    // The size in the log counts the leading NI, so NI and Mic make 2 although one device is
    // handed on. The reply with NI alone does not match this text.
    EXPECT_EQ(log.count("INPUT DEVICE_LIST SIZE: 2"), 1);
    EXPECT_EQ(err.count("audiostream_sink_stub_qt unexpected response: "), 5);
    // The decoder and received audio frames raise no signal, but they must not be reported as
    // unhandled either.
    EXPECT_EQ(err.count("Unhandled response"), 0);

    // A log line arrives as it was written, a zero byte included, and goes
    // to the front end's own messages, never back into the engine's log,
    // not even with -verbose, when the front end's debug lines join it.
    const std::string line("[12:00:00] a <b>line</b>\0tail", 29);
    // The rule has to be on before the line is delivered, since the point is that verbose output
    // does not lead it into the engine's log. It is switched off again at the end of the test.
    apply_qt_message_rule(true);
    qt_messages front_end;
    // The length of 29 is passed along because the text holds a zero byte at position 24, where a
    // conversion from a plain C string would stop and lose the tail.
    EXPECT_EQ(deliver(envelope(LOG_EVENT, line)),
              signals_t{"appendLog(\"" +
                        QString::fromUtf8(line.data(), int(line.size())).toStdString() + "\")"});
    // Seen once among the front end's messages, and in the next check not at all in the log.
    EXPECT_EQ(front_end.count("a <b>line</b>"), 1);
    EXPECT_EQ(log.count("a <b>line</b>"), 0);
    apply_qt_message_rule(false);
}

}  // namespace tavrel

// The bridge's call, transmission, radio, encoder, decoder and audio requests
// against the stand-in engine: the ALE and AQC address forms, the
// selective-call variants and the frame every slot sends; and the ALE-net
// import from a file dialog's URL.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include "backendmsg.pb.h"
#include "controlmsg.pb.h"
#include "decoderctrlmsg.pb.h"
#include "encoderctrlmsg.pb.h"
#include "linkcontrollerctrlmsg.pb.h"
#include "linkcontrollertxmsg.pb.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/tests/test_support.h"
#include "radiocontrollerctrlmsg.pb.h"

namespace tavrel {

namespace {

using namespace qt_test;
using Tx = LinkControllerTxMsg;

struct fixture : ::testing::Test {
    fixture() { ensure_app(); }
    void SetUp() override {
        // Built here and not in the constructor because a gtest ASSERT needs a function that
        // returns void. If the link does not connect, the fatal failure keeps the test body from
        // running.
        link = std::make_unique<standin_link>(bridge);
        ASSERT_TRUE(link->connected);
    }

    // Calls each slot in turn and checks the frames it sent; a row expects
    // its frames to arrive before the next row is called.
    template <class Row>
    void check(const std::vector<Row>& rows) {
        // Holds the expected frames of all rows so far, since link->frames() is compared from its
        // start and is not cleared between rows. If row one sends one frame and row two sends one,
        // row two waits for a total of 2 and compares index 1.
        std::vector<std::string> expected;
        for (const Row& r : rows) {
            EXPECT_EQ(r.slot(bridge), 0) << r.name;
            expected.insert(expected.end(), r.expected.begin(), r.expected.end());
            // A row with no expected frames passes this wait at once. If it did send something,
            // that frame would take the next row's index and fail there, or fail the final count.
            // A timeout leaves check() but not the calling test, whose later lines still run.
            ASSERT_TRUE(wait_for([&] { return link->frames().size() >= expected.size(); }))
                << r.name;
            // Taken once after the wait, so the list holds at least expected.size() entries and
            // the indexing below stays in range. The loop starts at this row's first frame because
            // earlier ones have been compared.
            const auto got = link->frames();
            for (std::size_t i = expected.size() - r.expected.size(); i < expected.size(); ++i)
                EXPECT_EQ(got[i], expected[i]) << r.name;
        }
        // Gives a surplus frame time to arrive after the last expected one. Without the pause the
        // exact count below could pass before a duplicate came in.
        QTest::qWait(200);
        EXPECT_EQ(link->frames().size(), expected.size());
    }

    // Declared before link, so it is destroyed after it: the link is built from this bridge and
    // must not outlive it.
    backend_stub_qt bridge{nullptr, nullptr};
    std::unique_ptr<standin_link> link;
};

using backend_stub_qt_requests = fixture;

// Builds the expected string for a control request. The message comes by value, so stamping the
// type and the requester leaves the caller's copy unchanged. The type appears twice, as the
// decimal prefix and inside the serialized bytes, and both must match what the bridge sent.
template <class Msg>
std::string frame(int type, Msg m, bool reply_to = true) {
    m.set_type(static_cast<MessageType>(type));
    // Pass false for a slot whose request must carry no requester, as setMuteDisabled does; the
    // field is then absent from the bytes.
    if (reply_to) m.set_reply_to("127.0.0.1:5000");
    return std::to_string(type) + " " + hex(m.SerializeAsString());
}

// Builds the expected string for a transmission request, which has no reply_to, unlike frame().
// With no fill the message holds just type and subtype. The order of the setters in fill does not
// matter, because protobuf does not write fields in the order they were set.
std::string tx(int type, int subtype, const std::function<void(Tx&)>& fill = nullptr) {
    Tx m;
    m.set_type(static_cast<MessageType>(type));
    m.set_subtype(static_cast<Tx::MsgSubtype>(subtype));
    if (fill) fill(m);
    return std::to_string(type) + " " + hex(m.SerializeAsString());
}

// One slot call and the frames it must cause. The slot must return 0, and an empty expected list
// states that the call sends nothing.
struct row {
    std::string name;
    std::function<int(backend_stub_qt&)> slot;
    std::vector<std::string> expected;
};

// Wraps a slot that returns nothing.
template <class F>
std::function<int(backend_stub_qt&)> v(F f) {
    // Keeps a copy of f, since the row is run later, after the lambda passed in is gone. The fixed
    // 0 satisfies the return check in check(), so for these slots the frame is the real test.
    return [f](backend_stub_qt& b) {
        f(b);
        return 0;
    };
}

}  // namespace

TEST_F(backend_stub_qt_requests, ale_and_aqc_group_addresses_are_rewritten) {
    // An address as the operator gives it, and what must go out for it in an ALE call and in an
    // AQC call.
    struct form {
        const char* address;
        const char* ale;
        const char* aqc;
    };
    // ALE rewrites ALLCALL with up to one extra letter and ANYCALL with up to two: ANYCALLB
    // becomes @@B, ANYCALLBC becomes @BC, and ANYCALLBCD passes unchanged. AQC rewrites just the
    // bare words, to the doubled pattern. The match is case-sensitive, and an empty address stays
    // empty.
    const std::vector<form> forms = {
        {"ALLCALL", "@?@", "@?@@?@"},
        {"ALLCALLB", "@B@", "ALLCALLB"},
        {"ALLCALLBC", "ALLCALLBC", "ALLCALLBC"},
        {"ANYCALL", "@@?", "@@?@@?"},
        {"ANYCALLB", "@@B", "ANYCALLB"},
        {"ANYCALLBC", "@BC", "ANYCALLBC"},
        {"ANYCALLBCD", "ANYCALLBCD", "ANYCALLBCD"},
        {"allcall", "allcall", "allcall"},
        {"anycallb", "anycallb", "anycallb"},
        {"K1ABC", "K1ABC", "K1ABC"},
        {"", "", ""},
    };
    std::vector<row> rows;
    // Two rows per address, so the 11 forms give 22 calls and 22 frames.
    for (const form& f : forms) {
        // The slot lambda copies this string because it runs in check(), after this loop iteration
        // has ended. The fill lambdas may capture by reference, since tx() calls them while the
        // row is being built.
        const QString a = QString::fromLatin1(f.address);
        const std::string ale = f.ale, aqc = f.aqc;
        rows.push_back({std::string("ALE ") + f.address,
                        [a](auto& b) { return b.send_ale_call(a, false, false, true, false); },
                        {tx(2006, 11, [&](Tx& m) {
                            m.set_to_address(ale);
                            // Of the four flags passed, just the third is true, and it must show
                            // up as ignore_lbt. The false ones leave no field behind.
                            m.set_ignore_lbt(true);
                        })}});
        rows.push_back({std::string("AQC ") + f.address,
                        [a](auto& b) { return b.send_aqc_call(a, false, true); },
                        {tx(2005, 11, [&](Tx& m) {
                            m.set_to_address(aqc);
                            // The second flag of the AQC call is qsy_traffic; the first, false
                            // here, is ignore_lbt, as the network row in the next but one test
                            // shows.
                            m.set_qsy_traffic(true);
                        })}});
    }
    check(rows);
}

TEST_F(backend_stub_qt_requests, the_selective_call_variant_follows_the_call_type) {
    // Pairs of call type and expected request type. Types 1 to 4 map to 2001 to 2004, and the
    // other values tried, including 0 and -1, fall back to 2004 instead of being refused.
    const std::vector<std::pair<int, int>> variants = {{1, 2001}, {2, 2002}, {3, 2003},
                                                       {4, 2004}, {0, 2004}, {5, 2004},
                                                       {6, 2004}, {7, 2004}, {-1, 2004}};
    std::vector<row> rows;
    // The lambda needs the explicit type = type, because C++17 does not let a structured binding
    // be captured by name alone. request needs no capture, as tx() uses it at once.
    for (const auto& [type, request] : variants)
        rows.push_back(
            {"type " + std::to_string(type),
             [type = type](auto& b) { return b.send_selective(type, 600, "1234", "5678"); },
             {tx(request, 1, [](Tx& m) {
                 m.set_to_address("1234");
                 m.set_from_address("5678");
                 m.set_preamble_length(600);
             })}});
    check(rows);
}

TEST_F(backend_stub_qt_requests, every_call_and_transmission_slot_sends_its_request) {
    // Returns a filler for the three fields the selective-call rows share. It can be passed to
    // tx() directly or called first inside a longer fill. It must capture by value, because it
    // outlives the call that made it; the pointers it keeps are to string literals.
    auto sel = [](const char* to, const char* from, int pre) {
        return [=](Tx& m) {
            m.set_to_address(to);
            m.set_from_address(from);
            m.set_preamble_length(pre);
        };
    };
    // Appends channels in the order given, and that order is part of the compared bytes: CH1, CH2
    // would not match CH2, CH1.
    auto chans = [](Tx& m, std::initializer_list<const char*> names) {
        for (const char* n : names) m.add_channels()->set_name(n);
    };
    const QVariantList two = {"CH1", "CH2"};
    // Overloads of one slot get rows of their own, so that a field dropped or added by one of them
    // shows up. The revertive slots choose their request type by call type as send_selective does:
    // 2 gives 2002, and 9 falls back to 2004.
    const std::vector<row> rows = {
        {"send_selective on a network",
         [&](auto& b) { return b.send_selective(1, 600, "1234", "5678", "HF", two); },
         {tx(2001, 1,
             [&](Tx& m) {
                 sel("1234", "5678", 600)(m);
                 m.set_network("HF");
                 chans(m, {"CH1", "CH2"});
             })}},
        {"send_test",
         [](auto& b) { return b.send_test(2, 300, "1234", "5678"); },
         {tx(2002, 2, sel("1234", "5678", 300))}},
        {"send_test on AUTO",
         [](auto& b) { return b.send_test(3, 300, "1234", "5678", "HF", {"AUTO"}); },
         {tx(2003, 2,
             [&](Tx& m) {
                 sel("1234", "5678", 300)(m);
                 m.set_network("HF");
                 chans(m, {"AUTO"});
             })}},
        {"send_page",
         [](auto& b) { return b.send_page(4, 0, "1234", "5678", QString::fromUtf8("Grüße")); },
         {tx(2004, 3,
             [&](Tx& m) {
                 sel("1234", "5678", 0)(m);
                 // The text must go out as UTF-8. The literal is split because a hex escape takes
                 // in all hex digits that follow, so the final e would otherwise become part of
                 // \x9f.
                 m.set_message(
                     "Gr\xc3\xbc\xc3\x9f"
                     "e");
             })}},
        {"send_page without channels",
         [](auto& b) { return b.send_page(1, 0, "1234", "5678", "HI", "HF", {}); },
         {tx(2001, 3,
             [&](Tx& m) {
                 sel("1234", "5678", 0)(m);
                 m.set_message("HI");
                 // An empty channel list does not suppress the network: the name is still sent,
                 // with no channel entries.
                 m.set_network("HF");
             })}},
        {"send_location_req",
         [](auto& b) { return b.send_location_req(1, 600, "1234", "5678"); },
         {tx(2001, 5, sel("1234", "5678", 600))}},
        {"send_location_res carries no network or channels",
         [](auto& b) { return b.send_location_res(1, 600, "1234", "5678", 51.5f, -0.25f, 3); },
         {tx(2001, 6,
             [&](Tx& m) {
                 sel("1234", "5678", 600)(m);
                 // Both coordinates are exact in binary floating point, so a conversion between
                 // float and double on the way cannot change the compared bytes.
                 m.set_gps_lat(51.5f);
                 m.set_gps_lon(-0.25f);
                 m.set_gps_status(3);
             })}},
        {"send_emergency_location carries channels but no network",
         [&](auto& b) {
             return b.send_emergency_location(1, 600, "0000", "5678", 51.5f, -0.25f, 0, two);
         },
         {tx(2001, 8,
             [&](Tx& m) {
                 sel("0000", "5678", 600)(m);
                 m.set_gps_lat(51.5f);
                 m.set_gps_lon(-0.25f);
                 // No gps_status is expected here, where 0 is passed after the coordinates; the
                 // previous row passes 3 and expects the field.
                 chans(m, {"CH1", "CH2"});
             })}},
        {"send_selective_revertive",
         [](auto& b) { return b.send_selective_revertive(2); },
         {tx(2002, 9)}},
        {"send_test_revertive", [](auto& b) { return b.send_test_revertive(9); }, {tx(2004, 10)}},
        {"send_cw",
         [](auto& b) { return b.send_cw("K1ABC", "HF", 20); },
         {tx(2008, 0,
             [](Tx& m) {
                 m.set_from_address("K1ABC");
                 m.set_network("HF");
                 m.set_cw_wpm(20);
             })}},
        {"send_cw_hup",
         [](auto& b) { return b.send_cw_hup("K1ABC", 18); },
         {tx(2009, 0,
             [](Tx& m) {
                 m.set_from_address("K1ABC");
                 // The HUP variant has its own request type, 2009, and takes no network, unlike
                 // send_cw.
                 m.set_cw_wpm(18);
             })}},
        {"send_nocw_hup", [](auto& b) { return b.send_nocw_hup(); }, {tx(2010, 0)}},
        {"send_tune",
         [](auto& b) { return b.send_tune("CH1", 5000); },
         {tx(2008, 15,
             [&](Tx& m) {
                 // Shares request type 2008 with send_cw, so subtype 15 is what tells the two
                 // apart.
                 m.set_tune_preamble(5000);
                 chans(m, {"CH1"});
             })}},
        {"send_ale_call with a message",
         [](auto& b) { return b.send_ale_call("ALLCALL", "HELLO", true, true, false, true); },
         {tx(2006, 11,
             [](Tx& m) {
                 // The group address is rewritten in the overload with a message too, not just in
                 // the plain call.
                 m.set_to_address("@?@");
                 m.set_message("HELLO");
                 m.set_qsy_traffic(true);
                 m.set_lqa_polling(true);
                 m.set_lqa_polling_link(true);
             })}},
        {"send_ale_call on a network",
         [&](auto& b) { return b.send_ale_call("ANYCALLB", "HF", two, false, false, true, true); },
         {tx(2006, 11,
             [&](Tx& m) {
                 m.set_to_address("@@B");
                 m.set_ignore_lbt(true);
                 m.set_qsy_traffic(true);
                 m.set_network("HF");
                 chans(m, {"CH1", "CH2"});
             })}},
        {"send_ale_call linking",
         [](auto& b) {
             return b.send_ale_call("K1ABC", "MSG", "HF", {"AUTO"}, false, false, false, false,
                                    true);
         },
         {tx(2006, 11,
             [&](Tx& m) {
                 m.set_to_address("K1ABC");
                 m.set_message("MSG");
                 m.set_network("HF");
                 chans(m, {"AUTO"});
             })}},
        {"send_ale_call without a link",
         [](auto& b) {
             return b.send_ale_call("K1ABC", "MSG", "HF", {"AUTO"}, false, false, false, false,
                                    false);
         },
         {tx(2006, 11,
             [&](Tx& m) {
                 m.set_to_address("K1ABC");
                 m.set_message("MSG");
                 m.set_network("HF");
                 chans(m, {"AUTO"});
                 // The slot's last argument is inverted on the wire: false sets nolink, while
                 // true, as in the row before, leaves the field out.
                 m.set_nolink(true);
             })}},
        {"send_ale_test on one channel listens for nothing",
         [](auto& b) { return b.send_ale_test("ALLCALL", "HF", {"CH1"}); },
         {tx(2006, 11,
             [&](Tx& m) {
                 // The test call sends ALLCALL as typed; the rewriting done by send_ale_call does
                 // not apply here.
                 m.set_to_address("ALLCALL");
                 m.set_network("HF");
                 chans(m, {"CH1"});
                 // Set for exactly one channel. The rows with three channels and with none expect
                 // the same message without it.
                 m.set_ignore_lbt(true);
                 m.set_lqa_polling(true);
             })}},
        {"send_ale_test on three channels listens first",
         [](auto& b) {
             return b.send_ale_test("K1ABC", "HF", {"A", "B", "C"});
         },
         {tx(2006, 11,
             [&](Tx& m) {
                 m.set_to_address("K1ABC");
                 m.set_network("HF");
                 chans(m, {"A", "B", "C"});
                 m.set_lqa_polling(true);
             })}},
        {"send_ale_test without channels listens first",
         [](auto& b) { return b.send_ale_test("K1ABC", "HF", {}); },
         {tx(2006, 11,
             [&](Tx& m) {
                 m.set_to_address("K1ABC");
                 m.set_network("HF");
                 m.set_lqa_polling(true);
             })}},
        {"send_hangup",
         [](auto& b) { return b.send_hangup(); },
         {tx(2006, 13, [](Tx& m) { m.set_to_address("?@?"); })}},
        {"send_ale_sounding", [](auto& b) { return b.send_ale_sounding(); }, {tx(2006, 14)}},
        {"send_ale_sounding on a network",
         [&](auto& b) { return b.send_ale_sounding("HF", two); },
         {tx(2006, 14,
             [&](Tx& m) {
                 m.set_network("HF");
                 chans(m, {"CH1", "CH2"});
             })}},
        {"send_aqc_call on a network",
         [&](auto& b) { return b.send_aqc_call("ANYCALL", "HF", two, true, false); },
         {tx(2005, 11,
             [&](Tx& m) {
                 m.set_to_address("@@?@@?");
                 m.set_ignore_lbt(true);
                 m.set_network("HF");
                 chans(m, {"CH1", "CH2"});
             })}},
        {"send_aqc_call with a data text message",
         [](auto& b) { return b.send_aqc_call("K1ABC", "TEXT", false, false); },
         {tx(2005, 12,
             [](Tx& m) {
                 m.set_to_address("K1ABC");
                 // A message changes the subtype from 11 to 12 in an AQC call, whereas
                 // send_ale_call keeps 11 with or without one.
                 m.set_message("TEXT");
             })}},
        {"send_aqc_call with a data text message on a network",
         [](auto& b) { return b.send_aqc_call("ALLCALL", "TEXT", "HF", {"AUTO"}, false, true); },
         {tx(2005, 12,
             [&](Tx& m) {
                 m.set_to_address("@?@@?@");
                 m.set_message("TEXT");
                 m.set_qsy_traffic(true);
                 m.set_network("HF");
                 chans(m, {"AUTO"});
             })}},
        {"send_aqc_sounding", [](auto& b) { return b.send_aqc_sounding(); }, {tx(2005, 14)}},
        {"send_aqc_sounding on a network",
         [](auto& b) { return b.send_aqc_sounding("HF", {"CH1"}); },
         {tx(2005, 14,
             [&](Tx& m) {
                 m.set_network("HF");
                 chans(m, {"CH1"});
             })}},
        {"tx_abort",
         [](auto& b) { return b.tx_abort(); },
         {frame(LC_TX_ABORT, LinkControllerCtrlMsg())}},
        {"scan_resume",
         [](auto& b) { return b.scan_resume(); },
         {frame(LC_SCAN_RESUME, LinkControllerCtrlMsg())}},
    };
    // Created before check() so that it is in place when the slots log.
    qt_messages log;
    check(rows);
    EXPECT_EQ(log.count("called send_nocw_hup()"), 1);
    EXPECT_EQ(log.count("ONLY A SINGLE CHANNEL, disabling LBT"), 1);
    // Two, because the empty channel list takes the same branch as the list of three, despite the
    // wording of the message.
    EXPECT_EQ(log.count("MORE THAN ONE, enabling LBT"), 2);
    // Matches the channels of the three send_ale_test rows: 1 + 3 + 0 = 4.
    EXPECT_EQ(log.count("adding channel "), 4);
}

TEST_F(backend_stub_qt_requests, every_radio_encoder_decoder_and_audio_slot_sends_its_request) {
    using Rc = RadioControllerCtrlMsg;
    // Returns a message without a type, since frame() stamps the type and the requester on its own
    // copy.
    auto rc = [](const std::function<void(Rc&)>& fill) {
        Rc m;
        if (fill) fill(m);
        return m;
    };
    // Fills one device entry. The slot must carry the port name and all five settings over, so the
    // rows use two quite different sets of values.
    auto port = [](Rc& m, const char* name, int baud, int bits, int parity, int stop, bool rts) {
        SerialDevice* d = m.add_devices();
        d->set_name(name);
        d->set_baud(baud);
        d->set_bits(bits);
        d->set_parity(parity);
        d->set_stopbits(stop);
        d->set_rtscts(rts);
    };
    auto audio = [](float value) {
        AudioControlMsg m;
        m.set_value(value);
        return m;
    };
    EncoderCtrlMsg enc_id;
    enc_id.set_id("K1ABC");
    // Two separate threshold messages, because the two slots use different fields of the same
    // message type: a float for one, the whole number 40 for the other.
    DecoderCtrlMsg dec_id, threshold, sc_threshold;
    dec_id.set_id("K1ABC");
    threshold.set_call_detect_threshold(0.35f);
    sc_threshold.set_sc_call_detect_threshold(40);
    // Cases that are easy to miss: "None" as the CAT serial port returns 0 yet sends nothing,
    // while "none" is sent like a port name. An empty PTT port still sends one blank device entry.
    // A volume of 0 gives the same bytes as a message with no level set.
    const std::vector<row> rows = {
        {"changeCatControl",
         [](auto& b) { return b.changeCatControl("None@FF"); },
         {frame(CHANGE_DRIVER, rc([](Rc& m) { m.set_radio_name("None@FF"); }))}},
        {"openCat", [](auto& b) { return b.openCat(); }, {frame(OPEN_DRIVER, Rc())}},
        {"changeCatSerialDevice None sends nothing",
         [](auto& b) { return b.changeCatSerialDevice("None", 9600, 8, 0, 1, false); },
         {}},
        {"changeCatSerialDevice none",
         [](auto& b) { return b.changeCatSerialDevice("none", 9600, 8, 0, 1, false); },
         {frame(CHANGE_SERIAL_DEVICE, rc([&](Rc& m) { port(m, "none", 9600, 8, 0, 1, false); }))}},
        {"changeCatSerialDevice",
         [](auto& b) { return b.changeCatSerialDevice("/dev/ttyUSB0", 19200, 7, 2, 2, true); },
         {frame(CHANGE_SERIAL_DEVICE,
                rc([&](Rc& m) { port(m, "/dev/ttyUSB0", 19200, 7, 2, 2, true); }))}},
        {"changePttSerialDevice empty",
         [](auto& b) { return b.changePttSerialDevice(""); },
         {frame(CHANGE_PTT_DEVICE, rc([](Rc& m) { m.add_devices(); }))}},
        {"setPttControlType",
         [](auto& b) { return b.setPttControlType("RTS"); },
         {frame(CHANGE_PTT_TYPE, rc([](Rc& m) { m.set_ptt_type("RTS"); }))}},
        {"setPullRtsHigh",
         v([](auto& b) { b.setPullRtsHigh(true); }),
         {frame(SET_PULL_RTS_HIGH, rc([](Rc& m) { m.set_boolean(true); }))}},
        {"setPullDtrHigh",
         v([](auto& b) { b.setPullDtrHigh(true); }),
         {frame(SET_PULL_DTR_HIGH, rc([](Rc& m) { m.set_boolean(true); }))}},
        {"setUseDataMode",
         v([](auto& b) { b.setUseDataMode(true); }),
         {frame(SET_USE_DATA_MODE, rc([](Rc& m) { m.set_boolean(true); }))}},
        {"getSerialDevices",
         v([](auto& b) { b.getSerialDevices(); }),
         {frame(GET_SERIAL_DEVICES, Rc())}},
        {"getSupportedRadios",
         v([](auto& b) { b.getSupportedRadios(); }),
         {frame(GET_SUPPORTED_RADIOS, Rc())}},
        {"getChannel", v([](auto& b) { b.getChannel(); }), {frame(GET_CHANNEL, Rc())}},
        {"getRadioCaps", v([](auto& b) { b.getRadioCaps(); }), {frame(GET_RADIO_CAPS, Rc())}},
        {"setFrequency",
         [](auto& b) { return b.setFrequency(7100000.5); },
         {frame(SET_FREQUENCY, rc([](Rc& m) { m.set_frequency(7100000.5); }))}},
        {"channelUp", [](auto& b) { return b.channelUp(); }, {frame(CHANNEL_UP, Rc())}},
        {"channelDown", [](auto& b) { return b.channelDown(); }, {frame(CHANNEL_DOWN, Rc())}},
        {"setMemMode", [](auto& b) { return b.setMemMode(); }, {frame(SET_MEM_MODE, Rc())}},
        {"changeMode",
         [](auto& b) { return b.changeMode("USB"); },
         {frame(CHANGE_MODE, rc([](Rc& m) { m.set_mode("USB"); }))}},
        {"changeAgc",
         [](auto& b) { return b.changeAgc("FAST"); },
         {frame(CHANGE_AGC, rc([](Rc& m) { m.set_agc("FAST"); }))}},
        {"changeSql",
         [](auto& b) { return b.changeSql("O"); },
         {frame(CHANGE_SQUELCH, rc([](Rc& m) { m.set_squelch("O"); }))}},
        {"setModeData", [](auto& b) { return b.setModeData(); }, {frame(SET_MODE_DATA, Rc())}},
        {"setModeVoice", [](auto& b) { return b.setModeVoice(); }, {frame(SET_MODE_VOICE, Rc())}},
        {"setScan",
         [](auto& b) { return b.setScan(true); },
         {frame(SET_SCAN, rc([](Rc& m) { m.set_boolean(true); }))}},
        {"volumeUp", [](auto& b) { return b.volumeUp(); }, {frame(VOLUME_UP, Rc())}},
        {"volumeDown", [](auto& b) { return b.volumeDown(); }, {frame(VOLUME_DOWN, Rc())}},
        {"volumeSet 0", [](auto& b) { return b.volumeSet(0.0f); }, {frame(VOLUME_SET, Rc())}},
        {"volumeSet",
         [](auto& b) { return b.volumeSet(0.75f); },
         {frame(VOLUME_SET, rc([](Rc& m) { m.set_level(0.75f); }))}},
        {"setMuteDisabled without a requester",
         [](auto& b) { return b.setMuteDisabled(true); },
         {frame(USER_MUTE_DISABLE, rc([](Rc& m) { m.set_boolean(true); }), false)}},
        {"enc_set_id", [](auto& b) { return b.enc_set_id("K1ABC"); }, {frame(ENC_SET_ID, enc_id)}},
        {"dec_set_id", [](auto& b) { return b.dec_set_id("K1ABC"); }, {frame(DEC_SET_ID, dec_id)}},
        {"set_call_detect_threshold",
         [](auto& b) { return b.set_call_detect_threshold(0.35f); },
         {frame(DEC_SET_CALL_DETECT_THRESHOLD, threshold)}},
        {"set_selcall_call_detect_threshold",
         [](auto& b) { return b.set_selcall_call_detect_threshold(40); },
         {frame(DEC_SET_SC_CALL_DETECT_THRESHOLD, sc_threshold)}},
        {"abort_message",
         [](auto& b) { return b.abort_message(); },
         {frame(TX_ABORT, EncoderCtrlMsg())}},
        {"sink_get_devices",
         v([](auto& b) { b.sink_get_devices(); }),
         {frame(SINK_GET_DEVICES, AudioControlMsg())}},
        {"source_get_devices",
         v([](auto& b) { b.source_get_devices(); }),
         {frame(SOURCE_GET_DEVICES, AudioControlMsg())}},
        {"stream_open_device",
         v([](auto& b) { b.stream_open_device(); }),
         {frame(STREAM_OPEN_DEVICE, AudioControlMsg())}},
        {"stream_close_device",
         v([](auto& b) { b.stream_close_device(); }),
         {frame(STREAM_CLOSE_DEVICE, AudioControlMsg())}},
        {"set_output_level",
         v([](auto& b) { b.set_output_level(0.5f); }),
         {frame(SET_OUTPUT_LEVEL, audio(0.5f))}},
        {"set_input_level",
         v([](auto& b) { b.set_input_level(0.25f); }),
         {frame(SET_INPUT_LEVEL, audio(0.25f))}},
        {"sink_tx_abort",
         v([](auto& b) { b.sink_tx_abort(); }),
         {frame(SINK_TX_ABORT, AudioControlMsg())}},
    };
    qt_messages log;
    check(rows);
    EXPECT_EQ(log.count("void backend_stub_qt::getSerialDevices(): Called!"), 1);
}

// The file dialog's URL becomes the file's path through Qt's own conversion,
// so awkward names survive; a URL that is not a local file is refused.
TEST(backend_stub_qt_alenet, an_ale_net_file_is_read_from_the_dialogs_url) {
    ensure_app();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is closed, and so flushed, when f goes out of scope, before the bridge reads it.
    // The open is checked with EXPECT because ASSERT cannot be used in a lambda that returns a
    // value.
    auto write = [&](const QString& name, const char* content) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return QUrl::fromLocalFile(f.fileName());
    };
    // The name holds a space, a # that would start a fragment in a carelessly built URL, and
    // letters outside ASCII. The slots are written in reverse, 2 before 1, so the AAA,BBB expected
    // below also proves the sort by slot number.
    const QUrl good =
        write(QString::fromUtf8("net #1 Ærø.csv"), "Slot Number,Address\n2,BBB\n1,AAA\n");
    // The hyphen in AB-C is the one fault in this file.
    const QUrl bad = write("bad net.csv", "Slot Number,Address\n1,AB-C\n");

    backend_stub_qt bridge(nullptr, nullptr);
    // Each result carries three values: whether the net is valid, the addresses joined by commas,
    // and a text to show.
    QSignalSpy result(&bridge, &backend_stub_qt::loadAleNetCsvResult);
    qt_messages log;
    // The URL as QML hands it over, and percent-encoded.
    for (const QString& url : {good.toString(), good.toString(QUrl::FullyEncoded)}) {
        bridge.loadAleNetCsv(url);
        // Checked straight after the call with no event loop in between, so the bridge must emit
        // its result before loadAleNetCsv returns.
        ASSERT_EQ(result.count(), 1);
        // Taking the entry out empties the spy, which lets the next load expect a count of 1
        // again.
        const QList<QVariant> r = result.takeFirst();
        EXPECT_TRUE(r[0].toBool()) << url.toStdString();
        EXPECT_EQ(r[1].toString(), "AAA,BBB");
        EXPECT_EQ(r[2].toString(), "VALID NET:\n\tSLOT\t\tADDRESS\n\t1\t\tAAA\n\t2\t\tBBB\n");
    }
    // One per good URL, counted before the bad file is loaded.
    EXPECT_EQ(log.count("ret was 0"), 2);
    EXPECT_EQ(log.count("emitting signal"), 2);

    bridge.loadAleNetCsv(bad.toString());
    ASSERT_EQ(result.count(), 1);
    const QList<QVariant> r = result.takeFirst();
    EXPECT_FALSE(r[0].toBool());
    // A single bad address rejects the whole net: the list is empty, and the text names the
    // address and its slot.
    EXPECT_EQ(r[1].toString(), "");
    EXPECT_EQ(r[2].toString(),
              "INVALID MIL-STD-188-141B ADDRESS CHARACTER in AB-C slot number 1\n");

    // Not a local file: nothing is read, whatever the URL names.
    for (const QString& url : {QString("http://127.0.0.1/net.csv"), dir.filePath("bad net.csv"),
                               QString("ftp:///tmp/net.csv")}) {
        bridge.loadAleNetCsv(url);
        ASSERT_FALSE(result.isEmpty());
        // Takes the newest result, so this part does not insist on exactly one signal per call.
        const QList<QVariant> last = result.takeLast();
        EXPECT_FALSE(last[0].toBool()) << url.toStdString();
        EXPECT_EQ(last[1].toString(), "");
        // The refusal repeats the URL as it was handed in. The second one is a bare path to a file
        // that does exist, so it is refused for lacking a file scheme and not because the file is
        // missing.
        EXPECT_EQ(last[2].toString(), "Not a local file: " + url);
    }
}

}  // namespace tavrel

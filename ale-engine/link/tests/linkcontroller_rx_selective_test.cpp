// SELCAL and CCIR 493-4 receptions, and the outside activity reports of
// receptions, through the real decoder thread.
#include "link/tests/rx_fixture.h"

namespace tavrel {

namespace {

using namespace rx_test;

DecoderMsg selcal(const std::string& code, int kind) {
    DecoderMsg d = event(DEC_SELCAL, selcal_hz, kind);
    d.add_to_address(code);
    d.set_message_type(77);
    return d;
}

DecoderMsg ccir(int message_type, const std::string& to, const std::string& from = "1111") {
    DecoderMsg d = event(DEC_CCIR_493_4, ccir_hz, 4);
    d.add_to_address(to);
    d.set_from_address(from);
    d.set_message_type(message_type);
    d.set_ber(3);
    d.set_sinad(20);
    d.set_catagory(100);
    return d;
}

struct rx_selective : fixture {
    rx_selective() : fixture(options()) {}
    static bench_options options() {
        bench_options o;
        o.settings = {{"gpsResponseEnabled", "1"}, {"gpsAutomaticReports", "1"},
                      {"GpsLocationLat", "12.5"},  {"GpsLocationLon", "-3.25"},
                      {"GpsStatus", "2"},          {"myAddr", "1234"}};
        return o;
    }
    void add_selcal32() {
        configure({channel("C1", ale_hz), channel("SC", selcal_hz), channel("CC", ccir_hz)},
                  {network("HFN", 6, {"C1"}), network("SEL", 7, {"SC"}),
                   network("SEL32", 8, {"SC"}), network("CCIR", 4, {"CC"}, "SHARES")},
                  {{"ME1", "HFN", true}});
    }
};

TEST_F(rx_selective, selcal_to_the_own_code_links_from_ground) {
    linkcontroller& lc = b.lc();
    add_selcal32();
    rx({selcal("AB-CE", 7), selcal("AT-1Z", 7)});  // another aircraft; the 32-tone code as 16
    for (const auto& e : events()) {
        EXPECT_EQ(e.type(), LCRX_SELCAL_SELECTIVE);
        EXPECT_FALSE(e.inbound());
    }
    EXPECT_EQ(events().size(), 2u);
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_IDLE);

    rx(selcal("AB-CD", 7));
    EXPECT_EQ(types(), (std::vector<int>{LCEVT_CALL_LINKED, LCRX_SELCAL_SELECTIVE}));
    auto linked = first(LCEVT_CALL_LINKED);
    EXPECT_EQ(linked.from_address(), "GROUND");
    EXPECT_EQ(linked.call_type(), 7);
    EXPECT_EQ(linked.channel_name(), "SC");
    auto r = first(LCRX_SELCAL_SELECTIVE);
    EXPECT_TRUE(r.inbound());
    EXPECT_EQ(r.ber(), 30);
    EXPECT_EQ(r.catagory(), 100);
    EXPECT_EQ(r.message_type(), 77);
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_SELCAL_CALL);
    EXPECT_EQ(left_ms(lc.selcal_call_timer), 60000);

    // A 32-tone code is compared with the 32-tone address only; a second call
    // while in state 6 is refused by the state machine: the event goes out,
    // no report.
    lc.state = linkcontroller::eSTATE_ALE_LINKED;
    rx(selcal("AT-1Z", 8));
    EXPECT_EQ(types(), std::vector<int>{LCEVT_CALL_LINKED});
    EXPECT_EQ(first(LCEVT_CALL_LINKED).call_type(), 8);
    EXPECT_FALSE(lc.selcal_call_timer.stopped());
}

TEST_F(rx_selective, a_selcal_network_takes_the_own_32_tone_code) {
    // The network editor offers SELCAL networks only; with SELCAL32 on, the
    // station still answers its 32-tone code.
    linkcontroller& lc = b.lc();
    rx(selcal("AT-1Z", 8));
    EXPECT_EQ(types(), (std::vector<int>{LCEVT_CALL_LINKED, LCRX_SELCAL_SELECTIVE}));
    EXPECT_EQ(first(LCEVT_CALL_LINKED).call_type(), 8);
    EXPECT_EQ(first(LCEVT_CALL_LINKED).network_name(), "SEL");
    EXPECT_TRUE(first(LCRX_SELCAL_SELECTIVE).inbound());
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_SELCAL_CALL);
}

TEST_F(rx_selective, ccir_calls_are_answered_after_their_kind) {
    linkcontroller& lc = b.lc();
    struct row {
        int message_type;
        const char* to;
        int report;
        bool inbound;
        int state;          // after the reception
        int order_subtype;  // 0: no order
    } rows[] = {
        {120, "1234", LCRX_CCIR_493_4_SELECTIVE, true, 8,
         EncoderMsg::CCIR_493_4_SELECTIVE_REVERTIVE},
        {120, "9999", LCRX_CCIR_493_4_SELECTIVE, false, 0, 0},
        {123, "1234", LCRX_CCIR_493_4_TEST, true, 7, EncoderMsg::CCIR_493_4_TEST_REVERTIVE},
        {125, "1234", LCRX_CCIR_493_4_LOCATION_REQUEST, true, 2,
         EncoderMsg::CCIR_493_4_LOCATION_RESPONSE},
        {120, "1200", LCRX_CCIR_493_4_SELECTIVE, true, 5, 0},  // a group form: no revertive
        {116, "0000", LCRX_CCIR_493_4_PAGE, true, 8, EncoderMsg::CCIR_493_4_SELECTIVE_REVERTIVE},
        {116, "1000", LCRX_CCIR_493_4_PAGE, true, 2, 0},
        {999, "9999", EMPTY, false, 0, 0},
    };
    size_t orders_seen = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.message_type) + " to " + r.to);
        lc.go_idle();
        rx(ccir(r.message_type, r.to));
        const auto rep = first(r.report);
        EXPECT_EQ(rep.inbound(), r.inbound);
        EXPECT_EQ(rep.call_type(), 4);
        EXPECT_EQ(rep.ber(), 3);
        EXPECT_EQ(lc.state, r.state);
        if (r.order_subtype) {
            auto o = orders(++orders_seen).back();
            EXPECT_EQ(o.subtype(), r.order_subtype);
            // Every answer keys once the caller has let its transmitter go.
            EXPECT_EQ(o.key_delay(), linkcontroller::ccir_turnaround_ms);
            EXPECT_FALSE(lc.tx_watchdog_timer.stopped());
            if (r.order_subtype == EncoderMsg::CCIR_493_4_LOCATION_RESPONSE) {
                EXPECT_EQ(o.to_address(0), "1111");
                EXPECT_EQ(o.from_address(), "1234");
                EXPECT_EQ(o.gps_lat(), 12.5);
                EXPECT_EQ(o.gps_lon(), -3.25);
                EXPECT_EQ(o.gps_status(), 2);
                EXPECT_EQ(o.preamble_length(), 1000);
            }
        }
        if (r.message_type == 120 && std::string(r.to) == "1200") {
            // The group call is linked before it is reported, at once.
            EXPECT_EQ(types(), (std::vector<int>{LCEVT_CALL_LINKED, LCRX_CCIR_493_4_SELECTIVE}));
            EXPECT_EQ(first(LCEVT_CALL_LINKED).call_type(), 4);
        }
    }
    EXPECT_EQ(b.modem.orders().size(), orders_seen);
}

TEST_F(rx_selective, the_called_side_reports_a_selective_call_link_as_one) {
    rx(ccir(120, "1234"));
    ASSERT_EQ(orders(1).size(), 1u);
    b.events.clear();
    modem_standin::complete_tx();  // the revertive has left
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_LINKED));
    for (const auto& e : b.events.events())
        if (e.type() == LCEVT_CALL_LINKED) {
            EXPECT_EQ(e.call_type(), 4);
            EXPECT_EQ(e.from_address(), "1111");
        }
}

// The called station's revertive after this station's own selective call
// has gone out: reported once, from the called address, and the call window
// is told the call was answered. Heard at any other time it is passed over.
TEST_F(rx_selective, the_revertive_to_the_own_call_is_reported_once) {
    linkcontroller& lc = b.lc();
    const DecoderMsg revertive = event(DEC_CCIR_493_4_REVERTIVE, ccir_hz, 4);
    rx(revertive);  // idle: nothing awaited
    EXPECT_TRUE(types().empty());

    lc.write_text(lc.call_to_address, "5678");
    lc.write_text(lc.call_from_address, "1234");
    ASSERT_TRUE(lc.next_state(linkcontroller::eSTATE_SELCALL_CALL));
    lc.selcall_call_placed = true;
    modem_standin::complete_tx();  // the call has gone out
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_SENT));
    // The call is reported as a link after it is said sent, on the same
    // thread: awaited here, or a busy machine lets it into the receptions.
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_LINKED));
    rx(revertive);
    const auto heard = first(LCRX_CCIR_493_4_SELECTIVE_REVERTIVE);
    EXPECT_EQ(heard.from_address(), "5678");
    EXPECT_EQ(heard.to_address(), "1234");
    EXPECT_TRUE(heard.inbound());
    EXPECT_EQ(heard.channel_name(), "CC");
    EXPECT_EQ(first(LCEVT_USER_STATUS_MESSAGE).message(), "Call answered.");
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_SELCALL_CALL);
    rx(revertive);  // once
    EXPECT_TRUE(types().empty());
}

TEST_F(rx_selective, ondrix_pages_are_acknowledged_and_the_own_page_resent_on_a_nak) {
    linkcontroller& lc = b.lc();
    DecoderMsg page = ccir(102, "1234");
    page.set_message(std::string("HELLO") + char(26));
    rx(page);
    EXPECT_EQ(orders(1)[0].subtype(), EncoderMsg::CCIR_493_4_PAGE_NAK);
    EXPECT_EQ(first(LCRX_CCIR_493_4_ONDRIX_PAGE).message(), page.message());
    lc.go_idle();
    page.set_message("HELLO");
    rx(page);
    EXPECT_EQ(orders(2)[1].subtype(), EncoderMsg::CCIR_493_4_PAGE_ACK);
    EXPECT_EQ(orders(2)[1].to_address(0), "1111");

    // The station's own page waits for its acknowledgement: a NAK in time
    // sends it again (as first sent, so its end brings the wait back), one
    // after the time-out gives up.
    lc.go_idle();
    lc.write_text(lc.call_message, "MY PAGE");
    lc.state = linkcontroller::eSTATE_ONDRIX_PAGE_ACK_WAIT;
    lc.ondrix_arq_response_timer.start(2000);
    rx(ccir(226, "1234"));
    auto resend = orders(3)[2];
    EXPECT_EQ(resend.type(), ENC_CCIR_493_4_ONDRIX);
    EXPECT_EQ(resend.subtype(), EncoderMsg::CCIR_493_4_PAGE);
    EXPECT_EQ(resend.message(), "MY PAGE");
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ONDRIX_PAGE);
    const auto after_nak = types();
    EXPECT_EQ(std::count(after_nak.begin(), after_nak.end(), int(LCEVT_MSG_RESEND)), 1);

    lc.state = linkcontroller::eSTATE_ONDRIX_PAGE_ACK_WAIT;
    lc.ondrix_arq_response_timer.start(2000);
    b.clock.advance_ms(2001);
    rx(ccir(226, "1234"));
    EXPECT_EQ(types(), std::vector<int>{LCEVT_CALL_ABORTED});
    lc.ondrix_arq_response_timer.start(2000);
    rx(ccir(126, "1234"));
    EXPECT_EQ(types(), (std::vector<int>{LCEVT_MSG_ACK, LCRX_CCIR_493_4_PAGE_ACK}));
    EXPECT_TRUE(lc.ondrix_arq_response_timer.stopped());
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_IDLE);
}

TEST_F(rx_selective, receptions_are_reported_outside_by_the_network_rules) {
    linkcontroller& lc = b.lc();
    lc.write_text(lc.shares_url, "https://user:pw@shares.example/post?key=SECRETQ");
    lc.write_text(lc.shares_key, "SECRETKEY");
    Network hflink = network("HFN", 6, {"C1"}, "HFLINK");
    hflink.filter_short_addrs = 1;
    configure({channel("C1", ale_hz), channel("SC", selcal_hz), channel("CC", ccir_hz),
               channel("C2", 9e6)},
              {hflink, network("SEL", 7, {"SC"}), network("CCIR", 4, {"CC"}, "SHARES"),
               network("QUIET", 6, {"C2"}, "None")},
              {{"ME1", "HFN", true}});
    DecoderMsg with_msg = ale("ABCD", {"XYZ"});
    with_msg.set_message("HI THERE");
    rx({ale("ABC", {"XYZ"}), with_msg, ale("ABCD", {"XYZ"}, 9e6), ccir(120, "9999"),
        selcal("ZZ-ZZ", 7), event(DEC_DECODER_CHAN_DETECT_EVENT)});
    auto posts = b.reports->posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].kind, "hflink_call_msg");
    EXPECT_EQ(posts[0].message, "HI THERE");
    EXPECT_EQ(posts[0].to, "XYZ");
    EXPECT_EQ(posts[0].nick_or_station, "NOCALL");
    EXPECT_EQ(posts[1].kind, "shares_call");
    EXPECT_EQ(posts[1].key, "SECRETKEY");
    EXPECT_EQ(posts[1].hz, ccir_hz);
    EXPECT_EQ(left_ms(lc.heartbeat_timer), 600000);
    EXPECT_TRUE(b.log.wait_for_text("POST CALL TO: https://shares.example/post"));
    for (const std::string& line : b.log.all()) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
        EXPECT_EQ(line.find("pw@"), std::string::npos) << line;
    }

    // Reporting off: nothing posted, the heartbeat left alone.
    lc.reporting = false;
    lc.heartbeat_timer.stop();
    rx(ccir(120, "9999"));
    EXPECT_EQ(b.reports->posts().size(), 2u);
    EXPECT_TRUE(lc.heartbeat_timer.stopped());
}

}  // namespace

}  // namespace tavrel

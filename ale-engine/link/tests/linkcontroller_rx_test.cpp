// The receive frame, the decoder events and the ALE receptions of every
// state, through the real decoder thread: receptions go in on decodermsg as
// the modem delivers them, and what comes out is read where the front end
// and the modem read it.
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <list>
#include <thread>

#include "bus/clock.h"
#include "link/tests/rx_fixture.h"
#include "lqadbctrlmsg.pb.h"

namespace tavrel {

namespace {

using namespace rx_test;

using rx_frame_test = fixture;

TEST_F(rx_frame_test, reports_carry_the_first_address_channel_and_network) {
    rx({ale("AB1", {"X1", "X2", "X3"}), ale("AB2", {})});
    auto ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type(), LCRX_MIL_STD_188_141A_ALE);
    EXPECT_EQ(ev[0].to_address(), "X1...");
    EXPECT_EQ(ev[0].from_address(), "AB1");
    EXPECT_EQ(ev[0].channel_name(), "C1");
    EXPECT_EQ(ev[0].network_name(), "HFN");
    EXPECT_EQ(ev[0].frequency(), ale_hz);
    EXPECT_EQ(ev[0].call_type(), 6);
    EXPECT_EQ(ev[0].ber(), 7);
    EXPECT_FALSE(ev[0].inbound());
    EXPECT_EQ(ev[1].to_address(), "");
    EXPECT_EQ(b.lc().state, linkcontroller::eSTATE_IDLE);
}

TEST_F(rx_frame_test, receptions_without_a_channel_or_network_of_their_kind_are_dropped) {
    // Two channels on one frequency: the first wins.
    configure({channel("CC", ccir_hz), channel("CCb", ccir_hz), channel("C1", ale_hz),
               channel("SC", selcal_hz)},
              {network("CCIR", 4, {"CC"}), network("HFN", 6, {"C1"}), network("SEL", 7, {"SC"})},
              {{"ME1", "HFN", true}});
    rx({ale("AB1", {"X1"}, ale_hz + 0.5),  // not a channel frequency
        ale("AB2", {"X1"}, ccir_hz),       // ALE on a selective-call channel
        event(DEC_DECODER_CALL_DETECT_EVENT, ccir_hz, 6),
        event(DEC_DECODER_CALL_DETECT_EVENT, ccir_hz, 4)});
    EXPECT_EQ(types(), std::vector<int>{LCEVT_CALL_DETECT_EVENT});
    EXPECT_TRUE(b.log.wait_for_text("channel not found for rxfreq = 7.1e+06"));
    b.lc().state = linkcontroller::eSTATE_ALE_CALL;
    DecoderMsg sel;  // a CCIR 493-4 call on the doubled frequency
    sel.set_type(DEC_CCIR_493_4);
    sel.add_to_address("1234");
    sel.set_frequency(ccir_hz);
    sel.set_selcall_type(4);
    rx(sel);
    EXPECT_EQ(first(EMPTY).channel_name(), "CC");
}

TEST_F(rx_frame_test, ale_receptions_are_recorded_for_lqa_and_reported_in_any_state) {
    b.lc().state = linkcontroller::eSTATE_ALE_CALL;
    rx(ale("AB1", {"SOMEONE"}));
    EXPECT_EQ(first(LCRX_MIL_STD_188_141A_ALE).from_address(), "AB1");
    EXPECT_TRUE(b.log.wait_for_text("got ALE message in state 12"));
    EXPECT_TRUE(b.log.wait_for_text("Submitted new record to LQA database for AB1 7.1e+06 7 22"));
    EXPECT_EQ(left_ms(b.lc().lqa_purge_timer), 60000);
    LqaDbCtrlMsg q;
    q.set_type(LQA_GET_SORTED);
    q.set_name("AB1");
    q.add_frequencies(ale_hz);
    q.set_days(7);
    q.set_window_hours(2);
    q.set_sorted(true);
    q = b.ask(mailbox::lqadb_pair(), q);
    ASSERT_EQ(q.type(), OK);
    EXPECT_EQ(q.lqa_size(), 1);
}

TEST_F(rx_frame_test, a_reception_that_does_not_parse_is_dropped_with_a_log_line) {
    mailbox::decodermsg().deliver(std::string("\xff\xff\xff", 3));
    rx(ale("AB1", {"X"}));
    EXPECT_EQ(types(), std::vector<int>{LCRX_MIL_STD_188_141A_ALE});
    EXPECT_TRUE(b.log.wait_for_text("FAILED TO PARSE"));
}

TEST_F(rx_frame_test, traffic_candidates_are_ordered_by_distance_from_the_call_channel) {
    auto pair = [](double hz) { return linkcontroller::channel_pair(Network(), channel("T", hz)); };
    std::vector<linkcontroller::channel_pair> v = {pair(7.0e6), pair(7.1e6), pair(7.3e6)};
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
        return linkcontroller::nearer_traffic_candidate(7.2e6, a, b);
    });
    EXPECT_EQ(std::get<1>(v[2]).frequency, 7.0e6);
}

// ---- Decoder events --------------------------------------------------------

using rx_events = fixture;

TEST_F(rx_events, zero_frequency_call_detect_holds_the_scan_only_in_idle) {
    linkcontroller& lc = b.lc();
    DecoderMsg d = event(DEC_DECODER_CALL_DETECT_EVENT, 0);
    d.set_logical_channel(2);
    lc.state = linkcontroller::eSTATE_ALE_LINKED;
    rx(d);
    EXPECT_EQ(types(), std::vector<int>{LCEVT_CHAN_DETECT_EVENT});
    EXPECT_TRUE(lc.call_listen_timer.stopped());
    lc.state = linkcontroller::eSTATE_IDLE;
    rx(d);
    EXPECT_EQ(types(), std::vector<int>{LCEVT_CHAN_DETECT_EVENT});
    EXPECT_EQ(left_ms(lc.call_listen_timer), 3750);
    ASSERT_TRUE(b.radio.wait_for_requests(1));
    EXPECT_EQ(b.radio.requests().back().logical_channel(), 2);
}

// A call heard while the radio is on no channel (the modem knows no
// frequency) cannot be answered: it is never dropped without a warning,
// one a minute at most, the next one counting those passed over.
TEST_F(rx_events, a_call_dropped_for_want_of_a_channel_is_a_warning) {
    const std::string text = "reception from CALLER dropped: the radio is on no channel";
    rx({ale("CALLER", {"ME1"}, 0), ale("CALLER", {"ME1"}, 0)});
    EXPECT_EQ(b.lc().state, linkcontroller::eSTATE_IDLE);
    ASSERT_TRUE(b.log.wait_for_text(text));
    EXPECT_EQ(b.log.lines_with(text).size(), 1u);
    EXPECT_NE(b.log.lines_with(text)[0].find("[WARNING]"), std::string::npos);
    b.clock.advance_ms(60000);
    rx(ale("CALLER", {"ME1"}, 0));
    ASSERT_TRUE(b.log.wait_for_text("; 1 more dropped before it"));
    rx(ale("CALLER", {"ME1"}, ale_hz + 1));
    EXPECT_TRUE(b.log.lines_with("no channel of the station is on").empty());
    b.clock.advance_ms(60000);
    rx(ale("CALLER", {"ME1"}, ale_hz + 1));
    EXPECT_TRUE(b.log.wait_for_text("dropped: no channel of the station is on 7100001 Hz"));
}

TEST_F(rx_events, a_decoder_abort_mid_call_holds_the_station_and_is_reported) {
    // As the modem reports them: with the frequency and family the decoder
    // was listening on, and (an older modem) with neither.
    linkcontroller& lc = b.lc();
    lc.call_listen_time_ms = 10000;
    struct {
        DecoderMsg abort;
        int event;
    } cases[] = {
        {event(DEC_ALE_DECODER_ABORT_EVENT, ale_hz, 6), LCEVT_ALE_DECODER_ABORT_EVENT},
        {event(DEC_CCIR_DECODER_ABORT_EVENT, ccir_hz, 4), LCEVT_CCIR_DECODER_ABORT_EVENT},
        {event(DEC_ALE_DECODER_ABORT_EVENT, 0, 0), LCEVT_ALE_DECODER_ABORT_EVENT},
        {event(DEC_CCIR_DECODER_ABORT_EVENT, 0, 0), LCEVT_CCIR_DECODER_ABORT_EVENT},
    };
    for (const auto& c : cases) {
        lc.state = linkcontroller::eSTATE_ALE_CALL_RESPONSE_WAIT;
        lc.call_listen_timer.stop();
        rx(c.abort);
        EXPECT_EQ(types(), std::vector<int>{c.event}) << c.abort.frequency();
        EXPECT_EQ(left_ms(lc.call_listen_timer), 12000) << c.abort.frequency();
    }
}

TEST_F(rx_events, a_call_heard_while_listening_before_a_call_gives_the_channel_up) {
    linkcontroller& lc = b.lc();
    lc.state = linkcontroller::eSTATE_ALE_CALL_LBT;
    {
        std::lock_guard<std::mutex> lk(lc.channel_list_mutex);
        lc.sound_channels.emplace_back(Network(), channel("C1", ale_hz));
        lc.busy_channels.emplace_back(Network(), channel("C1", ale_hz));
    }
    {
        std::lock_guard<std::mutex> lk(lc.call_channel_mutex);
        lc.current_channel = channel("C1", ale_hz);
    }
    rx(event(DEC_DECODER_CALL_DETECT_EVENT));
    EXPECT_EQ(types(),
              (std::vector<int>{LCEVT_LINK_FAILED, LCEVT_LBT_ABORT, LCEVT_CALL_DETECT_EVENT}));
    EXPECT_EQ(first(LCEVT_LINK_FAILED).message(), "Some channels busy, try again later.");
    EXPECT_EQ(first(LCEVT_LBT_ABORT).channel_name(), "C1");
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_IDLE);
    EXPECT_TRUE(lc.sound_channels.empty() && lc.busy_channels.empty());

    // Waiting for responses, a call heard stretches the wait, but not when
    // slots rule it.
    lc.state = linkcontroller::eSTATE_ALE_CALL_RESPONSE_WAIT;
    lc.anycall_outbound = true;
    rx(event(DEC_DECODER_CALL_DETECT_EVENT));
    EXPECT_TRUE(lc.call_response_timer.stopped());
    lc.anycall_outbound = false;
    rx(event(DEC_DECODER_CALL_DETECT_EVENT));
    EXPECT_EQ(left_ms(lc.call_response_timer), 6000);

    // After a sounding the call defers the next one.
    lc.state = linkcontroller::eSTATE_ALE_SOUND_SCAN;
    rx(event(DEC_DECODER_CALL_DETECT_EVENT));
    EXPECT_EQ(types(), (std::vector<int>{LCEVT_SOUND_COMPLETE_EVENT, LCEVT_CALL_DETECT_EVENT}));
    EXPECT_TRUE(lc.sounding_active);
    EXPECT_FALSE(lc.sound_timer.stopped());
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_IDLE);
}

TEST_F(rx_events, activity_in_idle_holds_and_retunes_once_and_a_sounding_sample_releases) {
    linkcontroller& lc = b.lc();
    lc.call_listen_time_ms = 10000;
    lc.radio_scanning = true;
    rx({event(DEC_DECODER_CHAN_DETECT_EVENT)});
    EXPECT_EQ(left_ms(lc.call_listen_timer), 1250);
    DecoderMsg sync = event(DEC_DECODER_CALL_DETECT_EVENT);
    sync.set_call_type("SYNC");
    rx(sync);
    EXPECT_EQ(left_ms(lc.call_listen_timer), 12000);
    lc.call_listen_timer.stop();
    rx(event(DEC_DECODER_CHAN_DETECT_EVENT));  // same frequency: no second tune
    rx(event(DEC_DECODER_SOUNDING_SAMPLE));
    EXPECT_TRUE(lc.call_listen_timer.stopped());
    ASSERT_TRUE(b.radio.wait_for_requests(6));
    std::vector<int> want = {SCAN_PAUSE, SET_FREQUENCY, CHANGE_SQUELCH, SCAN_PAUSE, SCAN_RESUME};
    auto got = b.radio.request_types();
    got.erase(std::remove(got.begin(), got.end(), int(SET_MODE_DATA)), got.end());
    EXPECT_EQ(got, want);
}

// ---- ALE receptions --------------------------------------------------------

struct rx_ale : fixture {
    rx_ale() : fixture(preambles()) {}
    static bench_options preambles() {
        bench_options o;
        o.settings = {{"TxTunePreamble", "1500"},
                      {"TxTuneGap", "300"},
                      {"VoxPreamble", "200"},
                      {"EnableAnycall", "1"}};
        o.random = {19};  // an AnyCall answer takes slot 19 % 15 + 1 = 5
        return o;
    }
};

TEST_F(rx_ale, the_called_side_answers_then_links_on_the_acknowledgement) {
    linkcontroller& lc = b.lc();
    rx(ale("CALLER", {"ME1"}));
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_RESPONSE);
    EXPECT_TRUE(lc.in_linking_with("CALLER"));
    auto o = orders(1);
    EXPECT_EQ(o[0].type(), ENC_MIL_STD_188_141A_ALE);
    EXPECT_EQ(o[0].subtype(), EncoderMsg::MIL_STD_188_141A_RESPONSE);
    EXPECT_EQ(o[0].to_address(0), "CALLER");
    EXPECT_EQ(o[0].from_address(), "ME1");
    EXPECT_EQ(o[0].from_address_type(), 5);
    EXPECT_TRUE(o[0].lqa_report());
    EXPECT_EQ(o[0].lqa_ber(), 7);
    EXPECT_EQ(o[0].lqa_sinad(), 22);
    // First transmission on the frequency: tune preamble and gap. It keys
    // only once the caller has let its transmitter go.
    EXPECT_EQ(o[0].tune_preamble(), 1500);
    EXPECT_EQ(o[0].silence_preamble(), 300);
    EXPECT_EQ(o[0].key_delay(), linkcontroller::ale_turnaround_ms);
    EXPECT_EQ(lc.lqa_ber_outbound, lqa_none);
    EXPECT_EQ(left_ms(lc.call_response_timer), 6000);
    EXPECT_EQ(left_ms(lc.tx_watchdog_timer), 60000);
    EXPECT_TRUE(first(LCRX_MIL_STD_188_141A_ALE).link_activity());
    EXPECT_EQ(first(LCEVT_CALL_STATUS).to_address(), "CALLER");

    ASSERT_TRUE(lc.next_state(linkcontroller::eSTATE_ALE_ACK_WAIT));  // the response has left
    DecoderMsg ack = ale("CALLER", {"ME1"});
    ack.set_lqa_report(true);
    ack.set_lqa_ber(3);
    ack.set_lqa_sinad(25);
    rx(ack);
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_LINKED);
    EXPECT_EQ(types(), (std::vector<int>{LCEVT_ALE_HANDSHAKE_COMPLETE, LCEVT_LQA, LCEVT_CALL_LINKED,
                                         LCRX_MIL_STD_188_141A_ALE}));
    auto linked = first(LCEVT_CALL_LINKED);
    EXPECT_EQ(linked.from_address(), "CALLER");
    EXPECT_EQ(linked.message_type(), 120);
    EXPECT_EQ(linked.channel_name(), "C1");
    EXPECT_EQ(first(LCEVT_LQA).lqa_ber_outbound(), 3);
    EXPECT_TRUE(first(LCRX_MIL_STD_188_141A_ALE).inbound());
    EXPECT_TRUE(lc.ale_linked);
    EXPECT_TRUE(lc.in_link_with("CALLER"));
    EXPECT_FALSE(lc.in_linking_with("CALLER"));
    EXPECT_EQ(left_ms(lc.link_timer), 360000);
    ASSERT_EQ(b.reports->posts().size(), 3u);  // two receptions and the link
    EXPECT_EQ(b.reports->posts()[2].kind, "hflink_linked");
    EXPECT_EQ(b.reports->posts()[2].net, "H2F2N2");

    // In-link traffic keeps the link (its timer starts again from the full
    // time); the partner's TWAS ends it.
    b.clock.advance_ms(60000);
    EXPECT_EQ(left_ms(lc.link_timer), 300000);
    DecoderMsg traffic = ale("CALLER", {"?@?"});
    traffic.set_message("HELLO");
    rx(traffic);
    EXPECT_TRUE(first(LCRX_MIL_STD_188_141A_ALE).msg_inbound());
    EXPECT_EQ(left_ms(lc.link_timer), 360000);
    DecoderMsg outsider = ale("OTHER", {"ME1"});
    rx(outsider);
    EXPECT_TRUE(types().empty());
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_LINKED);
    DecoderMsg bye = ale("CALLER", {"?@?"});
    bye.set_from_address_type("TWAS");
    rx(bye);
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_IDLE);
    EXPECT_EQ(types(), (std::vector<int>{LCEVT_CALL_HUNGUP, LCEVT_USER_STATUS_MESSAGE,
                                         LCRX_MIL_STD_188_141A_ALE}));
    EXPECT_FALSE(lc.in_link_with("CALLER"));
    EXPECT_EQ(b.reports->posts().back().kind, "hflink_unlinked");
}

// Two ALE networks at one frequency, each with a channel of its own, and a
// voice channel in no network listed before both; the station's address is
// in the second network only. A call to it is heard on that network (the
// candidates come from every channel of the frequency), answered, and its
// channel is that network's own, as the reports name it.
TEST_F(rx_ale, a_call_on_another_networks_channel_of_the_frequency_is_answered_on_it) {
    auto with_channel = [](Network n, const std::string& ch) {
        n.channels = {channel(ch, ale_hz)};
        return n;
    };
    configure({channel("VOICE1", ale_hz), channel("CHA", ale_hz), channel("CHB", ale_hz),
               channel("SC", selcal_hz)},
              {with_channel(network("NETA", 6, {"CHA"}), "CHA"),
               with_channel(network("NETB", 6, {"CHB"}), "CHB"), network("SEL", 7, {"SC"})},
              {{"ME1", "NETB", true}});
    rx(ale("CALLER", {"ME1"}));
    EXPECT_EQ(b.lc().state, linkcontroller::eSTATE_ALE_RESPONSE);
    EXPECT_EQ(first(LCEVT_CALL_STATUS).channel_name(), "CHB");
    EXPECT_EQ(first(LCEVT_CALL_STATUS).network_name(), "NETB");
    EXPECT_EQ(first(LCRX_MIL_STD_188_141A_ALE).channel_name(), "CHB");
    EXPECT_EQ(first(LCRX_MIL_STD_188_141A_ALE).network_name(), "NETB");
    EXPECT_EQ(b.lc().get_call_channel().name, "CHB");
}

// Each kind of call the station answers, heard on a frequency where a voice
// channel in no network is listed before the network's own channel. The
// radio takes the network's channel by name before the answer is ordered:
// while the radio has not yet answered that request, the modem has no order.
struct rx_answer : fixture {
    rx_answer() : fixture(own_selcall()) {}
    static bench_options own_selcall() {
        bench_options o;
        o.settings = {{"myAddr", "1234"}};
        return o;
    }
    static constexpr double aqc_hz = 6000000;
    // An ALE, an AQC-ALE and a CCIR 493-4 network, each channel with a voice
    // channel listed before it on its frequency.
    void configure_beside_voice() {
        configure({channel("V1", ale_hz), channel("C1", ale_hz), channel("V2", aqc_hz),
                   channel("AQ", aqc_hz), channel("V3", ccir_hz), channel("CC", ccir_hz),
                   channel("SC", selcal_hz)},
                  {network("HFN", 6, {"C1"}), network("AQN", 5, {"AQ"}), network("SEL", 7, {"SC"}),
                   network("CCIR", 4, {"CC"})},
                  {{"ME1", "HFN", true}, {"ME2", "AQN", true}});
    }
    static DecoderMsg aqc_call() {
        DecoderMsg d = ale("CALLER", {"ME2"}, aqc_hz);
        d.set_type(DEC_MIL_STD_188_141A_AQC);
        d.set_selcall_type(5);
        return d;
    }
    static DecoderMsg selective_call() {
        DecoderMsg d = event(DEC_CCIR_493_4, ccir_hz, 4);
        d.add_to_address("1234");
        d.set_from_address("1111");
        d.set_message_type(120);
        return d;
    }
};

TEST_F(rx_answer, the_radio_takes_the_call_channel_before_the_answer) {
    configure_beside_voice();
    const struct {
        DecoderMsg call;
        const char* channel;
        int answer_type;
        int answer_subtype;
    } rows[] = {
        {ale("CALLER", {"ME1"}), "C1", ENC_MIL_STD_188_141A_ALE,
         EncoderMsg::MIL_STD_188_141A_RESPONSE},
        {aqc_call(), "AQ", ENC_MIL_STD_188_141A_AQC, EncoderMsg::MIL_STD_188_141A_RESPONSE},
        {selective_call(), "CC", ENC_CCIR_493_4_OPEN, EncoderMsg::CCIR_493_4_SELECTIVE_REVERTIVE},
    };
    linkcontroller& lc = b.lc();
    size_t answers = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.channel);
        lc.go_idle();
        b.radio.clear();
        b.radio.hold(true);
        deliver(r.call);
        ASSERT_TRUE(b.radio.wait_for_requests(1));
        const RadioControllerCtrlMsg tune = b.radio.requests().front();
        EXPECT_EQ(tune.type(), SET_FREQUENCY);
        ASSERT_EQ(tune.channels_size(), 1);
        EXPECT_EQ(tune.channels(0).name(), r.channel);
        EXPECT_EQ(tune.frequency(), r.call.frequency());
        EXPECT_EQ(b.modem.orders().size(), answers) << "answered before the radio was tuned";
        b.radio.hold(false);
        const EncoderMsg answer = orders(++answers).back();
        EXPECT_EQ(answer.type(), r.answer_type);
        EXPECT_EQ(answer.subtype(), r.answer_subtype);
        EXPECT_EQ(lc.get_call_channel().name, r.channel);
    }
}

// The tune before an answer costs the answer no time. The request goes out
// as the call is heard and the answer is keyed a turnaround after the call's
// end: with a radio that takes 300 ms to tune, its first word leaves when it
// does with a radio already on the channel (which is asked nothing). A radio
// slower than the turnaround keys the answer as it answers; one that never
// answers holds it one turnaround more, then it goes, logged. An AnyCall
// slot answer keeps its slot in every case. The radio's reply is held while
// the manual clock moves (on the timer pass's 100 ms steps).
TEST_F(rx_answer, a_radio_slow_to_tune_costs_the_answer_no_time) {
    configure_beside_voice();
    const Channel c1 = channel("C1", ale_hz), aq = channel("AQ", aqc_hz),
                  cc = channel("CC", ccir_hz);
    const struct {
        const char* name;
        DecoderMsg call;
        Channel channel;
        int64_t turnaround;
        bool slot;
    } rows[] = {
        {"ALE", ale("CALLER", {"ME1"}), c1, linkcontroller::ale_turnaround_ms, false},
        {"AnyCall", ale("CALLER", {"ME1", "@@?"}), c1, linkcontroller::ale_turnaround_ms, true},
        {"AQC", aqc_call(), aq, linkcontroller::ale_turnaround_ms, false},
        {"CCIR", selective_call(), cc, linkcontroller::ccir_turnaround_ms, false},
    };
    constexpr int64_t never = -1;
    linkcontroller& lc = b.lc();
    lc.enable_anycall = true;
    size_t answers = 0;
    auto tune_idle = [&] {
        return eventually([&] {
            std::lock_guard<std::mutex> lk(lc.answer_mutex);
            return !lc.answer_tune_busy;
        });
    };
    // From the call's end to the answer's first word, the radio answering
    // the tune `tune_ms` after the call (never; 0: the radio is on the
    // channel already and is not asked).
    auto answer_after = [&](const DecoderMsg& call, const Channel& ch, int64_t tune_ms) {
        EXPECT_TRUE(tune_idle());
        lc.go_idle();
        if (tune_ms == 0)
            EXPECT_EQ(lc.catctrl_set_channel(ch), 0);
        else
            lc.forget_radio_channel();
        b.radio.clear();
        b.log.clear();
        b.radio.hold(tune_ms != 0);
        const int64_t heard = clock::now_ms();
        deliver(call);
        if (tune_ms != 0) {
            EXPECT_TRUE(b.radio.wait_for_requests(1));
            const std::vector<RadioControllerCtrlMsg> asked = b.radio.requests();
            EXPECT_EQ(asked.front().type(), SET_FREQUENCY);
            EXPECT_EQ(asked.front().channels_size() > 0 ? asked.front().channels(0).name() : "",
                      ch.name);
            // The answer is held for the radio (the timer pass lets it go,
            // on this thread, once its wait is over).
            auto held = [&] {
                std::lock_guard<std::mutex> lk(lc.answer_mutex);
                return lc.held_answers.size();
            };
            EXPECT_TRUE(eventually([&] { return held() == 1; }));
            const int64_t until = tune_ms == never ? 1000 : tune_ms;
            for (int64_t t = 100; t <= until && held() == 1; t += 100) b.tick(100);
            EXPECT_EQ(held(), tune_ms == never ? 0u : 1u);
            if (tune_ms != never) b.radio.hold(false);
        }
        const EncoderMsg a = orders(++answers).back();
        const int64_t keyed = clock::now_ms() + a.key_delay();
        if (tune_ms == never) {
            EXPECT_TRUE(b.log.wait_for_text("The radio has not answered the tune to " + ch.name));
            b.radio.hold(false);
        } else {
            EXPECT_TRUE(b.log.lines_with("has not answered the tune").empty());
        }
        if (tune_ms == 0) {
            for (const RadioControllerCtrlMsg& m : b.radio.requests())
                EXPECT_NE(m.type(), SET_FREQUENCY) << "the radio on the channel was retuned";
        }
        return keyed + a.tune_preamble() + a.silence_preamble() + a.vox_preamble() - heard;
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const int64_t on_channel = answer_after(r.call, r.channel, 0);
        if (r.slot)
            EXPECT_EQ(on_channel, std::lround(20 * 392.0 / 3.0));  // slot 1
        else
            EXPECT_EQ(orders(answers).back().key_delay(), r.turnaround);
        EXPECT_EQ(answer_after(r.call, r.channel, 300), on_channel);
        // Slower than the turnaround: keyed as the radio answers, the slot
        // kept.
        EXPECT_EQ(answer_after(r.call, r.channel, 600),
                  r.slot ? on_channel : on_channel + 600 - r.turnaround);
        // Never: a turnaround more, to the timer pass's step.
        const int64_t late = answer_after(r.call, r.channel, never) - on_channel;
        if (r.slot) {
            EXPECT_EQ(late, 0);
        } else {
            EXPECT_GE(late, r.turnaround);
            EXPECT_LT(late, r.turnaround + 100);
        }
    }
    EXPECT_TRUE(tune_idle());
}

// END CALL while the answer to a call waits for the radio's tune: the
// answer is never keyed, not even once the radio answers, and the station
// is idle again once the call's tail is over, with no transmitter fault
// from the watchdog of the answer that never went out.
TEST_F(rx_answer, end_call_while_the_answer_waits_for_the_tune_keys_nothing_and_ends_at_once) {
    configure_beside_voice();
    linkcontroller& lc = b.lc();
    lc.forget_radio_channel();
    b.radio.hold(true);
    const size_t keyed = b.modem.orders().size();
    deliver(ale("CALLER", {"ME1"}));
    ASSERT_TRUE(b.radio.wait_for_requests(1));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lk(lc.answer_mutex);
        return lc.held_answers.size() == 1;
    }));
    // The abort's own request to unkey waits behind the tune: the radio
    // answers both once the answer is dropped.
    std::thread end_call([&] { EXPECT_EQ(b.command(LC_TX_ABORT).type(), OK); });
    EXPECT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lk(lc.answer_mutex);
        return lc.held_answers.empty();
    }));
    b.radio.hold(false);
    end_call.join();
    EXPECT_TRUE(lc.tx_watchdog_timer.stopped());
    // The tail the call could still have: the answer's wait.
    for (int64_t t = 0; t <= lc.call_response_timeout_ms + 200; t += 100) b.tick(100);
    EXPECT_TRUE(eventually([&] { return lc.state == linkcontroller::eSTATE_IDLE; }));
    EXPECT_FALSE(b.modem.wait_for_orders(keyed + 1, 300)) << "the dropped answer was keyed";
    EXPECT_TRUE(b.log.lines_with("TX TIMEOUT").empty());
}

TEST_F(rx_ale, capabilities_and_version_are_answered_with_the_station_values) {
    linkcontroller& lc = b.lc();
    Network hfn = network("HFN", 6, {"C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8"}, "None");
    configure({channel("C1", ale_hz), channel("SC", selcal_hz)}, {hfn, network("SEL", 7, {"SC"})},
              {{"ME1", "HFN", true}});
    lc.link_timeout_ms = 60000;
    DecoderMsg call = ale("CALLER", {"ME1"});
    call.set_caps_requested(true);
    call.set_version_requested(true);
    call.set_version_formats(1);
    call.set_version_comps(7);
    call.set_respond_and_wait(true);
    call.set_respond_and_wait_time(37);
    rx(call);
    auto o = orders(1)[0];
    ASSERT_TRUE(o.caps_response());
    const Caps& c = o.caps();
    EXPECT_EQ(c.scan_rate(), 4);
    EXPECT_EQ(c.chans_scanned(), 8);
    EXPECT_EQ(c.max_tune_time(), 30);
    EXPECT_EQ(c.turnaround_time(), 4);
    EXPECT_EQ(c.activity_timeout(), 5);
    EXPECT_EQ(c.listen_time(), 3);
    EXPECT_EQ(c.ale_protos(), 122);
    EXPECT_EQ(c.orderwire(), 240);
    EXPECT_EQ(c.sched(), 8704);
    EXPECT_EQ(o.version_str(), "NA;" + std::string(linkcontroller::user_agent) + ";NA;");
    EXPECT_EQ(lc.respond_wait_ms, 5200);
    EXPECT_EQ(lc.qsy_traffic_state, linkcontroller::eQSY_TRAFFIC_SETUP);
}

TEST_F(rx_ale, allcall_links_at_once_and_twas_soundings_are_only_reported) {
    linkcontroller& lc = b.lc();
    DecoderMsg sound = ale("SND", {});
    sound.set_from_address_type("TWAS");
    rx({sound, sound, sound});
    EXPECT_EQ(types(), std::vector<int>(3, LCRX_MIL_STD_188_141A_ALE));
    for (const auto& e : events()) EXPECT_FALSE(e.link_activity());
    auto posts = b.reports->posts();
    ASSERT_EQ(posts.size(), 3u);
    for (const auto& p : posts) EXPECT_EQ(p.kind, "hflink_sound");
    EXPECT_EQ(posts[0].net, "H2F2N2");
    EXPECT_TRUE(b.log.wait_for([](const std::vector<std::string>& lines) {
        int n = 0;
        for (const std::string& l : lines)
            n += l.find("Submitted new record to LQA database for SND ") != std::string::npos;
        return n == 3;
    }));
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_IDLE);

    DecoderMsg twas_all = ale("ANN", {"@?@"});
    twas_all.set_from_address_type("TWAS");
    rx(twas_all);
    EXPECT_EQ(first(LCRX_MIL_STD_188_141A_ALE).group_call(), 1);
    EXPECT_EQ(first(LCRX_MIL_STD_188_141A_ALE).group_name(), "ALLCALL");
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_IDLE);

    rx(ale("ANN", {"@?@"}));
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_LINKED);
    EXPECT_EQ(types(), (std::vector<int>{LCEVT_LQA, LCEVT_CALL_LINKED, LCRX_MIL_STD_188_141A_ALE}));
    EXPECT_EQ(first(LCEVT_LQA).lqa_ber_outbound(), lqa_none);
    EXPECT_EQ(first(LCEVT_CALL_LINKED).call_type(), 6);
    EXPECT_EQ(first(LCRX_MIL_STD_188_141A_ALE).group_call(), 8);
    EXPECT_TRUE(lc.in_link_with("ANN"));
    EXPECT_EQ(b.reports->posts().back().kind, "hflink_linked");
    EXPECT_TRUE(b.modem.orders().empty());
}

TEST_F(rx_ale, anycall_is_answered_in_a_slot) {
    linkcontroller& lc = b.lc();
    rx(ale("CALLER", {"ME1", "@@?"}));
    auto o = orders(1)[0];
    EXPECT_FALSE(o.lqa_report());
    EXPECT_EQ(o.tune_preamble(), 2613);
    // The slot keeps its place: the turnaround comes out of its silence.
    EXPECT_EQ(o.key_delay(), linkcontroller::ale_turnaround_ms);
    const int wait = o.key_delay() + o.tune_preamble() + o.silence_preamble();
    EXPECT_EQ(wait, std::lround(5 * 20 * 392.0 / 3.0));  // slot 5 from the random source
    EXPECT_EQ(left_ms(lc.tx_watchdog_timer), 60000 + wait);
    EXPECT_EQ(left_ms(lc.call_ack_timer), 45211 + 4000);
    EXPECT_EQ(first(LCRX_MIL_STD_188_141A_ALE).group_name(), "ANYCALL");
    EXPECT_TRUE(has(LCEVT_ANYCALL_LINKING));
}

TEST_F(rx_ale, netcall_is_answered_in_the_station_slot_without_lqa) {
    // The net need not be the call's first address: the slot and the name
    // come from the address that matched.
    nets({AleNet{"NET", "NETA", "HFN", 0, 0, {"ABC", "ME1", "XY"}}});
    const std::vector<std::vector<std::string>> calls = {{"NETA"}, {"XX9", "NETA"}};
    for (size_t i = 0; i < calls.size(); ++i) {
        b.lc().go_idle();
        rx(ale("ABC", calls[i]));
        auto o = orders(i + 1)[i];
        EXPECT_FALSE(o.lqa_report());
        EXPECT_EQ(first(LCRX_MIL_STD_188_141A_ALE).group_name(), "NETA");
        EXPECT_EQ(first(LCRX_MIL_STD_188_141A_ALE).group_call(), 10);
        // Slot 2 after a 3-character caller and one 3-character member.
        EXPECT_EQ(o.key_delay() + o.tune_preamble() + o.silence_preamble(), 3659);
        EXPECT_EQ(o.tune_preamble(), 1829);
    }
}

struct rx_caller : fixture {
    // The station is linked with CALLED, scanning, on a channel it may
    // transmit on.
    void linked_with_called() {
        linkcontroller& lc = b.lc();
        Channel c1 = channel("C1", ale_hz);
        c1.tx = true;
        configure({c1, channel("SC", selcal_hz)},
                  {network("HFN", 6, {"C1"}), network("SEL", 7, {"SC"})}, {{"ME1", "HFN", true}});
        lc.write_text(lc.own_address_in_use, "ME1");
        lc.radio_scanning = true;
        lc.force_next_state(linkcontroller::eSTATE_ALE_LINKED);
        lc.ale_linked = true;
        lc.put_in_link_with("CALLED");
    }
    // `o` is the leave-link to CALLED from ME1, keyed after `key_delay`.
    static void expect_leave_link_to_called(const EncoderMsg& o, int key_delay) {
        EXPECT_EQ(o.subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
        ASSERT_EQ(o.to_address_size(), 1);
        EXPECT_EQ(o.to_address(0), "CALLED");
        EXPECT_EQ(o.from_address(), "ME1");
        EXPECT_EQ(o.from_address_type(), 3);
        EXPECT_EQ(o.key_delay(), key_delay);
    }
    // The station has called CALLED and waits for the response.
    void calling() {
        linkcontroller& lc = b.lc();
        lc.put_linking_with("CALLED");
        lc.state = linkcontroller::eSTATE_ALE_CALL_RESPONSE_WAIT;
    }
};

TEST_F(rx_caller, the_response_is_acknowledged) {
    linkcontroller& lc = b.lc();
    calling();
    rx(ale("THIRD", {"ME1"}));  // from a station not called
    EXPECT_TRUE(types().empty());
    EXPECT_TRUE(b.log.wait_for_text("got call from station THIRD while waiting for CALLED..."));
    rx(ale("CALLED", {"NOTME"}));  // not addressed to the station
    EXPECT_EQ(types(), std::vector<int>{LCRX_MIL_STD_188_141A_ALE});
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_CALL_RESPONSE_WAIT);

    lc.call_has_message = true;
    rx(ale("CALLED", {"ME1"}));
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_ACK);
    auto o = orders(1)[0];
    EXPECT_EQ(o.subtype(), EncoderMsg::MIL_STD_188_141A_ACK);
    EXPECT_EQ(o.from_address_type(), 5);
    EXPECT_EQ(o.key_delay(), linkcontroller::ale_turnaround_ms);
    EXPECT_TRUE(o.lqa_report());
    EXPECT_EQ(o.lqa_ber(), 7);
    EXPECT_FALSE(o.respond_and_wait());
    EXPECT_EQ(types(), (std::vector<int>{LCEVT_MSG_ACK, LCEVT_LQA, LCEVT_CALL_STATUS,
                                         LCEVT_USER_STATUS_MESSAGE, LCRX_MIL_STD_188_141A_ALE}));
    EXPECT_EQ(first(LCEVT_LQA).lqa_ber_inbound(), 7);
    EXPECT_EQ(first(LCEVT_LQA).lqa_ber_outbound(), lqa_none);
    EXPECT_TRUE(lc.in_link_with("CALLED"));
    EXPECT_TRUE(lc.call_response_timer.stopped());
    EXPECT_EQ(left_ms(lc.call_ack_timer), 4000);
}

// END CALL while the partner answers a message on the link: the station
// hangs up at once, takes the answer on the air for the tail of the link
// (nothing is sent back to it, however long it lasts), and sends the
// leave-link to the partner once the answer has ended, a turnaround after
// its end. The leave-link's end leaves the station idle.
TEST_F(rx_caller, end_call_during_the_partners_answer_leaves_the_link_once_the_channel_is_clear) {
    linkcontroller& lc = b.lc();
    lc.write_text(lc.own_address_in_use, "ME1");
    lc.put_in_link_with("CALLED");
    lc.ale_linked = true;
    calling();  // the message has gone out; the partner's answer is awaited
    lc.call_response_timer.start(6000);
    ASSERT_EQ(b.command(LC_TX_ABORT).type(), OK);
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_HANGUP);
    b.tick(1500);  // nothing heard yet, but the answer may still come
    EXPECT_FALSE(b.modem.wait_for_orders(1, 300));
    rx(event(DEC_DECODER_CALL_DETECT_EVENT));  // its first word is on the air
    b.clock.advance_ms(400);
    rx(event(DEC_DECODER_CALL_DETECT_EVENT));
    b.tick(500);  // the last word 500 ms ago: still on the air
    EXPECT_FALSE(b.modem.wait_for_orders(1, 300));

    rx(ale("CALLED", {"ME1"}));  // the answer, whole: no answer to it
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_HANGUP);
    EXPECT_FALSE(has(LCEVT_CALL_STATUS));
    EXPECT_FALSE(b.modem.wait_for_orders(1, 300));
    b.tick(100);
    auto o = orders(1)[0];
    expect_leave_link_to_called(o, linkcontroller::ale_turnaround_ms - 100);
    EXPECT_EQ(b.modem.orders().size(), 1u);

    modem_standin::complete_tx();
    EXPECT_TRUE(eventually([&] { return lc.state == linkcontroller::eSTATE_IDLE; }));
    EXPECT_TRUE(b.events.wait_for_type(LCEVT_CALL_HUNGUP));
    EXPECT_FALSE(lc.ale_linked);
    EXPECT_FALSE(lc.in_link_with("CALLED"));
    // Idle again: the partner's next call is a call.
    rx(ale("CALLED", {"ME1"}));
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_RESPONSE);
    ASSERT_TRUE(b.modem.wait_for_orders(2));  // answered once the radio is on its channel

    // A partner that never answers: the leave-link goes when its answer's
    // time is up.
    lc.go_idle();
    lc.put_in_link_with("CALLED");
    lc.ale_linked = true;
    calling();
    lc.call_response_timer.start(6000);
    ASSERT_EQ(b.command(LC_TX_ABORT).type(), OK);
    b.tick(5900);
    EXPECT_FALSE(b.modem.wait_for_orders(3, 300));
    b.tick(200);
    ASSERT_TRUE(b.modem.wait_for_orders(3));
    EXPECT_EQ(b.modem.orders()[2].subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    EXPECT_EQ(b.modem.orders()[2].key_delay(), 0);
}

// The call window's abort of a call that has not linked, while the called
// station's response is on the air: the station hangs up at once (the
// transmitter released) and takes the response for the call's tail: nothing
// is sent back to it, in ALE as in AQC-ALE. Once it has ended and the channel
// is clear, the station is idle without a word on the air (the called
// station cannot link without an acknowledgement), scanning again, and the
// next call is a call. A response that never comes holds it only for the
// time it was awaited.
TEST_F(rx_caller, an_abort_before_the_link_answers_nothing_of_the_calls_tail) {
    linkcontroller& lc = b.lc();
    configure({channel("C1", ale_hz), channel("SC", selcal_hz)},
              {network("HFN", 6, {"C1"}), network("AQ", 5, {"C1"}), network("SEL", 7, {"SC"})},
              {{"ME1", "HFN", true}, {"ME1", "AQ", true}});
    lc.write_text(lc.own_address_in_use, "ME1");
    const struct {
        const char* kind;
        linkcontroller::STATE waiting, answering;
        MessageType decoded;
        int selcall_type;
    } rows[] = {
        {"ALE", linkcontroller::eSTATE_ALE_CALL_RESPONSE_WAIT, linkcontroller::eSTATE_ALE_RESPONSE,
         DEC_MIL_STD_188_141A_ALE, 6},
        {"AQC", linkcontroller::eSTATE_AQC_CALL_RESPONSE_WAIT, linkcontroller::eSTATE_AQC_RESPONSE,
         DEC_MIL_STD_188_141A_AQC, 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        DecoderMsg response = ale("CALLED", {"ME1"});
        response.set_type(row.decoded);
        response.set_selcall_type(row.selcall_type);
        for (const bool heard : {true, false}) {
            SCOPED_TRACE(heard ? "response heard" : "response never heard");
            lc.go_idle();
            lc.radio_scanning = true;
            const size_t sent = b.modem.orders().size();
            lc.put_linking_with("CALLED");
            lc.state = row.waiting;
            lc.call_response_timer.start(6000);
            b.radio.clear();
            b.events.clear();
            ASSERT_EQ(b.command(LC_TX_ABORT).type(), OK);
            EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_HANGUP);
            EXPECT_EQ(b.radio.request_types(), std::vector<int>{PTT_OFF});
            // The front end sees the call end now, aborted.
            ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_ABORTED));
            EXPECT_EQ(b.events.types(),
                      (std::vector<int>{LCEVT_CALL_HUNGUP, LCEVT_USER_STATUS_MESSAGE,
                                        LCEVT_CALL_ABORTED}));
            EXPECT_EQ(b.events.events()[1].message(), "Call aborted.");
            if (heard) {
                b.tick(1500);
                rx(event(DEC_DECODER_CALL_DETECT_EVENT, ale_hz, row.selcall_type));
                // A false start of the decoder's inside it ends nothing.
                rx(event(DEC_ALE_DECODER_ABORT_EVENT, ale_hz, row.selcall_type));
                b.tick(300);
                EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_HANGUP);
                // Its words far apart (a slow channel), the last one past the
                // time the response was awaited: it is still the tail.
                rx(event(DEC_DECODER_CALL_DETECT_EVENT, ale_hz, row.selcall_type));
                b.tick(4500);
                EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_HANGUP);
                rx(response);
                EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_HANGUP);
                EXPECT_FALSE(has(LCEVT_CALL_STATUS));
                b.tick(100);
            } else {
                b.tick(5900);
                EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_HANGUP);
                b.tick(200);
            }
            EXPECT_EQ(lc.state, linkcontroller::eSTATE_IDLE);
            EXPECT_FALSE(b.modem.wait_for_orders(sent + 1, 300));
            EXPECT_TRUE(b.log.wait_for_text("Aborted call over, channel clear."));
            // An abort is the operator's own, and the tail it leaves is
            // expected: nothing of it reaches the terminal's warnings.
            for (const char* expected :
                 {"forcing state to", "got ALE message in state", "got AQC message in state"})
                for (const std::string& l : b.log.lines_with(expected))
                    EXPECT_EQ(l.find("[WARNING]"), std::string::npos) << l;
            EXPECT_TRUE(b.radio.wait_for_requests(3));
            EXPECT_EQ(b.radio.request_types(),
                      (std::vector<int>{PTT_OFF, SET_MODE_DATA, SCAN_RESUME}));
            // Idle again: the station's next call from CALLED is answered.
            rx(response);
            EXPECT_EQ(lc.state, row.answering);
            ASSERT_TRUE(b.modem.wait_for_orders(sent + 1));
            modem_standin::complete_tx();
            // The answer's end is taken on the sink's thread: awaited before
            // its timers are stopped, or it starts them again behind the
            // next case.
            EXPECT_TRUE(eventually([&] { return lc.state != row.answering; }));
            lc.call_ack_timer.stop();
            lc.call_response_timer.stop();
            lc.tx_watchdog_timer.stop();
        }
    }
    lc.go_idle();

    // An acknowledgement cut short may have linked the called station: it
    // is told with the leave-link.
    const size_t sent = b.modem.orders().size();
    lc.put_linking_with("CALLED");
    lc.put_in_link_with("CALLED");
    lc.state = linkcontroller::eSTATE_ALE_ACK;
    ASSERT_EQ(b.command(LC_TX_ABORT).type(), OK);
    ASSERT_TRUE(b.modem.wait_for_orders(sent + 1));
    const EncoderMsg leave = b.modem.orders()[sent];
    EXPECT_EQ(leave.subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    ASSERT_EQ(leave.to_address_size(), 1);
    EXPECT_EQ(leave.to_address(0), "CALLED");
    modem_standin::complete_tx();
    EXPECT_TRUE(eventually([&] { return lc.state == linkcontroller::eSTATE_IDLE; }));
}

// The call window's abort while the station's own call is still going out:
// cut before it left whole, it can have no answer, so nothing is waited for:
// the station is idle and scanning again at once, in ALE as in AQC-ALE, and
// the front end hears that the call was aborted. The sound card gives the
// call up as the abort begins, so the call's end, said cut, may come before
// the abort or after it: either way the same.
TEST_F(rx_caller, an_abort_of_a_call_still_going_out_goes_idle_at_once) {
    linkcontroller& lc = b.lc();
    lc.write_text(lc.own_address_in_use, "ME1");
    for (const linkcontroller::STATE calling :
         {linkcontroller::eSTATE_ALE_CALL, linkcontroller::eSTATE_AQC_CALL})
        for (const bool end_first : {false, true}) {
            SCOPED_TRACE(std::to_string(calling) + (end_first ? ", its cut end first" : ""));
            lc.go_idle();
            lc.radio_scanning = true;
            lc.put_linking_with("CALLED");
            lc.state = calling;
            lc.tx_watchdog_timer.start(60000);  // the call's order is out
            b.radio.clear();
            b.events.clear();
            const size_t sent = b.modem.orders().size();
            if (end_first) {
                modem_standin::cut_tx();
                ASSERT_TRUE(eventually([&] { return lc.state != calling; }));
                b.radio.clear();
                b.events.clear();
            }
            ASSERT_EQ(b.command(LC_TX_ABORT).type(), OK);
            EXPECT_EQ(lc.state, linkcontroller::eSTATE_IDLE);
            EXPECT_FALSE(lc.in_linking_with("CALLED"));
            ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_ABORTED));
            EXPECT_EQ(b.events.types(),
                      (std::vector<int>{LCEVT_CALL_HUNGUP, LCEVT_USER_STATUS_MESSAGE,
                                        LCEVT_CALL_ABORTED}));
            EXPECT_EQ(b.events.events()[1].message(), "Call aborted.");
            EXPECT_TRUE(b.radio.wait_for_requests(3));
            EXPECT_EQ(b.radio.request_types(),
                      (std::vector<int>{PTT_OFF, SET_MODE_DATA, SCAN_RESUME}));
            if (!end_first) modem_standin::cut_tx();
            EXPECT_TRUE(eventually([&] { return lc.tx_watchdog_timer.stopped(); }));
            EXPECT_TRUE(lc.call_response_timer.stopped());
            EXPECT_EQ(lc.state, linkcontroller::eSTATE_IDLE);
            EXPECT_FALSE(b.modem.wait_for_orders(sent + 1, 300));
        }
    EXPECT_TRUE(b.log.lines_with("Aborted call over").empty());
    for (const std::string& l : b.log.lines_with("forcing state to"))
        EXPECT_EQ(l.find("[WARNING]"), std::string::npos) << l;
}

// END CALL on a link while another station's words fill the channel (a
// neighbour's scanning call): the leave-link is not keyed over them, where
// it would reach nobody; it goes to the partner once they have ended, a
// turnaround after their end, and its end leaves the station idle.
TEST_F(rx_caller, end_call_on_a_link_waits_for_another_stations_words_to_end) {
    linkcontroller& lc = b.lc();
    linked_with_called();
    rx(event(DEC_DECODER_CALL_DETECT_EVENT));  // the neighbour's first word
    LinkControllerTxMsg hup = tx_request(LCTX_MIL_STD_188_141A_ALE,
                                         LinkControllerTxMsg::MIL_STD_188_141A_HUP, "?@?", "", "");
    hup.set_message("73");
    send_request(hup);
    ASSERT_TRUE(eventually([&] { return lc.state == linkcontroller::eSTATE_ALE_HANGUP; }));
    EXPECT_FALSE(b.modem.wait_for_orders(1, 300));
    for (int i = 0; i < 10; ++i) {  // a word every 350 ms
        b.tick(350);
        rx(event(DEC_DECODER_CALL_DETECT_EVENT));
    }
    EXPECT_TRUE(b.modem.orders().empty());
    rx(ale("THIRD", {"OTHER"}));  // the neighbour's call, whole: it has ended
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_HANGUP);
    b.tick(100);
    auto o = orders(1)[0];
    expect_leave_link_to_called(o, linkcontroller::ale_turnaround_ms - 100);
    EXPECT_EQ(o.message(), "73");
    modem_standin::complete_tx();
    EXPECT_TRUE(b.events.wait_for_type(LCEVT_CALL_HUNGUP));
    EXPECT_TRUE(eventually([&] { return lc.state == linkcontroller::eSTATE_IDLE; }));
    EXPECT_FALSE(lc.ale_linked);
}

// END CALL while the station's own message goes out on the link, whichever
// of the abort and the message's end comes first (the two race on the air):
// the station hangs up, the partner's answer to the message is awaited, and
// the leave-link names the partner; its end tells the front end. The race
// is made to happen every time: the sink is held between reading the state
// and acting on it until the abort has gone through or waits for it. A
// message cut before it left whole has no answer to wait for. A hang-up
// whose partner is gone by then keys nothing and still ends with the front
// end told.
TEST_F(rx_caller, end_call_as_a_message_ends_leaves_the_link_with_the_partner_named) {
    linkcontroller& lc = b.lc();
    lc.write_text(lc.own_address_in_use, "ME1");
    for (const bool end_first : {true, false}) {
        SCOPED_TRACE(end_first ? "the end read first, the abort as the sink acts on it"
                               : "the abort first, the end after it");
        lc.go_idle();
        lc.force_next_state(linkcontroller::eSTATE_ALE_LINKED);
        lc.ale_linked = true;
        lc.put_in_link_with("CALLED");
        lc.call_from_address_type = 5;
        lc.state = linkcontroller::eSTATE_ALE_CALL;  // the message goes out
        lc.tx_watchdog_timer.start(60000);
        b.events.clear();
        const size_t sent = b.modem.orders().size();
        std::atomic<bool> state_read{false}, abort_waits{false};
        // (Cleared on a failure too: they refer to this round's flags.)
        struct seams_cleared {
            linkcontroller& lc;
            ~seams_cleared() {
                lc.seam_tx_complete_state_read = nullptr;
                lc.seam_abort_waits_for_hangup = nullptr;
            }
        } clear_at_exit{lc};
        if (end_first) {
            lc.seam_abort_waits_for_hangup = [&] { abort_waits = true; };
            lc.seam_tx_complete_state_read = [&] {
                state_read = true;
                eventually(
                    [&] { return abort_waits || lc.state == linkcontroller::eSTATE_ALE_HANGUP; });
            };
            modem_standin::complete_tx();
            ASSERT_TRUE(eventually([&] { return state_read.load(); }));
            ASSERT_EQ(b.command(LC_TX_ABORT).type(), OK);
        } else {
            ASSERT_EQ(b.command(LC_TX_ABORT).type(), OK);
            modem_standin::complete_tx();
        }
        ASSERT_TRUE(eventually([&] { return lc.tx_watchdog_timer.stopped(); }));
        { std::lock_guard<std::mutex> done(lc.hangup_mutex); }  // the sink is through
        lc.seam_tx_complete_state_read = nullptr;
        lc.seam_abort_waits_for_hangup = nullptr;
        EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_HANGUP);
        // The partner may answer the message: awaited, then the leave-link.
        b.tick(lc.call_response_timeout_ms - 200);
        EXPECT_FALSE(b.modem.wait_for_orders(sent + 1, 50));
        b.tick(300);
        ASSERT_TRUE(b.modem.wait_for_orders(sent + 1));
        const EncoderMsg o = b.modem.orders()[sent];
        EXPECT_EQ(o.subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
        ASSERT_EQ(o.to_address_size(), 1);
        EXPECT_EQ(o.to_address(0), "CALLED");
        modem_standin::complete_tx();
        ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_HUNGUP));
        EXPECT_TRUE(eventually([&] { return lc.state == linkcontroller::eSTATE_IDLE; }));
    }
    EXPECT_TRUE(b.log.lines_with("bad next state").empty());

    // The message cut before it left whole, its end first or second: no
    // answer can come, so the leave-link goes as soon as the channel is
    // clear and the partner has taken the cut words to have ended (one
    // second of silence after them): keyed at once, its words would fall
    // into the word slots the partner still follows, and be lost to it.
    for (const bool end_first : {true, false}) {
        SCOPED_TRACE(end_first ? "cut end first" : "abort first");
        lc.go_idle();
        lc.force_next_state(linkcontroller::eSTATE_ALE_LINKED);
        lc.ale_linked = true;
        lc.put_in_link_with("CALLED");
        lc.call_from_address_type = 5;
        lc.state = linkcontroller::eSTATE_ALE_CALL;
        lc.tx_watchdog_timer.start(60000);
        const size_t sent = b.modem.orders().size();
        if (end_first) {
            modem_standin::cut_tx();
            ASSERT_TRUE(eventually(
                [&] { return lc.state == linkcontroller::eSTATE_ALE_CALL_RESPONSE_WAIT; }));
        }
        ASSERT_EQ(b.command(LC_TX_ABORT).type(), OK);
        if (!end_first) {
            modem_standin::cut_tx();
            ASSERT_TRUE(eventually([&] { return lc.tx_watchdog_timer.stopped(); }));
            { std::lock_guard<std::mutex> done(lc.hangup_mutex); }
        }
        b.tick(linkcontroller::rx_quiet_ms - 200);
        EXPECT_FALSE(b.modem.wait_for_orders(sent + 1, 50)) << "keyed into the cut words' end";
        b.tick(200);
        ASSERT_TRUE(b.modem.wait_for_orders(sent + 1));
        expect_leave_link_to_called(b.modem.orders()[sent], 0);
        modem_standin::complete_tx();
        ASSERT_TRUE(eventually([&] { return lc.state == linkcontroller::eSTATE_IDLE; }));
    }

    // The partner gone before the channel cleared: nobody to name.
    lc.go_idle();
    lc.force_next_state(linkcontroller::eSTATE_ALE_HANGUP);
    lc.ale_linked = true;
    lc.hangup_listen(0);
    lc.hangup_when_clear = true;
    b.events.clear();
    const size_t sent = b.modem.orders().size();
    b.tick(100);
    ASSERT_TRUE(b.events.wait_for_type(LCEVT_CALL_HUNGUP));
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_IDLE);
    EXPECT_FALSE(b.modem.wait_for_orders(sent + 1, 300));
}

// END CALL's hang-up while words go on and on (a partner's long message, a
// neighbour's scanning call, a stuck transmitter): the leave-link waits for
// them no longer than a transmitter may stay keyed (the transmit watchdog).
// Past that, keying over them would reach no one: the link ends here with a
// line in the log, and nothing is sent. A call asked for meanwhile says
// that it waits, and runs once the hang-up has ended.
TEST_F(rx_caller, end_call_while_the_channel_stays_busy_ends_the_link_within_a_bound) {
    linkcontroller& lc = b.lc();
    linked_with_called();
    rx(event(DEC_DECODER_CALL_DETECT_EVENT));  // a long transmission begins
    b.radio.clear();
    ASSERT_EQ(b.command(LC_TX_ABORT).type(), OK);
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_HANGUP);
    EXPECT_EQ(b.radio.request_types(), std::vector<int>{PTT_OFF});

    LinkControllerTxMsg call =
        tx_request(LCTX_MIL_STD_188_141A_ALE, LinkControllerTxMsg::MIL_STD_188_141A_CALL, "OTHER",
                   "C1", "HFN");
    call.set_ignore_lbt(true);
    send_request(call);
    EXPECT_TRUE(b.events.wait_for([](const std::vector<std::string>& all) {
        for (const std::string& bytes : all) {
            LinkControllerRxMsg m;
            if (m.ParseFromString(bytes) && m.type() == LCEVT_USER_STATUS_MESSAGE &&
                m.message() == "Call waits for the hang-up to end...")
                return true;
        }
        return false;
    }));

    // A word every 900 ms, each within the quiet time of the one before.
    const int64_t bound = lc.tx_watchdog_timeout_ms;
    int64_t waited = 0;
    for (; waited + 900 < bound; waited += 900) {
        b.tick(900);
        rx(event(DEC_DECODER_CALL_DETECT_EVENT));
    }
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_HANGUP);
    EXPECT_TRUE(b.modem.orders().empty());
    EXPECT_EQ(b.radio.request_types(), std::vector<int>{PTT_OFF});

    b.tick(bound - waited);
    EXPECT_TRUE(b.log.wait_for_text("Channel still busy; link ended here without the leave-link."));
    EXPECT_TRUE(b.events.wait_for_type(LCEVT_CALL_HUNGUP));
    // Scanning again (the call below pauses it anew).
    EXPECT_TRUE(b.radio.wait_for_requests(3));
    const std::vector<int> radio = b.radio.request_types();
    EXPECT_EQ(radio.front(), PTT_OFF);
    EXPECT_NE(std::find(radio.begin(), radio.end(), SCAN_RESUME), radio.end());
    // The call asked for runs now, and is all that went on the air.
    ASSERT_TRUE(b.modem.wait_for_orders(1));
    EXPECT_FALSE(b.modem.wait_for_orders(2, 300));
    const EncoderMsg o = b.modem.orders()[0];
    EXPECT_EQ(o.subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
    ASSERT_EQ(o.to_address_size(), 1);
    EXPECT_EQ(o.to_address(0), "OTHER");
    EXPECT_FALSE(lc.in_link_with("CALLED"));
    modem_standin::complete_tx();
    EXPECT_TRUE(
        eventually([&] { return lc.state == linkcontroller::eSTATE_ALE_CALL_RESPONSE_WAIT; }));
}

TEST_F(rx_caller, an_lqa_poll_response_is_acknowledged_without_a_link) {
    linkcontroller& lc = b.lc();
    calling();
    lc.lqa_polling = true;
    DecoderMsg r = ale("CALLED", {"ME1"});
    r.set_caps_requested(true);
    rx(r);
    auto o = orders(1)[0];
    EXPECT_EQ(o.from_address_type(), 3);
    EXPECT_FALSE(o.caps_response());
    EXPECT_FALSE(o.respond_and_wait());
    EXPECT_EQ(lc.lqa_poll_result_count, 1);
    EXPECT_FALSE(lc.in_link_with("CALLED"));
}

TEST_F(rx_caller, anycall_responders_are_collected_without_an_answer) {
    linkcontroller& lc = b.lc();
    lc.state = linkcontroller::eSTATE_ALE_CALL_RESPONSE_WAIT;
    lc.anycall_outbound = true;
    rx({ale("R1", {"ME1"}), ale("R2", {"ME1"}), ale("R3", {"ME1"})});
    int statuses = 0;
    for (const auto& e : events())
        if (e.type() == LCEVT_USER_STATUS_MESSAGE) {
            ++statuses;
            EXPECT_EQ(e.message().substr(0, 5), "Heard");
        }
    EXPECT_EQ(statuses, 3);
    EXPECT_EQ(lc.get_all_in_link_with(), (std::list<std::string>{"R1", "R2", "R3"}));
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_CALL_RESPONSE_WAIT);
    EXPECT_TRUE(b.modem.orders().empty());
}

TEST_F(rx_caller, a_move_to_a_traffic_channel_picks_candidates_in_the_window) {
    linkcontroller& lc = b.lc();
    configure({channel("C1", 10.0e6), channel("T1", 8.4e6, true), channel("T2", 8.5e6, true),
               channel("T3", 10.9e6, true), channel("T4", 11.0e6, true),
               channel("T5", 11.1e6, true), channel("SC", selcal_hz)},
              {network("HFN", 6, {"C1", "T1", "T2", "T3", "T4", "T5"}), network("SEL", 7, {"SC"})},
              {{"ME1", "HFN", true}});
    calling();
    lc.qsy_traffic_state = linkcontroller::eQSY_TRAFFIC_SETUP;
    rx(ale("CALLED", {"ME1"}, 10.0e6));
    auto o = orders(1)[0];
    EXPECT_TRUE(o.respond_and_wait());
    EXPECT_EQ(o.respond_and_wait_time(), 46);
    std::vector<double> hz;
    for (const auto& p : lc.traffic_channels) hz.push_back(std::get<1>(p).frequency);
    ASSERT_EQ(hz.size(), 3u);
    EXPECT_EQ(hz[2], 8.5e6);
    EXPECT_TRUE((hz[0] == 10.9e6 && hz[1] == 11.0e6) || (hz[0] == 11.0e6 && hz[1] == 10.9e6));

    // A partner that cannot follow rules the move out.
    lc.state = linkcontroller::eSTATE_ALE_CALL_RESPONSE_WAIT;
    lc.qsy_traffic_state = linkcontroller::eQSY_TRAFFIC_SETUP;
    DecoderMsg r = ale("CALLED", {"ME1"}, 10.0e6);
    r.set_caps_response(true);
    r.mutable_caps()->set_orderwire(0x40);
    rx(r);
    EXPECT_FALSE(orders(2)[1].respond_and_wait());
    EXPECT_EQ(lc.qsy_traffic_state, linkcontroller::eQSY_TRAFFIC_IDLE);
    EXPECT_TRUE(b.log.wait_for_text("Station supports Channel Select"));
    EXPECT_TRUE(b.log.wait_for_text("Other station does not support QSY to traffic channels"));
    EXPECT_TRUE(b.log.wait_for_text("Orderwire: 40"));
}

TEST_F(rx_ale, the_acknowledgement_wait_ignores_strangers_and_ends_on_twas) {
    linkcontroller& lc = b.lc();
    lc.put_linking_with("CALLER");
    lc.state = linkcontroller::eSTATE_ALE_ACK_WAIT;
    rx(ale("THIRD", {"ME1"}));
    EXPECT_TRUE(types().empty());
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_ACK_WAIT);

    // Respond and Wait with 46: linked for 14560 ms without a linked event.
    DecoderMsg ack = ale("CALLER", {"ME1"});
    ack.set_respond_and_wait(true);
    ack.set_respond_and_wait_time(46);
    rx(ack);
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_LINKED);
    EXPECT_EQ(types(), std::vector<int>{LCRX_MIL_STD_188_141A_ALE});
    EXPECT_EQ(left_ms(lc.link_timer), 14560);

    // The caller's TWAS with a traffic channel ready: idle, tuned, not scanning.
    lc.state = linkcontroller::eSTATE_ALE_ACK_WAIT;
    lc.put_linking_with("CALLER");
    lc.qsy_traffic_state = linkcontroller::eQSY_TRAFFIC_READY;
    lc.qsy_frequency = 14100000;
    b.radio.clear();
    DecoderMsg bye = ale("CALLER", {"ME1"});
    bye.set_from_address_type("TWAS");
    rx(bye);
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_IDLE);
    EXPECT_EQ(types(), std::vector<int>{LCEVT_CALL_HUNGUP});
    EXPECT_EQ(lc.qsy_traffic_state, linkcontroller::eQSY_TRAFFIC_COMPLETE);
    ASSERT_TRUE(b.radio.wait_for_requests(1));
    EXPECT_EQ(b.radio.requests()[0].type(), SET_FREQUENCY);
    EXPECT_EQ(b.radio.requests()[0].frequency(), 14100000);
}

// While linked, a reception from a station outside the link is ignored with
// a warning. The partner's own address heard cut short (its first words, a
// transmission cut on the air) is ignored too, but it is no other station:
// no warning says so. A longer address that begins with the partner's is
// another station's.
TEST_F(rx_ale, a_partners_address_cut_short_is_ignored_without_a_warning) {
    linkcontroller& lc = b.lc();
    lc.state = linkcontroller::eSTATE_ALE_LINKED;
    lc.ale_linked = true;
    lc.put_in_link_with("ALPHA");
    auto warned = [&](const std::string& from) {
        const std::string text = "ignoring message from " + from;
        for (const std::string& l : b.log.lines_with(text)) {
            const size_t end = l.find(text) + text.size();
            if (l.find("[WARNING]") != std::string::npos &&
                (end == l.size() || !std::isalnum(static_cast<unsigned char>(l[end]))))
                return true;
        }
        return false;
    };
    // The cut one first: each warning that follows it shows that the log has
    // been read past it.
    rx({ale("ALP", {"ME1"}), ale("BRAVO", {"ME1"}), ale("ALPHA1", {"ME1"})});
    EXPECT_TRUE(b.log.wait_for_text("ignoring message from BRAVO"));
    EXPECT_TRUE(b.log.wait_for_text("ignoring message from ALPHA1"));
    EXPECT_TRUE(warned("BRAVO"));
    EXPECT_TRUE(warned("ALPHA1"));
    EXPECT_FALSE(warned("ALP"));
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_LINKED);
    EXPECT_EQ(lc.get_all_in_link_with(), std::list<std::string>{"ALPHA"});
    EXPECT_TRUE(b.modem.orders().empty());
}

TEST_F(rx_ale, a_partner_recall_while_linked_is_answered_and_may_direct_a_move) {
    linkcontroller& lc = b.lc();
    lc.state = linkcontroller::eSTATE_ALE_LINKED;
    lc.ale_linked = true;
    lc.put_in_link_with("CALLER");
    lc.qsy_traffic_state = linkcontroller::eQSY_TRAFFIC_SETUP;
    DecoderMsg call = ale("CALLER", {"ME1"});
    call.set_freq_select(true);
    call.set_freq_designator(14100000);
    rx(call);
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_RESPONSE);
    EXPECT_EQ(lc.qsy_traffic_state, linkcontroller::eQSY_TRAFFIC_READY);
    EXPECT_EQ(lc.qsy_frequency, 14100000);
    auto o = orders(1)[0];
    EXPECT_EQ(o.subtype(), EncoderMsg::MIL_STD_188_141A_RESPONSE);
    EXPECT_TRUE(o.lqa_report());
    EXPECT_TRUE(lc.link_timer.stopped());
    EXPECT_EQ(left_ms(lc.call_response_timer), 6000);
}

}  // namespace

}  // namespace tavrel

// AQC-ALE against the stand-in radio and modem, with a scripted peer: the
// three-way handshake on both sides, a DTM sent in blocks with ACK, NAK and
// silence, a DTM received in blocks, and stored mail relayed from the mail
// store (read back with the sqlite3 shell).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "decodermsg.pb.h"
#include "link/linkcontroller_rx.h"
#include "link/tests/harness/link_harness.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

// The controller's AQC entry points, called here as the transmit-request
// handler, the receive frame and the timer thread call them.
struct aqc_test_access {
    // A request after the common frame: the order holds the preamble, the
    // first to-address and the from-address.
    static void request(linkcontroller& lc, const LinkControllerTxMsg& req) {
        EncoderMsg order;
        order.set_preamble_length(req.preamble_length());
        order.add_to_address(req.to_address());
        order.set_from_address(req.from_address());
        lc.aqc_tx_request(req, order);
    }
    // A reception as the receive frame hands it over, and the report
    // delivered as the frame delivers it.
    static void reception(linkcontroller& lc, const DecoderMsg& d, const Network& net,
                          const Channel& ch) {
        LinkControllerRxMsg r;
        r.set_from_address(d.from_address());
        rx_frame frame;
        frame.to.assign(d.to_address().begin(), d.to_address().end());
        if (frame.to.empty()) frame.to.push_back("");
        frame.channel = ch;
        frame.candidates = {net};
        lc.aqc_reception(d, r, frame);
        if (!frame.abandoned) lc.deliver_rxmsg(r);
    }
    static bool block_timeout(linkcontroller& lc) { return lc.aqc_dtm_block_timeout(); }
    static void relay_pass(linkcontroller& lc) { lc.mail_relay_pass(); }
};

namespace {

using namespace link_harness;
using lc_t = linkcontroller;
using access = aqc_test_access;

const char* const own = "ME1";
const char* const peer = "PEER";

struct aqc : ::testing::Test {
    bench b{[] {
        bench_options o;
        o.hold_tx_queue = true;
        return o;
    }()};
    Network net;
    Channel ch;

    void SetUp() override {
        ASSERT_TRUE(b.wait_loaded());
        lc_t& lc = b.lc();
        net.name = "NETA";
        net.type = 5;
        net.preamble = 2000;
        Network ale;
        ale.name = "NETB";
        ale.type = 6;
        ch.name = "CH1";
        ch.frequency = 7100000;
        ch.tx = true;
        {
            std::lock_guard<std::mutex> lk(lc.network_list_mutex);
            lc.networks = {net, ale};
        }
        {
            std::lock_guard<std::mutex> lk(lc.address_list_mutex);
            lc.ale_addresses = {AleAddress{own, "NETA", true}};
        }
        lc.enable_lbt = false;
        lc.frequency = 7000000;
    }

    // The end of a transmission, as the audio-sink thread moves the state.
    void tx_complete(int to) { b.lc().force_next_state(to); }

    DecoderMsg word(std::vector<std::string> to, const std::string& from = peer) {
        DecoderMsg d;
        d.set_type(DEC_MIL_STD_188_141A_AQC);
        for (auto& t : to) d.add_to_address(t);
        d.set_from_address(from);
        d.set_ber(3);
        d.set_sinad(20);
        return d;
    }
    void hear(const DecoderMsg& d) { access::reception(b.lc(), d, net, ch); }

    // A request to call the peer (a CALL, or a DTM that calls first) on the
    // fixture's channel, with the resource type a mail relay asks for.
    void call_peer(int subtype, const std::string& message = "") {
        lc_t& lc = b.lc();
        {
            std::lock_guard<std::mutex> lk(lc.channel_list_mutex);
            lc.sound_channels = {{net, ch}};
        }
        LinkControllerTxMsg req;
        req.set_type(LCTX_MIL_STD_188_141A_AQC);
        req.set_subtype(static_cast<LinkControllerTxMsg::MsgSubtype>(subtype));
        req.set_to_address(peer);
        req.set_resource_type(11);
        req.set_message(message);
        access::request(lc, req);
    }

    EncoderMsg order(size_t i) {
        EXPECT_TRUE(b.modem.wait_for_orders(i + 1));
        auto all = b.modem.orders();
        return i < all.size() ? all[i] : EncoderMsg();
    }
    bool event_seen(int type) { return b.events.wait_for_type(type); }
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (const auto& e : b.events.events())
            if (e.type() == LCEVT_DTM_TRANSFER_STATUS) out.push_back(e.message());
        return out;
    }

    // An AQC link with the peer, as the called side has it after the
    // handshake.
    void linked() {
        lc_t& lc = b.lc();
        lc.force_next_state(lc_t::eSTATE_AQC_LINKED);
        lc.aqc_linked = true;
        lc.put_in_link_with(peer);
        lc.write_text(lc.own_address_in_use, own);
    }
    void send_dtm(const std::string& text) {
        LinkControllerTxMsg req;
        req.set_type(LCTX_MIL_STD_188_141A_AQC);
        req.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_DTM);
        req.set_to_address(peer);
        req.set_message(text);
        access::request(b.lc(), req);
    }
    DecoderMsg answer(bool ack, bool nak = false) {
        DecoderMsg d = word({});
        d.set_from_address_type("INLINK");
        d.set_aqc_ack(ack);
        d.set_aqc_nak(nak);
        d.set_aqc_im_inlink(true);
        return d;
    }
};

TEST_F(aqc, handshake_calling_side) {
    lc_t& lc = b.lc();
    call_peer(LinkControllerTxMsg::MIL_STD_188_141A_CALL);

    EncoderMsg call = order(0);
    EXPECT_EQ(call.type(), ENC_MIL_STD_188_141A_AQC);
    EXPECT_EQ(call.subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
    EXPECT_EQ(call.from_address(), own);
    EXPECT_EQ(call.from_address_type(), 5);
    EXPECT_EQ(call.preamble_length(), 2000);
    EXPECT_EQ(call.resource_type(), 11);
    EXPECT_EQ(call.silence_preamble(), 0);  // a call answers nothing: no turnaround
    EXPECT_EQ(call.key_delay(), 0);
    ASSERT_EQ(call.to_address_size(), 1);
    EXPECT_EQ(call.to_address(0), peer);
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_CALL);
    EXPECT_EQ(lc.frequency, 7100000);  // tuned to the candidate
    EXPECT_TRUE(lc.in_linking_with(peer));

    tx_complete(lc_t::eSTATE_AQC_CALL_RESPONSE_WAIT);
    hear(word({own}));
    EncoderMsg ack = order(1);
    EXPECT_EQ(ack.subtype(), EncoderMsg::MIL_STD_188_141A_ACK);
    EXPECT_EQ(ack.to_address(0), peer);
    EXPECT_EQ(ack.from_address(), own);
    EXPECT_EQ(ack.preamble_length(), 0);
    // Answers key only after the turnaround, and lead with the operator's
    // silence preamble (none here).
    EXPECT_EQ(ack.key_delay(), lc_t::ale_turnaround_ms);
    EXPECT_EQ(ack.silence_preamble(), 0);
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_ACK);
    EXPECT_TRUE(lc.in_link_with(peer));

    // A call that carries a DTM answers the response with the message instead,
    // with the call's own preamble; what an earlier transfer gave up (its
    // blocks, its closing flag) plays no part in it.
    lc.go_idle();
    lc.dtm_blocks = {dtm_block_desc_t{"stale", 1, true}};
    lc.dtm_block_in_flight.null_block = true;
    lc.silence_preamble = 700;
    call_peer(LinkControllerTxMsg::MIL_STD_188_141A_DTM, "hello there");
    EXPECT_EQ(order(2).subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
    EXPECT_TRUE(order(2).message().empty());
    tx_complete(lc_t::eSTATE_AQC_CALL_RESPONSE_WAIT);
    hear(word({own}));
    EncoderMsg dtm = order(3);
    EXPECT_EQ(dtm.subtype(), EncoderMsg::MIL_STD_188_141A_DTM);
    EXPECT_EQ(dtm.message(), "hello there");
    EXPECT_EQ(dtm.preamble_length(), 2000);
    EXPECT_EQ(dtm.silence_preamble(), 700);
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_DTM);
    tx_complete(lc_t::eSTATE_AQC_DTM_ARQ_WAIT);
    hear(answer(false, true));
    EncoderMsg again = order(4);
    EXPECT_EQ(again.message(), "hello there");
    EXPECT_FALSE(again.dtm_null());
    tx_complete(lc_t::eSTATE_AQC_DTM_ARQ_WAIT);
    hear(answer(true));
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_LINKED);
    EXPECT_TRUE(event_seen(LCEVT_DTM_MESSAGE_SENT));
    EXPECT_EQ(b.modem.orders().size(), 5u);
}

TEST_F(aqc, a_retried_call_asks_for_the_same_resource) {
    // A mail relay heard only on the retry must still be one.
    lc_t& lc = b.lc();
    call_peer(LinkControllerTxMsg::MIL_STD_188_141A_CALL);
    EXPECT_EQ(order(0).resource_type(), 11);
    tx_complete(lc_t::eSTATE_AQC_CALL_RESPONSE_WAIT);
    lc.call_response_timer.start(50);
    b.tick(100);
    EncoderMsg retry = order(1);
    EXPECT_EQ(retry.subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
    EXPECT_EQ(retry.to_address(0), peer);
    EXPECT_EQ(retry.resource_type(), 11);
}

TEST_F(aqc, a_call_with_a_dtm_longer_than_one_order_sends_it_in_blocks) {
    // 1,053 characters is the most one order carries; this one needs 14
    // blocks of 91 and the closing block.
    lc_t& lc = b.lc();
    call_peer(LinkControllerTxMsg::MIL_STD_188_141A_DTM,
              std::string(1100, 'A') + std::string(100, 'B'));
    EXPECT_EQ(order(0).subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
    tx_complete(lc_t::eSTATE_AQC_CALL_RESPONSE_WAIT);
    hear(word({own}));
    EncoderMsg first = order(1);
    EXPECT_EQ(first.subtype(), EncoderMsg::MIL_STD_188_141A_DTM);
    EXPECT_EQ(first.message(), std::string(91, 'A'));
    EXPECT_EQ(first.block_number(), 15);
    tx_complete(lc_t::eSTATE_AQC_DTM_ARQ_WAIT);
    hear(answer(true));
    EncoderMsg second = order(2);
    EXPECT_EQ(second.message(), std::string(91, 'A'));
    EXPECT_EQ(second.block_number(), 14);
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_DTM);
}

TEST_F(aqc, handshake_called_side_and_twas) {
    lc_t& lc = b.lc();
    // The call comes the whole way: the modem's reception on the channel's
    // frequency, the decoder thread, the receive frame.
    {
        std::lock_guard<std::mutex> lk(lc.network_list_mutex);
        lc.networks[0].channel_names = {ch.name};
    }
    {
        std::lock_guard<std::mutex> lk(lc.channel_list_mutex);
        lc.channels = {ch};
    }
    DecoderMsg call = word({own}, "CALLER");
    call.set_frequency(ch.frequency);
    call.set_selcall_type(5);
    std::string bytes;
    call.SerializeToString(&bytes);
    mailbox::decodermsg().deliver(bytes);
    EncoderMsg response = order(0);
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : b.events.events())
            if (e.type() == LCRX_MIL_STD_188_141A_AQC) return e.link_activity();
        return false;
    }));
    EXPECT_EQ(response.subtype(), EncoderMsg::MIL_STD_188_141A_RESPONSE);
    EXPECT_EQ(response.to_address(0), "CALLER");
    EXPECT_EQ(response.from_address(), own);
    EXPECT_EQ(response.preamble_length(), 0);
    EXPECT_EQ(response.key_delay(), lc_t::ale_turnaround_ms);
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_RESPONSE);

    // Another station's acknowledgement is ignored; the caller's links.
    tx_complete(lc_t::eSTATE_AQC_ACK_WAIT);
    hear(word({own}, "OTHER"));
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_ACK_WAIT);
    hear(word({own}, "CALLER"));
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_LINKED);
    EXPECT_TRUE(lc.aqc_linked);
    ASSERT_TRUE(event_seen(LCEVT_CALL_LINKED));
    for (const auto& e : b.events.events()) {
        if (e.type() != LCEVT_CALL_LINKED) continue;
        EXPECT_EQ(e.to_address(), "?@?");
        EXPECT_EQ(e.from_address(), "CALLER");
        EXPECT_TRUE(e.aqc());
        // The radio's: the answer tuned it from 7 MHz to the call channel.
        EXPECT_EQ(e.frequency(), ch.frequency);
    }
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : b.events.events())
            if (e.type() == LCRX_MIL_STD_188_141A_AQC && e.inbound()) return true;
        return false;
    }));

    // The partner's TWAS ends the link without a report of the reception.
    DecoderMsg twas = word({own}, "CALLER");
    twas.set_from_address_type("TWAS");
    hear(twas);
    EXPECT_EQ(lc.state, lc_t::eSTATE_IDLE);
    EXPECT_FALSE(lc.aqc_linked);
    EXPECT_TRUE(event_seen(LCEVT_CALL_HUNGUP));

    // A TWAS heard while idle, or a word to someone else, answers nothing.
    hear(twas);
    hear(word({"SOMEONE"}, "CALLER"));
    EXPECT_EQ(lc.state, lc_t::eSTATE_IDLE);
    EXPECT_TRUE(b.log.wait_for_text("heard TWS: CALLER"));
    EXPECT_EQ(b.modem.orders().size(), 1u);
}

TEST_F(aqc, a_link_is_reported_once_however_often_it_is_called_again) {
    lc_t& lc = b.lc();
    lc.reporting = true;
    net.report_sys = "SHARES";
    auto handshake = [&] {
        hear(word({own}, "CALLER"));
        tx_complete(lc_t::eSTATE_AQC_ACK_WAIT);
        hear(word({own}, "CALLER"));
        EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_LINKED);
    };
    handshake();
    handshake();  // a new call inside the standing link
    auto posts = b.reports->posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].kind, "shares_linked");
    EXPECT_EQ(posts[0].from, "CALLER");
    EXPECT_EQ(posts[0].to, own);
    EXPECT_EQ(posts[0].hz, ch.frequency);
    ASSERT_TRUE(eventually([&] {
        int inbound = 0, reports = 0;
        for (const auto& e : b.events.events())
            if (e.type() == LCRX_MIL_STD_188_141A_AQC) {
                ++reports;
                inbound += e.inbound();
            }
        return reports == 4 && inbound == 1;
    }));

    DecoderMsg twas = word({own}, "CALLER");
    twas.set_from_address_type("TWAS");
    hear(twas);
    posts = b.reports->posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].kind, "shares_unlinked");
}

TEST_F(aqc, dtm_of_150_characters_goes_in_three_acknowledged_blocks) {
    lc_t& lc = b.lc();
    linked();
    const std::string text(150, 'M');
    send_dtm(text);
    for (int i = 0; i < 3; ++i) {
        EncoderMsg o = order(size_t(i));
        EXPECT_EQ(o.subtype(), EncoderMsg::MIL_STD_188_141A_DTM);
        EXPECT_EQ(o.block_number(), 3 - i);
        EXPECT_EQ(o.message().size(), std::vector<size_t>({91, 59, 0})[size_t(i)]);
        EXPECT_EQ(o.dtm_null(), i == 2);
        // The blocks after the first answer the other station's acknowledgement.
        EXPECT_EQ(o.key_delay(), i > 0 ? lc_t::ale_turnaround_ms : 0);
        EXPECT_EQ(o.to_address(0), peer);
        EXPECT_EQ(o.from_address(), own);
        EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_DTM);
        // The audio interface's report of the block's end: the message is
        // said sent when its last block has left whole, before its answer.
        modem_standin::complete_tx();
        ASSERT_TRUE(eventually([&] { return lc.state == lc_t::eSTATE_AQC_DTM_ARQ_WAIT; }));
        if (i == 2) {
            ASSERT_TRUE(event_seen(LCEVT_MSG_SENT));
        }
        const auto types = b.events.types();
        EXPECT_EQ(std::count(types.begin(), types.end(), int(LCEVT_MSG_SENT)), i == 2 ? 1 : 0);
        EXPECT_EQ(std::count(types.begin(), types.end(), int(LCEVT_MSG_ACK)), 0);
        hear(answer(true));
    }
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_LINKED);
    ASSERT_TRUE(event_seen(LCEVT_DTM_MESSAGE_SENT));
    EXPECT_TRUE(event_seen(LCEVT_MSG_ACK));
    EXPECT_EQ(statuses(),
              (std::vector<std::string>{"Sending Block 1 of 3...", "Sending block 2 of 3...",
                                        "Sending block 3 of 3...", "All 3 blocks sent."}));
    EXPECT_EQ(lc.dtm_block_total, 0);

    // An empty DTM inside the link is refused and sends nothing.
    send_dtm("");
    EXPECT_TRUE(b.log.wait_for_text("empty DTM message refused"));
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_LINKED);
    EXPECT_EQ(b.modem.orders().size(), 3u);
}

TEST_F(aqc, unanswered_block_is_sent_three_times_then_given_up) {
    lc_t& lc = b.lc();
    ASSERT_EQ(lc.call_retry_count, 2);
    linked();
    send_dtm(std::string(150, 'M'));
    ASSERT_TRUE(b.modem.wait_for_orders(1));
    tx_complete(lc_t::eSTATE_AQC_DTM_ARQ_WAIT);

    EXPECT_TRUE(access::block_timeout(lc));
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_DTM);
    // The answer that comes after the timer has sent the block again is late:
    // it is reported and nothing else is sent.
    hear(answer(true));
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_DTM);
    EXPECT_FALSE(access::block_timeout(lc));  // not waiting: nothing to do
    tx_complete(lc_t::eSTATE_AQC_DTM_ARQ_WAIT);
    EXPECT_TRUE(access::block_timeout(lc));
    tx_complete(lc_t::eSTATE_AQC_DTM_ARQ_WAIT);
    EXPECT_FALSE(access::block_timeout(lc));

    ASSERT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B AQC]: DTM message not acknowledged."));
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_LINKED);
    EXPECT_TRUE(event_seen(LCEVT_CALL_ABORTED));
    EXPECT_TRUE(event_seen(LCEVT_DTM_MESSAGE_ABORT));
    ASSERT_TRUE(b.modem.wait_for_orders(3));
    auto orders = b.modem.orders();
    ASSERT_EQ(orders.size(), 3u);
    for (const auto& o : orders) {
        EXPECT_EQ(o.block_number(), 3);
        EXPECT_EQ(o.message(), std::string(91, 'M'));
    }
}

TEST_F(aqc, refused_blocks_are_repeated_up_to_the_arq_retry_count) {
    lc_t& lc = b.lc();
    lc.arq_retry_count = 2;
    linked();
    send_dtm(std::string(91, 'N'));
    tx_complete(lc_t::eSTATE_AQC_DTM_ARQ_WAIT);
    hear(answer(true));  // the closing block goes next
    EncoderMsg closing = order(1);
    EXPECT_TRUE(closing.dtm_null());
    EXPECT_EQ(closing.block_number(), 1);
    // A NAK wins over an ACK; the closing block goes again as a closing block.
    for (int i = 0; i < 2; ++i) {
        tx_complete(lc_t::eSTATE_AQC_DTM_ARQ_WAIT);
        hear(answer(true, true));
        EncoderMsg again = order(size_t(2 + i));
        EXPECT_TRUE(again.dtm_null());
        EXPECT_EQ(again.block_number(), 1);
        EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_DTM);
    }
    ASSERT_TRUE(event_seen(LCEVT_MSG_RESEND));
    tx_complete(lc_t::eSTATE_AQC_DTM_ARQ_WAIT);
    hear(answer(false, true));
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_LINKED);
    EXPECT_TRUE(event_seen(LCEVT_DTM_MESSAGE_ABORT));
    EXPECT_TRUE(b.log.wait_for_text("aqc_arq_retries exceeded, going back idle"));
    EXPECT_EQ(statuses().back(), "Failed sending block 2 of 2, aborted.");
    EXPECT_EQ(b.modem.orders().size(), 4u);
}

TEST_F(aqc, hang_up_names_the_partner_and_sounding_fires_the_network_timers) {
    lc_t& lc = b.lc();
    linked();
    LinkControllerTxMsg req;
    req.set_type(LCTX_MIL_STD_188_141A_AQC);
    req.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_HUP);
    req.set_to_address("DEST");
    access::request(lc, req);
    EncoderMsg leave = order(0);
    EXPECT_EQ(leave.subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    ASSERT_EQ(leave.to_address_size(), 2);
    EXPECT_EQ(leave.to_address(0), "DEST");
    EXPECT_EQ(leave.to_address(1), peer);
    EXPECT_EQ(leave.from_address_type(), 3);
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_HANGUP);

    // Sounding: refused outside idle; in idle with no candidates it arms the
    // AQC and ALE networks that sound, and sends nothing itself.
    req.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_SOUND);
    access::request(lc, req);
    EXPECT_TRUE(b.log.wait_for_text("cannot sound if not idle"));
    lc.go_idle();
    {
        std::lock_guard<std::mutex> lk(lc.network_list_mutex);
        lc.networks[0].sound = 60000;  // AQC, sounds
        lc.networks[1].sound = 0;      // ALE, does not
        for (Network& n : lc.networks) n.sounding_timer.stop();
    }
    access::request(lc, req);
    {
        std::lock_guard<std::mutex> lk(lc.network_list_mutex);
        EXPECT_FALSE(lc.networks[0].sounding_timer.stopped());
        EXPECT_TRUE(lc.networks[1].sounding_timer.stopped());
    }
    EXPECT_EQ(lc.state, lc_t::eSTATE_IDLE);
    EXPECT_EQ(b.modem.orders().size(), 1u);
}

// ---- Receiving ---------------------------------------------------------------

std::string sqlite(const std::string& file, const std::string& sql) {
    std::string out;
    FILE* p = popen(("sqlite3 '" + file + "' \"" + sql + "\"").c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

struct aqc_mail : aqc {
    std::string mail_file() { return b.dir.path + "/email.db"; }

    DecoderMsg block(const std::string& text, bool kd2, bool closing = false) {
        DecoderMsg d = word({});
        d.set_from_address_type("INLINK");
        d.set_aqc_should_ack(true);
        d.set_message(text);
        d.set_dtm_kd2(kd2);
        d.set_dtm_null(closing);
        return d;
    }
    std::vector<std::string> received() {
        std::vector<std::string> out;
        for (const auto& e : b.events.events())
            if (e.type() == LCRX_MIL_STD_188_141A_AQC && !e.message().empty())
                out.push_back(e.message());
        return out;
    }
};

TEST_F(aqc_mail, blocks_are_acknowledged_and_put_together) {
    lc_t& lc = b.lc();
    linked();
    const std::string first(91, 'a'), second = std::string(57, 'b') + "\x1A\x1A";
    auto hear_block = [&](const DecoderMsg& d) {
        hear(d);
        tx_complete(lc_t::eSTATE_AQC_LINKED);
    };
    hear_block(block(first, true));
    hear_block(block(second, false));
    hear_block(block(second, false));  // the peer missed our ACK: a repetition
    EXPECT_EQ(lc.dtm_aggregate_message_size(), 150u);
    hear_block(block("", true, true));
    EXPECT_EQ(lc.dtm_aggregate_message_size(), 0u);
    ASSERT_TRUE(eventually([&] { return received().size() == 1; }));
    EXPECT_EQ(received()[0], first + std::string(57, 'b'));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Received block 1", "Received block 2",
                                                    "Received block 2"}));
    ASSERT_TRUE(b.modem.wait_for_orders(4));
    for (const auto& o : b.modem.orders()) {
        EXPECT_EQ(o.subtype(), EncoderMsg::MIL_STD_188_141A_INLINK_ACK);
        EXPECT_EQ(o.key_delay(), lc_t::ale_turnaround_ms);
    }
    EXPECT_EQ(b.modem.orders().size(), 4u);

    // A short message is one block, shown as it came; a damaged block is
    // refused and not kept.
    DecoderMsg damaged = block("zzz", false);
    damaged.set_aqc_should_ack(false);
    damaged.set_aqc_should_nak(true);
    hear_block(damaged);
    EXPECT_EQ(order(4).subtype(), EncoderMsg::MIL_STD_188_141A_INLINK_NAK);
    hear_block(block("X-RTE:A@B.C\r\nhi\x1A", true));
    ASSERT_TRUE(eventually([&] { return received().size() == 2; }));
    EXPECT_EQ(received()[1], "X-RTE:A@B.C\r\nhi\x1A");
    EXPECT_EQ(sqlite(mail_file(), "SELECT count(*) FROM email"), "0\n");

    // An in-link word that is no block: reported while the peer stays, the
    // link ends when it leaves.
    DecoderMsg still = answer(false);
    hear(still);
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_LINKED);
    still.set_aqc_link_terminate(true);
    hear(still);
    EXPECT_EQ(lc.state, lc_t::eSTATE_IDLE);
    EXPECT_TRUE(event_seen(LCEVT_CALL_HUNGUP));
}

TEST_F(aqc_mail, routed_message_is_stored_relayed_and_deleted) {
    lc_t& lc = b.lc();

    // The caller's in-link acknowledgement of a mail-transfer link completes
    // it without alerting the operator.
    lc.force_next_state(lc_t::eSTATE_AQC_ACK_WAIT);
    lc.call_resource_type = 11;
    lc.put_linking_with(peer);
    lc.write_text(lc.own_address_in_use, own);
    DecoderMsg ack = word({});
    ack.set_from_address_type("INLINK");
    ack.set_aqc_im_inlink(true);
    hear(ack);
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_LINKED);
    ASSERT_TRUE(event_seen(LCEVT_CALL_LINKED));
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : b.events.events())
            if (e.type() == LCRX_MIL_STD_188_141A_AQC) return !e.link_activity();
        return false;
    }));

    // A routed message of two blocks and the closing block.
    std::string body;
    for (int i = 0; i < 100; ++i) body += char('a' + i % 26);
    const std::string text = "X-RTE:abc>123 @neta.rly\r\n" + body;
    hear(block(text.substr(0, 91), true));
    tx_complete(lc_t::eSTATE_AQC_LINKED);
    hear(block(text.substr(91), false));
    tx_complete(lc_t::eSTATE_AQC_LINKED);
    hear(block("", true, true));
    tx_complete(lc_t::eSTATE_AQC_LINKED);
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(sqlite(mail_file(), "SELECT id, user, length(message) FROM email"),
              "1|abc123@neta.rly|100\n");
    EXPECT_TRUE(b.log.lines_with(body.substr(0, 20)).empty());  // mail stays out of the log

    // The next idle pass relays it: an AQC mail-transfer call to ABC123.
    lc.go_idle();
    access::relay_pass(lc);
    EXPECT_TRUE(lc.relay_pending);
    EXPECT_EQ(lc.relay_message_id, 1);
    EXPECT_EQ(lc.read_text(lc.relay_message), "X-RTE:abc123@neta.rly\r\n" + body);
    EXPECT_TRUE(lc.mail_relay_timer.stopped());
    std::string bytes;
    ASSERT_TRUE(mailbox::selcallcontroller_txmsg().fetch(bytes));
    LinkControllerTxMsg call;
    ASSERT_TRUE(call.ParseFromString(bytes));
    EXPECT_EQ(call.type(), LCTX_MIL_STD_188_141A_AQC);
    EXPECT_EQ(call.subtype(), LinkControllerTxMsg::MIL_STD_188_141A_CALL);
    EXPECT_EQ(call.resource_type(), 11);
    EXPECT_EQ(call.to_address(), "ABC123");
    EXPECT_EQ(call.network(), "NETA");
    ASSERT_EQ(call.channels_size(), 1);
    EXPECT_EQ(call.channels(0).name(), "AUTO");
    EXPECT_TRUE(b.log.lines_with(body.substr(0, 20)).empty());

    // Linked with ABC123, the message goes as a DTM; after the last
    // acknowledgement the record is gone and the link is hung up.
    lc.go_idle();
    lc.force_next_state(lc_t::eSTATE_AQC_LINKED);
    lc.put_in_link_with("ABC123");
    LinkControllerTxMsg dtm;
    dtm.set_type(LCTX_MIL_STD_188_141A_AQC);
    dtm.set_subtype(LinkControllerTxMsg::MIL_STD_188_141A_DTM);
    dtm.set_to_address("ABC123");
    dtm.set_message(lc.read_text(lc.relay_message));
    const size_t before = 3;  // the three block acknowledgements above
    ASSERT_TRUE(b.modem.wait_for_orders(before));
    access::request(lc, dtm);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(b.modem.wait_for_orders(before + size_t(i) + 1));
        EXPECT_EQ(sqlite(mail_file(), "SELECT count(*) FROM email"), "1\n");
        tx_complete(lc_t::eSTATE_AQC_DTM_ARQ_WAIT);
        DecoderMsg a = answer(true);
        a.set_from_address("ABC123");
        hear(a);
    }
    EXPECT_EQ(sqlite(mail_file(), "SELECT count(*) FROM email"), "0\n");
    EXPECT_FALSE(lc.relay_pending);
    ASSERT_TRUE(b.log.wait_for_text("Message relay complete, terminating link."));
    ASSERT_TRUE(mailbox::selcallcontroller_txmsg().fetch(bytes));
    LinkControllerTxMsg hup;
    ASSERT_TRUE(hup.ParseFromString(bytes));
    EXPECT_EQ(hup.type(), LCTX_MIL_STD_188_141A_ALE);
    EXPECT_EQ(hup.subtype(), LinkControllerTxMsg::MIL_STD_188_141A_HUP);
    EXPECT_EQ(hup.to_address(), "ABC123");
}

TEST_F(aqc_mail, relay_pass_keeps_drops_or_calls_by_the_stored_user) {
    lc_t& lc = b.lc();
    struct row {
        const char* user;
        const char* after;  // "kept", "deleted" or "called"
    };
    // Listed newest first: the two relayable records are the oldest.
    const std::vector<row> rows = {
        {"xyz@neta.first", "called"}, {"QRS@NETA.second", "called"},
        {"ABC@NETA", "kept"},         {"ABC@", "kept"},
        {"ABC@NETA.", "kept"},        {"A-B'C@NETA.X", "kept"},
        {"ME1@NETA.X", "kept"},       {"ABC@NETB.X", "deleted"},
        {"ABC@NOWHERE.X", "deleted"},
    };
    for (const row& r : rows) ASSERT_EQ(database_send(&lc.mail_store, r.user, "body"), 0);

    // One call per pass: the newest relayable record first.
    access::relay_pass(lc);
    std::string bytes;
    ASSERT_TRUE(mailbox::selcallcontroller_txmsg().fetch(bytes));
    LinkControllerTxMsg call;
    call.ParseFromString(bytes);
    EXPECT_EQ(call.to_address(), "QRS");
    EXPECT_FALSE(mailbox::selcallcontroller_txmsg().fetch(bytes));
    EXPECT_TRUE(b.log.wait_for_text("no configured network found for NOWHERE dumping message"));
    EXPECT_EQ(sqlite(mail_file(), "SELECT user FROM email ORDER BY id"),
              "xyz@neta.first\nQRS@NETA.second\nABC@NETA\nABC@\nABC@NETA.\nA-B'C@NETA.X\n"
              "ME1@NETA.X\n");

    // Given up (its block never answered), the record goes; the next pass
    // calls the other one.
    lc.relay_pending = true;
    lc.force_next_state(lc_t::eSTATE_AQC_DTM_ARQ_WAIT);
    lc.call_retries_left = 0;
    EXPECT_FALSE(access::block_timeout(lc));
    EXPECT_EQ(sqlite(mail_file(), "SELECT count(*) FROM email WHERE user = 'QRS@NETA.second'"),
              "0\n");
    lc.go_idle();
    access::relay_pass(lc);
    ASSERT_TRUE(mailbox::selcallcontroller_txmsg().fetch(bytes));
    call.ParseFromString(bytes);
    EXPECT_EQ(call.to_address(), "XYZ");
    EXPECT_EQ(lc.read_text(lc.relay_message), "X-RTE:xyz@neta.first\r\nbody");

    // Nothing left to relay: the pass restarts its timer.
    lc.relay_pending = true;
    lc.force_next_state(lc_t::eSTATE_AQC_DTM_ARQ_WAIT);
    lc.call_retries_left = 0;
    access::block_timeout(lc);
    lc.go_idle();
    access::relay_pass(lc);
    EXPECT_FALSE(mailbox::selcallcontroller_txmsg().fetch(bytes));
    EXPECT_FALSE(lc.mail_relay_timer.stopped());
    EXPECT_EQ(sqlite(mail_file(), "SELECT count(*) FROM email"), "5\n");
}

// The whole road of a relay through the controller's own threads: the timer
// pass, the transmit-request thread, the decoder thread and the ends of the
// transmissions; the peer is scripted.
struct aqc_relay : ::testing::Test {
    bench b{[] {
        bench_options o;
        o.complete_each_order = true;
        return o;
    }()};
    Channel ch;
    std::string file;

    void SetUp() override {
        ASSERT_TRUE(b.wait_loaded());
        lc_t& lc = b.lc();
        ch.name = "CH1";
        ch.frequency = 7100000;
        ch.tx = true;
        Network net;
        net.name = "NETA";
        net.type = 5;
        net.preamble = 2000;
        net.channel_names = {ch.name};
        {
            std::lock_guard<std::mutex> lk(lc.channel_list_mutex);
            lc.channels = {ch};
        }
        {
            std::lock_guard<std::mutex> lk(lc.network_list_mutex);
            lc.networks = {net};
        }
        {
            std::lock_guard<std::mutex> lk(lc.address_list_mutex);
            lc.ale_addresses = {AleAddress{own, "NETA", true}};
        }
        lc.enable_lbt = false;
        lc.set_frequency(ch.frequency);
        file = b.dir.path + "/email.db";
    }

    void from_peer(DecoderMsg d) {
        d.set_type(DEC_MIL_STD_188_141A_AQC);
        d.set_from_address("ABC123");
        d.set_frequency(ch.frequency);
        d.set_selcall_type(5);
        std::string bytes;
        d.SerializeToString(&bytes);
        mailbox::decodermsg().deliver(bytes);
    }
    bool state_is(int s) {
        return eventually([&] { return b.lc().state == s; });
    }
    // The block is out and its answer awaited, with the answer's timer armed.
    bool awaiting_answer() {
        lc_t& lc = b.lc();
        return eventually([&] {
            return lc.state == lc_t::eSTATE_AQC_DTM_ARQ_WAIT && !lc.arq_response_timer.stopped();
        });
    }

    // A stored message, relayed up to its DTM waiting for the answer.
    void relay_until_dtm_sent() {
        sqlite(file,
               "INSERT INTO email(user, message) VALUES('abc123@neta.rly', CAST('hello relay' "
               "AS BLOB))");
        ASSERT_EQ(sqlite(file, "SELECT id, user FROM email"), "1|abc123@neta.rly\n");
        b.tick(5100);  // the relay pass
        ASSERT_TRUE(b.modem.wait_for_orders(1));
        EncoderMsg call = b.modem.orders()[0];
        EXPECT_EQ(call.subtype(), EncoderMsg::MIL_STD_188_141A_CALL);
        EXPECT_EQ(call.to_address(0), "ABC123");
        EXPECT_EQ(call.resource_type(), 11);
        ASSERT_TRUE(state_is(lc_t::eSTATE_AQC_CALL_RESPONSE_WAIT));

        DecoderMsg response;
        response.add_to_address(own);
        from_peer(response);
        // Acknowledged, linked, and the stored message goes as a DTM.
        ASSERT_TRUE(b.modem.wait_for_orders(3));
        EncoderMsg dtm = b.modem.orders()[2];
        EXPECT_EQ(b.modem.orders()[1].subtype(), EncoderMsg::MIL_STD_188_141A_ACK);
        EXPECT_EQ(dtm.subtype(), EncoderMsg::MIL_STD_188_141A_DTM);
        EXPECT_EQ(dtm.message(), "X-RTE:abc123@neta.rly\r\nhello relay");
        ASSERT_TRUE(state_is(lc_t::eSTATE_AQC_DTM_ARQ_WAIT));
        EXPECT_EQ(sqlite(file, "SELECT count(*) FROM email"), "1\n");
        ASSERT_TRUE(awaiting_answer());
    }
};

TEST_F(aqc_relay, acknowledged_mail_leaves_the_store_and_the_link_is_left) {
    relay_until_dtm_sent();
    DecoderMsg ack;
    ack.set_from_address_type("INLINK");
    ack.set_aqc_ack(true);
    ack.set_aqc_im_inlink(true);
    from_peer(ack);
    ASSERT_TRUE(b.modem.wait_for_orders(4));
    EncoderMsg leave = b.modem.orders()[3];
    EXPECT_EQ(leave.type(), ENC_MIL_STD_188_141A_AQC);
    EXPECT_EQ(leave.subtype(), EncoderMsg::MIL_STD_188_141A_LEAVE_LINK);
    EXPECT_TRUE(state_is(lc_t::eSTATE_IDLE));
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM email"), "0\n");
    EXPECT_TRUE(b.log.wait_for_text("Message relay complete, terminating link."));
}

TEST_F(aqc_relay, unanswered_mail_is_sent_three_times_then_dropped) {
    lc_t& lc = b.lc();
    ASSERT_EQ(lc.call_retry_count, 2);
    relay_until_dtm_sent();
    for (size_t resent = 1; resent <= 2; ++resent) {
        b.tick(lc.arq_response_timeout_ms + 100);
        ASSERT_TRUE(b.modem.wait_for_orders(3 + resent));
        EXPECT_EQ(b.modem.orders()[2 + resent].message(), b.modem.orders()[2].message());
        ASSERT_TRUE(awaiting_answer());
    }
    b.tick(lc.arq_response_timeout_ms + 100);
    EXPECT_TRUE(b.log.wait_for_text("[MIL-STD-188-141B AQC]: DTM message not acknowledged."));
    EXPECT_EQ(lc.state, lc_t::eSTATE_AQC_LINKED);  // the link stays
    EXPECT_EQ(sqlite(file, "SELECT count(*) FROM email"), "0\n");
    EXPECT_FALSE(lc.relay_pending);
    EXPECT_EQ(b.modem.orders().size(), 5u);
}

TEST(dtm_aggregate, keeps_bytes_whole_and_empties_on_idle) {
    bench b;
    ASSERT_TRUE(b.wait_loaded());
    lc_t& lc = b.lc();
    lc.dtm_aggregate_message_append("");
    EXPECT_EQ(lc.dtm_aggregate_message_size(), 0u);
    lc.dtm_aggregate_message_append(std::string("a\0b", 3));
    lc.dtm_aggregate_message_append("c");
    EXPECT_EQ(lc.dtm_aggregate_message_get(), std::string("a\0bc", 4));
    lc.go_idle();
    EXPECT_EQ(lc.dtm_aggregate_message_size(), 0u);
    EXPECT_EQ(lc.dtm_aggregate_message_get(), "");
}

}  // namespace

}  // namespace tavrel

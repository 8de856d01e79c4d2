// The called side of an ALE call over the air: a scripted peer's call and
// acknowledgement, and the controller's response, each turned into audio by
// the real transmit chain, given white noise at 0 dB SNR (in 3 kHz) and
// decoded by the real receive chain; the decoder's reports go to the
// controller as the modem delivers them. 0 dB lies 7 dB above the receiver's
// 1 % word-error point, so every call comes through.
#include <vector>

#include "link/tests/rx_fixture.h"
#include "modem/channel/rx_chain.h"
#include "modem/channel/tx_chain.h"
#include "modem/sim/channel.h"

namespace tavrel {

namespace {

using namespace rx_test;

struct collecting_port : tx_port {
    std::vector<float> samples;  // 48 kHz
    bool play(const float* s, unsigned long n, bool, bool) override {
        samples.insert(samples.end(), s, s + n);
        return true;
    }
    void tap(const float*, int) override {}
    bool abort_requested() override { return false; }
    void take_abort() override {}
};

struct collecting_output : rx_output {
    std::vector<DecoderMsg> reports;
    void report(const DecoderMsg& m) override { reports.push_back(m); }
    void decoder_log(const std::string&) override {}
    void log(const std::string&) override {}
};

// What a receiver on the channel's frequency reports of the order's
// transmission heard through the noise.
std::vector<DecoderMsg> over_the_air(EncoderMsg order, unsigned seed) {
    tx_chain tx;
    collecting_port port;
    port.samples.assign(48000, 0.0f);  // the receiver listens before it starts
    tx.handle(order, port);
    port.samples.resize(port.samples.size() + 2 * 48000, 0.0f);
    sim::channel_settings air;
    air.rate = 48000;
    air.snr_db = 0;
    air.seed = seed;
    const std::vector<float> heard = sim::apply_channel(port.samples, air);

    rx_chain rx;
    rx_state st;
    st.radio_frequency = ale_hz;
    collecting_output out;
    std::vector<double> hz(rx_chain::max_input, ale_hz);
    std::vector<float> s8(rx_chain::max_decimated);
    std::vector<double> f8(rx_chain::max_decimated);
    for (size_t pos = 0; pos < heard.size(); pos += rx_chain::max_input) {
        const int n = static_cast<int>(std::min<size_t>(rx_chain::max_input, heard.size() - pos));
        const int m = rx.decimate(heard.data() + pos, hz.data(), n, s8.data(), f8.data());
        rx.decode(s8.data(), f8.data(), m, st, out);
    }
    return out.reports;
}

const DecoderMsg* ale_message(const std::vector<DecoderMsg>& reports) {
    for (const DecoderMsg& d : reports)
        if (d.type() == DEC_MIL_STD_188_141A_ALE) return &d;
    return nullptr;
}

EncoderMsg peer_order(EncoderMsg::EncoderSubtype subtype) {
    EncoderMsg o;
    o.set_type(ENC_MIL_STD_188_141A_ALE);
    o.set_subtype(subtype);
    o.add_to_address("ME1");
    o.set_from_address("PEER");
    o.set_from_address_type(5);
    o.set_lqa_report(true);
    o.set_lqa_ber(4);
    o.set_lqa_sinad(18);
    return o;
}

using linkcontroller_air = fixture;

TEST_F(linkcontroller_air, a_peer_call_through_noise_is_answered_and_linked) {
    linkcontroller& lc = b.lc();
    // The peer calls; every report of the receiver reaches the controller.
    const auto call = over_the_air(peer_order(EncoderMsg::MIL_STD_188_141A_CALL), 11);
    const DecoderMsg* heard_call = ale_message(call);
    ASSERT_NE(heard_call, nullptr);
    EXPECT_EQ(heard_call->from_address(), "PEER");
    rx(call);
    ASSERT_EQ(lc.state, linkcontroller::eSTATE_ALE_RESPONSE);

    // The controller's response, heard by the peer.
    EncoderMsg response = orders(1)[0];
    EXPECT_EQ(response.subtype(), EncoderMsg::MIL_STD_188_141A_RESPONSE);
    EXPECT_TRUE(response.lqa_report());
    EXPECT_EQ(response.lqa_ber(), heard_call->ber());
    EXPECT_EQ(response.lqa_sinad(), heard_call->sinad());
    EXPECT_EQ(response.tune_preamble(), 0);
    const auto response_reports = over_the_air(response, 12);
    const DecoderMsg* heard_response = ale_message(response_reports);
    ASSERT_NE(heard_response, nullptr);
    ASSERT_EQ(heard_response->to_address_size(), 1);
    EXPECT_EQ(heard_response->to_address(0), "PEER");
    EXPECT_EQ(heard_response->from_address(), "ME1");
    EXPECT_TRUE(heard_response->lqa_report());

    // The response has left: the controller waits for the acknowledgement.
    modem_standin::complete_tx();
    ASSERT_TRUE(eventually([&] { return lc.state == linkcontroller::eSTATE_ALE_ACK_WAIT; }));
    rx(over_the_air(peer_order(EncoderMsg::MIL_STD_188_141A_ACK), 13));
    EXPECT_EQ(lc.state, linkcontroller::eSTATE_ALE_LINKED);
    EXPECT_TRUE(has(LCEVT_CALL_LINKED));
    EXPECT_EQ(first(LCEVT_CALL_LINKED).from_address(), "PEER");
    EXPECT_EQ(first(LCEVT_LQA).lqa_ber_outbound(), 4);
    EXPECT_TRUE(lc.in_link_with("PEER"));
}

}  // namespace

}  // namespace tavrel

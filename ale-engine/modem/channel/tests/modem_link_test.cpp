// ALE and AQC-ALE calls across two modem channels through the real chains:
// channel 0 transmits over an SDR audio channel, the test (the SDR driver)
// carries its audio with light noise into the receive queue of the
// receive-only channel 1, which reports what it decoded on the bus.
#include <gtest/gtest.h>

#include "modem/sim/channel.h"
#include "modem/sim/wav.h"
#include "test_support.h"

namespace tavrel {

using namespace modem_test;

namespace {

class ModemChannelPair : public PrimaryModemChannel {
public:
    static constexpr double rx_frequency = 7102000.0;

    void SetUp() override {
        PrimaryModemChannel::SetUp();
        ai1 = std::make_unique<sdr_audioif>(true);
        ASSERT_EQ(ai1->load_config(), 0);
        m1 = std::make_unique<tavrel::modem>(ai1.get(), 1);
    }
    void TearDown() override {
        ai1->stop();
        m1->stop();
        PrimaryModemChannel::TearDown();
    }

    // Received audio at 48 kHz through the channel simulator's white noise
    // at 30 dB SNR (in 3 kHz), three seconds of it after the end.
    static void deliver(sdr_audioif& to, std::vector<float> x) {
        x.resize(x.size() + 3 * 48000, 0.0f);
        sim::channel_settings air;
        air.rate = 48000;
        air.snr_db = 30;
        air.seed = 3;
        x = sim::apply_channel(x, air);
        for (size_t pos = 0; pos < x.size(); pos += 4800) {
            const size_t n = std::min<size_t>(4800, x.size() - pos);
            to.buf_push_back(x.data() + pos, rx_frequency, n);
        }
    }
    void carry() {
        ASSERT_TRUE(play_out(true, 20000));
        std::vector<float> x;
        for (auto& p : out) x.push_back(p.sample);
        deliver(*ai1, x);
    }

    // The report of `type` on both decoder mailboxes, the same bytes on each.
    static DecoderMsg report(int type) {
        auto lc = collect<DecoderMsg>(mailbox::decodermsg(), type, 1, 15000);
        auto be = collect<DecoderMsg>(mailbox::decodermsg_stub(), type, 1, 2000);
        EXPECT_EQ(lc.size(), 1u);
        EXPECT_EQ(be.size(), 1u);
        if (lc.empty() || be.empty()) return DecoderMsg();
        EXPECT_EQ(lc[0].SerializeAsString(), be[0].SerializeAsString());
        return lc[0];
    }

    static EncoderMsg call(int type) {
        EncoderMsg o;
        o.set_type(static_cast<MessageType>(type));
        o.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
        o.add_to_address("ABC");
        o.set_from_address("XYZ");
        o.set_from_address_type(5);
        o.set_preamble_length(0);
        return o;
    }

    std::unique_ptr<sdr_audioif> ai1;
    std::unique_ptr<tavrel::modem> m1;
};

TEST_F(ModemChannelPair, AleCallCrossesToTheAuxiliaryChannel) {
    order(call(ENC_MIL_STD_188_141A_ALE));
    carry();
    DecoderMsg r = report(DEC_MIL_STD_188_141A_ALE);
    ASSERT_EQ(r.to_address_size(), 1);
    EXPECT_EQ(r.to_address(0), "ABC");
    EXPECT_EQ(r.from_address(), "XYZ");
    EXPECT_EQ(r.selcall_type(), 6);
    EXPECT_EQ(r.logical_channel(), 1);
    EXPECT_EQ(r.id(), "XYZ");  // the own call it read at start-up
    EXPECT_EQ(r.frequency(), rx_frequency);
    EXPECT_TRUE(eventually([&] { return radio->count(PTT_OFF) == 1; }));
    EXPECT_EQ(radio->requests(), (std::vector<int>{SET_MODE_DATA, PTT_ON, PTT_OFF}));
}

TEST_F(ModemChannelPair, AqcCallCrossesAndARecordedResponseIsDecodedOnChannel0) {
    order(call(ENC_MIL_STD_188_141A_AQC));
    carry();
    DecoderMsg r = report(DEC_MIL_STD_188_141A_AQC);
    ASSERT_EQ(r.to_address_size(), 1);
    EXPECT_EQ(r.to_address(0), "ABC");
    EXPECT_EQ(r.from_address(), "XYZ");
    EXPECT_EQ(r.selcall_type(), 5);
    EXPECT_EQ(r.logical_channel(), 1);
    EXPECT_TRUE(eventually([&] { return radio->count(PTT_OFF) == 1; }));
    EXPECT_EQ(radio->requests(), (std::vector<int>{SET_MODE_DATA, PTT_ON, PTT_OFF}));

    // ABC's response, made by a transmit chain of its own and kept as a
    // recording, comes back on channel 0.
    struct wav_port : tavrel::tx_port {
        bool play(const float* s, unsigned long n, bool, bool) override {
            x.insert(x.end(), s, s + n);
            return true;
        }
        void tap(const float*, int) override {}
        bool abort_requested() override { return false; }
        void take_abort() override {}
        std::vector<float> x;
    } port;
    tavrel::tx_chain abc;
    EncoderMsg resp = call(ENC_MIL_STD_188_141A_AQC);
    resp.set_subtype(EncoderMsg::MIL_STD_188_141A_RESPONSE);
    resp.set_to_address(0, "XYZ");
    resp.set_from_address("ABC");
    abc.handle(resp, port);
    const std::string path =
        testing::TempDir() + "/aqc_response_" + std::to_string(getpid()) + ".wav";
    ASSERT_TRUE(sim::write_wav(path, port.x, 48000));
    std::vector<float> recorded;
    int rate = 0;
    std::string err;
    ASSERT_TRUE(sim::read_wav(path, recorded, rate, err)) << err;
    ASSERT_EQ(rate, 48000);
    std::remove(path.c_str());
    ASSERT_TRUE(eventually([&] { return !ai->tx_queued() && m->get_source_tap_enable(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // receiver unmuted after TX
    deliver(*ai, recorded);
    DecoderMsg back = report(DEC_MIL_STD_188_141A_AQC);
    ASSERT_EQ(back.to_address_size(), 1);
    EXPECT_EQ(back.to_address(0), "XYZ");
    EXPECT_EQ(back.from_address(), "ABC");
    EXPECT_EQ(back.logical_channel(), 0);
    EXPECT_EQ(back.id(), "XYZ");
}

}  // namespace

}  // namespace tavrel

// Every call the CCIR 493-4 encoder builds, through 48 kHz audio (the
// transmit chain's 6:1 interpolation, the receive chain's 1:6 decimation)
// into the decoder and out as DecoderMsg reports.
#include <gtest/gtest.h>

#include <functional>

#include "modem/sim/channel.h"
#include "modem/sim/selcall_rx.h"
#include "modem/sim/signals.h"
#include "test_support.h"

namespace tavrel {

namespace {

using build_fn = std::function<int(ccir493_4_encoder&)>;
constexpr double radio_hz = 7'100'000.0;

// The call's audio at 48 kHz: `lead` seconds of silence, the call, one
// second after it; in white noise at snr_db (in 3 kHz) when it is finite.
std::vector<float> air48k(const build_fn& build, double lead = 0.3, double snr_db = INFINITY,
                          const std::function<void(std::vector<float>&)>& damage = nullptr) {
    auto enc = ccir_test::fsk_encoder();
    EXPECT_EQ(build(*enc), 0);
    std::vector<float> call = ccir_test::render(*enc, 8000);
    if (damage) damage(call);
    std::vector<float> x(static_cast<size_t>(lead * 8000), 0.0f);
    x.insert(x.end(), call.begin(), call.end());
    x.insert(x.end(), 8000, 0.0f);
    sim::channel_settings air;
    air.rate = 48000;
    air.snr_db = snr_db;
    air.seed = 7;
    return sim::apply_channel(sim::interpolate_to_48k(x), air);
}

std::vector<DecoderMsg> receive(const std::vector<float>& x48k, sim::selcall_rx_options opt = {}) {
    if (opt.frequency == 0.0) opt.frequency = radio_hz;
    opt.selcal = false;
    return sim::run_selcall_decoders(sim::decimate_to_8k(x48k), opt);
}

std::vector<DecoderMsg> of_type(const std::vector<DecoderMsg>& all, MessageType t) {
    std::vector<DecoderMsg> out;
    for (const auto& m : all)
        if (m.type() == t) out.push_back(m);
    return out;
}

}  // namespace

TEST(Ccir493RoundTrip, EveryBuiltCallDecodes) {
    struct call {
        const char* name;
        build_fn build;
        int type;  // message type of the report; 0: the call is refused
        const char* to;
        const char* from;
        const char* message;
    };
    const unsigned ms = 2000;
    const call calls[] = {
        {"selective", [&](auto& e) { return e.encode_selcall(ms, 1234, 5678); }, 120, "1234",
         "5678", ""},
        {"six-digit", [&](auto& e) { return e.encode_selcall(ms, 123456, 567890); }, 120, "123456",
         "567890", ""},
        {"test", [&](auto& e) { return e.encode_testcall(ms, 1234, 5678); }, 123, "1234", "5678",
         ""},
        {"vertex", [&](auto& e) { return e.encode_vx_selcall(ms, 1234, 5678); }, 120, "1234",
         "5678", ""},
        {"vertex test", [&](auto& e) { return e.encode_vx_testcall(ms, 1234, 5678); }, 123, "1234",
         "5678", ""},
        {"open page", [&](auto& e) { return e.encode_open_pagecall(ms, 1234, 5678, "HELLO", 5); },
         116, "1234", "5678", "HELLO"},
        {"open page of one character",
         [&](auto& e) { return e.encode_open_pagecall(ms, 1234, 5678, "A", 1); }, 116, "1234",
         "5678", "A"},
        {"open page in lower case",
         [&](auto& e) { return e.encode_open_pagecall(ms, 1234, 5678, "see me", 6); }, 116, "1234",
         "5678", "see me"},
        {"icom page",
         [&](auto& e) { return e.encode_icom_pagecall(ms, 1234, 5678, "MEET AT 5", 9); }, 102,
         "1234", "5678", "MEET AT 5"},
        {"icom page ack",
         [&](auto& e) { return e.encode_icom_pagecall_ack(ms, 1234, 5678, "OK", 2); }, 126, "1234",
         "5678", ""},
        {"codan page", [&](auto& e) { return e.encode_codan_pagecall(ms, 1234, 5678, "QSY 7", 5); },
         102, "1234", "5678", "QSY 7"},
        {"status request", [&](auto& e) { return e.encode_statusreq(ms, 1234, 5678); }, 103, "1234",
         "5678", ""},
        {"status response",
         [&](auto& e) {
             return e.encode_statusres(ms, 1234, 5678, 300, 112, 122, 9, 15, 1, 2, 2, 0, 4321);
         },
         110, "1234", "5678", ""},
        {"location request", [&](auto& e) { return e.encode_gpsreq(ms, 1234, 5678); }, 125, "1234",
         "5678", ""},
        {"location", [&](auto& e) { return e.encode_gpsloc(ms, 1234, 5678, 51.5, -0.125, 0); }, 121,
         "1234", "5678", ""},
        {"emergency",
         [&](auto& e) { return e.encode_open_emergency_gps(ms, 1234, 5678, -33.875, 151.25, 0); },
         122, "1234", "5678", ""},
        {"ondrix selective", [&](auto& e) { return e.encode_ondrix_selcall(ms, "AB", "OWN1"); },
         124, "AB", "OWN1", ""},
        {"ondrix test", [&](auto& e) { return e.encode_ondrix_testcall(ms, "BASE", "MOBILE7"); },
         127, "BASE", "MOBILE7", ""},
        {"ondrix page",
         [&](auto& e) { return e.encode_ondrix_pagecall(ms, "AB", "OWN1", "CALL ME", true); }, 102,
         "AB", "OWN1", "CALL ME"},
        {"ondrix page without ack",
         [&](auto& e) { return e.encode_ondrix_pagecall(ms, "AB", "OWN1", "NO ACK", false); }, 102,
         "AB", "OWN1", "NO ACK"},
        {"ondrix page ack", [&](auto& e) { return e.encode_ondrix_pagecall_ack(ms, "AB", "OWN1"); },
         126, "AB", "OWN1", ""},
        // Calls this receiver has no rule for: refused, not misread.
        {"telephone", [&](auto& e) { return e.encode_codan_telcall(ms, 1234, 5678, "12345"); }, 0,
         "", "", ""},
        {"hang-up", [&](auto& e) { return e.encode_icom_hangupcall(ms, 1234, 5678); }, 0, "", "",
         ""},
        {"icom status request", [&](auto& e) { return e.encode_icom_statusreq(ms, 1234, 5678); }, 0,
         "", "", ""},
        {"ondrix telephone",
         [&](auto& e) { return e.encode_ondrix_telcall(ms, "AB", "OWN1", "5551234"); }, 0, "", "",
         ""},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        auto reports = receive(air48k(c.build));
        auto decoded = of_type(reports, DEC_CCIR_493_4);
        if (c.type == 0) {
            EXPECT_TRUE(decoded.empty());
            EXPECT_EQ(of_type(reports, DEC_CCIR_DECODER_ABORT_EVENT).size(), 1u);
            continue;
        }
        ASSERT_EQ(decoded.size(), 1u);
        const DecoderMsg& m = decoded[0];
        EXPECT_EQ(m.message_type(), c.type);
        ASSERT_EQ(m.to_address_size(), 1);
        EXPECT_EQ(m.to_address(0), c.to);
        EXPECT_EQ(m.from_address(), c.from);
        EXPECT_EQ(m.message(), c.message);
        EXPECT_EQ(m.selcall_type(), 4);
        EXPECT_EQ(m.frequency(), radio_hz);
        EXPECT_EQ(m.id(), "modemtool");
        if (c.type == 121) {
            EXPECT_DOUBLE_EQ(m.gps_lat(), 51.5);
            EXPECT_DOUBLE_EQ(m.gps_lon(), -0.125);
        }
        if (c.type == 122) {
            EXPECT_DOUBLE_EQ(m.gps_lat(), -33.875);
            EXPECT_DOUBLE_EQ(m.gps_lon(), 151.25);
        }
        EXPECT_TRUE(of_type(reports, DEC_CCIR_DECODER_ABORT_EVENT).empty());
    }
}

TEST(Ccir493RoundTrip, OndrixSignatureNeedsTheSameConstants) {
    auto x = air48k([](auto& e) { return e.encode_ondrix_selcall(2000, "AB", "OWN1"); });
    sim::selcall_rx_options other;
    other.ondrix.k1 = (other.ondrix.k1 + 1) % 128;
    auto reports = receive(x, other);
    EXPECT_TRUE(of_type(reports, DEC_CCIR_493_4).empty());
    EXPECT_EQ(of_type(reports, DEC_CCIR_DECODER_ABORT_EVENT).size(), 1u);
    EXPECT_EQ(of_type(receive(x), DEC_CCIR_493_4).size(), 1u);
}

TEST(Ccir493RoundTrip, EveryDxCopyLostDecodesFromRx) {
    // Overwrite every DX word of the call (after 20 dot words and the
    // phasing) with a steady mark tone: ten 1 bits never pass the check.
    const size_t dots = 20, word = 800, lead = 159;  // the modulator's delay line
    size_t step = 2 * word;
    auto damage = [&](std::vector<float>& a) {
        const size_t first = lead + (dots + 12) * word;
        const size_t end = a.size() - 160;  // before the tail
        for (size_t w = first; w + word <= end; w += step)
            for (size_t i = 0; i < word; ++i)
                a[w + i] = 0.79f * std::sin(2 * M_PI * ccir493_4::mark_hz * i / 8000.0);
    };
    struct {
        build_fn build;
        int type;
    } calls[] = {
        {[](auto& e) { return e.encode_gpsloc(2000, 1234, 5678, 51.5, -0.125, 0); }, 121},
        {[](auto& e) { return e.encode_ondrix_selcall(2000, "AB", "OWN1"); }, 124},
    };
    for (const auto& c : calls) {
        auto decoded = of_type(receive(air48k(c.build, 0.3, INFINITY, damage)), DEC_CCIR_493_4);
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(decoded[0].message_type(), c.type);
        if (c.type == 121) {
            EXPECT_DOUBLE_EQ(decoded[0].gps_lon(), -0.125);
        }
    }
    step = word;  // both copies lost: nothing to decode
    EXPECT_TRUE(
        of_type(receive(air48k(calls[0].build, 0.3, INFINITY, damage)), DEC_CCIR_493_4).empty());
}

TEST(Ccir493RoundTrip, AnyStartTimeClockErrorAndOffset) {
    // The call starts anywhere within a bit (480 samples at 48 kHz), in
    // noise at -3 dB (in 3 kHz; 99 % decode at about -4.5 dB), or clean
    // with the receiver's clock 1 % off or the tones 60 Hz off (the clock
    // and the offset applied at 8 kHz, the start and the noise at 48 kHz).
    auto enc = ccir_test::fsk_encoder();
    ASSERT_EQ(enc->encode_selcall(2000, 8152, 3907), 0);
    std::vector<float> x8(2400, 0.0f);
    const std::vector<float> call = ccir_test::render(*enc, 8000);
    x8.insert(x8.end(), call.begin(), call.end());
    x8.insert(x8.end(), 8000, 0.0f);
    const double power = sim::active_power(sim::interpolate_to_48k(x8), 48000);
    struct condition {
        double snr_db, clock_ppm, offset_hz;
    };
    const condition conditions[] = {{-3, 0, 0},
                                    {INFINITY, 10000, 0},
                                    {INFINITY, -10000, 0},
                                    {INFINITY, 0, 60},
                                    {INFINITY, 0, -60}};
    for (const auto& c : conditions) {
        sim::channel_settings at8k;
        at8k.clock_ppm = c.clock_ppm;
        at8k.offset_hz = c.offset_hz;
        const std::vector<float> x48 = sim::interpolate_to_48k(sim::apply_channel(x8, at8k));
        for (int start = 0; start < 480; start += 30) {
            SCOPED_TRACE(::testing::Message() << c.snr_db << " dB, " << c.clock_ppm << " ppm, "
                                              << c.offset_hz << " Hz, start " << start);
            std::vector<float> x(start, 0.0f);
            x.insert(x.end(), x48.begin(), x48.end());
            sim::channel_settings at48k;
            at48k.rate = 48000;
            at48k.signal_power = power;
            at48k.snr_db = c.snr_db;
            at48k.seed = 100 + start;
            auto decoded = of_type(receive(sim::apply_channel(x, at48k)), DEC_CCIR_493_4);
            ASSERT_EQ(decoded.size(), 1u);
            EXPECT_EQ(decoded[0].to_address(0), "8152");
            EXPECT_EQ(decoded[0].from_address(), "3907");
        }
    }
}

TEST(Ccir493RoundTrip, WeakCallsFromEveryStartTime) {
    // At -5 dB (in 3 kHz) about 98.5 % of calls decode in the benchmark. A
    // bit synchroniser that kept its wide pull-in loop through the phasing
    // slipped a bit now and then there: the phasing matched at a word
    // boundary the call's words no longer had, and 6 of these 32 were lost.
    auto enc = ccir_test::fsk_encoder();
    ASSERT_EQ(enc->encode_selcall(2000, 8152, 3907), 0);
    std::vector<float> x8(2400, 0.0f);
    const std::vector<float> call = ccir_test::render(*enc, 8000);
    x8.insert(x8.end(), call.begin(), call.end());
    x8.insert(x8.end(), 8000, 0.0f);
    const std::vector<float> x48 = sim::interpolate_to_48k(x8);
    const double power = sim::active_power(x48, 48000);
    int decoded = 0;
    for (int start = 0; start < 480; start += 15) {
        std::vector<float> x(start, 0.0f);
        x.insert(x.end(), x48.begin(), x48.end());
        sim::channel_settings noise;
        noise.rate = 48000;
        noise.signal_power = power;
        noise.snr_db = -5;
        noise.seed = 500 + start;
        for (const auto& m : of_type(receive(sim::apply_channel(x, noise)), DEC_CCIR_493_4)) {
            EXPECT_EQ(m.to_address(0), "8152") << start;  // never a wrong call
            EXPECT_EQ(m.from_address(), "3907") << start;
            ++decoded;
        }
    }
    EXPECT_GE(decoded, 30);
}

TEST(Ccir493RoundTrip, DotPatternRaisesDetections) {
    // Four seconds of light noise (31 dB SNR) first: the call detector
    // decides only once it has 101 windows of history.
    auto x = air48k([](auto& e) { return e.encode_selcall(3000, 1234, 5678); }, 4.0, 31);
    sim::selcall_rx_options opt;
    opt.detections = true;
    auto reports = receive(x, opt);
    std::vector<std::string> calls;
    bool channel = false;
    for (const auto& m : reports) {
        if (m.type() == DEC_DECODER_CALL_DETECT_EVENT) calls.push_back(m.call_type());
        if (m.type() == DEC_DECODER_CHAN_DETECT_EVENT) channel = true;
        if (m.type() == DEC_CCIR_493_4) break;
    }
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "DOT");
    EXPECT_EQ(calls.back(), "SYNC");
    EXPECT_TRUE(channel);
    EXPECT_EQ(of_type(reports, DEC_CCIR_493_4).size(), 1u);

    // The same with no radio frequency known: the detector gives an abort.
    opt.frequency = 0.0;
    auto no_freq = sim::run_selcall_decoders(sim::decimate_to_8k(x), opt);
    EXPECT_TRUE(of_type(no_freq, DEC_DECODER_CHAN_DETECT_EVENT).empty());
    EXPECT_FALSE(of_type(no_freq, DEC_CCIR_DECODER_ABORT_EVENT).empty());
}

}  // namespace tavrel

// The transmit and receive chains without threads: repeat counts and
// refusals of the transmit chain, and the receive chain's decimation
// measured against noise.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bus/mailboxes.h"
#include "modem/channel/resample.h"
#include "modem/channel/rx_chain.h"
#include "modem/channel/tx_chain.h"
#include "modem/selcal/selcal_decoder.h"
#include "modem/sim/channel.h"
#include "modem/sim/signals.h"

namespace tavrel {

namespace {

// Records what the chain plays; keys always succeed.
class recording_port : public tavrel::tx_port {
public:
    bool play(const float* s, unsigned long n, bool eom, bool key) override {
        samples.insert(samples.end(), s, s + n);
        if (key && n) keyed = true;
        eoms += eom;
        return true;
    }
    void tap(const float*, int n) override { tapped += n; }
    bool abort_requested() override { return false; }
    void take_abort() override {}
    std::vector<float> samples;
    bool keyed = false;
    int eoms = 0;
    long tapped = 0;
};

TEST(TxChain, RepeatCounts) {
    using tavrel::tx_chain;
    struct row {
        int preamble, unit, want;
    } rows[] = {{392, 392, 1},      {393, 392, 2}, {0, 392, 0},  {-5, 392, 0},
                {1000, 2 * 392, 2}, {784, 784, 1}, {100, 0, -1}, {0, 0, 0}};
    for (auto r : rows)
        EXPECT_EQ(tx_chain::repeat_count(r.preamble, r.unit), r.want)
            << r.preamble << "/" << r.unit;
    EXPECT_EQ(tx_chain::roundUp(5, 3), 6);
    EXPECT_EQ(tx_chain::roundUp(6, 3), 6);
    EXPECT_EQ(tx_chain::roundUp(5, 0), 5);
}

// Orders the chain must refuse play nothing and key nothing.
TEST(TxChain, RefusedOrdersPlayNothing) {
    tavrel::tx_chain chain;
    auto make = [](int type, int sub, const std::string& to, const std::string& from) {
        EncoderMsg o;
        o.set_type(static_cast<MessageType>(type));
        o.set_subtype(static_cast<EncoderMsg::EncoderSubtype>(sub));
        if (!to.empty()) o.add_to_address(to);
        o.set_from_address(from);
        o.set_preamble_length(1000);
        return o;
    };
    const std::vector<EncoderMsg> orders = {
        make(ENC_CCIR_493_4_OPEN, EncoderMsg::CCIR_493_4_SELECTIVE, "12a4", "5678"),
        make(ENC_CCIR_493_4_OPEN, EncoderMsg::CCIR_493_4_SELECTIVE, "1234", "99999999999999"),
        make(ENC_CCIR_493_4_OPEN, EncoderMsg::CCIR_493_4_SELECTIVE, "", "5678"),
        make(ENC_CCIR_493_4_VERTEX, EncoderMsg::CCIR_493_4_PAGE, "1234", "5678"),
        make(ENC_MIL_STD_188_141A_ALE, EncoderMsg::MIL_STD_188_141A_SOUND, "", ""),
        make(ENC_MIL_STD_188_141A_ALE, EncoderMsg::MIL_STD_188_141A_DTM, "ABC", "XYZ"),
        make(ENC_MIL_STD_188_141A_ALE, EncoderMsg::MIL_STD_188_141A_INLINK_ACK, "ABC", "XYZ"),
        make(ENC_MIL_STD_188_141A_AQC, EncoderMsg::MIL_STD_188_141A_AMD, "ABC", "XYZ"),
        make(ENC_MIL_STD_188_141A_AQC400, EncoderMsg::MIL_STD_188_141A_CALL, "ABC", "XYZ"),
        make(EMPTY, 0, "", ""),
    };
    for (auto o : orders) {
        recording_port port;
        testing::internal::CaptureStderr();
        chain.handle(o, port);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(port.samples.empty()) << o.type() << "/" << o.subtype();
        EXPECT_FALSE(port.keyed);
        EXPECT_EQ(port.eoms, 0);
        EXPECT_FALSE(err.empty()) << o.type() << "/" << o.subtype();
    }
}

// Preambles of an ALE order: tune wins over vox, silence comes whole, a
// vox preamble is cut to one second.
TEST(TxChain, AlePreambles) {
    tavrel::tx_chain chain;
    auto call = [] {
        EncoderMsg o;
        o.set_type(ENC_MIL_STD_188_141A_ALE);
        o.set_subtype(EncoderMsg::MIL_STD_188_141A_CALL);
        o.add_to_address("ABC");
        o.set_from_address("XYZ");
        return o;
    };
    recording_port bare;
    auto o = call();
    chain.handle(o, bare);
    const size_t words = bare.samples.size() - tavrel::tx_chain::eom_silence;
    ASSERT_GT(words, 0u);
    struct row {
        int tune, silence, vox;
        size_t extra;  // 8 kHz samples before the words
    } rows[] = {
        {0, 300, 0, 2400}, {0, 0, 1500, 8000}, {1200, 0, 1500, 9600}, {0, 300, 500, 2400 + 4000}};
    for (auto r : rows) {
        recording_port port;
        auto p = call();
        p.set_tune_preamble(r.tune);
        p.set_silence_preamble(r.silence);
        p.set_vox_preamble(r.vox);
        chain.handle(p, port);
        EXPECT_EQ(port.samples.size(), words + tavrel::tx_chain::eom_silence + 6 * r.extra)
            << r.tune << "/" << r.silence << "/" << r.vox;
        EXPECT_EQ(port.tapped, static_cast<long>(words / 6 + r.extra));
    }
}

// What noise added at 48 kHz costs in signal to noise after a decimator,
// against noise of the same density (variance 1) added at 8 kHz: the output
// noise power of white noise of variance 6 at 48 kHz, relative to the power
// gain of a 1 kHz tone.
double noise_cost_db(const std::function<int(const float*, int, float*)>& decimate) {
    auto out_power = [&](const std::vector<float>& in) {
        std::vector<float> out(in.size() / 6 + 1);
        const int m = decimate(in.data(), static_cast<int>(in.size()), out.data());
        double p = 0;
        for (int i = 100; i < m; ++i) p += out[i] * out[i];
        return p / (m - 100);
    };
    // Variance 6 over 24 kHz is 0.75 in 3 kHz: against a unit power signal,
    // an SNR of 10 log10(4/3) dB.
    sim::channel_settings white;
    white.rate = 48000;
    white.signal_power = 1;
    white.snr_db = 10 * std::log10(4.0 / 3.0);
    white.seed = 7;
    const std::vector<float> noise = sim::apply_channel(std::vector<float>(48000 * 4, 0.0f), white);
    std::vector<float> tone(48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::sqrt(2.0f) * std::sin(2 * M_PI * 1000.0 * i / 48000.0);
    const double noise_p = out_power(noise);
    return 10 * std::log10(noise_p / out_power(tone));
}

TEST(RxDecimation, NoiseAt48kHzCostsNoMoreThanOneDecibel) {
    tavrel::rx_decimator dec;
    auto ours = [&](const float* in, int n, float* out) {
        return dec.execute(in, nullptr, n, out, nullptr);
    };
    EXPECT_LT(std::fabs(noise_cost_db(ours)), 1.0);

    // Tone gain across the band the decoders use.
    for (float hz : {300.0f, 1000.0f, 1870.0f, 2500.0f, 3000.0f}) {
        dec.reset();
        std::vector<float> in(48000), out(8000);
        for (int i = 0; i < 48000; ++i) in[i] = std::sin(2 * M_PI * hz * i / 48000.0);
        dec.execute(in.data(), nullptr, 48000, out.data(), nullptr);
        double p = 0;
        for (int i = 100; i < 8000; ++i) p += out[i] * out[i];
        EXPECT_NEAR(10 * std::log10(2 * p / 7900), 0.0, 0.5) << hz;
    }

    // The resampler without an anti-alias filter lets the whole 4 to 24 kHz
    // band fold in.
    rresamp_rrrf plain = rresamp_rrrf_create_kaiser(1, 6, 12, 0.5f, 60.0f);
    auto unfiltered = [&](const float* in, int n, float* out) {
        for (int i = 0; i < n / 6; ++i)
            rresamp_rrrf_execute(plain, const_cast<float*>(in + 6 * i), out + i);
        return n / 6;
    };
    EXPECT_GT(noise_cost_db(unfiltered), 6.0);  // about 7.8 dB
    rresamp_rrrf_destroy(plain);
}

// Decimation keeps the frequency of the first of six inputs and drops a
// partial group at the end of a pull.
TEST(RxDecimation, FrequenciesAndPartialGroups) {
    tavrel::rx_chain chain;
    std::vector<float> in(1443, 0.0f), out(300);
    std::vector<double> f(1443), fo(300);
    for (int i = 0; i < 1443; ++i) f[i] = 1000.0 + i;
    EXPECT_EQ(chain.decimate(in.data(), f.data(), 1443, out.data(), fo.data()), 240);
    EXPECT_EQ(fo[0], 1000.0);
    EXPECT_EQ(fo[239], 1000.0 + 6 * 239);
}

}  // namespace

namespace {

// Records the reports with the number of the 80-sample piece they came on.
struct piece_reports : tavrel::rx_output {
    void report(const DecoderMsg& m) override { got.push_back({piece, m.type()}); }
    void decoder_log(const std::string&) override {}
    void log(const std::string&) override {}
    int piece = 0;
    std::vector<std::pair<int, int>> got;  // piece, type
    int piece_of(int type) const {
        for (auto& g : got)
            if (g.second == type) return g.first;
        return -1;
    }
};

piece_reports receive(const std::vector<float>& x8k) {
    tavrel::rx_chain chain;
    tavrel::rx_state st;
    st.id = "XYZ";
    st.selcall_enable = true;
    st.selcal_enable = true;
    piece_reports out;
    const std::vector<double> f(tavrel::rx_chain::piece, 7100000.0);
    for (size_t at = 0; at + tavrel::rx_chain::piece <= x8k.size(); at += tavrel::rx_chain::piece) {
        chain.decode(x8k.data() + at, f.data(), tavrel::rx_chain::piece, st, out);
        ++out.piece;
    }
    return out;
}

// A CCIR 493-4 call and a SELCAL code that complete on the same piece of
// audio are both reported: one decoder's result never hides another's.
TEST(RxChain, CallsCompletingOnTheSamePieceAreBothReported) {
    tavrel::tx_chain tx;
    ASSERT_EQ(tx.selcall_encoder.encode_selcall(2000, 1234, 5678), 0);
    std::vector<float> ccir, block(8000);
    for (int n; (n = tx.selcall_encoder.work(block.data(), 8000)) > 0;)
        ccir.insert(ccir.end(), block.begin(), block.begin() + n);
    ccir.resize(ccir.size() + 16000, 0.0f);

    // SELCAL "AB-CD": two one-second tone pairs 200 ms apart.
    std::vector<float> selcal(8000 * 3, 0.0f);
    auto pair = [&](int a, int b, size_t from) {
        for (size_t i = 0; i < 8000; ++i)
            selcal[from + i] =
                0.3f * std::sin(2 * M_PI * SelCalDecoder::tone_frequency(a) * i / 8000.0) +
                0.3f * std::sin(2 * M_PI * SelCalDecoder::tone_frequency(b) * i / 8000.0);
    };
    pair(0, 1, 0);
    pair(2, 3, 9600);

    const int pc = receive(ccir).piece_of(DEC_CCIR_493_4);
    const int ps = receive(selcal).piece_of(DEC_SELCAL);
    ASSERT_GE(pc, 0);
    ASSERT_GE(ps, 0);
    // Shift the CCIR call until both complete on one piece. The SELCAL
    // decoder reports on the boundaries of its own analysis frames, the CCIR
    // decoder on any bit, and the mix moves a moment by a piece or two: the
    // shift is found by trial.
    const int lead = 400;  // pieces of silence before the SELCAL code
    int shift = lead + ps - pc, c = -1, s = -2;
    for (int tries = 0; tries < 8 && c != s; ++tries) {
        std::vector<float> mix(80 * (2 * lead) + ccir.size() + selcal.size(), 0.0f);
        for (size_t i = 0; i < selcal.size(); ++i) mix[80 * lead + i] += selcal[i];
        for (size_t i = 0; i < ccir.size(); ++i) mix[80 * shift + i] += ccir[i];
        piece_reports both = receive(mix);
        c = both.piece_of(DEC_CCIR_493_4);
        s = both.piece_of(DEC_SELCAL);
        ASSERT_GE(c, 0);
        ASSERT_GE(s, 0);
        shift += s - c;
    }
    EXPECT_EQ(c, s);
}

// An ALE call, a CCIR 493-4 call and a SELCAL code at 8 kHz, one after the
// other with gaps between them, in light noise (36 dB SNR in 3 kHz); `bad_at`
// gets the start of each gap before a call.
std::vector<float> three_calls(std::vector<size_t>& bad_at) {
    std::vector<float> x;
    auto gap = [&](size_t n) { x.resize(x.size() + n, 0.0f); };
    tavrel::tx_chain tx;
    std::vector<float> block(8000);
    gap(4000);
    bad_at.push_back(x.size());
    gap(4000);
    EXPECT_EQ(tx.ale_encoder.encode_ale_call_probe(0, "ABC", "XYZ", 0, 0, 0, false, 0, 0, false,
                                                   false, 0, false, false, 0, 0, false, false, 0),
              0);
    for (int n; (n = tx.ale_encoder.work(block.data(), 8000)) > 0;)
        x.insert(x.end(), block.begin(), block.begin() + n);
    gap(4000);
    bad_at.push_back(x.size());
    gap(4000);
    EXPECT_EQ(tx.selcall_encoder.encode_selcall(1000, 1234, 5678), 0);
    for (int n; (n = tx.selcall_encoder.work(block.data(), 8000)) > 0;)
        x.insert(x.end(), block.begin(), block.begin() + n);
    gap(8000);
    bad_at.push_back(x.size());
    gap(4000);
    // SELCAL "AB-CD": two one-second tone pairs 200 ms apart.
    for (int pair : {0, 2}) {
        const size_t at = x.size();
        gap(8000);
        for (size_t i = 0; i < 8000; ++i)
            for (int t : {pair, pair + 1})
                x[at + i] +=
                    0.3f * std::sin(2 * M_PI * SelCalDecoder::tone_frequency(t) * i / 8000.0);
        gap(1600);
    }
    gap(12000);
    sim::channel_settings air;
    air.snr_db = 36;
    air.seed = 7;
    return sim::apply_channel(x, air);
}

// Whatever comes in ahead of a call, every decoder still decodes it: a
// sample that is no number, an infinity or a value no audio path delivers
// once met would leave a decoder's sums or smoothers broken for good. Fed
// at 8 kHz straight to the decoders' entry and at 48 kHz through the
// decimator.
TEST(RxChain, DecodersKeepDecodingAfterNonFiniteAndAbsurdSamples) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    struct {
        const char* what;
        std::vector<float> bad;
    } rows[] = {
        {"nothing", {}},
        {"NaN", {nan}},
        {"+inf", {inf}},
        {"-inf", {-inf}},
        {"1e30", {1e30f}},
        {"-1e30", {-1e30f}},
        {"largest float", {big}},
        {"a burst of each", {nan, 1e30f, -inf, -1e30f, big, inf, nan, 1e30f, -1e30f}},
    };
    std::vector<size_t> at8;
    const std::vector<float> clean8 = three_calls(at8);
    const std::vector<float> clean48 = tavrel::tx_chain::channel_audio(clean8);
    for (int rate : {8000, 48000}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + " at " + std::to_string(rate));
            std::vector<float> x = rate == 8000 ? clean8 : clean48;
            for (size_t a : at8)
                for (size_t i = 0; i < row.bad.size(); ++i) x[a * (rate / 8000) + i] = row.bad[i];
            tavrel::rx_chain chain;
            chain.ale_decoder.set_trace_stream(nullptr);
            tavrel::rx_state st;
            st.id = "XYZ";
            st.selcall_enable = st.selcal_enable = true;
            piece_reports out;
            if (rate == 8000) {
                const std::vector<double> f(tavrel::rx_chain::piece, 7100000.0);
                for (size_t a = 0; a + tavrel::rx_chain::piece <= x.size();
                     a += tavrel::rx_chain::piece)
                    chain.decode(x.data() + a, f.data(), tavrel::rx_chain::piece, st, out);
            } else {
                const int pull = tavrel::rx_chain::pull_size;
                const std::vector<double> f(pull, 7100000.0);
                std::vector<float> dec(tavrel::rx_chain::max_decimated);
                std::vector<double> fd(tavrel::rx_chain::max_decimated);
                for (size_t a = 0; a + pull <= x.size(); a += pull) {
                    const int b =
                        chain.decimate(x.data() + a, f.data(), pull, dec.data(), fd.data());
                    chain.decode(dec.data(), fd.data(), b, st, out);
                }
            }
            mailbox::log().drain();
            EXPECT_GE(out.piece_of(DEC_MIL_STD_188_141A_ALE), 0);
            EXPECT_GE(out.piece_of(DEC_CCIR_493_4), 0);
            EXPECT_GE(out.piece_of(DEC_SELCAL), 0);
        }
    }
}

// The answer-back a called station's transmit chain plays, through the
// channel at 48 kHz off tune and in noise, reaches the caller's receive chain
// (decimator, then the decoders in pieces) as one revertive report: as far
// off and as deep in noise as a selective call still decodes. A steady
// tone on the same frequency, a test revertive landing there, and CW from
// 12 to 30 wpm on 550 to 800 Hz (dashes and the gaps between letters as long
// as the revertive's bursts and gaps at 18 wpm) raise none.
TEST(RxChain, ReportsARevertiveOffTuneInNoise) {
    auto played = [](int sub) {
        tavrel::tx_chain tx;
        EncoderMsg o;
        o.set_type(ENC_CCIR_493_4_OPEN);
        o.set_subtype(static_cast<EncoderMsg::EncoderSubtype>(sub));
        recording_port port;
        tx.handle(o, port);
        EXPECT_TRUE(port.keyed);
        return port.samples;
    };
    const std::vector<float> revertive = played(EncoderMsg::CCIR_493_4_SELECTIVE_REVERTIVE);
    const std::vector<float> test = played(EncoderMsg::CCIR_493_4_TEST_REVERTIVE);
    std::vector<float> steady(48000 * 4);
    for (size_t i = 0; i < steady.size(); ++i)
        steady[i] = 0.5f * std::sin(2 * M_PI * 650.0 * i / 48000.0);
    // CW from a hand key (every element and gap up to 20 % off), as the
    // transmitter's interpolator brings it to 48 kHz.
    auto cw = [](const char* text, double wpm, double hz) {
        return sim::interpolate_to_48k(sim::morse(text, wpm, hz, 0.2, unsigned(wpm * hz)));
    };
    struct row {
        const char* what;
        std::vector<float> signal;
        double offset_hz, snr_db;
        int lead;  // 48 kHz samples of silence first
        size_t reports;
    } rows[] = {
        {"revertive", revertive, -100, -3, 0, 1},
        {"revertive", revertive, 100, -3, 4321, 1},
        {"revertive", revertive, 150, 0, 777, 1},
        {"revertive", revertive, -150, -3, 12345, 1},
        {"steady tone", steady, 0, -3, 0, 0},
        {"test revertive", test, -150, 10, 0, 0},
        {"CW CQ at 12 wpm on 600 Hz", cw("CQ DE K1ABC K", 12, 600), 0, 15, 0, 0},
        {"CW report at 15 wpm on 800 Hz", cw("5NN 5NN TU", 15, 800), 0, 15, 99, 0},
        {"CW VVV at 18 wpm on 650 Hz", cw("VVV DE G4ABC", 18, 650), 0, 15, 0, 0},
        {"CW report at 18 wpm on 650 Hz", cw("5NN 5NN TU", 18, 650), 0, INFINITY, 0, 0},
        {"CW CQ at 20 wpm on 700 Hz", cw("CQ CQ DE K1ABC", 20, 700), 0, 15, 4321, 0},
        {"CW end at 22 wpm on 650 Hz", cw("R TNX 73 SK", 22, 650), 0, 15, 0, 0},
        {"CW VVV at 25 wpm on 550 Hz", cw("VVV VVV DE G4ABC", 25, 550), 0, 15, 0, 0},
        {"CW CQ at 30 wpm on 750 Hz", cw("CQ DE JA1XYZ", 30, 750), 0, 15, 0, 0},
    };
    unsigned seed = 40;
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.what) + " " + std::to_string(r.offset_hz) + " Hz, " +
                     std::to_string(r.snr_db) + " dB");
        std::vector<float> x(size_t(r.lead), 0.0f);
        x.insert(x.end(), r.signal.begin(), r.signal.end());
        x.resize(x.size() + 48000, 0.0f);
        sim::channel_settings air;
        air.rate = 48000;
        air.offset_hz = r.offset_hz;
        air.snr_db = r.snr_db;
        air.seed = ++seed;
        x = sim::apply_channel(x, air);

        tavrel::rx_chain chain;
        tavrel::rx_state st;
        st.id = "XYZ";
        st.selcall_enable = st.selcal_enable = st.ale_enable = true;
        chain.ale_decoder.set_trace_stream(nullptr);
        piece_reports out;
        const int pull = tavrel::rx_chain::pull_size;
        const std::vector<double> f(pull, 7100000.0);
        std::vector<float> dec(tavrel::rx_chain::max_decimated);
        std::vector<double> fd(tavrel::rx_chain::max_decimated);
        for (size_t a = 0; a + pull <= x.size(); a += pull) {
            const int b = chain.decimate(x.data() + a, f.data(), pull, dec.data(), fd.data());
            chain.decode(dec.data(), fd.data(), b, st, out);
        }
        mailbox::log().drain();
        size_t n = 0;
        for (const auto& g : out.got) n += g.second == DEC_CCIR_493_4_REVERTIVE;
        EXPECT_EQ(n, r.reports);
    }
}

}  // namespace

}  // namespace tavrel

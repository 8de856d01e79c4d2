// The receiver, fed with the transmitter's audio through the channel
// simulator: acquisition, rate decision, data, end of message and loss of
// signal.
#include "modem/ms110a/mil_std_188_110a_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "modem/ms110a/mil_std_188_110a_encoder.h"
#include "modem/ms110a/mil_std_188_110a_sync_gen.h"
#include "modem/sim/channel.h"
#include "test_support.h"

namespace tavrel {

namespace {

// The real audio of one transmission of `payload`.
std::vector<float> transmit(int rate, bool long_il, const std::vector<uint8_t>& payload) {
    mil_std_188_110a_encoder enc;
    enc.set_rate(rate);
    enc.set_long_interleave(long_il);
    std::vector<std::complex<float>> out;
    enc.run(2, true, payload.data(), static_cast<unsigned>(payload.size()), out);
    std::vector<float> audio;
    audio.reserve(out.size());
    for (const auto& s : out) audio.push_back(s.real());
    return audio;
}

// The audio of any channel-symbol stream through the transmitter's
// modulation stages, the filters run out behind it.
std::vector<float> modulate(std::vector<uint8_t> symbols) {
    mil_std_188_110a_encoder enc;
    std::vector<std::complex<float>> points, shaped, resampled, out;
    enc.psk_encode(symbols, points);
    points.resize(points.size() + 40, std::complex<float>(0, 0));
    enc.matched_filter(points, shaped);
    enc.resample(shaped, resampled);
    enc.mixer_run(resampled, out);
    std::vector<float> audio;
    audio.reserve(out.size());
    for (const auto& s : out) audio.push_back(s.real());
    return audio;
}

std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<size_t>(seconds * 48000), 0.0f);
}

void append(std::vector<float>& a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
}

struct reception {
    std::vector<std::vector<uint8_t>> messages;  // bytes of each ended transmission
    std::vector<int> rates;
    std::vector<mil_std_188_110a_decoder::end_t> ends;
    std::vector<uint8_t> open;  // bytes of a transmission not ended
};

// Feeds the audio in the modem's 30 ms blocks.
reception receive(mil_std_188_110a_decoder& dec, const std::vector<float>& audio) {
    reception r;
    for (size_t at = 0; at < audio.size(); at += 1440) {
        const unsigned n = static_cast<unsigned>(std::min<size_t>(1440, audio.size() - at));
        std::vector<uint8_t> out;
        const int rc = dec.run(2, audio.data() + at, n, out);
        r.open.insert(r.open.end(), out.begin(), out.end());
        if (rc == 1) {
            r.messages.push_back(r.open);
            r.rates.push_back(dec.get_rate());
            r.ends.push_back(dec.last_end());
            r.open.clear();
        }
    }
    return r;
}

// One transmission between a short silence and `tail` seconds of it,
// through a fresh receiver.
reception receive_alone(const std::vector<float>& tx, double tail = 0.5) {
    std::vector<float> audio = silence(0.3);
    append(audio, tx);
    append(audio, silence(tail));
    mil_std_188_110a_decoder dec;
    return receive(dec, audio);
}

// One transmission between silences, through white noise (signal power 0:
// measured on the audio).
reception receive_in_noise(const std::vector<float>& tx, double snr_db = 15, double lead = 0.25,
                           double tail = 1.5, double signal_power = 0.42 * 0.42,
                           unsigned seed = 1) {
    std::vector<float> audio = silence(lead);
    append(audio, tx);
    append(audio, silence(tail));
    sim::channel_settings ch;
    ch.rate = 48000;
    ch.snr_db = snr_db;
    ch.signal_power = signal_power;
    ch.seed = seed;
    audio = sim::apply_channel(audio, ch);
    mil_std_188_110a_decoder dec;
    return receive(dec, audio);
}

TEST(Ms110aDecoder, CleanLoopbackEveryRate) {
    struct row {
        int rate;
        bool long_il;
        size_t bytes;
    };
    const row rows[] = {{1, false, 300}, {2, false, 300}, {3, false, 200}, {4, false, 100},
                        {5, false, 60},  {6, false, 30},  {7, false, 12},  {8, false, 120},
                        {7, true, 12},   {3, true, 200}};
    for (const row& c : rows) {
        const auto data = ms110a_test::payload(c.bytes, static_cast<unsigned>(c.rate));
        std::vector<float> audio = silence(0.37);
        append(audio, transmit(c.rate, c.long_il, data));
        append(audio, silence(1.0));
        mil_std_188_110a_decoder dec;
        const reception r = receive(dec, audio);
        ASSERT_EQ(r.messages.size(), 1u) << "rate " << c.rate << " long " << c.long_il;
        EXPECT_EQ(r.messages[0], data) << "rate " << c.rate << " long " << c.long_il;
        EXPECT_EQ(r.rates[0], c.rate);
        EXPECT_EQ(dec.get_long_interleave(), c.long_il);
        EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::end_of_message);
        EXPECT_TRUE(r.open.empty());
        // The flush after the end (at 75 bit/s zero patterns, the scrambler
        // sequence as probes are) leads no search back into it.
        EXPECT_EQ(dec.late_detections(), 0u) << "rate " << c.rate << " long " << c.long_il;
        EXPECT_EQ(dec.last_end(), mil_std_188_110a_decoder::end_of_message);
    }
}

// The standard's SNR for each rate (in 3 kHz, on white noise here), with
// the carrier off by up to 40 Hz, the receiver's clock off by 100 ppm and
// the transmission starting at an odd moment.
TEST(Ms110aDecoder, NoiseOffsetAndClock) {
    struct row {
        int rate;
        double snr_db;
        double offset_hz;
        double ppm;
        size_t bytes;
    };
    const row rows[] = {{2, 10, 40, 100, 600}, {3, 11, -40, -100, 300}, {4, 7, 25, 100, 100},
                        {5, 7, -30, -100, 50}, {6, 5, 40, 100, 25},     {7, 2, -40, 100, 8},
                        {8, 11, 0, 0, 240}};
    for (const row& c : rows) {
        const auto data = ms110a_test::payload(c.bytes, static_cast<unsigned>(c.rate) + 100);
        std::vector<float> audio = silence(0.5 + 0.0123 * c.rate);
        append(audio, transmit(c.rate, false, data));
        append(audio, silence(1.0));
        sim::channel_settings ch;
        ch.rate = 48000;
        ch.snr_db = c.snr_db;
        ch.offset_hz = c.offset_hz;
        ch.clock_ppm = c.ppm;
        ch.seed = static_cast<unsigned>(c.rate);
        audio = sim::apply_channel(audio, ch);
        mil_std_188_110a_decoder dec;
        const reception r = receive(dec, audio);
        ASSERT_EQ(r.messages.size(), 1u) << "rate " << c.rate;
        EXPECT_EQ(r.messages[0], data) << "rate " << c.rate << " off " << c.offset_hz << " ppm "
                                       << c.ppm << " snr " << c.snr_db;
        EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::end_of_message) << "rate " << c.rate;
    }
}

// A carrier 90 Hz off, outside the +-75 Hz the waveform allows, at each
// rate's table SNR: the searches' offset can settle 50 Hz off, where the
// probes still match and every data symbol is wrong. What is delivered is
// the payload (from a block on, when the preamble was missed) or nothing,
// never bytes of that; at 75 Hz every byte comes.
TEST(Ms110aDecoder, OffsetBeyondTheRangeDeliversNothingWrong) {
    const int bps[] = {0, 2400, 2400, 1200, 600, 300, 150, 75, 1200};
    const double snr[] = {0, 10, 10, 11, 7, 7, 5, 2, 11};
    for (const int rate : {2, 3, 6}) {
        for (const double hz : {-90.0, 90.0, 75.0}) {
            // Two seconds of payload: at 90 Hz the preamble is missed and
            // the transmission found by its probes.
            const auto data = ms110a_test::payload(static_cast<size_t>(bps[rate] / 4),
                                                   static_cast<unsigned>(rate));
            std::vector<float> audio = silence(0.3);
            append(audio, transmit(rate, false, data));
            append(audio, silence(0.8));
            sim::channel_settings ch;
            ch.rate = 48000;
            ch.snr_db = snr[rate];
            ch.offset_hz = hz;
            ch.seed = static_cast<unsigned>(rate);
            audio = sim::apply_channel(audio, ch);
            mil_std_188_110a_decoder dec;
            const reception r = receive(dec, audio);
            const std::string what = "rate " + std::to_string(rate) + " at " + std::to_string(hz);
            EXPECT_TRUE(r.open.empty()) << what;
            ASSERT_LE(r.messages.size(), 1u) << what;
            if (std::abs(hz) <= 75) {
                ASSERT_EQ(r.messages.size(), 1u) << what;
                EXPECT_EQ(r.messages[0], data) << what;
            } else if (!r.messages.empty()) {
                const auto& got = r.messages[0];
                ASSERT_LE(got.size(), data.size()) << what;
                EXPECT_TRUE(
                    std::equal(got.begin(), got.end(), data.end() - static_cast<long>(got.size())))
                    << what;
            }
        }
    }
}

// The standard's two-path fading channels (two equal Rayleigh paths) at the
// standard's SNR for each rate, with the carrier and the clock a little
// off: 2 ms apart with 1 Hz Doppler spread for 2400 to 600 bit/s, 5 ms with
// 5 Hz for 300 to 75 bit/s. Two transmissions a rate, each with its own
// fading; every one must end by its pattern. The standard's mark (1e-5 of
// the bits, on average over long runs) cannot be resolved in these few
// thousand bits, and one fade in a two-second transmission may cost a few
// dozen: the gate is 3e-2 of each rate's bits, where a receiver without an
// equaliser loses 1e-1 to 5e-1 and most transmissions. 75 bit/s is taken 3
// dB above the standard's 2 dB, where its preamble is not always found.
TEST(Ms110aDecoder, TwoPathFading) {
    struct row {
        int rate;
        double snr_db, delay_ms, doppler_hz;
        size_t bytes;
    };
    const row rows[] = {{2, 18, 2, 1, 600}, {3, 11, 2, 1, 300}, {4, 7, 2, 1, 150},
                        {5, 7, 5, 5, 75},   {6, 5, 5, 5, 40},   {7, 5, 5, 5, 20}};
    for (const row& c : rows) {
        long errors = 0, bits = 0;
        for (unsigned k = 0; k < 2; ++k) {
            const unsigned seed = static_cast<unsigned>(10 * c.rate) + k;
            const auto data = ms110a_test::payload(c.bytes, seed);
            std::vector<float> audio = silence(0.2 + 0.1 * k);
            append(audio, transmit(c.rate, false, data));
            append(audio, silence(1.0));
            sim::channel_settings ch;
            ch.rate = 48000;
            ch.snr_db = c.snr_db;
            ch.fading = true;
            ch.delay_ms = c.delay_ms;
            ch.doppler_hz = c.doppler_hz;
            ch.offset_hz = k ? 7 : -7;
            ch.clock_ppm = k ? 50 : -50;
            ch.seed = seed;
            audio = sim::apply_channel(audio, ch);
            mil_std_188_110a_decoder dec;
            const reception r = receive(dec, audio);
            ASSERT_EQ(r.messages.size(), 1u) << "rate " << c.rate << " seed " << seed;
            EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::end_of_message) << "rate " << c.rate;
            ASSERT_EQ(r.messages[0].size(), data.size()) << "rate " << c.rate;
            for (size_t i = 0; i < data.size(); ++i)
                errors += __builtin_popcount(static_cast<unsigned>(data[i] ^ r.messages[0][i]));
            bits += static_cast<long>(8 * data.size());
        }
        EXPECT_LE(errors, bits * 3 / 100) << "rate " << c.rate;
    }
}

// 75 bit/s as another modem sends it: the independent reference's symbols
// (its mapping written from the waveform's table: dibits through the Gray
// map, then the pattern) are received whole, short and long interleave.
TEST(Ms110aDecoder, SeventyFiveBpsFromTheReference) {
    for (bool long_il : {false, true}) {
        const auto data = ms110a_test::payload(long_il ? 12 : 30, long_il ? 75u : 76u);
        std::vector<float> audio = silence(0.3);
        append(audio, modulate(ms110a_test::reference(7, long_il, data)));
        append(audio, silence(0.5));
        mil_std_188_110a_decoder dec;
        const reception r = receive(dec, audio);
        ASSERT_EQ(r.messages.size(), 1u) << "long " << long_il;
        EXPECT_EQ(r.messages[0], data) << "long " << long_il;
        EXPECT_EQ(r.rates[0], 7);
        EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::end_of_message);
    }
}

// Two transmissions from one transmitter with no gap between them: the
// first ends by its pattern with all its bytes, the second is received
// whole after it.
TEST(Ms110aDecoder, BackToBackFromOneTransmitter) {
    mil_std_188_110a_encoder enc;
    enc.set_rate(8);
    enc.set_long_interleave(false);
    const auto first = ms110a_test::payload(66, 31), second = ms110a_test::payload(120, 32);
    std::vector<std::complex<float>> out;
    ASSERT_EQ(enc.run(2, true, first.data(), 66, out), 0);
    ASSERT_EQ(enc.run(2, true, second.data(), 120, out), 0);
    std::vector<float> audio = silence(0.2);
    for (const auto& x : out) audio.push_back(x.real());
    append(audio, silence(0.5));
    mil_std_188_110a_decoder dec;
    const reception r = receive(dec, audio);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0], first);
    EXPECT_EQ(r.messages[1], second);
    EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::end_of_message);
    EXPECT_EQ(r.ends[1], mil_std_188_110a_decoder::end_of_message);
}

// A preamble that leads to no reception, and the transmission after it is
// received: one of a rate this receiver does not take (4800 bit/s,
// uncoded) is refused; one followed by something that is not its rate's
// data (random symbols, whose "probes" never match) is dropped when its
// first block is in, nothing delivered.
TEST(Ms110aDecoder, PreambleWithoutAReceptionThenNextTransmission) {
    for (const int rate : {0, 3}) {
        mil_std_188_110a_sync_gen gen;
        std::vector<unsigned> syms;
        gen.generate(rate, false, syms);
        std::vector<uint8_t> symbols(syms.begin(), syms.end());
        const auto junk = ms110a_test::payload(2 * 1440, 17);
        for (uint8_t b : junk) symbols.push_back(rate == 0 ? 0 : b & 7);
        std::vector<float> audio = silence(0.2);
        append(audio, modulate(symbols));
        append(audio, silence(0.3));
        const auto data = ms110a_test::payload(90, 7);
        append(audio, transmit(3, false, data));
        append(audio, silence(0.5));
        mil_std_188_110a_decoder dec;
        const reception r = receive(dec, audio);
        if (rate == 0)
            EXPECT_GE(dec.refused(), 1u);
        else
            EXPECT_EQ(dec.dropped(), 1u);
        ASSERT_EQ(r.messages.size(), 1u) << "rate " << rate;
        EXPECT_EQ(r.messages[0], data) << "rate " << rate;
        EXPECT_EQ(r.rates[0], 3);
    }
}

// Zeros in the data are data: a long run of them neither ends the
// reception nor loses what follows.
TEST(Ms110aDecoder, LongZeroRunSurvives) {
    auto data = ms110a_test::payload(100, 9);
    data.insert(data.begin() + 40, 400, 0);
    const reception r = receive_alone(transmit(3, false, data));
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], data);
    EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::end_of_message);
}

// A transmission cut off mid-way ends as loss of signal, once; every
// complete interleaver block before the cut is decoded, its tail included.
TEST(Ms110aDecoder, LossOfSignalKeepsCompleteBlocks) {
    const auto data = ms110a_test::payload(600, 11);
    std::vector<float> tx = transmit(3, false, data);
    // Preamble (0.6 s) and five of the 1200 bit/s blocks (0.6 s, 90 bytes
    // each), then a third of the sixth.
    tx.resize(static_cast<size_t>(48000 * (0.6 + 5.33 * 0.6)));
    const reception r = receive_in_noise(tx);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::loss_of_signal);
    ASSERT_GE(r.messages[0].size(), 5u * 90);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 5 * 90, r.messages[0].begin()));
}

// An interleaver block that decoded as noise (its audio drowned in noise
// loud enough that the probes' level rides it out, as in a deep fade): when
// the signal is lost right after it, as after a transmission whose last
// block faded, none of it goes out (payload end, end pattern and flush
// decoded as noise would), nor when only the flush's zeros follow it; when
// signal follows, it goes out as ever.
TEST(Ms110aDecoder, BlockDecodedAsNoiseGoesOutOnlyWhenTheSignalGoesOn) {
    struct row {
        int rate;
        size_t block_bytes;
        size_t payload;
        bool last;  // the drowned block is the transmission's last
    };
    // (350 bytes: the flush runs on into the next block, which decodes as
    // zeros; the drowned block is still the last of the payload.)
    const row rows[] = {
        {2, 180, 300, true}, {3, 90, 150, true}, {2, 180, 350, true}, {2, 180, 500, false}};
    for (const row& c : rows) {
        const auto data = ms110a_test::payload(c.payload, 21);
        std::vector<float> tx = transmit(c.rate, false, data);
        // The second data block, after the 0.6 s preamble and the first.
        const size_t block = 28800;
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 0.84f);
        for (size_t i = 2 * block; i < 3 * block && i < tx.size(); ++i) tx[i] = noise(rng);
        const reception r = receive_in_noise(tx);
        const std::string what =
            "rate " + std::to_string(c.rate) + " payload " + std::to_string(c.payload);
        ASSERT_EQ(r.messages.size(), 1u) << what;
        const std::vector<uint8_t>& got = r.messages[0];
        const size_t good = c.block_bytes - 8;  // the Viterbi decoder may err near the noise
        if (c.last) {
            EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::loss_of_signal) << what;
            EXPECT_GE(got.size(), good) << what;
            EXPECT_LE(got.size(), c.block_bytes) << what;
            EXPECT_TRUE(
                std::equal(data.begin(), data.begin() + static_cast<long>(good), got.begin()))
                << what;
        } else {
            EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::end_of_message) << what;
            ASSERT_EQ(got.size(), data.size()) << what;
            EXPECT_TRUE(
                std::equal(data.begin(), data.begin() + static_cast<long>(good), got.begin()))
                << what;
            const size_t after = 2 * c.block_bytes + 8;
            EXPECT_TRUE(std::equal(data.begin() + static_cast<long>(after), data.end(),
                                   got.begin() + static_cast<long>(after)))
                << what;
        }
    }
}

// Near the lowest SNR at which 2400 bit/s works on one path every block's
// decoded bits, coded again, miss about as much of what was received as a
// block decoded from noise would: a transmission cut off there after its
// fourth block still hands out all four, errors and all.
TEST(Ms110aDecoder, LastBlockAtLowSnrGoesOutLikeTheOthers) {
    const auto data = ms110a_test::payload(1200, 23);
    std::vector<float> tx = transmit(2, false, data);
    tx.resize(static_cast<size_t>(48000 * (0.6 + 4.2 * 0.6)));
    const reception r = receive_in_noise(tx, 3);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::loss_of_signal);
    EXPECT_EQ(r.messages[0].size(), 4u * 180);
    long errors = 0;
    for (size_t i = 0; i < std::min<size_t>(r.messages[0].size(), 4 * 180); ++i)
        errors += __builtin_popcount(static_cast<unsigned>(r.messages[0][i] ^ data[i]));
    EXPECT_LT(errors, 4 * 180 * 8 / 4);
}

// A long preamble's first block with its last count pattern faded to a
// third and carrying the next block's value (the count read one lower; the
// patterns either side, the same in both blocks, faded with it so that the
// filters' delay leaves nothing of the true one):
// read from that block alone the data would start a block early and every
// interleaver block would be misplaced; the next block's count puts it
// right.
TEST(Ms110aDecoder, LongPreambleCountMisreadInAFade) {
    for (const int rate : {2, 6}) {
        const auto data = ms110a_test::payload(rate == 2 ? 900 : 60, 21);
        std::vector<float> tx = transmit(rate, true, data);
        const size_t pattern = 20 * mil_std_188_110a::pattern_length,
                     block = 20 * mil_std_188_110a::preamble_block, at = 12 * pattern;
        for (size_t i = 0; i < 3 * pattern; ++i) tx[at + i] = 0.3f * tx[block + at + i];
        const reception r = receive_in_noise(tx, 12, 0.3, 1.0, 0, 5);
        ASSERT_EQ(r.messages.size(), 1u) << "rate " << rate;
        EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::end_of_message) << "rate " << rate;
        EXPECT_EQ(r.messages[0], data) << "rate " << rate;
    }
}

// An end pattern that decodes with a few bit errors (a fade over it) is
// still the end when the flush's zeros follow it: neither it nor the flush
// goes out as payload. Made by sending the damaged pattern and zeros as
// payload, no true end behind them: the transmission just stops after its
// last whole block. Up to 8 errors the flush shows it; 9 to 12 only when
// nothing but zeros follows to the end of the reception, 13 to 16 only when
// those are at least the flush's 18 bytes; beyond that it is payload. A
// near pattern inside payload is payload too.
TEST(Ms110aDecoder, DamagedEndPatternBeforeItsFlushEndsTheMessage) {
    struct row {
        int rate;
        uint32_t damage;  // bits flipped in 4B65A5B2
        size_t zeros;     // bytes after it
        bool is_end;
        size_t tail;     // random bytes after the zeros
        bool near_tail;  // the payload ends in bytes 12 bits off the pattern
    };
    const row rows[] = {
        {3, 0x01000201, 200, true, 0, false}, {6, 0x10101010, 40, true, 0, false},
        {2, 0x11111111, 400, true, 0, false}, {4, 0x00000007, 100, true, 0, false},
        {3, 0x0F0F0E00, 200, true, 0, false}, {3, 0x1F0F0F00, 200, true, 0, false},
        {3, 0x1F1F0F00, 200, true, 0, false}, {3, 0x0F0F0F0F, 12, false, 100, false},
        {6, 0xD8000000, 40, true, 0, true}};
    for (const row& c : rows) {
        auto data = ms110a_test::payload(c.rate == 6 ? 30 : 150, c.damage);
        if (c.near_tail) {
            // 73 00 94 and the damaged pattern's first byte are 12 bits off
            // it, with little but zeros behind: the true end, 4 bits off,
            // must win.
            const uint8_t tail[3] = {0x73, 0x00, 0x94};
            std::copy(tail, tail + 3, data.end() - 3);
        }
        std::vector<uint8_t> sent = data;
        for (int k = 0; k < 4; ++k)
            sent.push_back(mil_std_188_110a::eom_bytes[k] ^
                           static_cast<uint8_t>(c.damage >> (24 - 8 * k)));
        sent.resize(sent.size() + c.zeros, 0);
        const auto more = ms110a_test::payload(c.tail, 3);
        sent.insert(sent.end(), more.begin(), more.end());
        mil_std_188_110a_encoder enc;
        enc.set_rate(c.rate);
        std::vector<std::complex<float>> tx;
        enc.run(2, false, sent.data(), static_cast<unsigned>(sent.size()), tx);
        std::vector<float> audio = silence(0.3);
        for (const auto& x : tx) audio.push_back(x.real());
        append(audio, silence(1.0));
        mil_std_188_110a_decoder dec;
        const reception r = receive(dec, audio);
        const std::string what = "rate " + std::to_string(c.rate) + " damage " +
                                 std::to_string(__builtin_popcount(c.damage));
        ASSERT_EQ(r.messages.size(), 1u) << what;
        if (c.is_end) {
            EXPECT_EQ(r.messages[0], data) << what;
            EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::end_of_message) << what;
        } else {
            // Too damaged: payload, up to the last whole block.
            ASSERT_GE(r.messages[0].size(), data.size() + 4) << what;
            EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + static_cast<long>(data.size()) + 4,
                                   r.messages[0].begin()))
                << what;
            EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::loss_of_signal) << what;
        }
    }
    // Near the pattern inside payload: 8 bits off with random bytes behind,
    // 4 bits off with ten zero bytes (too few for a flush) behind, 10 bits
    // off with 30 zero bytes and then more payload behind.
    auto data = ms110a_test::payload(200, 5);
    for (int k = 0; k < 4; ++k) data[60 + k] = mil_std_188_110a::eom_bytes[k] ^ 0x21;
    for (int k = 0; k < 4; ++k) data[120 + k] = mil_std_188_110a::eom_bytes[k] ^ 0x10;
    std::fill(data.begin() + 124, data.begin() + 134, 0);
    for (int k = 0; k < 4; ++k)
        data[150 + k] =
            mil_std_188_110a::eom_bytes[k] ^ static_cast<uint8_t>(0x0F0F0300 >> (24 - 8 * k));
    std::fill(data.begin() + 154, data.begin() + 184, 0);
    const reception r = receive_alone(transmit(3, false, data));
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], data);
    EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::end_of_message);
}

// Voice messages of 1 to 150 frames (six bytes each), back to back: each
// ends by its own end pattern with every frame, whatever the length leaves
// of the last interleaver block.
TEST(Ms110aDecoder, EveryVoiceLengthEndsByItsPattern) {
    const int lengths[] = {1,  2,  3,  4,  5,  14, 15,  16,  29, 30,
                           31, 44, 45, 46, 74, 75, 119, 149, 150};
    std::vector<float> audio = silence(0.1);
    std::vector<std::vector<uint8_t>> sent;
    for (int n : lengths) {
        sent.push_back(ms110a_test::payload(6 * static_cast<size_t>(n), static_cast<unsigned>(n)));
        append(audio, transmit(8, false, sent.back()));
        append(audio, silence(0.05));
    }
    append(audio, silence(0.5));
    mil_std_188_110a_decoder dec;
    const reception r = receive(dec, audio);
    ASSERT_EQ(r.messages.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(r.messages[i], sent[i]) << lengths[i] << " frames";
        EXPECT_EQ(r.ends[i], mil_std_188_110a_decoder::end_of_message) << lengths[i] << " frames";
        EXPECT_EQ(r.rates[i], 8);
    }
}

// A receiver that comes in after the preamble finds the transmission by
// its probes and, at the next block end whose D1 and D2 it reads, the rate
// and interleave: the payload is delivered from that block on, and the
// reception ends by its pattern. At 300 and 150 bit/s short a block holds
// 22.5 and 11.25 bytes: the end pattern shows where the sender's bytes
// begin, and the payload comes from the first whole byte on, at the end.
TEST(Ms110aDecoder, LateEntryFromTheNextBlock) {
    struct row {
        int rate;
        bool long_il;
        double snr_db, offset_hz, ppm;
        double cut_s;       // seconds of the transmission missed
        size_t bytes;       // payload
        size_t block_bits;  // payload bits an interleaver block carries
    };
    const row rows[] = {
        {2, false, 12, 30, 100, 1.37, 700, 1440}, {3, false, 12, -25, -100, 1.1, 360, 720},
        {8, false, 12, 0, 0, 0.95, 300, 720},     {4, false, 9, 20, 50, 1.5, 180, 360},
        {3, true, 12, 10, 0, 6.0, 1300, 5760},    {6, true, 8, -10, 0, 6.5, 230, 720},
        {5, false, 9, 0, 0, 0.9, 100, 180},       {6, false, 8, 15, 0, 1.9, 60, 90},
        {6, false, 8, 0, 0, 2.5, 60, 90}};
    for (const row& c : rows) {
        const auto data = ms110a_test::payload(c.bytes, static_cast<unsigned>(c.rate) + 300);
        std::vector<float> tx = transmit(c.rate, c.long_il, data);
        tx.erase(tx.begin(), tx.begin() + static_cast<long>(c.cut_s * 48000));
        std::vector<float> audio = silence(0.2);
        append(audio, tx);
        append(audio, silence(1.0));
        sim::channel_settings ch;
        ch.rate = 48000;
        ch.snr_db = c.snr_db;
        ch.offset_hz = c.offset_hz;
        ch.clock_ppm = c.ppm;
        ch.seed = static_cast<unsigned>(c.rate) + 7;
        audio = sim::apply_channel(audio, ch);
        mil_std_188_110a_decoder dec;
        const reception r = receive(dec, audio);
        const std::string what = "rate " + std::to_string(c.rate) + " long " +
                                 std::to_string(c.long_il) + " cut " + std::to_string(c.cut_s);
        EXPECT_EQ(dec.late_entries(), 1u) << what;
        ASSERT_EQ(r.messages.size(), 1u) << what;
        EXPECT_EQ(r.rates[0], c.rate) << what;
        EXPECT_EQ(dec.get_long_interleave(), c.long_il) << what;
        EXPECT_EQ(r.ends[0], mil_std_188_110a_decoder::end_of_message) << what;
        const std::vector<uint8_t>& got = r.messages[0];
        ASSERT_LT(got.size(), data.size()) << what;
        const size_t skipped = data.size() - got.size();
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + static_cast<long>(skipped)))
            << what;
        // From the first whole byte of a block on: the walk starts at the
        // detector's window, so the first block end after the cut is taken
        // (the next one if fewer than eight frames of training precede it).
        const size_t block = static_cast<size_t>(
            std::ceil((8 * static_cast<double>(skipped) - 7) / static_cast<double>(c.block_bits)));
        EXPECT_EQ((block * c.block_bits + 7) / 8, skipped) << what;
        const double block_s = c.long_il ? 4.8 : 0.6;
        const double first_block = std::ceil((c.cut_s - block_s) / block_s);
        EXPECT_LE(block, static_cast<size_t>(first_block) + 1) << what;
    }
}

// Noise alone: nothing detected, nothing decoded. The probe detector's
// metric on noise is 0.20 (0.22) with a spread of 0.017 against its
// threshold of 0.45 (see the receiver), the preamble's 0.22 against 0.5.
TEST(Ms110aDecoder, NoiseAloneDetectsNothing) {
    std::vector<float> audio = silence(20);
    sim::channel_settings ch;
    ch.rate = 48000;
    ch.snr_db = 0;
    ch.signal_power = 0.1;
    audio = sim::apply_channel(audio, ch);
    mil_std_188_110a_decoder dec;
    const reception r = receive(dec, audio);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_TRUE(r.open.empty());
    EXPECT_EQ(dec.get_rate(), mil_std_188_110a::no_rate);
    EXPECT_EQ(dec.late_detections(), 0u);
    EXPECT_EQ(dec.refused(), 0u);
}

}  // namespace

}  // namespace tavrel

// The CCIR 493-4 modulator and the numeric call builders, at the encoder's
// own rate (8000 samples/s).
#include "modem/ccir493/ccir493_4_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "test_support.h"

namespace tavrel {

using namespace ccir493_4;
using ccir_test::call_symbols;
using ccir_test::fsk_encoder;
using ccir_test::interleave;
using ccir_test::render;

TEST(Ccir493Modulator, WorkBlocksTailAndRoom) {
    auto enc = fsk_encoder();
    std::vector<float> buf(8000);
    EXPECT_EQ(enc->work(buf.data(), 8000), 0);  // idle
    // At 100 baud a word is 10 bits of 80 samples, 800 in all, and at half rate 1600. A block one
    // sample short of a word is refused even while the encoder is idle.
    EXPECT_EQ(enc->work(buf.data(), 799), -1);
    enc->set_half_rate();
    EXPECT_EQ(enc->work(buf.data(), 1599), -1);
    enc->set_full_rate();

    EXPECT_EQ(enc->generate_dot_pattern(2500), 0);  // 25 words
    ASSERT_EQ(enc->queued_words().size(), 25u);
    EXPECT_EQ(enc->work(buf.data(), 799), -1);
    // The refused call above must leave the queue as it was, or the sample counts below would come
    // out one word short.
    EXPECT_EQ(enc->queued_words().size(), 25u);  // nothing left the queue
    std::vector<int> got;
    for (int n; (n = enc->work(buf.data(), 8000)) > 0;) got.push_back(n);
    // 25 words of 800 samples are 20000: two full blocks of ten words, then five words. The
    // 160-sample tail comes from a call of its own, and the 0 after it ends the loop.
    EXPECT_EQ(got, (std::vector<int>{8000, 8000, 4000, 160}));
    EXPECT_TRUE(enc->idle());
}

TEST(Ccir493Modulator, DotPatternLength) {
    auto enc = fsk_encoder();
    // Lengths are cut down to whole words of 100 ms: 99 ms gives none and 250 ms gives two.
    const std::pair<unsigned, size_t> full[] = {{2000, 20}, {99, 0}, {100, 1}, {250, 2}};
    for (auto [ms, words] : full) {
        // Dot patterns are appended to the queue, so without clearing it each count would include
        // the words of the previous case.
        enc->clear_encoder_buffer();
        enc->generate_dot_pattern(ms);
        EXPECT_EQ(enc->queued_words().size(), words) << ms;
        for (uint32_t w : enc->queued_words()) EXPECT_EQ(w, dot_word);
    }
    enc->clear_encoder_buffer();
    enc->set_half_rate();
    enc->generate_dot_pattern(2000);
    // At half rate a word lasts 200 ms, so the same 2000 ms holds 10 words instead of 20.
    EXPECT_EQ(enc->queued_words().size(), 10u);
}

// Block-wise work gives the same samples as word-by-word work.
TEST(Ccir493Modulator, BlockSizeDoesNotChangeTheSignal) {
    // Two encoders get the same call, 3 dot words, 12 phasing words and 18 symbols. Blocks of 8000
    // samples break it after words 10, 20 and 30, blocks of 800 after each word, so oscillator
    // phase and envelope have to carry over from one work call to the next.
    auto a = fsk_encoder(), b = fsk_encoder();
    for (auto* e : {a.get(), b.get()}) e->encode_selcall(300, 1234, 5678);
    std::vector<float> big = render(*a, 8000), small = render(*b, 800);
    // Must hold before the loop, which indexes both vectors by the size of the first.
    ASSERT_EQ(big.size(), small.size());
    for (size_t i = 0; i < big.size(); ++i) ASSERT_FLOAT_EQ(big[i], small[i]) << i;
}

// Power of x[from, from+n) at f, Goertzel.
static double power_at(const std::vector<float>& x, size_t from, size_t n, double f) {
    // The result is a squared magnitude that is not divided by n, so compare it just between
    // windows of the same length. The caller keeps from + n within x.
    double w = 2 * M_PI * f / 8000.0, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = from; i < from + n; ++i) {
        double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

TEST(Ccir493Modulator, FskTonesEnvelopeAndPhase) {
    auto enc = fsk_encoder();
    // Four separate calls of 100 ms queue one word each, which also shows that the patterns join
    // up. The result is 4 * 800 samples plus the 160-sample tail, 3360.
    for (int i = 0; i < 4; ++i) enc->generate_dot_pattern(100);  // 4 dot words
    std::vector<float> x = render(*enc, 8000);
    ASSERT_EQ(x.size(), 4 * 800u + 160);
    // The tone comes out of a 159-sample delay line: silence first.
    for (int i = 0; i < 159; ++i) ASSERT_EQ(x[i], 0.0f) << i;
    EXPECT_NE(x[161], 0.0f);

    // Bits of 341 alternate space/mark, starting with space; each bit is
    // delayed by 160 samples. Skip the envelope's rise (first two bits).
    for (int bit = 2; bit < 38; ++bit) {
        // The window takes the middle 60 of a bit's 80 samples, 10 clear of either edge, where the
        // tone is changing. Bit 2 is measured at samples 330 to 389. A word has ten bits, so even
        // bits stay space across word borders.
        size_t at = 160 + bit * 80 + 10;
        double ps = power_at(x, at, 60, space_hz), pm = power_at(x, at, 60, mark_hz);
        if (bit % 2 == 0)
            EXPECT_GT(ps, 4 * pm) << bit;
        else
            EXPECT_GT(pm, 4 * ps) << bit;
    }
    // Steady amplitude and no phase jump: consecutive samples never differ
    // by more than the mark tone's slope allows.
    float peak = 0;
    // Samples 800 to 3199 lie after the envelope's rise and before the tail, so this is the steady
    // amplitude.
    for (size_t i = 800; i < 3200; ++i) peak = std::max(peak, std::fabs(x[i]));
    // Guards the step check below: a silent signal has no steps and would pass it.
    EXPECT_GT(peak, 0.1f);
    // A sine of amplitude A steps by at most 2 * A * sin(pi * f / rate) between samples. For 1870
    // Hz that is about 1.34 * peak, or 1.41 with the 5 % margin, while a phase jump could reach 2
    // * peak. The mark tone is the higher one, so its bound covers the space tone too.
    const float max_step = peak * 2 * std::sin(M_PI * mark_hz / 8000.0) * 1.05f;
    for (size_t i = 1; i < x.size(); ++i) ASSERT_LE(std::fabs(x[i] - x[i - 1]), max_step) << i;
    // The tail ends near silence.
    EXPECT_LT(std::fabs(x.back()), 0.2f * peak);
}

TEST(Ccir493Modulator, ToneInstanceKeysOnAndOff) {
    ccir493_4_encoder enc;
    // Set up this way the encoder keys a single 800 Hz tone: mark bits sound and space bits are
    // silent, as the checks below measure.
    enc.init(0, 0, 800, 0, 8000, 1.0f);
    enc.encode_selective_revertive();  // 0 0 1023 1023 ...
    std::vector<float> x = render(enc, 8000);
    // The call is 18 words long with neither dots nor phasing counted on top, followed by the same
    // 160-sample tail as in the two-tone case.
    ASSERT_EQ(x.size(), 18 * 800u + 160);
    auto rms = [&](size_t from, size_t n) {
        double s = 0;
        for (size_t i = from; i < from + n; ++i) s += x[i] * x[i];
        return std::sqrt(s / n);
    };
    // Words 2 and 3 carry the tone (after the 160-sample delay), words 0-1
    // and 4-5 are quiet but for the envelope's edges.
    EXPECT_LT(rms(0, 1600), 0.01);
    // Words 2 and 3 sound from sample 1760 to 3359. The window, 2060 to 3059, stays 300 samples
    // away from both edges.
    double on = rms(160 + 1600 + 300, 1000);
    EXPECT_GT(on, 0.1);
    // Words 4 and 5 fill samples 3360 to 4959; starting 400 samples in lets the envelope decay. A
    // twentieth of the amplitude is 26 dB down.
    EXPECT_LT(rms(160 + 3200 + 400, 1000), on / 20);
    // In 800 samples 800 Hz makes 80 whole cycles and 650 Hz makes 65, so a steady 800 Hz tone
    // leaves almost nothing at 650 Hz and the comparison is sharp.
    EXPECT_GT(power_at(x, 2000, 800, 800.0), 100 * power_at(x, 2000, 800, 650.0));
}

// Symbol sequences after the dot pattern and the phasing, from the call
// layouts. `dx` cases are interleaved by the diversity rule; `extra` follows.
struct call_case {
    const char* name;
    // Runs one builder on the encoder it is handed, which lets the loop give every case a fresh
    // one.
    std::function<int(ccir493_4_encoder&)> build;
    std::vector<int> expected;
};

// Addresses go out as two-digit symbols with leading zeros: 42 becomes 0, 42 and 12345 becomes 1,
// 23, 45. Open page text is sent as plain ASCII, while Icom and Codan pages subtract 27, so 'A'
// (65) is 38 and a space is 5. Telephone numbers start with their digit count and an odd last
// digit is padded with a zero: "12345" gives 5, 12, 34, 50.
TEST(Ccir493Builders, SymbolSequences) {
    // A position is a status symbol, four digit pairs each for latitude and longitude (three
    // digits of degrees, two of minutes, three of thousandths), and the XOR of those nine symbols.
    // 51.5 is 051 30.000, hence 5, 13, 0, 0, and -0.125 is 000 07.500, hence 0, 0, 75, 0. Status
    // bit 0 marks north and bit 1 east, so north-west gives 1 and the check is 1 ^ 5 ^ 13 ^ 75 =
    // 66.
    const std::vector<call_case> cases = {
        {"selcall 1234 from 567890", [](auto& e) { return e.encode_selcall(0, 1234, 567890); },
         {120, 120, 12, 120, 34, 120, 100, 12, 56, 34, 78, 100, 90, 56, 117, 78, 117, 90, 117,
          117}},
        {"selcall to 42", [](auto& e) { return e.encode_selcall(0, 42, 5678); },
         interleave({120, 0, 42, 100, 56, 78, 117, 117, 117})},
        {"selcall to 12345", [](auto& e) { return e.encode_selcall(0, 12345, 42); },
         interleave({120, 1, 23, 45, 100, 0, 42, 117, 117, 117})},
        {"testcall", [](auto& e) { return e.encode_testcall(0, 1234, 5678); },
         interleave({123, 12, 34, 100, 56, 78, 117, 117, 117})},
        {"vertex selcall", [](auto& e) { return e.encode_vx_selcall(0, 1234, 5678); },
         {120, 120, 12, 120, 34, 120, 100, 12, 56, 34, 78, 100, 117, 56, 117, 78, 117, 117, 117,
          126, 127}},
        {"vertex testcall", [](auto& e) { return e.encode_vx_testcall(0, 1234, 5678); },
         ccir_test::cat(interleave({123, 12, 34, 100, 56, 78, 117, 117, 117}), {117, 126, 127})},
        {"open page HELLO",
         [](auto& e) { return e.encode_open_pagecall(0, 1234, 5678, "HELLO", 5); },
         {120, 120, 12, 120, 34, 120, 100, 12, 56, 34, 78, 100, 116, 56, 72, 78, 69, 116, 76, 76,
          79, 117, 117, 117, 117, 117}},
        {"icom page A B", [](auto& e) { return e.encode_icom_pagecall(0, 1234, 5678, "A B", 3); },
         interleave({123, 12, 34, 100, 56, 78, 102, 100, 38, 5, 39, 117, 117, 117})},
        {"icom page ack", [](auto& e) { return e.encode_icom_pagecall_ack(0, 1234, 5678, "OK", 2); },
         ccir_test::cat(interleave({123, 12, 34, 100, 56, 78, 102, 126, 52, 48}),
                        {52, 48, 117, 117, 117, 117})},
        {"codan page", [](auto& e) { return e.encode_codan_pagecall(0, 1234, 5678, "A", 1); },
         interleave({123, 12, 34, 100, 56, 78, 102, 100, 38, 117, 78, 56, 117, 117, 117})},
        {"codan tel 7", [](auto& e) { return e.encode_codan_telcall(0, 1234, 5678, "7"); },
         interleave({120, 12, 34, 100, 56, 78, 100, 1, 70, 117, 117, 117})},
        {"icom tel 12345", [](auto& e) { return e.encode_icom_telcall(0, 1234, 5678, "12345"); },
         interleave({120, 12, 34, 100, 56, 78, 100, 5, 12, 34, 50, 117, 117, 117})},
        {"hangup", [](auto& e) { return e.encode_codan_hangupcall(0, 1234, 5678); },
         interleave({120, 12, 34, 100, 56, 78, 104, 105, 117, 117, 117})},
        {"status request", [](auto& e) { return e.encode_statusreq(0, 1234, 5678); },
         interleave({120, 12, 34, 100, 56, 78, 103, 103, 117, 117, 117})},
        {"icom status request", [](auto& e) { return e.encode_icom_statusreq(0, 1234, 5678); },
         interleave({120, 12, 34, 100, 56, 78, 107, 110, 117, 117, 117})},
        {"status response 300",
         [](auto& e) {
             // Firmware is split in base 128: 300 = 2 * 128 + 44. The fields 1, 2, 3 share one
             // symbol as 1 << 5 | 2 << 2 | 3 = 43, and 4321 goes out low pair first, as 21, 43.
             return e.encode_statusres(0, 1234, 5678, 300, 120, 118, 7, 15, 1, 2, 3, 20, 4321);
         },
         interleave({120, 12, 34, 100, 56, 78, 110, 110, 2, 44, 120, 118, 7, 15, 32 + 8 + 3, 20,
                     21, 43, 117, 117})},
        {"status response 123",
         [](auto& e) { return e.encode_statusres(0, 1234, 5678, 123, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
         interleave({120, 12, 34, 100, 56, 78, 110, 110, 0, 123, 0, 0, 0, 0, 0, 0, 0, 0, 117,
                     117})},
        {"location request", [](auto& e) { return e.encode_gpsreq(0, 1234, 5678); },
         interleave({120, 12, 34, 100, 56, 78, 125, 125, 117, 117, 117})},
        {"location 51.5 -0.125",
         [](auto& e) { return e.encode_gpsloc(0, 1234, 5678, 51.5, -0.125, 0); },
         interleave({120, 12, 34, 100, 56, 78, 121, 1, 5, 13, 0, 0, 0, 0, 75, 0, 66, 117, 117,
                     117})},
        {"emergency south-east",
         [](auto& e) { return e.encode_open_emergency_gps(0, 1234, 5678, -33.75, 151.3125, 4); },
         // 33 deg 45.000 min south, 151 deg 18.750 min east; status 4 | east bit.
         interleave({120, 12, 34, 100, 56, 78, 122, 6, 3, 34, 50, 0, 15, 11, 87, 50,
                     6 ^ 3 ^ 34 ^ 50 ^ 0 ^ 15 ^ 11 ^ 87 ^ 50, 117, 117, 117})},
    };
    for (const auto& c : cases) {
        auto enc = fsk_encoder();
        ASSERT_EQ(c.build(*enc), 0) << c.name;
        // A dot length of 0 ms queues no dot words, hence the 0; the 2000 ms call in the next test
        // passes 20.
        EXPECT_EQ(call_symbols(*enc, 0), c.expected) << c.name;
    }
}

TEST(Ccir493Builders, SelcallInFullWithDotsAndLog) {
    auto enc = fsk_encoder();
    enc->set_log_enable();
    ASSERT_EQ(enc->encode_selcall(2000, 1234, 567890), 0);
    EXPECT_EQ(call_symbols(*enc, 20).size(), 20u);
    std::string l1, l2, l3;
    ASSERT_TRUE(enc->consume_log_line(l1));
    ASSERT_TRUE(enc->consume_log_line(l2));
    // A successful call leaves exactly two lines, title first and addresses second.
    EXPECT_FALSE(enc->consume_log_line(l3));
    EXPECT_EQ(l1, "[CCIR 493-4 SELCALL]: ENCODE SELECTIVE CALL");
    EXPECT_EQ(l2, "[CCIR 493-4 SELCALL]: TO [1234] De [567890]");
    // 20 dot words, 12 phasing words and 20 symbols make 52 words.
    EXPECT_EQ(render(*enc, 8000).size(), 52 * 800u + 160);

    // Addresses are logged with four digits, or six when they need them. A six-digit called
    // address widens the caller as well, so 7 appears as 000007, but a six-digit caller leaves the
    // called 0042 at four.
    const std::pair<std::function<int(ccir493_4_encoder&)>, std::string> lines[] = {
        {[](auto& e) { return e.encode_selcall(0, 42, 5678); }, "TO [0042] De [5678]"},
        {[](auto& e) { return e.encode_selcall(0, 12345, 7); }, "TO [012345] De [000007]"},
        {[](auto& e) { return e.encode_selcall(0, 42, 123456); }, "TO [0042] De [123456]"},
        {[](auto& e) { return e.encode_open_pagecall(0, 42, 5678, "HI", 2); },
         "TO [0042] De [5678] HI"},
        {[](auto& e) { return e.encode_gpsloc(0, 42, 5678, 51.5, -0.125, 0); },
         "TO [0042] De [5678]: (51.5, -0.125)"},
    };
    for (const auto& [build, line] : lines) {
        auto e = fsk_encoder();
        e->set_log_enable();
        ASSERT_EQ(build(*e), 0);
        std::string title, addr;
        // The title has to be taken first, since lines come out in the order they were logged.
        // Were either line absent, addr would stay empty or hold the wrong text and the comparison
        // would fail.
        e->consume_log_line(title);
        e->consume_log_line(addr);
        EXPECT_EQ(addr, "[CCIR 493-4 SELCALL]: " + line);
    }
    // Logging off records nothing.
    auto quiet = fsk_encoder();
    quiet->encode_selcall(0, 1, 2);
    EXPECT_FALSE(quiet->consume_log_line(l3));
}

// Every refusal returns -1 and queues nothing: no symbol outside the code
// table ever reaches it.
TEST(Ccir493Builders, RefusalsQueueNothing) {
    // The lambdas below capture these strings by reference and take c_str() when they run, so both
    // must outlive the table.
    std::string long_text(33, 'A'), long_icom(601, 'A');
    // Most limits follow from the symbol range 0..127. Firmware has two base-128 symbols, at most
    // 127 * 128 + 127 = 16383; 128 telephone digits overflow the count symbol; a line feed minus
    // 27 is negative. Antenna 8 would shift to 32 and spill into the neighbouring field. NaN
    // compares false with everything, so a range check must be written to catch it.
    const std::pair<const char*, std::function<int(ccir493_4_encoder&)>> cases[] = {
        {"to 1,000,000", [](auto& e) { return e.encode_selcall(0, 1000000, 1); }},
        {"from 1,000,000", [](auto& e) { return e.encode_testcall(0, 1, 1000000); }},
        {"location from 1,000,000", [](auto& e) { return e.encode_gpsreq(0, 1, 1000000); }},
        {"vertex six digits", [](auto& e) { return e.encode_vx_selcall(0, 12345, 1); }},
        {"four-digit from", [](auto& e) { return e.encode_statusreq(0, 1, 10000); }},
        {"open page 33",
         [&](auto& e) { return e.encode_open_pagecall(0, 1, 2, long_text.c_str(), 33); }},
        {"open page empty", [](auto& e) { return e.encode_open_pagecall(0, 1, 2, "", 0); }},
        {"open page null", [](auto& e) { return e.encode_open_pagecall(0, 1, 2, nullptr, 3); }},
        {"open page char 200", [](auto& e) { return e.encode_open_pagecall(0, 1, 2, "A\xc8", 2); }},
        // 117 ends the text at the receiver: "see you" would arrive "see yo"
        {"open page lower-case u",
         [](auto& e) { return e.encode_open_pagecall(0, 1, 2, "see you", 7); }},
        {"icom page 601",
         [&](auto& e) { return e.encode_icom_pagecall(0, 1, 2, long_icom.c_str(), 601); }},
        {"icom page control char",
         [](auto& e) { return e.encode_icom_pagecall(0, 1, 2, "A\n", 2); }},
        {"codan page char 200",
         [](auto& e) { return e.encode_codan_pagecall(0, 1, 2, "\xc8", 1); }},
        {"icom ack one char", [](auto& e) { return e.encode_icom_pagecall_ack(0, 1, 2, "A", 1); }},
        {"codan ack", [](auto& e) { return e.encode_codan_pagecall_ack(0, 1, 2, "OK", 2); }},
        {"tel null", [](auto& e) { return e.encode_codan_telcall(0, 1, 2, nullptr); }},
        {"tel empty", [](auto& e) { return e.encode_icom_telcall(0, 1, 2, ""); }},
        {"tel letter", [](auto& e) { return e.encode_icom_telcall(0, 1, 2, "12a4"); }},
        {"tel 128 digits",
         [](auto& e) { return e.encode_icom_telcall(0, 1, 2, std::string(128, '1').c_str()); }},
        {"status over 127", [](auto& e) { return e.encode_gpsloc(0, 1, 2, 1, 1, 128); }},
        {"emergency status 200",
         [](auto& e) { return e.encode_open_emergency_gps(0, 1, 2, 1, 1, 200); }},
        {"latitude 91", [](auto& e) { return e.encode_gpsloc(0, 1, 2, 91, 0, 0); }},
        {"longitude NaN", [](auto& e) { return e.encode_gpsloc(0, 1, 2, 0, std::nan(""), 0); }},
        {"status field 128",
         [](auto& e) { return e.encode_statusres(0, 1, 2, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0); }},
        {"firmware 16384",
         [](auto& e) { return e.encode_statusres(0, 1, 2, 16384, 0, 0, 0, 0, 0, 0, 0, 0, 0); }},
        {"negative firmware",
         [](auto& e) { return e.encode_statusres(0, 1, 2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0); }},
        {"antenna 8",
         [](auto& e) { return e.encode_statusres(0, 1, 2, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0); }},
    };
    for (const auto& [name, build] : cases) {
        auto enc = fsk_encoder();
        EXPECT_EQ(build(*enc), -1) << name;
        // With 0 ms there are no dot words to find, so anything left here would be phasing or
        // symbols queued before the arguments were checked.
        EXPECT_TRUE(enc->queued_words().empty()) << name;
    }
    // The addresses are checked before anything is logged; a page text
    // that is too long still leaves its lines.
    auto enc = fsk_encoder();
    enc->set_log_enable();
    std::string line;
    // This refusal has to come first: both calls share one encoder, and the queue of lines must be
    // empty for the second check to mean anything.
    enc->encode_selcall(0, 1000000, 1);
    EXPECT_FALSE(enc->consume_log_line(line));
    enc->encode_open_pagecall(0, 1, 2, long_text.c_str(), 33);
    EXPECT_TRUE(enc->consume_log_line(line));
}

// The Codan and Icom telephone and hang-up calls are one signal.
TEST(Ccir493Builders, CodanAndIcomFormsSoundTheSame) {
    // Seven digits with a leading zero exercise both the padding of an odd count and the keeping
    // of the zero.
    const std::pair<std::function<int(ccir493_4_encoder&)>, std::function<int(ccir493_4_encoder&)>>
        pairs[] = {
            {[](auto& e) { return e.encode_codan_telcall(500, 1234, 5678, "0123456"); },
             [](auto& e) { return e.encode_icom_telcall(500, 1234, 5678, "0123456"); }},
            {[](auto& e) { return e.encode_codan_hangupcall(500, 1234, 5678); },
             [](auto& e) { return e.encode_icom_hangupcall(500, 1234, 5678); }},
        };
    for (const auto& [a, b] : pairs) {
        auto ea = fsk_encoder(), eb = fsk_encoder();
        ASSERT_EQ(a(*ea), 0);
        ASSERT_EQ(b(*eb), 0);
        // Exact equality of the floats is fair here, because both encoders start in the same state
        // and should process identical words in identical blocks.
        EXPECT_EQ(render(*ea, 8000), render(*eb, 8000));
    }
    // A four-digit selective call is the same signal in the open form and
    // in the Vertex form up to the Vertex closing symbols.
    auto open = fsk_encoder(), vx = fsk_encoder();
    open->encode_selcall(0, 1234, 5678);
    vx->encode_vx_selcall(0, 1234, 5678);
    auto so = call_symbols(*open, 0), sv = call_symbols(*vx, 0);
    // The three extra symbols are 117, 126 and 127. This has to be an ASSERT, as the std::equal
    // below reads so.size() elements of sv without checking its end.
    ASSERT_EQ(sv.size(), so.size() + 3);
    EXPECT_TRUE(std::equal(so.begin(), so.end(), sv.begin()));
}

}  // namespace tavrel

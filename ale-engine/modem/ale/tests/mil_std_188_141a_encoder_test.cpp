// The ALE transmitter: word sequences of every builder, orderwire vectors,
// refusals that leave the queues alone, and the audio checked by a tone
// detector written here from the standard's tone table.
#include "modem/ale/mil_std_188_141a_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tavrel {

namespace {

// Reads exactly three characters by index, not up to a terminator, so `c` must hold at least
// three. That lets a literal such as "f\0\0" give a word whose last two characters are zero.
uint32_t W(int preamble, const char* c) { return ale_word(preamble, c[0], c[1], c[2]); }

// Copies the words still waiting to be modulated and leaves them in the queue. It must run before
// `work()`, which turns them into samples and empties that queue. An entry marked as silence fails
// the test, since the messages built here are words only.
std::vector<uint32_t> queued(const mil_std_188_141a_encoder& e) {
    std::vector<uint32_t> v;
    for (const auto& d : e.queued_words()) {
        EXPECT_FALSE(d.silence);
        v.push_back(d.word);
    }
    return v;
}

// The builders fill deques of int while the expected words are unsigned. The copy gives both sides
// one type, so that a mismatch prints as two comparable lists.
std::vector<uint32_t> list(const std::deque<int>& d) { return {d.begin(), d.end()}; }

// Removes the lines as it reads them. Tests also call it with the result ignored, to throw away
// the lines of earlier calls before they check the log of the next one.
std::vector<std::string> drain_log(mil_std_188_141a_encoder& e) {
    std::vector<std::string> v;
    std::string l;
    while (e.consume_log_line(l)) v.push_back(l);
    return v;
}

// Calls `work()` until it returns nothing more, keeping only the `got` samples of each block,
// because the last block is usually short. `n` is the block size asked for and does not change the
// total.
std::vector<float> drain_audio(mil_std_188_141a_encoder& e, int n = 8000) {
    std::vector<float> out, buf(n);
    for (int got; (got = e.work(buf.data(), n)) > 0;)
        out.insert(out.end(), buf.begin(), buf.begin() + got);
    return out;
}

// A call probe with every option off, so the queue holds only address words. The tests of the
// options spell out the long argument list themselves.
int call(mil_std_188_141a_encoder& e, int scan, const std::string& to, const std::string& from) {
    return e.encode_ale_call_probe(scan, to, from, 0, 0, 0, false, 0, 0, false, false, 0, false,
                                   false, 0, 0, false, false, 0);
}

// `pre` is the preamble of the closing word with the station's own address: TIS or TWAS is
// accepted, and FROM is one of the refused cases below.
int respond(mil_std_188_141a_encoder& e, int pre, const std::vector<std::string>& to,
            const std::string& from) {
    return e.encode_ale_response_or_ack(pre, to, from, 0, 0, 0, false, false, {}, false, 0, 0,
                                        false, "", false, 0, false, false, 0, 0, false, false, 0);
}

// Addresses are fixed, to ABC from XYZ, so that only the text and the scan count vary between
// tests.
int amd(mil_std_188_141a_encoder& e, const std::string& text, int scan = 0) {
    return e.encode_ale_amd_message(scan, ALE_TIS, "ABC", "XYZ", text, 0, 0, 0, false, 0, 0, false,
                                    false, 0, false, false, 0, 0, false, false, 0);
}

const uint32_t TO_ABC = W(ALE_TO, "ABC"), TIS_XYZ = W(ALE_TIS, "XYZ");

}  // namespace

// Text is cut into words of three characters. The first word takes the preamble asked for; the
// following ones alternate DATA and REP, beginning with whichever differs from the word before.
// Hence "ABCDEFG" goes as TO, DATA, REP when started with TO, but as DATA, REP, DATA when started
// with DATA.
TEST(AleEncoderWords, BuildWordsAndAddresses) {
    mil_std_188_141a_encoder e;
    // The filler of a short last word depends on the starting preamble: '@' for an address, 0x7F
    // for DATA and a space for CMD. Empty text is not an error: it returns 0 and adds no words.
    struct {
        int pre;
        std::string text;
        int rc;
        std::vector<uint32_t> words;
    } cases[] = {
        {ALE_TO, "ABCDEFG", 0, {TO_ABC, W(ALE_DATA, "DEF"), W(ALE_REP, "G@@")}},
        {ALE_DATA, "AB", 0, {W(ALE_DATA, "AB\x7f")}},
        {ALE_DATA, "ABCDEFG", 0, {W(ALE_DATA, "ABC"), W(ALE_REP, "DEF"), W(ALE_DATA, "G\x7f\x7f")}},
        {ALE_CMD, "HI", 0, {W(ALE_CMD, "HI ")}},
        {ALE_REP, "ABC", 0, {W(ALE_REP, "ABC")}},
        {ALE_TO, "", 0, {}},
        {ALE_THRU, "ABC", -1, {}},
        {8, "ABC", -1, {}},
        {ALE_CMD, "A\xc3\xa9", -1, {}},  // no 7-bit code: refused, not masked
    };
    for (const auto& c : cases) {
        std::deque<int> q;
        EXPECT_EQ(e.build_ale_words(c.pre, c.text, q), c.rc) << c.text;
        EXPECT_EQ(list(q), c.words) << c.text;
    }
    // One address too long by a character, one with a lower case letter and one with a hyphen. The
    // queue must stay empty, so a refusal may not leave the valid first words behind.
    for (const char* bad : {"ABCDEFGHIJKLMNOP", "ABc", "A-B"}) {
        std::deque<int> q;
        EXPECT_EQ(e.build_ale_address(ALE_TO, bad, q), -1) << bad;
        EXPECT_TRUE(q.empty());
    }
    std::deque<int> q;
    // Fifteen characters is the longest address taken: 15 / 3 = 5 words.
    EXPECT_EQ(e.build_ale_address(ALE_TIS, "ABCDEFGHIJKLMNO", q), 0);
    EXPECT_EQ(q.size(), 5u);
}

// A word is 49 symbols of 64 samples, 3136 samples, so the four words of this call make 12544.
TEST(AleEncoderModulator, SampleCountsAndBuffers) {
    mil_std_188_141a_encoder e;
    ASSERT_EQ(call(e, 0, "ABC", "XYZ"), 0);  // 4 words
    float buf[8000];
    // Asking for no samples still moves the queued words into the sample queue. The two counts
    // checked next show both ends of that step.
    EXPECT_EQ(e.work(buf, 0), 0);  // modulates, hands out nothing
    EXPECT_TRUE(e.queued_words().empty());
    EXPECT_EQ(e.queued_samples(), 4u * 3136);
    EXPECT_EQ(e.work(buf, 8000), 8000);
    // The second read is short, 12544 - 8000 = 4544 samples, and the one after it returns 0, which
    // is the end that `drain_audio` waits for.
    EXPECT_EQ(e.work(buf, 8000), 4 * 3136 - 8000);
    EXPECT_EQ(e.work(buf, 8000), 0);
    // 4 words = 1568 ms; peak 0.8125 of full scale.
    ASSERT_EQ(call(e, 0, "ABC", "XYZ"), 0);
    auto audio = drain_audio(e, 1000);
    EXPECT_EQ(audio.size() * 1000 / ALE_SAMPLE_RATE, 1568u);
    float peak = 0;
    for (float s : audio) peak = std::max(peak, std::fabs(s));
    EXPECT_FLOAT_EQ(peak, 0.8125f);
    // A new build drops what was left of the previous message.
    ASSERT_EQ(call(e, 0, "ABC", "XYZ"), 0);
    // Takes 100 of the 12544 samples so that the next build finds a message partly sent. Its
    // remaining 12444 samples must go: only the 3136 of the one-word sounding may come out, or the
    // two messages would run together on the air.
    e.work(buf, 100);
    ASSERT_EQ(e.encode_ale_sounding(ALE_TIS, 1, "XYZ"), 0);
    EXPECT_EQ(e.queued_samples(), 0u);
    EXPECT_EQ(drain_audio(e).size(), 3136u);
}

// Goertzel power of one tone over one symbol.
static double goertzel(const float* x, int n, double hz) {
    // The recurrence needs only the last two states, `s1` and `s2`, and one coefficient for each
    // tone. `hz` is taken against a sample rate of 8000.
    double k = 2 * std::cos(2 * M_PI * hz / 8000.0), s1 = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
        double s = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // This is the squared magnitude, so no phase is needed: the detector compares the tones by
    // power alone.
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

TEST(AleEncoderModulator, ToneDetectorRecoversEveryTribit) {
    // The standard's tone of each tribit value, written out here on purpose.
    const double tone[8] = {750, 1000, 1500, 1250, 2500, 2250, 1750, 2000};
    mil_std_188_141a_encoder e;
    ASSERT_EQ(call(e, 0, "ABC", "XYZ"), 0);
    // Taken before `drain_audio`, which empties the word queue; the words are needed at the end to
    // check the detected symbols.
    auto words = queued(e);
    auto audio = drain_audio(e);
    ASSERT_EQ(audio.size(), words.size() * 49 * 64);
    std::vector<int> detected;
    // Over 64 samples at 8000 Hz the detector's bins are 125 Hz apart. All eight tones fall on a
    // bin (750 Hz is the sixth), so a clean symbol gives next to no power at the other seven.
    for (size_t sym = 0; sym * 64 < audio.size(); ++sym) {
        int best = 0;
        double p[8];
        for (int t = 0; t < 8; ++t) {
            p[t] = goertzel(&audio[sym * 64], 64, tone[t]);
            // `p[best]` is always filled by now, because `best` starts at 0 and `p[0]` is computed
            // in the first pass.
            if (p[t] > p[best]) best = t;
        }
        detected.push_back(best);
    }
    // The first word is TO ABC, whose tribits the standard lists.
    std::vector<int> head{1, 0, 6, 1, 0, 0, 5, 5, 6, 3}, tail{6, 7, 1, 6, 3, 7, 4};
    // The fixed head and tail check the first word without the encoder's own conversion, which the
    // loop below relies on. An error shared by `ale_word_to_tribits` and the modulator would pass
    // that loop but fail here.
    EXPECT_EQ(std::vector<int>(detected.begin(), detected.begin() + 10), head);
    EXPECT_EQ(std::vector<int>(detected.begin() + 42, detected.begin() + 49), tail);
    for (size_t w = 0; w < words.size(); ++w) {
        uint8_t t[49];
        ale_word_to_tribits(words[w], t);
        for (int i = 0; i < 49; ++i) ASSERT_EQ(detected[w * 49 + i], t[i]) << w << " " << i;
    }
}

// The scan part repeats only the first word of the called address, scan count plus one times. The
// whole address then follows twice, and the caller's own closes the call. With scan 0, "ABCDEFG"
// gives TO ABC once, then its three words twice. With an empty address the scan part falls away
// too.
TEST(AleEncoderMessages, CallProbe) {
    const uint32_t TO_AB = W(ALE_TO, "AB@"), DEF = W(ALE_DATA, "DEF"), G = W(ALE_REP, "G@@");
    struct {
        int scan;
        std::string to;
        std::vector<uint32_t> words;
    } cases[] = {
        {0, "ABC", {TO_ABC, TO_ABC, TO_ABC, TIS_XYZ}},
        {2, "ABC", {TO_ABC, TO_ABC, TO_ABC, TO_ABC, TO_ABC, TIS_XYZ}},
        {0, "ABCDEFG", {TO_ABC, TO_ABC, DEF, G, TO_ABC, DEF, G, TIS_XYZ}},
        {0, "AB", {TO_AB, TO_AB, TO_AB, TIS_XYZ}},
        {0, "", {TIS_XYZ}},
    };
    mil_std_188_141a_encoder e;
    for (const auto& c : cases) {
        ASSERT_EQ(call(e, c.scan, c.to, "XYZ"), 0) << c.to;
        EXPECT_EQ(queued(e), c.words) << c.to;
    }
    // The scan count is limited at both ends: 200 gives 77 scan words and -5 gives one, as 0 does.
    // The other 3 words are the address twice and the closing TIS.
    ASSERT_EQ(call(e, 200, "ABC", "XYZ"), 0);
    EXPECT_EQ(queued(e).size(), 77u + 3);
    ASSERT_EQ(call(e, -5, "ABC", "XYZ"), 0);
    EXPECT_EQ(queued(e).size(), 1u + 3);
    EXPECT_EQ(drain_log(e).back(), "[MIL-STD-188-141B ALE]: TO [ABC] TIS [XYZ]");

    // Every option, in the order of the call.
    ASSERT_EQ(e.encode_ale_call_probe(0, "ABC", "XYZ", 5, 20, 1, true, 2, 5, true, true, 14109000,
                                      true, false, 33.75, -117.5, false, true, 0x45),
              0);
    // The order on the air is not that of the arguments: location, frequency, version request,
    // capabilities request, response-and-wait, and the LQA report last before TIS, though its
    // values come first in the call. The last argument, 0x45, goes out as 5.
    std::vector<uint32_t> want{TO_ABC,   TO_ABC,
                               TO_ABC,   0xDB04A1,
                               0x0757AD, W(ALE_CMD, "f\0\0"),
                               0x014109, ale_word(ALE_CMD, 'v', ALE_VERSION_REQUEST, 0x25),
                               0xDDB1F1, ale_word(ALE_CMD, 't', 'r', 5),
                               0xD87E85, TIS_XYZ};
    EXPECT_EQ(queued(e), want);
}

// A response sends its whole address list twice and then the own address. The second round starts
// with REP when the first word is a full three letters, but with TO again for the padded "AB". An
// empty list leaves only the closing word.
TEST(AleEncoderMessages, ResponseLeaveLinkAndSounding) {
    mil_std_188_141a_encoder e;
    const uint32_t REP_ABC = W(ALE_REP, "ABC"), DEF = W(ALE_DATA, "DEF"), TO_GHI = W(ALE_TO, "GHI");
    struct {
        std::vector<std::string> to;
        std::vector<uint32_t> words;
    } cases[] = {
        {{"ABC"}, {TO_ABC, REP_ABC, TIS_XYZ}},
        {{"AB"}, {W(ALE_TO, "AB@"), W(ALE_TO, "AB@"), TIS_XYZ}},
        {{"ABC", "GHI"}, {TO_ABC, W(ALE_REP, "GHI"), REP_ABC, W(ALE_REP, "GHI"), TIS_XYZ}},
        {{"ABCDEF", "GHI"}, {TO_ABC, DEF, TO_GHI, REP_ABC, DEF, TO_GHI, TIS_XYZ}},
        {{}, {TIS_XYZ}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(respond(e, ALE_TIS, c.to, "XYZ"), 0);
        EXPECT_EQ(queued(e), c.words);
    }
    drain_log(e);
    ASSERT_EQ(respond(e, ALE_TWAS, {"ABC"}, "XYZ"), 0);
    EXPECT_EQ(queued(e).back(), W(ALE_TWAS, "XYZ"));
    EXPECT_EQ(drain_log(e),
              std::vector<std::string>{"[MIL-STD-188-141B ALE]: TO [ABC ] TWAS [XYZ]"});

    // Options of a response, in their order; the version text goes as CMD words.
    capabilities caps;
    // Within each capability word the fields get different values, so that two fields swapped or
    // shifted change the expected word.
    caps.scan_rate = 5;
    caps.chans_scanned = 10;
    caps.max_tune_time = 20;
    caps.turnaround_time = 3;
    caps.activity_timeout = 4;
    caps.listen_time = 5;
    caps.polling = 6;
    caps.lp_levels = 7;
    caps.lp_time = 8;
    caps.ale_protos = 9;
    caps.alqa = 10;
    caps.orderwire = 0x80;
    caps.sched = 0x2200;
    ASSERT_EQ(e.encode_ale_response_or_ack(ALE_TIS, {"ABC"}, "XYZ", 5, 20, 1, true, true, caps,
                                           true, 2, 5, true, "Tv 1", true, 7102550, false, false, 0,
                                           0, false, true, 3),
              0);
    // "Tv 1" goes out in capitals and padded with spaces, as "TV " and "1  ". The frequency
    // 7102550 splits in two: the 550 Hz become the digits 0x55 in the command word and the 7102
    // kHz the decimal digits of the next word. The capabilities follow their own command word,
    // 0xDDB1F2, in five words alternating DATA and REP.
    std::vector<uint32_t> want{TO_ABC,
                               REP_ABC,
                               0xD87E85,
                               ale_word(ALE_CMD, 't', 'r', 3),
                               ale_word(ALE_CMD, 'f', 0, 0x55),
                               0x007102,
                               ale_word(ALE_CMD, 'v', ALE_VERSION_REQUEST, 0x25),
                               W(ALE_CMD, "TV "),
                               W(ALE_DATA, "1  "),
                               0xDDB1F1,
                               0xDDB1F2,
                               (ALE_DATA << 21) | (5 << 16) | (10 << 8) | 20,
                               (ALE_REP << 21) | (3 << 17) | (4 << 13) | (5 << 10) | (6 << 5) | 7,
                               (ALE_DATA << 21) | (8 << 15) | (9 << 8) | 10,
                               (ALE_REP << 21) | (0x80 << 13),
                               (ALE_DATA << 21) | 0x2200,
                               TIS_XYZ};
    EXPECT_EQ(queued(e), want);

    ASSERT_EQ(e.encode_ale_leave_link("ABC", "XYZ"), 0);
    EXPECT_EQ(queued(e), (std::vector<uint32_t>{TO_ABC, TO_ABC, W(ALE_TWAS, "XYZ")}));

    // A count of 0 still sends the address once. With a count of 2 the whole address is repeated,
    // both of its words, not just the first.
    ASSERT_EQ(e.encode_ale_sounding(ALE_TIS, 0, "XYZ"), 0);
    EXPECT_EQ(queued(e), std::vector<uint32_t>{TIS_XYZ});
    ASSERT_EQ(e.encode_ale_sounding(ALE_TWAS, 2, "ABCD"), 0);
    const uint32_t TW = W(ALE_TWAS, "ABC"), D = W(ALE_DATA, "D@@");
    EXPECT_EQ(queued(e), (std::vector<uint32_t>{TW, D, TW, D}));
}

TEST(AleEncoderMessages, RefusalsLeaveTheQueuesAlone) {
    mil_std_188_141a_encoder e;
    ASSERT_EQ(call(e, 0, "ABC", "XYZ"), 0);
    // The valid call gives the refusals something to damage: with an empty queue, a refusal that
    // cleared it would go unnoticed.
    const auto before = queued(e);
    drain_log(e);
    const std::string long16(16, 'A');
    // The calls run while this table is being filled, one after the other on the same encoder, so
    // the queue and the log are compared once, after all of them. "ABCd" is there because its
    // first word is valid: the scan part could be built before the bad letter is met.
    struct {
        const char* what;
        int rc;
    } cases[] = {
        {"call, own 16", call(e, 0, "ABC", long16)},
        {"call, to 16", call(e, 0, long16, "XYZ")},
        {"call, to lower case", call(e, 0, "AbC", "XYZ")},
        {"call, to lower case after the scan part", call(e, 0, "ABCd", "XYZ")},
        {"call, no own address", call(e, 0, "ABC", "")},
        {"response, own 16", respond(e, ALE_TIS, {"ABC"}, long16)},
        {"response, type FROM", respond(e, ALE_FROM, {"ABC"}, "XYZ")},
        {"response, bad address in list", respond(e, ALE_TIS, {"ABC", "A-B"}, "XYZ")},
        {"leave, own 16", e.encode_ale_leave_link("ABC", long16)},
        {"sounding, own 16", e.encode_ale_sounding(ALE_TIS, 1, long16)},
        {"sounding, type TO", e.encode_ale_sounding(ALE_TO, 1, "XYZ")},
        {"amd, grave accent", amd(e, "A`B")},
        {"amd, above 126", amd(e, "A\x80")},
        {"amd, brace", amd(e, "A{B")},
        {"amd, 94 characters", amd(e, std::string(94, 'A'))},
        {"amd, no own address",
         e.encode_ale_amd_message(0, ALE_TIS, "ABC", "", "HI", 0, 0, 0, false, 0, 0, false, false,
                                  0, false, false, 0, 0, false, false, 0)},
        {"response, version text not sendable",
         e.encode_ale_response_or_ack(ALE_TIS, {"ABC"}, "XYZ", 5, 20, 1, false, false, {}, false, 0,
                                      0, true, "v\t1", false, 0, false, false, 0, 0, false, false,
                                      0)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rc, -1) << c.what;
    EXPECT_EQ(queued(e), before);
    EXPECT_TRUE(drain_log(e).empty());
}

// The input queues start empty and each call fills the one in its own row. A refused value, such
// as a frequency of -1 or a latitude that is not a number, must leave its queue empty.
TEST(AleEncoderOrderwire, CommandWords) {
    mil_std_188_141a_encoder e;
    struct {
        const char* what;
        std::deque<int> q;
        int rc;
        std::vector<uint32_t> words;
    } cases[] = {
        {"lqa", {}, 0, {0xD87E85}},
        {"version 2 5", {}, 0, {ale_word(ALE_CMD, 'v', 's', 0x25)}},
        {"version 9 0x13", {}, 0, {ale_word(ALE_CMD, 'v', 's', 0x13)}},
        {"caps", {}, 0, {0xDDB1F1}},
        {"rw 0x45", {}, 0, {ale_word(ALE_CMD, 't', 'r', 0x05)}},
        {"fs 14109000", {}, 0, {ale_word(ALE_CMD, 'f', 0, 0), 0x014109}},
        {"fs 7102550", {}, 0, {ale_word(ALE_CMD, 'f', 0, 0x55), 0x007102}},
        {"fs 0", {}, 0, {ale_word(ALE_CMD, 'f', 0, 0), 0}},
        {"fs -1", {}, -1, {}},
        {"loc 33.75 -117.5", {}, 0, {0xDB04A1, 0x0757AD}},
        {"loc 0.5 0.25",
         {},
         0,
         {ale_word(ALE_CMD, 'l', 0, 0) | 0x400 | 0x80, (1u << 20) | (15 << 6) | 30}},
        {"loc out of range", {}, -1, {}},
        {"meetme 5", {}, 0, {ale_word(ALE_CMD, 't', 'm', 5), 0x007102}},
        {"meetme 127", {}, 0, {ale_word(ALE_CMD, 't', 'm', 127), 0x012345, 0xE07102}},
        {"meetme negative", {}, 0, {ale_word(ALE_CMD, 't', 'm', 5), 0x107102}},
    };
    // Entry i must belong to row i of `cases`: both the return codes and the queues are matched by
    // position. The calls run in this order, which also fixes the positions of the log lines
    // checked at the end, so a call put in early moves those as well.
    int rc[] = {
        e.encode_ale_lqa_word(5, 20, 1, cases[0].q),
        e.encode_ale_version_request_word(2, 5, cases[1].q),
        e.encode_ale_version_request_word(9, 0x13, cases[2].q),
        e.encode_ale_caps_request_word(cases[3].q),
        e.encode_ale_resp_and_wait_cmd(0x45, cases[4].q),
        e.encode_ale_freq_select_cmd(14109000, cases[5].q),
        e.encode_ale_freq_select_cmd(7102550, cases[6].q),
        e.encode_ale_freq_select_cmd(0, cases[7].q),
        e.encode_ale_freq_select_cmd(-1, cases[8].q),
        e.encode_ale_one_minute_location_cmd(33.75, -117.5, false, false, cases[9].q),
        e.encode_ale_one_minute_location_cmd(0.5, 0.25, false, false, cases[10].q),
        e.encode_ale_one_minute_location_cmd(NAN, 200.0, false, false, cases[11].q),
        e.encode_ale_meetme_cmd(7102000, 5, 0, cases[12].q),
        e.encode_ale_meetme_cmd(7102000, 127, 0x12345, cases[13].q),
        e.encode_ale_meetme_cmd(-7102000, 5, 0, cases[14].q),
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rc[i], cases[i].rc) << cases[i].what;
        EXPECT_EQ(list(cases[i].q), cases[i].words) << cases[i].what;
    }
    auto log = drain_log(e);
    EXPECT_EQ(log[0], "[MIL-STD-188-141B ALE]: Sending LQA report BER 5 SINAD 20 KA1=1");
    EXPECT_EQ(log[1], "[MIL-STD-188-141B ALE]: Sending Version Request CMD comps: 2 formats: 5");
    EXPECT_EQ(log[8],
              "[MIL-STD-188-141B ALE]: Error encoding frequency designator, must be > 0! "
              "frequency =-1");
    // Row 9 is the first location. The log shows the split in degrees and minutes, with N=1 and
    // E=0 standing for the signs.
    EXPECT_EQ(log[9],
              "[MIL-STD-188-141B ALE]: Sending 1-minute Location CMD, Req=0 Airborne=0 "
              "Lat=33,45 N=1 Lon=117,30 E=0");
}

TEST(AleEncoderOrderwire, AmdCall) {
    mil_std_188_141a_encoder e;
    // The called address goes out twice, the sender follows as FROM, then the text starts with CMD
    // and goes on with DATA, padded with spaces. The sender's address appears again in the closing
    // TIS.
    ASSERT_EQ(amd(e, "HELLO"), 0);
    std::vector<uint32_t> want{
        TO_ABC, TO_ABC, W(ALE_FROM, "XYZ"), W(ALE_CMD, "HEL"), W(ALE_DATA, "LO "), TIS_XYZ};
    EXPECT_EQ(queued(e), want);
    EXPECT_EQ(drain_log(e),
              std::vector<std::string>{"[MIL-STD-188-141B ALE]: TO [ABC] TIS [XYZ] AMD: HELLO"});
    // Lower case goes out as capitals, the set the receiver keeps; the scan
    // part has exactly scan count words.
    ASSERT_EQ(amd(e, "hello", 2), 0);
    want.insert(want.begin(), {TO_ABC, TO_ABC});
    EXPECT_EQ(queued(e), want);
    // The longest text taken: 93 characters make 31 words, between the three address words and the
    // closing one. One character more is among the refusals tested above.
    ASSERT_EQ(amd(e, std::string(93, 'A')), 0);
    EXPECT_EQ(queued(e).size(), 3u + 31 + 1);
}

// An AQC address is always two words. Each packs three characters into 16 bits above a 4-bit data
// element, here 3 and 5. The packing counts in base 40: with A as 13, "ABC" is 13 * 1600 + 14 * 40
// + 15 = 21375, or 0x537F, which shows inside 0x4537F3.
TEST(AqcEncoder, AddressPairs) {
    mil_std_188_141a_encoder e;
    struct {
        int pre;
        std::string addr;
        int rc;
        std::vector<uint32_t> words;
    } cases[] = {
        {ALE_TO, "ABC", 0, {0x4537F3, 0x84CEC5}},
        {ALE_TO,
         "ABCDEFGH",
         0,
         {0x4537F3, aqc_address_word(AQC_PART2, aqc_pack3('D', 'E', 'F'), 5)}},
        {ALE_TO, "AB", -1, {}},
        {ALE_TO, "AB-C", -1, {}},
        {ALE_TO, "A*C", -1, {}},  // in the alphabet, refused by the receiver
        {ALE_TO, "AB_", -1, {}},
        {ALE_FROM, "ABC", -1, {}},
        {AQC_INLINK, "000", 0, {aqc_address_word(AQC_INLINK, 1641, 3), 0x84CEC5}},
        {ALE_TIS, "ZZZ", 0, {aqc_address_word(ALE_TIS, 62358, 3), 0x84CEC5}},
    };
    // "000" and "ZZZ" are the ends of the accepted characters: 1 * 1641 and 38 * 1641 = 62358.
    // This builder takes the first six characters and drops the rest, as "ABCDEFGH" shows, but
    // refuses fewer than three.
    for (const auto& c : cases) {
        std::deque<int> q;
        EXPECT_EQ(e.build_aqc_address(c.pre, 3, 5, c.addr, q), c.rc) << c.addr;
        EXPECT_EQ(list(q), c.words) << c.addr;
    }
    std::deque<int> q;
    // `build_aqc_words` does not pack: it makes ordinary three-character words, padded with '@',
    // after the preamble given. DATA (0) and REP (7) are refused as a starting preamble.
    EXPECT_EQ(e.build_aqc_words(AQC_INLINK, "ABCD", q), 0);
    EXPECT_EQ(list(q), (std::vector<uint32_t>{W(AQC_INLINK, "ABC"), W(ALE_DATA, "D@@")}));
    EXPECT_EQ(e.build_aqc_words(0, "ABCD", q), -1);
    EXPECT_EQ(e.build_aqc_words(7, "ABCD", q), -1);
}

namespace {
// First data elements of the pairs of a queue, and the pairs' preambles.
std::vector<int> first_elements(const std::vector<uint32_t>& w, int preamble) {
    // Steps by two because the addresses come in pairs and only the first word of a pair carries
    // the preamble looked for. The low four bits are the data element.
    std::vector<int> v;
    for (size_t i = 0; i + 1 < w.size(); i += 2)
        if (ale_word_preamble(w[i]) == preamble) v.push_back(w[i] & 0xF);
    return v;
}
}  // namespace

// The first data element counts down so that a listener who joins late knows how many pairs are
// left. It has four bits: a probe with scan 17 sends 15 for 17, 16 and 15, then 14 down to 0. A
// sounding is cut to 15 pairs instead, and counts down to 1, not 0.
TEST(AqcEncoder, CallProbeResponseAckAndSounding) {
    mil_std_188_141a_encoder e;
    struct {
        int scan;
        std::vector<int> des;
    } probes[] = {{3, {3, 2, 1, 0}},
                  {17, {15, 15, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
                  {-2, {0}}};
    for (const auto& p : probes) {
        ASSERT_EQ(e.encode_aqc_call_probe(p.scan, "ABC", "XYZ", 6), 0);
        auto w = queued(e);
        EXPECT_EQ(first_elements(w, ALE_TO), p.des) << p.scan;
        EXPECT_EQ(w[1] & 0xF, 6u);  // resource type
        EXPECT_EQ(ale_word_preamble(w[w.size() - 2]), ALE_TIS);
        EXPECT_EQ(w.back() & 0xF, 15u);
    }
    struct {
        int count;
        std::vector<int> des;
    } soundings[] = {
        {0, {0}}, {4, {4, 3, 2, 1}}, {40, {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}}};
    for (const auto& s : soundings) {
        ASSERT_EQ(e.encode_aqc_sounding(s.count, "XYZ"), 0);
        EXPECT_EQ(first_elements(queued(e), ALE_TWAS), s.des) << s.count;
    }
    // The second word of a three-character address holds only filler: 19692 is 12 * 1641, three
    // times the character value 12, just below that of 'A'.
    const uint32_t xyz = aqc_pack3('X', 'Y', 'Z'), fill = 19692;
    auto pair = [&](int pre, int de1, int de2) {
        return std::vector<uint32_t>{aqc_address_word(pre, xyz, de1),
                                     aqc_address_word(AQC_PART2, fill, de2)};
    };
    // Empties the log here so that its first line below is that of the call response.
    drain_log(e);
    ASSERT_EQ(e.encode_aqc_call_response(ALE_TWAS, "ABC", "XYZ"), 0);
    auto want = std::vector<uint32_t>{0x4537F0, 0x84CEC8};
    for (uint32_t w : pair(ALE_TWAS, 0, 15)) want.push_back(w);
    EXPECT_EQ(queued(e), want);
    // A refused type must leave the response of the call before in the queue.
    EXPECT_EQ(e.encode_aqc_call_response(4, "ABC", "XYZ"), -1);
    EXPECT_EQ(queued(e), want);
    ASSERT_EQ(e.encode_aqc_ack("XYZ"), 0);
    EXPECT_EQ(queued(e), pair(ALE_TIS, 15, 15));
    // The three in-link messages differ only in the last data element: 10 acknowledges, 11 refuses
    // and 4 leaves the link.
    ASSERT_EQ(e.encode_aqc_inlink_ack("XYZ"), 0);
    EXPECT_EQ(queued(e), pair(AQC_INLINK, 0, 10));
    ASSERT_EQ(e.encode_aqc_inlink_nak("XYZ"), 0);
    EXPECT_EQ(queued(e), pair(AQC_INLINK, 0, 11));
    ASSERT_EQ(e.encode_aqc_inlink_leave_link("XYZ"), 0);
    EXPECT_EQ(queued(e), pair(AQC_INLINK, 0, 4));
    // Seven characters do not fit the pair. Unlike `build_aqc_address`, which drops what is over,
    // the message call refuses them and logs the reason; the queue still holds the leave-link
    // message.
    EXPECT_EQ(e.encode_aqc_inlink_ack("ABCDEFG"), -1);
    EXPECT_EQ(queued(e), pair(AQC_INLINK, 0, 4));
    auto log = drain_log(e);
    EXPECT_EQ(log.front(), "[MIL-STD-188-141B AQC]: TO [ABC] TWAS [XYZ] DE2=0 DE3=8 DE5=0 DE6=15");
    EXPECT_EQ(log.back(),
              "[MIL-STD-188-141B AQC]: INVALID ADDRESS LENGTH FOR AQC [ABCDEFG] LEN=7 > 6");
}

TEST(AqcEncoder, AmdAndDtmBlocks) {
    mil_std_188_141a_encoder e;
    ASSERT_EQ(e.encode_aqc_amd_message("ABC", "XYZ", "HELLO"), 0);
    auto w = queued(e);
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(w[0], 0x4537F1u);  // TO pair (1, 8)
    EXPECT_EQ(w[1], 0x84CEC8u);
    EXPECT_EQ(w[2] & 0xF, 10u);  // INLINK pair (10, 9)
    EXPECT_EQ(ale_word_preamble(w[2]), AQC_INLINK);
    EXPECT_EQ(w[3] & 0xF, 9u);
    // The checksum of an AMD message covers the text words alone, not the two address pairs before
    // them, so only these two words go into the deque.
    std::deque<int> text{static_cast<int>(W(ALE_CMD, "HEL")), static_cast<int>(W(ALE_DATA, "LO "))};
    EXPECT_EQ(w[4], W(ALE_CMD, "HEL"));
    EXPECT_EQ(w[5], W(ALE_DATA, "LO "));
    unsigned short crc;
    encode_aqc_crc(text, crc);
    EXPECT_EQ(w[6], ALE_CRC_WORD | crc);
    EXPECT_EQ(e.encode_aqc_amd_message("ABC", "XYZ", ""), -1);

    // Two blocks in a row: KD1 0 then 1; KD2 the block number's low bit.
    ASSERT_EQ(e.encode_aqc_dtm_message("XYZ", "HELLO", 3, false), 0);
    // The header's low bits count the text words, here 2. Block number 3 is odd and sets 0x800,
    // while 0x400 (KD1) is still 0 in the first block. The empty block 0 that follows has count 0
    // and an even number, and KD1 has turned to 1.
    w = queued(e);
    ASSERT_EQ(w.size(), 2u + 1 + 2 + 1);
    EXPECT_EQ(w[2], ale_word(ALE_CMD, 'd', 0, 0) | 0x3000 | 0x800 | 2);
    EXPECT_EQ(w[3], W(ALE_DATA, "HEL"));
    EXPECT_EQ(w[4], W(ALE_REP, "LO\x7f"));
    // For a DTM block the checksum covers the header as well as the text, from after the address
    // pair up to the checksum word itself.
    std::deque<int> block(w.begin() + 2, w.end() - 1);
    encode_aqc_crc(block, crc);
    EXPECT_EQ(w.back(), ALE_CRC_WORD | crc);
    ASSERT_EQ(e.encode_aqc_dtm_message("XYZ", "", 0, false), 0);
    w = queued(e);
    ASSERT_EQ(w.size(), 4u);  // pair, header, CRC
    EXPECT_EQ(w[2], ale_word(ALE_CMD, 'd', 0, 0) | 0x3000 | 0x400);
    // A null block counts 0 but still carries its words.
    ASSERT_EQ(e.encode_aqc_dtm_message("XYZ", "ABCDEFG", 0, true), 0);
    w = queued(e);
    ASSERT_EQ(w.size(), 2u + 1 + 3 + 1);
    // The mask takes in KD1 as well as the count: this third block has KD1 back at 0, and the
    // count stays 0 though three text words follow.
    EXPECT_EQ(w[2] & 0x7FF, 0u);
    // Texts beyond what the receiver keeps are refused, and do not advance KD1.
    EXPECT_EQ(e.encode_aqc_dtm_message("XYZ", std::string(3 * 351 + 1, 'A'), 0, false), -1);
    EXPECT_EQ(e.encode_aqc_dtm_message("XYZ", "A\x01", 0, false), -1);
    EXPECT_EQ(e.encode_aqc_dtm_message("XYZ", "A\xc3", 0, false), -1);
    // The longest text taken: the 16 characters of the two lines and 1037 more make 1053, exactly
    // 351 words. Line breaks, lower case and quotes are accepted here. KD1 is 1, the next turn
    // after the null block, which proves that the three refusals did not move it.
    ASSERT_EQ(e.encode_aqc_dtm_message("XYZ", "line 1\r\nline '2'" + std::string(3 * 351 - 16, 'x'),
                                       0, false),
              0);
    w = queued(e);
    EXPECT_EQ(w[2], ale_word(ALE_CMD, 'd', 0, 0) | 0x3000 | 0x400 | 351);
}

}  // namespace tavrel

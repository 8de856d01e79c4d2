// The Codan CICS set: the text it sends, the answers it matches and the
// status lines it turns into events, byte by byte as the serial driver feeds
// them.
#include "radio/commands/codan/codan_cics.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel {
namespace {

// Compared as strings, a failed check prints readable commands instead of byte values.
std::string text(const cmd_t& c) { return std::string(c.begin(), c.end()); }

// Feeds one byte per call; the codes that were not CAT_RX_NONE, in order.
std::vector<int> feed(CodanCics& s, const std::string& bytes) {
    std::vector<int> codes;
    for (char b : bytes) {
        // One byte per call makes the parser keep a partial line between calls, as it must when
        // the serial line delivers text in pieces.
        const int c = s.onRxData(cmd_t{static_cast<uint8_t>(b)});
        if (c != CAT_RX_NONE) codes.push_back(c);
    }
    return codes;
}

// Checks three results of each builder together: the bytes to send, the answer then awaited, and
// the return value. A refused command leaves both texts empty.
TEST(CodanCics, BuildersSendTheTextAndAwaitTheAnswer) {
    struct row {
        const char* what;
        std::function<bool(CodanCics&, cmd_t&)> build;
        const char* sent;
        const char* awaited;
        // The builder's return value, which tells whether an answer is awaited, not whether
        // something is sent: the frequency query returns false and still sends "freq\r".
        bool answers;
    };
    const std::string dots14(14, '.'), dots16(16, '.');
    // Frequencies go out in kHz with one decimal, so 59999990 Hz is accepted and rounds to
    // 60000.0, while 60e6 itself is refused. The awaited frequency text is filled with dots to 30
    // characters: 14 after "FREQ: 14070.0 RX", 16 after the shorter "FREQ: 500.0 RX". "ptt off" is
    // followed by a "ptt" query, whose reply is the awaited one; "scan off" is followed by "freq",
    // but only the OK is awaited, so the frequency arrives later as a status line.
    const row rows[] = {
        {"14.07 MHz", [](CodanCics& s, cmd_t& c) { return s.cmdRxFrequency(14070000, c); },
         "freq 14070.0\r\n", "FREQ: 14070.0 RX..............", true},
        {"500 kHz", [](CodanCics& s, cmd_t& c) { return s.cmdRxFrequency(500000, c); },
         "freq 500.0\r\n", "FREQ: 500.0 RX................", true},
        {"top", [](CodanCics& s, cmd_t& c) { return s.cmdRxFrequency(59999990, c); },
         "freq 60000.0\r\n", "FREQ: 60000.0 RX..............", true},
        {"too low", [](CodanCics& s, cmd_t& c) { return s.cmdRxFrequency(29999, c); }, "", "",
         false},
        {"too high", [](CodanCics& s, cmd_t& c) { return s.cmdRxFrequency(60e6, c); }, "", "",
         false},
        {"ptt on", [](CodanCics& s, cmd_t& c) { return s.cmdPtt(true, c); }, "ptt on\r",
         "PTT: ON, DATA\r\n", true},
        {"ptt off", [](CodanCics& s, cmd_t& c) { return s.cmdPtt(false, c); }, "ptt off\rptt\r",
         "PTT: OFF\r\n", true},
        {"open", [](CodanCics& s, cmd_t& c) { return s.cmdOpen(c); },
         "\recho off\rscan off\recho off\r", "OK\r\n", true},
        {"mute S", [](CodanCics& s, cmd_t& c) { return s.cmdSquelch("S", c); }, "mute selcall\r",
         "OK\r\n", true},
        {"mute V", [](CodanCics& s, cmd_t& c) { return s.cmdSquelch("V", c); }, "mute voice\r",
         "OK\r\n", true},
        {"mute O", [](CodanCics& s, cmd_t& c) { return s.cmdSquelch("O", c); }, "mute off\r",
         "OK\r\n", true},
        {"scan on", [](CodanCics& s, cmd_t& c) { return s.cmdHwScan(true, c); }, "scan on\r",
         "OK\r\n", true},
        {"scan off", [](CodanCics& s, cmd_t& c) { return s.cmdHwScan(false, c); },
         "scan off\rfreq\r", "OK\r\n", true},
        {"freq query", [](CodanCics& s, cmd_t& c) { return s.cmdGetRxFrequency(c); }, "freq\r", "",
         false},
        {"mode", [](CodanCics& s, cmd_t& c) { return s.cmdMode("USB", c); }, "", "", false},
        {"volume", [](CodanCics& s, cmd_t& c) { return s.cmdVolume(0.5f, c); }, "", "", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh set for each row, so no awaited answer is carried over from the row before.
        CodanCics s;
        cmd_t c;
        EXPECT_EQ(r.build(s, c), r.answers);
        EXPECT_EQ(text(c), r.sent);
        EXPECT_EQ(s.awaited(), r.awaited);
    }
}

TEST(CodanCics, AwaitedAnswerIsMatchedWithWildcards) {
    CodanCics s;
    cmd_t c;
    ASSERT_TRUE(s.cmdRxFrequency(14070000, c));
    // The answer has 18 characters against a pattern of 30: the dots stand for any character, and
    // the line may end before they run out.
    EXPECT_EQ(feed(s, "FREQ: 14070.0 RX\r\n"), (std::vector<int>{CAT_RX_ACK}));
    // A match clears the awaited text, and from then on incoming lines are read as status lines
    // again.
    EXPECT_EQ(s.awaited(), "");
    // A departing answer is dropped silently, and the next copy matches.
    c.clear();
    ASSERT_TRUE(s.cmdOpen(c));
    EXPECT_EQ(feed(s, "ERROR\r\n"), std::vector<int>{});
    // The mismatch yields no code and leaves the wait in place, which is why the OK that follows
    // still counts.
    EXPECT_EQ(s.awaited(), "OK\r\n");
    EXPECT_EQ(feed(s, "OK\r\n"), (std::vector<int>{CAT_RX_ACK}));
    // While an answer is awaited, status lines are lost.
    c.clear();
    ASSERT_TRUE(s.cmdPtt(false, c));
    // Two lines go in and one code comes out: the frequency line is compared with "PTT: OFF" and
    // dropped, without a frequency event.
    EXPECT_EQ(feed(s, "FREQ: 7100.0\r\nPTT: OFF\r\n"), (std::vector<int>{CAT_RX_ACK}));
}

// Nothing is awaited here, so every line takes the status path.
TEST(CodanCics, StatusLinesBecomeEventsWithCleanValues) {
    struct row {
        const char* line;
        int code;
        double hz;         // rxFrequency after the line, or -1
        const char* chan;  // rxChannel after it, or nullptr
    };
    // A frequency without a readable number still gives the frequency code, with 0 Hz, so -1 and
    // not 0 marks the rows that skip that check. Likewise an empty channel is an expected value,
    // and nullptr means unchecked. A scan line without ON counts as off, and an unknown line such
    // as BEEP gives CAT_RX_NAK.
    const row rows[] = {
        {"FREQ: 7100.0\r\n", CAT_RX_FREQUENCY, 7100000, nullptr},
        {"FREQ: 29999.9\r\n", CAT_RX_FREQUENCY, 29999900, nullptr},
        {"FREQ: 14070.0 RX 14070.0 TX\r\n", CAT_RX_FREQUENCY, 14070000, nullptr},
        {"FREQ: none\r\n", CAT_RX_FREQUENCY, 0, nullptr},
        {"FREQ:\r\n", CAT_RX_FREQUENCY, 0, nullptr},
        {"CALL DETECTED\r\n", CAT_RX_CALL_DETECTED, -1, nullptr},
        {"MUTE: VOICE\r\n", CAT_RX_NONE, -1, nullptr},
        {"PTT: ON, DATA\r\n", CAT_RX_NONE, -1, nullptr},
        {"SCAN: ON, 5\r\n", CAT_RX_SCAN_ON, -1, nullptr},
        {"SCAN: ON\r\n", CAT_RX_SCAN_ON, -1, nullptr},
        {"SCAN: OFF\r\n", CAT_RX_SCAN_OFF, -1, nullptr},
        {"SCAN:\r\n", CAT_RX_SCAN_OFF, -1, nullptr},
        {"CHAN: 12\r\n", CAT_RX_CHANNEL, -1, "12"},
        {"CHAN: 7 USB\r\n", CAT_RX_CHANNEL, -1, "7"},
        {"CHAN:\r\n", CAT_RX_CHANNEL, -1, ""},
        {"BEEP\r\n", CAT_RX_NAK, -1, nullptr},
        {"OK\r\n", CAT_RX_NONE, -1, nullptr},  // a surplus answer, not a rejection
        // Not ended by its own first byte: runs on to the next line feed.
        {"\nFREQ: 7100.0\r\n", CAT_RX_NAK, -1, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        CodanCics s;
        const auto codes = feed(s, r.line);
        // The feed helper leaves out CAT_RX_NONE, so a line without an event shows as an empty
        // list, not as a list holding that code.
        if (r.code == CAT_RX_NONE) {
            EXPECT_TRUE(codes.empty());
        } else {
            EXPECT_EQ(codes, (std::vector<int>{r.code}));
        }
        if (r.hz >= 0) {
            EXPECT_EQ(s.rxFrequency(), r.hz);
        }
        if (r.chan) {
            std::string ch;
            s.rxChannel(ch);
            EXPECT_EQ(ch, r.chan);
        }
    }
}

TEST(CodanCics, OverlongStatusLineIsCutAndTheRestStartsAnew) {
    CodanCics s;
    // 13 characters of frequency text, 300 fillers and CR LF make 315 bytes, which leaves 60 after
    // the cut at 255.
    const std::string line = "FREQ: 7100.0 " + std::string(300, 'x') + "\r\n";
    const auto codes = feed(s, line);
    // Cut at 255: a frequency; the remaining 60 bytes are a line of their own.
    EXPECT_EQ(codes, (std::vector<int>{CAT_RX_FREQUENCY, CAT_RX_NAK}));
    // The rest of the line is rejected as unknown, and that rejection must not disturb the
    // frequency already taken from the first part.
    EXPECT_EQ(s.rxFrequency(), 7100000);
}

}  // namespace
}  // namespace tavrel

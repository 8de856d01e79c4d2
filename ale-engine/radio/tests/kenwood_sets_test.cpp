// The Kenwood-style command sets (Kenwood and Flex): the text each model
// builds for each order with the answer it then awaits, and the answer
// matcher fed one byte at a time as the serial driver does.
#include "radio/commands/kenwood/kenwood_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "bus/mailboxes.h"

namespace tavrel {
namespace {

std::unique_ptr<KenwoodCatSet> make_set(const std::string& cls) {
    if (cls == "KenwoodGeneric") return std::make_unique<KenwoodGeneric>();
    if (cls == "Ts590") return std::make_unique<Ts590>();
    if (cls == "Tk_90") return std::make_unique<Tk_90>();
    if (cls == "Flex6000") return std::make_unique<Flex6000>();
    return nullptr;
}

// Carriage returns shown as "\r" so the tables read as the text on the wire.
std::string shown(const cmd_t& bytes) {
    std::string s;
    for (uint8_t b : bytes) s += b == '\r' ? std::string("\\r") : std::string(1, char(b));
    return s;
}

using builder = std::function<bool(RadioCommand&, cmd_t&)>;

builder mode(const char* m, bool data) {
    return [=](RadioCommand& s, cmd_t& c) {
        if (data)
            s.setDataMode();
        else
            s.clearDataMode();
        return s.cmdMode(m, c);
    };
}
builder freq(double hz) {
    return [=](RadioCommand& s, cmd_t& c) { return s.cmdRxFrequency(hz, c); };
}
builder volume(float v) {
    return [=](RadioCommand& s, cmd_t& c) { return s.cmdVolume(v, c); };
}
builder agc(const char* a) {
    return [=](RadioCommand& s, cmd_t& c) { return s.cmdAgc(a, c); };
}
builder ptt(bool on, bool data) {
    return [=](RadioCommand& s, cmd_t& c) {
        if (data)
            s.setDataMode();
        else
            s.clearDataMode();
        return s.cmdPtt(on, c);
    };
}
builder split(bool on) {
    return [=](RadioCommand& s, cmd_t& c) { return s.cmdVfoSplit(on, c); };
}
const builder vfo_a = [](RadioCommand& s, cmd_t& c) { return s.cmdVfoModeA(c); };
const builder vfo_b = [](RadioCommand& s, cmd_t& c) { return s.cmdVfoModeB(c); };
const builder tx_freq = [](RadioCommand& s, cmd_t& c) { return s.cmdTxFrequency(7074000, c); };
const builder opening = [](RadioCommand& s, cmd_t& c) { return s.cmdOpen(c); };

const std::string if_tx = "IF" + std::string(26, '.') + "1" + std::string(8, '.') + ";";
const std::string if_rx = "IF" + std::string(26, '.') + "0" + std::string(8, '.') + ";";

struct build_case {
    const char* set;
    const char* what;
    builder op;
    const char* text;
    bool answers;
    std::string awaited;  // "=" the awaited text is left as it was
};

// Each case starts from a set that awaits "MD2;", so "=" shows that the
// order left the awaited answer alone and "" that it emptied it.
// clang-format off
const build_case build_cases[] = {
    {"KenwoodGeneric", "14.07 MHz", freq(14070000), "FA00014070000;FA;", true, "FA00014070000;"},
    {"KenwoodGeneric", "30 kHz", freq(30000), "FA00000030000;FA;", true, "FA00000030000;"},
    {"KenwoodGeneric", "59.99999 MHz", freq(59999990), "FA00059999990;FA;", true, "FA00059999990;"},
    {"KenwoodGeneric", "fraction cut", freq(7074000.9), "FA00007074000;FA;", true, "FA00007074000;"},
    {"KenwoodGeneric", "29999 Hz", freq(29999), "", false, ""},
    {"KenwoodGeneric", "59999991 Hz", freq(59999991), "", false, ""},
    {"KenwoodGeneric", "no number", freq(std::nan("")), "", false, ""},
    {"KenwoodGeneric", "tx frequency", tx_freq, "", false, ""},
    {"Flex6000", "29999 Hz", freq(29999), "", false, "="},
    {"Flex6000", "tx frequency", tx_freq, "", false, "="},
    {"Tk_90", "7.1 MHz", freq(7100000), "FA00007100000\\rFA\\r", true, "FA00007100000\r"},
    {"Tk_90", "59999991 Hz", freq(59999991), "", false, "="},
    {"Ts590", "29999 Hz", freq(29999), "", false, ""},
    {"KenwoodGeneric", "LSB", mode("LSB", true), "MD1;MD;", true, "MD1;"},
    {"KenwoodGeneric", "FM", mode("FM", false), "MD4;MD;", true, "MD4;"},
    {"KenwoodGeneric", "AM", mode("AM", false), "MD5;MD;", true, "MD5;"},
    {"KenwoodGeneric", "CW is USB", mode("CW", false), "MD2;MD;", true, "MD2;"},
    {"KenwoodGeneric", "case counts", mode("usb", false), "MD2;MD;", true, "MD2;"},
    {"Ts590", "USB data", mode("USB", true), "MD2;DA1;", false, ""},
    {"Ts590", "LSB voice", mode("LSB", false), "MD1;DA0;", false, ""},
    {"Tk_90", "FM is USB", mode("FM", false), "MD2\\rMD\\r", true, "MD2\r"},
    {"Tk_90", "AM", mode("AM", false), "MD5\\rMD\\r", true, "MD5\r"},
    {"Flex6000", "FM data", mode("FM", true), "ZZMD12;ZZMD;", true, "ZZMD12;"},
    {"Flex6000", "FM voice", mode("FM", false), "ZZMD05;ZZMD;", true, "ZZMD05;"},
    {"Flex6000", "LSB data", mode("LSB", true), "ZZMD09;ZZMD;", true, "ZZMD09;"},
    {"Flex6000", "USB data", mode("USB", true), "ZZMD07;ZZMD;", true, "ZZMD07;"},
    {"Flex6000", "LSB voice", mode("LSB", false), "ZZMD00;ZZMD;", true, "ZZMD00;"},
    {"Flex6000", "AM data", mode("AM", true), "ZZMD06;ZZMD;", true, "ZZMD06;"},
    {"Flex6000", "CW voice is USB", mode("CW", false), "ZZMD01;ZZMD;", true, "ZZMD01;"},
    {"KenwoodGeneric", "VFO A", vfo_a, "FR0;FR;", true, "FR0;"},
    {"Flex6000", "VFO B", vfo_b, "FR1;FR;", true, "FR1;"},
    {"Tk_90", "VFO B", vfo_b, "FR1\\rFR\\r", true, "FR1\r"},
    {"KenwoodGeneric", "split on", split(true), "FR0;FT1;", false, ""},
    {"Ts590", "split off", split(false), "FR0;FT0;", false, ""},
    {"Tk_90", "no split", split(true), "", false, "="},
    {"Flex6000", "split on", split(true), "ZZSW1;ZZSW;", true, "ZZSW1;"},
    {"Flex6000", "split off", split(false), "ZZSW0;ZZSW;", true, "ZZSW0;"},
    // TX1 sends the data audio, TX0 the microphone's; RX receives. The IF
    // status answer then shows the transmit state at its 29th character.
    {"KenwoodGeneric", "PTT data", ptt(true, true), "TX1;IF;", true, if_tx},
    {"KenwoodGeneric", "PTT voice", ptt(true, false), "TX0;IF;", true, if_tx},
    {"KenwoodGeneric", "PTT off", ptt(false, true), "RX;IF;", true, if_rx},
    {"Ts590", "PTT voice", ptt(true, false), "TX0;IF;", true, if_tx},
    {"Flex6000", "PTT off", ptt(false, false), "RX;IF;", true, if_rx},
    {"Tk_90", "PTT data", ptt(true, true), "TX1\\r", true, "TX1\r"},
    {"Tk_90", "PTT off", ptt(false, true), "RX\\r", true, "RX\r"},
    {"KenwoodGeneric", "AGC off", agc("AGC-O"), "GT000;GT;", true, "GT000;"},
    {"KenwoodGeneric", "AGC fast", agc("AGC-F"), "GT001;GT;", true, "GT001;"},
    {"Ts590", "AGC slow", agc("AGC-S"), "GT020;GT;", true, "GT020;"},
    {"KenwoodGeneric", "unknown AGC", agc("AGC-M"), "GT;GT;", true, "GT;"},
    {"Tk_90", "no AGC", agc("AGC-F"), "", false, "="},
    {"Flex6000", "AGC fast", agc("AGC-F"), "GT4;GT;", true, "GT4;"},
    {"Flex6000", "AGC medium", agc("AGC-M"), "GT3;GT;", true, "GT3;"},
    {"Flex6000", "AGC slow", agc("AGC-S"), "GT2;GT;", true, "GT2;"},
    {"Flex6000", "AGC off", agc("AGC-O"), "GT0;GT;", true, "GT0;"},
    // Volume: x 100 (x 255 on the TS-590), truncated. The AF gain carries
    // the main receiver's 0 in front of its level, in the setting and in
    // the answer to AG0;.
    {"KenwoodGeneric", "volume 0.5", volume(0.5f), "AG0050;AG0;", true, "AG0050;"},
    {"KenwoodGeneric", "volume 1", volume(1.0f), "AG0100;AG0;", true, "AG0100;"},
    {"KenwoodGeneric", "volume 0", volume(0.0f), "AG0000;AG0;", true, "AG0000;"},
    {"Ts590", "volume 0.5", volume(0.5f), "AG0127;AG0;", true, "AG0127;"},
    {"Ts590", "volume 1", volume(1.0f), "AG0255;AG0;", true, "AG0255;"},
    {"Tk_90", "volume 0.5", volume(0.5f), "AG050\\rAG\\r", true, "AG050\r"},
    {"Flex6000", "volume 0.5", volume(0.5f), "ZZAG050;ZZAG;", true, "ZZAG050;"},
    {"Ts590", "opening", opening, "GC3;GC2;AI0;", false, ""},
    {"KenwoodGeneric", "no opening", opening, "", false, "="},
    {"Flex6000", "no opening", opening, "", false, "="},
};
// clang-format on

TEST(KenwoodSets, BuildTheTextOfEachOrderAndAwaitItsAnswer) {
    for (const build_case& c : build_cases) {
        SCOPED_TRACE(std::string(c.set) + ": " + c.what);
        auto set = make_set(c.set);
        ASSERT_TRUE(set);
        cmd_t first;
        set->clearDataMode();
        ASSERT_TRUE(set->cmdMode("USB", first) || std::string(c.set) == "Ts590");
        const cmd_t before = set->awaited();
        cmd_t cmd;
        EXPECT_EQ(c.op(*set, cmd), c.answers);
        EXPECT_EQ(shown(cmd), c.text);
        const cmd_t after = set->awaited();
        if (c.awaited == "=")
            EXPECT_EQ(after, before);
        else
            EXPECT_EQ(std::string(after.begin(), after.end()), c.awaited);
    }
}

TEST(KenwoodSets, NamesAndCapabilities) {
    struct caps {
        const char* set;
        const char* name;
        const char* modes;
        const char* agcs;
    };
    const caps table[] = {
        {"KenwoodGeneric", "Kenwood Generic", "USB,LSB,AM,FM", "AGC-O,AGC-F,AGC-S"},
        {"Ts590", "Kenwood TS-590", "USB,LSB,AM,FM", "AGC-F,AGC-S"},
        {"Tk_90", "Kenwood TK-90", "USB,LSB,AM", ""},
        {"Flex6000", "Flex 6000", "USB,LSB,AM,FM", "AGC-O,AGC-F,AGC-M,AGC-S"},
    };
    for (const caps& c : table) {
        SCOPED_TRACE(c.set);
        auto set = make_set(c.set);
        std::string modes, agcs = "unset";
        set->getCapModes(modes);
        set->getCapAgcLevels(agcs);
        EXPECT_EQ(set->getName(), c.name);
        EXPECT_EQ(modes, c.modes);
        EXPECT_EQ(agcs, c.agcs);
        EXPECT_TRUE(set->getCapVolume());
        EXPECT_TRUE(set->getCapNetworkSelect());
        EXPECT_FALSE(set->hasSquelch());
        EXPECT_FALSE(set->hasHwScan());
        cmd_t none;
        EXPECT_FALSE(set->cmdPtt(none));
        EXPECT_FALSE(set->cmdClose(none));
        EXPECT_FALSE(set->cmdGetRxFrequency(none));
        EXPECT_TRUE(none.empty());
    }
}

// Feeds `text` one byte per call and returns the codes joined.
std::string feed(RadioCommand& set, const std::string& text) {
    std::string codes;
    for (char b : text) codes += std::to_string(set.onRxData(cmd_t{uint8_t(b)}));
    return codes;
}

TEST(KenwoodSets, MatcherTakesTheAwaitedAnswerOnly) {
    testing::internal::CaptureStdout();
    KenwoodGeneric k;
    cmd_t cmd;
    ASSERT_TRUE(k.cmdRxFrequency(14070000, cmd));
    EXPECT_EQ(feed(k, "FA00014070000;"), std::string(13, '0') + "1");
    EXPECT_EQ(feed(k, "FA00014070000;"), std::string(13, '0') + "1") << "matches again";
    // A wrong digit ends the answer; its ';' completes nothing.
    EXPECT_EQ(feed(k, "FA00014075000;"), std::string(14, '0'));
    // Noise between answers is dropped without a word.
    EXPECT_EQ(feed(k, "?;xFA00014070000;"), std::string(16, '0') + "1");

    // PTT: any status answer with the transmit state at the 29th character.
    ASSERT_TRUE(k.cmdPtt(true, cmd));
    const std::string answer = "IF" + std::string(26, '7') + "1" + std::string(8, '3') + ";";
    EXPECT_EQ(feed(k, answer), std::string(37, '0') + "1");
    std::string receiving = answer;
    receiving[28] = '0';
    EXPECT_EQ(feed(k, receiving), std::string(38, '0'));
    // A ';' that arrives early on a wildcard ends the answer incomplete.
    EXPECT_EQ(feed(k, "IF0000;"), "0000000");

    // A rejected reply does not restart at the rejecting byte.
    ASSERT_TRUE(k.cmdVfoModeA(cmd));
    EXPECT_EQ(feed(k, "FFR0;"), "00000");
    EXPECT_EQ(feed(k, "FR0;"), "0001");

    // Nothing awaited: every byte is ignored.
    ASSERT_FALSE(k.cmdVfoSplit(true, cmd));
    EXPECT_EQ(feed(k, "FR0;"), "0000");

    // TK-90: no wildcards, the carriage return ends an answer.
    Tk_90 t;
    ASSERT_TRUE(t.cmdVolume(0.5f, cmd));
    EXPECT_EQ(feed(t, "AG050\r"), "000001");
    ASSERT_TRUE(t.cmdPtt(false, cmd));
    EXPECT_EQ(feed(t, "RX\r"), "001");
    testing::internal::GetCapturedStdout();
}

TEST(KenwoodSets, MismatchLinesOfTheGenericSetGoToTheLog) {
    mailbox::log().drain();
    KenwoodGeneric k;
    cmd_t cmd;
    ASSERT_TRUE(k.cmdMode("USB", cmd));
    feed(k, "MD1;");
    std::string line, all;
    while (mailbox::log().fetch(line)) all += line + "\n";
    EXPECT_NE(all.find("serial errors detected"), std::string::npos) << all;
    EXPECT_NE(all.find("UNEXPECTED: 1 expecting: 2"), std::string::npos) << all;
    EXPECT_NE(all.find("full expected str: MD2;"), std::string::npos) << all;
}

// An answer that began under an earlier command belongs to it: when the
// awaited text is replaced mid-answer, the rest of the old answer must not
// complete the new one, even where its bytes would fit.
TEST(KenwoodSets, AnswerToAnEarlierCommandNeverCompletesTheNext) {
    testing::internal::CaptureStdout();
    KenwoodGeneric k;
    cmd_t cmd;
    ASSERT_TRUE(k.cmdRxFrequency(14070000, cmd));
    EXPECT_EQ(feed(k, "FA00014"), "0000000");
    cmd.clear();
    ASSERT_TRUE(k.cmdRxFrequency(21070000, cmd));
    EXPECT_EQ(feed(k, "070000;"), "0000000") << "the tail of the 14 MHz answer";
    EXPECT_EQ(feed(k, "FA00021070000;"), std::string(13, '0') + "1");
    testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace tavrel

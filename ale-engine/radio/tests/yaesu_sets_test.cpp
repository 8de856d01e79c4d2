// The Yaesu command sets: the bytes each model builds for each order with
// the answer it then awaits, and the answer matcher of the read-back sets
// fed one byte at a time as the serial driver does.
#include "radio/commands/yaesu/yaesu_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "bus/mailboxes.h"

namespace tavrel {
namespace {

// Maps a class name from the tables to a new set of that class. A name with no branch here gives a
// null pointer, so a model added to a table needs its line here too.
std::unique_ptr<RadioCommand> make_set(const std::string& cls) {
    if (cls == "YaesuGeneric") return std::make_unique<YaesuGeneric>();
    if (cls == "Ft991a") return std::make_unique<Ft991a>();
    if (cls == "Ftdx10") return std::make_unique<Ftdx10>();
    if (cls == "Ft891") return std::make_unique<Ft891>();
    if (cls == "Ft897") return std::make_unique<Ft897>();
    if (cls == "Ft100d") return std::make_unique<Ft100d>();
    return nullptr;
}

// ASCII sets: the text; byte-coded sets: hex.
std::string shown(const std::string& set, const cmd_t& bytes) {
    // The byte-coded sets are picked out by name. Another set of that kind has to be listed here,
    // or its bytes would be compared as raw characters instead of hex.
    if (set != "Ft897" && set != "Ft100d") return std::string(bytes.begin(), bytes.end());
    std::string s;
    // Room for two hex digits and the terminating zero; a uint8_t cannot need more, its largest
    // value being "FF".
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        // The blank goes in front of each byte but the first, so an order that builds nothing
        // comes out as "", the form the table uses for refused orders.
        if (!s.empty()) s += ' ';
        s += b;
    }
    return s;
}

// Tells two cases apart: "-" means the set does not derive from YaesuReadbackSet, while an empty
// string means it does but awaits nothing, as after a split order.
std::string awaited(RadioCommand& set) {
    auto* r = dynamic_cast<YaesuReadbackSet*>(&set);
    if (!r) return "-";
    const cmd_t a = r->awaited();
    return std::string(a.begin(), a.end());
}

using builder = std::function<bool(RadioCommand&, cmd_t&)>;

// The data flag is set before the order because the bytes can depend on it: the FT-991A builds
// "MD08;" for LSB data and "MD02;" for USB voice. The lambda copies the pointer m, not the text,
// so m has to outlive the builder; string literals do.
builder mode(const char* m, bool data) {
    return [=](RadioCommand& s, cmd_t& c) {
        if (data)
            s.setDataMode();
        else
            s.clearDataMode();
        return s.cmdMode(m, c);
    };
}
// Takes a double so that the limits can be probed between whole hertz: at 59999990.5 YaesuGeneric
// refuses, while Ftdx10 cuts to 59999990. The byte-coded sets send tens of hertz as digit pairs:
// 7102345 Hz becomes 00 71 02 35 on the FT-897, rounded, and 34 02 71 00 on the FT-100D, truncated
// and with the lowest pair first.
builder freq(double hz) {
    return [=](RadioCommand& s, cmd_t& c) { return s.cmdRxFrequency(hz, c); };
}
// Worked through for 0.5: 0.5 x 255 = 127.5, cut to 127 and sent as "AG0127;".
builder volume(float v) {
    return [=](RadioCommand& s, cmd_t& c) { return s.cmdVolume(v, c); };
}
builder agc(const char* a) {
    return [=](RadioCommand& s, cmd_t& c) { return s.cmdAgc(a, c); };
}
// Takes the data flag as well, so the table can show that keying ignores it: the FT-891 sends
// "TX1;" for data and for voice.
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
// The overload without the on/off argument asks for the transmit state instead of changing it.
const builder ptt_query = [](RadioCommand& s, cmd_t& c) { return s.cmdPtt(c); };
// 7.074 MHz lies within the receive range of the sets it is tried on, so the empty result is a
// refusal of the order itself, not of the frequency.
const builder tx_freq = [](RadioCommand& s, cmd_t& c) { return s.cmdTxFrequency(7074000, c); };
const builder opening = [](RadioCommand& s, cmd_t& c) { return s.cmdOpen(c); };
// Leaves the data flag untouched, unlike mode(), so the result depends on the flag a new set
// starts with.
const builder fresh_usb = [](RadioCommand& s, cmd_t& c) { return s.cmdMode("USB", c); };

struct build_case {
    const char* set;
    // Shown in the failure trace, but the text "fresh set asks data USB" is also compared in the
    // test to skip the opening voice order; renaming that row changes what it checks.
    const char* what;
    builder op;
    // Expected bytes in the form shown() gives; "" means the order was refused and nothing was
    // built.
    const char* bytes;
    // The builder's return value: true when an answer is to be awaited. False does not mean
    // refusal, since the FT-891 returns it with a complete "FA014070000;" built.
    bool answers;
    const char* awaited;  // "=" left as it was ("MD02;"), "-" a set without matcher
};

// Each case starts from a fresh set that was asked for voice USB, so "="
// shows that the order left the awaited answer alone.
// clang-format off
const build_case build_cases[] = {
    {"YaesuGeneric", "14.07 MHz", freq(14070000), "FA14070000;FA;", true, "FA14070000;"},
    {"YaesuGeneric", "fraction cut", freq(7102345.9), "FA07102345;FA;", true, "FA07102345;"},
    {"YaesuGeneric", "59.99999 MHz", freq(59999990), "FA59999990;FA;", true, "FA59999990;"},
    {"YaesuGeneric", "just above", freq(59999990.5), "", false, "="},
    {"YaesuGeneric", "29999 Hz", freq(29999), "", false, "="},
    {"YaesuGeneric", "no number", freq(std::nan("")), "", false, "="},
    {"Ft991a", "14.07 MHz", freq(14070000), "FA014070000;FA;", true, "FA014070000;"},
    {"Ft991a", "just above", freq(59999990.5), "", false, "="},
    {"Ftdx10", "14.07 MHz", freq(14070000), "FA014070000;FA;", true, "FA014070000;"},
    {"Ftdx10", "59999990.5 Hz", freq(59999990.5), "FA059999990;FA;", true, "FA059999990;"},
    {"Ftdx10", "75 MHz", freq(75000000), "FA075000000;FA;", true, "FA075000000;"},
    {"Ftdx10", "above 75 MHz", freq(75000000.5), "", false, "="},
    {"Ft891", "14.07 MHz", freq(14070000), "FA014070000;", false, "-"},
    {"Ft891", "56 MHz", freq(56000000), "FA056000000;", false, "-"},
    {"Ft891", "above 56 MHz", freq(56000001), "", false, "-"},
    {"Ft891", "29999 Hz", freq(29999), "", false, "-"},
    {"Ft897", "14.07 MHz", freq(14070000), "01 40 70 00 01", false, "-"},
    {"Ft897", "to the nearest ten", freq(7102345), "00 71 02 35 01", false, "-"},
    {"Ft897", "7102344 Hz", freq(7102344), "00 71 02 34 01", false, "-"},
    {"Ft897", "145.5 MHz", freq(145500000), "14 55 00 00 01", false, "-"},
    {"Ft897", "above 470 MHz", freq(470000001), "", false, "-"},
    {"Ft100d", "14.07 MHz", freq(14070000), "00 70 40 01 0A", false, "-"},
    {"Ft100d", "truncated", freq(7102345), "34 02 71 00 0A", false, "-"},
    {"Ft100d", "145.5 MHz", freq(145500000), "00 00 55 14 0A", false, "-"},
    {"Ft100d", "99999 Hz", freq(99999), "", false, "-"},
    {"YaesuGeneric", "tx frequency", tx_freq, "", false, "="},
    {"Ft100d", "tx frequency", tx_freq, "", false, "-"},
    // Modes, with the FT-991A's data modes.
    {"YaesuGeneric", "LSB", mode("LSB", true), "MD01;MD0;", true, "MD01;"},
    {"Ftdx10", "FM", mode("FM", true), "MD04;MD0;", true, "MD04;"},
    {"YaesuGeneric", "CW is USB", mode("CW", false), "MD02;MD0;", true, "MD02;"},
    {"Ft991a", "fresh set asks data USB", fresh_usb, "MD0C;MD0;", true, "MD0C;"},
    {"Ft991a", "LSB data", mode("LSB", true), "MD08;MD0;", true, "MD08;"},
    {"Ft991a", "FM data", mode("FM", true), "MD0A;MD0;", true, "MD0A;"},
    {"Ft991a", "AM data", mode("AM", true), "MD05;MD0;", true, "MD05;"},
    {"Ft991a", "CW data", mode("CW", true), "MD02;MD0;", true, "MD02;"},
    {"Ft991a", "USB voice", mode("USB", false), "MD02;MD0;", true, "MD02;"},
    {"Ft891", "AM", mode("AM", true), "MD05;", false, "-"},
    {"Ft897", "LSB", mode("LSB", false), "00 00 00 00 07", false, "-"},
    {"Ft897", "FM", mode("FM", false), "08 00 00 00 07", false, "-"},
    {"Ft897", "AM", mode("AM", false), "04 00 00 00 07", false, "-"},
    {"Ft897", "CW is USB", mode("CW", false), "01 00 00 00 07", false, "-"},
    // The FT-100D reads every order as a five-byte block: parameter in the
    // fourth byte, command byte last.
    {"Ft100d", "FM", mode("FM", false), "00 00 00 06 0C", false, "-"},
    {"Ft100d", "USB", mode("USB", false), "00 00 00 01 0C", false, "-"},
    {"Ft100d", "LSB", mode("LSB", false), "00 00 00 00 0C", false, "-"},
    // VFOs and split. FT takes 2 and 3 but answers 0 and 1.
    {"YaesuGeneric", "VFO A", vfo_a, "FR0;FR;", true, "FR0;"},
    {"YaesuGeneric", "VFO B", vfo_b, "FR4;FR;", true, "FR4;"},
    {"Ft991a", "VFO A", vfo_a, "FT2;FT;", true, "FT0;"},
    {"Ft991a", "VFO B", vfo_b, "FT3;FT;", true, "FT1;"},
    {"Ftdx10", "VFO B", vfo_b, "FT3;FT;", true, "FT1;"},
    {"YaesuGeneric", "split on", split(true), "FR0;FT3;", false, ""},
    {"YaesuGeneric", "split off", split(false), "FR0;FT2;", false, ""},
    {"Ft991a", "split on", split(true), "FT3;", false, ""},
    {"Ftdx10", "split off", split(false), "FT2;", false, ""},
    {"Ft891", "no VFO", vfo_b, "", false, "-"},
    {"Ft897", "no split", split(true), "", false, "-"},
    {"Ft100d", "VFO A", vfo_a, "00 00 00 00 05", false, "-"},
    {"Ft100d", "VFO B", vfo_b, "00 00 00 01 05", false, "-"},
    {"Ft100d", "split on", split(true), "00 00 00 01 01", false, "-"},
    {"Ft100d", "split off", split(false), "00 00 00 00 01", false, "-"},
    // PTT: TX1 keys by CAT, TX0 releases, whatever the mode.
    {"YaesuGeneric", "PTT on", ptt(true, false), "TX1;TX;", true, "TX1;"},
    {"YaesuGeneric", "PTT off", ptt(false, false), "TX0;TX;", true, "TX0;"},
    {"Ft991a", "PTT on", ptt(true, true), "TX1;TX;", true, "TX1;"},
    {"Ft991a", "PTT query", ptt_query, "TX;", true, "TX.;"},
    {"YaesuGeneric", "no PTT query", ptt_query, "", false, "="},
    {"Ft891", "PTT on, data", ptt(true, true), "TX1;", false, "-"},
    {"Ft891", "PTT on, voice", ptt(true, false), "TX1;", false, "-"},
    {"Ft891", "PTT off", ptt(false, false), "TX0;", false, "-"},
    {"Ft897", "PTT on", ptt(true, false), "00 00 00 00 08", false, "-"},
    {"Ft897", "PTT off", ptt(false, false), "00 00 00 00 88", false, "-"},
    {"Ft100d", "PTT on", ptt(true, false), "00 00 00 01 0F", false, "-"},
    {"Ft100d", "PTT off", ptt(false, false), "00 00 00 00 0F", false, "-"},
    // AGC and volume (x 255, truncated).
    {"YaesuGeneric", "AGC-M", agc("AGC-M"), "GT02;GT0;", true, "GT02;"},
    {"Ft991a", "AGC-O", agc("AGC-O"), "GT00;GT0;", true, "GT00;"},
    {"YaesuGeneric", "AGC-A unknown", agc("AGC-A"), "GT0;GT0;", true, "GT0;"},
    {"Ft891", "AGC-M", agc("AGC-M"), "GT02;", false, "-"},
    {"Ft891", "AGC-A", agc("AGC-A"), "GT04;", false, "-"},
    {"Ft891", "unknown", agc("AGC-X"), "GT0;", false, "-"},
    {"Ft897", "no AGC", agc("AGC-F"), "", false, "-"},
    {"YaesuGeneric", "volume 0.5", volume(0.5f), "AG0127;AG0;", true, "AG0127;"},
    {"Ft991a", "volume 1", volume(1.0f), "AG0255;AG0;", true, "AG0255;"},
    {"Ftdx10", "volume 0", volume(0.0f), "AG0000;AG0;", true, "AG0000;"},
    {"Ft891", "volume 0.5", volume(0.5f), "AG0127;AG0;", false, "-"},
    {"Ft100d", "no volume", volume(0.5f), "", false, "-"},
    {"YaesuGeneric", "opening", opening, "AI0;AI;", true, "AI0;"},
    {"Ft891", "no opening", opening, "", false, "-"},
    {"Ft897", "no opening", opening, "", false, "-"},
};
// clang-format on

TEST(YaesuSets, BuildTheBytesOfEachOrderAndAwaitItsAnswer) {
    // Keeps what the sets write to stderr out of the test output. Googletest allows one stderr
    // capture at a time, so it has to be ended before another begins.
    testing::internal::CaptureStderr();
    for (const build_case& c : build_cases) {
        SCOPED_TRACE(std::string(c.set) + ": " + c.what);
        // A new set for each row, so that neither the data flag nor the awaited answer carries
        // over from the row before.
        auto set = make_set(c.set);
        ASSERT_TRUE(set);
        if (std::string(c.what) != "fresh set asks data USB") {
            cmd_t first;
            // Without this the FT-991A would build data USB and await "MD0C;", and "=" could not
            // stand for "MD02;" on all read-back sets.
            set->clearDataMode();
            // The bytes go to a buffer of their own, so cmd is still empty when the order under
            // test runs and a refused order can be recognised by "".
            set->cmdMode("USB", first);
        }
        cmd_t cmd;
        EXPECT_EQ(c.op(*set, cmd), c.answers);
        EXPECT_EQ(shown(c.set, cmd), c.bytes);
        // For a refused order "=" proves that the earlier expectation survives: after 29999 Hz the
        // set still awaits "MD02;".
        EXPECT_EQ(awaited(*set), std::string(c.awaited) == "=" ? "MD02;" : c.awaited);
    }
    // Ends the capture; the returned text is dropped.
    testing::internal::GetCapturedStderr();
}

// Checks what each set reports about itself, and that closing and reading back the frequency are
// orders none of the six sets builds.
TEST(YaesuSets, NamesAndCapabilities) {
    struct caps {
        const char* set;
        const char* name;
        const char* agcs;
    };
    const caps table[] = {
        {"YaesuGeneric", "Yaesu Generic", "AGC-O,AGC-F,AGC-M,AGC-S"},
        {"Ft991a", "Yaesu FT991A", "AGC-O,AGC-F,AGC-M,AGC-S"},
        {"Ftdx10", "Yaesu FTdx10", "AGC-O,AGC-F,AGC-M,AGC-S"},
        {"Ft891", "Yaesu FT891", "AGC-O,AGC-F,AGC-M,AGC-S,AGC-A"},
        {"Ft897", "Yaesu FT897", ""},
        {"Ft100d", "Yaesu FT-100D", ""},
    };
    for (const caps& c : table) {
        SCOPED_TRACE(c.set);
        auto set = make_set(c.set);
        // agcs starts with a marker because two sets must report an empty list. Had it started
        // empty, a getter that wrote nothing would pass too.
        std::string modes, agcs = "unset";
        set->getCapModes(modes);
        set->getCapAgcLevels(agcs);
        EXPECT_EQ(set->getName(), c.name);
        EXPECT_EQ(modes, "USB,LSB,AM,FM");
        EXPECT_EQ(agcs, c.agcs);
        EXPECT_TRUE(set->getCapVolume());
        EXPECT_FALSE(set->hasSquelch());
        // Shared by both calls below, so the one check for emptiness covers them both.
        cmd_t none;
        EXPECT_FALSE(set->cmdClose(none));
        EXPECT_FALSE(set->cmdGetRxFrequency(none));
        EXPECT_TRUE(none.empty());
    }
}

// Passes the text on one byte per call and joins the return codes with blanks, so the place of a
// code shows which byte caused it: "0 0 0 1" means the fourth byte completed the answer.
std::string feed(RadioCommand& set, const std::string& text) {
    std::string codes;
    for (char b : text) {
        if (!codes.empty()) codes += ' ';
        // The cast is needed inside the braces, where a narrowing conversion from a signed char is
        // not allowed.
        codes += std::to_string(set.onRxData(cmd_t{uint8_t(b)}));
    }
    return codes;
}

TEST(YaesuSets, MatcherAndTheTransmitStateAnswers) {
    // The log mailbox outlives a single test, so entries left by earlier ones are thrown away
    // before the searches below.
    mailbox::log().drain();
    YaesuGeneric g;
    cmd_t cmd;
    ASSERT_TRUE(g.cmdRxFrequency(14070000, cmd));
    EXPECT_EQ(feed(g, "FA14070000;"), "0 0 0 0 0 0 0 0 0 0 1");
    // Nine digits where eight are awaited: rejected at the third byte, the
    // rest dropped.
    EXPECT_EQ(feed(g, "FA014070000;"), "0 0 0 0 0 0 0 0 0 0 0 0");
    // After a split order nothing is awaited.
    ASSERT_FALSE(g.cmdVfoSplit(true, cmd));
    EXPECT_EQ(feed(g, "FR0;"), "0 0 0 0");
    std::string line, all;
    while (mailbox::log().fetch(line)) all += line;
    // Fragments are searched for, not whole entries, and the collected log is printed if one is
    // absent.
    EXPECT_NE(all.find(" serial errors detected\n"), std::string::npos) << all;
    EXPECT_NE(all.find(" UNEXPECTED: 0 expecting: 1\n"), std::string::npos) << all;
    // The F of "FR0;" arriving after the split order; the expected character is blank because
    // nothing is awaited.
    EXPECT_NE(all.find(" UNEXPECTED: F expecting: \n"), std::string::npos) << all;

    // The FT-991A's answers to its PTT query; TX2 is the radio keyed by
    // its microphone or data port, transmitting too.
    mailbox::log().drain();
    testing::internal::CaptureStderr();
    Ft991a f;
    struct answer_case {
        const char* answer;
        // One code per byte. The closing semicolon yields 8 for transmitting and 9 for receiving
        // instead of the plain 1; "TX;" lacks the state digit and completes nothing.
        const char* codes;
    };
    const answer_case answers[] = {
        {"TX1;", "0 0 0 8"}, {"TX0;", "0 0 0 9"}, {"TX2;", "0 0 0 8"}, {"TX;", "0 0 0"}};
    for (const answer_case& a : answers) {
        SCOPED_TRACE(a.answer);
        cmd.clear();
        // Asked anew for each answer, so that each starts at the first byte of "TX.;", in which
        // the dot takes the place of the state digit.
        ASSERT_TRUE(f.cmdPtt(cmd));
        EXPECT_EQ(feed(f, a.answer), a.codes);
    }
    cmd.clear();
    ASSERT_TRUE(f.cmdVfoModeB(cmd));
    // The order was sent as "FT3;" but the radio answers with 1. The unfinished "TX;" before it
    // does not disturb the match, as the new order starts afresh.
    EXPECT_EQ(feed(f, "FT1;"), "0 0 0 1");
    testing::internal::GetCapturedStderr();
    all.clear();
    while (mailbox::log().fetch(line)) all += line + "\n";
    // The log quotes the answer as received, with its digit, not the awaited pattern.
    EXPECT_NE(all.find("response is TX2;"), std::string::npos) << all;
    EXPECT_NE(all.find("response is FT1;"), std::string::npos) << all;

    // Write-only sets.
    Ft891 w;
    Ft100d h;
    // The FT-891 has no matcher, so even a well-formed answer gives 0 throughout.
    EXPECT_EQ(feed(w, "AG0127;"), "0 0 0 0 0 0 0");
    // The FT-100D reports 1 for a single byte, although "x" resembles none of its orders.
    EXPECT_EQ(feed(h, "x"), "1");
}

// A new order given halfway through an answer must restart the matcher. The frequencies are chosen
// to show it: "FA014070000;" and "FA021070000;" share their last six characters, so a matcher that
// kept its place after "FA0140" would take "70000;" as the end of the 21 MHz answer.
TEST(YaesuSets, AnswerToAnEarlierCommandNeverCompletesTheNext) {
    testing::internal::CaptureStderr();
    Ftdx10 d;
    cmd_t cmd;
    ASSERT_TRUE(d.cmdRxFrequency(14070000, cmd));
    EXPECT_EQ(feed(d, "FA0140"), "0 0 0 0 0 0");
    cmd.clear();
    ASSERT_TRUE(d.cmdRxFrequency(21070000, cmd));
    EXPECT_EQ(feed(d, "70000;"), "0 0 0 0 0 0") << "the tail of the 14 MHz answer";
    // The dropped tail must leave the matcher back at the start, or the F here would be lost; the
    // full answer completes at its twelfth byte.
    EXPECT_EQ(feed(d, "FA021070000;"), "0 0 0 0 0 0 0 0 0 0 0 1");
    testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace tavrel

// The Icom CI-V command sets: the bytes each model builds for each order,
// and the reply parsers fed one byte at a time as the serial driver does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "bus/mailboxes.h"
#include "radio/commands/icom/icom_sets.h"

namespace tavrel {
namespace {

// Gives a new set for each call, so no address, data flag or parser state passes from one table
// row to the next. An unlisted name gives nullptr. The build test asserts against that, while the
// other tests use the pointer straight away, so a new name in their tables must be added here
// first.
std::unique_ptr<RadioCommand> make_set(const std::string& cls) {
    if (cls == "IcomGeneric") return std::make_unique<IcomGeneric>();
    if (cls == "Ic7000") return std::make_unique<Ic7000>();
    if (cls == "Ic7100") return std::make_unique<Ic7100>();
    if (cls == "Ic7200") return std::make_unique<Ic7200>();
    if (cls == "Ic7300") return std::make_unique<Ic7300>();
    if (cls == "Ic7610") return std::make_unique<Ic7610>();
    if (cls == "Ic706mkii") return std::make_unique<Ic706mkii>();
    if (cls == "F8101") return std::make_unique<F8101>();
    return nullptr;
}

// Writes two capital hex digits per byte with single blanks between and none at the end, the same
// form as the tables. An empty command gives an empty string, which is how a refused order is
// recognised.
std::string hex(const cmd_t& bytes) {
    std::string s;
    // Two digits and the closing zero take three of the four bytes.
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        if (!s.empty()) s += ' ';
        s += b;
    }
    return s;
}

// Does the reverse of hex(): blanks split the text and each piece is read in base 16, so "FE E0"
// becomes the bytes 254 and 224. A piece that does not start as a number makes std::stoul throw,
// and a value above FF would lose its upper bits in the cast.
cmd_t bytes_of(const std::string& text) {
    cmd_t out;
    std::istringstream in(text);
    std::string h;
    while (in >> h) out.push_back(static_cast<uint8_t>(std::stoul(h, nullptr, 16)));
    return out;
}

using builder = std::function<bool(RadioCommand&, cmd_t&)>;

// The data flag lives in the set and cmdMode takes only the mode name, so the flag has to be put
// in place before the order is built. The lambda copies the pointer and not the text, so pass
// string literals or something else that outlives the table.
builder mode(const char* m, bool data) {
    return [=](RadioCommand& s, cmd_t& c) {
        if (data)
            s.setDataMode();
        else
            s.clearDataMode();
        return s.cmdMode(m, c);
    };
}
// The field holds ten decimal digits, two per byte, lowest pair first: 7074000 is 00 07 07 40 00
// written high to low and goes out as 00 40 07 07 00. The range applies to the uncut value:
// 30000000.5 is refused although cutting its fraction would bring it to the upper bound.
builder freq(double hz) {
    return [=](RadioCommand& s, cmd_t& c) { return s.cmdRxFrequency(hz, c); };
}
// The product picks a step, and the step a level sent as two BCD bytes. For 0.1 the product 5.1 is
// cut to step 5, which is 00 30 in the family and 01 55 on the F8101; 0.999 gives 50.9, cut to
// step 50, the same 02 55 as full volume.
builder volume(float v) {
    return [=](RadioCommand& s, cmd_t& c) { return s.cmdVolume(v, c); };
}
// The number sent for a name depends on the model: AGC-S is 03 on IcomGeneric but 02 on Ic7200, so
// expected bytes cannot be copied from one model's rows to another's.
builder agc(const char* a) {
    return [=](RadioCommand& s, cmd_t& c) { return s.cmdAgc(a, c); };
}
// Keying is 1C 00 01 in the family, but 1A 37 00 02 on the F8101; releasing ends in 00 on both.
builder ptt(bool on) {
    return [=](RadioCommand& s, cmd_t& c) { return s.cmdPtt(on, c); };
}
// The overload without a bool asks for the transmit state and does not change it. Its frame is the
// keying frame without the final value: 1C 00 instead of 1C 00 01.
const builder ptt_query = [](RadioCommand& s, cmd_t& c) { return s.cmdPtt(c); };
const builder vfo_a = [](RadioCommand& s, cmd_t& c) { return s.cmdVfoModeA(c); };
const builder vfo_b = [](RadioCommand& s, cmd_t& c) { return s.cmdVfoModeB(c); };
// The F8101 has no short 0F form in these tables; its split is a write to a numbered setting, 1A
// 05 03 17, followed by 00 01 for on.
builder split(bool on) {
    return [=](RadioCommand& s, cmd_t& c) { return s.cmdVfoSplit(on, c); };
}
// 7.074 MHz is inside the accepted range, so a refusal here concerns the transmit order itself and
// not the value.
const builder tx_freq = [](RadioCommand& s, cmd_t& c) { return s.cmdTxFrequency(7074000, c); };
// Unlike mode(), this leaves the data flag alone, so the bytes show the state a set is born with:
// data mode on. The unknown name also shows the fallback to USB, 06 01 in the family.
const builder fresh_mode = [](RadioCommand& s, cmd_t& c) { return s.cmdMode("UNK", c); };

struct build_case {
    const char* set;
    int address;  // given to setCivAddress; -1 keeps the model's own
    const char* what;
    builder op;
    const char* bytes;
    // The expected return value of the order. In this table false always goes with empty bytes, so
    // a refused order must also leave the buffer untouched.
    bool answers;
};

// clang-format off
const build_case build_cases[] = {
    // Frequency field: BCD, 1 Hz first; both bounds accepted, fractions cut.
    {"IcomGeneric", 0x94, "7.074 MHz", freq(7074000), "FE FE 94 E0 05 00 40 07 07 00 FD", true},
    {"IcomGeneric", 0x94, "14.23 MHz", freq(14230000), "FE FE 94 E0 05 00 00 23 14 00 FD", true},
    {"IcomGeneric", 0x94, "fraction", freq(7074000.9), "FE FE 94 E0 05 00 40 07 07 00 FD", true},
    {"IcomGeneric", 0x94, "30 kHz", freq(30000), "FE FE 94 E0 05 00 00 03 00 00 FD", true},
    {"IcomGeneric", 0x94, "30 MHz", freq(30000000), "FE FE 94 E0 05 00 00 00 30 00 FD", true},
    {"IcomGeneric", 0x94, "below 30 kHz", freq(29999.5), "", false},
    {"IcomGeneric", 0x94, "above 30 MHz", freq(30000000.5), "", false},
    {"IcomGeneric", 0x94, "no number", freq(std::nan("")), "", false},
    {"IcomGeneric", 0x94, "tx frequency", tx_freq, "", false},
    {"F8101", -1, "7.074 MHz", freq(7074000), "FE FE 8A E0 1A 35 00 40 07 07 00 FD", true},
    {"F8101", -1, "above 30 MHz", freq(30000001), "", false},
    // Volume: x 51 truncated, limited to 0..50; the family and F8101 tables.
    {"IcomGeneric", 0x94, "volume 0", volume(0.0f), "FE FE 94 E0 14 01 00 00 FD", true},
    {"IcomGeneric", 0x94, "volume 0.1", volume(0.1f), "FE FE 94 E0 14 01 00 30 FD", true},
    {"IcomGeneric", 0x94, "volume 0.5", volume(0.5f), "FE FE 94 E0 14 01 01 30 FD", true},
    {"IcomGeneric", 0x94, "volume 0.999", volume(0.999f), "FE FE 94 E0 14 01 02 55 FD", true},
    {"IcomGeneric", 0x94, "volume 1", volume(1.0f), "FE FE 94 E0 14 01 02 55 FD", true},
    {"IcomGeneric", 0x94, "volume 7", volume(7.0f), "FE FE 94 E0 14 01 02 55 FD", true},
    {"IcomGeneric", 0x94, "volume -1", volume(-1.0f), "FE FE 94 E0 14 01 00 00 FD", true},
    {"F8101", -1, "volume 0.1", volume(0.1f), "FE FE 8A E0 14 01 01 55 FD", true},
    {"F8101", -1, "volume 0.5", volume(0.5f), "FE FE 8A E0 14 01 02 05 FD", true},
    {"F8101", -1, "volume 1", volume(1.0f), "FE FE 8A E0 14 01 02 55 FD", true},
    // Mode: two frames, one frame, 1A 04, command 26, F8101's 1A 36.
    {"IcomGeneric", 0x94, "USB data", mode("USB", true), "FE FE 94 E0 06 01 FD FE FE 94 E0 1A 06 01 FD", true},
    {"IcomGeneric", 0x94, "CW is USB", mode("CW", false), "FE FE 94 E0 06 01 FD FE FE 94 E0 1A 06 00 FD", true},
    {"IcomGeneric", 0x94, "fresh set asks data", fresh_mode, "FE FE 94 E0 06 01 FD FE FE 94 E0 1A 06 01 FD", true},
    {"Ic7100", -1, "FM voice", mode("FM", false), "FE FE 88 E0 06 05 FD FE FE 88 E0 1A 06 00 FD", true},
    {"Ic7000", -1, "LSB data", mode("LSB", true), "FE FE 70 E0 06 00 FD", true},
    {"Ic706mkii", -1, "AM", mode("AM", true), "FE FE 48 E0 06 02 FD", true},
    {"Ic7200", -1, "USB data", mode("USB", true), "FE FE 76 E0 06 01 FD FE FE 76 E0 1A 04 01 01 FD", true},
    {"Ic7300", -1, "LSB voice", mode("LSB", false), "FE FE 94 E0 26 00 00 00 02 FD", true},
    {"Ic7300", -1, "LSB data", mode("LSB", true), "FE FE 94 E0 26 00 00 01 01 FD", true},
    {"Ic7610", -1, "USB voice", mode("USB", false), "FE FE 98 E0 26 00 01 00 02 FD", true},
    {"F8101", -1, "CW voice", mode("CW", false), "FE FE 8A E0 1A 36 00 03 FD", true},
    {"F8101", -1, "RTTY voice", mode("RTTY", false), "FE FE 8A E0 1A 36 00 04 FD", true},
    {"F8101", -1, "LSB data", mode("LSB", true), "FE FE 8A E0 1A 36 00 18 FD", true},
    {"F8101", -1, "fresh set asks USB data", fresh_mode, "FE FE 8A E0 1A 36 00 19 FD", true},
    {"F8101", -1, "AM data refused", mode("AM", true), "", false},
    {"F8101", -1, "FM voice refused", mode("FM", false), "", false},
    // VFO and split.
    {"IcomGeneric", 0x94, "VFO A", vfo_a, "FE FE 94 E0 07 00 FD", true},
    {"IcomGeneric", 0x94, "VFO B", vfo_b, "FE FE 94 E0 07 01 FD", true},
    {"Ic7610", -1, "VFO A", vfo_a, "FE FE 98 E0 07 D0 FD", true},
    {"Ic7610", -1, "VFO B", vfo_b, "FE FE 98 E0 07 D1 FD", true},
    {"F8101", -1, "VFO B", vfo_b, "FE FE 8A E0 07 01 FD", true},
    {"IcomGeneric", 0x94, "split on", split(true), "FE FE 94 E0 0F 01 FD", true},
    {"Ic7000", -1, "split off", split(false), "FE FE 70 E0 0F 00 FD", true},
    {"F8101", -1, "split on", split(true), "FE FE 8A E0 1A 05 03 17 00 01 FD", true},
    // PTT and the PTT query.
    {"IcomGeneric", 0x94, "PTT on", ptt(true), "FE FE 94 E0 1C 00 01 FD", true},
    {"Ic7300", -1, "PTT off", ptt(false), "FE FE 94 E0 1C 00 00 FD", true},
    {"Ic7300", -1, "PTT query", ptt_query, "FE FE 94 E0 1C 00 FD", true},
    {"IcomGeneric", 0x94, "no PTT query", ptt_query, "", false},
    {"Ic706mkii", -1, "no PTT", ptt(true), "", false},
    {"F8101", -1, "PTT on", ptt(true), "FE FE 8A E0 1A 37 00 02 FD", true},
    {"F8101", -1, "PTT off", ptt(false), "FE FE 8A E0 1A 37 00 00 FD", true},
    {"F8101", -1, "PTT query", ptt_query, "FE FE 8A E0 1A 37 FD", true},
    // AGC tables; unknown names fall back to fast.
    {"IcomGeneric", 0x94, "AGC-M", agc("AGC-M"), "FE FE 94 E0 16 12 02 FD", true},
    {"IcomGeneric", 0x94, "AGC-S", agc("AGC-S"), "FE FE 94 E0 16 12 03 FD", true},
    {"IcomGeneric", 0x94, "unknown AGC", agc("AGC-X"), "FE FE 94 E0 16 12 01 FD", true},
    {"Ic7200", -1, "AGC-O", agc("AGC-O"), "FE FE 76 E0 16 12 00 FD", true},
    {"Ic7200", -1, "AGC-S", agc("AGC-S"), "FE FE 76 E0 16 12 02 FD", true},
    {"Ic7610", -1, "unknown AGC", agc("AGC-A"), "FE FE 98 E0 16 12 01 FD", true},
    {"Ic706mkii", -1, "no AGC", agc("AGC-F"), "", false},
    {"Ic706mkii", -1, "no volume", volume(0.5f), "", false},
    {"F8101", -1, "AGC-A", agc("AGC-A"), "FE FE 8A E0 1A 05 03 06 00 03 FD", true},
    {"F8101", -1, "AGC-O", agc("AGC-O"), "FE FE 8A E0 1A 05 03 06 00 00 FD", true},
    {"F8101", -1, "unknown AGC is fast", agc("AGC-M"), "FE FE 8A E0 1A 05 03 06 00 01 FD", true},
    // Addresses: 255 and -1 keep the model's own; 88 replaces it.
    {"Ic7300", 255, "FF keeps 94", vfo_a, "FE FE 94 E0 07 00 FD", true},
    {"Ic7300", 0x58, "address 58", vfo_a, "FE FE 58 E0 07 00 FD", true},
    {"IcomGeneric", -1, "generic without address", vfo_a, "FE FE FF E0 07 00 FD", true},
    {"F8101", 0x58, "address 58", vfo_a, "FE FE 58 E0 07 00 FD", true},
};
// clang-format on

TEST(IcomCivSets, BuildTheBytesOfEachOrder) {
    for (const build_case& c : build_cases) {
        SCOPED_TRACE(std::string(c.set) + ": " + c.what);
        auto set = make_set(c.set);
        // ASSERT leaves the whole test and not just this row, so a mistyped class name also hides
        // the rows after it.
        ASSERT_TRUE(set);
        // Must come before the order, because the address is written into the frame as it is
        // built: with 0x58 the VFO A order starts FE FE 58 E0.
        set->setCivAddress(c.address);
        cmd_t cmd;
        // This call fills cmd, so it has to run before the bytes are compared.
        EXPECT_EQ(c.op(*set, cmd), c.answers);
        EXPECT_EQ(hex(cmd), c.bytes);
    }
}

TEST(IcomCivSets, NamesAndCapabilities) {
    struct caps {
        const char* set;
        const char* name;
        // The mode list takes no account of the data flag: the F8101 lists AM, yet refuses AM
        // while data mode is on.
        const char* modes;
        const char* agcs;
    };
    const caps table[] = {
        {"IcomGeneric", "Icom Generic", "USB,LSB,AM,FM", "AGC-F,AGC-M,AGC-S"},
        {"Ic7000", "Icom IC7000", "USB,LSB,AM,FM", "AGC-F,AGC-M,AGC-S"},
        {"Ic7100", "Icom IC7100", "USB,LSB,AM,FM", "AGC-F,AGC-M,AGC-S"},
        {"Ic7200", "Icom IC7200", "USB,LSB,AM,FM", "AGC-O,AGC-F,AGC-S"},
        {"Ic7300", "Icom IC7300", "USB,LSB,AM,FM", "AGC-F,AGC-M,AGC-S"},
        {"Ic7610", "Icom IC7610", "USB,LSB,AM,FM", "AGC-F,AGC-M,AGC-S"},
        {"Ic706mkii", "Icom IC706MKII", "USB,LSB,AM,FM", ""},
        {"F8101", "Icom F8101", "USB,LSB,AM", "AGC-F,AGC-S,AGC-A,AGC-O"},
    };
    for (const caps& c : table) {
        SCOPED_TRACE(c.set);
        auto set = make_set(c.set);
        // The starting text "unset" proves that the getter writes its result even when the list is
        // empty, as for Ic706mkii.
        std::string modes, agcs = "unset";
        set->getCapModes(modes);
        set->getCapAgcLevels(agcs);
        EXPECT_EQ(set->getName(), c.name);
        EXPECT_EQ(modes, c.modes);
        EXPECT_EQ(agcs, c.agcs);
        EXPECT_TRUE(set->getCapVolume());
        EXPECT_FALSE(set->hasSquelch());
        EXPECT_FALSE(set->hasHwScan());
        // One buffer serves both refused orders, so the single check for emptiness below covers
        // them together.
        cmd_t none;
        EXPECT_FALSE(set->cmdOpen(none));
        EXPECT_FALSE(set->cmdGetRxFrequency(none));
        EXPECT_TRUE(none.empty());
    }
}

// Feeds `bytes` one per call and returns the codes joined by blanks.
std::string feed(RadioCommand& set, const std::string& bytes) {
    std::string codes;
    for (uint8_t b : bytes_of(bytes)) {
        if (!codes.empty()) codes += ' ';
        // Each byte travels in a command of its own, so the parser has to remember its place in
        // the frame between calls.
        codes += std::to_string(set.onRxData(cmd_t{b}));
    }
    return codes;
}

// Replies carry the addresses in the opposite order to commands: E0 first, then the radio's own.
// The codes seen here are 0 for nothing to report, 1 for an acknowledgement, -1 for a refusal or
// an unexpected reply, and 8 and 9 for transmitting and receiving.
struct parse_case {
    const char* set;
    int address;
    const char* what;
    const char* bytes;
    const char* codes;  // one per byte
};

// clang-format off
const parse_case parse_cases[] = {
    {"IcomGeneric", 0x94, "ack", "FE FE E0 94 FB FD", "0 0 0 0 0 1"},
    {"IcomGeneric", 0x94, "nak", "FE FE E0 94 FA FD", "0 0 0 0 0 -1"},
    {"Ic7300", -1, "ack", "FE FE E0 94 FB FD", "0 0 0 0 0 1"},
    {"Ic7300", -1, "nak", "FE FE E0 94 FA FD", "0 0 0 0 0 -1"},
    {"Ic7000", -1, "other command", "FE FE E0 70 06 FD", "0 0 0 0 0 -1"},
    {"IcomGeneric", 0x94, "echo of our own command", "FE FE 94 E0 05 00 40 07 07 00 FD", "0 0 0 0 0 0 0 0 0 0 0"},
    {"IcomGeneric", 0x94, "echo then ack", "FE FE 94 E0 07 00 FD FE FE E0 94 FB FD", "0 0 0 0 0 0 0 0 0 0 0 0 1"},
    {"IcomGeneric", 0x94, "wrong address", "FE FE E0 70 FB FD", "0 0 0 0 0 0"},
    {"IcomGeneric", 0x94, "data breaks the frame", "FE FE E0 94 03 00 40 07 07 00 FD", "0 0 0 0 0 0 0 0 0 0 0"},
    {"IcomGeneric", 0x94, "noise before a frame", "00 13 FE FE E0 94 FB FD", "0 0 0 0 0 0 0 1"},
    {"IcomGeneric", 0x94, "lost second preamble", "FE 00 FE FE E0 94 FB FD", "0 0 0 0 0 0 0 1"},
    {"Ic7300", -1, "PTT on", "FE FE E0 94 1C 00 01 FD", "0 0 0 0 0 0 0 8"},
    {"Ic7300", -1, "PTT off", "FE FE E0 94 1C 00 00 FD", "0 0 0 0 0 0 0 9"},
    {"Ic7300", -1, "short PTT reply", "FE FE E0 94 1C 00 FD", "0 0 0 0 0 0 -1"},
    {"Ic7300", -1, "broken ack, then ack", "FE FE E0 94 FB 00 FE FE E0 94 FB FD", "0 0 0 0 0 -1 0 0 0 0 0 1"},
    {"Ic7300", -1, "frequency reply", "FE FE E0 94 03 00 40 07 07 00 FD", "0 0 0 0 0 0 0 0 0 0 -1"},
    {"Ic7300", 0x58, "new address", "FE FE E0 58 FB FD", "0 0 0 0 0 1"},
    {"Ic7300", 0x58, "old address refused", "FE FE E0 94 FB FD", "0 0 0 0 0 0"},
    {"F8101", -1, "PTT on", "FE FE E0 8A 1A 37 00 02 FD", "0 0 0 0 0 0 0 0 8"},
    {"F8101", -1, "PTT off", "FE FE E0 8A 1A 37 00 00 FD", "0 0 0 0 0 0 0 0 9"},
    {"F8101", -1, "other 1A reply", "FE FE E0 8A 1A 36 00 01 FD", "0 0 0 0 0 0 0 0 -1"},
    {"F8101", -1, "ack", "FE FE E0 8A FB FD", "0 0 0 0 0 1"},
    {"F8101", -1, "nak", "FE FE E0 8A FA FD", "0 0 0 0 0 -1"},
};
// clang-format on

TEST(IcomCivSets, ParseRepliesOneByteAtATime) {
    for (const parse_case& c : parse_cases) {
        SCOPED_TRACE(std::string(c.set) + ": " + c.what);
        auto set = make_set(c.set);
        // The parser compares the sender with this address: once it is 0x58, a reply from 94
        // yields only zeros.
        set->setCivAddress(c.address);
        // Comparing the whole string checks where a code appears as well as its value. For FE FE
        // E0 94 1C 00 01 FD there must be seven zeros and then 8 at the closing FD.
        EXPECT_EQ(feed(*set, c.bytes), c.codes);
    }
}

// The log lines since the last call, joined.
std::string take_log() {
    // Fetching empties the mailbox, so the function also serves to throw old lines away. No
    // separator is added; the line ends that the tests look for are part of the messages.
    std::string all, line;
    while (mailbox::log().fetch(line)) all += line;
    return all;
}

// State 0 is the resting state, in which the parser waits for a new preamble. Left anywhere else
// after a fault, it would misread the start of the next good frame.
TEST(IcomCivSets, ParserIsBackAtRestAfterEveryFault) {
    Ic7300 data_set;
    IcomGeneric family;
    family.setCivAddress(0x94);
    // Drops lines left by earlier tests, so that the searches below see only what these three
    // feeds caused.
    take_log();
    testing::internal::CaptureStderr();
    // The acknowledgement FB must be followed by FD; the 00 in its place is the fault.
    feed(data_set, "FE FE E0 94 FB 00");
    EXPECT_EQ(data_set.rxState(), 0);
    feed(family, "FE FE E0 94 03 00");
    EXPECT_EQ(family.rxState(), 0);
    // 70 stands where the family set expects its radio address 94. It is the letter p in ASCII,
    // which is how the log shows it.
    feed(family, "FE FE E0 70");
    EXPECT_EQ(family.rxState(), 0);
    // The text is not needed, but the capture has to be ended: googletest allows only one on
    // stderr at a time.
    testing::internal::GetCapturedStderr();
    const std::string log = take_log();
    EXPECT_NE(log.find("[WARNING]"), std::string::npos) << log;
    // Two of the frames break on the same byte 00, and the sets word it differently: 0x0 in one
    // message and ? in the other.
    EXPECT_NE(log.find("unexpected byte waiting for EOM: 0x0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("unexpected byte waiting for EOM: ?\n"), std::string::npos) << log;
    EXPECT_NE(log.find("unexpected byte waiting for FMADDR: p\n"), std::string::npos) << log;
}

// On the shared CI-V line a command can come back to its sender. Its third byte is then the
// radio's address and not E0, and the parser must drop it without a warning, unlike a reply with a
// wrong sender, which is logged.
TEST(IcomCivSets, EchoOfOwnCommandIsSilent) {
    IcomGeneric set;
    set.setCivAddress(0x94);
    // Without this, a line left by another test would fail the last check.
    take_log();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    feed(set, "FE FE 94 E0 05 00 40 07 07 00 FD");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(take_log(), "");
}

}  // namespace
}  // namespace tavrel

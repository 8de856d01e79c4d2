/*
 * Checks how a station's capabilities record becomes a command word plus five data words, and how
 * those words are read back. Preambles after the command alternate DATA, REP, DATA, REP, DATA, and
 * the reader insists on that order. The reference station supplies known good words, which the
 * failure cases then shorten or alter. Failures are expected both in the returned result and in
 * the shared log mailbox.
 */
#include "modem/ale/caps_exchange.h"

#include <gtest/gtest.h>

#include <climits>

#include "bus/mailboxes.h"
#include "encodermsg.pb.h"

namespace tavrel {

namespace caps = tavrel::caps_exchange;

namespace {

// What a station scanning 10 channels at 200 ms each, with a 60 s link
// time-out and a 3 s listen-before-transmit time-out, says of itself.
Caps reference_station() {
    // Fields left unset here go out as zero bits. The first data word shows the layout: 5, 10 and
    // 30 become 0x05, 0x0A and 0x1E in 0x050A1E.
    Caps c;
    c.set_scan_rate(5), c.set_chans_scanned(10), c.set_max_tune_time(30);
    c.set_turnaround_time(4), c.set_activity_timeout(5), c.set_listen_time(3);
    c.set_ale_protos(122), c.set_orderwire(0xF0), c.set_sched(0x2200);
    return c;
}

std::vector<uint32_t> words(const Caps& c) {
    auto w = caps::response_words(c);
    return {w.begin(), w.end()};
}

}  // namespace

TEST(CapsExchange, QueryAndResponseWordsOfTheReferenceStation) {
    EXPECT_EQ(caps::query_word(), 0xDDB1F1u);
    EXPECT_EQ(words(reference_station()),
              (std::vector<uint32_t>{0xDDB1F2, 0x050A1E, 0xE8AC00, 0x007A00, 0xFE0000, 0x002200}));
}

TEST(CapsExchange, OversizedValuesAreClampedWithoutSpillingIntoNeighbours) {
    Caps c;
    // Clamping differs from masking here: 40 becomes 31, where a 5-bit mask would give 8, and -1
    // becomes 0 rather than 255.
    c.set_scan_rate(40), c.set_chans_scanned(1000), c.set_max_tune_time(-1);
    c.set_turnaround_time(16), c.set_activity_timeout(99), c.set_listen_time(8);
    c.set_polling(INT_MAX), c.set_lp_levels(-7), c.set_lp_time(64), c.set_ale_protos(300);
    c.set_alqa(256), c.set_orderwire(0x1F0), c.set_sched(1 << 22);
    EXPECT_EQ(words(c),
              (std::vector<uint32_t>{0xDDB1F2, 0x1FFF00, 0xFFFFE0, 0x1FFFFF, 0xFFE000, 0x1FFFFF}));
    // The reader takes only what follows the command word, hence the + 1 and the count of 5.
    auto back = caps::read_response(words(c).data() + 1, 5);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.caps.scan_rate(), 31);
    EXPECT_EQ(back.caps.chans_scanned(), 255);
    EXPECT_EQ(back.caps.max_tune_time(), 0);
    EXPECT_EQ(back.caps.lp_levels(), 0);
    EXPECT_EQ(back.caps.sched(), 0x1FFFFF);
}

TEST(CapsExchange, ShortOrMisorderedResponseGivesNoCapabilitiesAndAWarning) {
    // Old lines must go first, because each case below fetches one line and expects it to be its
    // own warning.
    mailbox::log().drain();
    auto w = words(reference_station());
    struct Case {
        const char* what;
        std::vector<uint32_t> after_cmd;
        std::string warning;
    };
    const Case cases[] = {
        {"runs out", {w[1], w[2], w[3], w[4]}, "unexpected empty buffer!!"},
        {"nothing after the command", {}, "unexpected empty buffer!!"},
        {"REP where DATA belongs",
         {w[2], w[2], w[3], w[4], w[5]},
         "unexpected word type, got 7 expecting 0"},
        {"a TO word in the middle",
         {w[1], w[2], 0x400000 | w[3], w[4], w[5]},
         "unexpected word type, got 2 expecting 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = caps::read_response(c.after_cmd.data(), c.after_cmd.size());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.warning, c.warning);
        // Even when four good words came before the failure, none of their fields may remain in
        // the record.
        EXPECT_EQ(r.caps.ByteSizeLong(), 0u);
        std::string line;
        ASSERT_TRUE(mailbox::log().fetch(line));
        EXPECT_NE(line.find("[WARNING]"), std::string::npos);
        EXPECT_NE(line.find(c.warning), std::string::npos) << line;
    }
}

TEST(CapsExchange, CommandWordsAreToldApart) {
    EXPECT_EQ(caps::classify(0xDDB1F1), caps::command::query);
    EXPECT_EQ(caps::classify(0xDDB1F2), caps::command::response);
    EXPECT_EQ(caps::classify(0xDDB1F8), caps::command::unhandled);  // "v" "c" "x"
    EXPECT_EQ(caps::classify(0xDDB9F1), caps::command::not_caps);   // "v" "s" "q"
    EXPECT_EQ(caps::classify(0xFDB1F1), caps::command::not_caps);   // a REP word
    EXPECT_EQ(caps::classify(0x1DB1F1), caps::command::not_caps);   // a DATA word
}

TEST(CapsExchange, EmptyRecordIsNoBytesButPresentInItsMessage) {
    EXPECT_EQ(Caps().SerializeAsString(), "");
    EncoderMsg m;
    m.mutable_caps();
    // The bytes are the two-byte tag of field 28, length-delimited, and a length of zero. The
    // explicit 3 keeps the final NUL in the expected string.
    EXPECT_EQ(m.SerializeAsString(), std::string("\xe2\x01\x00", 3));
}

}  // namespace tavrel

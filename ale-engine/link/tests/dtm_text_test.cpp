// The texts of data text messages: blocks, the routing header, the user of a
// stored message and the station addresses a relay may call.
#include "link/dtm_text.h"

#include <gtest/gtest.h>

namespace tavrel {

namespace {

TEST(dtm_text, blocks_count_down_and_close_long_messages) {
    struct row {
        size_t length;
        std::vector<size_t> sizes;  // the last closing block has size 0
    };
    // The limit passed to cut_blocks is 91, and these lengths straddle it. 90 characters stay one
    // block, 91 fill a block and bring an empty closing one, and 150 split into 91, 59 and the
    // empty one.
    for (const row& c : std::vector<row>{{0, {}},
                                         {1, {1}},
                                         {90, {90}},
                                         {91, {91, 0}},
                                         {150, {91, 59, 0}},
                                         {182, {91, 91, 0}}}) {
        std::string m;
        // Cycling letters rather than one repeated character, so blocks lost or swapped change the
        // joined text.
        for (size_t i = 0; i < c.length; ++i) m += char('A' + i % 26);
        const auto blocks = dtm::cut_blocks(m, 91);
        // Must stop the test on a mismatch, because the loop below indexes c.sizes by block.
        ASSERT_EQ(blocks.size(), c.sizes.size()) << c.length;
        std::string joined;
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].text.size(), c.sizes[i]) << c.length;
            EXPECT_EQ(blocks[i].block_number, int32_t(blocks.size() - i)) << c.length;
            // A message of one block carries no null block; otherwise just the last one is marked.
            EXPECT_EQ(blocks[i].null_block, c.sizes.size() > 1 && i + 1 == blocks.size())
                << c.length;
            joined += blocks[i].text;
        }
        EXPECT_EQ(joined, m);
    }
}

TEST(dtm_text, routing_header) {
    struct row {
        std::string text;
        bool stored;
        std::string user, body;
    };
    // Blanks and '>' are dropped from the user. The refused rows lack the full CR LF, leave no
    // user once those are dropped, or begin with another tag.
    for (const row& c : std::vector<row>{
             {"X-RTE:A1>B2 C3@NET\r\nhello", true, "A1B2C3@NET", "hello"},
             {"X-RTE:A1@NET.X\r\n", true, "A1@NET.X", ""},
             {"X-RTE:A1@NET", false, "", ""},
             {"X-RTE:A1@NET\rhello", false, "", ""},
             {"X-RTE: >\r\nhello", false, "", ""},
             {"X-RTF:A1@NET\r\nhello", false, "", ""},
         }) {
        std::string user, body;
        EXPECT_EQ(dtm::parse_routed(c.text, user, body), c.stored) << c.text;
        if (c.stored) {
            EXPECT_EQ(user, c.user);
            EXPECT_EQ(body, c.body);
        }
    }
    // The literal is split because a hex escape takes in every hex digit that follows: "\x1Ab"
    // would be read as one escape.
    EXPECT_EQ(dtm::strip_sub(std::string("a\x1A") + "b\x1A\x1A"), "ab");
    // Explicit lengths carry the zero byte through: 18 for tag and user, 2 for CR LF and 3 for the
    // body make 23.
    EXPECT_EQ(dtm::relay_text("abc@neta.rly", std::string("x\0y", 3)),
              std::string("X-RTE:abc@neta.rly\r\nx\0y", 23));
}

TEST(dtm_text, stored_user_split_and_station_check) {
    struct row {
        std::string user;
        bool split;
        std::string station, network;
    };
    for (const row& c : std::vector<row>{
             {"ABC123@NETA.RLY", true, "ABC123", "NETA"},
             {"abc123@neta.rly", true, "ABC123", "NETA"},
             {"A@B@C.D.E", true, "A", "B@C"},
             {"ABC123@NETA", false, "", ""},
             {"ABC123@", false, "", ""},
             {"ABC123@NETA.", false, "", ""},
             {"ABC123.NETA", false, "", ""},
         }) {
        std::string station, network;
        EXPECT_EQ(dtm::split_user(c.user, station, network), c.split) << c.user;
        if (c.split) {
            EXPECT_EQ(station, c.station);
            EXPECT_EQ(network, c.network);
        }
    }
    // Length limits are tested on both sides: 15 characters pass, 16 fail.
    for (const char* ok : {"A", "ABC123", "123456789012345"})
        EXPECT_TRUE(dtm::valid_station_address(ok)) << ok;
    for (const char* bad : {"", "1234567890123456", "AB-C", "A B", "AB?", "a1", "A'; X"})
        EXPECT_FALSE(dtm::valid_station_address(bad)) << bad;
}

}  // namespace

}  // namespace tavrel

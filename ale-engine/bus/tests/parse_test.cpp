#include "bus/parse.h"

#include <gtest/gtest.h>

#include "bus/mailboxes.h"
#include "linkcontrollertxmsg.pb.h"

namespace tavrel {

// A one-way message cut short after its type must not be acted on as that type.
TEST(ParseMessage, TruncatedMessageIsDroppedClearedAndLogged) {
    mailbox::log().drain();
    LinkControllerTxMsg sent;
    sent.set_type(LCTX_MIL_STD_188_141A_ALE);
    sent.set_to_address("K1ABC");
    std::string bytes = sent.SerializeAsString();

    LinkControllerTxMsg got;
    ASSERT_TRUE(tavrel::parse_message(got, bytes, "lc_tx"));
    EXPECT_EQ(got.to_address(), "K1ABC");

    EXPECT_FALSE(tavrel::parse_message(got, bytes.substr(0, bytes.size() - 2), "lc_tx"));
    EXPECT_EQ(got.type(), EMPTY);
    EXPECT_EQ(got.to_address(), "");
    std::string line;
    ASSERT_TRUE(mailbox::log().fetch(line));
    EXPECT_NE(line.find("FAILED TO PARSE message from lc_tx"), std::string::npos) << line;
}

}  // namespace tavrel

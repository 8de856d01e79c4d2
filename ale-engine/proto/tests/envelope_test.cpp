#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "backendmsg.pb.h"
#include "messagetype.pb.h"

namespace tavrel {

TEST(BackendMsg, EmptyEnvelopeIsZeroBytesAndType1033AloneIs088908) {
    BackendMsg e;
    EXPECT_EQ(e.SerializeAsString(), "");
    BackendMsg back;
    ASSERT_TRUE(back.ParseFromString(""));
    EXPECT_EQ(back.type(), EMPTY);

    e.set_type(LCEVT_CALL_LINKED);
    EXPECT_EQ(e.SerializeAsString(), std::string("\x08\x89\x08", 3));
}

TEST(BackendMsg, DataCarriesAnyBytesAndUnknownFieldsTravelOn) {
    BackendMsg e;
    e.set_type(RAW_SINK_DATA);
    e.set_data(std::string("\xff\x00\xfe", 3));
    std::string wire = e.SerializeAsString();
    // An extra field 7 (varint 5) from a newer peer.
    wire += std::string("\x38\x05", 2);
    BackendMsg back;
    ASSERT_TRUE(back.ParseFromString(wire));
    EXPECT_EQ(back.data(), std::string("\xff\x00\xfe", 3));
    EXPECT_EQ(back.SerializeAsString(), wire);
}

// The enumeration against the published table of names and numbers.
TEST(MessageType, EveryNameHasItsNumber) {
    const std::map<int, std::string> table = {
#include "messagetype_table.inc"
    };
    EXPECT_EQ(table.size(), 262u);
    for (const auto& [value, name] : table) {
        EXPECT_TRUE(MessageType_IsValid(value)) << value;
        EXPECT_EQ(MessageType_Name(static_cast<MessageType>(value)), name);
        MessageType parsed;
        ASSERT_TRUE(MessageType_Parse(name, &parsed)) << name;
        EXPECT_EQ(parsed, value);
    }
    // Numbers between listed ones are unused, but for the station's own
    // additions after the table's last number.
    for (int v : {3, 16, 71, 80, 519, 617, 760, 852, 921, 1052, 2011, 4006, 10086})
        EXPECT_FALSE(MessageType_IsValid(v)) << v;
}

// Events this station adds after the published table: each keeps its own
// number, so a front end and an engine of the same build agree on it.
TEST(MessageType, TheStationsOwnAdditionsFollowTheTable) {
    const std::map<int, std::string> own = {{10084, "AUDIO_IF_OPEN"},
                                            {10085, "DEC_CCIR_493_4_REVERTIVE"}};
    for (const auto& [value, name] : own) {
        ASSERT_TRUE(MessageType_IsValid(value)) << value;
        EXPECT_EQ(MessageType_Name(static_cast<MessageType>(value)), name);
    }
}

}  // namespace tavrel

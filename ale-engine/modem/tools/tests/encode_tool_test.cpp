// modemtool encode refusals, run as the program itself: each says what was
// wrong in words, with status 2, before anything is made, and shows no
// control character it was given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace tavrel {

TEST(EncodeTool, RefusalsSayWhatWasWrongWithStatus2) {
    const std::string o =
        " -o " + testing::TempDir() + "/refused_" + std::to_string(getpid()) + ".wav";
    const std::string ccir = "encode ccir-call --to 1234 --from 5678 ";
    struct {
        std::string args;
        const char* says;
    } cases[] = {
        // Lengths: refused before the audio is made (a tool held to 150 MB
        // could not make it).
        {"encode cw --wpm 1 --text " + std::string(2000, 'A'), "1 to 500 characters"},
        {"encode cw --wpm 1 --text " + std::string(100, 'E'), "at most 10 minutes"},
        {"encode tune --seconds 601", "at most 600"},
        // Numbers that are none.
        {"encode tune --amplitude nan", "finite number"},
        {"encode tune --seconds inf", "finite number"},
        {ccir + "--kind location --lat nan --lon 0", "finite number"},
        {ccir + "--kind location --lat 100 --lon 0", "-90..90"},
        // Text the waveform cannot carry, shown without its control bytes.
        {"encode cw --text \"$(printf 'A\\033[2JB')\"", "control character (0x1B)"},
        {"encode cw --text abc", "capitals A-Z and digits 0-9"},
        {ccir + "--kind page --text \"$(printf 'AB\\001C')\"", "control character (0x01)"},
        {ccir + "--format icom --kind page --text \"$(printf 'A\\001')\"",
         "control character (0x01)"},
        {ccir + "--kind page --text " + std::string(33, 'A'), "1 to 32 characters"},
        {"encode ccir-call --format ondrix --to \"$(printf 'A\\033[31m')\" --from 5678",
         "control character (0x1B)"},
        {"encode ale-amd --to ABC --from XYZ --text \"$(printf 'HI\\177')\"",
         "control character (0x7F)"},
        {"encode ccir-call --format \"$(printf '\\033')\" --to 1 --from 2", "'\\x1B'"},
        // What the encoder refuses.
        {"encode ccir-call --format icom --kind tel --to 99999 --from 5678 --number 12",
         "1 to 4 digits"},
        {ccir + "--format icom --kind tel --number 12ab", "1 to 127 digits"},
        {ccir + "--format codan --kind page-ack --text AB", "does not send"},
        {ccir + "--kind status-resp --fields 1,2,3,4,5,6,7,8,9,999", "refused"},
        {"encode ccir-call --format ondrix --to ABCDEFGH --from 5678", "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string err;
        EXPECT_EQ(tool_test::run_err(tool_test::memory_limit, c.args + o, err), 2);
        EXPECT_NE(err.find("modemtool: "), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        for (char ch : err)
            EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch != 0x7F)) << int(ch) << " in " << err;
    }
}

}  // namespace tavrel

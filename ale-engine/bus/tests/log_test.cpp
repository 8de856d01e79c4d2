#include "bus/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "bus/log_ostream.h"
#include "bus/mailboxes.h"

namespace tavrel {

TEST(Log, LineFormatAndControlCharactersStripped) {
    mailbox::log().drain();
    tavrel::log_line("INFO", "void f()", 42, "from air\r\n\x1b[31mX");
    std::string s;
    ASSERT_TRUE(mailbox::log().fetch(s));
    EXPECT_TRUE(std::regex_match(
        s,
        std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[INFO\] void f\(\):42 from air\?\?\?\[31mX\n)")))
        << s;
}

TEST(Log, MacroNamesTheFunctionAndLine) {
    mailbox::log().drain();
    TAVREL_LOG(DEBUG, "hello");
    std::string s;
    ASSERT_TRUE(mailbox::log().fetch(s));
    EXPECT_NE(s.find("[DEBUG] "), std::string::npos);
    EXPECT_NE(s.find("TestBody()"), std::string::npos);
    EXPECT_NE(s.find(" hello"), std::string::npos);
}

TEST(Log, DebugLinesAreDroppedWhileDebugLoggingIsOff) {
    mailbox::log().drain();
    set_debug_logging(false);
    TAVREL_LOG(DEBUG, "hidden");
    TAVREL_LOG(INFO, "shown");
    set_debug_logging(true);
    TAVREL_LOG(DEBUG, "shown again");
    std::vector<std::string> got;
    std::string s;
    while (mailbox::log().fetch(s)) got.push_back(s);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].find("[INFO] "), std::string::npos);
    EXPECT_NE(got[1].find("shown again\n"), std::string::npos);
}

// A stream handed to code that writes traces: one log line per line feed,
// manipulators kept, the unfinished rest at its end.
TEST(Log, LogOstreamMakesOneLinePerLineFeed) {
    mailbox::log().drain();
    {
        log_ostream out("DEBUG", "decoder");
        out << "CRC 0x" << std::hex << 255 << std::dec << " ok\n\nnext " << 7 << std::endl;
        out << "unfinished";
    }
    std::vector<std::string> got;
    std::string s;
    while (mailbox::log().fetch(s)) got.push_back(s);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0].find("[DEBUG] decoder:0 CRC 0xff ok\n"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find(" next 7\n"), std::string::npos) << got[1];
    EXPECT_NE(got[2].find(" unfinished\n"), std::string::npos) << got[2];
}

TEST(Log, StreamAndFormatLinesDropTheirLineFeedAndSkipDroppedLevels) {
    mailbox::log().drain();
    TAVREL_LOGS(INFO) << "bin " << 40 << ": " << 312.6 << std::endl;
    TAVREL_LOGF(WARNING, "scaling %.3f\n", 0.408248);
    int evaluated = 0;
    set_debug_logging(false);
    TAVREL_LOGS(DEBUG) << ++evaluated;
    set_debug_logging(true);
    std::vector<std::string> got;
    std::string s;
    while (mailbox::log().fetch(s)) got.push_back(s);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].find("[INFO] "), std::string::npos);
    EXPECT_NE(got[0].find(" bin 40: 312.6\n"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find(" scaling 0.408\n"), std::string::npos) << got[1];
    EXPECT_EQ(evaluated, 0);
}

TEST(Log, WithoutConsumerAFullLogQueueDropsQuietly) {
    mailbox::log().drain();
    for (size_t i = 0; i < mailbox::mailbox::capacity; ++i) mailbox::log().deliver("x");
    testing::internal::CaptureStderr();
    TAVREL_LOG(INFO, "quiet");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    mailbox::log().drain();
}

// Whatever could carry a password, key or token stays out of a logged URL.
TEST(Log, UrlsAreLoggedWithoutUserQueryOrFragment) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:pw0rd@example.invalid/api?token=T0K3N", "https://example.invalid/api"},
        {"https://example.invalid:8443/a/b#frag", "https://example.invalid:8443/a/b"},
        {"http://u@h?x@y", "http://h"},
        {"user:pw@host/path", "host/path"},
        {"https://example.invalid/mail@box", "https://example.invalid/mail@box"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(url_for_log(c.first), c.second) << c.first;
}

}  // namespace tavrel

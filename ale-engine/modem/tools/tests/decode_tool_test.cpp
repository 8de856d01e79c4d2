// modemtool decode, run as the program itself on files written by
// modemtool encode: one JSON object per report on standard output, keys
// named after DecoderMsg's fields; status 2 for bad arguments and files.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tavrel {

namespace {

std::string tool() { return MODEMTOOL_PATH; }

int run(const std::string& args, std::string* out = nullptr) {
    FILE* p = popen((tool() + " " + args + " 2>/dev/null").c_str(), "r");
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    int st = pclose(p);
    if (out) *out = text;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A file name of this process alone: other builds may run these tests at
// the same time in the same temporary folder.
std::string temp(const std::string& name) {
    return testing::TempDir() + "/decode_tool_" + std::to_string(getpid()) + "_" + name;
}

std::vector<rapidjson::Document> lines(const std::string& text) {
    std::vector<rapidjson::Document> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.emplace_back();
        out.back().Parse(text.substr(start, nl - start).c_str());
        EXPECT_FALSE(out.back().HasParseError()) << text.substr(start, nl - start);
    }
    return out;
}

}  // namespace

TEST(DecodeTool, PrintsOneJsonObjectPerDecodedMessage) {
    const std::string wav = temp("dec.wav");
    struct {
        std::string encode;
        int type;
        const char* to;
        const char* from;
        const char* message;
    } cases[] = {
        {"encode ale-call --to ABC --from XYZ --scan 2", 504, "ABC", "XYZ", nullptr},
        {"encode ale-amd --to ABC --from XYZ --text \"HELLO\" --rate 48000", 504, "ABC", "XYZ",
         "HELLO"},
        {"encode aqc-call --to ABC --from XYZ", 505, "ABC", "XYZ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encode);
        ASSERT_EQ(run(c.encode + " -o " + wav), 0);
        std::string out;
        ASSERT_EQ(run("decode " + wav + " --frequency 7102000", &out), 0);
        auto docs = lines(out);
        ASSERT_EQ(docs.size(), 1u) << out;
        const auto& d = docs[0];
        EXPECT_EQ(d["type"].GetInt(), c.type);
        EXPECT_STREQ(d["to_address"][0].GetString(), c.to);
        EXPECT_STREQ(d["from_address"].GetString(), c.from);
        EXPECT_STREQ(d["from_address_type"].GetString(), "TIS");
        EXPECT_EQ(d["frequency"].GetDouble(), 7102000.0);
        EXPECT_GE(d["sinad"].GetInt(), 15);
        EXPECT_FALSE(d.HasMember("ber"));  // a clean signal: no split votes
        if (c.message) {
            EXPECT_STREQ(d["message"].GetString(), c.message);
        }
    }
}

TEST(DecodeTool, RefusesBadArgumentsAndFiles) {
    const std::string junk = temp("junk.wav");
    std::ofstream(junk) << "not audio at all";
    const std::string wav = temp("tone.wav");
    ASSERT_EQ(run("encode tune --seconds 1 --rate 48000 -o " + wav), 0);
    std::string out;
    EXPECT_EQ(run("decode", &out), 2);
    EXPECT_EQ(run("decode " + junk, &out), 2);
    EXPECT_EQ(run("decode " + temp("missing.wav"), &out), 2);
    EXPECT_EQ(run("decode " + wav + " --decoders ale,morse", &out), 2);
    EXPECT_EQ(run("decode " + wav + " --frequency -5", &out), 2);
    // A tone is no message: nothing on standard output, status 0.
    EXPECT_EQ(run("decode " + wav, &out), 0);
    EXPECT_EQ(out, "");
}

TEST(DecodeTool, PrintsSelectiveCallsAndSelcalCodes) {
    const std::string call = temp("ccir.wav"), sel = temp("selcal.wav");
    const std::string p1 = temp("p1.wav"), p2 = temp("p2.wav");
    ASSERT_EQ(run("encode ccir-call --to 1234 --from 5678 --rate 48000 -o " + call), 0);
    std::string out;
    ASSERT_EQ(run("decode " + call + " --frequency 7100000", &out), 0);
    auto docs = lines(out);
    ASSERT_EQ(docs.size(), 1u) << out;
    EXPECT_EQ(docs[0]["type"].GetInt(), 503);
    EXPECT_EQ(docs[0]["selcall_type"].GetInt(), 4);
    EXPECT_EQ(docs[0]["message_type"].GetInt(), 120);
    EXPECT_STREQ(docs[0]["to_address"][0].GetString(), "1234");
    EXPECT_STREQ(docs[0]["from_address"].GetString(), "5678");

    // SELCAL AB-CD made by sox, not by our code.
    const std::string sox = "sox -q -n -r 8000 -c 1 -b 16 ";
    ASSERT_EQ(
        std::system((sox + p1 + " synth 1 sine 312.6 sine mix 346.7 vol 0.4 pad 0.5 0.2").c_str()),
        0);
    ASSERT_EQ(
        std::system((sox + p2 + " synth 1 sine 384.6 sine mix 426.6 vol 0.4 pad 0 1").c_str()), 0);
    ASSERT_EQ(std::system(("sox -q " + p1 + " " + p2 + " " + sel).c_str()), 0);
    ASSERT_EQ(run("decode " + sel + " --frequency 5680000 --decoders selcal", &out), 0);
    docs = lines(out);
    ASSERT_EQ(docs.size(), 1u) << out;
    EXPECT_EQ(docs[0]["type"].GetInt(), 518);
    EXPECT_EQ(docs[0]["selcall_type"].GetInt(), 7);
    EXPECT_STREQ(docs[0]["to_address"][0].GetString(), "AB-CD");
    EXPECT_EQ(docs[0]["frequency"].GetDouble(), 5680000.0);
}

}  // namespace tavrel

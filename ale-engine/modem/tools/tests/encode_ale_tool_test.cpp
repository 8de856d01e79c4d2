// modemtool encode ale-call / ale-sounding / ale-amd / aqc-call, run as the
// program itself: playable WAV files of the right length, status 2 for bad
// arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modem/ale/ale_words.h"
#include "modem/sim/tests/test_support.h"
#include "modem/sim/wav.h"

namespace tavrel {

namespace {

std::string tool() { return MODEMTOOL_PATH; }

// The arguments pass through the shell, which strips their quotes. A run that did not exit by
// itself, such as one killed by a signal, gives -1, so it matches neither the status 0 nor the
// status 2 the tests ask for.
int run(const std::string& args) {
    int st = std::system((tool() + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

TEST(EncodeAleTool, WritesPlayableWavFiles) {
    const sim_test::temp_dir dir("ale_");
    const std::string out = dir.file("ale.wav");
    // An ALE word carries three characters. ABCD therefore takes two words, four when sent twice,
    // and HELLO adds two words to the four of the call.
    struct {
        std::string args;
        size_t words;
    } cases[] = {
        {"encode ale-call --to ABC --from XYZ", 4},
        {"encode ale-call --to ABC --from XYZ --scan 3", 7},
        {"encode ale-sounding --from XYZ", 1},
        {"encode ale-sounding --from ABCD --count 2 --twas", 4},
        {"encode ale-amd --to ABC --from XYZ --text \"HELLO\"", 6},
        {"encode aqc-call --to ABC --from XYZ", 4},
    };
    for (const auto& c : cases) {
        // Each case writes the same path, so a file left by the case before could otherwise pass
        // for this one's output.
        std::remove(out.c_str());
        ASSERT_EQ(run(c.args + " -o " + out), 0) << c.args;
        std::vector<float> samples;
        int rate = 0;
        std::string err;
        ASSERT_TRUE(sim::read_wav(out, samples, rate, err)) << err;
        EXPECT_EQ(rate, 8000);
        EXPECT_EQ(samples.size(), c.words * tavrel::ALE_SAMPLES_PER_WORD) << c.args;
    }
    // sox, an outside reader, sees a 16-bit mono file of 4 words.
    ASSERT_EQ(run("encode ale-call --to ABC --from XYZ -o " + out), 0);
    std::string got;
    for (const char* opt : {"-s", "-c", "-b"}) {
        FILE* p = popen(("soxi " + std::string(opt) + " " + out).c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[64];
        while (fgets(line, sizeof line, p)) got += line;
        pclose(p);
    }
    // soxi prints one value a line: samples, channels, bits. Four words give 12544 samples, 3136 a
    // word, which is 392 ms at 8000 Hz.
    EXPECT_EQ(got, "12544\n1\n16\n");
}

TEST(EncodeAleTool, BadArgumentsExitWithStatus2) {
    const std::string o = " -o " + testing::TempDir() + "/bad_" + std::to_string(getpid()) + ".wav";
    // Inside double quotes the shell turns the escaped backtick into a plain one, so the tool is
    // given A`B. The backslash keeps the shell from starting a command substitution.
    for (const std::string& args : std::vector<std::string>{
             "encode ale-call --to ABC --from XYZ",  // no -o
             "encode ale-call --to ABC" + o,
             "encode ale-call --to ABC --from XYZ --scan 77" + o,
             "encode ale-call --to ABC --from XYZ --scan x" + o,
             "encode ale-call --to abc --from XYZ" + o,
             "encode ale-call --to ABC --from XYZ --bogus 1" + o,
             "encode ale-amd --to ABC --from XYZ --text \"A\\`B\"" + o,
             "encode ale-amd --to ABC --from XYZ" + o,
             "encode ale-sounding --from XYZ --count 0" + o,
             "encode aqc-call --to ABCDEFG --from XYZ" + o,
             "encode aqc-call --to ABC --from XYZ --rate 11025" + o,
         })
        EXPECT_EQ(run(args), 2) << args;
}

}  // namespace tavrel

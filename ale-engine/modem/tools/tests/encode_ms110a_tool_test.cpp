// modemtool encode ms110a, run as the program: its refusals, and that the
// file holds what the serial-tone transmitter makes, for data and for
// codec2 frames sent one a call as digital voice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "modem/ms110a/mil_std_188_110a_encoder.h"
#include "modem/sim/wav.h"
#include "test_support.h"

namespace tavrel {

namespace {

// The process id keeps test programs that run at the same time from sharing files.
std::string temp(const std::string& name) {
    return testing::TempDir() + "/ms110a_" + std::to_string(getpid()) + "_" + name;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// These checks are EXPECT because gtest's fatal ASSERT forms need a function that returns void.
// The caller still compares the length before it indexes the samples.
std::vector<float> read_wav(const std::string& path) {
    std::vector<float> all;
    int rate = 0;
    std::string error;
    EXPECT_TRUE(sim::read_wav(path, all, rate, error)) << error;
    EXPECT_EQ(rate, 48000);
    return all;
}

TEST(EncodeMs110aTool, RefusalsSayWhatWasWrong) {
    // Seven bytes are one more than a 6-byte codec2 frame, so the --voice case fails on length.
    const std::string seven = temp("seven.bin");
    write_file(seven, std::vector<uint8_t>(7, 1));
    const std::string o = " -o " + temp("refused.wav");
    // Status 2 goes with bad options or data, status 1 with an input that cannot be read.
    // /dev/zero has no end, so under the memory limit the tool has to stop reading by itself. 5625
    // bytes are 45000 bits, 600 seconds at 75 bit/s.
    struct {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"--rate 1000 -i " + seven, 2, "--rate must be 75, 150"},
        {"--rate 600 --voice -i " + seven, 2, "1200 or 2400 with --voice"},
        {"--interleave medium -i " + seven, 2, "short or long"},
        {"--rate 1200", 2, "-i data.bin and -o out.wav are required"},
        {"--voice -i " + seven, 2, "whole 6-byte codec2 frames"},
        {"--rate 75 -i /dev/zero", 2, "at most 5625 bytes"},
        {"-i /nonexistent/data.bin", 1, "cannot read"},
        {"-i " + testing::TempDir(), 1, "cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string err;
        EXPECT_EQ(tool_test::run_err(tool_test::memory_limit, "encode ms110a " + c.args + o, err),
                  c.status);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    // A refused run must leave no output file behind.
    EXPECT_NE(access(temp("refused.wav").c_str(), F_OK), 0);
    unlink(seven.c_str());
}

// The file is the transmitter's real part at 48 kHz, to the 16-bit step.
TEST(EncodeMs110aTool, FileHoldsWhatTheTransmitterMakes) {
    std::vector<uint8_t> data(300);
    // 37 is odd, so the first 256 bytes take each byte value once. 300 bytes are also 50 whole
    // 6-byte frames, which lets the voice case use the same input.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::string in = temp("data.bin"), wav = temp("out.wav");
    write_file(in, data);
    // The rate here is the encoder's own number for the mode: 1200 is 3 for data and 8 for voice.
    struct {
        const char* args;
        int rate;
        bool long_il;
        bool voice;
    } cases[] = {{"--rate 1200 --interleave short", 3, false, false},
                 {"--rate 1200 --voice", 8, false, true},
                 {"--rate 75 --interleave long", 7, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string err;
        ASSERT_EQ(tool_test::run_err(
                      tool_test::memory_limit,
                      std::string("encode ms110a ") + c.args + " -i " + in + " -o " + wav, err),
                  0)
            << err;
        mil_std_188_110a_encoder enc;
        enc.set_rate(c.rate);
        enc.set_long_interleave(c.long_il);
        std::vector<std::complex<float>> ref;
        // The voice reference is built in 50 calls of 6 bytes, and the second argument is true
        // just for the last, at offset 294. The data reference is one call.
        if (c.voice)
            for (size_t at = 0; at < data.size(); at += 6)
                enc.run(2, at + 6 == data.size(), data.data() + at, 6, ref);
        else
            enc.run(2, true, data.data(), static_cast<unsigned>(data.size()), ref);
        const auto got = read_wav(wav);
        // The lengths must agree before the loop, which indexes both vectors with one counter.
        ASSERT_EQ(got.size(), ref.size());
        // One 16-bit step, and the step between the writer's and the
        // reader's full scale.
        for (size_t i = 0; i < ref.size(); ++i)
            ASSERT_NEAR(got[i], ref[i].real(), 3.0 / 32768) << i;
    }
    unlink(in.c_str());
    unlink(wav.c_str());
}

}  // namespace

}  // namespace tavrel

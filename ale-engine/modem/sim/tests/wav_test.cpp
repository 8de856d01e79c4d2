/*
 * Sends five samples through the WAV writer and back through the reader, then gives the reader a
 * text file and a path that does not exist, both in the test's own temporary folder.
 */
#include "modem/sim/wav.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "modem/sim/tests/test_support.h"

namespace tavrel {

TEST(Wav, RoundTripAndBadFiles) {
    const sim_test::temp_dir made("wav_");
    const std::string& dir = made.path;
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/rt.wav";
    std::vector<float> in = {0.f, 0.5f, -0.5f, 1.5f, -1.f};
    ASSERT_TRUE(sim::write_wav(path, in, 8000));
    std::vector<float> out;
    int rate = 0;
    std::string err;
    ASSERT_TRUE(sim::read_wav(path, out, rate, err)) << err;
    EXPECT_EQ(rate, 8000);
    ASSERT_EQ(out.size(), in.size());
    // The writer scales by 32767 and the reader divides by 32768, so full scale comes back as
    // about 0.99997, within the tolerance.
    EXPECT_NEAR(out[1], 0.5f, 1e-3);
    EXPECT_NEAR(out[3], 1.0f, 1e-3);  // clipped
    EXPECT_NEAR(out[4], -1.0f, 1e-3);

    std::ofstream(dir + "/bad.wav") << "not audio";
    EXPECT_FALSE(sim::read_wav(dir + "/bad.wav", out, rate, err));
    EXPECT_NE(err.find("not a WAV"), std::string::npos);
    EXPECT_FALSE(sim::read_wav(dir + "/missing.wav", out, rate, err));
}

}  // namespace tavrel

// The generated Morse is Morse: an outside decoder (multimon-ng) reads the
// text back, sent by a keyer and by a hand key, slow and fast.
#include "modem/sim/signals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "modem/sim/tests/test_support.h"
#include "modem/sim/wav.h"

namespace tavrel {

TEST(Morse, MultimonReadsItKeyedAndHandKeyed) {
    const sim_test::temp_dir made("morse_");
    ASSERT_FALSE(made.path.empty());
    const std::string text = "CQ CQ DE K1ABC 5NN";
    const struct {
        double wpm, hz, jitter;
    } rows[] = {{12, 600, 0}, {12, 550, 0.2}, {20, 650, 0.2}, {30, 800, 0}, {30, 700, 0.2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.wpm) + " wpm, " + std::to_string(r.hz) + " Hz, jitter " +
                     std::to_string(r.jitter));
        const std::string wav = made.file("cw.wav"), raw = made.file("cw.raw");
        ASSERT_TRUE(sim::write_wav(wav, sim::morse(text, r.wpm, r.hz, r.jitter, 7), 8000));
        // multimon-ng wants 16-bit raw at 22050 Hz, the dot length given,
        // and a second of silence after the last letter to end the word.
        ASSERT_EQ(
            std::system(("sox " + wav + " -t raw -r 22050 -e signed -b 16 -c 1 " + raw + " pad 0 1")
                            .c_str()),
            0);
        const std::string dot = std::to_string(int(1200 / r.wpm));
        FILE* p = popen(
            ("multimon-ng -q -t raw -a MORSE_CW -d " + dot + " -g " + dot + " -y " + raw + " 2>&1")
                .c_str(),
            "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
        EXPECT_NE(out.find(text), std::string::npos) << out;
    }
}

}  // namespace tavrel

// Decoding in white noise: 100 calls at -3 dB SNR (noise measured in a 3 kHz
// band), fixed seed, every one decoded with no wrong word.
#include <gtest/gtest.h>

#include <cstdio>

#include "modem/ale/mil_std_188_141a_encoder.h"
#include "test_support.h"

namespace tavrel {

using namespace alerx_test;

TEST(AleNoise, HundredCallsAtMinus3dB) {
    mil_std_188_141a_encoder enc;
    std::vector<float> audio, buf(8000);
    std::vector<std::pair<std::string, std::string>> sent;
    append_silence(audio, 4000);
    for (int i = 0; i < 100; ++i) {
        char to[8], from[8];
        std::snprintf(to, sizeof to, "T%02dA", i);
        std::snprintf(from, sizeof from, "F%02d", i);
        ASSERT_EQ(enc.encode_ale_call_probe(i % 3, to, from, 0, 0, 0, false, 0, 0, false, false, 0,
                                            false, false, 0, 0, false, false, 0),
                  0);
        for (int n; (n = enc.work(buf.data(), 8000)) > 0;)
            audio.insert(audio.end(), buf.begin(), buf.begin() + n);
        append_silence(audio, 9600);  // 1.2 s: the call ends by its time-out
        sent.emplace_back(to, from);
    }
    std::string line;
    while (enc.consume_log_line(line)) {
    }
    add_noise(audio, tone_power, -3.0, 20261214);

    mil_std_188_141a_decoder dec;
    dec.set_trace_stream(nullptr);
    auto got = receive(dec, audio, 7102000.0, 80, false);
    ASSERT_EQ(got.records.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& m = got.records[i];
        EXPECT_EQ(m.from_address, sent[i].second);
        ASSERT_FALSE(m.to_addresses.empty());
        // The scanning part may add the three-character prefix; nothing else.
        EXPECT_EQ(m.to_addresses.back(), sent[i].first);
        for (const auto& a : m.to_addresses) EXPECT_EQ(sent[i].first.rfind(a, 0), 0u) << a;
    }
    EXPECT_EQ(got.aborts, 0);
}

}  // namespace tavrel

// The transmitter's symbol stream against an independent reference
// (ms110a_reference.py, beside this file, written from the waveform's own
// description): preamble, data, probes, scrambling, end of message and
// flush, bit for bit, at every rate and both interleave lengths.
#include <gtest/gtest.h>

#include "modem/ms110a/mil_std_188_110a_encoder.h"
#include "test_support.h"

namespace tavrel {

namespace {

class Ms110aReference : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(Ms110aReference, SymbolStreamEqualsTheReference) {
    const auto [rate, long_il] = GetParam();
    // Enough for a few blocks of the short interleave and more than one of
    // the long, in pieces of changing size as a caller hands them over.
    const size_t bytes = rate == 7 ? 70 : long_il ? 900 : 400;
    const auto data = ms110a_test::payload(bytes, static_cast<unsigned>(rate * 2 + long_il));
    mil_std_188_110a_encoder enc;
    enc.set_rate(rate);
    enc.set_long_interleave(long_il);
    std::vector<uint8_t> ours;
    size_t at = 0;
    for (size_t piece = 1; at < data.size(); piece = piece % 13 + 5) {
        const size_t n = std::min(piece, data.size() - at);
        ASSERT_EQ(enc.run_symbols(2, at + n == data.size(), data.data() + at,
                                  static_cast<unsigned>(n), ours),
                  0);
        at += n;
    }
    const auto ref = ms110a_test::reference(rate, long_il, data);
    ASSERT_EQ(ours.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i)
        ASSERT_EQ(ours[i], ref[i]) << "first difference at symbol " << i;
}

INSTANTIATE_TEST_SUITE_P(Rates, Ms110aReference,
                         ::testing::Combine(::testing::Values(1, 2, 3, 4, 5, 6, 7, 8),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return "rate" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_long" : "_short");
                         });

}  // namespace

}  // namespace tavrel

// Helpers of the CCIR 493-4 transmit tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modem/ccir493/ccir493_4_encoder.h"

namespace tavrel {

namespace ccir_test {

// The modem's FSK instance.
inline std::unique_ptr<ccir493_4_encoder> fsk_encoder() {
    auto e = std::make_unique<ccir493_4_encoder>();
    e->init(0, 1, ccir493_4::mark_hz, ccir493_4::space_hz, ccir493_4::sample_rate, 1.0f);
    return e;
}

// All audio of the queued transmission, pulled in blocks of `room`.
inline std::vector<float> render(ccir493_4_encoder& e, unsigned room) {
    std::vector<float> out, buf(room);
    for (int n; (n = e.work(buf.data(), room)) > 0;)
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    return out;
}

// The diversity rule written out: DX d[i], then RX d[0], d[0], d[0..n-3].
inline std::vector<int> interleave(const std::vector<int>& dx) {
    std::vector<int> out;
    for (size_t i = 0; i < dx.size(); ++i) {
        out.push_back(dx[i]);
        out.push_back(i < 2 ? dx[0] : dx[i - 2]);
    }
    return out;
}

inline std::vector<int> cat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The queued call's symbols after `dots` dot words and the phasing
// sequence (both checked); a word that is not a code word gives -1.
inline std::vector<int> call_symbols(const ccir493_4_encoder& e, size_t dots) {
    const auto& q = e.queued_words();
    std::vector<int> out;
    if (q.size() < dots + ccir493_4::phasing.size()) {
        ADD_FAILURE() << "only " << q.size() << " words queued";
        return out;
    }
    for (size_t i = 0; i < dots; ++i) EXPECT_EQ(q[i], ccir493_4::dot_word) << i;
    for (size_t i = 0; i < ccir493_4::phasing.size(); ++i)
        EXPECT_EQ(ccir493_4::symbol_of_code_word(q[dots + i]), ccir493_4::phasing[i]) << i;
    for (size_t i = dots + ccir493_4::phasing.size(); i < q.size(); ++i)
        out.push_back(ccir493_4::symbol_of_code_word(q[i]));
    return out;
}

}  // namespace ccir_test

}  // namespace tavrel

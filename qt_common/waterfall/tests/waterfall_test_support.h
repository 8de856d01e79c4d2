// Shared by the waterfall's tests: test tones at the raw stream's 8000
// samples a second, and raw-data blocks as the bridge hands them on.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "rawdatamsg.pb.h"

namespace tavrel {

namespace waterfall_test {

constexpr double rate = 8000.0;

inline std::vector<float> tone(double hz, double amplitude, std::size_t n, std::size_t start = 0) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = float(amplitude * std::sin(2.0 * M_PI * hz * double(start + i) / rate));
    return s;
}

// A serialised RawDataMsg carrying `samples`, plus `extra` trailing bytes.
inline std::string block(const std::vector<float>& samples, int type = RAW_SOURCE_DATA,
                         std::size_t extra = 0) {
    RawDataMsg m;
    m.set_type(static_cast<MessageType>(type));
    std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
    data.append(extra, '\x7f');
    m.set_data(data);
    return m.SerializeAsString();
}

}  // namespace waterfall_test

}  // namespace tavrel

// libFuzzer entry for the code-plug round trip (built with -DTAVREL_FUZZ=ON
// and clang; the corpus is tests/data/roundtrip/, which the GoogleTest
// CodePlugRoundTrip runs with any compiler).
//
//   build/codeplugs/codeplug_roundtrip_fuzz -max_total_time=600 \
//       codeplugs/tests/data/roundtrip
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../codeplug_roundtrip_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string failure =
        tavrel::cptest::roundtrip_failure(std::string(reinterpret_cast<const char*>(data), size));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}

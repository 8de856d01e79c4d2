// CCIR 493-4 transmit speed. Figures only: nothing here passes or fails on
// a time. A word on air lasts 100 ms (800 samples); the samples/s figures
// show how far ahead of real time (8000 samples/s) the encoder runs.
#include <benchmark/benchmark.h>

#include <vector>

#include "modem/ccir493/ccir493_4_encoder.h"

namespace tavrel {

static void BM_SelcallToAudio(benchmark::State& state) {
    ccir493_4_encoder enc;
    enc.init(0, 1, ccir493_4::mark_hz, ccir493_4::space_hz, 8000, 1.0f);
    std::vector<float> out(8000);
    size_t samples = 0;
    for (auto _ : state) {
        enc.encode_selcall(2000, 1234, 567890);
        for (int n; (n = enc.work(out.data(), 8000)) > 0;) samples += n;
    }
    state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SelcallToAudio);

static void BM_CwToAudio(benchmark::State& state) {
    ccir493_4_encoder enc;
    enc.init(0, 0, 1625, 0, 8000, 1.0f);
    std::vector<float> out(8000);
    size_t samples = 0;
    for (auto _ : state) {
        enc.encode_cw(20, "CQCQDEN0CALL");
        for (int n; (n = enc.work(out.data(), 8000)) > 0;) samples += n;
    }
    state.counters["samples/s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CwToAudio);

}  // namespace tavrel

BENCHMARK_MAIN();

// ALE transmit and Golay speed. Figures only: nothing here passes or fails
// on a time. A word on air lasts 392 ms; the items/s figures show how far
// ahead of real time the encoder runs.
#include <benchmark/benchmark.h>

#include <vector>

#include "modem/ale/golay.h"
#include "modem/ale/mil_std_188_141a_encoder.h"

namespace tavrel {

static void BM_ModulateWord(benchmark::State& state) {
    tavrel::mil_std_188_141a_encoder enc;
    std::vector<float> out(tavrel::ALE_SAMPLES_PER_WORD);
    unsigned w = 0x506143;
    for (auto _ : state) {
        enc.mod(w++);
        enc.work(out.data(), static_cast<int>(out.size()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModulateWord);

static void BM_CallProbeToAudio(benchmark::State& state) {
    tavrel::mil_std_188_141a_encoder enc;
    std::vector<float> out(8000);
    for (auto _ : state) {
        enc.encode_ale_call_probe(static_cast<int>(state.range(0)), "ABC", "XYZ", 0, 0, 0, false, 0,
                                  0, false, false, 0, false, false, 0, 0, false, false, 0);
        while (enc.work(out.data(), 8000) > 0) {
        }
        std::string line;
        while (enc.consume_log_line(line)) {
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallProbeToAudio)->Arg(0)->Arg(76);

static void BM_GolayDecode(benchmark::State& state) {
    unsigned errors = 0, acc = 0;
    unsigned long w = tavrel::golay_encode(0x5A5) ^ 0x800401;
    for (auto _ : state) {
        acc += tavrel::golay_decode(w, &errors);
        w = (w * 2654435761u) & 0xFFFFFF;
    }
    benchmark::DoNotOptimize(acc);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GolayDecode);

}  // namespace tavrel

BENCHMARK_MAIN();

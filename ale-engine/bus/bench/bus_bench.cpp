// Mailbox throughput and request/reply round trips. Figures only: nothing
// here passes or fails on a time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "backendmsg.pb.h"
#include "bus/mailbox.h"
#include "bus/request.h"

namespace tavrel {

// The mailbox is static, so the benchmark's threads share one queue. Each thread delivers before
// it fetches, so with four threads at most four messages wait and fetch always finds one, though
// perhaps another thread's.
static void BM_DeliverFetch(benchmark::State& state) {
    static mailbox::mailbox mb("bench");
    const std::string msg(state.range(0), 'x');
    std::string out;
    if (state.thread_index() == 0) mb.drain();
    for (auto _ : state) {
        mb.deliver(msg);
        mb.fetch(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeliverFetch)->Arg(64)->Arg(4096)->Threads(1)->Threads(4)->UseRealTime();

static void BM_RequestReply(benchmark::State& state) {
    auto pair = mailbox::cat_pair();
    std::atomic<bool> running{true};
    // The consumer is marked before the server thread starts, so the first request already finds
    // one.
    pair.req.attach_consumer();
    std::thread server([&] {
        while (running) {
            pair.req.wait();
            mailbox::serve_pending<BackendMsg>(pair, [](BackendMsg& m) {
                m.set_type(OK);
                return true;
            });
        }
    });
    BackendMsg m;
    for (auto _ : state) {
        m.set_type(LOG_EVENT);
        mailbox::request(pair, m, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    running = false;
    // Wakes the server after running is cleared. The wake flag is sticky, so this works even if
    // the server has just tested running and is not yet in wait().
    pair.req.notify();
    server.join();
    pair.req.detach_consumer();
}
BENCHMARK(BM_RequestReply)->UseRealTime();

}  // namespace tavrel

BENCHMARK_MAIN();

// The waterfall's worker: tones to bins, levels, the frame cadence, odd and
// broken blocks, the queue's bound, and a running thread that is stopped
// through its mailbox. Most cases drive take() and process_queue() on a
// thread object that was never started, so every row is counted exactly.
#include "qt_common/waterfall/signalint_sp_thread.h"

#include <QVector>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "bus/mailbox.h"
#include "qt_common/tests/test_support.h"
#include "qt_common/waterfall/tests/waterfall_test_support.h"

namespace tavrel {

namespace {

using namespace waterfall_test;

// A worker that is never started, with what it emits.
struct fed_worker {
    fed_worker() {
        QObject::connect(&sp, &SignalIntSPThread::processed,
                         [this](QVector<float> r) { rows.push_back(r); });
        QObject::connect(&sp, &SignalIntSPThread::levelMeasured,
                         [this](float l) { levels.push_back(l); });
    }
    void feed(const std::vector<float>& samples) {
        ASSERT_TRUE(sp.take(block(samples)));
        sp.process_queue();
    }
    mailbox::mailbox box{"test_rawdatamsg_ui"};
    SignalIntSPThread sp{box};
    std::vector<QVector<float>> rows;
    std::vector<float> levels;
};

int loudest(const QVector<float>& bins) {
    return int(std::max_element(bins.begin(), bins.end()) - bins.begin());
}

TEST(SignalIntSPThread, EachToneLandsInItsBinAndBinZeroIsZero) {
    // One bin is 8000 / 4096 = 1.953125 Hz.
    const struct {
        double hz;
        int bin;
    } cases[] = {{1000.0, 512}, {750.0, 384}, {1700.0, 870}, {2500.0, 1280}, {3900.0, 1997}};
    for (const auto& c : cases) {
        fed_worker w;
        w.feed(tone(c.hz, 0.5, SignalIntSPThread::fft_size));
        ASSERT_EQ(w.rows.size(), 1u) << c.hz;
        const QVector<float>& bins = w.rows[0];
        ASSERT_EQ(bins.size(), 2048);
        EXPECT_EQ(bins[0], 0.0f);
        EXPECT_EQ(loudest(bins), c.bin) << c.hz;
        // The Hann window keeps the tone out of bins 20 away (sidelobes
        // fall 18 dB an octave: far below 60 dB there).
        const float peak = bins[loudest(bins)];
        for (int k : {c.bin - 20, c.bin + 20}) {
            if (k > 0 && k < 2048) {
                EXPECT_LT(bins[k], peak * 1e-6f) << c.hz << " bin " << k;
            }
        }
    }
}

TEST(SignalIntSPThread, BinsArePlainPowerOfTheScaledSamples) {
    // An on-bin tone of amplitude a, scaled by 10, through a Hann window:
    // |X[k]| = 10 a * N / 4, power (10 a N / 4)^2.
    fed_worker w;
    const double a = 0.01;
    w.feed(tone(1000.0, a, SignalIntSPThread::fft_size));
    ASSERT_EQ(w.rows.size(), 1u);
    const double expected = std::pow(10.0 * a * 4096 / 4.0, 2.0);
    EXPECT_NEAR(w.rows[0][512], expected, expected * 1e-3);
}

TEST(SignalIntSPThread, LevelOfConstantAndSilentInput) {
    // rms 10 |a|; 20 log10(10 |a| / 0.1) - 107.
    const struct {
        float a;
        float dB;
    } cases[] = {{0.01f, -107.0f}, {-0.01f, -107.0f}, {0.1f, -87.0f}, {0.001f, -127.0f}};
    for (const auto& c : cases) {
        fed_worker w;
        w.feed(std::vector<float>(SignalIntSPThread::fft_size, c.a));
        ASSERT_EQ(w.levels.size(), 1u);
        EXPECT_NEAR(w.levels[0], c.dB, 1e-3) << c.a;
    }
    fed_worker silent;
    silent.feed(std::vector<float>(SignalIntSPThread::fft_size, 0.0f));
    ASSERT_EQ(silent.levels.size(), 1u);
    EXPECT_TRUE(std::isinf(silent.levels[0]) && silent.levels[0] < 0);
}

TEST(SignalIntSPThread, FirstRowAfter4096SamplesThenOneEvery1024) {
    fed_worker w;
    const auto s = tone(1000.0, 0.2, 4096 + 3 * 1024);
    auto from = [&](std::size_t a, std::size_t b) {
        return std::vector<float>(s.begin() + a, s.begin() + b);
    };
    w.feed(from(0, 4095));
    EXPECT_EQ(w.rows.size(), 0u);
    EXPECT_EQ(w.levels.size(), 0u);
    w.feed(from(4095, 4096));
    EXPECT_EQ(w.rows.size(), 1u);
    EXPECT_EQ(w.levels.size(), 1u);
    w.feed(from(4096, 4096 + 1023));
    EXPECT_EQ(w.rows.size(), 1u);
    w.feed(from(4096 + 1023, s.size()));
    EXPECT_EQ(w.rows.size(), 4u);
    EXPECT_EQ(w.levels.size(), 4u);

    // Disabled: no rows, a level every 4096 samples (frames do not overlap).
    fed_worker off;
    off.sp.set_enabled(false);
    off.feed(tone(1000.0, 0.2, 3 * 4096 + 1000));
    EXPECT_EQ(off.rows.size(), 0u);
    EXPECT_EQ(off.levels.size(), 3u);
}

TEST(SignalIntSPThread, BlocksOfAnySizeGiveTheSameRows) {
    const auto s = tone(1234.5, 0.3, 4096 + 5 * 1024 + 17);
    fed_worker whole;
    whole.feed(s);
    fed_worker pieces;
    for (std::size_t at = 0; at < s.size(); at += 7)
        pieces.feed(std::vector<float>(s.begin() + at, s.begin() + std::min(s.size(), at + 7)));
    ASSERT_EQ(whole.rows.size(), 6u);
    ASSERT_EQ(pieces.rows.size(), whole.rows.size());
    for (std::size_t r = 0; r < whole.rows.size(); ++r) EXPECT_EQ(pieces.rows[r], whole.rows[r]);
    EXPECT_EQ(pieces.levels, whole.levels);
}

TEST(SignalIntSPThread, OddLengthsAndBrokenBlocks) {
    fed_worker w;
    // 1 to 3 trailing bytes are ignored.
    for (std::size_t extra : {1u, 2u, 3u}) {
        const std::size_t before = w.sp.queued();
        ASSERT_TRUE(w.sp.take(block(std::vector<float>(100, 0.1f), RAW_SOURCE_DATA, extra)));
        EXPECT_EQ(w.sp.queued() - before, 100u);
    }
    // A block without data, and a block of transmitted audio, are taken.
    EXPECT_TRUE(w.sp.take(block({})));
    EXPECT_TRUE(w.sp.take(block(std::vector<float>(10, 0.1f), RAW_SINK_DATA)));
    EXPECT_EQ(w.sp.queued(), 310u);

    // A block that does not parse adds nothing, with one warning line for
    // the first only.
    qt_test::qt_messages lines;
    const std::string garbage("\xff\xff\xff\xff\x0f", 5);
    EXPECT_FALSE(w.sp.take(garbage));
    EXPECT_FALSE(w.sp.take(garbage));
    EXPECT_EQ(w.sp.queued(), 310u);
    EXPECT_EQ(lines.count("does not parse"), 1);
}

TEST(SignalIntSPThread, NonFiniteSamplesDoNotStopTheRows) {
    fed_worker w;
    auto s = tone(1000.0, 0.2, 4096 + 4 * 1024);
    s[10] = std::nanf("");
    s[20] = INFINITY;
    w.feed(s);
    // The frame holding them gives NaN bins (the item paints those black);
    // the next one, a hop later, is clean again.
    ASSERT_EQ(w.rows.size(), 5u);
    EXPECT_TRUE(std::isnan(w.rows[0][512]));
    for (std::size_t r = 1; r < w.rows.size(); ++r) EXPECT_EQ(loudest(w.rows[r]), 512) << r;
}

TEST(SignalIntSPThread, BurstOverTheBoundIsDumpedWithOneWarning) {
    qt_test::qt_messages lines;
    fed_worker w;
    // Three million samples in one block: the first frame is made, then the
    // queue is over the bound and is emptied; the frame in progress stays.
    w.feed(std::vector<float>(3000000, 0.01f));
    EXPECT_EQ(w.sp.queued(), 0u);
    EXPECT_EQ(w.rows.size(), 1u);
    EXPECT_EQ(lines.count("********* WARNING BUFFER GREW TO: 2995904 DUMPED!"), 1);
    // At the bound exactly nothing is dumped.
    fed_worker at_bound;
    at_bound.sp.set_enabled(false);
    at_bound.feed(std::vector<float>(SignalIntSPThread::queue_limit + 4096, 0.01f));
    EXPECT_EQ(lines.count("WARNING BUFFER GREW TO"), 1);
    EXPECT_EQ(at_bound.levels.size(), 257u);
    // Rows go on after a dump.
    w.feed(tone(1000.0, 0.2, 1024));
    EXPECT_EQ(w.rows.size(), 2u);
}

// The running thread: blocks delivered to its mailbox come back as rows on
// the GUI thread.
TEST(SignalIntSPThread, RunningThreadTurnsMailIntoRowsOnTheReceiversThread) {
    qt_test::ensure_app();
    mailbox::mailbox box("test_rawdatamsg_ui");
    std::vector<QVector<float>> rows;
    std::vector<float> levels;
    QObject receiver;
    {
        SignalIntSPThread sp(box);
        QObject::connect(&sp, &SignalIntSPThread::processed, &receiver, [&](QVector<float> r) {
            EXPECT_EQ(QThread::currentThread(), receiver.thread());
            rows.push_back(r);
        });
        QObject::connect(&sp, &SignalIntSPThread::levelMeasured, &receiver,
                         [&](float l) { levels.push_back(l); });
        sp.start(QThread::LowPriority);
        const auto s = tone(1000.0, 0.2, 4096 + 2 * 1024);
        for (std::size_t at = 0; at < s.size(); at += 1024)
            box.deliver(block(std::vector<float>(s.begin() + at, s.begin() + at + 1024)));
        ASSERT_TRUE(qt_test::wait_for([&] { return rows.size() == 3 && levels.size() == 3; }));
    }
    for (const auto& r : rows) EXPECT_EQ(loudest(r), 512);
}

TEST(SignalIntSPThread, DestroyingWithAFullQueueEndsPromptly) {
    qt_test::ensure_app();
    mailbox::mailbox box("test_rawdatamsg_ui");
    std::atomic<int> rows{0};
    {
        SignalIntSPThread sp(box);
        // A slow receiver on the worker itself: the whole queue would take
        // over a second.
        QObject::connect(
            &sp, &SignalIntSPThread::processed, &sp,
            [&](QVector<float>) {
                ++rows;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            },
            Qt::DirectConnection);
        sp.start(QThread::LowPriority);
        box.deliver(block(std::vector<float>(SignalIntSPThread::queue_limit, 0.01f)));
        while (rows.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // 1021 rows were queued; the stop flag ended the work within a frame.
    EXPECT_LT(rows.load(), 500);
}

TEST(SignalIntSPThread, StopsWhileWaitingOnAnEmptyMailbox) {
    mailbox::mailbox box("test_rawdatamsg_ui");
    SignalIntSPThread sp(box);
    sp.start(QThread::LowPriority);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(sp.isRunning());
    // The destructor wakes it through the mailbox; the case's time-out
    // catches a worker that sleeps on.
}

}  // namespace

}  // namespace tavrel

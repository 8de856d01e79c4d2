#include "qt_common/waterfall/signalint_sp_thread.h"

#include <liquid/liquid.h>

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bus/mailboxes.h"
#include "qt_common/waterfall/signalint_item.h"
#include "rawdatamsg.pb.h"

namespace tavrel {

namespace {

fftplan plan_of(void* p) { return static_cast<fftplan>(p); }

}  // namespace

SignalIntSPThread::SignalIntSPThread(QObject* parent)
    : SignalIntSPThread(mailbox::rawdatamsg_ui(), parent) {}

SignalIntSPThread::SignalIntSPThread(mailbox::mailbox& src, QObject* parent)
    : QThread(parent),
      source(src),
      frame(fft_size, 0.0f),
      window(fft_size),
      fft_in(fft_size),
      fft_out(fft_size) {
    qRegisterMetaType<QVector<float>>("QVector<float>");
    // The periodic Hann window: the divisor is the frame length, so that
    // frames overlapping by three quarters add up to a constant.
    for (int j = 0; j < fft_size; ++j)
        window[j] = float(0.5 * (1.0 - std::cos(2.0 * M_PI * j / double(fft_size))));
    plan = fft_create_plan(fft_size, reinterpret_cast<liquid_float_complex*>(fft_in.data()),
                           reinterpret_cast<liquid_float_complex*>(fft_out.data()),
                           LIQUID_FFT_FORWARD, 0);
}

SignalIntSPThread::~SignalIntSPThread() {
    stop.store(true);
    quit();
    // A wake-up taken by another reader of the same mailbox (the program has
    // one, tests may have two) is not lost: it is repeated until the worker
    // has gone.
    do source.notify();
    while (!wait(50));
    // QThread joins through Qt's own locks; this acquire pairs with the end
    // of run() so that what the worker did is ordered before the members go,
    // for every tool that reasons about it (ThreadSanitizer).
    (void)finished.load(std::memory_order_acquire);
    fft_destroy_plan(plan_of(plan));
}

void SignalIntSPThread::set_parent(SignalIntItem* item) {
    connect(this, &SignalIntSPThread::levelMeasured, item, &SignalIntItem::rxdBuVUpdate);
}

void SignalIntSPThread::run() {
    std::string message;
    while (!stop.load()) {
        source.wait();
        if (stop.load()) break;
        while (source.fetch(message)) take(message);
        process_queue();
    }
    finished.store(true, std::memory_order_release);
}

bool SignalIntSPThread::take(const std::string& message) {
    RawDataMsg msg;
    if (!msg.ParseFromString(message)) {
        // Only the bridge writes here, and only blocks that parsed: one line
        // is enough to show that something else does.
        if (!parse_warned)
            qWarning() << "SignalIntSPThread: a raw-data block that does not parse, dropped ("
                       << message.size() << "bytes)";
        parse_warned = true;
        return false;
    }
    const std::string& data = msg.data();
    const std::size_t n = data.size() / sizeof(float);  // trailing bytes ignored
    for (std::size_t i = 0; i < n; ++i) {
        float v;
        std::memcpy(&v, data.data() + i * sizeof(float), sizeof v);
        queue.push_back(v);
    }
    return true;
}

void SignalIntSPThread::process_queue() {
    while (!queue.empty() && !stop.load()) {
        // Up to the end of the frame at once: the same as one sample at a
        // time, with the stop flag still read at least every 4096 samples.
        const std::size_t n = std::min<std::size_t>(queue.size(), std::size_t(fft_size - fill));
        auto end = queue.begin() + std::ptrdiff_t(n);
        std::transform(queue.begin(), end, frame.begin() + fill, [](float v) { return v * 10.0f; });
        queue.erase(queue.begin(), end);
        fill += int(n);
        if (fill == fft_size) complete_frame();
    }
}

void SignalIntSPThread::complete_frame() {
    fill = 0;
    if (enabled.load()) {
        for (int j = 0; j < fft_size; ++j) fft_in[j] = frame[j] * window[j];
        fft_execute(plan_of(plan));
        QVector<float> bins(bin_count);
        bins[0] = 0.0f;
        for (int k = 1; k < bin_count; ++k) bins[k] = std::norm(fft_out[k]);
        Q_EMIT processed(bins);
        // The next frame starts a hop later; the last quarter keeps its
        // samples until the next 1024 overwrite it.
        std::copy(frame.begin() + hop, frame.end(), frame.begin());
        fill = fft_size - hop;
    }
    if (queue.size() > queue_limit) {
        qDebug().nospace() << "********* WARNING BUFFER GREW TO: " << queue.size() << " DUMPED!";
        queue.clear();
    }
    double sum = 0.0;
    for (float v : frame) sum += double(v * v);
    const double rms = std::sqrt(sum / double(fft_size));
    Q_EMIT levelMeasured(float(20.0 * std::log10(rms / double(0.1f)) - 107.0));
}

}  // namespace tavrel

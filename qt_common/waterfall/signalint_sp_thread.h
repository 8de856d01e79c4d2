// The waterfall's worker thread. It reads the blocks of raw audio (8000
// samples a second) that the bridge hands to the mailbox rawdatamsg_ui
// while the waterfall is on, cuts the stream into frames of 4096 samples
// with a hop of 1024 (a new frame every 1024 samples: 7.8125 rows a second),
// windows each with a periodic Hann window, transforms it with liquid-dsp's
// FFT and sends the 2048 power bins as one row to the waterfall item. With
// every completed frame it also reports the frame's level in dB for the
// signal meter.
//
// Threads: the object lives on the GUI thread, which creates it, switches it
// (set_enabled) and destroys it; run() and everything it touches (the sample
// queue, the frame, the FFT) belong to the worker. The two flags are atomic.
// processed and levelMeasured are emitted on the worker and reach receivers
// on the GUI thread by queued delivery; a row travels as a QVector, so rows
// still queued when the receiver goes are freed with the queue.
//
// Bounds: the sample queue is emptied, with one warning line, when it holds
// more than 1,048,576 samples (two minutes of audio) at a frame boundary;
// the mailbox itself drops blocks beyond 1000 queued ones. A block that does
// not parse contributes nothing.
#pragma once

#include <QThread>
#include <QVector>
#include <atomic>
#include <complex>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace tavrel {

namespace mailbox {
class mailbox;
}

class SignalIntItem;

class SignalIntSPThread : public QThread {
    Q_OBJECT

public:
    static constexpr int fft_size = 4096;
    static constexpr int bin_count = fft_size / 2;
    static constexpr int hop = 1024;
    static constexpr std::size_t queue_limit = 0x100000;

    // Reads mailbox::rawdatamsg_ui().
    explicit SignalIntSPThread(QObject* parent = nullptr);
    // Reads `source` instead (tests).
    explicit SignalIntSPThread(mailbox::mailbox& source, QObject* parent = nullptr);
    // Stops and joins the worker; samples still queued are abandoned.
    ~SignalIntSPThread() override;

    // The item whose rxdBuVUpdate carries the levels (queued to its thread).
    void set_parent(SignalIntItem* item);
    // The FFT switch, read at each completed frame.
    void set_enabled(bool on) { enabled.store(on); }
    bool get_enabled() const { return enabled.load(); }
    // Accepted for the item's transmit abort; it changes nothing here.
    void set_tx_abort(bool abort) { tx_abort.store(abort); }

    // The worker's two steps, public so that tests can drive them on a
    // thread that was never started: take() appends the samples of one
    // serialised RawDataMsg to the queue (false when it does not parse);
    // process_queue() turns the queued samples into frames until the queue
    // is empty or the stop flag is set.
    bool take(const std::string& message);
    void process_queue();
    std::size_t queued() const { return queue.size(); }

Q_SIGNALS:
    // One row of 2048 power bins; bins[0] is 0.
    void processed(QVector<float> data);
    // The level of the frame just completed, in dB (minus infinity for a
    // frame of silence).
    void levelMeasured(float dBm);

protected:
    void run() override;

private:
    void complete_frame();

    mailbox::mailbox& source;
    std::atomic<bool> stop{false};
    std::atomic<bool> enabled{true};
    std::atomic<bool> tx_abort{false};
    std::atomic<bool> finished{false};  // set as run() ends
    bool parse_warned = false;

    std::deque<float> queue;
    int fill = 0;
    std::vector<float> frame;
    std::vector<float> window;
    std::vector<std::complex<float>> fft_in;
    std::vector<std::complex<float>> fft_out;
    void* plan = nullptr;  // liquid-dsp's fftplan, kept out of this header
};

}  // namespace tavrel

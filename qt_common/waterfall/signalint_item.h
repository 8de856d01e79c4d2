// The waterfall display, the QML type "SignalInt" of the module
// "com.orlend.signalint" 1.0 (registerWaterfall()). It owns the worker
// thread (SignalIntSPThread) and turns each row of 2048 power bins into one
// new line of pixels at the top of its picture, pushing the older lines
// down. On the bridge's request it marks received selective calls and ALE
// traffic: it whitens the signal's tone bands for five rows and writes the
// received text beside the mark once the mark has scrolled 49 rows down, and
// it draws a symbol when a call is detected.
//
// The columns span 0 to 4000 Hz (column x is x * 4000 / width Hz, bin
// x * 2048 / width); a bin's power p gives the palette entry
// 0.2 * log10(p) * sensitivity * 500, clamped to the 500 entries (so with
// sensitivity 0.6 a power of 1 or less is black and about 10^8.3 is white).
// A zero, negative or NaN power, or a sensitivity of 0, gives entry 0.
//
// Threads: everything here runs on the GUI thread; rows arrive from the
// worker by queued delivery and rxdBuVUpdate is re-emitted here. The rows
// and the countdowns of the marks advance only with rows, so marks wait for
// audio. Destroying the item stops and joins the worker first.
#pragma once

#include <QImage>
#include <QQueue>
#include <QQuickPaintedItem>
#include <QString>
#include <QVector>
#include <memory>

#include "qt_common/waterfall/signalint_sp_thread.h"

namespace tavrel {

class SignalIntItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(bool isStarted READ isStarted NOTIFY isStartedChanged)
    Q_PROPERTY(float minFrequency READ minFrequency NOTIFY minFrequencyChanged)
    Q_PROPERTY(float maxFrequency READ maxFrequency NOTIFY maxFrequencyChanged)
    Q_PROPERTY(float sensitivity READ sensitivity WRITE setSensitivity NOTIFY sensitivityChanged)
    Q_PROPERTY(bool isEnabled READ workerEnabled WRITE setWorkerEnabled NOTIFY enableChanged)
    Q_PROPERTY(bool annotate READ annotate WRITE setAnnotate)
    Q_PROPERTY(bool paletteColor READ paletteColor WRITE setPaletteColor NOTIFY paletteColorChanged)

public:
    static constexpr int palette_size = 500;
    // Rows that a message mark whitens, and the rows after which its text
    // is drawn; rows of the call-detect cycle and the one that gets its
    // symbol.
    static constexpr int mark_rows = 5;
    static constexpr int text_delay = 50;
    static constexpr int call_detect_rows = 500;
    static constexpr int call_detect_symbol_at = 487;

    // The worker reads mailbox::rawdatamsg_ui(), or `source` (tests).
    explicit SignalIntItem(QQuickItem* parent = nullptr);
    explicit SignalIntItem(mailbox::mailbox& source, QQuickItem* parent = nullptr);
    ~SignalIntItem() override;

    bool isStarted() const { return true; }
    float minFrequency() const { return 0.0f; }
    float maxFrequency() const { return 4000.0f; }
    float sensitivity() const { return float(sens); }
    void setSensitivity(float value);
    bool workerEnabled() const { return worker->get_enabled(); }
    void setWorkerEnabled(bool on);
    bool annotate() const { return annotate_on; }
    void setAnnotate(bool on) { annotate_on = on; }
    bool paletteColor() const { return colour; }
    void setPaletteColor(bool on);

    Q_INVOKABLE bool start();
    Q_INVOKABLE void stop();
    // A black picture of the item's size, shown at the next row or resize.
    Q_INVOKABLE void clear();

    // Builds the palette: the colour or the grey ramp, black to white.
    void setColors();
    void paint(QPainter* painter) override;

    // What is drawn, for tests and the benchmark.
    const QImage& picture() const { return image; }
    const QVector<QRgb>& palette() const { return ramp; }
    SignalIntSPThread& spThread() { return *worker; }

Q_SIGNALS:
    void isStartedChanged();
    void minFrequencyChanged();
    void maxFrequencyChanged();
    void sensitivityChanged();
    void paletteColorChanged();
    void enableChanged();
    void rxdBuVUpdate(float dBm);

public Q_SLOTS:
    void scMessageReceived(QString event);
    void aleMessageReceived(QString event, bool toMe);
    void callDetect();
    void txAbort();
    void sizeChanged();
    // Draws one row; a row that is not 2048 bins long is refused.
    void processed(QVector<float> bins);

private:
    QImage scaled_picture(int w, int h) const;
    void draw_texts(int w);

    std::unique_ptr<SignalIntSPThread> worker;
    QImage image;
    QVector<QRgb> ramp;
    int fft_size = SignalIntSPThread::fft_size;
    double sens = 0.6;
    int sc_mark = 0;
    int ale_mark = 0;
    int call_detect = 0;
    int ale_text = 0;
    int sc_text = 0;
    bool annotate_on = false;
    QQueue<QString> sc_texts;
    QQueue<QString> ale_texts;
    bool colour = true;
    bool enabled_mirror = true;
    bool size_warned = false;
};

// Registers "SignalInt" in "com.orlend.signalint" 1.0; call once, before the
// root QML file loads.
void registerWaterfall();

}  // namespace tavrel

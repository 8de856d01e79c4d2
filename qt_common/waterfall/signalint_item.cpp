/*
 * Turns rows of spectrum bins into a scrolling picture, newest row on top. A worker thread reads
 * raw samples from a mailbox and emits each finished row; the item receives it in processed(),
 * moves the picture down one line, writes the new line through the colour ramp and asks for a
 * repaint, which only copies the picture. Call messages don't draw anything themselves: they set
 * countdowns that processed() steps once per accepted row, so marks, texts and symbols are timed
 * in rows, not in seconds, and become part of the picture that scrolls away.
 */
#include "qt_common/waterfall/signalint_item.h"

#include <QDebug>
#include <QFontMetrics>
#include <QPainter>
#include <QtQml>
#include <cmath>
#include <cstring>

#include "bus/mailboxes.h"

namespace tavrel {

namespace {

bool within(double f, double lo, double hi) { return f >= lo && f <= hi; }

// The two selective-call tones (1700 and 1870 Hz) as 100 Hz bands.
bool sc_band(double f, int countdown) {
    // When the countdown stands at 3, the gap between the bands (1760 to 1810 Hz) is filled too,
    // so that row is one solid bar from 1660 to 1910 Hz.
    return within(f, 1660, 1760) || within(f, 1810, 1910) ||
           (countdown == 3 && within(f, 1660, 1910));
}

// The eight ALE tones (750 to 2500 Hz, 250 Hz apart) as 180 Hz bands.
bool ale_band(double f, int countdown) {
    if (countdown == 3 && within(f, 660, 2590)) return true;
    for (int k = 0; k < 8; ++k) {
        // For k = 0 the band is 660 to 840 Hz and for k = 7 it is 2410 to 2590 Hz; 70 Hz stay free
        // between neighbours, except in the solid row above.
        const double centre = 750.0 + 250.0 * k;
        if (within(f, centre - 90.0, centre + 90.0)) return true;
    }
    return false;
}

QFont bold_monospace(int points) {
    QFont font("monospace", points, 75, false);
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace

SignalIntItem::SignalIntItem(QQuickItem* parent)
    : SignalIntItem(mailbox::rawdatamsg_ui(), parent) {}

SignalIntItem::SignalIntItem(mailbox::mailbox& source, QQuickItem* parent)
    : QQuickPaintedItem(parent), worker(std::make_unique<SignalIntSPThread>(source)) {
    // Connected before the worker starts, so that no row is emitted without a receiver.
    connect(this, &QQuickItem::widthChanged, this, &SignalIntItem::sizeChanged);
    connect(this, &QQuickItem::heightChanged, this, &SignalIntItem::sizeChanged);
    connect(worker.get(), &SignalIntSPThread::processed, this, &SignalIntItem::processed);
    worker->set_parent(this);
    worker->start(QThread::LowPriority);
    setVisible(true);
    setFlag(ItemHasContents, true);
    setOpaquePainting(true);
    // An item without a size yet gives a null image, which paint() skips; sizeChanged() makes the
    // real one.
    image = QImage(int(width()), int(height()), QImage::Format_ARGB32);
    if (!image.isNull()) image.fill(Qt::black);
    setColors();
}

SignalIntItem::~SignalIntItem() {
    // Joined before anything it reports to goes; rows still queued for this
    // item are freed with its posted events.
    worker.reset();
}

void SignalIntItem::setSensitivity(float value) {
    sens = value;
    Q_EMIT sensitivityChanged();
}

void SignalIntItem::setWorkerEnabled(bool on) {
    worker->set_enabled(on);
    // The item's own copy, which the message slots test to ignore calls while the worker is
    // disabled.
    enabled_mirror = on;
    Q_EMIT enableChanged();
}

void SignalIntItem::setPaletteColor(bool on) {
    colour = on;
    setColors();
    Q_EMIT paletteColorChanged();
}

bool SignalIntItem::start() {
    Q_EMIT isStartedChanged();
    return true;
}

void SignalIntItem::stop() { Q_EMIT isStartedChanged(); }

void SignalIntItem::clear() {
    image = QImage(int(width()), int(height()), QImage::Format_ARGB32);
    if (!image.isNull()) image.fill(Qt::black);
}

// Rows already in the picture keep their old colours; only rows drawn afterwards use the new ramp.
void SignalIntItem::setColors() {
    struct stop_colour {
        double at;
        int colour[3], grey[3];
    };
    static const stop_colour stops[] = {
        {0.0, {0, 0, 0}, {0, 0, 0}},           {0.2, {0, 80, 255}, {51, 51, 51}},
        {0.4, {0, 255, 255}, {102, 102, 102}}, {0.6, {255, 240, 0}, {153, 153, 153}},
        {0.8, {255, 0, 0}, {204, 204, 204}},   {1.0, {255, 255, 255}, {255, 255, 255}},
    };
    // A linear ramp through the stops whose ends are exactly black and
    // white: the marks whiten with the last entry.
    ramp.clear();
    for (int i = 0; i < palette_size; ++i) {
        const double at = double(i) / (palette_size - 1);
        // Stopping at 4 keeps s + 1 inside the table. For at = 0.25, s is 1 and t is 0.25, which
        // gives (0, 124, 255) in colour and 64 in grey.
        int s = 0;
        while (s < 4 && at > stops[s + 1].at) ++s;
        const double t = (at - stops[s].at) / (stops[s + 1].at - stops[s].at);
        const int* a = colour ? stops[s].colour : stops[s].grey;
        const int* b = colour ? stops[s + 1].colour : stops[s + 1].grey;
        auto mix = [&](int k) { return int(std::lround(a[k] + (b[k] - a[k]) * t)); };
        ramp.append(qRgb(mix(0), mix(1), mix(2)));
    }
    update();
}

QImage SignalIntItem::scaled_picture(int w, int h) const {
    QImage next(w, h, QImage::Format_ARGB32);
    if (next.isNull()) return next;
    next.fill(Qt::black);
    if (!image.isNull()) {
        QPainter p(&next);
        p.drawImage(QRect(0, 0, w, h), image);
    }
    return next;
}

void SignalIntItem::sizeChanged() {
    // The waterfall is stretched to the new size, not cut.
    image = scaled_picture(int(width()), int(height()));
    update();
}

void SignalIntItem::paint(QPainter* painter) {
    if (image.isNull()) return;
    painter->drawImage(QRect(0, 0, int(width()), int(height())), image);
}

void SignalIntItem::processed(QVector<float> bins) {
    const int w = int(width());
    const int h = int(height());
    if (w < 1 || h < 1) return;
    // The columns below index the bins without a check of their own, so a row of another length is
    // refused; the warning comes once per item, not per row.
    if (bins.size() != SignalIntSPThread::bin_count) {
        if (!size_warned)
            qWarning() << "SignalIntItem: a row of" << bins.size() << "bins instead of"
                       << SignalIntSPThread::bin_count << "refused";
        size_warned = true;
        return;
    }
    if (image.size() != QSize(w, h)) image = scaled_picture(w, h);

    // Scroll by one line, then write the new top line straight into it.
    const int stride = image.bytesPerLine();
    uchar* bits = image.bits();
    // The regions overlap, hence memmove. The oldest line drops off the bottom, and a height of 1
    // moves nothing.
    std::memmove(bits + stride, bits, std::size_t(stride) * std::size_t(h - 1));
    QRgb* line = reinterpret_cast<QRgb*>(bits);
    // The width spans 0 to 4000 Hz: at 1280 pixels a column is 3.125 Hz, and 1700 Hz falls on
    // column 544.
    const double hz_per_column = 4000.0 / w;
    const int top = ramp.size() - 1;
    const float sensitivity = float(sens);
    const float entries = float(ramp.size());
    for (int x = 0; x < w; ++x) {
        const double f = x * hz_per_column;
        int index;
        // Tested first, so the selective-call mark wins where the bands overlap. Each marked
        // column sets the text delay again, so the text's countdown only runs out after the mark's
        // last row.
        if (sc_mark != 0 && sc_band(f, sc_mark)) {
            index = top;
            sc_text = text_delay;
        } else if (ale_mark != 0 && ale_band(f, ale_mark)) {
            index = top;
            ale_text = text_delay;
        } else {
            const int bin = int((x * fft_size / 2.0) / w);
            // At sensitivity 1 a bin of 1000 gives 3 * 0.2 = 0.6 of the ramp, 100000 or more gives
            // the last entry, and anything below 1 gives entry 0.
            const float v = float(double(std::log10(bins[bin])) * 0.2) * sensitivity * entries;
            // Compared as a float first: minus infinity (a zero bin) and NaN
            // (a sensitivity of 0 times that, or a NaN bin) give entry 0.
            index = v >= 0.0f ? (v < float(ramp.size()) ? int(v) : top) : 0;
        }
        line[x] = ramp[index];
    }
    // Drawn after the scroll and the new line, which would otherwise overwrite part of it, and
    // before the countdowns step, so a count of 1 is still seen here.
    draw_texts(w);
    update();

    for (int* countdown : {&sc_mark, &ale_mark, &sc_text, &ale_text, &call_detect})
        if (*countdown > 0) --*countdown;
}

void SignalIntItem::draw_texts(int w) {
    const double hz_per_column = 4000.0 / w;
    // The count is 1 for a single row, so a text is drawn once and then scrolls with the picture.
    const bool sc = sc_text == 1 && !sc_texts.isEmpty();
    const bool ale = ale_text == 1 && !ale_texts.isEmpty();
    const bool detect = call_detect == call_detect_symbol_at;
    if (!sc && !ale && !detect) return;

    QPainter p(&image);
    const QFont text_font = bold_monospace(12);
    const QFont symbol_font = bold_monospace(20);
    // A text centred on column x, white over a black shadow one pixel to
    // the right (at the given baselines).
    auto shadowed = [&](const QString& text, int x, int black_y, int white_y) {
        p.setFont(text_font);
        const int half = QFontMetrics(text_font).horizontalAdvance(text) / 2;
        p.setPen(Qt::black);
        p.drawText(QPoint(x - half + 1, black_y), text);
        p.setPen(Qt::white);
        p.drawText(QPoint(x - half, white_y), text);
    };
    // Beside the selective-call mark, centred on 1785 Hz.
    if (sc) shadowed(sc_texts.dequeue(), int(1785 / hz_per_column), 44, 45);
    // 1625 Hz is the middle of the eight tones; at 1280 pixels this is column 520, and the symbols
    // start at 205.
    const int ale_x = int(1625 / hz_per_column);
    if (ale) {
        shadowed(ale_texts.dequeue(), ale_x, 45, 44);
        p.setFont(symbol_font);
        p.drawText(QPoint(ale_x / 2 - 55, 57), QString(QChar(0x25C9)));
    }
    if (detect) {
        p.setPen(Qt::white);
        p.setFont(symbol_font);
        p.drawText(QPoint(ale_x / 2 - 55, 20), QString(QChar(0x25B6)));
    }
}

void SignalIntItem::scMessageReceived(QString event) {
    if (!annotate_on || !enabled_mirror) return;
    // At most one text waits: a newer call replaces it and starts the mark over.
    sc_texts.clear();
    sc_texts.enqueue(event);
    sc_mark = mark_rows;
}

void SignalIntItem::aleMessageReceived(QString event, bool toMe) {
    Q_UNUSED(toMe);
    if (!annotate_on || !enabled_mirror) return;
    ale_texts.clear();
    ale_texts.enqueue(event);
    ale_mark = mark_rows;
    // Cancels a detection symbol not drawn yet and lets the next callDetect() count from the
    // start.
    call_detect = 0;
}

void SignalIntItem::callDetect() {
    // Repeated detections are ignored until the countdown reaches 0, so one run draws at most one
    // symbol.
    if (annotate_on && call_detect == 0) call_detect = call_detect_rows;
}

void SignalIntItem::txAbort() {
    qDebug() << "SignalIntItem: Got TX ABORT";
    worker->set_tx_abort(true);
}

// Has to run before QML that imports this module is loaded.
void registerWaterfall() {
    qmlRegisterType<SignalIntItem>("com.orlend.signalint", 1, 0, "SignalInt");
}

}  // namespace tavrel

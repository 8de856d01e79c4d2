// The waterfall item, checked through the picture it draws (offscreen):
// palettes, the column-to-bin mapping, scrolling and stretching, the marks
// of received calls with their texts and symbols, and bad rows and sizes.
// Rows are handed to processed() directly; the last cases run the real
// worker and the real bridge in front of it.
#include "qt_common/waterfall/signalint_item.h"

#include <QPainter>
#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "backendmsg.pb.h"
#include "bus/mailbox.h"
#include "bus/mailboxes.h"
#include "qt_common/backend_stub_qt.h"
#include "qt_common/tests/test_support.h"
#include "qt_common/waterfall/tests/waterfall_test_support.h"

namespace tavrel {

namespace {

using namespace waterfall_test;

constexpr int width = 640;  // 6.25 Hz a column, 3.2 bins a column

QVector<float> flat(float power) { return QVector<float>(2048, power); }

// Column of a frequency at 640 pixels.
int column(double hz) { return int(hz / 6.25); }

struct SignalIntItemPicture : ::testing::Test {
    SignalIntItemPicture() {
        qt_test::ensure_app();
        item = std::make_unique<SignalIntItem>(box);
        item->setWidth(width);
        item->setHeight(200);
        item->setAnnotate(true);
    }
    void rows(int n, float power = 0.0f) {
        for (int i = 0; i < n; ++i) item->processed(flat(power));
    }
    QRgb at(int x, int y) const { return item->picture().pixel(x, y); }
    QRgb white() const { return item->palette().last(); }
    // White pixels in a rectangle of the picture.
    int whites(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += qGray(at(x, y)) > 200;
        return n;
    }
    mailbox::mailbox box{"test_rawdatamsg_ui"};
    std::unique_ptr<SignalIntItem> item;
};

bool near(QRgb c, int r, int g, int b, int tolerance = 3) {
    return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance &&
           std::abs(qBlue(c) - b) <= tolerance && qAlpha(c) == 255;
}

TEST_F(SignalIntItemPicture, PalettesRunFromBlackThroughTheirStopsToWhite) {
    const QVector<QRgb>& p = item->palette();
    ASSERT_EQ(p.size(), 500);
    EXPECT_TRUE(item->paletteColor());
    const struct {
        int entry, r, g, b;
    } colour[] = {{0, 0, 0, 0},       {100, 0, 80, 255}, {200, 0, 255, 255},
                  {300, 255, 240, 0}, {400, 255, 0, 0},  {499, 255, 255, 255}},
      grey[] = {{0, 0, 0, 0},
                {100, 51, 51, 51},
                {250, 127, 127, 127},
                {400, 204, 204, 204},
                {499, 255, 255, 255}};
    for (const auto& c : colour)
        EXPECT_TRUE(near(p[c.entry], c.r, c.g, c.b)) << c.entry << " " << std::hex << p[c.entry];
    QSignalSpy changed(item.get(), &SignalIntItem::paletteColorChanged);
    item->setPaletteColor(false);
    EXPECT_EQ(changed.count(), 1);
    for (const auto& c : grey)
        EXPECT_TRUE(near(p[c.entry], c.r, c.g, c.b)) << c.entry << " " << std::hex << p[c.entry];
}

TEST_F(SignalIntItemPicture, PowerPicksThePaletteEntry) {
    // With sensitivity 0.6 the entry is 60 log10(power), clamped; what has
    // no logarithm is black.
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float power, sensitivity;
        int entry;
    } cases[] = {{1e4f, 0.6f, 240}, {10.0f, 0.6f, 60}, {1.0f, 0.6f, 0}, {0.5f, 0.6f, 0},
                 {0.0f, 0.6f, 0},   {-1.0f, 0.6f, 0},  {NAN, 0.6f, 0},  {inf, 0.6f, 499},
                 {1e9f, 0.6f, 499}, {1e4f, 1.0f, 400}, {1e4f, 0.0f, 0}, {0.0f, 0.0f, 0},
                 {inf, 0.0f, 0},    {1e4f, -0.5f, 0},  {1e4f, NAN, 0}};
    for (const auto& c : cases) {
        item->setSensitivity(c.sensitivity);
        item->processed(flat(c.power));
        for (int x : {0, 1, 320, width - 1})
            EXPECT_EQ(at(x, 0), item->palette()[c.entry])
                << c.power << " at " << c.sensitivity << " column " << x;
    }
}

TEST_F(SignalIntItemPicture, ColumnsSpanTheBinsAndTheLastColumnIsBin2044) {
    QVector<float> bins(2048, 0.0f);
    bins[2044] = 1e6f;  // entry 360
    bins[512] = 1e5f;   // 1000 Hz, entry 300
    item->processed(bins);
    EXPECT_EQ(at(width - 1, 0), item->palette()[360]);  // 3993.75 Hz
    EXPECT_EQ(at(width - 2, 0), item->palette()[0]);    // bin 2041
    EXPECT_EQ(at(column(1000), 0), item->palette()[300]);
    EXPECT_EQ(at(column(1000) + 1, 0), item->palette()[0]);
    // Bin 0 is column 0.
    bins.fill(0.0f);
    bins[0] = 1e6f;
    item->processed(bins);
    EXPECT_EQ(at(0, 0), item->palette()[360]);
    EXPECT_EQ(at(1, 0), item->palette()[0]);
}

TEST_F(SignalIntItemPicture, RowsScrollDownAndOldRowsKeepTheirColours) {
    const QVector<QRgb> colour = item->palette();
    rows(1, 1e4f);
    rows(1, 1e2f);
    item->setPaletteColor(false);
    rows(1, 1e2f);
    const QVector<QRgb>& grey = item->palette();
    EXPECT_EQ(at(10, 0), grey[120]);
    EXPECT_EQ(at(10, 1), colour[120]);
    EXPECT_EQ(at(10, 2), colour[240]);
    EXPECT_EQ(at(10, 3), qRgb(0, 0, 0));
    // The bottom row drops off.
    rows(197);
    EXPECT_EQ(at(10, 199), colour[240]);
    rows(1);
    EXPECT_EQ(at(10, 199), colour[120]);
    rows(1);
    EXPECT_EQ(at(10, 199), grey[120]);
    rows(1);
    EXPECT_EQ(at(10, 199), qRgb(0, 0, 0));
}

TEST_F(SignalIntItemPicture, AResizeStretchesThePictureAndTheNextRowScrollsIt) {
    rows(4, 1e4f);
    rows(96);
    item->setHeight(100);
    ASSERT_EQ(item->picture().size(), QSize(width, 100));
    // The bright row, in the middle of 200, is now in the middle of 100.
    auto bright_near = [&](int x, int y) {
        return std::max({qGray(at(x, y - 1)), qGray(at(x, y)), qGray(at(x, y + 1))}) > 100;
    };
    EXPECT_LT(qGray(at(10, 0)), 5);
    EXPECT_TRUE(bright_near(10, 49));
    EXPECT_FALSE(bright_near(10, 45));
    item->setWidth(320);
    ASSERT_EQ(item->picture().size(), QSize(320, 100));
    EXPECT_TRUE(bright_near(5, 49));
    rows(1);
    EXPECT_TRUE(bright_near(5, 50));
    EXPECT_FALSE(bright_near(5, 46));
}

TEST_F(SignalIntItemPicture, SelectiveCallMarkWhitensFiveRowsAndItsTextFollows49RowsLater) {
    QSignalSpy never(item.get(), &SignalIntItem::sensitivityChanged);
    item->scMessageReceived("RX SELCALL: TO 1234");
    rows(53);
    // The five marked rows are now rows 48 to 52, the middle one row 50.
    for (int y = 46; y <= 54; ++y) {
        const bool marked = y >= 48 && y <= 52;
        for (double hz : {1670.0, 1700.0, 1750.0, 1820.0, 1870.0, 1900.0})
            EXPECT_EQ(at(column(hz), y) == white(), marked) << hz << " Hz row " << y;
        EXPECT_EQ(at(column(1785), y) == white(), y == 50) << "row " << y;
        EXPECT_NE(at(column(1650), y), white());
        EXPECT_NE(at(column(1000), y), white());
    }
    EXPECT_EQ(whites(0, 25, width - 1, 46), 0);
    rows(1);
    // Now, 49 rows after the last marked one, the text lands just above.
    EXPECT_GT(whites(column(1785) - 120, 25, column(1785) + 120, 46), 20);
    EXPECT_EQ(whites(0, 0, width - 1, 24), 0);
    rows(60);
    EXPECT_EQ(whites(0, 0, width - 1, 80), 0);  // drawn once only
    EXPECT_EQ(never.count(), 0);
}

TEST_F(SignalIntItemPicture, AleMarkWhitensTheEightTonesThenTextAndSymbol) {
    item->aleMessageReceived("[TO] K1ABC [TIS] W2XYZ", true);
    rows(53);
    for (int y = 47; y <= 53; ++y) {
        const bool marked = y >= 48 && y <= 52;
        for (int k = 0; k < 8; ++k) {
            const double tone = 750.0 + 250.0 * k;
            EXPECT_EQ(at(column(tone), y) == white(), marked) << tone << " Hz row " << y;
            EXPECT_EQ(at(column(tone - 80), y) == white(), marked) << tone << " Hz row " << y;
        }
        EXPECT_EQ(at(column(875), y) == white(), y == 50) << "row " << y;
        EXPECT_NE(at(column(650), y), white());
        EXPECT_NE(at(column(2600), y), white());
    }
    rows(1);
    const int x = column(1625);
    EXPECT_GT(whites(x - 150, 25, x + 150, 46), 20);
    // The fisheye, left of the text.
    EXPECT_GT(whites(x / 2 - 55, 40, x / 2 - 30, 58), 10);
}

TEST_F(SignalIntItemPicture, ASecondMessageReplacesTheQueuedTextAndRestartsTheMark) {
    item->scMessageReceived("FIRST");
    rows(3);
    item->scMessageReceived("SECOND");
    rows(5);
    // 3 + 5 marked rows in a row; the middle-row span only at countdown 3.
    int marked = 0;
    for (int y = 0; y < 10; ++y) marked += at(column(1700), y) == white();
    EXPECT_EQ(marked, 8);
    EXPECT_EQ(at(column(1785), 2), white());
    EXPECT_EQ(at(column(1785), 5), white());
    rows(49);
    const QImage once = item->picture().copy(0, 25, width, 22);
    // One text only: drawing both would leave more than the one text.
    mailbox::mailbox other("test_rawdatamsg_ui_2");
    SignalIntItem reference(other);
    reference.setWidth(width);
    reference.setHeight(200);
    reference.setAnnotate(true);
    reference.scMessageReceived("SECOND");
    for (int i = 0; i < 54; ++i) reference.processed(flat(0.0f));
    EXPECT_EQ(once, reference.picture().copy(0, 25, width, 22));
}

TEST_F(SignalIntItemPicture, CallDetectDrawsOneTriangleUntilAnAleMessageRearmsIt) {
    const int x = column(1625) / 2 - 55;
    auto triangle_at_top = [&] { return whites(x, 0, x + 25, 21) > 10; };
    item->callDetect();
    rows(13);
    EXPECT_FALSE(triangle_at_top());
    rows(1);
    EXPECT_TRUE(triangle_at_top());
    rows(30);
    EXPECT_FALSE(triangle_at_top());
    item->callDetect();  // within 500 rows: ignored
    rows(14);
    EXPECT_FALSE(triangle_at_top());
    item->aleMessageReceived("ALE", false);
    item->callDetect();
    rows(14);
    EXPECT_TRUE(triangle_at_top());
}

TEST_F(SignalIntItemPicture, AnnotationNeedsTheSwitchAndMessagesNeedTheWaterfallOn) {
    item->setAnnotate(false);
    item->scMessageReceived("SC");
    item->aleMessageReceived("ALE", true);
    item->callDetect();
    rows(60);
    EXPECT_EQ(whites(0, 0, width - 1, 199), 0);

    item->setAnnotate(true);
    QSignalSpy enable(item.get(), &SignalIntItem::enableChanged);
    item->setProperty("isEnabled", false);
    EXPECT_EQ(enable.count(), 1);
    EXPECT_FALSE(item->spThread().get_enabled());
    item->scMessageReceived("SC");
    item->aleMessageReceived("ALE", true);
    item->callDetect();  // armed all the same
    rows(14);
    EXPECT_EQ(whites(column(660), 0, column(2590), 13), 0);
    EXPECT_GT(whites(column(1625) / 2 - 55, 0, column(1625) / 2 - 30, 21), 10);
}

TEST_F(SignalIntItemPicture, PropertiesAndInvokables) {
    EXPECT_TRUE(item->property("isStarted").toBool());
    EXPECT_EQ(item->property("minFrequency").toFloat(), 0.0f);
    EXPECT_EQ(item->property("maxFrequency").toFloat(), 4000.0f);
    QSignalSpy sensitivity(item.get(), &SignalIntItem::sensitivityChanged);
    item->setProperty("sensitivity", 0.3);
    item->setProperty("sensitivity", 0.3);
    EXPECT_EQ(sensitivity.count(), 2);
    EXPECT_FLOAT_EQ(item->property("sensitivity").toFloat(), 0.3f);
    QSignalSpy started(item.get(), &SignalIntItem::isStartedChanged);
    bool ok = false;
    QMetaObject::invokeMethod(item.get(), "start", Q_RETURN_ARG(bool, ok));
    QMetaObject::invokeMethod(item.get(), "stop");
    EXPECT_TRUE(ok);
    EXPECT_EQ(started.count(), 2);
    rows(3, 1e6f);
    QMetaObject::invokeMethod(item.get(), "clear");
    EXPECT_EQ(whites(0, 0, width - 1, 199), 0);
    EXPECT_EQ(item->picture().size(), QSize(width, 200));
    qt_test::qt_messages lines;
    item->txAbort();
    EXPECT_EQ(lines.count("SignalIntItem: Got TX ABORT"), 1);
}

TEST_F(SignalIntItemPicture, ZeroSizesAndWrongRowsChangeNothing) {
    rows(1, 1e6f);
    qt_test::qt_messages lines;
    item->processed(QVector<float>(100, 1e6f));
    item->processed(QVector<float>());
    EXPECT_EQ(lines.count("refused"), 1);
    EXPECT_EQ(at(0, 1), qRgb(0, 0, 0));  // no row was drawn

    item->setWidth(0);
    EXPECT_TRUE(item->picture().isNull());
    item->scMessageReceived("SC");
    rows(10, 1e6f);
    item->clear();
    EXPECT_TRUE(item->picture().isNull());
    item->setWidth(width);
    item->setHeight(0);
    rows(3);
    EXPECT_TRUE(item->picture().isNull());
    // Back to a size: a black picture, and the mark still waits for rows.
    item->setHeight(50);
    rows(1);
    EXPECT_EQ(at(column(1700), 0), white());
}

// What the scene graph shows of a painted item is what paint() draws: the
// picture, scaled to the item.
TEST_F(SignalIntItemPicture, PaintDrawsThePicture) {
    rows(1, 1e4f);
    rows(10);
    QImage shown(width, 200, QImage::Format_ARGB32);
    shown.fill(Qt::magenta);
    {
        QPainter p(&shown);
        item->paint(&p);
    }
    EXPECT_EQ(shown, item->picture());
    // A null picture paints nothing and fails nothing.
    item->setHeight(0);
    shown.fill(Qt::magenta);
    {
        QPainter p(&shown);
        item->paint(&p);
    }
    EXPECT_EQ(shown.pixel(0, 0), QColor(Qt::magenta).rgb());
}

// The real worker behind the item: a tone delivered to its mailbox becomes
// a bright column at its frequency, and levels reach rxdBuVUpdate.
TEST_F(SignalIntItemPicture, TheWorkersRowsReachThePicture) {
    QSignalSpy levels(item.get(), &SignalIntItem::rxdBuVUpdate);
    box.deliver(block(tone(1000.0, 0.1, 4096 + 1024)));
    ASSERT_TRUE(qt_test::wait_for([&] { return levels.count() == 2; }));
    EXPECT_NEAR(levels[0][0].toFloat(), -90.0f, 0.1f);  // rms 0.1 / sqrt(2) * 10
    // An on-bin tone of 1.0 after scaling: power (4096 / 4)^2, entry 361.
    EXPECT_EQ(item->palette().indexOf(at(column(1000), 0)), 361);
    EXPECT_EQ(at(column(1500), 0), item->palette()[0]);
}

// The whole path in the program: the bridge takes the engine's raw-data
// frame and hands it to the waterfall's mailbox while the waterfall is on.
TEST(SignalIntItemWithBridge, RawDataFramesFeedTheWaterfallWhileItIsOn) {
    qt_test::ensure_app();
    mailbox::rawdatamsg_ui().drain();
    backend_stub_qt bridge(nullptr, nullptr);
    SignalIntItem item;  // on rawdatamsg_ui, as in the program
    item.setWidth(width);
    item.setHeight(100);
    auto frame = [](const std::string& raw) {
        BackendMsg m;
        m.set_type(RAW_SINK_DATA);
        m.set_data(raw);
        const std::string s = m.SerializeAsString();
        return QByteArray(s.data(), int(s.size()));
    };
    QSignalSpy levels(&item, &SignalIntItem::rxdBuVUpdate);
    bridge.backend_recv(frame(block(tone(1500.0, 0.1, 4096))));
    QTest::qWait(200);
    EXPECT_EQ(levels.count(), 0);  // the waterfall is off

    bridge.setWaterfallData(true);
    qt_test::captured_stream err(std::cerr);
    qt_test::qt_messages msgs;  // the bridge warns through the toolkit's log
    // Digital-voice bits are no audio: had they been taken, the first row
    // would show 500 Hz and more rows would follow.
    bridge.backend_recv(frame(block(tone(500.0, 0.1, 4096), DEC_AUDIO_DV)));
    bridge.backend_recv(frame(block(tone(1500.0, 0.1, 2048), RAW_SOURCE_DATA)));
    bridge.backend_recv(frame(block(tone(1500.0, 0.1, 2048, 2048), RAW_SINK_DATA)));
    bridge.backend_recv(frame(std::string("\xff\xff\xff", 3)));
    ASSERT_TRUE(qt_test::wait_for([&] { return levels.count() == 1; }));
    QTest::qWait(200);
    EXPECT_EQ(levels.count(), 1);
    EXPECT_EQ(item.palette().indexOf(item.picture().pixel(column(1500), 0)), 361);
    EXPECT_EQ(item.picture().pixel(column(500), 0), item.palette()[0]);
    EXPECT_EQ(err.count("FAILED TO PARSE") + msgs.count("FAILED TO PARSE"), 1);
    EXPECT_EQ(err.count("Unhandled") + msgs.count("Unhandled"), 0);
}

}  // namespace

}  // namespace tavrel

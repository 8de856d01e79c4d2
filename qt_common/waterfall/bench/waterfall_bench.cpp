// The waterfall's cost, printed: the worker's spectra (take and frame
// processing) and the item's rows at 1280 pixels, as a share of one core at
// the raw stream's real rate (8000 samples a second, one row per 1024
// samples) and at six times that (48 kHz-equivalent input), and the time of
// one painted frame of the item.
//
//   waterfall_bench [seconds of audio, default 60]
#include <time.h>

#include <QGuiApplication>
#include <QPainter>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bus/mailbox.h"
#include "qt_common/waterfall/signalint_item.h"
#include "rawdatamsg.pb.h"

using namespace tavrel;

namespace {

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double wall_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Blocks of 1024 samples of a tone in noise, as the bridge hands them on.
std::vector<std::string> blocks(std::size_t samples) {
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<std::string> out;
    std::vector<float> s(1024);
    for (std::size_t at = 0; at < samples; at += s.size()) {
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] =
                0.05f * float(std::sin(2 * M_PI * 1000.0 * double(at + i) / 8000.0)) + noise(rng);
        RawDataMsg m;
        m.set_type(RAW_SOURCE_DATA);
        m.set_data(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(float));
        out.push_back(m.SerializeAsString());
    }
    return out;
}

// CPU seconds of the worker's own steps for `samples`; rows counted.
double spectra_cpu(std::size_t samples, int& rows) {
    const auto input = blocks(samples);
    mailbox::mailbox box("bench_rawdatamsg_ui");
    SignalIntSPThread sp(box);
    rows = 0;
    QObject::connect(&sp, &SignalIntSPThread::processed, [&](QVector<float>) { ++rows; });
    const double t0 = thread_cpu_seconds();
    for (const auto& b : input) {
        sp.take(b);
        sp.process_queue();
    }
    return thread_cpu_seconds() - t0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;

    std::printf("waterfall cost, %.0f s of audio; share of one core (CPU time / audio time)\n\n",
                seconds);
    std::printf("%-44s %10s %10s %12s\n", "stage", "rows", "CPU s", "share of core");

    int rows8 = 0, rows48 = 0;
    const double dsp8 = spectra_cpu(std::size_t(8000 * seconds), rows8);
    const double dsp48 = spectra_cpu(std::size_t(48000 * seconds), rows48);
    std::printf("%-44s %10d %10.3f %11.2f %%\n", "spectra, 8 kHz (7.8 rows/s)", rows8, dsp8,
                100 * dsp8 / seconds);
    std::printf("%-44s %10d %10.3f %11.2f %%\n", "spectra, 48 kHz-equivalent (46.9 rows/s)", rows48,
                dsp48, 100 * dsp48 / seconds);

    // Rows into the item's picture at 1280 x 720, marks and texts included.
    mailbox::mailbox box("bench_rawdatamsg_ui");
    SignalIntItem item(box);
    item.setWidth(1280);
    item.setHeight(720);
    item.setAnnotate(true);
    std::mt19937 rng(3);
    std::exponential_distribution<float> power(1.0f / 1e4f);
    QVector<float> bins(2048);
    for (float& b : bins) b = power(rng);
    const int n_rows = 2000;
    const double r0 = thread_cpu_seconds();
    for (int i = 0; i < n_rows; ++i) {
        if (i % 100 == 0) item.aleMessageReceived("[TO] K1ABC [TIS] W2XYZ", false);
        if (i % 100 == 50) item.scMessageReceived("RX SELCALL: TO 1234");
        item.processed(bins);
    }
    const double draw_row = (thread_cpu_seconds() - r0) / n_rows;

    // One frame: every row asks for a repaint, and the scene graph has the
    // painted item draw its picture into its own image (render target
    // Image) before it becomes a texture.
    QImage target(1280, 720, QImage::Format_ARGB32_Premultiplied);
    const int frames = 300;
    const double f0 = thread_cpu_seconds();
    const double w0 = wall_seconds();
    for (int i = 0; i < frames; ++i) {
        QPainter p(&target);
        item.paint(&p);
    }
    const double paint = (thread_cpu_seconds() - f0) / frames;
    const double frame_ms = (wall_seconds() - w0) / frames * 1e3;
    const double per_row = draw_row + paint;

    std::printf("%-44s %10d %10.3f %11.2f %%\n", "rows at 1280 x 720 and their repaint, 8 kHz",
                rows8, per_row * rows8, 100 * per_row * rows8 / seconds);
    std::printf("%-44s %10d %10.3f %11.2f %%\n", "the same, 48 kHz-equivalent", rows48,
                per_row * rows48, 100 * per_row * rows48 / seconds);
    std::printf("%-44s %10s %10s %11.2f %%\n", "together, 8 kHz", "", "",
                100 * (dsp8 + per_row * rows8) / seconds);
    std::printf("%-44s %10s %10s %11.2f %%\n", "together, 48 kHz-equivalent", "", "",
                100 * (dsp48 + per_row * rows48) / seconds);
    std::printf(
        "\none row drawn into the picture: %.1f us; one frame painted: %.2f ms (%.2f ms CPU)\n",
        draw_row * 1e6, frame_ms, paint * 1e3);
    return 0;
}

// The traffic graph button: a repaint with 300 samples in view beside plain QPainter drawing
// the same grid and bars into the same QImage; one counter sample beside a plain read of
// /proc/net/dev and a run of `ip -s link`. Microseconds per operation.
#include "views/InterfaceTrafficCounter.h"
#include "views/TrafficGraphButton.h"

#include <QApplication>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

double UsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// Mean microseconds per call. The clock is read once before and once after the whole loop, so its
// own cost is spread over the n calls; n has to be at least 1.
template <class F>
double PerCall(int n, F f)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
        f();
    return UsSince(t0) / n;
}

} // namespace

int main(int argc, char** argv)
{
    // A platform already set in the environment wins; the check has to come before QApplication
    // reads the variable.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 500;

    CTrafficGraphButton button;
    button.resize(600, 161);
    button.SetRole(CTrafficGraphButton::kRoleTotal);
    for (int i = 0; i < 301; ++i)
        button.OnTimer(CTrafficGraphButton::kSampleTimer);  // a full history
    QImage image(600, 161, QImage::Format_RGB32);
    std::vector<double> values(300);
    // 37 and 161 share no factor, so the bars run through all the heights from 0 to 160 before
    // repeating: i = 4 gives 148, i = 5 gives 185 - 161 = 24.
    for (int i = 0; i < 300; ++i)
        values[static_cast<size_t>(i)] = (i * 37) % 161;

    const double ours = PerCall(n, [&] { image = button.RenderImage(); });
    const double plain = PerCall(n, [&] {
        QPainter p(&image);
        p.fillRect(image.rect(), QColor(0, 0, 75));
        p.setPen(QColor(32, 64, 32));
        for (int x = 0; x <= 600; x += 10)
            p.drawLine(x, 0, x, 161);
        for (int y = 0; y <= 161; y += 10)
            p.drawLine(0, y, 600, y);
        // 300 bars of 2 pixels fill the 600 pixel width. Each stands on the bottom edge: a value
        // of 37 starts at y = 124 and is 37 high.
        for (int i = 0; i < 300; ++i)
            p.fillRect(QRect(2 * i, 161 - static_cast<int>(values[static_cast<size_t>(i)]), 2,
                             static_cast<int>(values[static_cast<size_t>(i)])),
                       QColor(0, 200, 64));
    });
    std::printf("button repaint (600x161, 300 samples): %.1f us; plain QPainter: %.1f us\n", ours, plain);

    CInterfaceTrafficCounter counter;
    // An untimed first call, so any cost of first use stays out of the average.
    counter.GetDelta(0);
    const double sample = PerCall(n, [&] { counter.GetDelta(0); counter.GetRawValue(0); });
    // The file is opened anew on each call, so opening and closing it are part of the measured
    // read.
    const double read = PerCall(n, [&] {
        std::ifstream f("/proc/net/dev");
        std::stringstream ss;
        ss << f.rdbuf();
    });
    // Each of these runs starts a shell and a process, so a fiftieth of the calls has to do: 500
    // gives 10, and 20 would give 0 and is raised to 1.
    const int runs = std::max(1, n / 50);
    const double ip = PerCall(runs, [&] { std::system("ip -s link >/dev/null 2>&1"); });
    std::printf("counter sample: %.1f us; plain read of /proc/net/dev: %.1f us; ip -s link: %.1f us\n", sample, read,
                ip);
    return 0;
}

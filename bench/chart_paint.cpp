// The chart: a repaint of 10 series x 24 points into an 800 x 600 QImage, beside plain
// QPainter drawing the same lines into the same image. Microseconds per frame.
#include "platform/Chart.h"

#include <QApplication>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstdlib>

// Gives a chart ten series of made-up values, then times n renders of it into an off-screen image
// and n passes of plain line drawing into the same image, and prints the mean of each. The plain
// pass takes its plot area, coordinates, colours and values from the chart, so both draw the same
// lines.
int main(int argc, char** argv)
{
    // Must come before QApplication, which reads the variable as it starts.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 300;
    CChart chart;
    chart.Reset(10);
    chart.SetTitles("Tolvane", "bench", " ", "Milliseconds  (Mean)");
    chart.SetScale(1, 500);
    for (int p = 0; p < CChart::kPoints; ++p) {
        std::vector<double> v;
        // Values repeat from run to run and stay within 0 to 499: point 13 of series 9 gives (481
        // + 369) % 500 = 350.
        for (int s = 0; s < 10; ++s)
            v.push_back((p * 37 + s * 41) % 500);
        chart.Append(p % 4 ? "" : "10AM ", v);
    }
    QImage img(800, 600, QImage::Format_RGB32);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        QPainter p(&img);
        chart.render(p, img.rect());
    }
    const double ours = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
    const QRect plot = chart.PlotRect(img.rect());
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        QPainter p(&img);
        p.fillRect(img.rect(), Qt::white);
        for (int s = 0; s < 10; ++s) {
            p.setPen(QPen(CChart::SeriesColor(s), 2));
            // Starts at 1 because each segment joins point k - 1 to point k.
            for (int k = 1; k < CChart::kPoints; ++k)
                p.drawLine(chart.XOf(k - 1, plot), chart.YOf(chart.Values()[k - 1][s], plot), chart.XOf(k, plot),
                           chart.YOf(chart.Values()[k][s], plot));
        }
    }
    const double plain = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
    std::printf("chart repaint (800x600, 10 series x 24 points): %.1f us; plain QPainter lines: %.1f us\n", ours, plain);
    return 0;
}

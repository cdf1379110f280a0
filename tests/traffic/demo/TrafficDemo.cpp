// One traffic graph on a made-up counter table, for the desktop test: prints its place once it
// has a history, and the interface and history sum after every pick from its menu.
#include "views/TrafficGraphButton.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>

namespace {

void WriteTable(const std::string& root, unsigned long long bytes)
{
    std::ofstream f(root + "/net/dev", std::ios::trunc);
    f << "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n"
      << "    lo: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
      << "  eth0: " << bytes << " 1 0 0 0 0 0 0 " << bytes << " 1 0 0 0 0 0 0\n";
}

double Sum(const CTrafficGraphButton& b)
{
    return std::accumulate(b.History().begin(), b.History().end(), 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const std::string root = argv[1];
    WriteTable(root, 1000);
    CTrafficGraphButton button(nullptr, root);
    button.setWindowTitle("traffic demo");
    button.resize(600, 100);
    button.move(100, 100);
    button.SetRole(CTrafficGraphButton::kRoleIncoming);
    button.SetTimerIntervals(60000, 100);  // samples only when told
    button.SelectInterface(0);
    WriteTable(root, 5000);
    button.OnTimer(CTrafficGraphButton::kSampleTimer);
    button.OnTimer(CTrafficGraphButton::kSampleTimer);
    button.SetInterfaceCallback([&](int index) {
        QTimer::singleShot(0, [&button, index] {
            std::printf("selected %d sum %.0f\n", index, Sum(button));
            std::fflush(stdout);
        });
    });
    button.show();
    QTimer::singleShot(500, [&] {
        const QPoint g = button.mapToGlobal(QPoint(0, 0));
        std::printf("ready %d %d %d %d sum %.0f\n", g.x(), g.y(), button.width(), button.height(), Sum(button));
        std::fflush(stdout);
    });
    QTimer::singleShot(60000, &app, &QApplication::quit);  // bounded
    return app.exec();
}

// The traffic graph's right-button menu on a virtual X display of its own, driven by xdotool.
#include "TestSupport.h"
#include "VirtualDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Starts the demo program on a private X display, waits for the position and size it prints, and
// drives its context menu with xdotool. The demo reports on standard output, so the test reads the
// chosen interface and the history sum from there. The menu is opened by one right click and the
// keys are retried up to three times, since timing on the display can vary.
TEST(TrafficDesktop, RightClickPickingAnotherInterfaceEmptiesTheHistory)
{
    test::VirtualDisplay x;
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
    test::TempDir root;
    test::Run("mkdir -p " + root.path() + "/net");

    QProcess demo;
    demo.setProcessEnvironment(test::DesktopEnvironment(x.Display()));
    demo.start(QString(TOLVANE_BINARY_DIR) + "/traffic_demo", {QString::fromStdString(root.path())});
    ASSERT_TRUE(demo.waitForStarted(5000));

    QString out;
    // Output gathers in one string across calls, so a line already matched is found again later.
    // The wait ends at the time limit or when the demo exits, and the last match covers what was
    // read by then.
    auto waitFor = [&](const QString& pattern, int ms) -> QRegularExpressionMatch {
        const QRegularExpression re(pattern);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < test::ScaledMs(ms) && demo.state() == QProcess::Running) {
            demo.waitForReadyRead(50);
            out += QString::fromUtf8(demo.readAllStandardOutput());
            const auto m = re.match(out);
            if (m.hasMatch())
                return m;
        }
        return re.match(out);
    };
    auto xdo = [&](const QStringList& args) { return test::Xdo(x.Display(), args).ok; };

    const auto ready = waitFor("ready (\\d+) (\\d+) (\\d+) (\\d+) sum (\\d+)", 10000);
    ASSERT_TRUE(ready.hasMatch()) << out.toStdString();
    EXPECT_GT(ready.captured(5).toInt(), 0) << "a history to lose";
    // The demo prints left, top, width and height, so the click lands in the middle of the graph.
    const int cx = ready.captured(1).toInt() + ready.captured(3).toInt() / 2;
    const int cy = ready.captured(2).toInt() + ready.captured(4).toInt() / 2;
    ASSERT_TRUE(xdo({"mousemove", QString::number(cx), QString::number(cy), "click", "3"}));
    // The menu: the interface line, "Select Interface", the toggle; its submenu: eth0, lo.
    bool picked = false;
    for (int attempt = 0; attempt < 3 && !picked; ++attempt) {
        // Down twice reaches "Select Interface", Right opens its submenu on eth0, and one more
        // Down moves to lo, which is index 1.
        xdo({"sleep", "0.4", "key", "Down", "Down", "Right", "sleep", "0.3", "key", "Down", "Return"});
        picked = waitFor("selected (\\d+) sum (\\d+)", 3000).hasMatch();
        if (!picked)
            xdo({"key", "Escape", "Escape", "mousemove", QString::number(cx), QString::number(cy), "click", "3"});
    }
    const auto sel = waitFor("selected (\\d+) sum (\\d+)", 1000);
    ASSERT_TRUE(sel.hasMatch()) << out.toStdString();
    EXPECT_EQ(sel.captured(1).toInt(), 1);
    EXPECT_EQ(sel.captured(2).toInt(), 0);
    test::StopProcess(demo);
}

} // namespace

// The built program on a virtual X display with a telnet session, typed by xdotool, to a server
// that floods text and option requests and never reads: SIGTERM still ends it within 2 s.
// Where to click comes from the same window laid out offscreen at the same size.
#include "AppTestSupport.h"
#include "VirtualDisplay.h"
#include "../tools/TelnetPeer.h"
#include "app/MainFrame.h"
#include "app/TolvaneApp.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 1000;

std::string DemoConfig()
{
    return test::DemoConfig({{"WebServer", "N"}, {"AutoStart", "N"}});
}

// The navigation item of view 9 in frame coordinates, from the window offscreen.
bool TelnetItemSpot(QPoint& at, std::string& why)
{
    apptest::Environment env;
    CTolvaneApp app;
    CMainFrame* f = apptest::StartSized(app, env, DemoConfig(), kWidth, kHeight);
    if (!f) {
        why = "the program did not start offscreen";
        return false;
    }
    if (!apptest::NavItemSpot(f, 0, VIEW_TELNET, at)) {
        why = "the telnet item is out of sight";
        return false;
    }
    return true;
}

TEST(TelnetProgram, SigtermDuringAFloodFromAServerThatNeverReadsEndsWithinTwoSeconds)
{
    ASSERT_TRUE(test::IsRoot());
    ASSERT_TRUE(apptest::EnterOwnNetwork());
    QPoint item;
    std::string why;
    ASSERT_TRUE(TelnetItemSpot(item, why)) << why;

    // Lines of text, each with an option request that wants an answer.
    const std::string unit = std::string("\xff\xfd\x18", 3) + std::string(76, 'f') + "\r\n";
    // A small receive buffer: the answers back up soon.
    test::TelnetSpout spout(2323, unit, size_t(1) << 40, "", 4096);
    ASSERT_TRUE(spout.ok());

    test::VirtualDisplay x("1280x1024x24");
    ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
    test::TempDir dir;
    QProcess program;
    // However the test ends, the program does not outlive it.
    struct Ender {
        QProcess& p;
        ~Ender()
        {
            if (p.state() != QProcess::NotRunning)
                test::StopProcess(p);
        }
    } ender {program};
    ASSERT_TRUE(apptest::StartOnDisplay(program, x.Display(), dir, DemoConfig(), kWidth, kHeight, why)) << why;
    auto xdo = [&](const QStringList& args) { return test::Xdo(x.Display(), args).ok; };
    // The pauses give the program time to show what the next step meets.
    auto pause = [](double s) { return QString::number(s * test::TimeScale()); };
    ASSERT_TRUE(xdo({"mousemove", QString::number(item.x()), QString::number(item.y()), "sleep", "0.2", "click", "1",
                     "sleep", pause(0.7)}));
    ASSERT_TRUE(xdo({"search", "--onlyvisible", "--name", "demo.tln - Tolvane", "windowfocus", "--sync"}));
    for (const char* answer : {"127.0.0.1", "2323", "n", "n"})
        ASSERT_TRUE(xdo({"type", "--delay", "20", answer}) && xdo({"key", "Return", "sleep", pause(0.2)}));

    // The session begins with the last answer; then the flood is taken in until 2 MB are in, or
    // the answers have backed up so far that the session ends (their queue holds 64 kB) or
    // nothing more is taken for a second.
    QElapsedTimer t, still;
    t.start();
    while (spout.Sent() == 0 && !spout.ClientGone() && t.elapsed() < test::ScaledMs(10000))
        program.waitForFinished(50);
    ASSERT_GT(spout.Sent(), 0u) << "no session within " << t.elapsed() << " ms";
    const char* whyEnded = "timed out";
    t.restart();
    still.start();
    for (size_t last = 0; t.elapsed() < test::ScaledMs(10000);) {
        if (spout.Sent() >= (2u << 20)) {
            whyEnded = "flood in";
            break;
        }
        if (spout.ClientGone()) {
            whyEnded = "answers backed up: the session ended";
            break;
        }
        if (still.elapsed() >= test::ScaledMs(1000)) {
            whyEnded = "answers backed up: nothing taken for a while";
            break;
        }
        program.waitForFinished(50);
        if (spout.Sent() != last)
            still.restart();
        last = spout.Sent();
    }
    const std::string wait = std::string("the wait ended: ") + whyEnded + " after " + std::to_string(t.elapsed()) +
                             " ms, " + std::to_string(spout.Sent()) + " bytes sent";
    t.restart();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // The shutdown is bounded; the exit work after it (the sanitizers' checks) only has to pass.
    const bool shutDown = test::WaitShutdownMark(test::ShutdownMark(dir), test::ScaledMs(2000));
    const qint64 took = t.elapsed();
    const bool ended = program.waitForFinished(test::ScaledMs(60000));
    const std::string output = program.readAll().toStdString();
    EXPECT_TRUE(shutDown) << "SIGTERM did not end the program within " << test::ScaledMs(2000) << " ms; " << wait
                          << "\n" << output;
    EXPECT_TRUE(ended) << output;
    EXPECT_LT(took, test::ScaledMs(2000) + 100) << wait;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << wait;
    EXPECT_EQ(program.exitCode(), 0) << wait << "\n" << output;
}

} // namespace

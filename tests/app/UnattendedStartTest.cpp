// Start-up on a program directory that takes no file (mounted read-only, or a full disk), with
// the real message boxes (offscreen): AutoStart starts monitoring at once, the pings go on while
// no page can be written, and one box at a time says what failed and why.
#include "AppTestSupport.h"
#include "TestMounts.h"
#include "app/MainFrame.h"
#include "app/TolvaneApp.h"
#include "monitor/AppLinks.h"
#include "monitor/CommandIds.h"
#include "monitor/Cycle.h"
#include "monitor/MainDoc.h"
#include "platform/StatusPanes.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace {

using namespace std::chrono;

int Results()
{
    int n = 0;
    std::lock_guard lock(cycle::HostLock());
    if (g_pMainDoc)
        for (int h = 0; h < g_pMainDoc->m_nHostCount; ++h)
            n += g_pMainDoc->m_hosts[static_cast<size_t>(h)].m_nResults;
    return n;
}

class UnattendedStart : public ::testing::TestWithParam<apptest::FailingDisk> {};

TEST_P(UnattendedStart, PingsRunWhileNoPageCanBeWrittenAndOneBoxSaysWhy)
{
    const apptest::FailingDisk& c = GetParam();
    ASSERT_TRUE(test::IsRoot()) << "mounts and the program's own network namespace need root";
    ASSERT_TRUE(apptest::EnterOwnNetwork());
    apptest::Environment env;
    test::PrivateMounts mounts;
    ASSERT_TRUE(c.Prepare(mounts, env.home())) << mounts.error();
    // Loopback hosts, a pass each second, the pages written without the server.
    test::WriteFile(env.home() + "/demo.tln", test::DemoConfig({{"AutoStart", "Y"}, {"WebServer", "N"},
                                                                {"WebPageOnly", "Y"}, {"TimeInterval", "0 Seconds"}}));
    ASSERT_TRUE(c.Fail(mounts, env.home())) << mounts.error();
    plat::SetNotifier(nullptr);  // the program's own boxes

    // Every box seen, and the most open at once. A user who comes back after four seconds
    // presses OK on whatever is open, so a start-up that waits for the box cannot hang here.
    std::set<QMessageBox*> seen;
    std::vector<std::string> texts;
    size_t mostOpen = 0;
    int resultsWhenAnswered = -1;
    bool answered = false;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const auto open = test::VisibleMessageBoxes();
        mostOpen = std::max(mostOpen, open.size());
        for (QMessageBox* b : open)
            if (seen.insert(b).second)
                texts.push_back(b->text().toStdString());
    });
    sampler.start(10);
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!answered)
            resultsWhenAnswered = Results();
        answered = true;
        for (QMessageBox* b : test::VisibleMessageBoxes())
            b->done(QMessageBox::Ok);
    });
    user.start(test::ScaledMs(4000));

    const auto t0 = steady_clock::now();
    CTolvaneApp app;
    ASSERT_TRUE(app.InitInstance(env.QuietStart()));
    EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), test::ScaledMs(2000))
        << "start-up waited for a box";
    EXPECT_TRUE(test::PumpUntil([] { return Monitor() && Monitor()->IsMonitoring(); }, test::ScaledMs(1000)));
    const auto until = t0 + milliseconds(test::ScaledMs(4000));
    while (!answered && steady_clock::now() < until + seconds(1))
        apptest::Pump(20);
    ASSERT_TRUE(answered);

    EXPECT_GE(resultsWhenAnswered, 4) << "pings ran while the box was open";
    EXPECT_EQ(mostOpen, 1u);
    EXPECT_EQ(seen.size(), 1u) << "one box while it stays open, whatever else fails";
    const std::string page = env.home() + "/pinglist.htm";
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "Unable to open " + page + ": " + c.reason);
    // The message pane names every failure as it comes.
    EXPECT_NE(app.MainFrame()->PaneText(PANE_MESSAGE).find(c.reason), std::string::npos)
        << app.MainFrame()->PaneText(PANE_MESSAGE);

    // Answered: the next failure may show its box again, still one at a time.
    const int before = Results();
    apptest::Pump(test::ScaledMs(1500));
    EXPECT_GT(Results(), before);
    EXPECT_LE(test::VisibleMessageBoxes().size(), 1u);
    for (QMessageBox* b : test::VisibleMessageBoxes())
        b->done(QMessageBox::Ok);
    user.stop();
    apptest::Pump(50);
    EXPECT_EQ(plat::OpenBoxCount(), 0);
    sampler.stop();
}

INSTANTIATE_TEST_SUITE_P(Directories, UnattendedStart, ::testing::ValuesIn(apptest::kFailingDisks),
                         apptest::FailingDiskName);

// SMSText "Y" with no serial port behind COM2: start-up does not wait for the comm-port box,
// AutoStart monitors at once and the pings run while the box is open; the message pane keeps
// one line, and the window on show keeps the height it has without the modem.
TEST(UnattendedStartWithoutModem, MonitorsAtOnceWhileTheCommPortBoxIsOpen)
{
    ASSERT_TRUE(test::IsRoot()) << "the program's own network namespace needs root";
    ASSERT_TRUE(apptest::EnterOwnNetwork());
    const std::string failure = "* * * Failure! - Unable to Initialize Comm Port 2 * * *";
    struct Case {
        const char* name;
        bool smsText, autoStart;
    } cases[] = {{"without the modem", false, false}, {"AutoStart", true, true}, {"window on show", true, false}};
    int plainHeight = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::Environment env;
        const std::string missing = env.dir.path() + "/no-such-port";
        ::setenv("TOLVANE_COM2", missing.c_str(), 1);
        test::WriteFile(env.home() + "/demo.tln",
                        test::DemoConfig({{"AutoStart", c.autoStart ? "Y" : "N"}, {"WebServer", "N"},
                                          {"SMSText", c.smsText ? "Y" : "N"}, {"CommPort", "2"},
                                          {"TimeInterval", "0 Seconds"}}));
        plat::SetNotifier(nullptr);  // the program's own boxes
        // A user who comes back after a while presses OK on whatever is open, so a start-up
        // that waits for the box cannot hang here.
        QTimer user;
        user.setSingleShot(true);
        QObject::connect(&user, &QTimer::timeout, [] {
            for (QMessageBox* b : test::VisibleMessageBoxes())
                b->done(QMessageBox::Ok);
        });
        user.start(test::ScaledMs(8000));

        const auto t0 = steady_clock::now();
        {
            CTolvaneApp app;
            ASSERT_TRUE(app.InitInstance(env.QuietStart()));
            EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), test::ScaledMs(2000))
                << "start-up waited for a box";
            CMainFrame* f = app.MainFrame();
            if (!c.smsText) {
                apptest::Pump(100);
                plainHeight = f->height();
                continue;
            }
            if (!c.autoStart)
                f->OnCommand(ID_MONITOR_START);
            EXPECT_TRUE(apptest::MainLoopUntil([] { return Monitor() && Monitor()->IsMonitoring(); }, test::ScaledMs(1000)));
            auto boxText = [] {
                const auto open = test::VisibleMessageBoxes();
                return open.size() == 1 ? open[0]->text().toStdString() : std::string();
            };
            EXPECT_TRUE(apptest::MainLoopUntil([&] { return !boxText().empty(); }, test::ScaledMs(2000)));
            EXPECT_EQ(boxText().substr(0, failure.size()), failure);
            // The pings go on while nobody answers the box.
            const int before = Results();
            EXPECT_TRUE(apptest::MainLoopUntil([&] { return Results() >= before + 4; }, test::ScaledMs(5000)));
            EXPECT_EQ(test::VisibleMessageBoxes().size(), 1u) << "the box is still open";
            EXPECT_EQ(f->PaneText(PANE_MESSAGE), failure);
            if (!c.autoStart)
                EXPECT_EQ(f->height(), plainHeight);
            for (QMessageBox* b : test::VisibleMessageBoxes())
                b->done(QMessageBox::Ok);
            f->OnCommand(ID_MONITOR_STOP);
            apptest::Pump(50);
            EXPECT_EQ(plat::OpenBoxCount(), 0);
        }
        ::unsetenv("TOLVANE_COM2");
    }
}

} // namespace

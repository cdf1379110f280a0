// The application's shutdown: Exit while monitoring runs and an alert's message box is open ends
// the box, the cycle, the web server, the views, the frame and the document, in that order.
#include "AppTestSupport.h"
#include "monitor/CommandIds.h"
#include "app/MainFrame.h"
#include "app/TolvaneApp.h"
#include "monitor/AppLinks.h"
#include "monitor/MainDoc.h"
#include "platform/Notifier.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

class Shutdown : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::IsRoot()) << "the program's own network namespace and its pings need root";
        ASSERT_TRUE(apptest::EnterOwnNetwork());
    }
    void TearDown() override
    {
        app.reset();
        plat::SetNotifier(nullptr);
    }
    bool Start()
    {
        port = test::FreePort();
        env.WriteConfig("demo.tln", {"WebServer=Y", "WebPortNum=" + std::to_string(port), "ContinuousLoop=Y",
                                     "AutoStart=N"});
        app = std::make_unique<CTolvaneApp>();
        return app->InitInstance(env.QuietStart());
    }
    apptest::Environment env;
    std::unique_ptr<CTolvaneApp> app;
    int port = 0;
};

bool PumpUntil(const std::function<bool()>& done, int ms)
{
    const auto until = steady_clock::now() + milliseconds(ms);
    while (!done() && steady_clock::now() < until)
        WaitPumpingMessages(10);
    return done();
}

TEST_F(Shutdown, ExitDuringMonitoringWithAnAlertsBoxOpenEndsCleanly)
{
    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->WebServer().IsListening());
    ASSERT_TRUE(frame->OnCommand(ID_MONITOR_START, CommandSource::Program));
    ASSERT_TRUE(PumpUntil([] { return Monitor() && Monitor()->IsMonitoring(); }, test::ScaledMs(5000)));

    // The real notifier from here: the box is a modal QMessageBox, as an alert shows it.
    plat::SetNotifier(nullptr);
    bool boxWasOpen = false, boxReturned = false;
    int answer = 0;
    QTimer::singleShot(0, frame, [&] {
        // A handler on the UI thread opens the alert's box...
        QTimer::singleShot(100, frame, [&] {
            // ...and Exit arrives while the box waits for the user.
            boxWasOpen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
            frame->OnCommand(ID_APP_EXIT);
        });
        answer = plat::MessageBox("10.0.0.1 failed", "Tolvane", plat::MB_OK | plat::MB_ICONWARNING);
        boxReturned = true;
    });
    // A watchdog, so a shutdown that hangs fails the test instead of holding it.
    bool watchdog = false;
    QTimer::singleShot(test::ScaledMs(10000), [&] {
        watchdog = true;
        QCoreApplication::exit(3);
    });
    const auto t0 = steady_clock::now();
    const int rc = QApplication::exec();  // as main runs the program
    EXPECT_FALSE(watchdog);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(boxWasOpen);
    EXPECT_TRUE(boxReturned);
    EXPECT_EQ(answer, plat::IDOK);
    EXPECT_TRUE(app->IsClosing());
    EXPECT_TRUE(g_bAppClosing.load());

    app->ExitInstance();
    EXPECT_LT(steady_clock::now() - t0, milliseconds(test::ScaledMs(3000)));
    EXPECT_EQ(Monitor(), nullptr);  // the ping list went, and with it its registration
    EXPECT_EQ(app->MainFrame(), nullptr);
    EXPECT_EQ(app->Document(), nullptr);
    EXPECT_EQ(g_pMainDoc, nullptr);
    // The web server stopped: its port is free again.
    EXPECT_LT(test::ConnectLoopback(port), 0);

    // The next session starts with closing clear.
    app.reset();
    EXPECT_FALSE(g_bAppClosing.load());
}

TEST_F(Shutdown, ExitBeforeTheEventLoopRunsIsHonouredWithoutEnteringIt)
{
    ASSERT_TRUE(Start());
    app->RequestExit();  // as SIGTERM during start-up does
    EXPECT_TRUE(app->IsClosing());
    // A box the program would open now is given up at once.
    plat::SetNotifier(nullptr);
    const auto t0 = steady_clock::now();
    EXPECT_EQ(plat::MessageBox("late notice"), plat::IDOK);
    EXPECT_LT(steady_clock::now() - t0, milliseconds(test::ScaledMs(1000)));
    app->ExitInstance();
    EXPECT_EQ(Monitor(), nullptr);
    EXPECT_EQ(app->MainFrame(), nullptr);
}

} // namespace

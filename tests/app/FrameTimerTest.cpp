// The tray countdown, the schedule check's ticks and the weekly schedule switch, on a set clock.
#include "AppTestSupport.h"
#include "monitor/CommandIds.h"
#include "app/AppWiring.h"
#include "app/FrameAccess.h"
#include "app/FrameTimer.h"
#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app/TrayIcon.h"
#include "app/ViewTable.h"
#include "controls/IntervalTimerDlg.h"
#include "monitor/CycleParts.h"
#include "platform/StatusPanes.h"
#include "monitor/MainDoc.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Files.h"

#include "TestSupport.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Drives the tray countdown and the weekly schedule by moving a fake clock and calling each tick
// by hand. The earlier tests work on the countdown, the ticker and the schedule choice alone. The
// later ones put them together in a real frame with an open document and a fake ping list that
// records the messages it gets. Starts and stops are posted, so the event loop is pumped before
// they are counted. The clock is in place before the frame is made and stays until it is gone.
class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetClock(&clock); }
    void TearDown() override { plat::SetClock(nullptr); }
    // Moves the clock only; the tick is the test's own call.
    void Second() { clock.AdvanceMs(1000); }
    plat::FakeClock clock;
};

TEST_F(ClockTest, TrayCountdownRunsToTheMinuteAndAsksForStart)
{
    // Two minutes from 10:15:40 end at 10:17:00, 80 seconds on, so the first tick leaves 79, shown
    // as 01:19.
    clock.SetLocal(2026, 3, 9, 10, 15, 40);
    CTrayCountdown cd;
    CFrameTicker ticker;
    cd.Start(2);
    std::vector<std::string> texts;
    bool started = false;
    for (int i = 0; i < 200 && !started; ++i) {
        Second();
        const TickActions a = ticker.Tick(cd, clock.Now());
        ASSERT_TRUE(a.countdownShown);
        texts.push_back(a.paneText);
        started = a.postStart;
    }
    ASSERT_TRUE(started);
    EXPECT_EQ(texts.front(), "Time Remaining: 01:19");
    // The tick that reaches zero asks for the start and gives the idle text, so 00:00 is not shown
    // and 00:01 comes just before it.
    EXPECT_EQ(texts[texts.size() - 2], "Time Remaining: 00:01");
    EXPECT_EQ(texts.back(), "For Help, press F1");
    const plat::LocalTime end = clock.Now();
    EXPECT_EQ(end.hour * 3600 + end.minute * 60 + end.second, 10 * 3600 + 17 * 60);
    EXPECT_FALSE(cd.IsActive());
    EXPECT_FALSE(ticker.Tick(cd, clock.Now()).countdownShown);
}

TEST_F(ClockTest, SettingTheClockNeitherStretchesNorCutsTheCountdown)
{
    // Started on a full minute, the wait is 60 seconds. Setting the local time adds no elapsed
    // time; only AdvanceMs does, so 30 are left after both jumps.
    clock.SetLocal(2026, 3, 9, 10, 15, 0);
    CTrayCountdown cd;
    cd.Start(1);
    clock.SetLocal(2026, 3, 9, 8, 0, 0);  // two hours back
    clock.AdvanceMs(30000);
    EXPECT_EQ(cd.RemainingSeconds(), 30);
    clock.SetLocal(2026, 3, 10, 23, 0, 0);  // a day and more ahead
    EXPECT_EQ(cd.RemainingSeconds(), 30);
}

TEST(CountdownText, MinutesAndSeconds)
{
    // Minutes are not carried into hours: 3600 gives 60:00, not 1:00:00.
    const std::pair<long, const char*> cases[] = {
        {0, "Time Remaining: 00:00"}, {59, "Time Remaining: 00:59"}, {61, "Time Remaining: 01:01"},
        {3599, "Time Remaining: 59:59"}, {3600, "Time Remaining: 60:00"},
    };
    for (const auto& [r, text] : cases)
        EXPECT_EQ(CountdownText(r), text);
}

TEST_F(ClockTest, ScheduleCheckOnTheThirdTickAndOncePerHour)
{
    clock.SetLocal(2026, 3, 9, 10, 58, 0);
    CTrayCountdown cd;
    CFrameTicker ticker;
    std::vector<int> checks;
    // Runs on to 11:02:00, past all of minute 0 (ticks 120 to 179), where a second check would
    // show up.
    for (int t = 1; t <= 240; ++t) {
        Second();
        if (ticker.Tick(cd, clock.Now()).checkSchedule)
            checks.push_back(t);
    }
    // 10:58:03 (third tick) and 11:00:00 (tick 120); the rest of minute 0 does not check again.
    EXPECT_EQ(checks, (std::vector<int> {3, 120}));
}

// Turns all seven days off, so that a case has just the entries it lists.
CConfigSettings Week()
{
    CConfigSettings s;
    for (int d = 0; d < 7; ++d)
        s.m_strSchedUse[d] = "N";
    return s;
}

TEST(ScheduleChoice, WalksBackToTheLatestEntryWhoseHourHasCome)
{
    // Monday 0 .. Sunday 6. 2026-03-11 is a Wednesday (2).
    auto exists = [](const std::string& p) { return p.find("missing") == std::string::npos; };
    struct Case {
        const char* what;
        // The walk starts at today and goes back through the week, testing each entry's hour
        // against the present hour even on a day gone by. At 7, Wednesday's 8 and Tuesday's 9 are
        // both refused, Monday is unused, and Sunday's 3 gives 6. An hour equal to the present one
        // has come, an empty hour passes too, and -1 means no entry fits.
        std::vector<std::tuple<int, const char*, const char*>> entries;  // day, hour, file
        int hour;
        int expected;
    } cases[] = {
        {"today, hour come", {{2, "8", "/x/wed.tln"}}, 9, 2},
        {"today too early, falls back", {{2, "8", "/x/wed.tln"}, {0, "7", "/x/mon.tln"}}, 7, 0},
        {"earlier day's hour also tested", {{2, "8", "/x/wed.tln"}, {1, "9", "/x/tue.tln"}, {6, "3", "/x/sun.tln"}},
         7, 6},
        {"missing file skipped", {{2, "0", "/x/missing.tln"}, {1, "", "/x/tue.tln"}}, 12, 1},
        {"empty name skipped", {{2, "0", ""}}, 12, -1},
        {"nothing in use", {}, 12, -1},
        {"wraps past Monday", {{4, "6", "/x/fri.tln"}}, 6, 4},
    };
    for (const Case& c : cases) {
        CConfigSettings s = Week();
        for (const auto& [d, h, f] : c.entries) {
            s.m_strSchedUse[d] = "Y";
            s.m_strSchedLoadTime[d] = h;
            s.m_strSchedFilename[d] = f;
        }
        plat::LocalTime now;
        now.year = 2026;
        now.month = 3;
        now.day = 11;
        // Has to be turned into entry 2, as the entries count from Monday; taken as it is, the
        // walk would begin on Thursday.
        now.weekday = 3;  // Wednesday, counted from Sunday
        now.hour = c.hour;
        now.minute = 30;
        EXPECT_EQ(ChooseScheduleEntry(s, now, exists), c.expected) << c.what;
    }
}

TEST(ScheduleChoice, SameConfigurationComparesWholeCanonicalPaths)
{
    test::TempDir dir;
    const std::string a = dir.file("week.tln");
    test::WriteFile(a, "x");
    // Gives one file two names, so a comparison of the path texts alone would call them different.
    ASSERT_EQ(::symlink(a.c_str(), dir.file("link.tln").c_str()), 0);
    EXPECT_TRUE(IsSameConfiguration(a, dir.path() + "/./week.tln"));
    EXPECT_TRUE(IsSameConfiguration(dir.file("link.tln"), a));
    // A name that is only a part of the open path is another file.
    EXPECT_FALSE(IsSameConfiguration(dir.file("myweek.tln"), a));
    EXPECT_FALSE(IsSameConfiguration(a, "week"));
    EXPECT_FALSE(IsSameConfiguration("", a));
}

class ScheduleSwitch : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetClock(&clock);
        frame = std::make_unique<CMainFrame>(&doc);
        ASSERT_TRUE(frame->Create());
        ASSERT_NE(fake, nullptr);
    }
    void TearDown() override
    {
        // The frame goes first, while the document it points to and the clock still exist. The
        // fake list belongs to its widgets and goes with it.
        frame.reset();
        // The global would otherwise go on pointing to this fixture's document after it is
        // destroyed.
        g_pMainDoc = nullptr;
        plat::SetClock(nullptr);
    }
    apptest::Environment env;
    plat::FakeClock clock;
    apptest::FakePingList* fake = nullptr;
    apptest::StandInViews views {[this](int id, QWidget* parent) -> QWidget* {
        return id == VIEW_PING_LIST ? (fake = new apptest::FakePingList(parent)) : nullptr;
    }};
    CMainDoc doc;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(ScheduleSwitch, ClockReachingTheHourLoadsThatDaysFileAndStartsMonitoring)
{
    const std::string weekend = env.WriteConfig("weekend.tln", {"WebServer=N", "HostName=weekend"});
    // Saturday (5) from 6 o'clock: weekend.tln; the open file is another one.
    const std::string start = env.WriteConfig("start.tln", {"WebServer=N", "HostName=start", "SchedCurrent=N",
                                                            "SchedUse05=Y", "SchedLoadTime05=6",
                                                            "SchedFilename05=weekend.tln"});
    ASSERT_TRUE(doc.OnOpenDocument(start));
    doc.m_nCurrentView = VIEW_STATISTICS;  // a program start is not lost on another view
    // As if monitoring were under way, so the switch has to stop it, load and start it again.
    fake->running = true;

    clock.SetLocal(2026, 3, 14, 5, 59, 56);  // a Saturday
    for (int i = 0; i < 3; ++i) {
        clock.AdvanceMs(1000);
        frame->OnTimerTick();  // third tick: check at 05:59:59, too early
    }
    // A posted start would arrive here, so the zero below means that none was sent.
    apptest::Pump(30);
    EXPECT_EQ(doc.m_settings.m_strHostName, "start");
    EXPECT_EQ(fake->Count(WM_PING_START), 0);

    clock.AdvanceMs(1000);  // 06:00:00, the hour's check
    frame->OnTimerTick();
    apptest::Pump(100);
    EXPECT_EQ(g_pMainDoc->m_settings.m_strHostName, "weekend");
    // The entry names the file without a folder; it is found beside the open configuration.
    EXPECT_EQ(plat::ConfigPath(), weekend);
    EXPECT_EQ(fake->Count(WM_PING_STOP), 1);
    EXPECT_EQ(fake->Count(WM_PING_START), 1);
    EXPECT_TRUE(fake->running);
}

// A FIFO as today's file is no configuration: the walk goes on to the day before, and the
// check never waits on it (a writer comes only after 2 s).
TEST_F(ScheduleSwitch, AFifoIsPassedOverWithoutWaitingOnIt)
{
    const std::string friday = env.WriteConfig("friday.tln", {"WebServer=N", "HostName=friday"});
    const std::string fifo = plat::JoinPath(plat::DirName(friday), "saturday.tln");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string start = env.WriteConfig(
        "start.tln", {"WebServer=N", "HostName=start", "SchedCurrent=N", "SchedUse04=Y", "SchedLoadTime04=0",
                      "SchedFilename04=friday.tln", "SchedUse05=Y", "SchedLoadTime05=0",
                      "SchedFilename05=saturday.tln"});
    ASSERT_TRUE(doc.OnOpenDocument(start));
    fake->running = true;
    clock.SetLocal(2026, 3, 14, 12, 0, 0);  // a Saturday
    // Lets a check that does block on the FIFO go after 2 seconds, so the test fails on time
    // instead of hanging.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(test::ScaledMs(2000)));
        test::ReleaseFifoReader(fifo);
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(frame->OnCheckSchedule(), 0);
    // The limit lies below the writer's 2 seconds, so a check that had to be released cannot pass.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(test::ScaledMs(1000)));
    // Joined before the test returns: a thread object destroyed while joinable ends the program.
    writer.join();
    apptest::Pump(30);
    EXPECT_EQ(g_pMainDoc->m_settings.m_strHostName, "friday");
    EXPECT_EQ(plat::ConfigPath(), friday);
}

// A scheduled file that cannot be taken (3 GB, sparse): nobody is there to answer, so the
// failure goes to the pane and a box nobody waits for, and monitoring goes on with the open file.
TEST_F(ScheduleSwitch, AFileThatCannotBeTakenIsToldWithoutWaitingAndMonitoringGoesOn)
{
    WireFrame(*frame);  // the message pane
    const std::string start = env.WriteConfig("start.tln", {"WebServer=N", "HostName=start", "SchedCurrent=N",
                                                            "SchedUse05=Y", "SchedLoadTime05=0",
                                                            "SchedFilename05=huge.tln"});
    const std::string huge = plat::JoinPath(plat::DirName(start), "huge.tln");
    test::WriteFile(huge, "");
    // Sets the size without writing the data. The LL is needed, as 3 << 30 is 3221225472 and does
    // not fit a 32-bit int.
    ASSERT_EQ(::truncate(huge.c_str(), 3LL << 30), 0);
    ASSERT_TRUE(doc.OnOpenDocument(start));
    fake->running = true;
    clock.SetLocal(2026, 3, 14, 12, 0, 0);  // a Saturday
    EXPECT_EQ(frame->OnCheckSchedule(), 0);
    // The box comes once the check is over.
    ASSERT_TRUE(apptest::MainLoopUntil([&] { return !env.notifier.Notices().empty(); }, test::ScaledMs(2000)));
    apptest::Pump(20);
    // The text is read only when the check fails, so [0] is not reached on an empty list.
    EXPECT_TRUE(env.notifier.Waited().empty()) << env.notifier.Waited()[0].text;
    const auto notices = env.notifier.Notices();
    ASSERT_EQ(notices.size(), 1u);
    // rfind from position 0 tests that the text begins this way, leaving the reason after it open.
    EXPECT_EQ(notices[0].text.rfind("Cannot open the file " + huge + ".", 0), 0u) << notices[0].text;
    EXPECT_NE(frame->PaneText(PANE_MESSAGE).find(huge), std::string::npos) << frame->PaneText(PANE_MESSAGE);
    EXPECT_EQ(plat::ConfigPath(), start);
    EXPECT_EQ(g_pMainDoc->m_settings.m_strHostName, "start");
    // Monitoring was stopped for the switch before the load failed, so one start has to follow to
    // bring it back.
    EXPECT_EQ(fake->Count(WM_PING_STOP), 1);
    EXPECT_EQ(fake->Count(WM_PING_START), 1);
    EXPECT_TRUE(fake->running);
}

TEST_F(ScheduleSwitch, FileAlreadyOpenIsNotLoadedAgain)
{
    const std::string self = env.WriteConfig(
        "self.tln", {"WebServer=N", "SchedCurrent=N", "SchedUse05=Y", "SchedLoadTime05=0", "SchedFilename05=self.tln"});
    ASSERT_TRUE(doc.OnOpenDocument(self));
    doc.m_settings.m_strHostName = "edited";  // an open would reset this
    clock.SetLocal(2026, 3, 14, 12, 0, 0);
    EXPECT_EQ(frame->OnCheckSchedule(), 0);
    apptest::Pump(30);
    EXPECT_EQ(doc.m_settings.m_strHostName, "edited");
    // Not even a stop: the check ends before it touches monitoring.
    EXPECT_TRUE(fake->messages.empty());
}

TEST_F(ScheduleSwitch, IntervalWaitInTheTrayBecomesTheFramesCountdown)
{
    ASSERT_TRUE(doc.OnOpenDocument(env.WriteConfig("wait.tln", {"WebServer=N", "ContinuousLoop=N"})));
    // Sent to the tray first, since otherwise the wait would open the modal Interval Timer dialog.
    frame->OnCommand(ID_TRAY_HIDE, CommandSource::Program);
    clock.SetLocal(2026, 3, 9, 10, 7, 20);
    ASSERT_EQ(cycle::IntervalWaitFrames().First(), frame.get());
    // Eight minutes from 10:07:20 end at 10:15:00, 460 seconds on; one tick leaves 459, which is
    // 07:39.
    cycle::IntervalWaitFrames().First()->IntervalWait(8, 15 * 60);  // as the cycle sends it at the end of a pass
    EXPECT_TRUE(frame->IsCountdownActive());
    clock.AdvanceMs(1000);
    frame->OnTimerTick();
    EXPECT_EQ(frame->PaneText(PANE_MESSAGE), "Time Remaining: 07:39");
}

// Without a system tray "to the tray" minimises the window; restored by any means, it is out of
// the tray: the next wait between passes is the Interval Timer dialog, whose Cancel leaves
// monitoring stopped.
TEST_F(ScheduleSwitch, AWindowRestoredFromTheTaskBarIsOutOfTheTray)
{
    ASSERT_TRUE(doc.OnOpenDocument(env.WriteConfig("wait.tln", {"WebServer=N", "ContinuousLoop=N"})));
    clock.SetLocal(2026, 3, 9, 10, 7, 20);
    const std::pair<const char*, std::function<void()>> restores[] = {
        {"the task bar", [&] { frame->setWindowState(frame->windowState() & ~Qt::WindowMinimized); }},
        {"maximised", [&] { frame->showMaximized(); }},
    };
    for (const auto& [how, restore] : restores) {
        // Brings the window back to normal, as the round before may have left it maximised.
        frame->showNormal();
        frame->OnCommand(ID_TRAY_HIDE, CommandSource::Program);
        ASSERT_TRUE(IsInTray()) << how;
        // With a tray the window is hidden, not minimised, so both rounds bring it back with
        // show().
        if (CTrayIcon::TrayAvailable())
            frame->show();
        else
            restore();
        apptest::Pump(20);
        EXPECT_FALSE(IsInTray()) << how;

        CIntervalTimerDlg* shown = nullptr;
        // Queued before the wait, because IntervalWait blocks in the dialog's own event loop; the
        // timer fires inside it and cancels.
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<CIntervalTimerDlg*>(QApplication::activeModalWidget());
            if (shown)
                shown->reject();
        });
        frame->IntervalWait(8, 15 * 60);
        // If no dialog opened, the timer fires here, while shown still exists, and the test fails
        // instead of leaving it to fire later.
        apptest::Pump(20);
        EXPECT_NE(shown, nullptr) << how;
        EXPECT_FALSE(frame->IsCountdownActive()) << how;
        EXPECT_EQ(fake->Count(WM_PING_START), 0) << how;
    }
}

TEST_F(ScheduleSwitch, CountdownInTheTrayPostsStartAtItsEnd)
{
    ASSERT_TRUE(doc.OnOpenDocument(env.WriteConfig("tray.tln", {"WebServer=N", "ContinuousLoop=N"})));
    frame->OnCommand(ID_TRAY_HIDE, CommandSource::Program);
    EXPECT_TRUE(frame->MainView()->TrayIcon()->IsShown());
    clock.SetLocal(2026, 3, 9, 10, 15, 40);
    frame->m_nCountdownMinutes = 2;
    frame->StartCountdown();
    // Leaves the ping list's view, so the start has to reach the list from another one.
    doc.m_nCurrentView = VIEW_BANDWIDTH;
    // The wait is 80 seconds, to 10:17:00, and these ticks stop one short of the start.
    for (int i = 0; i < 79; ++i) {
        clock.AdvanceMs(1000);
        frame->OnTimerTick();
    }
    EXPECT_EQ(frame->PaneText(PANE_MESSAGE), "Time Remaining: 00:01");
    apptest::Pump(20);
    EXPECT_EQ(fake->Count(WM_PING_START), 0);
    clock.AdvanceMs(1000);
    frame->OnTimerTick();
    apptest::Pump(50);
    EXPECT_EQ(frame->PaneText(PANE_MESSAGE), "For Help, press F1");
    EXPECT_EQ(fake->Count(WM_PING_START), 1);
}

} // namespace

// The cycle driven end to end through the ping list view with a scripted pinger and a fast
// pacing timer: Start/Stop/Ping, windows by the injected clock, the end of a pass, the
// worker's life, the bandwidth wait and teardown.
#include "CycleFixture.h"
#include "monitor/AlertWiring.h"
#include "net/ServerStatus.h"

#include <QApplication>
#include <QImage>
#include <QThread>
#include <QStandardItemModel>

#include <algorithm>

using namespace test;

namespace {

// Each test sets up hosts and settings in the document, calls Make, then acts on the view from
// this thread while PumpUntil keeps messages flowing until an awaited state shows. The fake pinger
// records the calls, and fixture lists such as m_alerts and m_waits record what the cycle asked
// for. Where a recording is compared as a whole, the test first waits for the end of the pass or
// of the worker, so that no further ping can change it. Plain WaitPumpingMessages calls serve the
// opposite purpose: they give an unwanted event time to show up.
class CycleView : public CycleFixture {};

TEST_F(CycleView, SinglePingSendsExactlyOneEchoToTheSelectedRow)
{
    AddHost("10.9.0.1");
    AddHost("10.9.0.2");
    AddHost("10.9.0.3");
    Make();
    m_view->SelectRow(1, TRUE);
    m_view->PingSelected();
    // Both halves are needed: IsMonitoring is also false before the ping has begun, so on its own
    // it could end the wait at once.
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() >= 1 && !m_view->IsMonitoring(); }, test::ScaledMs(5000)));
    WaitPumpingMessages(300);  // fifteen ticks: nothing more may be released
    // The middle of three rows is selected, so a ping that began at the first row or ran on to the
    // third would show in this list.
    EXPECT_EQ(m_fake->Calls(), std::vector<std::string>({"10.9.0.2"}));
    EXPECT_EQ(Cell(1, 2), "5");
    EXPECT_EQ(m_view->GetItemImage(1), STATUS_PASS);
    EXPECT_EQ(m_view->GetItemImage(0), STATUS_SCHEDULE_OFF);
    // A single ping sets this flag too, although no Start was given.
    EXPECT_TRUE(g_bMonitoringStarted.load());
}

TEST_F(CycleView, PingWhileMonitoringRunsDoesNothing)
{
    AddHost("10.9.0.1");
    m_doc.m_settings.m_strContinuousLoop = "Y";
    // With 20 ms ticks this is about two real seconds, so a second call within the 200 ms watched
    // below could only come from PingSelected.
    m_doc.m_settings.m_strTimeInterval = "100 Seconds";
    Make();
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() == 1; }, test::ScaledMs(5000)));
    m_view->PingSelected();
    WaitPumpingMessages(200);
    EXPECT_EQ(m_fake->CallCount(), 1u);
    EXPECT_TRUE(m_view->IsMonitoring());
}

TEST_F(CycleView, StartOnAnEmptyListStaysIdle)
{
    Make();
    Start();
    m_view->PingSelected();
    // Nothing is expected to happen, so there is no condition to pump for; a worker started by
    // mistake gets this time to appear.
    WaitPumpingMessages(200);
    EXPECT_FALSE(m_view->IsMonitoring());
    EXPECT_FALSE(m_view->WorkerAlive());
    EXPECT_EQ(m_fake->CallCount(), 0u);
}

TEST_F(CycleView, StopDuringASlowPingDropsTheLateResult)
{
    AddHost("10.9.0.1");
    Make();
    // Slow enough that the Stop is handled first even on a loaded machine.
    m_fake->SetPass("10.9.0.1", 7, 1500, /*ignoreAbort=*/true);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() == 1; }, test::ScaledMs(5000)));
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
    // The worker has ended, but a result it handed over may still be queued for this thread.
    // Pumping once more delivers it, so the checks below would see it if it were not dropped.
    WaitPumpingMessages(100);
    EXPECT_EQ(Cell(0, 2), "");
    EXPECT_EQ(m_view->GetItemImage(0), STATUS_SCHEDULE_OFF);
    EXPECT_EQ(Host(0).m_nPasses, 0);
    EXPECT_EQ(Host(0).m_nResults, 1);  // only the fill
    EXPECT_EQ(Host(0).m_strLastStatus, "");
}

TEST_F(CycleView, StopAndStartWhileTheWorkerIsBusyKeepsExactlyOneWorker)
{
    AddHost("10.9.0.1");
    AddHost("10.9.0.2");
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strTimeInterval = "0 Seconds";
    Make();
    // The answer is scripted between Make and Start, so that the very first ping is already the
    // slow one. With ignoreAbort it lasts its full 200 ms whatever Stop does.
    m_fake->SetPass("10.9.0.1", 7, 200, /*ignoreAbort=*/true);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() == 1; }, test::ScaledMs(5000)));
    // Stop and Start arrive while the worker is still inside its ping: the stop is withdrawn.
    Stop();
    Start();
    // The first call was made before the Stop, so waiting for five brings in calls made after the
    // Start. Only those could carry the thread id of a second worker.
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() >= 5; }, test::ScaledMs(10000)));
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
    auto threads = m_fake->Threads();
    for (auto id : threads)
        EXPECT_EQ(id, threads.front());
    // Equal thread ids show one worker; this adds that no two pings overlapped.
    EXPECT_EQ(m_fake->MaxActive(), 1);
}

TEST_F(CycleView, ContinuousModeWrapsAndWritesThePagesAtEveryPassEnd)
{
    AddHost("10.9.0.1");
    AddHost("10.9.0.2", "0", "0", "Y");  // excluded: no row, never pinged
    AddHost("10.9.0.3");
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strTimeInterval = "0 Seconds";
    m_doc.m_settings.m_strWebPageOnly = "Y";
    int pages = 0;
    FnPageWriter statistics;
    statistics.fn = [&] { ++pages; };
    // reg is declared after statistics and so is destroyed before it; the registration must not
    // outlive the writer it points to.
    auto reg = cycle::PageWriters().Add(&statistics, PAGE_ORDER_STATISTICS);
    Make();
    Start();
    // Two hosts have rows, so six calls mean that the third pass has reached its last ping.
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() >= 6; }, test::ScaledMs(10000)));
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
    auto calls = m_fake->Calls();
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], i % 2 == 0 ? "10.9.0.1" : "10.9.0.3") << i;
    // Stop may arrive during the sixth ping, before the third pass has ended, so only two pass
    // ends are certain.
    EXPECT_GE(pages, 2);
    EXPECT_NE(ReadFile(m_dir.file("pinglist.htm")).find("10.9.0.3"), std::string::npos);
    // Continuous mode wraps by itself and never asks for an interval wait.
    EXPECT_TRUE(m_waits.empty());
}

TEST_F(CycleView, IntervalModeStopsAndWaitsForTheNextMultipleOfTheFrequency)
{
    plat::FakeClock clock;
    clock.SetLocal(2026, 12, 15, 10, 7, 20);
    // Installed before Make, so that no part of the cycle runs on the real time of day.
    plat::SetClock(&clock);
    AddHost("10.9.0.1");
    AddHost("10.9.0.2");
    m_doc.m_settings.m_strContinuousLoop = "N";
    m_doc.m_settings.m_strFreqTimeInterval = "15";
    Make();
    Start();
    // The request for the wait and the end of monitoring are separate effects; waiting for both
    // keeps the checks from running between them.
    ASSERT_TRUE(PumpUntil([&] { return !m_waits.empty() && !m_view->IsMonitoring(); }, test::ScaledMs(10000)));
    WaitPumpingMessages(200);
    // From 10:07:20 the next multiple of 15 minutes is 10:15, which is 7 minutes 40 seconds away;
    // the wait is rounded up to 8.
    EXPECT_EQ(m_waits, std::vector<int>({8}));
    // The period is in seconds while the wait above is in minutes: 15 minutes give 900.
    EXPECT_EQ(m_period, 15 * 60);
    EXPECT_EQ(m_fake->CallCount(), 2u);  // past the last row nothing more is released
    EXPECT_EQ(m_view->CurrentHost(), -1);

    // The countdown's Start begins the next pass at the first row.
    clock.SetLocal(2026, 12, 15, 10, 15, 5);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_waits.size() == 2 && !m_view->IsMonitoring(); }, test::ScaledMs(10000)));
    // From 10:15:05 the next multiple is 10:30, 14 minutes 55 seconds away, rounded up to 15. The
    // quarter hour just passed is not used again.
    EXPECT_EQ(m_waits.back(), 15);
    EXPECT_EQ(m_fake->Calls(), std::vector<std::string>({"10.9.0.1", "10.9.0.2", "10.9.0.1", "10.9.0.2"}));
}

TEST_F(CycleView, StartResumesAfterTheSelectedRow)
{
    AddHost("10.9.0.1");
    AddHost("10.9.0.2");
    AddHost("10.9.0.3");
    Make();
    m_view->SelectRow(1, TRUE);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() >= 1; }, test::ScaledMs(5000)));
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
    // Start goes on from the row after the selected one, unlike PingSelected, which pings the
    // selected row itself. With row 1 selected the first call is therefore row 2.
    EXPECT_EQ(m_fake->Calls().front(), "10.9.0.3");
}

// Windows through the view: the host's row and what the pinger saw, by the injected clock.
struct ViewWindowCase {
    // Hours as text, in the form AddHost takes them.
    const char* start;
    const char* end;
    int hour, minute;
    // True if host 0 is expected to be outside its window at this time, so that nothing is sent to
    // it.
    bool off;
};

class CycleViewWindow : public CycleFixture, public ::testing::WithParamInterface<ViewWindowCase> {};

TEST_P(CycleViewWindow, OutsideTheWindowNothingIsSentAndTheCycleMovesOn)
{
    const ViewWindowCase& c = GetParam();
    plat::FakeClock clock;
    clock.SetLocal(2026, 12, 15, c.hour, c.minute, 0);
    plat::SetClock(&clock);
    AddHost("10.9.0.1", c.start, c.end);
    // A second host without a window of its own gives the cycle a row to move on to, which is what
    // the wait below looks for.
    AddHost("10.9.0.2");
    Make();
    Host(0).m_strLastStatus.clear();
    Start();
    // The current row reaches 1 once host 0 is dealt with, whether it was pinged or skipped, so
    // the same wait serves both outcomes.
    ASSERT_TRUE(PumpUntil([&] { return m_view->CurrentRow() >= 1; }, test::ScaledMs(5000)));
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
    auto calls = m_fake->Calls();
    // Only the first call matters: if host 0 is skipped, the list begins with the second host or
    // is still empty.
    bool sent = !calls.empty() && calls.front() == "10.9.0.1";
    EXPECT_EQ(sent, !c.off);
    EXPECT_EQ(Cell(0, 4), c.off ? "Schedule - Off" : "");
    EXPECT_EQ(Cell(0, 2), c.off ? "" : "5");
    EXPECT_EQ(m_view->GetItemImage(0), c.off ? STATUS_SCHEDULE_OFF : STATUS_PASS);
}

// The start hour belongs to the window and the end hour does not: for 9 to 17, 9:00 and 16:59 are
// inside, 8:59 and 17:00 outside. A start later than the end runs over midnight, so 22 to 6 takes
// in 22:00 and 5:59 but not 6:00. Equal hours, 0 and 0, mean the whole day.
INSTANTIATE_TEST_SUITE_P(Cycle, CycleViewWindow,
                         ::testing::Values(ViewWindowCase {"22", "6", 21, 59, true},
                                           ViewWindowCase {"22", "6", 22, 0, false},
                                           ViewWindowCase {"22", "6", 5, 59, false},
                                           ViewWindowCase {"22", "6", 6, 0, true},
                                           ViewWindowCase {"9", "17", 8, 59, true},
                                           ViewWindowCase {"9", "17", 9, 0, false},
                                           ViewWindowCase {"9", "17", 16, 59, false},
                                           ViewWindowCase {"9", "17", 17, 0, true},
                                           ViewWindowCase {"10", "2", 11, 0, false},
                                           ViewWindowCase {"10", "2", 1, 59, false},
                                           ViewWindowCase {"10", "2", 2, 0, true},
                                           ViewWindowCase {"0", "0", 3, 0, false},
                                           ViewWindowCase {"0", "0", 23, 59, false}));

TEST_F(CycleView, FailuresRepeatTheHostOnTheNextTickAndAlertsPauseTheTimer)
{
    AddHost("10.9.0.1");
    AddHost("10.9.0.2");
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strTimeInterval = "0 Seconds";
    // Two failures in a row are needed for the alert, so the first timeout only repeats the host
    // and the second raises it.
    m_doc.m_settings.m_strRetry = "2";
    // A tick of 100 ms makes the two gaps easy to tell apart: about 100 ms for a repeat against
    // about 1000 ms for the alert pause.
    Make(nullptr, 100);
    m_fake->SetTimeout("10.9.0.1");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() >= 3; }, test::ScaledMs(5000)));
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
    auto calls = m_fake->Calls();
    auto times = m_fake->Times();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "10.9.0.1");
    EXPECT_EQ(calls[1], "10.9.0.1");
    EXPECT_EQ(calls[2], "10.9.0.2");
    // A failure is repeated on the next tick; the alert at the second pauses ten ticks (1 s).
    EXPECT_LT(times[1] - times[0], times[2] - times[1]);
    ASSERT_EQ(m_alerts.size(), 1u);
    EXPECT_EQ(m_alerts[0].status, STATUS_FAIL);
    EXPECT_EQ(m_alerts[0].host, 0);
    // The pause is nominally 1000 ms; 20 ms are allowed for timer and clock jitter.
    EXPECT_GE(times[2] - times[1], std::chrono::milliseconds(980));
    // The cycle may have come round to the host again before Stop, so the expected count is taken
    // from the recorded calls and not fixed at two.
    EXPECT_EQ(Host(0).m_strFailCount, std::to_string(std::count(calls.begin(), calls.end(), "10.9.0.1")));
    EXPECT_EQ(Host(0).m_strAlertSent, "YES");
    EXPECT_EQ(Cell(0, 4), "Timed Out ");
}

TEST_F(CycleView, BandwidthAlertFollowsItsWaitOnlyWhileMonitoringRuns)
{
    AddHost("10.9.0.1");
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strTimeInterval = "100 Seconds";
    m_doc.m_settings.m_strCheckBandwidth = "Y";
    m_doc.m_settings.m_strMaxSize = "100";
    m_doc.m_settings.m_strUnits = "MB";
    // 150000 KB is well over the limit of 100 MB set above, so each passing result has a bandwidth
    // alert to follow it.
    m_doc.m_dIncomingKB = 150000;
    g_bBandwidthSampled = true;
    Make();
    Record(0);

    // Stop during the wait: no alert, and the wait ends at once.
    Start();
    // The pass being recorded marks the start of the bandwidth wait, so the Stop below falls
    // inside it.
    ASSERT_TRUE(PumpUntil([&] { return m_seen.size() == 1 && m_seen[0].status == STATUS_PASS; }, test::ScaledMs(5000)));
    auto t0 = std::chrono::steady_clock::now();
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(test::ScaledMs(3000)));
    // Gives an alert that slipped through the Stop time to arrive before the list is checked.
    WaitPumpingMessages(100);
    EXPECT_TRUE(m_alerts.empty());

    // Left running: the alert comes about ten seconds after the result.
    Start();
    // m_seen still holds the result of the first run at index 0, so this run's result is at index
    // 1.
    ASSERT_TRUE(PumpUntil([&] { return m_seen.size() == 2 && m_seen[1].status == STATUS_PASS; }, test::ScaledMs(5000)));
    auto t1 = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return !m_alerts.empty(); }, test::ScaledMs(15000)));
    auto waited = m_alerts[0].when - t1;
    // The wait is about ten seconds; half a second is allowed because t1 is taken only after this
    // thread has noticed the result.
    EXPECT_GE(waited, std::chrono::milliseconds(9500));
    EXPECT_EQ(m_alerts[0].status, STATUS_BANDWIDTH);
    EXPECT_EQ(m_alerts[0].host, 0);
}

TEST_F(CycleView, OpeningADocumentStopsAndReturnsOnceTheWorkerEnded)
{
    AddHost("10.9.0.1");
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strTimeInterval = "0 Seconds";
    Make();
    // The ping ignores the abort for 300 ms, so the open cannot finish early: it has to wait until
    // the worker is really done.
    m_fake->SetPass("10.9.0.1", 9, 300, /*ignoreAbort=*/true);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() == 1; }, test::ScaledMs(5000)));
    WriteFile(m_dir.file("other.tln"), "[IPAddress]\nIP000=10.9.0.7~seven~N~0~0~1\n[Configuration]\n");
    m_doc.OnOpenDocument(m_dir.file("other.tln"));
    // Checked without pumping in between: monitoring and worker must both be over by the time
    // OnOpenDocument returns.
    EXPECT_FALSE(m_view->IsMonitoring());
    EXPECT_FALSE(m_view->WorkerAlive());
    // The run had started monitoring, so the reload rebuilt the list from the new table.
    ASSERT_EQ(m_view->GetItemCount(), 1);
    EXPECT_EQ(Cell(0, 0), "10.9.0.7");
    // The old host's answer of 9 came back during the open. Row 0 now belongs to another host, so
    // a late result written by row number would show here.
    EXPECT_EQ(Cell(0, 2), "");
}

TEST_F(CycleView, AnOpenBeforeAnyMonitoringRebuildsTheRowsAndStartPingsTheNewTable)
{
    AddHost("10.9.0.1");
    AddHost("10.9.0.2");
    Make();
    // The case depends on this global being false. A run sets it, and the reload after a run is
    // covered by the test above.
    ASSERT_FALSE(g_bMonitoringStarted.load());
    // ContinuousLoop comes from the file itself, so the single new host is pinged again and again
    // and the wait for two calls can be met.
    WriteFile(m_dir.file("next.tln"), "[IPAddress]\nIP000=10.9.0.7~seven~N~0~0~1\n[Configuration]\nContinuousLoop=Y\n");
    ASSERT_TRUE(m_doc.OnOpenDocument(m_dir.file("next.tln")));
    ASSERT_EQ(m_view->GetItemCount(), 1);
    EXPECT_EQ(Cell(0, 0), "10.9.0.7");
    EXPECT_EQ(m_view->RowHost(0), 0);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() >= 2; }, test::ScaledMs(5000)));
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
    for (const std::string& c : m_fake->Calls())
        EXPECT_EQ(c, "10.9.0.7");
}

TEST_F(CycleView, TeardownDuringAPingJoinsTheWorkerPromptly)
{
    AddHost("10.9.0.1");
    Make();
    // This ping does honour the abort. It would last 2000 ms and teardown may take 1500; both are
    // scaled alike, so the limit stays below the ping on slow machines and a teardown that sat the
    // ping out would fail.
    m_fake->SetPass("10.9.0.1", 9, test::ScaledMs(2000));
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() == 1; }, test::ScaledMs(5000)));
    auto t0 = std::chrono::steady_clock::now();
    m_view.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(test::ScaledMs(1500)));
    EXPECT_FALSE(g_bAppClosing.load());  // a view's end is not the program's: the app closes
    EXPECT_EQ(g_pPingListView, nullptr);
}

TEST_F(CycleView, TeardownWhileTheWorkerWaitsOnTheUiThreadRefusesTheSend)
{
    AddHost("10.9.0.1");
    Make();
    // The 200 ms leave time to see the call and stop pumping before the answer is back.
    m_fake->SetPass("10.9.0.1", 9, 200, /*ignoreAbort=*/true);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() == 1; }, test::ScaledMs(5000)));
    // Do not pump: the worker's hand-over waits on this thread when the view goes. It is
    // queued once the answer is back and the worker sleeps in its send.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::ScaledMs(5000));
         m_fake->Returned() < 1 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(m_fake->Returned(), 1);
    ASSERT_TRUE(WaitUntilThreadSleeps(m_fake->PingThread(), test::ScaledMs(5000)));
    auto t0 = std::chrono::steady_clock::now();
    // The worker is waiting for this thread while this thread waits for the worker to end. Unless
    // the pending send is refused, neither can go on.
    m_view.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(test::ScaledMs(1500)));
    // The refused result must not have been counted on the host.
    EXPECT_EQ(Host(0).m_nPasses, 0);
}

TEST_F(CycleView, StopInsideAnAlertDispatchReturnsAtOnceAndTheDispatchRunsToItsEnd)
{
    AddHost("10.9.0.1");
    // With a retry of 1 the first timeout already raises the alert and so reaches the channel.
    m_doc.m_settings.m_strRetry = "1";
    m_doc.m_settings.m_strContinuousLoop = "Y";
    Make();
    m_fake->SetTimeout("10.9.0.1");
    bool dispatchEnded = false;
    bool runningAfterStop = true;
    std::chrono::milliseconds dispatchTime {0};
    // The lambda holds references to locals of this test, so the test must not return while a
    // dispatch can still run; the waits at the end see to that.
    m_channel.fn = [&](int, int) {
        auto t0 = std::chrono::steady_clock::now();
        // The idle event is clear for as long as a dispatch is running and is expected to be set
        // again once it has returned.
        EXPECT_FALSE(m_view->IdleEvent().IsSet());
        Stop();  // handled by the channel's own pumping wait
        // Pumping here lets the Stop be handled inside the dispatch. If Stop waited for the
        // dispatch to finish, it would wait for its own caller.
        WaitPumpingMessages(300);
        runningAfterStop = m_view->IsMonitoring();
        dispatchTime = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        dispatchEnded = true;
    };
    Start();
    ASSERT_TRUE(PumpUntil([&] { return dispatchEnded; }, test::ScaledMs(10000)));
    EXPECT_FALSE(runningAfterStop);
    EXPECT_LT(dispatchTime, std::chrono::milliseconds(test::ScaledMs(2000)));
    EXPECT_TRUE(m_view->IdleEvent().IsSet());
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
}

TEST_F(CycleView, PauseForAChannelKeepsMonitoringOnUntilTheChannelRestarts)
{
    AddHost("10.9.0.1");
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strTimeInterval = "0 Seconds";
    Make();
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() >= 2; }, test::ScaledMs(5000)));
    // The argument 1 makes this a pause: the worker ends as it does after Stop, but IsMonitoring
    // stays true.
    plat::SendMessage(m_view.get(), WM_PING_STOP, 1);
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
    EXPECT_TRUE(m_view->IsMonitoring());
    // Taken only after the worker has ended, so the count is final and any later call must come
    // from the restart.
    const size_t paused = m_fake->CallCount();
    WaitPumpingMessages(200);
    EXPECT_EQ(m_fake->CallCount(), paused);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() > paused; }, test::ScaledMs(5000)));
}

TEST_F(CycleView, ServiceCheckAfterAPassRaisesRecoveryThenServiceAlertOnce)
{
    AddHost("10.9.0.1");
    AddHost("10.9.0.2");
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strTimeInterval = "0 Seconds";
    m_doc.m_settings.m_strCheckService = "Y";
    m_doc.m_settings.m_strRetry = "1";
    Host(0).m_strServiceFlags = "NNNNNNYNNN";
    // The checker runs on the worker's thread while this thread reads the results, hence the
    // atomics.
    std::atomic<int> checks {0};
    std::atomic<bool> onUiThread {false};
    std::atomic<size_t> checkedAt {0};
    FnServiceChecker checker;
    auto checkerReg = cycle::ServiceCheckers().Add(&checker);
    checker.fn = [&](int host) {
        // Once true it stays true, so a single check on the UI thread is enough to fail the test.
        onUiThread = onUiThread || QThread::currentThread() == qApp->thread();
        ++checks;
        // The number of calls so far is also the index of the next one, which is used at the end
        // to find the host that followed the check.
        checkedAt = m_fake->CallCount();
        // As the service check does: pause the cycle, check, then ask for the restart.
        plat::SendMessage(m_view.get(), WM_PING_STOP, 1);
        Host(host).m_strFailedServices = "HTTP ";
        plat::PostMessage(m_view.get(), WM_PING_START);
        return true;
    };
    Make();
    // The host fails first because a recovery alert needs an earlier failure to recover from.
    m_fake->SetTimeout("10.9.0.1");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return !m_alerts.empty(); }, test::ScaledMs(5000)));  // the failure alert
    m_fake->SetPass("10.9.0.1");
    ASSERT_TRUE(PumpUntil([&] { return m_alerts.size() >= 3; }, test::ScaledMs(10000)));
    WaitPumpingMessages(600);  // more passes: the service latch holds
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
    ASSERT_EQ(m_alerts.size(), 3u);
    EXPECT_EQ(m_alerts[0].status, STATUS_FAIL);
    EXPECT_EQ(m_alerts[1].status, STATUS_PASS);  // recovery first, then the service alert
    EXPECT_EQ(m_alerts[2].status, STATUS_FAIL);
    // The host passed again during the extra 600 ms, yet the check was not repeated.
    EXPECT_EQ(checks.load(), 1);
    EXPECT_FALSE(onUiThread.load());
    EXPECT_EQ(Host(0).m_strServiceStatus, "2");
    // The restart let the paused worker finish its result: the cycle moved on to the next host.
    auto calls = m_fake->Calls();
    ASSERT_GT(calls.size(), checkedAt.load());
    // If the check ran after n calls, calls[n - 1] is the ping that led to it and calls[n] the
    // first one after the restart. The latter must be the next host, not the checked one again.
    EXPECT_EQ(calls[checkedAt.load() - 1], "10.9.0.1");
    EXPECT_EQ(calls[checkedAt.load()], "10.9.0.2");
}

TEST_F(CycleView, AViewGoingLeavesTheServerStatusToTheViewThatTookItOver)
{
    g_strServerStatus.Clear();
    Make();
    // Created while the first view still exists, so it takes over the server status before the old
    // view goes.
    auto next = std::make_unique<CPingListView>(&m_doc, nullptr, std::make_unique<FakePinger>());
    m_monitor.Reset();
    m_view.reset();
    g_strServerStatus.Push("GET /default.shtml");
    EXPECT_TRUE(g_strServerStatus.PostPending());  // announced to the view that took over
    // Handling the posted message both clears the pending mark and empties the queue.
    EXPECT_TRUE(PumpUntil([] { return !g_strServerStatus.PostPending(); }, test::ScaledMs(2000)));
    EXPECT_EQ(g_strServerStatus.Size(), 0u);
    next.reset();
    g_strServerStatus.Push("GET /late.shtml");
    EXPECT_FALSE(g_strServerStatus.PostPending());  // the last view took its own receiver along
    // The status is global, so the text left without a receiver is removed before another test can
    // meet it.
    g_strServerStatus.Clear();
}

// The real service check, wired as the program wires it, on a cycle whose second is 200 ms:
// host 0 (127.0.0.1) has one flagged service, host 1 follows it.
class CycleServiceCheck : public CycleView {
protected:
    static constexpr int kTickMs = 200;
    void SetUp() override
    {
        CycleView::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the setup would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        AddHost("127.0.0.1");
        AddHost("127.0.0.2");
        m_doc.m_settings.m_strContinuousLoop = "Y";
        // At 200 ms a tick the interval lasts 3000 ms.
        m_doc.m_settings.m_strTimeInterval = "15 Seconds";
        m_doc.m_settings.m_strCheckService = "Y";
        m_doc.m_settings.m_strService[0] = "HTTP";
        Host(0).m_strServiceFlags = "Y~N";
    }
    void MakeWired(int servicePort)
    {
        // The port goes into the settings before Make, and the wiring comes last because it needs
        // the finished view.
        m_doc.m_settings.m_strPort[0] = std::to_string(servicePort);
        Make(nullptr, kTickMs);
        InstallAlertWiring(m_view.get());
    }
    // Status pane texts with the time each came; fn runs on the UI thread as the text arrives.
    struct Pane {
        std::string text;
        std::chrono::steady_clock::time_point when;
    };
    std::vector<Pane> m_panes;
    std::function<void(const std::string&)> m_onPane;
    // Declared after the members its callback uses, so it is built last and destroyed first and
    // cannot call into a list that is gone.
    PaneRecorder m_recorder {[this](int pane, const std::string& text) {
        if (pane != PANE_MESSAGE)
            return;
        // The time is taken before m_onPane runs, so a callback that sleeps does not shift it.
        m_panes.push_back({text, std::chrono::steady_clock::now()});
        if (m_onPane)
            m_onPane(text);
    }};
    // Returns the first match, or null. The pointer goes into m_panes, so another text arriving
    // can make it invalid; use it only while no more are being recorded.
    const Pane* FindPane(const std::string& text) const
    {
        for (const Pane& p : m_panes)
            if (p.text == text)
                return &p;
        return nullptr;
    }
};

TEST_F(CycleServiceCheck, ACheckShorterThanTheIntervalResumesTheNextHostWhenTheIntervalIsUp)
{
    // TimeInterval 15 s and a check of 4 s: the next host follows about 11 s after the check.
    const int port = FreePort();
    const int listener = ListenLoopback(port);
    ASSERT_GE(listener, 0);
    // Sleeping on the UI thread when the checking text arrives stretches the check to 4 ticks, or
    // 800 ms.
    m_onPane = [](const std::string& text) {
        if (text.rfind("Checking Service: ", 0) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(4 * kTickMs));
    };
    MakeWired(port);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() >= 2; }, test::ScaledMs(10000)));
    Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_view->WorkerAlive(); }, test::ScaledMs(5000)));
    ::close(listener);
    const auto calls = m_fake->Calls();
    const auto times = m_fake->Times();
    ASSERT_EQ(calls[0], "127.0.0.1");
    ASSERT_EQ(calls[1], "127.0.0.2");
    const Pane* checking = FindPane("Checking Service: HTTP");
    const Pane* checked = FindPane("For Help, press F1");
    ASSERT_TRUE(checking && checked);
    using ms = std::chrono::milliseconds;
    const auto sinceCheck = std::chrono::duration_cast<ms>(times[1] - checked->when).count();
    const auto sinceStart = std::chrono::duration_cast<ms>(times[1] - checking->when).count();
    // The interval is 15 ticks, 3000 ms, counted from the start of the check; one tick less is
    // accepted for timer jitter.
    EXPECT_GE(sinceStart, 14 * kTickMs) << "the check did not last the interval";
    // Waiting a full interval after the check would give 4 + 15 = 19 ticks, 3800 ms, beyond the
    // unscaled limit of 3600 ms.
    EXPECT_LE(sinceStart, 15 * kTickMs + test::ScaledMs(3 * kTickMs)) << "a second interval was waited";
    EXPECT_LE(sinceCheck, 11 * kTickMs + test::ScaledMs(3 * kTickMs));
    // A check that found its service leaves status 1, while the failed one in the earlier test
    // left 2.
    EXPECT_EQ(Host(0).m_strServiceStatus, "1");
    EXPECT_TRUE(m_alerts.empty());
}

TEST_F(CycleServiceCheck, TheViewGoingDuringTheCheckEndsItsWorkerFirst)
{
    // A refused port: the check is in its wait for the rest of the interval when the view goes.
    MakeWired(FreePort());
    Start();
    ASSERT_TRUE(PumpUntil([&] { return FindPane("For Help, press F1") != nullptr; }, test::ScaledMs(10000)));
    // Three ticks take the worker well into its wait for the rest of the interval, which leaves
    // about 12 ticks, 2400 ms.
    WaitPumpingMessages(3 * kTickMs);
    ASSERT_TRUE(m_view->WorkerAlive());
    EXPECT_EQ(m_fake->CallCount(), 1u);
    // The limit is capped at 2000 ms whatever the scaling, so it stays below those 2400 ms and a
    // teardown that waited out the interval would fail.
    const auto t0 = std::chrono::steady_clock::now();
    m_view.reset();
    // Below the rest of the interval (about 12 ticks), which a worker left waiting would take.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(std::min(test::ScaledMs(1500), 2000)));
    EXPECT_EQ(Host(0).m_strServiceStatus, "");  // cut short: no result
}

TEST_F(CycleServiceCheck, AtTheProgramsEndTheStopWaitsForTheWorkerOfACheck)
{
    MakeWired(FreePort());
    Start();
    ASSERT_TRUE(PumpUntil([&] { return FindPane("For Help, press F1") != nullptr; }, test::ScaledMs(10000)));
    ASSERT_TRUE(m_view->WorkerAlive());
    m_session.Close();  // Exit or SIGTERM: closing first, then the cycle's stop
    const auto t0 = std::chrono::steady_clock::now();
    // Called on the UI thread with no pumping around it, so the worker has to be gone when this
    // returns.
    EXPECT_TRUE(m_view->StopAndWait());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(test::ScaledMs(1000)));
    EXPECT_FALSE(m_view->WorkerAlive());
}

TEST_F(CycleView, PassEndingWithAPendingModemPageReleasesNothingUntilThePageResumes)
{
    AddHost("10.9.0.1");
    m_doc.m_settings.m_strContinuousLoop = "N";
    m_doc.m_settings.m_strSMSText = "Y";
    // The single host's first timeout both raises the alert and ends the pass, so the page is
    // pending just when the interval wait would be due.
    m_doc.m_settings.m_strRetry = "1";
    Make();
    m_fake->SetTimeout("10.9.0.1");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return g_bModemPagePending.load(); }, test::ScaledMs(5000)));
    WaitPumpingMessages(500);  // the alert pause ends meanwhile
    EXPECT_EQ(m_fake->CallCount(), 1u);
    // The pass is over, as the current host of -1 shows, but the wait for the next one must not be
    // asked for while the page is pending.
    EXPECT_TRUE(m_waits.empty());
    EXPECT_EQ(m_view->CurrentHost(), -1);
    // The modem page is done: it asks for the interval wait.
    plat::PostMessage(m_view.get(), WM_INTERVAL_WAIT);
    ASSERT_TRUE(PumpUntil([&] { return m_waits.size() == 1 && !m_view->IsMonitoring(); }, test::ScaledMs(5000)));
    EXPECT_EQ(m_fake->CallCount(), 1u);
    // The flag is global and is put back by hand, so that a later test does not start with a page
    // pending.
    g_bModemPagePending = false;
}

TEST_F(CycleView, SelectedRowIsHighlightedToTheRightEdgeWithoutFocus)
{
    AddHost("10.9.0.1");
    AddHost("10.9.0.2");
    Make();
    m_view->resize(1200, 200);  // the five columns end at 695 pixels
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->show();
    m_view->clearFocus();
    m_view->SelectRow(1, TRUE);
    WaitPumpingMessages(50);
    ASSERT_FALSE(m_view->hasFocus());
    QImage img = m_view->viewport()->grab().toImage();
    QRect r = m_view->visualRect(m_view->Model()->index(1, 0));
    const int y = r.center().y();
    const int x = m_view->viewport()->width() - 4;
    // Makes sure the sampled pixel lies to the right of the last column; in a narrower viewport it
    // would only test an ordinary cell.
    ASSERT_GT(x, 700);
    EXPECT_EQ(QColor(img.pixel(x, y)).rgb(), m_view->HighlightColor().rgb());
    // The unselected row is sampled at the same x, which rules out that the whole area there
    // simply has the highlight colour.
    QRect r0 = m_view->visualRect(m_view->Model()->index(0, 0));
    EXPECT_NE(QColor(img.pixel(x, r0.center().y())).rgb(), m_view->HighlightColor().rgb());
}

} // namespace

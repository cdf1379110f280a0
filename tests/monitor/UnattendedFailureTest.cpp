// Failures that repeat every pass while nobody watches: the monitor keeps running, the
// message pane always tells, and a box shows only when none of ours is open.
#include "monitor/FailPingListView.h"
#include "platform/StatusPanes.h"
#include "monitor/MainDoc.h"
#include "monitor/PingListFiles.h"
#include "monitor/UnattendedFailure.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"
#include "TestMounts.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

class Unattended : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock.SetLocal(2026, 12, 15, 14, 30, 5);
        plat::SetClock(&m_clock);
        plat::SetNotifier(&m_notes);
        m_doc.m_settings.m_strOverwriteLog = "N";
        m_doc.m_settings.m_strLogEntry = "0";  // every alert flushes the list first
        m_doc.m_nPeriodMinutes = 15;
        for (int i = 0; i < kMaxHosts; ++i) {
            CHostRecord& h = m_doc.m_hosts[static_cast<size_t>(i)];
            h.m_strIPAddress = "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
            h.m_strName = "host-" + std::to_string(i);
        }
        g_pMainDoc = &m_doc;
        g_bMonitoringStarted = true;
    }
    void TearDown() override
    {
        g_bMonitoringStarted = false;
        g_pMainDoc = nullptr;
        plat::SetProgramDirectory("");
        plat::SetNotifier(nullptr);
        plat::SetClock(nullptr);
    }
    plat::FakeClock m_clock;
    plat::RecordingNotifier m_notes;
    std::vector<std::string> m_pane;
    test::PaneRecorder m_panes {[this](int pane, const std::string& text) {
        if (pane == PANE_MESSAGE)
            m_pane.push_back(text);
    }};
    CMainDoc m_doc;
};

} // namespace

// The disk fills while samples are buffered, then a write gets in part-way: every line ends
// up in the log exactly once, after one header.
TEST_F(Unattended, GraphLogNeverWritesALineTwiceAfterAShortWrite)
{
    test::TempDir dir;
    test::PrivateMounts mounts;
    ASSERT_TRUE(mounts.Tmpfs(dir.path(), 64)) << mounts.error();
    m_doc.m_settings.m_strLogFileDir = dir.path();
    const std::string log = dir.file("graph_1215.log");
    const std::string filler = test::FillUp(dir.path());
    CGraphLog graph;
    auto nextPeriod = [&] { m_clock.SetEpoch(m_clock.Epoch() + 15 * 60); };
    for (int i = 0; i < 3; ++i, nextPeriod())
        graph.Sample(m_doc);
    EXPECT_EQ(graph.GetSampleCount(), 3);
    ASSERT_TRUE(test::FreeFromFiller(filler, 4096));  // room for part of the next write only
    graph.Sample(m_doc);
    nextPeriod();
    EXPECT_EQ(graph.GetSampleCount(), 4);
    EXPECT_EQ(test::ReadFile(log), "");
    ASSERT_FALSE(m_notes.Notices().empty());
    EXPECT_EQ(m_notes.Notices()[0].text, "Error: No space left on device\r\n");
    EXPECT_EQ(m_pane.back(), "Error: No space left on device");

    ASSERT_EQ(unlink(filler.c_str()), 0);
    graph.Sample(m_doc);
    EXPECT_EQ(graph.GetSampleCount(), 0);
    const auto lines = plat::TextLines(test::ReadFile(log));
    ASSERT_EQ(lines.size(), 1u + 5 * kMaxHosts);
    EXPECT_EQ(lines[0] + "\n", CGraphLog::kHeader);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size()) << "no line twice";
}

// Twenty passes with a program directory (and log directory) that cannot be written, each
// writing the pages, the logs and the built page. Each box is "modal": while it is open the
// event loop runs and further passes come in. At most one box is ever open, every pass runs,
// the pane hears of every failure, and the event list keeps its bound, telling how many of
// its oldest rows it dropped.
TEST_F(Unattended, TwentyPassesWithAnUnwritableProgramDirectory)
{
    test::TempDir dir;
    test::WriteFile(dir.file("statistc.htm"), "<!--# include virtual=\"pingstat.htm\" -->\n");
    test::PrivateMounts mounts;
    ASSERT_TRUE(mounts.ReadOnly(dir.path())) << mounts.error();
    plat::SetProgramDirectory(dir.path());
    m_doc.m_settings.m_strLogFileDir = dir.path();
    m_doc.m_settings.m_strWebServer = "Y";
    CFailPingListView fails {&m_doc};
    fails.OnInitialUpdate();
    CGraphLog graph;
    const std::vector<PingListRow> rows(3);

    constexpr int kPasses = 20;
    int passes = 0;
    QObject context;
    std::function<void()> pass = [&] {
        if (++passes < kPasses)
            QTimer::singleShot(2, &context, pass);  // the next pass comes whatever this one shows
        // The pass's pages, in the order the cycle writes them.
        WritePingListPage(rows, &m_doc);
        m_doc.GenerateWebPage("statistc");
        fails.WriteWebPage();
        fails.AddEntry(STATUS_FAIL, CMainDoc::GetDateTimeString(true), "10.0.0.1", "gw", "", "High");
        SavePingListSnapshot(rows, m_doc.DailyLogPath("pinglist"), false);
        graph.Sample(m_doc);
    };
    // A box stays open for a few passes.
    m_notes.whileOpen = [&] {
        const int until = passes + 3;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::ScaledMs(5000));
        while (passes < until && passes < kPasses && std::chrono::steady_clock::now() < deadline)
            WaitPumpingMessages(5);
    };
    QTimer::singleShot(0, &context, pass);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::ScaledMs(20000));
    while (passes < kPasses && std::chrono::steady_clock::now() < deadline)
        WaitPumpingMessages(10);
    WaitPumpingMessages(20);

    EXPECT_EQ(passes, kPasses);
    EXPECT_EQ(m_notes.MaxOpen(), 1);
    EXPECT_EQ(plat::OpenBoxCount(), 0);
    const auto shown = m_notes.Notices();
    EXPECT_GE(shown.size(), 1u);
    EXPECT_LT(shown.size(), static_cast<size_t>(kPasses)) << "passes in a box's time showed none";
    // Every failure of every pass reached the pane: two pages, the built page, the snapshot,
    // the graph log, and from the second pass on the event log.
    EXPECT_GE(m_pane.size(), static_cast<size_t>(kPasses) * 6 - 1);
    std::set<std::string> kinds(m_pane.begin(), m_pane.end());
    EXPECT_TRUE(kinds.count("Unable to open " + dir.file("pinglist.htm") + ": Read-only file system"));
    EXPECT_TRUE(kinds.count("Unable to open " + dir.file("pingfail.htm") + ": Read-only file system"));
    EXPECT_TRUE(kinds.count("Open Failure - " + m_doc.DailyLogPath("pinglist") + ": Read-only file system"));
    EXPECT_TRUE(kinds.count("Error: Read-only file system"));
    EXPECT_TRUE(std::any_of(kinds.begin(), kinds.end(),
                            [&](const std::string& k) { return k.rfind("Error: " + dir.file("statistc"), 0) == 0; }));
    // No log could take the events: the list holds LogEntry + 1 rows, the newest, and the
    // pane counts the others.
    EXPECT_EQ(fails.GetItemCount(), 1);
    EXPECT_EQ(fails.GetDroppedRows(), kPasses - 1);
    EXPECT_TRUE(kinds.count(fails.LogPath() + " cannot be written: 19 oldest rows dropped"));
}

// The marks of unattended and quiet work hold for that work, not for the thread: a handler that
// a pumping wait inside the work dispatches (the user's command) runs unmarked, and its
// failure gets its box; back in the work, the marks hold again.
TEST(WorkMarks, AHandlerThatTheWorksWaitDispatchesIsNotThatWork)
{
    test::UnwaitedNotifier boxes;
    plat::SetNotifier(&boxes);
    test::MessagePaneTexts pane;
    bool ran = false, unattendedInside = true, quietInside = true;
    QTimer::singleShot(0, [&] {
        ran = true;
        unattendedInside = UnattendedFailures::Active();
        quietInside = PaneOnlyFailures::Active();
        ReportFailure("user", "the user's failure");
    });
    {
        UnattendedFailures unattended;
        PaneOnlyFailures quiet;
        EXPECT_TRUE(UnattendedFailures::Active());
        EXPECT_TRUE(PaneOnlyFailures::Active());
        ReportFailure("work", "the work's failure");
        for (int i = 0; i < 100 && !ran; ++i)
            WaitPumpingMessages(static_cast<DWORD>(test::ScaledMs(20)));
        EXPECT_TRUE(UnattendedFailures::Active());
        EXPECT_TRUE(PaneOnlyFailures::Active());
    }
    EXPECT_FALSE(UnattendedFailures::Active());
    EXPECT_FALSE(PaneOnlyFailures::Active());
    ASSERT_TRUE(ran);
    EXPECT_FALSE(unattendedInside);
    EXPECT_FALSE(quietInside);
    EXPECT_EQ(boxes.ToldUnwaited("the user's failure"), "");
    EXPECT_EQ(pane.texts, (std::vector<std::string> {"the work's failure", "the user's failure"}));
    boxes.CloseUnwaited();
    plat::SetNotifier(nullptr);
}

// What quiet work leaves out is still told with a box nobody waits for; in unattended work the
// box comes once the UI thread is back in its loop.
TEST(WorkMarks, ANoticeGetsItsBoxInQuietAndInUnattendedWork)
{
    test::UnwaitedNotifier boxes;
    plat::SetNotifier(&boxes);
    test::MessagePaneTexts pane;
    {
        PaneOnlyFailures quiet;
        ReportNotice("notice:quiet", "left out in quiet work");
    }
    EXPECT_EQ(boxes.ToldUnwaited("left out in quiet work"), "");
    EXPECT_EQ(pane.Last(), "left out in quiet work");
    boxes.Reset();
    {
        UnattendedFailures unattended;
        PaneOnlyFailures quiet;
        ReportNotice("notice:unattended", "left out in unattended work");
    }
    EXPECT_EQ(pane.Last(), "left out in unattended work");
    // As the main loop runs: no pumping wait on the stack.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::ScaledMs(2000));
    while (boxes.Unwaited().empty() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(boxes.Unwaited().size(), 1u);
    EXPECT_EQ(boxes.ToldUnwaited("left out in unattended work"), "");
    boxes.CloseUnwaited();
    plat::SetNotifier(nullptr);
}

// A box nobody answers stays open (the comm port's): the notices that come meanwhile wait for
// it rather than reaching only the pane, then show one at a time, each cause once and with its
// first text; a cause whose box is open is not told again.
TEST(WorkMarks, NoticesBehindAnOpenBoxWaitAndShowOneAtATime)
{
    test::UnwaitedNotifier boxes;
    plat::SetNotifier(&boxes);
    test::MessagePaneTexts pane;
    auto mainLoop = [](int ms, const std::function<bool()>& until) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::ScaledMs(ms));
        while (!until() && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return until();
    };
    auto shown = [&] {
        std::vector<std::string> texts;
        for (const plat::Notice& n : boxes.Unwaited())
            texts.push_back(n.text);
        return texts;
    };
    ASSERT_TRUE(ReportFailure("serial:COM2", "the comm port cannot be opened"));
    ReportNotice("save:hosts left out", "1 host is not saved.");
    {
        UnattendedFailures unattended;
        ReportNotice("save:hosts left out", "2 hosts are not saved.");
        ReportAskedFailure(cause::Config("/x.tln"), "Cannot open the file /x.tln.");
        ReportFailureWhenIdle("serial:COM2", "the comm port cannot be opened");
    }
    EXPECT_EQ(pane.texts, (std::vector<std::string> {"the comm port cannot be opened", "1 host is not saved.",
                                                     "2 hosts are not saved.", "Cannot open the file /x.tln.",
                                                     "the comm port cannot be opened"}));
    mainLoop(300, [] { return false; });
    EXPECT_EQ(shown().size(), 1u) << "nothing on top of the open box";

    const std::vector<std::string> order = {"the comm port cannot be opened", "1 host is not saved.",
                                            "Cannot open the file /x.tln."};
    for (size_t n = 2; n <= order.size(); ++n) {
        boxes.CloseUnwaited();
        EXPECT_TRUE(mainLoop(2000, [&] { return shown().size() >= n; })) << n;
        mainLoop(200, [] { return false; });
        EXPECT_EQ(shown(), std::vector<std::string>(order.begin(), order.begin() + static_cast<long>(n)));
        EXPECT_EQ(plat::OpenBoxCount(), 1);
    }
    boxes.CloseUnwaited();
    mainLoop(300, [] { return false; });
    EXPECT_EQ(shown().size(), order.size());
    EXPECT_EQ(plat::OpenBoxCount(), 0);
    plat::SetNotifier(nullptr);
}

// A worker's box may open between the look at the waiting notices and the show of the first:
// that notice then waits for the box to close instead of being lost, or, when the box is for
// its own cause, is told by it and not shown again. The box opens there, once, at the seam.
TEST(WorkMarks, ANoticeWhoseShowAWorkersBoxRefusesWaitsForIt)
{
    struct Case {
        std::string workersCause;
        std::vector<std::string> shown;  // in order, each box closed before the next
    };
    const Case cases[] = {
        {"worker", {"from the worker", "notice 0", "notice 1"}},
        {"notice:0", {"from the worker", "notice 1"}},
    };
    auto mainLoop = [](int ms, const std::function<bool()>& until) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::ScaledMs(ms));
        while (!until() && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return until();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workersCause);
        test::UnwaitedNotifier boxes;
        plat::SetNotifier(&boxes);
        auto shown = [&] {
            std::vector<std::string> texts;
            for (const plat::Notice& n : boxes.Unwaited())
                texts.push_back(n.text);
            return texts;
        };
        int shows = 0;
        SetWaitingShowHook([&] {
            if (shows++ == 0)
                std::thread([&] { EXPECT_TRUE(plat::NotifyFailure(c.workersCause, "from the worker")); }).join();
        });
        ReportFailureWhenIdle("notice:0", "notice 0");
        ReportFailureWhenIdle("notice:1", "notice 1");
        EXPECT_TRUE(mainLoop(2000, [&] { return !shown().empty(); }));
        mainLoop(300, [] { return false; });
        EXPECT_EQ(shown(), std::vector<std::string> {"from the worker"}) << "nothing on top of the worker's box";
        for (size_t n = 2; n <= c.shown.size(); ++n) {
            boxes.CloseUnwaited();
            EXPECT_TRUE(mainLoop(2000, [&] { return shown().size() >= n; })) << n;
        }
        boxes.CloseUnwaited();
        mainLoop(150, [] { return false; });
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(plat::OpenBoxCount(), 0);
        SetWaitingShowHook({});
        boxes.CloseUnwaited();
        plat::SetNotifier(nullptr);
    }
}

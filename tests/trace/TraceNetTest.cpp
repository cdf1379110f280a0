// Trace route against the real ICMP stack of the test network. Each trace runs in a child
// process under `ip netns exec <namespace>`, which also gives it the namespace's private hosts
// file (/etc/netns/<ns>/hosts) for the names; the child runs one of the disabled tests below.
#include "platform/TextCells.h"
#include "monitor/AppLinks.h"
#include "app/ViewTable.h"
#include "monitor/MainDoc.h"
#include "monitor/PingListFiles.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"
#include "tools/ToolTargets.h"
#include "tools/TraceRoute.h"
#include "views/FailTraceListView.h"

#include "NetFixtures.h"
#include "TestNet.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

using namespace test;

namespace {

using Clock = std::chrono::steady_clock;

const char* kHosts = "127.0.0.1 localhost\n"
                     "10.201.1.1 gw1.core.lab.example.test\n"
                     "10.201.2.1 gw2.core.lab.example.test\n"
                     "10.201.3.1 gw3.core.lab.example.test\n"
                     "10.201.1.2 client.lab.example.test\n"
                     "10.201.2.2 target.lab.example.test\n"
                     "10.201.3.2 silent.lab.example.test\n";
// No name server outside: lookups the hosts file cannot answer fail at once.
const char* kResolv = "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";

// A namespace's private hosts and resolver files, for the children run in it.
class TraceFiles : public test::NetnsFiles {
public:
    // The same two texts serve whichever namespace is named, so a child resolves the same names on
    // the full network and on loopback.
    explicit TraceFiles(const std::string& ns) : test::NetnsFiles(ns, kHosts, kResolv) {}
};

// Callers pass the bare test name, which must match a TraceChild test below letter for letter. The
// DISABLED_ prefix keeps an ordinary run from starting those bodies outside their namespace.
void RunChild(const std::string& ns, const std::string& name) { RunChildTest(ns, "TraceChild.DISABLED_" + name); }

class TraceNet : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no child is started when the
    // network could not be built.
    void SetUp() override { ASSERT_TRUE(m_net.ok()) << m_net.error(); }
    TestNet m_net;
};

TEST_F(TraceNet, ClientToTargetGivesRouterAndTargetAndLogsThem)
{
    TraceFiles files(m_net.client());
    RunChild(m_net.client(), "ClientToTarget");
}

TEST_F(TraceNet, SilentTargetEndsWithAFailedHop)
{
    TraceFiles files(m_net.client());
    RunChild(m_net.client(), "SilentTarget");
}

TEST_F(TraceNet, TraceRequestsResumeMonitoringOnceAndQueueDuringATrace)
{
    TraceFiles files(m_net.client());
    RunChild(m_net.client(), "TraceRequests");
}

TEST_F(TraceNet, ClosingAbortsAndJoinsTheTrace)
{
    TraceFiles files(m_net.client());
    RunChild(m_net.client(), "Closing");
}

TEST(TraceLoopback, LocalhostIsOneHop)
{
    LoopbackNet lo;
    // There is no fixture to check the namespace here, so this has to pass before its name is used
    // for the files and the child.
    ASSERT_TRUE(lo.ok());
    TraceFiles files(lo.name());
    RunChild(lo.name(), "Loopback");
}

TEST(TraceLoopback, FailureRequestsKeepTheirOwnHosts)
{
    LoopbackNet lo;
    ASSERT_TRUE(lo.ok());
    TraceFiles files(lo.name());
    RunChild(lo.name(), "FailureRequestsKeepTheirOwnHosts");
}

// ---------------------------------------------------------------- the children

struct StandInWhoIs : IWhoIsQuery, IWhoIsFlush {
    // Counted apart because a trace can flush without asking: ClientToTarget expects 0 queries but
    // 1 flush.
    int queries = 0, flushes = 0;
    void QueryWhoIs() override { ++queries; }
    void FlushWhoIsLog() override { ++flushes; }
};

// Counts WM_PING_START as the ping list would get it, with the traces run by then.
class PingListStandIn : public QObject, public IMessageTarget, public IMonitorControl {
public:
    // Stores the trace count at the moment of arrival, not a tally, so {1, 2} shows that each
    // resume came after its own trace. A message that arrives with no trace list alive is stored
    // as -1.
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override
    {
        if (msg == WM_PING_START)
            seen.push_back(g_pTraceListView ? g_pTraceListView->TraceCount() : -1);
        return 0;
    }
    bool StopAndWait() override { return true; }
    bool IsMonitoring() const override { return false; }
    QObject* MessageTarget() override { return this; }
    void PingSelected() override {}
    std::vector<int> seen;
    // Declared last, so it is destroyed first: the registration is gone before the vector that
    // OnMessage writes to.
    plat::Registry<IMonitorControl>::Registration reg = MonitorControls().Add(this);
};

class TraceChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetNotifier(&m_notes);
        plat::SetProgramDirectory(m_home.path());
        m_doc.m_settings.m_strLogEntry = "50";
        m_doc.m_settings.m_strLogFileDir = m_logs.path();
        m_doc.m_settings.m_strOverwriteLog = "N";
        // Half a second is the wait for an unanswered hop, and the silent-target, queueing and
        // closing tests rely on it being long enough to act in.
        m_doc.m_settings.m_strTimeOut = "500";
        m_doc.m_settings.m_strWhoIs = "Y";
        g_pMainDoc = &m_doc;
        g_bMonitoringStarted = true;
        g_strTraceIP.clear();
        g_strTraceName.clear();
        m_form = static_cast<CTraceFormView*>(CreateView(VIEW_TRACE_ROUTE, nullptr, &m_doc));
        m_fails.reset(static_cast<CFailTraceListView*>(CreateView(VIEW_FAILED_TRACE, nullptr, &m_doc)));
        ASSERT_NE(m_form, nullptr);
        m_list = m_form->TraceList();
        ASSERT_EQ(m_list, g_pTraceListView);
        m_form->resize(760, 240);
        m_form->show();
    }
    void TearDown() override
    {
        // The views go first, while the document, the notifier and the program directory are still
        // in place. The globals are then reset before the members they point to are destroyed.
        delete m_form;
        m_fails.reset();
        g_bMonitoringStarted = false;
        g_pMainDoc = nullptr;
        plat::SetProgramDirectory("");
        plat::SetNotifier(nullptr);
    }
    // The last argument is the running total since SetUp, not the number for this call, so a
    // second trace passes 2. The count is needed beside IsTracing because the post is only queued:
    // before the trace begins, IsTracing is false as well. A timeout ends this helper, not the
    // calling test.
    void Trace(const std::string& ip, WPARAM wParam, int traces)
    {
        g_strTraceIP = ip;
        plat::PostMessage(m_list, WM_TRACE_START, wParam);
        ASSERT_TRUE(PumpUntil([&] { return m_list->TraceCount() >= traces && !m_list->IsTracing(); }, test::ScaledMs(15000)));
    }
    // Joins six columns with five bars, so empty cells still show: "2|NA|NA|0|X|" ends in an empty
    // sixth cell.
    std::string Cells(int r) const
    {
        std::string s;
        for (int c = 0; c < 6; ++c)
            s += m_list->GetItemText(r, c) + (c < 5 ? "|" : "");
        return s;
    }

    TempDir m_home, m_logs;
    plat::RecordingNotifier m_notes;
    CMainDoc m_doc;
    CTraceFormView* m_form = nullptr;
    CTraceListView* m_list = nullptr;
    std::unique_ptr<CFailTraceListView> m_fails;
};

TEST_F(TraceChild, DISABLED_ClientToTarget)
{
    StandInWhoIs whois;
    // The registrations are declared after the object they point to, so they are destroyed before
    // it.
    auto q = WhoIsQueries().Add(&whois);
    auto f = WhoIsFlushes().Add(&whois);
    m_form->OnRadio(CToolFormView::IDC_RADIO_NAME);
    m_form->NameEdit()->setText("target.lab.example.test");
    m_form->StartButton()->click();
    EXPECT_EQ(m_form->IpEdit()->text().toStdString(), TestNet::kTargetAddr);
    EXPECT_EQ(g_strTraceIP, TestNet::kTargetAddr);
    EXPECT_EQ(g_strWhoIsName, "target.lab.example.test");
    ASSERT_TRUE(PumpUntil([&] { return m_list->TraceCount() == 1 && !m_list->IsTracing(); }, test::ScaledMs(15000)));
    ASSERT_EQ(m_list->GetItemCount(), 2);
    EXPECT_EQ(m_list->GetItemText(0, 0), "1");
    EXPECT_EQ(m_list->GetItemText(0, 1), TestNet::kRouterNear);
    EXPECT_EQ(m_list->GetItemText(1, 0), "2");
    EXPECT_EQ(m_list->GetItemText(1, 1), TestNet::kTargetAddr);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(m_list->GetItemText(r, 2), "example.test");
        EXPECT_EQ(m_list->GetItemImage(r), 1);
        EXPECT_EQ(m_list->GetItemText(r, 4), "");
        // The cell must hold a number, since stol throws on other text. The bound of 100 is well
        // inside the 500 ms time-out.
        EXPECT_LT(std::stol(m_list->GetItemText(r, 3)), 100);
    }
    // No failure: nothing collected, nothing asked; the whois view was flushed once.
    EXPECT_EQ(m_fails->GetRowCount(), 0);
    EXPECT_EQ(whois.queries, 0);
    EXPECT_EQ(whois.flushes, 1);
    m_form->grab().save(QString::fromLatin1(TOLVANE_BINARY_DIR "/traceroute-view10.png"));

    // The time cells are copied from the list because they differ from run to run; the rest is
    // fixed. The widths 5 + 16 + 25 + 5 + 5 + 25 make 81, and CR LF brings a line to 83 bytes.
    const std::string expect = plat::FixedCell("1", 5) + plat::FixedCell(TestNet::kRouterNear, 16) + plat::FixedCell("example.test", 25) +
                               plat::FixedCell(m_list->GetItemText(0, 3), 5) + plat::FixedCell("", 5) + plat::FixedCell("", 25) + "\r\n" +
                               plat::FixedCell("2", 5) + plat::FixedCell(TestNet::kTargetAddr, 16) + plat::FixedCell("example.test", 25) +
                               plat::FixedCell(m_list->GetItemText(1, 3), 5) + plat::FixedCell("", 5) + plat::FixedCell("", 25) + "\r\n";
    // The expected text has to be complete before this call, because clearing empties the cells it
    // was copied from.
    m_form->OnClear();
    EXPECT_EQ(m_list->GetItemCount(), 0);
    EXPECT_EQ(ReadFile(m_list->LogPath()), expect);
    EXPECT_EQ(expect.size(), 2u * 83u);
    EXPECT_TRUE(m_notes.Notices().empty());
}

TEST_F(TraceChild, DISABLED_SilentTarget)
{
    StandInWhoIs whois;
    auto q = WhoIsQueries().Add(&whois);
    Trace(TestNet::kSilentAddr, 0, 1);
    ASSERT_EQ(m_list->GetItemCount(), 2);
    // The row is 28 characters plus the digits of the time, so the cut at 41 leaves a normal row
    // whole.
    EXPECT_EQ(Cells(0).substr(0, 41), "1|10.201.1.1|example.test|" + m_list->GetItemText(0, 3) + "||");
    // The time of an unanswered hop is 0, which alone could pass for a fast answer; the NA
    // address, the X and image 2 mark the failure.
    EXPECT_EQ(Cells(1), "2|NA|NA|0|X|");
    EXPECT_EQ(m_list->GetItemImage(1), 2);
    // The failed hop is "NA": its row without registrant, and nothing asked.
    ASSERT_EQ(m_fails->GetRowCount(), 1);
    EXPECT_EQ(m_fails->GetItemText(0, 0), "NA");
    EXPECT_EQ(m_fails->GetItemText(0, 1), "");
    EXPECT_EQ(whois.queries, 0);
}

TEST_F(TraceChild, DISABLED_Loopback)
{
    Trace("127.0.0.1", 0, 1);
    ASSERT_EQ(m_list->GetItemCount(), 1);
    EXPECT_EQ(m_list->GetItemText(0, 0), "1");
    EXPECT_EQ(m_list->GetItemText(0, 1), "127.0.0.1");
    EXPECT_EQ(m_list->GetItemText(0, 2), "localhost");
    EXPECT_EQ(m_list->GetItemImage(0), 1);
}

// Two failures before the first trace runs: each host is traced once, in order, and the
// form's target is neither used nor changed.
TEST_F(TraceChild, DISABLED_FailureRequestsKeepTheirOwnHosts)
{
    PingListStandIn ping;
    // A third loopback address, so a trace that took the form's target instead of the request's
    // own host would show up in the log.
    g_strTraceIP = "127.0.0.3";
    ITraceOnFailure* tracer = m_list;
    tracer->TraceOnFailure("127.0.0.1");
    tracer->TraceOnFailure("127.0.0.2");
    EXPECT_EQ(g_strTraceIP, "127.0.0.3");
    ASSERT_TRUE(PumpUntil([&] { return m_list->TraceCount() == 2 && !m_list->IsTracing(); }, test::ScaledMs(15000)));
    // The wait above ends with the trace, but the resume message may still be queued. Several
    // rounds also deliver messages that were posted while handling others.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents();
    // The first resume is seen after one trace and the second after two, so monitoring resumes
    // after each failed host and not just once at the end.
    EXPECT_EQ(ping.seen, (std::vector<int> {1, 2}));
    m_form->OnClear();
    const std::string log = ReadFile(m_list->LogPath());
    // The number and address cells take 5 + 16 = 21 characters. Each host is one hop, hence one
    // 83-byte line, so the second host starts at offset 83.
    EXPECT_EQ(log.substr(0, 21), plat::FixedCell("1", 5) + plat::FixedCell("127.0.0.1", 16)) << log;
    ASSERT_EQ(log.size(), 2u * 83u) << log;
    EXPECT_EQ(log.substr(83, 21), plat::FixedCell("1", 5) + plat::FixedCell("127.0.0.2", 16)) << log;
    EXPECT_EQ(g_strTraceIP, "127.0.0.3");
}

TEST_F(TraceChild, DISABLED_TraceRequests)
{
    PingListStandIn ping;
    auto drain = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents();
    };
    Trace(TestNet::kRouterNear, 0, 1);
    drain();
    // A request with wParam 0 must not resume monitoring, while the next one, with wParam 1, must
    // do so once.
    EXPECT_TRUE(ping.seen.empty());
    Trace(TestNet::kRouterNear, 1, 2);
    drain();
    EXPECT_EQ(ping.seen, (std::vector<int> {2}));

    // A request arriving during a trace runs after it, with its own wParam.
    g_strTraceIP = TestNet::kSilentAddr;
    // The trace runs inside the pump; a timer seen by the trace's own wait sends the second.
    bool sent = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        // The timer keeps firing, so the flag limits it to one post, and IsTracing makes sure that
        // post lands inside a running trace.
        if (!sent && m_list->IsTracing()) {
            sent = true;
            plat::PostMessage(m_list, WM_TRACE_START, 1);
        }
    });
    during.start(5);
    plat::PostMessage(m_list, WM_TRACE_START, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_list->TraceCount() == 4 && !m_list->IsTracing(); }, test::ScaledMs(15000)));
    during.stop();
    EXPECT_TRUE(sent);
    drain();
    // The silent trace carried wParam 0 and adds no entry at count 3; the queued one carried 1 and
    // adds the 4.
    EXPECT_EQ(ping.seen, (std::vector<int> {2, 4}));

    // An empty target and an "Unknown" one trace nothing; a trace on failure still resumes.
    g_strTraceIP.clear();
    g_strTraceName.clear();
    plat::PostMessage(m_list, WM_TRACE_START, 1);
    // No trace will run, so there is no count to wait for. The message carries no address, so it
    // has to be delivered before the global target changes.
    drain();
    g_strTraceIP = "Unknown";
    plat::PostMessage(m_list, WM_TRACE_START, 0);
    drain();
    EXPECT_EQ(m_list->TraceCount(), 4);
    EXPECT_EQ(ping.seen, (std::vector<int> {2, 4, 4}));
}

TEST_F(TraceChild, DISABLED_Closing)
{
    // Closing while hop 2 waits for its answer (500 ms): the trace ends at once, nothing after it runs.
    StandInWhoIs whois;
    auto f = WhoIsFlushes().Add(&whois);
    plat::AppSession session;
    Clock::time_point closedAt {};
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        // One row means hop 1 is listed and hop 2 is pending. The default time point stands for
        // "not closed yet", so the session is closed only once.
        if (closedAt == Clock::time_point {} && m_list->IsTracing() && m_list->GetItemCount() == 1) {
            closedAt = Clock::now();
            session.Close();
        }
    });
    during.start(5);
    g_strTraceIP = TestNet::kSilentAddr;
    plat::PostMessage(m_list, WM_TRACE_START, 1);
    const auto until = Clock::now() + std::chrono::milliseconds(test::ScaledMs(10000));
    // The trace runs inside this pump, so the call that closes the session returns only after the
    // trace has unwound. The deadline ends the loop if that state never comes.
    while (closedAt == Clock::time_point {} && Clock::now() < until)
        WaitPumpingMessages(5);
    ASSERT_NE(closedAt, Clock::time_point {});
    EXPECT_FALSE(m_list->IsTracing());
    // Unscaled, 300 ms is less than the 500 ms hop wait, so a trace that sat out its full wait
    // would fail here.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closedAt).count(), test::ScaledMs(300));
    // The aborted hop gets no row, not even an NA one, and the flush that follows a completed
    // trace is left out.
    EXPECT_EQ(m_list->GetItemCount(), 1);
    EXPECT_EQ(whois.flushes, 0);
    during.stop();
}

} // namespace

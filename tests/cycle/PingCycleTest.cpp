// The cycle on its own: a scripted pinger and a list of plain rows, no view and no root.
#include "CycleFixture.h"
#include "RecordingNotifier.h"

#include "monitor/AppLinks.h"
#include "monitor/PingCycle.h"
#include "platform/Files.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace test;

namespace {

// Rows as the cycle sees them: one host index per row and a single selection.
class FakeList : public ICycleList {
public:
    int RowCount() const override { return static_cast<int>(hosts.size()); }
    int SelectedRow() const override { return selected; }
    // A row outside the table answers -1 instead of reading past the vector, so the cycle may ask
    // about a row that does not exist.
    int RowHost(int row) const override
    {
        return row >= 0 && row < RowCount() ? hosts[static_cast<size_t>(row)] : -1;
    }
    void ShowRow(int) override {}
    // Only one row can be selected. Deselecting a row that is not the selected one changes
    // nothing, so select 1 followed by deselect 0 leaves row 1 selected.
    void SelectRow(int row, BOOL on) override
    {
        if (on)
            selected = row;
        else if (row == selected)
            selected = -1;
    }
    // Each result the cycle shows is appended as a host and status pair and the row is dropped.
    // The tests read this list as the history of results, so its order matters.
    void ReplaceRow(int, int status, int host) override { rewritten.push_back({host, status}); }
    std::vector<int> hosts;
    int selected = -1;
    std::vector<std::pair<int, int>> rewritten;  // host, status
};

// Drives a CPingCycle with scripted pings against a bare document and FakeList. A test adds hosts
// and settings, calls Make, scripts m_fake, posts a message and then pumps until the expected
// effect shows. Monitoring flags are globals, so they are reset on both sides of each test.
class PlainCycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetNotifier(&m_notes);
        m_doc.LoadConfiguration(plat::IniText(""));
        m_doc.m_settings.m_strLogFileDir = m_dir.path();
        g_bMonitoringStarted = false;
        g_bBandwidthSampled = false;
    }
    void TearDown() override
    {
        // The cycle goes first, while the notifier, the document and the list it works with are
        // all still in place.
        m_cycle.reset();
        g_bMonitoringStarted = false;
        plat::SetNotifier(nullptr);
    }
    // Fills the next free host record and gives it a row of its own. Row and host index are
    // therefore equal in these tests: the first call makes row 0 for host 0, the second row 1 for
    // host 1.
    void AddHost(const std::string& ip)
    {
        const int i = m_doc.m_nHostCount++;
        CHostRecord& h = m_doc.m_hosts[static_cast<size_t>(i)];
        h.m_strIPAddress = ip;
        h.m_strExcluded = "N";
        h.m_strStartTime = h.m_strEndTime = "0";
        m_list.hosts.push_back(i);
    }
    // Builds the cycle from the document as it stands, so loop, interval and retry settings are
    // written before this call. Pings can only be scripted after it, because m_fake does not exist
    // earlier.
    void Make(int tickMs = 20)
    {
        auto f = std::make_unique<FakePinger>();
        // The cycle takes ownership of the pinger on the next line. The raw pointer kept here is
        // valid only until m_cycle is reset.
        m_fake = f.get();
        m_cycle = std::make_unique<CPingCycle>(m_list, std::move(f));
        m_cycle->SetDocument(&m_doc);
        m_cycle->SetTickInterval(tickMs);
        m_cycle->ApplySettings();
        m_cycle->SetCurrent(0);
    }
    // Only queues the message. Nothing happens until the test pumps, either directly or inside
    // StopAndWait.
    void Post(UINT msg, WPARAM w = 0) { plat::PostMessage(m_cycle->Target(), msg, w); }

    TempDir m_dir;
    plat::RecordingNotifier m_notes;
    CMainDoc m_doc;
    FakeList m_list;
    FakePinger* m_fake = nullptr;
    std::unique_ptr<CPingCycle> m_cycle;
};

// With Retry 2 and only host 1 failing, one round writes three results: one pass for host 0 and
// two failures for host 1.
TEST_F(PlainCycle, PingsEveryRowInTurnAndKeepsTheCountersOfEach)
{
    AddHost("10.9.0.1");
    AddHost("10.9.0.2");
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strTimeInterval = "0 Seconds";
    m_doc.m_settings.m_strRetry = "2";
    Make();
    m_fake->SetTimeout("10.9.0.2");
    Post(WM_PING_START);
    // Six results make two full rounds, enough to see the turn come back to host 0 and the retries
    // start afresh.
    ASSERT_TRUE(PumpUntil([&] { return m_list.rewritten.size() >= 6; }, test::ScaledMs(10000)));
    ASSERT_TRUE(m_cycle->StopAndWait());
    // Host 1 fails twice (Retry 2) before the turn goes back to host 0.
    const std::vector<std::pair<int, int>> want = {
        {0, STATUS_PASS}, {1, STATUS_FAIL}, {1, STATUS_FAIL}, {0, STATUS_PASS}, {1, STATUS_FAIL}, {1, STATUS_FAIL}};
    // The cycle runs on until it is stopped, so more than six results may have arrived. Only the
    // first six have a fixed meaning.
    const std::vector<std::pair<int, int>> got(m_list.rewritten.begin(), m_list.rewritten.begin() + 6);
    EXPECT_EQ(got, want);
    // Two rounds of two failures give at least 4. A third round begun before the stop may have
    // added more, hence no exact count.
    EXPECT_GE(std::atoi(m_doc.m_hosts[1].m_strFailCount.c_str()), 4);
    EXPECT_FALSE(m_cycle->WorkerAlive());
}

TEST_F(PlainCycle, AStartArrivingWhileAStopWaitsForTheWorkerDoesNotReviveIt)
{
    AddHost("10.9.0.1");
    m_doc.m_settings.m_strContinuousLoop = "Y";
    Make();
    m_cycle->SetStopWaitLimit(test::ScaledMs(3000));
    m_fake->SetPass("10.9.0.1", 5, 400, true);  // a ping that Stop cannot cut short
    Post(WM_PING_START);
    // Waits until the ping is really out, so the stop below meets a busy worker and has to wait
    // for it.
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() >= 1; }, test::ScaledMs(5000)));
    // Queued before the stop: its wait pumps it (a service check's restart, say).
    Post(WM_PING_START);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_cycle->StopAndWait());
    // The ping lasts 400 ms and the stop limit is 3000 ms. Returning within 2500 ms shows that the
    // wait ended because the worker did and not because the limit ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(test::ScaledMs(2500)));
    EXPECT_FALSE(m_cycle->WorkerAlive());
    EXPECT_FALSE(m_cycle->IsMonitoring());
    const size_t calls = m_fake->CallCount();
    // 200 ms is ten ticks of the 20 ms timer, time enough for a start that survived the stop to
    // send another ping and change the count.
    WaitPumpingMessages(200);
    EXPECT_EQ(m_fake->CallCount(), calls);
    // Afterwards a Start is served again.
    Post(WM_PING_START);
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() > calls; }, test::ScaledMs(5000)));
    EXPECT_TRUE(m_cycle->StopAndWait());
}

// Opening, creating or saving a document must be refused while a ping is still out, since the
// worker may yet write to the host table those calls would touch.
TEST_F(PlainCycle, AnOpenNeverResetsTheTableUnderALiveWorker)
{
    AddHost("10.9.0.1");
    Make();
    // The limit is far shorter than the 1500 ms ping below, so StopAndWait gives up and returns
    // false with the worker still alive. That is the situation under test.
    m_cycle->SetStopWaitLimit(100);
    m_fake->SetPass("10.9.0.1", 5, 1500, true);
    // The document's open asks the cycle to stop, as it asks the ping list in the program.
    struct CycleMonitor : IMonitorControl {
        CPingCycle* cycle;
        explicit CycleMonitor(CPingCycle* c) : cycle(c) {}
        bool StopAndWait() override { return cycle->StopAndWait(); }
        bool IsMonitoring() const override { return cycle->IsMonitoring(); }
        QObject* MessageTarget() override { return nullptr; }
        void PingSelected() override {}
    } monitor(m_cycle.get());
    // Declared after the monitor, so the registration is released before the object it points to
    // is destroyed.
    auto monitorReg = MonitorControls().Add(&monitor);
    const std::string other = m_dir.file("other.tln");
    WriteFile(other, "[IPAddress]\nIP000=10.7.7.7~x~N~0~0~1\n");
    Post(WM_PING_START);
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() >= 1; }, test::ScaledMs(5000)));
    // Even if each of the three calls waits its full 100 ms, together they take about 300 ms of
    // the 1500 ms ping, so the worker is still alive for the last one.
    EXPECT_FALSE(m_doc.OnOpenDocument(other));
    EXPECT_FALSE(m_doc.OnNewDocument());
    EXPECT_FALSE(m_doc.OnSaveDocument(m_dir.file("saved.tln")));
    EXPECT_FALSE(plat::FileExists(m_dir.file("saved.tln")));
    // The refused open must leave the old table whole: still the one host, still its own address
    // and nothing of 10.7.7.7.
    EXPECT_EQ(m_doc.m_hosts[0].m_strIPAddress, "10.9.0.1");
    EXPECT_EQ(m_doc.m_nHostCount, 1);
    // A refusal has to reach the user as a notice, not only as a false return value.
    EXPECT_FALSE(m_notes.Notices().empty());
    // Once the worker has ended the open goes ahead.
    m_cycle->SetStopWaitLimit(5000);
    // The new limit outlasts what remains of the ping, so the same open now gets its stop and
    // replaces the table.
    EXPECT_TRUE(m_doc.OnOpenDocument(other));
    EXPECT_EQ(m_doc.m_hosts[0].m_strIPAddress, "10.7.7.7");
}

// The timer lets the worker go on when no result has come for two ticks. If such a release were
// left over from the slow ping, the next host would be pinged at once, in the middle of the pause
// that an alert imposes.
TEST_F(PlainCycle, AReleaseMadeWhileAPingWasOutDoesNotSendTheNextHostPastTheAlertPause)
{
    AddHost("10.9.0.1");
    AddHost("10.9.0.2");
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strTimeInterval = "1 Seconds";  // a release after two ticks without a result
    // One try is enough to fail, so the first ping's result already raises the alert and the turn
    // passes to the second host.
    m_doc.m_settings.m_strRetry = "1";
    Make(20);
    FakePinger::Script slowFail;
    slowFail.result.kind = PingKind::Timeout;
    slowFail.delayMs = 150;  // outlasts two ticks: the timer releases again meanwhile
    m_fake->Set("10.9.0.1", slowFail);
    std::vector<std::chrono::steady_clock::time_point> alerts;
    FnAlertChannel ch;
    ch.fn = [&](int, int) { alerts.push_back(std::chrono::steady_clock::now()); };
    // Declared after the channel, so it unregisters before the channel and its lambda go away.
    auto reg = cycle::AlertChannels().Add(&ch);
    Post(WM_PING_START);
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() >= 2; }, test::ScaledMs(5000)));
    ASSERT_TRUE(m_cycle->StopAndWait());
    const auto calls = m_fake->Calls();
    const auto times = m_fake->Times();
    ASSERT_EQ(calls[0], "10.9.0.1");
    ASSERT_EQ(calls[1], "10.9.0.2");
    ASSERT_FALSE(alerts.empty());
    // The failure's alert pauses the timer for ten ticks (200 ms): the next host waits them out.
    EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(150 + 180));
}

// Channels are called by ascending order number, and only while their registration object lives.
TEST_F(PlainCycle, AnAlertReachesEveryChannelInOrderWhileItIsRegistered)
{
    AddHost("10.9.0.1");
    m_doc.m_settings.m_strRetry = "1";
    m_doc.m_settings.m_strContinuousLoop = "Y";
    m_doc.m_settings.m_strNotifyEveryFail = "Y";
    Make();
    m_fake->SetTimeout("10.9.0.1");
    std::vector<std::string> heard;
    FnAlertChannel mail, sound, pager;
    mail.fn = [&](int s, int h) { heard.push_back("mail " + std::to_string(s) + " " + std::to_string(h)); };
    sound.fn = [&](int s, int h) {
        // The idle event stays unset while an alert is being handed round and is set again once
        // every channel has returned, as the last check of this test confirms.
        EXPECT_FALSE(m_cycle->IdleEvent().IsSet());
        heard.push_back("sound " + std::to_string(s) + " " + std::to_string(h));
    };
    pager.fn = [&](int, int) { heard.push_back("pager"); };
    // Sound is added before mail but with the higher number, so hearing mail first proves that the
    // number decides and not the order of adding.
    auto r2 = cycle::AlertChannels().Add(&sound, 20);
    auto r1 = cycle::AlertChannels().Add(&mail, 10);
    {
        auto r3 = cycle::AlertChannels().Add(&pager, 30);
    }  // gone before any alert
    Post(WM_PING_START);
    ASSERT_TRUE(PumpUntil([&] { return heard.size() >= 2; }, test::ScaledMs(5000)));
    ASSERT_TRUE(m_cycle->StopAndWait());
    ASSERT_GE(heard.size(), 2u);
    // The 2 is STATUS_FAIL and the 0 is the host index.
    EXPECT_EQ(heard[0], "mail 2 0");
    EXPECT_EQ(heard[1], "sound 2 0");
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "pager"), 0);
    EXPECT_TRUE(m_cycle->IdleEvent().IsSet());
}

TEST_F(PlainCycle, PagesAreWrittenByEveryWriterInOrderWhenPagesAreWanted)
{
    AddHost("10.9.0.1");
    Make();
    std::string order;
    FnPageWriter p, s, c, f;
    p.fn = [&] { order += "P"; };
    s.fn = [&] { order += "S"; };
    c.fn = [&] { order += "C"; };
    f.fn = [&] { order += "F"; };
    // Added as F, C, P, S on purpose: the expected PSCF can then come only from the order
    // constants.
    auto rf = cycle::PageWriters().Add(&f, PAGE_ORDER_FAIL_LIST);
    auto rc = cycle::PageWriters().Add(&c, PAGE_ORDER_CHART);
    auto rp = cycle::PageWriters().Add(&p, PAGE_ORDER_PING_LIST);
    auto rs = cycle::PageWriters().Add(&s, PAGE_ORDER_STATISTICS);
    struct Case {
        const char* webPageOnly;
        const char* webServer;
        bool written;
    };
    // Either setting alone is enough to have the pages written. Only a capital Y counts, so the
    // last case, with a small y, writes nothing.
    const Case cases[] = {{"Y", "N", true}, {"N", "Y", true}, {"Y", "Y", true}, {"N", "N", false}, {"", "y", false}};
    for (const Case& k : cases) {
        // The settings change after Make and without another ApplySettings, so the message has to
        // act on what the document holds at that moment.
        m_doc.m_settings.m_strWebPageOnly = k.webPageOnly;
        m_doc.m_settings.m_strWebServer = k.webServer;
        order.clear();
        // SendMessage returns after the handler has run, so the order can be compared at once,
        // without pumping.
        EXPECT_EQ(plat::SendMessage(m_cycle->Target(), WM_WRITE_WEB_PAGES), 0);
        EXPECT_EQ(order, k.written ? "PSCF" : "") << k.webPageOnly << k.webServer;
    }
}

// The wait runs to the next multiple of the interval on the clock, not for a full interval. At
// 10:07 with 15 minutes the next mark is 10:15, which gives 8 minutes.
TEST_F(PlainCycle, TheIntervalWaitStopsThroughTheFrameAndWaitsTheMinutes)
{
    plat::FakeClock clock;
    clock.SetLocal(2026, 3, 9, 10, 7, 20);
    plat::SetClock(&clock);
    AddHost("10.9.0.1");
    m_doc.m_settings.m_strFreqTimeInterval = "15";
    Make();
    std::vector<std::string> seen;
    FnIntervalFrame frame;
    frame.stop = [&] { seen.push_back("stop"); };
    frame.wait = [&](int minutes, int period) { seen.push_back(std::to_string(minutes) + "/" + std::to_string(period)); };
    auto reg = cycle::IntervalWaitFrames().Add(&frame);
    EXPECT_EQ(plat::SendMessage(m_cycle->Target(), WM_INTERVAL_WAIT), 8);
    // Pinging is stopped before the wait begins. The second number is the period in seconds: 15 *
    // 60 = 900.
    EXPECT_EQ(seen, (std::vector<std::string> {"stop", "8/900"}));
    // With no frame registered the message still answers 8, but nobody is told to stop or wait.
    reg.Reset();
    seen.clear();
    EXPECT_EQ(plat::SendMessage(m_cycle->Target(), WM_INTERVAL_WAIT), 8);
    EXPECT_TRUE(seen.empty());
    // The fake clock is a local, so it must be taken out before it goes out of scope. The checks
    // above are all EXPECTs, which do not leave the test early, so this line is reached.
    plat::SetClock(nullptr);
}

TEST_F(PlainCycle, TheServiceCheckRunsOnTheWorkerAfterAPass)
{
    AddHost("10.9.0.1");
    m_doc.m_settings.m_strCheckService = "Y";
    m_doc.m_hosts[0].m_strServiceFlags = "NNYNNNNNNN";
    Make();
    // Atomic because the checker writes them on the worker thread while the test reads them on the
    // UI thread.
    std::atomic<int> checks {0};
    std::atomic<bool> onUi {false};
    FnServiceChecker checker;
    checker.fn = [&](int host) {
        // Once true it stays true, so a single call on the UI thread would be caught even if later
        // calls came from the worker.
        onUi = onUi || QThread::currentThread() == qApp->thread();
        ++checks;
        m_doc.m_hosts[static_cast<size_t>(host)].m_strFailedServices = "FTP ";
        return true;
    };
    auto reg = cycle::ServiceCheckers().Add(&checker);
    FnAlertChannel ch;
    std::vector<int> alerts;
    ch.fn = [&](int s, int) { alerts.push_back(s); };
    auto chReg = cycle::AlertChannels().Add(&ch);
    m_list.selected = 0;
    m_cycle->PingSelected();
    // Monitoring's end and the alert's arrival are separate events, so both are awaited before
    // anything is compared.
    ASSERT_TRUE(PumpUntil([&] { return !m_cycle->IsMonitoring() && !alerts.empty(); }, test::ScaledMs(5000)));
    EXPECT_EQ(checks.load(), 1);
    EXPECT_FALSE(onUi.load());
    // The ping itself passed and raises nothing. The one failure alert comes from the service that
    // the checker reported.
    EXPECT_EQ(alerts, std::vector<int> {STATUS_FAIL});
    EXPECT_EQ(m_doc.m_hosts[0].m_strServiceStatus, "2");
}

// The checker's return value says whether it ran to its end. With false, the failed services it
// has already noted must not count: status and latch stay as they were and no alert goes out.
TEST_F(PlainCycle, ACheckCutShortKeepsTheServiceStatusAndLatchAndRaisesNoServiceAlert)
{
    AddHost("10.9.0.1");
    m_doc.m_settings.m_strCheckService = "Y";
    CHostRecord& h = m_doc.m_hosts[0];
    h.m_strServiceFlags = "Y~N";
    Make();
    FnAlertChannel ch;
    std::vector<int> alerts;
    ch.fn = [&](int s, int) { alerts.push_back(s); };
    auto chReg = cycle::AlertChannels().Add(&ch);
    struct Case {
        bool completed;
        const char* status;
        const char* latch;
        size_t alerts;
    };
    // A check that found FTP closed, once cut short by a Stop and once run to its end.
    for (const Case& k : {Case {false, "1", "", 0}, Case {true, "2", "YES", 1}}) {
        // Both cases use the same host, so the status and the latch go back to their starting
        // values. Otherwise the first case could colour the second.
        h.m_strServiceStatus = "1";
        h.m_strServiceAlertSent.clear();
        alerts.clear();
        FnServiceChecker checker;
        checker.fn = [&](int host) {
            // The checker runs on the worker, and the host records are shared with the UI thread,
            // so the write is made under the host lock.
            std::lock_guard lock(cycle::HostLock());
            m_doc.m_hosts[static_cast<size_t>(host)].m_strFailedServices = "FTP, ";
            return k.completed;
        };
        auto reg = cycle::ServiceCheckers().Add(&checker);
        m_list.selected = 0;
        m_cycle->PingSelected();
        // Once the worker has ended it no longer writes to the host, so the fields below can be
        // read without the lock.
        ASSERT_TRUE(PumpUntil([&] { return !m_cycle->IsMonitoring() && !m_cycle->WorkerAlive(); }, test::ScaledMs(5000)));
        // The alert may be delivered after the worker has gone, so the completed case waits for
        // it. The case cut short has nothing to wait for.
        if (k.alerts)
            ASSERT_TRUE(PumpUntil([&] { return alerts.size() >= k.alerts; }, test::ScaledMs(3000)));
        EXPECT_EQ(h.m_strServiceStatus, k.status) << k.completed;
        EXPECT_EQ(h.m_strServiceAlertSent, k.latch) << k.completed;
        EXPECT_EQ(alerts.size(), k.alerts) << k.completed;
        std::lock_guard lock(cycle::HostLock());
        h.m_strFailedServices.clear();
    }
}

// The message's parameter tells who is asking: 1 is a channel that pauses or resumes around its
// own work, 0 is the user. A resume may continue monitoring but must not switch it on.
TEST_F(PlainCycle, AChannelsResumeRestartsOnlyWhileMonitoringIsOn)
{
    AddHost("10.9.0.1");
    m_doc.m_settings.m_strContinuousLoop = "Y";
    Make();
    Post(WM_PING_START);
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() >= 2; }, test::ScaledMs(5000)));
    // A channel's pause keeps monitoring on; its resume goes on pinging.
    plat::SendMessage(m_cycle->Target(), WM_PING_STOP, 1);
    ASSERT_TRUE(PumpUntil([&] { return !m_cycle->WorkerAlive(); }, test::ScaledMs(5000)));
    EXPECT_TRUE(m_cycle->IsMonitoring());
    // Read after the worker has ended, so the number is stable and any increase later comes from
    // the resume.
    const size_t paused = m_fake->CallCount();
    plat::SendMessage(m_cycle->Target(), WM_PING_START, 1);
    ASSERT_TRUE(PumpUntil([&] { return m_fake->CallCount() > paused; }, test::ScaledMs(5000)));
    // After a user's Stop the same resume starts nothing.
    ASSERT_TRUE(m_cycle->StopAndWait());
    const size_t stopped = m_fake->CallCount();
    plat::SendMessage(m_cycle->Target(), WM_PING_START, 1);
    // The start was sent, not posted, so its handler has already returned and a wrongly started
    // worker would show here.
    EXPECT_FALSE(m_cycle->IsMonitoring());
    EXPECT_FALSE(m_cycle->WorkerAlive());
    EXPECT_EQ(m_fake->CallCount(), stopped);
    // The user's own Start still starts it.
    plat::SendMessage(m_cycle->Target(), WM_PING_START, 0);
    EXPECT_TRUE(m_cycle->IsMonitoring());
    ASSERT_TRUE(m_cycle->StopAndWait());
}

// One PingSelected sets off three alerts, one nested in another. Host 0 recovers, its service
// check fails, and a posted failure for host 1 arrives while the recovery's first channel is still
// pumping.
TEST_F(PlainCycle, EachAlertCarriesTheServicesFailedWhenItWasPostedAndNestedOnesLeaveTheIdleEventToTheOuter)
{
    AddHost("10.9.0.1");
    AddHost("10.9.0.2");
    m_doc.m_settings.m_strCheckService = "Y";
    CHostRecord& h = m_doc.m_hosts[0];
    h.m_strServiceFlags = "Y";
    h.m_strLastStatus = "2";
    h.m_strAlertSent = "YES";  // failed and alerted: its next pass recovers
    Make();
    FnServiceChecker checker;
    checker.fn = [&](int host) {
        std::lock_guard lock(cycle::HostLock());
        m_doc.m_hosts[static_cast<size_t>(host)].m_strFailedServices = "FTP, ";
        return true;
    };
    auto checkReg = cycle::ServiceCheckers().Add(&checker);
    std::vector<std::string> seen;
    // Starts as true so that the final EXPECT_FALSE also fails if the recovery's wait is never
    // reached.
    bool nestedDone = false, idleAfterNested = true;
    FnAlertChannel first, second;
    first.fn = [&](int status, int host) {
        seen.push_back("first " + std::to_string(status) + " " + std::to_string(host) + " [" +
                       m_cycle->AlertServices() + "]");
        {
            // As the dispatcher does once an alert is written.
            std::lock_guard lock(cycle::HostLock());
            // Clearing the host's text here proves that the second channel does not read it from
            // the host: it still has to see the same services through AlertServices.
            m_doc.m_hosts[static_cast<size_t>(host)].m_strFailedServices.clear();
        }
        // Host 1's alert is the one the recovery waits for. Setting the flag ends the outer pump.
        if (host == 1) {
            nestedDone = true;
            return;
        }
        // Host 0's service alert also passes through here. Only the recovery may go on to wait, or
        // the nesting would repeat.
        if (status != STATUS_PASS)
            return;
        // The recovery's channel waits, pumping; another host's alert arrives meanwhile.
        {
            std::lock_guard lock(cycle::HostLock());
            m_doc.m_hosts[1].m_strFailedServices = "SMTP, ";
        }
        plat::PostMessage(m_cycle->Target(), WM_PING_ALERT, STATUS_FAIL, 1);
        EXPECT_TRUE(PumpUntil([&] { return nestedDone; }, test::ScaledMs(3000)));
        // The nested alerts are finished but the outer one is not, so the idle event must still be
        // unset. Whoever waits on it would otherwise go on while a channel is at work.
        idleAfterNested = m_cycle->IdleEvent().IsSet();
    };
    second.fn = [&](int status, int host) {
        seen.push_back("second " + std::to_string(status) + " " + std::to_string(host) + " [" +
                       m_cycle->AlertServices() + "]");
    };
    auto r1 = cycle::AlertChannels().Add(&first, 1);
    auto r2 = cycle::AlertChannels().Add(&second, 2);
    m_list.selected = 0;
    m_cycle->PingSelected();
    // Three alerts through two channels make six entries.
    ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 6; }, test::ScaledMs(5000)));
    ASSERT_TRUE(PumpUntil([&] { return !m_cycle->IsMonitoring() && !m_cycle->WorkerAlive(); }, test::ScaledMs(5000)));
    // Inside the recovery's wait come the pass's own service alert (its services cleared from
    // the host by the recovery's channel, kept by the post) and the other host's; the outer
    // alert then goes on with its own (none).
    const std::vector<std::string> want = {
        "first 1 0 []",        "first 2 0 [FTP, ]",   "second 2 0 [FTP, ]",
        "first 2 1 [SMTP, ]",  "second 2 1 [SMTP, ]", "second 1 0 []",
    };
    EXPECT_EQ(seen, want);
    EXPECT_FALSE(idleAfterNested);
    EXPECT_TRUE(m_cycle->IdleEvent().IsSet());
    EXPECT_EQ(h.m_strServiceStatus, "2");
}

// ---------------------------------------------------------------- remote peers

// Listeners that accept into their backlog and never answer.
class SilentPeers {
public:
    explicit SilentPeers(int n)
    {
        for (int i = 0; i < n; ++i) {
            const std::string address = "127.0.0." + std::to_string(81 + i);
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            // Still 0 for the first listener, which lets the kernel choose a free port. The later
            // ones reuse the port read back below, since a query takes one port for all peers.
            a.sin_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
            // An address that cannot be bound is left out of the list, so callers check how many
            // there are before relying on them.
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
                ::close(fd);
                continue;
            }
            socklen_t len = sizeof a;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
            port = ntohs(a.sin_port);
            m_fds.push_back(fd);
            addresses.push_back(address);
        }
    }
    ~SilentPeers()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    int port = 0;
    std::vector<std::string> addresses;

private:
    std::vector<int> m_fds;
};

TEST(PeerNotifier, TheWindowKeepsAnsweringWhileThreeSilentPeersAreQueried)
{
    SilentPeers peers(3);
    ASSERT_EQ(peers.addresses.size(), 3u);
    std::atomic<int> started {0};
    const int port = peers.port;
    // The second argument is the pause between two peers in milliseconds. The wake descriptor is
    // passed on to the query so that Stop can interrupt it.
    CPeerNotifier notifier(
        [&](const std::string& a, plat::WakeFd& wake) {
            ++started;
            QueryPeer(a, port, &wake);
        },
        2000);
    CConfigSettings s;
    s.m_strWebServer = s.m_strRemote = "Y";
    CRecentClients ring;
    for (const std::string& a : peers.addresses)
        ring.Seen(a, 1000);

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(notifier.Notify(s, ring, 1030), 0);
    // A single silent peer costs 5 s, so returning this quickly shows that Notify leaves the
    // querying to another thread.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(test::ScaledMs(200)));
    EXPECT_TRUE(notifier.Busy());
    // The second peer's query is under way: the first cost its 5 s reply time-out and the
    // pause, and the UI thread's timer ran all along.
    ASSERT_TRUE(PumpUntil([&] { return started.load() >= 2; }, test::ScaledMs(15000)));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // 5 s of time-out and 2 s of pause make 7 s. The bound of 6.5 s leaves some room for timing.
    EXPECT_GE(seconds, 6.5);
    // A 50 ms timer ticks 20 times a second, and 60 % of that is asked for: after 7 s at least 84
    // of 140 ticks.
    EXPECT_GE(ticks, static_cast<int>(seconds * 20 * 0.6));
    // A second alert meanwhile queues nobody twice.
    notifier.Notify(s, ring, 1031);
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_TRUE(notifier.Stop(test::ScaledMs(1000)));  // the query under way is cut short
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(test::ScaledMs(1000)));
    // Stop also drops the peers still waiting: the third one is never queried.
    EXPECT_EQ(started.load(), 2);
    EXPECT_FALSE(notifier.Busy());
}

TEST(PeerNotifier, OnlyWithWebServerAndRemoteAndOnlyRecentClients)
{
    std::vector<std::string> queried;
    std::mutex lock;
    CPeerNotifier notifier(
        [&](const std::string& a, plat::WakeFd&) {
            std::lock_guard g(lock);
            queried.push_back(a);
        },
        10);
    CRecentClients ring;
    ring.Seen("127.0.0.91", 1000);
    // Last seen 400 before the time given to Notify, which is too long ago. The other two were
    // seen at that very time and are queried.
    ring.Seen("127.0.0.92", 1000 - 400);
    ring.Seen("127.0.0.93", 1000);
    CConfigSettings s;
    for (const auto& [web, remote] : {std::pair {"Y", "N"}, {"N", "Y"}, {"y", "Y"}}) {
        s.m_strWebServer = web;
        s.m_strRemote = remote;
        notifier.Notify(s, ring, 1000);
        // Checked straight after the call: when a setting is missing, nothing may be queued at
        // all. A small y does not switch it on.
        EXPECT_FALSE(notifier.Busy());
    }
    s.m_strWebServer = s.m_strRemote = "Y";
    notifier.Notify(s, ring, 1000);
    ASSERT_TRUE(PumpUntil([&] { return !notifier.Busy(); }, test::ScaledMs(5000)));
    std::lock_guard g(lock);
    EXPECT_EQ(queried, (std::vector<std::string> {"127.0.0.91", "127.0.0.93"}));
}

} // namespace

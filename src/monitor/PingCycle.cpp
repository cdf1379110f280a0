#include "monitor/PingCycle.h"

#include "monitor/CycleIcmpPinger.h"
#include "platform/Clock.h"

#include <QObject>

#include <algorithm>
#include <chrono>

std::atomic<bool> g_bModemPagePending {false};
std::atomic<bool> g_bBandwidthSampled {false};
int g_nCommPort = 2;
std::string g_strPagerDial, g_strPagerPassword, g_strModemInit, g_strModemBaudRate;

namespace {

constexpr int kEchoTimeoutMs = 2500;
constexpr int kEchoDataBytes = 64;
constexpr int kBandwidthWaitMs = 10000;
constexpr int kAlertPauseTicks = 10;

// The cycle's own receiver when nobody lends one.
class CycleTarget : public QObject, public IMessageTarget {
public:
    explicit CycleTarget(CPingCycle& c) : m_cycle(c) {}
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override { return m_cycle.OnMessage(msg, wParam, lParam); }

private:
    CPingCycle& m_cycle;
};

} // namespace

CPingCycle::CPingCycle(ICycleList& list, std::unique_ptr<IPinger> pinger, QObject* target)
    : m_list(list), m_target(target), m_pinger(std::move(pinger))
{
    if (!m_target) {
        m_ownTarget = std::make_unique<CycleTarget>(*this);
        m_target = m_ownTarget.get();
    }
    if (!m_pinger)
        m_pinger = std::make_unique<CCycleIcmpPinger>();
    m_pinger->SetAbort(&m_worker.Wake(), [this] { return m_bRunning.load(); });
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, m_target, [this] { OnTimer(); });
}

CPingCycle::~CPingCycle() { Shutdown(); }

void CPingCycle::Shutdown()
{
    m_bClosing = true;
    m_bRunning = false;
    m_timer.stop();
    m_worker.RequestStop();
    // A worker waiting for this thread is served (and its result dropped) until it ends;
    // once the program closes its sends are given up and nothing needs serving.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(plat::kWorkerEndBoundMs);
    while (!m_worker.Join(0) && !g_bAppClosing.load() && std::chrono::steady_clock::now() < until)
        WaitPumpingMessages(5);
    m_worker.EndThread(plat::kWorkerEndBoundMs);
}

void CPingCycle::SetPinger(std::unique_ptr<IPinger> pinger)
{
    if (!pinger || m_worker.Alive())
        return;
    m_pinger = std::move(pinger);
    m_pinger->SetAbort(&m_worker.Wake(), [this] { return m_bRunning.load(); });
}

LRESULT CPingCycle::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled)
{
    if (handled)
        *handled = true;
    if (m_bClosing)
        return 0;
    switch (msg) {
    case WM_PING_START:
        // A channel's resume (wParam 1) restarts only a cycle that is still on: a user's Stop
        // during the pause stays a stop.
        if (wParam != 1 || m_bRunning.load())
            OnPingStart();
        return 0;
    case WM_PING_STOP:
        OnPingStop(wParam);
        return 0;
    case WM_PING_ALERT:
        OnPingAlert(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case WM_WRITE_WEB_PAGES:
        return OnWriteWebPages();
    case WM_INTERVAL_WAIT:
        return OnIntervalWait();
    default:
        if (handled)
            *handled = false;
        return 0;
    }
}

// ---------------------------------------------------------------- settings

void CPingCycle::ApplySettings()
{
    CMainDoc* doc = Doc();
    if (!doc)
        return;
    const CConfigSettings& s = doc->m_settings;
    g_strPagerDial = s.m_strPagerDial;
    g_strPagerPassword = s.m_strPagerPassword;
    g_strModemInit = s.m_strModemInit;
    g_strModemBaudRate = s.m_strBaudRate;
    m_nHosts = std::clamp(doc->m_nHostCount, 0, kMaxHosts);
    m_settings = cycle::ParseSettings(s);
    g_nCommPort = m_settings.commPort;
    std::lock_guard lock(cycle::HostLock());
    for (CHostRecord& h : doc->m_hosts) {
        h.m_nResults = 0;
        h.m_nPasses = 0;
        h.m_nTotalRTT = 0;
    }
}

// ---------------------------------------------------------------- Start, Stop, timer

void CPingCycle::SetCurrent(int row)
{
    std::lock_guard lock(cycle::HostLock());
    m_nCurrentRow = row;
    m_nCurrentHost = m_list.RowHost(row);
}

void CPingCycle::OnPingStart()
{
    // The document's open is waiting for the worker to end: nothing may start it again.
    if (m_bStopWaiting)
        return;
    const int n = m_list.RowCount();
    if (n == 0) {
        // Nothing to ping: the cycle stays idle rather than run on no row.
        m_bSinglePing = false;
        return;
    }
    g_bMonitoringStarted = true;
    // A new run after a Stop disowns any result still on its way; a channel's resume (the
    // pause kept monitoring on) lets the worker finish the result it is in.
    if (!m_bRunning.exchange(true))
        m_worker.NextGeneration();

    int s = m_list.SelectedRow();
    if (s < 0)
        s = m_nCurrentRow;
    int row = m_nCurrentRow;
    if (s != m_nCurrentRow)
        row = s + 1;
    if (row < 0 || row > n - 1)
        row = 0;
    SetCurrent(row);
    m_nLastStatus = STATUS_PENDING;

    // An earlier worker that has not ended yet carries on (its stop is withdrawn). This
    // release stays even when the worker is still finishing a result (a service check's
    // resume): the next host follows at once.
    m_worker.StartOrCarryOn([this](plat::Worker& w) { WorkerLoop(w); });
    m_worker.Kick();
    m_nTicks = 0;
    m_timer.start(m_nTickMs);
}

void CPingCycle::OnPingStop(WPARAM wParam)
{
    if (wParam == 0)
        m_bRunning = false;
    m_timer.stop();
    m_worker.RequestStop();
    if (m_nDispatchDepth == 0) {
        // Bounded: a dispatch that never ends must not hang the Stop.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!m_idle.IsSet() && !g_bAppClosing.load() && std::chrono::steady_clock::now() < until)
            WaitPumpingMessages(10);
    }
    if (wParam == 0)
        m_list.Redraw();
}

bool CPingCycle::StopAndWait()
{
    const bool outer = !m_bStopWaiting;
    m_bStopWaiting = true;
    OnPingStop(0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nStopWaitMs);
    while (!m_worker.Join(0) && std::chrono::steady_clock::now() < until) {
        if (g_bAppClosing.load()) {
            // Closing gives up every send of the worker, so it ends without this thread; what
            // it reads must stay until it has. Past the bound the program ends without it.
            m_worker.EndThread(plat::kWorkerEndBoundMs);
            break;
        }
        WaitPumpingMessages(5);
    }
    if (outer)
        m_bStopWaiting = false;
    return !m_worker.Alive();
}

void CPingCycle::PingSelected()
{
    if (m_bRunning)
        return;
    m_nCurrentRow = m_list.SelectedRow();
    m_bSinglePing = true;
    plat::SendMessage(m_target, WM_PING_START);
}

void CPingCycle::OnTimer()
{
    if (m_bAlertPause) {
        if (m_nAlertPauseTicks < kAlertPauseTicks) {
            ++m_nAlertPauseTicks;
            return;
        }
        m_bAlertPause = false;
    }
    if (!m_bRunning)
        return;
    ++m_nTicks;
    if (m_nTicks > m_settings.intervalSeconds || m_nLastStatus == STATUS_FAIL || m_nLastStatus == STATUS_SCHEDULE_OFF) {
        if (m_nCurrentHost < 0)
            return;  // past the last row: the end of the pass decides what comes next
        m_nTicks = 0;
        m_nLastStatus = STATUS_PENDING;
        m_worker.TimedKick();
    }
}

void CPingCycle::PauseForAlert()
{
    m_nAlertPauseTicks = 0;
    m_bAlertPause = true;
}

std::string CPingCycle::FailedServices(int status, int host) const
{
    CMainDoc* doc = Doc();
    if (status != STATUS_FAIL || !doc || host < 0 || host >= kMaxHosts)
        return std::string();
    std::lock_guard lock(cycle::HostLock());
    return doc->m_hosts[static_cast<size_t>(host)].m_strFailedServices;
}

void CPingCycle::PostAlert(int status, int host)
{
    PauseForAlert();
    // The alert names the services that failed by now: one result may post a recovery and
    // then a service failure, and the first dispatch clears the host's list.
    m_postedAlerts.push_back(PostedAlert {status, host, FailedServices(status, host)});
    plat::PostMessage(m_target, WM_PING_ALERT, static_cast<WPARAM>(status), static_cast<LPARAM>(host));
}

void CPingCycle::OnPingAlert(int status, int host)
{
    auto it = std::find_if(m_postedAlerts.begin(), m_postedAlerts.end(),
                           [&](const PostedAlert& a) { return a.status == status && a.host == host; });
    if (it != m_postedAlerts.end()) {
        m_strAlertServices = std::move(it->services);
        m_postedAlerts.erase(it);
    } else {
        // Posted from elsewhere: the host's services as they are now.
        m_strAlertServices = FailedServices(status, host);
    }
    m_idle.Reset();
    ++m_nDispatchDepth;
    // Every channel in order; a channel may pump messages, so a Stop can arrive meanwhile.
    const std::string services = m_strAlertServices;
    cycle::AlertChannels().ForEach([&](IAlertChannel& c) {
        m_strAlertServices = services;  // an alert dispatched inside a channel's wait has its own
        c.OnPingAlert(status, host);
    });
    --m_nDispatchDepth;
    // An alert handled inside another's dispatch leaves the idle event to the outer one.
    if (m_nDispatchDepth == 0)
        m_idle.Set();
}

LRESULT CPingCycle::OnIntervalWait()
{
    IIntervalWaitFrame* frame = cycle::IntervalWaitFrames().First();
    if (frame)
        frame->StopFromFrame();
    else
        plat::PostMessage(m_target, WM_PING_STOP, 0);
    CMainDoc* doc = Doc();
    const int n = cycle::FreqMinutes(doc ? doc->m_settings.m_strFreqTimeInterval : std::string());
    const int minutes = cycle::IntervalWaitMinutes(plat::Clock().Now().minute, n);
    if (frame)
        frame->IntervalWait(minutes, n * 60);
    return minutes;
}

LRESULT CPingCycle::OnWriteWebPages()
{
    CMainDoc* doc = Doc();
    if (!doc)
        return 0;
    const CConfigSettings& s = doc->m_settings;
    if (!IsOn(s.m_strWebPageOnly) && !IsOn(s.m_strWebServer))
        return 0;
    cycle::PageWriters().ForEach([](IPageWriter& w) { w.WriteWebPage(); });
    return 0;
}

// ---------------------------------------------------------------- worker

void CPingCycle::WorkerLoop(plat::Worker& w)
{
    while (w.WaitKick(-1))
        PingCurrentHost();
}

void CPingCycle::PingCurrentHost()
{
    const unsigned generation = m_worker.Generation();
    int host;
    std::string ip, start, end;
    {
        std::lock_guard lock(cycle::HostLock());
        CMainDoc* doc = Doc();
        host = m_nCurrentHost;
        if (!doc || host < 0 || host >= kMaxHosts)
            return;  // no such row: nothing to ping
        const CHostRecord& h = doc->m_hosts[static_cast<size_t>(host)];
        ip = h.m_strIPAddress;
        start = h.m_strStartTime;
        end = h.m_strEndTime;
    }

    PingResult r;
    if (cycle::OutsideWindow(start, end, plat::Clock().Now().hour)) {
        // Nothing is sent: the reply values of an earlier probe do not carry over.
        r.kind = PingKind::ScheduleOff;
        r.type = 0;
        r.rtt = 0;
        r.pingedAddress = ip;
    } else {
        if (!m_bRunning.load() || m_worker.StopRequested())
            return;
        r = m_pinger->PingOnce(ip, kEchoTimeoutMs, kEchoDataBytes);
        if (r.kind == PingKind::Aborted)
            return;
    }

    Outcome o;
    if (!m_worker.Send(m_target, [&] { o = ResultStart(r, generation, host); }) || !o.accepted)
        return;
    if (o.d.serviceCheckDue) {
        if (IServiceChecker* check = cycle::ServiceCheckers().First())
            if (!check->CheckServices(host))
                o.d.serviceCheckDue = false;  // cut short: status and latch stay as they were
    }
    if (r.kind != PingKind::ScheduleOff && !m_worker.Send(m_target, [&] { ResultServices(o, host); }))
        return;
    if (o.bandwidthDue) {
        // Stop and closing end the wait at once.
        m_worker.Wake().WaitSignalled(kBandwidthWaitMs);
    }
    m_worker.Send(m_target, [&] { ResultEnd(o, generation); });
}

CPingCycle::Outcome CPingCycle::ResultStart(const PingResult& r, unsigned generation, int host)
{
    Outcome o;
    CMainDoc* doc = Doc();
    const int n = m_list.RowCount();
    // A result of an earlier run, or one whose row went away, is dropped.
    if (m_bClosing || !m_bRunning.load() || generation != m_worker.Generation() || !doc || host != m_nCurrentHost ||
        m_nCurrentRow < 0 || m_nCurrentRow >= n)
        return o;
    o.accepted = true;
    m_list.ShowRow(m_nCurrentRow);
    m_list.SelectRow(m_nCurrentRow <= 0 ? n - 1 : m_nCurrentRow - 1, FALSE);
    {
        std::lock_guard lock(cycle::HostLock());
        o.d = cycle::ApplyResult(doc->m_hosts[static_cast<size_t>(host)], m_nRetryCount, r, m_settings);
    }
    m_list.ReplaceRow(m_nCurrentRow, o.d.status, host);
    m_list.SelectRow(m_nCurrentRow, TRUE);
    m_list.OnResultProcessed(host, o.d.status);
    return o;
}

void CPingCycle::ResultServices(Outcome& o, int host)
{
    CMainDoc* doc = Doc();
    if (!doc || m_bClosing)
        return;
    bool serviceAlert = false;
    if (o.d.serviceCheckDue) {
        std::lock_guard lock(cycle::HostLock());
        serviceAlert = cycle::ApplyServiceResult(doc->m_hosts[static_cast<size_t>(host)]);
    }
    if (o.d.recoveryAlert) {
        PostAlert(STATUS_PASS, host);
        o.alertPosted = true;
    }
    if (o.d.failureAlert) {
        PostAlert(STATUS_FAIL, host);
        o.alertPosted = true;
    }
    if (serviceAlert) {
        PostAlert(STATUS_FAIL, host);
        o.alertPosted = true;
    }
    const CConfigSettings& s = doc->m_settings;
    o.bandwidthDue = IsOn(s.m_strCheckBandwidth) && g_bBandwidthSampled.load() &&
                     cycle::BandwidthExceeded(s.m_strMaxSize, s.m_strUnits, doc->m_dOutgoingKB, doc->m_dIncomingKB);
}

void CPingCycle::ResultEnd(Outcome& o, unsigned generation)
{
    if (m_bClosing || generation != m_worker.Generation())
        return;  // a new run has taken over the current row
    // The bandwidth alert follows its wait only when monitoring still runs.
    if (o.bandwidthDue && m_bRunning.load() && !g_bAppClosing.load()) {
        PostAlert(STATUS_BANDWIDTH, 0);
        o.alertPosted = true;
    }
    if (o.d.advance) {
        m_nRetryCount = 0;
        SetCurrent(m_nCurrentRow + 1);
    }
    // Only now may the timer release the next ping: a tick between the row update and the
    // alert posts would otherwise slip a ping past the alert's pause. A release the timer made
    // while this ping was still out (its interval ran past) is spent: kept, it would send the
    // next host's ping at once, past an alert's pause and before the next tick. A Start's
    // release (a service check's resume) stays.
    m_worker.DropTimedKick();
    m_nLastStatus = o.d.status;
    EndOfStep(!(o.alertPosted && m_settings.smsText));
}

void CPingCycle::EndOfStep(bool allowIntervalWait)
{
    g_bModemPagePending = false;
    if (m_nCurrentRow > m_list.RowCount() - 1) {
        plat::PostMessage(m_target, WM_WRITE_WEB_PAGES);
        if (m_settings.continuous)
            SetCurrent(0);
        else if (allowIntervalWait)
            plat::PostMessage(m_target, WM_INTERVAL_WAIT);
        else
            g_bModemPagePending = true;
    }
    if (m_bSinglePing) {
        m_bSinglePing = false;
        m_timer.stop();  // no second release before the stop arrives
        plat::PostMessage(m_target, WM_PING_STOP, 0);
    }
}
